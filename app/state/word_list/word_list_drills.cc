/*
 * Turns presses, typed spellings and hint requests on a row into changes of its drill state, the
 * bookmark, sound and recognition. The centre is onWordPressed: the answer toggle, the pen button
 * and jumpToNextWord lead into it, and it replays the row left, moves the bookmark, restarts
 * recognition, plays the new row and runs the caller's follow-up, in that order. Presses run as
 * detached tasks and can overlap, so the steps look at the page and the bookmark again after a
 * wait. The rows, the study mode and the services belong to the page; little more than a timer and
 * a board clearer is held here.
 */
#include "app/state/word_list/word_list_drills.h"

#include <algorithm>
#include <chrono>

#include "app/services/word/word_meanings.h"
#include "app/state/word_list/word_list_page_state.h"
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
// In these modes a second press on the bookmarked row wipes the spoken attempt. speakChinese is
// left out, so the meaning parts matched so far survive such a press.
bool retriesSpokenAnswer(Mode m) { return m == Mode::speakEnglish || m == Mode::translateSentence; }

bool containsPart(const std::vector<MeaningPartAddress>& parts, const MeaningPartAddress& p) {
  return std::find(parts.begin(), parts.end(), p) != parts.end();
}

// Runs detached from the press, so the provider and the mark are taken by value and live in this
// task's frame, whatever becomes of the page.
Task<void> saveBookMarkInBackground(std::shared_ptr<BookMarkProvider> provider, BookMarkVo mark) {
  // Copied first, because the mark is moved into the provider and the log lines below still need
  // its word and position.
  const std::string spell = mark.spell.value_or("");
  const auto position = mark.position;
  bool saved = false;
  std::exception_ptr failure;
  try {
    saved = co_await provider->saveBookMark(std::move(mark));
  } catch (...) {
    // A save that throws and one that returns false end in the same error line; only the first
    // brings an exception along.
    failure = std::current_exception();
  }
  if (saved)
    appLogger().d("~~~~~书签已保存: " + spell);
  else
    appLogger().e("书签保存失败: " + spell + ", position: " + std::to_string(position), failure);
}

}  // namespace

bool WordListDrills::_isWholeBracketed(std::string_view text) { return isWhollyBracketed(text); }

// Forgets the last spoken attempt. The passed and revealed flags stay as they are, because the
// callers treat them differently: clearHint drops them, while takePressedRow drops sentencePassed
// in translateSentence alone.
void WordListDrills::clearSpokenAnswer(WordWrapper& row) {
  _page._speech->cancelPassedPause();
  if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
  row.asrMatchScore.reset();
  row.wrongWordForm = false;
  row.recognizedText.reset();
}

// Fills in what the learner did not answer on the row being left. Each case returns early when the
// answer is already there, so answerRevealed is set only where this method had to supply it.
void WordListDrills::_revealWordAnswer(WordWrapper& row) {
  switch (_page.studyMode) {
    case Mode::speakChinese: {
      if (row.meaningsRevealed) return;
      const auto items = getMergedMeaningItems(*row.word);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].meaning || items[i].meaning->empty()) continue;
        const auto parts = splitMeaning2Parts(*items[i].meaning);
        for (std::size_t j = 0; j < parts.size(); ++j) {
          // An address is the item's index, then the part's: the second part of the first item is
          // {0, 1}. An item without a meaning is skipped but keeps its index, so the later
          // addresses do not shift.
          const MeaningPartAddress p{static_cast<int>(i), static_cast<int>(j)};
          // With three parts in item 0, where {0, 0} was matched and the third is wholly
          // bracketed, only {0, 1} is added. The last test keeps an address from being listed
          // twice.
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
      // Case does not count: "Apple" typed for "apple" is a right answer, so the field stays as
      // typed and the row is not marked as revealed.
      if (text::equalsIgnoreCase(field.text(), row.word->spell)) return;
      field.setText(row.word->spell);
      row.answerRevealed = true;
      return;
    }
    default: return;
  }
}

// ---- pressing a row

