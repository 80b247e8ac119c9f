// The rows' handlers of the word-list screen: a tap or long press, making a row the current word
// (revealing the answer of the row left, moving and saving the bookmark, focus, sound, recognition),
// the hide modes' answer toggle, a typed spelling, the pen button, and hints. Then the actions on rows
// and on the whole list: the slide tiles and what they start, the add-word and edit-meaning dialogs,
// selection mode's confirmation, the status filter flow and the wrong-word switch.

#include <chrono>

#include "app/services/toast_util.h"
#include "app/services/error_handler.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "app/util/matching/word_util.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using Mode = WordListStudyMode;

bool isDictation(Mode m) { return m == Mode::dictation || m == Mode::dictationHandwriting; }
bool isSpeakOrTranslate(Mode m) {
  return m == Mode::speakChinese || m == Mode::speakEnglish || m == Mode::translateSentence;
}
// In these two modes a new press wipes the last spoken attempt. speakChinese is left out, so
// meaning parts already matched on a row survive another tap on it.
bool retriesSpokenAnswer(Mode m) { return m == Mode::speakEnglish || m == Mode::translateSentence; }

bool containsPart(const std::vector<MeaningPartAddress>& parts, const MeaningPartAddress& p) {
  return std::find(parts.begin(), parts.end(), p) != parts.end();
}

// Runs detached, so it takes the provider as a shared_ptr and the mark by value: both live in the
// coroutine frame even if the page swaps its provider meanwhile. A save that returns false and one
// that throws end in the same error log; failure is null in the first case.
Task<void> saveBookMarkInBackground(std::shared_ptr<BookMarkProvider> provider, BookMarkVo mark) {
  // Copied out before the mark is moved into saveBookMark, because both log branches still need
  // them.
  const std::string spell = mark.spell.value_or("");
  const auto position = mark.position;
  bool saved = false;
  std::exception_ptr failure;
  try {
    saved = co_await provider->saveBookMark(std::move(mark));
  } catch (...) {
    failure = std::current_exception();
  }
  if (saved)
    appLogger().d("~~~~~书签已保存: " + spell);
  else
    appLogger().e("书签保存失败: " + spell + ", position: " + std::to_string(position), failure);
}

}  // namespace

bool WordListPageState::_isWholeBracketed(std::string_view text) { return isWhollyBracketed(text); }

// Drops the spoken attempt only. pronunciationRevealed and sentencePassed are left as they are, so
// a caller that wants the question asked afresh must reset those itself, as clearHint does.
void WordListPageState::clearSpokenAnswer(WordWrapper& row) {
  asrTimer.cancel();
  if (_deps.resetRecognitionAttempt) _deps.resetRecognitionAttempt();
  row.asrMatchScore.reset();
  row.wrongWordForm = false;
  row.recognizedText.reset();
}

// In selection mode a tap only toggles the row: no bookmark move, no sound. Otherwise the row
// becomes current, and dictation passes play = false, so the tap does not read out the word to be
// spelled.
void WordListPageState::_handleWordTap(const WordRow& row, int index) {
  if (_controller && _controller->selection.isSelectionMode) {
    _controller->toggleSelection(row);
    return;
  }
  engine::detach(onWordPressed(row, index, !isDictation(studyMode)));
}

// A browse-only list has no selection mode by long press; it opens the word's detail instead.
void WordListPageState::_handleWordLongPress(const WordRow& row) {
  if (args && args->wordsProvider && args->wordsProvider->isBrowseOnly()) {
    if (_deps.openWordDetail) _deps.openWordDetail(row);
    return;
  }
  if (_controller && _controller->selection.isSelectionMode) {
    // The index -1 is never used: _handleWordTap meets the same selection check and returns before
    // it looks at the index.
    _handleWordTap(row, -1);
    return;
  }
  _enterSelectionMode(&row);
}

