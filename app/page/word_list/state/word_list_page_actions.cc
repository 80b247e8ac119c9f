// The rows' handlers of the word-list screen: a tap or long press, making a row the current word
// (revealing the answer of the row left, moving and saving the bookmark, focus, sound, recognition),
// the hide modes' answer toggle, a typed spelling, the pen button, and hints.

#include <chrono>

#include "app/page/word_list/state/word_list_page_state.h"
#include "app/services/word/word_meanings.h"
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
// The modes in which pressing a row wipes the last spoken attempt. speakChinese is left out, so a
// press there keeps the row's recognised text and score.
bool retriesSpokenAnswer(Mode m) { return m == Mode::speakEnglish || m == Mode::translateSentence; }

bool containsPart(const std::vector<MeaningPartAddress>& parts, const MeaningPartAddress& p) {
  return std::find(parts.begin(), parts.end(), p) != parts.end();
}

// Runs detached, so it catches what the save throws and only logs it. The provider is held by
// value for the length of the save.
Task<void> saveBookMarkInBackground(std::shared_ptr<BookMarkProvider> provider, BookMarkVo mark) {
  // Spelling and position are copied out first, because the mark is moved into the save and the
  // log lines below still need them.
  const std::string spell = mark.spell.value_or("");
  const auto position = mark.position;
  bool saved = false;
  std::exception_ptr failure;
  try {
    // A false result and an exception both end in the error line; only the exception leaves
    // something in `failure`.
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

// Stops the timer and resets the recogniser's attempt before emptying the row's result.
// sentencePassed is left alone; callers that want it cleared do so themselves.
void WordListPageState::clearSpokenAnswer(WordWrapper& row) {
  asrTimer.cancel();
  if (_deps.resetRecognitionAttempt) _deps.resetRecognitionAttempt();
  row.asrMatchScore.reset();
  row.wrongWordForm = false;
  row.recognizedText.reset();
}

// In selection mode a tap only toggles the word's mark, and a word without an id is ignored.
// Otherwise it presses the row, silently in the dictation modes, where the sound would come with
// the question.
void WordListPageState::_handleWordTap(const WordRow& row, int index) {
  if (_controller && _controller->selection.isSelectionMode) {
    if (!row->word->id) return;
    auto& ids = _controller->selection.selectedWordIds;
    // erase returns how many ids it removed, so zero means the word was not selected and is added:
    // with {a, b}, tapping b leaves {a}, and tapping it again restores {a, b}.
    if (!ids.erase(*row->word->id)) ids.insert(*row->word->id);
    _controller->notifyListeners();
    return;
  }
  engine::detach(onWordPressed(row, index, !isDictation(studyMode)));
}

// Browse-only lists come first and open the detail, even in selection mode. After that a long
// press toggles the word if selection is on, and switches selection on if it is not.
void WordListPageState::_handleWordLongPress(const WordRow& row) {
  if (args && args->wordsProvider && args->wordsProvider->isBrowseOnly()) {
    if (_deps.openWordDetail) _deps.openWordDetail(row);
    return;
  }
  if (_controller && _controller->selection.isSelectionMode) {
    // The index -1 is never read, because the selection branch of _handleWordTap returns before
    // using it.
    _handleWordTap(row, -1);
    return;
  }
  if (_deps.enterSelectionMode) _deps.enterSelectionMode(row);
}

// Fills in the answer of a row being left. A row already answered or revealed returns early, so
// answerRevealed is not set on one the learner solved.
void WordListPageState::_revealWordAnswer(WordWrapper& row) {
  switch (studyMode) {
    case Mode::speakChinese: {
      if (row.meaningsRevealed) return;
      const auto items = getMergedMeaningItems(*row.word);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].meaning || items[i].meaning->empty()) continue;
        const auto parts = splitMeaning2Parts(*items[i].meaning);
        for (std::size_t j = 0; j < parts.size(); ++j) {
          // A part is addressed by item and by place within the item. If item 0 splits into two
          // parts and {0, 0} was matched, only {0, 1} is added as revealed; parts wholly in
          // brackets are never added.
          const MeaningPartAddress p{static_cast<int>(i), static_cast<int>(j)};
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
      // A correct spelling, whatever its case, stays as the learner typed it.
      if (text::equalsIgnoreCase(field.text(), row.word->spell)) return;
      field.setText(row.word->spell);
      row.answerRevealed = true;
      return;
    }
    default: return;
  }
}

// Makes a row the current word in the numbered steps below. The arguments are taken by value
// because the coroutine outlives its caller's references. `done` runs only if the bookmark is
// still on this row after the sound.
Task<void> WordListPageState::onWordPressed(WordRow row, int index, bool play, std::function<void()> done) {
  // Keeps the page state alive across the waits; _disposed is checked after them because the
  // object may remain while its page is gone.
  auto keep = shared_from_this();
  if (!_controller || _disposed) co_return;
  const auto started = std::chrono::steady_clock::now();
  const auto stage = [&](const char* what) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    appLogger().d(std::string("onWordPressed ") + what + ": " + row->word->spell + " " + std::to_string(ms) + " ms");
  };
  // Read once, so the steps that test `mode` agree with one another even if studyMode changes
  // during a wait.
  const Mode mode = studyMode;
  // The bookmark counts through the whole list and the index only through the loaded rows: with a
  // base of 20, row 3 is position 23. A missing base counts as 0.
  const int base = baseIndex().value_or(0);
  const int position = base + index;

  // 1. The word being left is heard once more where its spelling was the question.
  {
    const auto& mark = _controller->bookMark();
    const int current = getBookMarkUiPosition();
    if (mark && mark->position != position && current >= 0 && current < static_cast<int>(words().size()) &&
        (mode == Mode::speakEnglish || isDictation(mode))) {
      // Copied, so the row does not depend on words() staying unchanged during the playback.
      const auto left = words()[current];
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
  // A press on the row that is already current is another try: in the two retry modes it drops the
  // last attempt, but a sentence already passed keeps its score and text. In the other modes
  // nothing is reset.
  if (mark && mark->position == position) {
    if (retriesSpokenAnswer(mode)) {
      asrTimer.cancel();
      if (_deps.resetRecognitionAttempt) _deps.resetRecognitionAttempt();
      if (!row->sentencePassed) {
        row->asrMatchScore.reset();
        row->wrongWordForm = false;
        row->recognizedText.reset();
      }
    }
  } else {
    // The row being left has to be found and revealed before setBookMark moves the mark off it.
    const int current = getBookMarkUiPosition();
    if (mark && current >= 0 && current < static_cast<int>(words().size())) _revealWordAnswer(*words()[current]);
    BookMarkVo next{.bookMarkName = args->bookMarkProvider->bookMarkName(),
                    .position = position,
                    .spell = row->word->spell,
                    .sortAlg = std::string(WordSortAlgExt::code(currentSortAlg))};
    // The new mark takes effect at once and is saved in the background, so the screen does not
    // wait for the save. This must come before the next line, which moves `next` away.
    _controller->setBookMark(next);
    engine::detach(saveBookMarkInBackground(args->bookMarkProvider, std::move(next)));
    // A newly pressed row starts as a fresh question, without hints, typed letters or a revealed
    // answer, even if it was answered before.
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
      try {
        row->focusNode().requestFocus();
      } catch (...) {
        appLogger().w("onWordPressed: 无法聚焦 " + row->word->spell, std::current_exception());
      }
    });

  // 4. Recognition restarts from a clean state in the row's language.
  const AsrLanguage language = mode == Mode::speakEnglish ? AsrLanguage::english : AsrLanguage::chinese;
  if (isSpeakOrTranslate(mode)) {
    // Recognition stays stopped from here until step 8, after the sound, so it is not listening
    // while the word or sentence is read out.
    co_await _deps.stopAsr();
    co_await _deps.updateAsrLanguage(language);
    if (_disposed) co_return;
    stage("asr stopped");
  }

  // 5.
  if (mode == Mode::translateSentence) {
    // Has to come before the sound, which reads the sentence chosen here.
    co_await _prepareSentenceForWord(row);
    if (_disposed) co_return;
  }

  // 6. The sound: the question itself is never read out where the learner must produce it.
  if (play && mode != Mode::speakEnglish && mode != Mode::hideEnglish) {
    // Without a sentence, or with a missing or empty digest, the word is played instead.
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
  if (isSpeakOrTranslate(mode)) co_await _deps.startAsr(language);
  stage("done");
}

// Gives the row a sentence if it has none; with nothing to load the row stays without one.
Task<void> WordListPageState::_prepareSentenceForWord(WordRow row) {
  auto keep = shared_from_this();
  if (row->practiceSentence) co_return;
  const auto sentences = co_await _deps.loadSentences(*row->word);
  // The second check matters because the row's own sentence area may have stored one during the
  // wait, and replacing it would change the question on screen.
  if (sentences.empty() || row->practiceSentence) co_return;
  // randomIndex must return a value from 0 to size - 1; the list is known not to be empty here.
  row->practiceSentence = sentences[_deps.randomIndex(static_cast<int>(sentences.size()))];
}

void WordListPageState::onToggleAnswer(const WordRow& row, int index) {
  if (studyMode == Mode::translateSentence) {
    // Showing the answer counts the sentence as passed, which brings up the passed box. A sentence
    // that is already passed or shown goes on to the reset below instead, so the same button
    // starts it over.
    if (!row->sentencePassed && !row->answerVisible) {
      row->answerVisible = true;
      row->sentencePassed = true;
      asrTimer.cancel();
      notify();
      engine::detach(_deps.pauseRecognition());
      return;
    }
    // Clears the whole attempt, and sentencePassed must be false before the press below: for the
    // current row, onWordPressed leaves a passed sentence's result in place.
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
  // Played here because onWordPressed stays silent about the pressed word in hideEnglish; the
  // sound comes only as the word is uncovered, not when it is hidden again.
  if (studyMode == Mode::hideEnglish && row->answerVisible) _deps.playWordSound(*row->word);
  // The row is already the current one, so there is no bookmark to move.
  if (getBookMarkUiPosition() == index) return;
  engine::detach(onWordPressed(row, index, true));
}

// Redraws on each change, but moves on only when the whole word matches, ignoring case. The jump
// waits for the next frame, so the completed spelling can be drawn first.
void WordListPageState::onSpellChanged(const WordRow& row, int index, const std::string& text) {
  notify();
  if (!text::equalsIgnoreCase(text, row->word->spell)) return;
  afterFrame([index](WordListPageState& self) { self.jumpToNextWord(index, false, [] {}); });
}

void WordListPageState::onHandwritingPressed(const WordRow& row, int index) {
  showHandwritingOverlay = true;
  notify();
  // The pressed word is not played, though step 1 of the press may still play the word being left.
  engine::detach(onWordPressed(row, index, false));
  if (clearBoardSilently) clearBoardSilently();
}

void WordListPageState::giveALittleHint(const WordRow& row) {
  const auto length = static_cast<int>(row->word->spell.size());
  switch (studyMode) {
    case Mode::dictation:
    case Mode::dictationHandwriting:
    case Mode::speakEnglish:
      // The count stops at the length of the spelling, so "cat" gives at most three letters of
      // hint.
      if (row->hintLetterCount < length) ++row->hintLetterCount;
      break;
    case Mode::speakChinese:
    // Here the count is not tied to the letters of the word, so it has no upper limit.
    case Mode::translateSentence: ++row->hintLetterCount; break;
    default: return;
  }
  notify();
}

// Takes back the hints and the signs of a failed try. In the retry modes it also drops the spoken
// answer, so the row can be attempted again.
void WordListPageState::clearHint(const WordRow& row) {
  row->hintLetterCount = 0;
  hintTimer.cancel();
  row->sentenceScore.reset();
  row->heardNothing = false;
  row->wrongWordForm = false;
  if (retriesSpokenAnswer(studyMode)) {
    clearSpokenAnswer(*row);
    // Each of the two modes has its own flag for a settled answer, and _revealWordAnswer returns
    // early while it is set; clearing it lets the row be revealed again.
    if (studyMode == Mode::speakEnglish)
      row->pronunciationRevealed = false;
    else
      row->sentencePassed = false;
  }
  notify();
}

}  // namespace vokra