Task<void> WordListDrills::onWordPressed(WordRow row, int index, bool play, std::function<void()> done) {
  // This object belongs to the page and _page is a plain reference, so the page has to be held for
  // as long as the coroutine may wait.
  auto keep = _page.shared_from_this();
  if (!_page._controller || _page._disposed) co_return;
  const auto started = std::chrono::steady_clock::now();
  // Times run from the press, not from the stage before: "left" at 40 ms and "state" at 65 ms mean
  // 25 ms for the second step.
  const auto stage = [&](const char* what) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    appLogger().d(std::string("onWordPressed ") + what + ": " + row->word->spell + " " + std::to_string(ms) + " ms");
  };
  // Read once, so the steps that are handed it agree with each other even if the page changes mode
  // during a wait.
  const Mode mode = _page.studyMode;
  // `index` counts within the loaded rows, `position` within the whole list: with a base of 40,
  // row 3 is position 43. Bookmarks hold positions.
  const int position = _page.baseIndex().value_or(0) + index;

  // Has to come before takePressedRow, which moves the bookmark and marks the left row as
  // revealed; afterwards there would be no left word to find.
  const LeftWord left = co_await replayLeftWord(mode, position);
  if (left == LeftWord::alreadyHeard) stage("left word already heard");
  if (left != LeftWord::none && _page._disposed) co_return;
  stage("left");

  takePressedRow(row, position, mode);
  if (isDictation(mode) || isSpeakOrTranslate(mode)) _page._controller->scrollToWord(index);
  _page.notify();
  stage("state");

  if (isDictation(mode)) focusAfterFrame(row);

  // Recognition restarts from a clean state in the row's language.
  const AsrLanguage language = mode == Mode::speakEnglish ? AsrLanguage::english : AsrLanguage::chinese;
  if (isSpeakOrTranslate(mode)) {
    // Recognition stays stopped while the sentence is fetched and the sound plays; it starts again
    // as the last step of the press.
    co_await _page._deps.stopAsr();
    co_await _page._deps.updateAsrLanguage(language);
    if (_page._disposed) co_return;
    stage("asr stopped");
  }

  // The sentence must be chosen before playing, since playPressedRow falls back to the word alone
  // when the row has none.
  if (mode == Mode::translateSentence) {
    co_await _prepareSentenceForWord(row);
    if (_page._disposed) co_return;
  }

  if (play && co_await playPressedRow(row, mode)) {
    if (_page._disposed) co_return;
    stage("played");
  }

  // The caller's follow-up, only while the pressed row is still the bookmarked one.
  const auto& mark = _page._controller->bookMark();
  // If position 44 is pressed while 43 is still sounding, the first press finds the bookmark at 44
  // and drops its follow-up.
  if (done && mark && mark->position == position) done();

  if (isSpeakOrTranslate(mode)) co_await _page._speech->startAsr(language);
  stage("done");
}

Task<WordListDrills::LeftWord> WordListDrills::replayLeftWord(Mode mode, int position) {
  const auto& mark = _page._controller->bookMark();
  const int current = _page.getBookMarkUiPosition();
  if (!mark || mark->position == position || current < 0 || current >= static_cast<int>(_page.words().size()) ||
      !(mode == Mode::speakEnglish || isDictation(mode)))
    co_return LeftWord::none;
  // A copy of the row's handle, so the word stays valid during the playback even if the loaded
  // rows are replaced.
  const auto left = _page.words()[current];
  if (left->pronunciationRevealed) co_return LeftWord::alreadyHeard;
  co_await _page._deps.playWord(*left->word);
  co_return LeftWord::heard;
}