// Shows the answer of a row the learner moves away from. The early returns leave a row that is
// already answered or revealed untouched, so a second call changes nothing.
void WordListPageState::_revealWordAnswer(WordWrapper& row) {
  switch (studyMode) {
    case Mode::speakChinese: {
      if (row.meaningsRevealed) return;
      const auto items = getMergedMeaningItems(*row.word);
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Empty items are skipped, not removed, so i stays the index in the merged list and the
        // addresses agree with those in matchedMeaningParts.
        if (!items[i].meaning || items[i].meaning->empty()) continue;
        const auto parts = splitMeaning2Parts(*items[i].meaning);
        for (std::size_t j = 0; j < parts.size(); ++j) {
          const MeaningPartAddress p{static_cast<int>(i), static_cast<int>(j)};
          // Only parts the learner has not matched are added. With three plain parts in item 0 and
          // {0,1} already matched, {0,0} and {0,2} go into revealedMeaningParts, which keeps given
          // answers apart from earned ones.
          if (_isWholeBracketed(parts[j]) || containsPart(row.matchedMeaningParts, p) ||
              containsPart(row.revealedMeaningParts, p))
            continue;
          row.revealedMeaningParts.push_back(p);
        }
      }
      row.meaningsRevealed = true;
      return;
    }
    case Mode::speakEnglish:
      if (row.pronunciationRevealed) return;
      row.pronunciationRevealed = true;
      row.answerRevealed = true;
      return;
    case Mode::translateSentence:
      if (row.sentencePassed) return;
      row.sentencePassed = true;
      row.answerRevealed = true;
      return;
    case Mode::dictation:
    case Mode::dictationHandwriting: {
      auto& field = row.spellController();
      // A right spelling in other letter case, such as "Apple" for "apple", stays as typed, and
      // answerRevealed is not set; here that flag marks a spelling filled in for the learner.
      if (text::equalsIgnoreCase(field.text(), row.word->spell)) return;
      field.setText(row.word->spell);
      row.answerRevealed = true;
      return;
    }
    default: return;
  }
}

// Makes a row current in a fixed order: sound of the row left, row state and bookmark, focus,
// recognition off, sentence, sound, done, recognition on. The row is taken by value and keep holds
// the page, since both must outlive the suspensions. After an await that may outlast the screen,
// _disposed is checked before the page is touched again.
Task<void> WordListPageState::onWordPressed(WordRow row, int index, bool play, std::function<void()> done) {
  auto keep = shared_from_this();
  if (!_controller || _disposed) co_return;
  const auto started = std::chrono::steady_clock::now();
  const auto stage = [&](const char* what) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    appLogger().d(std::string("onWordPressed ") + what + ": " + row->word->spell + " " + std::to_string(ms) + " ms");
  };
  // Read once, so a mode switch during one of the awaits cannot make later steps follow another
  // mode than the earlier ones.
  const Mode mode = studyMode;
  const int base = baseIndex().value_or(0);
  // The bookmark counts over the whole list, index only within the loaded rows: with a base of
  // 100, row 3 is position 103.
  const int position = base + index;

  // 1. The word being left is heard once more where its spelling was the question.
  {
    const auto& mark = _controller->bookMark();
    const int current = getBookMarkUiPosition();
    // The bookmark may lie outside the loaded rows, so the index is range-checked before words()
    // is read.
    if (mark && mark->position != position && current >= 0 && current < static_cast<int>(words().size()) &&
        (mode == Mode::speakEnglish || isDictation(mode))) {
      const auto left = words()[current];
      // Must be read before step 2: _revealWordAnswer sets this flag in speakEnglish, and with the
      // order reversed the word left would never be heard there.
      if (!left->pronunciationRevealed)
        co_await _deps.playWord(*left->word);
      else
        stage("left word already heard");
      if (_disposed) co_return;
    }
  }
  stage("left");

  // 2. The state of the pressed row (and of the row left).
  const auto& mark = _controller->bookMark();
  // Pressing the current row again is a retry: the bookmark is neither moved nor saved, and a
  // typed spelling or a hint count stays.
  if (mark && mark->position == position) {
    if (retriesSpokenAnswer(mode)) {
      asrTimer.cancel();
      if (_deps.resetRecognitionAttempt) _deps.resetRecognitionAttempt();
      // A sentence already passed keeps its score and recognized text; only an unfinished attempt
      // is wiped.
      if (!row->sentencePassed) {
        row->asrMatchScore.reset();
        row->wrongWordForm = false;
        row->recognizedText.reset();
      }
    }
  } else {
    const int current = getBookMarkUiPosition();
    // Has to precede setBookMark, because the row being left is found through the old bookmark.
    if (mark && current >= 0 && current < static_cast<int>(words().size())) _revealWordAnswer(*words()[current]);
    BookMarkVo next{.bookMarkName = args->bookMarkProvider->bookMarkName(),
                    .position = position,
                    .spell = row->word->spell,
                    .sortAlg = std::string(WordSortAlgExt::code(currentSortAlg))};
    _controller->setBookMark(next);
    // The screen moves on at once and does not wait for the store; a failed save is only logged
    // and the bookmark in the controller stays moved.
    engine::detach(saveBookMarkInBackground(args->bookMarkProvider, std::move(next)));
    // The newly current row starts unanswered, even if it was solved or revealed on an earlier
    // visit.
    row->hintLetterCount = 0;
    row->spellController().clear();
    row->answerRevealed = false;
    if (retriesSpokenAnswer(mode)) clearSpokenAnswer(*row);
    if (mode == Mode::translateSentence) {
      row->answerVisible = false;
      row->sentencePassed = false;
      row->passedByAi = false;
      row->aiJudging = false;
      row->answerRevealed = false;
    }
  }
  if (isDictation(mode) || isSpeakOrTranslate(mode)) _controller->scrollToWord(index);
  notify();
  stage("state");

  // 3. The field takes the keys after the rebuilt frame.
  if (isDictation(mode))
    afterFrame([row](WordListPageState&) {
      // Focus is a convenience here: a failure is logged and must not escape into the frame
      // callback. The lambda holds its own copy of row, since it runs later.
      try {
        row->focusNode().requestFocus();
      } catch (...) {
        appLogger().w("onWordPressed: 无法聚焦 " + row->word->spell, std::current_exception());
      }
    });

  // 4. Recognition restarts from a clean state in the row's language.
  const AsrLanguage language = mode == Mode::speakEnglish ? AsrLanguage::english : AsrLanguage::chinese;
  // Recognition is stopped before its language changes and starts again only in step 8, so it is
  // not running while the word or sentence is played.
  if (isSpeakOrTranslate(mode)) {
    co_await _deps.stopAsr();
    co_await _deps.updateAsrLanguage(language);
    if (_disposed) co_return;
    stage("asr stopped");
  }

  // 5.
  if (mode == Mode::translateSentence) {
    // Needed before step 6, which reads the sentence's English text. If none could be loaded, that
    // step falls back to playing the word.
    co_await _prepareSentenceForWord(row);
    if (_disposed) co_return;
  }

  // 6. The sound: the question itself is never read out where the learner must produce it.
  if (play && mode != Mode::speakEnglish && mode != Mode::hideEnglish) {
    if (mode == Mode::translateSentence && row->practiceSentence && row->practiceSentence->englishDigest &&
        !row->practiceSentence->englishDigest->empty())
      co_await _deps.playSentence(*row->practiceSentence->englishDigest);
    else
      co_await _deps.playWord(*row->word);
    if (_disposed) co_return;
    stage("played");
  }

  // 7.
  if (done && _controller->bookMark() && _controller->bookMark()->position == position) done();

  // 8.
  if (isSpeakOrTranslate(mode)) co_await _startAsr(language);
  stage("done");
}

// Picks one sentence per row and keeps it for later presses. With no sentences, practiceSentence
// stays empty and the next press tries again.
Task<void> WordListPageState::_prepareSentenceForWord(WordRow row) {
  auto keep = shared_from_this();
  if (row->practiceSentence) co_return;
  const auto sentences = co_await _deps.loadSentences(*row->word);
  // Checked again after the await: two overlapping presses can both load, and the first choice
  // must stand so the question does not change under the learner.
  if (sentences.empty() || row->practiceSentence) co_return;
  // randomIndex must return a value from 0 to size - 1; the empty case has already left above.
  row->practiceSentence = sentences[_deps.randomIndex(static_cast<int>(sentences.size()))];
}