// Works without waiting, so the bookmark and the states of both rows change together before the
// page is drawn again.
void WordListDrills::takePressedRow(WordRow& row, int position, Mode mode) {
  auto& controller = *_page._controller;
  const auto& mark = controller.bookMark();
  if (mark && mark->position == position) {
    if (retriesSpokenAnswer(mode)) {
      _page._speech->cancelPassedPause();
      if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
      // A sentence already passed keeps its score and recognized text when its row is pressed
      // again; onToggleAnswer is the way to start it over.
      if (!row->sentencePassed) {
        row->asrMatchScore.reset();
        row->wrongWordForm = false;
        row->recognizedText.reset();
      }
    }
    return;
  }
  // Looked up before setBookMark, while the bookmark still names the row being left. The range
  // check covers a bookmark outside the loaded rows.
  const int current = _page.getBookMarkUiPosition();
  if (mark && current >= 0 && current < static_cast<int>(_page.words().size())) _revealWordAnswer(*_page.words()[current]);
  BookMarkVo next{.bookMarkName = _page.args->bookMarkProvider->bookMarkName(),
                  .position = position,
                  .spell = row->word->spell,
                  .sortAlg = std::string(WordSortAlgExt::code(_page.currentSortAlg))};
  controller.setBookMark(next);
  // The controller has its copy already, so the mark can be moved away here, and the press goes on
  // without waiting for the store.
  engine::detach(saveBookMarkInBackground(_page.args->bookMarkProvider, std::move(next)));
  // The pressed row starts with no hint, typed text or revealed answer. Its matched and revealed
  // meaning parts are not touched, so speakChinese progress is still there on return.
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

void WordListDrills::focusAfterFrame(const WordRow& row) {
  // The row is captured by value, because the callback runs after this call has returned. A failed
  // focus request is only logged and the press carries on.
  _page.afterFrame([row](WordListPageState&) {
    try {
      row->focusNode().requestFocus();
    } catch (...) {
      appLogger().w("onWordPressed: 无法聚焦 " + row->word->spell, std::current_exception());
    }
  });
}

Task<bool> WordListDrills::playPressedRow(const WordRow& row, Mode mode) {
  if (mode == Mode::speakEnglish || mode == Mode::hideEnglish) co_return false;
  // Without an English digest for the practice sentence the word itself is played, so
  // translateSentence still gives a sound.
  if (mode == Mode::translateSentence && row->practiceSentence && row->practiceSentence->englishDigest &&
      !row->practiceSentence->englishDigest->empty())
    co_await _page._deps.playSentence(*row->practiceSentence->englishDigest);
  else
    co_await _page._deps.playWord(*row->word);
  co_return true;
}

Task<void> WordListDrills::_prepareSentenceForWord(WordRow row) {
  auto keep = _page.shared_from_this();
  if (row->practiceSentence) co_return;
  const auto sentences = co_await _page._deps.loadSentences(*row->word);
  // Tested again after the wait: an overlapping press may have picked a sentence meanwhile, and
  // the first pick stays. An empty result leaves the row without one, and the next press asks
  // again.
  if (sentences.empty() || row->practiceSentence) co_return;
  // The index has to lie between 0 and size - 1, so 0 to 3 for four sentences; the empty case is
  // already gone.
  row->practiceSentence = sentences[_page._deps.randomIndex(static_cast<int>(sentences.size()))];
}

// ---- answers, spelling and hints

void WordListDrills::onToggleAnswer(const WordRow& row, int index) {
  if (_page.studyMode == Mode::translateSentence) {
    // The first toggle shows the answer and counts the sentence as passed. Once it is shown or
    // passed, the next toggle starts the row over.
    if (!row->sentencePassed && !row->answerVisible) {
      row->answerVisible = true;
      row->sentencePassed = true;
      _page._speech->cancelPassedPause();
      _page.notify();
      engine::detach(_page._deps.pauseRecognition());
      return;
    }
    // Cleared before the press below, since takePressedRow leaves a passed row's result alone.
    // practiceSentence is kept, so the same sentence is drilled again.
    row->answerVisible = row->sentencePassed = row->passedByAi = row->aiJudging = row->meaningsRevealed = false;
    row->heardNothing = row->wrongWordForm = false;
    row->recognizedText.reset();
    row->asrMatchScore.reset();
    row->sentenceScore.reset();
    _page._speech->cancelPassedPause();
    _hintTimer.cancel();
    if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
    _page.notify();
    engine::detach(onWordPressed(row, index, true, {}));
    return;
  }
  row->answerVisible = !row->answerVisible;
  _page.notify();
  // playPressedRow is silent in hideEnglish, so the sound comes from here, at the moment the word
  // is uncovered.
  if (_page.studyMode == Mode::hideEnglish && row->answerVisible) _page._deps.playWordSound(*row->word);
  if (_page.getBookMarkUiPosition() == index) return;
  engine::detach(onWordPressed(row, index, true, {}));
}

void WordListDrills::onSpellChanged(const WordRow& row, int index, const std::string& text) {
  _page.notify();
  if (!text::equalsIgnoreCase(text, row->word->spell)) return;
  // The move waits for the frame that shows the finished word. The next row is entered without its
  // own sound, while in the dictation modes replayLeftWord still lets the finished word be heard.
  _page.afterFrame([index](WordListPageState& self) { self.jumpToNextWord(index, false, [] {}); });
}

void WordListDrills::onHandwritingPressed(const WordRow& row, int index) {
  _page.showHandwritingOverlay = true;
  _page.notify();
  engine::detach(onWordPressed(row, index, false, {}));
  clearBoard();
}

void WordListDrills::giveALittleHint(const WordRow& row) {
  const auto length = static_cast<int>(row->word->spell.size());
  switch (_page.studyMode) {
    case Mode::dictation:
    case Mode::dictationHandwriting:
    case Mode::speakEnglish:
      // Capped at the spelling's length: "cat" stops at 3. In speakChinese and translateSentence
      // the count is not tied to the spelling and has no cap.
      if (row->hintLetterCount < length) ++row->hintLetterCount;
      break;
    case Mode::speakChinese:
    case Mode::translateSentence: ++row->hintLetterCount; break;
    default: return;
  }
  _page.notify();
}

void WordListDrills::clearHint(const WordRow& row) {
  row->hintLetterCount = 0;
  _hintTimer.cancel();
  row->sentenceScore.reset();
  row->heardNothing = false;
  row->wrongWordForm = false;
  // Takes back the success as well as the hint. In speakEnglish this means the word is played once
  // more when the row is left, as replayLeftWord goes by pronunciationRevealed.
  if (retriesSpokenAnswer(_page.studyMode)) {
    clearSpokenAnswer(*row);
    if (_page.studyMode == Mode::speakEnglish)
      row->pronunciationRevealed = false;
    else
      row->sentencePassed = false;
  }
  _page.notify();
}

// ---- moving on

void WordListDrills::jumpToNextWord(int index, bool play, std::function<void()> done) {
  const auto& rows = _page.words();
  const auto n = static_cast<int>(rows.size());
  // A caller may come a frame late, when the loaded rows have changed, so an index outside them is
  // ignored.
  if (index < 0 || index >= n) return;
  if (index < n - 1) {
    engine::detach(onWordPressed(rows[index + 1], index + 1, play, std::move(done)));
    if (_page.studyMode == Mode::dictation)
      _page.afterFrame([index](WordListPageState& self) {
        // The rows are read and measured again inside the callback, as they may have been reloaded
        // before the frame came.
        if (index + 1 < static_cast<int>(self.words().size())) self.words()[index + 1]->focusNode().requestFocus();
      });
    switch (_page.studyMode) {
      case Mode::speakChinese:
      case Mode::speakEnglish:
      case Mode::translateSentence:
      case Mode::dictation:
      case Mode::dictationHandwriting: _page._controller->scrollToWord(index + 1); break;
      default: break;
    }
    return;
  }
  // On the last loaded row, index 19 of 20, the bookmark stays, the word is sounded and the focus
  // is given up. `done` is not called on this path.
  _page._deps.playWordSound(*rows[index]->word);
  _page._unfocus.emit();
}

// Wipes hints, matches and scores of the loaded rows when a speaking drill begins. Typed text and
// the chosen practice sentences stay, and the caller has to notify.
void WordListDrills::clearWordStates() {
  for (const auto& row : _page.words()) {
    row->hintLetterCount = 0;
    row->matchedMeaningParts.clear();
    row->revealedMeaningParts.clear();
    row->meaningsRevealed = false;
    row->pronunciationRevealed = false;
    row->asrMatchScore.reset();
    row->recognizedText.reset();
    row->sentenceScore.reset();
    row->heardNothing = false;
    row->wrongWordForm = false;
  }
}

}  // namespace vokra