// In translateSentence the first toggle shows the answer, counts the sentence as passed and pauses
// recognition; a toggle on a passed or shown row starts the question over. The other modes just
// flip visibility and make the row current if it is not.
void WordListPageState::onToggleAnswer(const WordRow& row, int index) {
  if (studyMode == Mode::translateSentence) {
    if (!row->sentencePassed && !row->answerVisible) {
      row->answerVisible = true;
      row->sentencePassed = true;
      asrTimer.cancel();
      notify();
      engine::detach(_deps.pauseRecognition());
      return;
    }
    // Cleared before onWordPressed runs, because for the current row that method keeps the score
    // of a passed sentence and never clears sentencePassed itself.
    row->answerVisible = row->sentencePassed = row->passedByAi = row->aiJudging = row->meaningsRevealed = false;
    row->heardNothing = row->wrongWordForm = false;
    row->recognizedText.reset();
    row->asrMatchScore.reset();
    row->sentenceScore.reset();
    asrTimer.cancel();
    hintTimer.cancel();
    if (_deps.resetRecognitionAttempt) _deps.resetRecognitionAttempt();
    notify();
    engine::detach(onWordPressed(row, index, true));
    return;
  }
  row->answerVisible = !row->answerVisible;
  notify();
  // Played here because onWordPressed leaves hideEnglish silent.
  if (studyMode == Mode::hideEnglish && row->answerVisible) _deps.playWordSound(*row->word);
  if (getBookMarkUiPosition() == index) return;
  engine::detach(onWordPressed(row, index, true));
}

// Runs on each edit, and moves on as soon as the text equals the word, ignoring case. The jump
// waits for the next frame, so the finished spelling is drawn before the row is left.
void WordListPageState::onSpellChanged(const WordRow& row, int index, const std::string& text) {
  notify();
  if (!text::equalsIgnoreCase(text, row->word->spell)) return;
  afterFrame([index](WordListPageState& self) { self.jumpToNextWord(index, false, [] {}); });
}

void WordListPageState::onHandwritingPressed(const WordRow& row, int index) {
  showHandwritingOverlay = true;
  notify();
  // The pen makes the row current without reading the word out.
  engine::detach(onWordPressed(row, index, false));
  if (clearBoardSilently) clearBoardSilently();
}

// Each call gives one step more. Where the spelling is hinted the count stops at its length, so
// "cat" ends at 3. In speakChinese and translateSentence it has no such limit and must not be used
// as an index into the spelling.
void WordListPageState::giveALittleHint(const WordRow& row) {
  const auto length = static_cast<int>(row->word->spell.size());
  switch (studyMode) {
    case Mode::dictation:
    case Mode::dictationHandwriting:
    case Mode::speakEnglish:
      if (row->hintLetterCount < length) ++row->hintLetterCount;
      break;
    case Mode::speakChinese:
    case Mode::translateSentence: ++row->hintLetterCount; break;
    default: return;
  }
  notify();
}

// Takes back the hints together with the attempt made with them, so the question is open again:
// speakEnglish hides the pronunciation, translateSentence loses its pass. Typed text and matched
// meanings stay.
void WordListPageState::clearHint(const WordRow& row) {
  row->hintLetterCount = 0;
  hintTimer.cancel();
  row->sentenceScore.reset();
  row->heardNothing = false;
  row->wrongWordForm = false;
  if (retriesSpokenAnswer(studyMode)) {
    clearSpokenAnswer(*row);
    if (studyMode == Mode::speakEnglish)
      row->pronunciationRevealed = false;
    else
      row->sentencePassed = false;
  }
  notify();
}

// ==== Actions on rows and on the list


namespace {

namespace titles = word_list_titles;

bool isHintMode(Mode m) {
  return m == Mode::dictation || m == Mode::dictationHandwriting || m == Mode::speakChinese || m == Mode::speakEnglish;
}

}  // namespace

// ---- row actions

std::vector<RowActionTile> WordListPageState::_getSlidableActions(const WordRow& row, int, bool isCurrent,
                                                                  LearningStatus learningStatus) const {
  std::vector<RowActionTile> tiles;
  if (!args || !args->wordsProvider) return tiles;
  const std::string& title = args->appBarTitle;
  const bool masteredList = title == titles::kMastered;
  const bool wrongList = titles::isWrongWords(title);
  const auto kind = args->wordsProvider->kind();
  // The list's title decides first: on the mastered list every row offers 重学, whatever its
  // learning status says.
  if (masteredList)
    tiles.push_back({RowAction::relearn, "重学"});
  else if (learningStatus == true)
    tiles.push_back({RowAction::unmaster, "已掌握"});
  else
    tiles.push_back({RowAction::master, "掌握"});
  if (args->showEditBtn && (kind == WordListSourceKind::dict || kind == WordListSourceKind::mastered) && !masteredList)
    tiles.push_back({RowAction::edit, "编辑"});
  if (isCurrent && isHintMode(studyMode) && row->hintLetterCount > 0) tiles.push_back({RowAction::reset, "重置"});
  // Study lists never offer removal. Wrong-word lists do even with showDelBtn off, under the label
  // 移出.
  if (!masteredList && !titles::isStudyTitle(title) && (args->showDelBtn || wrongList))
    tiles.push_back({RowAction::remove, wrongList ? "移出" : "删除"});
  tiles.push_back({RowAction::detail, "详情"});
  return tiles;
}

void WordListPageState::onRowAction(RowAction action, const WordRow& row, int index) {
  switch (action) {
    // Both take the word out of the list shown, so 重学 on the mastered list goes the same way as a
    // deletion.
    case RowAction::relearn:
    case RowAction::remove: onDelBtnPressed(row, index); return;
    case RowAction::unmaster: onUnmasterBtnPressed(row, index); return;
    case RowAction::master: onMasterBtnPressed(row, index); return;
    case RowAction::edit: engine::detach(_showEditMeaningDialog(row)); return;
    case RowAction::reset: clearHint(row); return;
    case RowAction::detail: _openWordDetail(row); return;
  }
}

void WordListPageState::onMasterBtnPressed(const WordRow& row, int index) {
  if (_controller) engine::detach(_controller->masterWord(row, index));
}

void WordListPageState::onUnmasterBtnPressed(const WordRow& row, int index) {
  if (_controller) engine::detach(_controller->unmasterWord(row, index));
}

void WordListPageState::onDelBtnPressed(const WordRow& row, int index) {
  if (!_controller) return;
  engine::detach(_controller->deleteWord(row, index));
  if (isWrongWordsList()) engine::detach(_loadWrongWordsCounts());
}

void WordListPageState::_openWordDetail(const WordRow& row) {
  if (_deps.openWordDetail) _deps.openWordDetail(row);
}

// Marks a dialog as open and drops focus before the delay. After true the flag is still set, and
// the caller must clear it on every path out, exceptions included; false means the page was
// disposed meanwhile and the flag is already cleared.
Task<bool> WordListPageState::prepareDialog() {
  auto keep = shared_from_this();
  isDialogOpen = true;
  _unfocus.emit();
  notify();
  co_await delayOn(*_deps.scheduler, kDialogDelay);
  if (_disposed) {
    isDialogOpen = false;
    co_return false;
  }
  co_return true;
}

Task<void> WordListPageState::_showEditMeaningDialog(WordRow row) {
  auto keep = shared_from_this();
  if (!co_await prepareDialog()) co_return;
  // Null when the list's provider cannot modify words; the dialog is then skipped, but the code
  // below still clears isDialogOpen.
  auto* modifier = args ? dynamic_cast<WordModifier*>(args->wordsProvider.get()) : nullptr;
  std::exception_ptr failure;
  try {
    if (modifier && _deps.showEditMeaningDialog)
      co_await _deps.showEditMeaningDialog(row, *modifier, [weak = weak_from_this()] {
        // The dialog may keep this callback longer than the page lives, so it holds only a weak
        // reference.
        auto self = weak.lock();
        if (!self || self->_disposed || !self->_controller) return;
        // The page is passed as a parameter, not captured: parameters are copied into the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension.
        engine::detach([](std::shared_ptr<WordListPageState> s) -> Task<void> {
          co_await s->_controller->doQuery(true, s->baseIndex().value_or(0), WordListController::kPageSize, false);
          if (!s->_disposed) s->notify();
        }(self));
      });
  } catch (...) {
    // Held back until isDialogOpen is cleared, then rethrown, so a failing dialog does not leave
    // the page marked as covered.
    failure = std::current_exception();
  }
  isDialogOpen = false;
  if (!_disposed) notify();
  if (failure) std::rethrow_exception(failure);
}

// ---- adding a word

bool WordListPageState::showsAddWordButton() const {
  if (!args || !args->showImportMenu || !args->wordsProvider) return false;
  const auto kind = args->wordsProvider->kind();
  return kind == WordListSourceKind::dict || kind == WordListSourceKind::mastered;
}

Task<void> WordListPageState::_showAddWordDialog() {
  auto keep = shared_from_this();
  if (!co_await prepareDialog()) co_return;
  auto* modifier = args ? dynamic_cast<WordModifier*>(args->wordsProvider.get()) : nullptr;
  std::exception_ptr failure;
  try {
    if (modifier && _deps.showAddWordDialog)
      co_await _deps.showAddWordDialog(*modifier, [weak = weak_from_this()]() -> Task<void> {
        // Awaited, unlike the detached reload after an edit, so the dialog can wait until the list
        // has been refreshed.
        if (auto self = weak.lock(); self && !self->_disposed) co_await self->_refreshAfterAdd();
      });
  } catch (...) {
    failure = std::current_exception();
  }
  isDialogOpen = false;
  if (!_disposed) notify();
  if (failure) std::rethrow_exception(failure);
}

// Reloads so that the added word can be seen: a long remainder jumps to the last page, a short one
// is loaded whole from the current base.
Task<void> WordListPageState::_refreshAfterAdd() {
  auto keep = shared_from_this();
  _deps.playAddSuccessSound();
  if (_controller) _controller->setTotalWordCount(-1);
  int start = _controller ? baseIndex().value_or(0) : 0;
  int count = WordListController::kPageSize;
  std::exception_ptr failure;
  try {
    // A page of one word is enough, since only the total is wanted.
    const auto total = static_cast<int>((co_await args->wordsProvider->getAPageOfWords(0, 1)).total);
    if (total - start > 100) {
      // The total - 1 keeps a full last page from giving an empty one. If the page size were 50, a
      // total of 251 starts at 250, and a total of 250 starts at 200.
      start = ((total - 1) / WordListController::kPageSize) * WordListController::kPageSize;
      if (_controller) _controller->setBaseIndex(start);
    } else {
      // At most 100 words remain, so all of them are fetched: a total of 180 from base 100 asks
      // for 80, or for a full page if that is more.
      count = std::max(total - start, WordListController::kPageSize);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Failing to count does not stop the refresh; it falls back to one page from the current base.
  if (failure) appLogger().e("计算添加单词后的分页参数失败: " + engine::describeError(failure));
  if (!_controller || _disposed) co_return;
  co_await _controller->doQuery(true, start, count, true);
  if (!_disposed) notify();
}

// ---- selection mode

void WordListPageState::_enterSelectionMode(const WordRow* row) {
  if (_disposed || !_controller) return;
  _unfocus.emit();
  // Stays paused until exitSelectionMode asks for recognition again through _restoreAsrIfNeeded.
  engine::detach(_deps.pauseRecognition());
  _controller->enterSelection(row);
}

void WordListPageState::exitSelectionMode() {
  if (!_controller) return;
  _controller->exitSelection();
  _restoreAsrIfNeeded("exitSelection");
}

Task<void> WordListPageState::_confirmBatchApply() {
  auto keep = shared_from_this();
  if (!_controller || _controller->selection.isApplyingSelection) co_return;
  const auto n = _controller->selectedCount();
  if (n == 0) co_return;
  // Read before the question is asked and reused for the closing toast, because applying the
  // selection can change what the controller would answer.
  const bool unmaster = _controller->batchActionIsUnmaster();
  const std::string count = std::to_string(n);
  BatchConfirmation ask =
      unmaster ? BatchConfirmation{"将 " + count + " 个词重新学习？",
                                   "它们会移出「已掌握」并加进生词本，学习进度清零，之后按新词重新安排。", "重新学习"}
               : BatchConfirmation{"将 " + count + " 个词标记为已掌握？",
                                   "它们会立即进入「已掌握」词表，不再出现在今天的学习任务里；当天已开始的学习进度不会倒退。"
                                   "之后想重新背，需要到「已掌握」里点「重学」。",
                                   "标记掌握"};
  // Without a confirmBatch hook the answer counts as no, and nothing is applied.
  const bool confirmed = _deps.confirmBatch && co_await _deps.confirmBatch(std::move(ask));
  if (!confirmed || _disposed || !_controller) co_return;
  const auto changed = co_await _controller->applySelection();
  if (_disposed) co_return;
  // changed can be smaller than the number selected, so the toast reports what really changed, not
  // n.
  if (changed < 1)
    ToastUtil::info("所选单词无需变更");
  else if (unmaster)
    ToastUtil::success("已重新学习 " + std::to_string(changed) + " 个单词");
  else
    ToastUtil::success("已掌握 " + std::to_string(changed) + " 个单词");
}

// ---- status filter

WordStatusFilter WordListPageState::statusFilter() const {
  return _controller ? _controller->statusFilter() : WordStatusFilter::all();
}

std::optional<WordStatusCounts> WordListPageState::statusCounts() const {
  return _controller ? _controller->statusCounts() : std::nullopt;
}

Task<void> WordListPageState::_showStatusFilterDialog() {
  auto keep = shared_from_this();
  if (!args || !args->wordsProvider || args->wordsProvider->hideStatusFilter()) co_return;
  std::exception_ptr failure;
  try {
    if (co_await prepareDialog()) {
      auto counts = co_await args->wordsProvider->getStatusCounts();
      std::optional<WordStatusFilter> chosen;
      if (!_disposed && _deps.chooseStatusFilter) chosen = co_await _deps.chooseStatusFilter(statusFilter(), counts);
      // Choosing the filter already in force, or leaving without a choice, reloads nothing.
      if (chosen && *chosen != statusFilter() && !_disposed && _controller) {
        isSwitchingMode = true;
        switchingModeText = "正在筛选词表...";
        notify();
        std::exception_ptr filterFailure;
        try {
          co_await _controller->changeStatusFilter(*chosen);
        } catch (...) {
          filterFailure = std::current_exception();
        }
        // A failed filter change ends in a toast and goes no further; a failure in fetching the
        // counts or in the dialog is rethrown below, after the flag is cleared.
        if (filterFailure) ToastUtil::error("筛选失败: " + ErrorHandler::userMessageOf(filterFailure));
        if (!_disposed) isSwitchingMode = false;
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  isDialogOpen = false;
  if (!_disposed) notify();
  if (failure) std::rethrow_exception(failure);
}

// ---- the wrong-word switch

bool WordListPageState::isWrongWordsList() const { return args && titles::isWrongWords(args->appBarTitle); }

WrongWordsTitle WordListPageState::wrongWordsTitle() const {
  WrongWordsTitle t;
  t.historyShown = args && args->appBarTitle == titles::kHistoryWrong;
  t.todayCount = todayWrongCount.value_or(0);
  t.historyCount = historyWrongCount.value_or(0);
  // Once loaded, the list on screen supplies its own count and the other side keeps the last
  // fetched one: fetched 5 and 20, with 4 words now in today's list, gives 4 and 20. The max hides
  // the -1 that _refreshAfterAdd sets.
  if (dataLoaded()) (t.historyShown ? t.historyCount : t.todayCount) = std::max<std::int64_t>(0, totalWordCount());
  return t;
}

Task<void> WordListPageState::_switchWrongWordsMode(bool history) {
  auto keep = shared_from_this();
  // Refused during a query, so the providers are not replaced underneath it.
  if (!args || (_controller && _controller->isQuerying())) co_return;
  if ((args->appBarTitle == titles::kHistoryWrong) == history) co_return;
  auto [words, bookMark] = _deps.wrongWordsProviders(history);
  args->appBarTitle = history ? titles::kHistoryWrong : titles::kTodayWrong;
  // args and the controller each hold the providers and must change together: onWordPressed saves
  // through args->bookMarkProvider, while the controller gets its own pair below.
  args->wordsProvider = words;
  args->bookMarkProvider = bookMark;
  if (_controller) {
    _controller->setTitle(args->appBarTitle);
    _controller->replaceProviders(words, bookMark);
  }
  notify();
  if (_controller) co_await _controller->loadData(guideCheck(), asrRestore());
  if (_disposed) co_return;
  engine::detach(_loadWrongWordsCounts());
  notify();
}

Task<void> WordListPageState::_loadWrongWordsCounts() {
  auto keep = shared_from_this();
  std::optional<WrongWordsCounts> counts;
  std::exception_ptr failure;
  try {
    counts = co_await _deps.wrongWordsCounts();
  } catch (...) {
    failure = std::current_exception();
  }
  // The counts only decorate the title, so a failure is logged as a warning and the earlier
  // numbers stay.
  if (failure) {
    appLogger().w("获取错词数量统计失败: " + engine::describeError(failure));
    co_return;
  }
  if (!counts || _disposed) co_return;
  todayWrongCount = counts->today;
  historyWrongCount = counts->history;
  notify();
}

}  // namespace vokra
