// The judge of free-text answers: a typed, handwritten or spoken text checked against the word's
// spelling ("Ch2En") or its meanings ("En2Ch", under the pass rule), partial progress, the hand-over
// to grading or to the AI referee, and the small timed steps around an answer (dictation's idle pass,
// the silence pass of spoken meanings, the spelling-success pause).
//
// checkAsrResult can be entered again while an earlier call waits; duplicate suppression, the answer
// lock (_isHandlingCorrectAnswer) and the word id the timers note keep one answer from being graded
// twice, and every continuation re-reads the state.

#include <cctype>

#include "app/services/platform_utils.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/logger.h"
#include "app/util/matching/word_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// This tests bytes, not characters: the bytes of a multi-byte UTF-8 character lie outside the
// ASCII range, so purely Chinese text gives false and "apple吧" gives true.
bool hasLatinLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}


}  // namespace

// The values are positional, so their order has to follow the fields of JudgeDelays. A zero
// spellingSuccess makes _handleSpellingSuccessTransition skip its sleep altogether.
KivoNotifier::JudgeDelays KivoNotifier::judgeDelays(bool testRun) {
  using std::chrono::milliseconds;
  if (testRun) return {milliseconds(20), milliseconds(20), milliseconds(0)};
  return {milliseconds(700), milliseconds(300), milliseconds(500)};
}

// Reduces a text to its lower-case a-z letters, so "Ice-cream" and "ice cream" both become
// "icecream" and count as the same spelling. Text without such letters becomes an empty string.
std::string KivoNotifier::letterForm(std::string_view spelling) {
  std::string out;
  for (char c : text::asciiLower(text::trim(spelling)))
    if (c >= 'a' && c <= 'z') out += c;
  return out;
}

// An item without a meaning stays in the list as an empty string. Dropping it would shift the
// later indexes, which judgeEn2Ch uses to look up the pairs in matchedMeaningParts.
std::vector<std::string> KivoNotifier::meaningTexts() const {
  std::vector<std::string> out;
  if (!_state.word) return out;
  for (const auto& item : getMergedMeaningItems(*_state.word)) out.push_back(item.meaning.value_or(""));
  return out;
}

// HALF rounds up: 5 parts need 3 matches and 1 part needs 1. A rule other than ALL or HALF needs a
// single match, whatever the total.
int KivoNotifier::_requiredMatchCount(int total) const {
  if (_state.asrPassRuleCache == "ALL") return total;
  if (_state.asrPassRuleCache == "HALF") return (total + 1) / 2;
  return 1;
}

bool KivoNotifier::_isAsrPassSync(int total, int matched) const {
  // With no parts to match, ALL would require 0 matches, and 0 >= 0 would pass an answer that
  // matched nothing.
  if (_state.asrPassRuleCache == "ALL" && total <= 0) return false;
  return matched >= _requiredMatchCount(total);
}

// Gives a value only for real partial progress. With ALL, 3 parts and 1 matched, the result is {1,
// 3}; under the single-match rule the first match already reaches the requirement, so there is
// never a pair to show.
std::optional<std::pair<int, int>> KivoNotifier::meaningMatchProgress() const {
  if (!_state.word || !_state.wordWrapper || _state.hasFinishedAnswering) return std::nullopt;
  const int matched = static_cast<int>(_state.wordWrapper->matchedMeaningParts.size());
  const int required = _requiredMatchCount(countMeaningParts(meaningTexts()));
  if (matched < 1 || matched >= required) return std::nullopt;
  return std::pair{matched, required};
}

// Voice wins over the other flags. Without asrInput the text came from the field and counts as
// keyboard input; text handed over counts as handwriting unless typedAnswer is set, and a sentence
// step ignores typedAnswer.
std::string KivoNotifier::sourceLabel(const CheckAsrArgs& args, bool sentenceStep) const {
  if (args.isVoice) return "语音识别";
  if (!args.asrInput) return "键盘输入";
  return !sentenceStep && args.typedAnswer ? "键盘输入" : "手写输入";
}

// The flag is up only while setText runs, so it covers only what setText triggers before it
// returns.
void KivoNotifier::updateMeaningTextWithoutCheck(std::string text) {
  _isSettingTextWithoutCheck = true;
  _meaningController.setText(std::move(text));
  _isSettingTextWithoutCheck = false;
}

Task<void> KivoNotifier::gradeAccepted(std::string source) {
  const auto graded = _calculateRating(source);
  co_await _onAnswerCorrect(graded.rating, graded.reason);
}

Task<void> KivoNotifier::endRecording(bool inSpeakTab, AsrLanguage language) {
  // Does nothing when no recording runs, so callers can await it without checking first.
  if (!_c.audio.isRecording()) co_return;
  co_await _c.audio.syncHardwareIntent(this, false, inSpeakTab, language, {});
}

void KivoNotifier::playWordSound() {
  // The sound is started and not awaited, and its failure is swallowed, so the caller's flow
  // neither waits for playback nor breaks on it.
  if (_state.word) engine::startTask(_c.audio.playWordSound(*_state.word), [](std::exception_ptr) {});
}

void KivoNotifier::endDictation() {
  setState(_state.copyWith({.isChineseDictation = false, .dictationMatchedCount = 0, .dictationRequiredCount = 0}));
}

// The rating arrives ready-made: the caller works it out before the success pause, and the pause
// only delays when it is recorded.
Task<void> KivoNotifier::recordAccepted(RatingWithReason graded, bool inDictation) {
  if (!inDictation) {
    co_await _onAnswerCorrect(graded.rating, graded.reason);
    co_return;
  }
  // Dictation shows the success first and ends with it.
  co_await _handleSpellingSuccessTransition([this, graded]() -> Task<void> {
    // The transition closes the board but leaves isChineseDictation alone, so the mode and its
    // counts are reset here, before the answer is recorded.
    endDictation();
    co_await _onAnswerCorrect(graded.rating, graded.reason);
  });
}

// Shows the success, waits, puts the board and keyboard away and only then runs the follow-up. The
// follow-up is taken by value, so the closure and its captures live in this coroutine's frame
// until the task it returned has ended; a reference to a caller's temporary would not guarantee
// that.
Task<void> KivoNotifier::_handleSpellingSuccessTransition(std::function<Task<void>()> then) {
  auto self = shared_from_this();
  setState(_state.copyWith({.isSpellingSuccess = true}));
  _playCorrectSound();
  const auto pause = judgeDelays(PlatformUtils::isUnitTest()).spellingSuccess;
  if (pause.count() > 0) co_await clock().sleep(pause);
  // The shared pointer above keeps the object's memory alive during the sleep, but the notifier
  // may have been disposed meanwhile; then neither the state nor the follow-up may be touched.
  if (_disposed) co_return;
  setState(_state.copyWith({.showHandwritingBoard = false, .isSpellingSuccess = false, .isKeyboardVisible = false}));
  if (then) co_await then();
}

// ---- the judge -------------------------------------------------------------------------------------

Task<void> KivoNotifier::checkAsrResult(CheckAsrArgs args) {
  // A coroutine frame does not keep its object alive by itself; this copy does so across every
  // suspension below.
  auto self = shared_from_this();
  if (_disposed) co_return;
  // Without the board, input that arrives after the answer or during its grading is dropped. An
  // open board lets it through, because words and meanings can be written again after the answer.
  if (!_state.showHandwritingBoard && (_state.hasFinishedAnswering || _isHandlingCorrectAnswer)) co_return;
  // A text handed over wins over the field, even when it is empty; the field is read only when
  // asrInput is absent.
  const std::string input = args.asrInput ? *args.asrInput : _meaningController.text();
  const auto word = _state.word;
  const std::string step = _state.studyStep.value_or("");

  // The handwriting board used for spelling (not for dictation).
  if (_state.showHandwritingBoard && word && !_state.isChineseDictation &&
      letterForm(input) == letterForm(word->spell)) {
    const std::string spelling = word->spell;
    if (!_state.hasFinishedAnswering && step == "Ch2En") {
      updateMeaningTextWithoutCheck(spelling);
      // Counts code points, so for a five-letter word five hint letters reveal everything. A
      // revealed word that is then written still gets the success display but no grade; a spoken
      // one is graded.
      const bool revealed = _state.wordWrapper && _state.wordWrapper->hintLetterCount >=
                                                      static_cast<int>(text::codePointCount(spelling));
      const bool graded = !(revealed && !args.isVoice);
      const std::string source = sourceLabel(args, false);
      co_await _handleSpellingSuccessTransition([this, graded, source]() -> Task<void> {
        if (graded) co_await gradeAccepted(source);
      });
    } else if (_state.hasFinishedAnswering) {
      // After the answer this is practice: the success is shown and the word is played, but
      // nothing is graded.
      updateMeaningTextWithoutCheck(spelling);
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        _handleTabChangeForAsr();
        playWordSound();
        co_return;
      });
    } else {
      // The word was spelled while its meaning is still to be answered, so the field is emptied
      // for that answer. The last checked input is forgotten too, or the same meaning entered
      // again could be dropped as a duplicate.
      updateMeaningTextWithoutCheck("");
      _lastCheckedInput.reset();
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        if (_state.word) {
          try {
            co_await _c.audio.playWordSound(*_state.word);
          } catch (...) {
          }
        }
        // Playback is awaited here, so the notifier may be gone by now. The empty catch above lets
        // this step run even when the sound failed.
        if (!_disposed) _handleTabChangeForAsr();
      });
    }
    co_return;
  }
  // Spelling practice on a meaning step: only the spelling counts.
  if (step == "En2Ch" && _state.showHandwritingBoard && !_state.isChineseDictation) co_return;

  // Only text read from the field is tested for repetition; text handed over is judged each time.
  // Ch2En compares letters alone, so adding a hyphen or space is no new attempt, and input without
  // letters equals the initial empty value. Other steps compare the whole text without case,
  // except in dictation.
  if (!args.asrInput) {
    const std::string last = _lastCheckedInput.value_or("");
    if (step == "Ch2En" && letterForm(input) == letterForm(last)) co_return;
    if (step != "Ch2En" && !_state.isChineseDictation && text::toLower(input) == text::toLower(last)) co_return;
  }
  // Stored before the first await, so a second call with the same field text finds it while this
  // one is still waiting.
  _lastCheckedInput = input;

  // Sentence steps branch off before the word comparison and the spoken-score rule below, which
  // apply to single words only.
  if (AnswerModes::isSentenceStep(step)) {
    co_await judgeSentence(args, input);
    co_return;
  }
  if (_state.hasFinishedAnswering && !_state.showHandwritingBoard) co_return;
  const std::string source = sourceLabel(args, false);
  bool spelled = word && letterForm(input) == letterForm(word->spell);
  // Speech whose letters differ can still count as spelled in Ch2En: a score of 60 is enough, 59
  // is not, and a missing score counts as 0. A recognised wrong word form rules this out.
  if (!spelled && args.isVoice && args.asrInput && step == "Ch2En" && !_state.asrWrongWordForm)
    spelled = _state.currentScore.value_or(0) >= 60;

  if (step == "En2Ch") {
    co_await judgeEn2Ch(args, input, source, spelled);
  } else if (step == "Ch2En") {
    co_await judgeCh2En(args, source, spelled);
  }
}

Task<void> KivoNotifier::judgeEn2Ch(CheckAsrArgs args, std::string input, std::string source, bool spelled) {
  auto self = shared_from_this();
  // The English word written on the dictation board: shown as a success, never graded.
  if (spelled && _state.showHandwritingBoard) {
    // Text handed over is replaced by the word's own spelling; text already in the field stays as
    // the learner typed it.
    if (args.asrInput && _state.word) updateMeaningTextWithoutCheck(_state.word->spell);
    co_await endRecording(false, AsrLanguage::english);
    co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
      _handleTabChangeForAsr();
      playWordSound();
      co_return;
    });
    co_return;
  }
  if (!_state.word || !_state.wordWrapper) co_return;
  // Dictation matches exactly the text it was given. Otherwise the candidates held in the state
  // are matched, and input itself is not used.
  const bool dictation = _state.isChineseDictation;
  const std::vector<std::string> candidates =
      dictation ? std::vector<std::string>{input} : _state.currentAsrCandidates;
  const auto meanings = meaningTexts();
  // Matching records its finds in a clone, so the wrapper in the state changes only through
  // setState below. When nothing new matched, the clone is simply dropped.
  auto copy = _state.wordWrapper->clone();
  const auto match = matchInputChineseWithMeaningItems(_state.word->spell, meanings, copy->matchedMeaningParts,
                                                       &copy->pinyinCache, candidates, dictation);
  const bool pass = _isAsrPassSync(match.totalCount, match.matchedCount);

  KivoStatePatch progress;
  if (dictation && !_state.hasFinishedAnswering) {
    progress.dictationMatchedCount = match.matchedCount;
    progress.dictationRequiredCount = _requiredMatchCount(match.totalCount);
  }
  // The rule can already be met by parts matched earlier. Requiring a new match or a candidate
  // that fits some meaning keeps unrelated speech from starting the silence pass.
  const bool passConfirmed =
      pass && (match.newMatchCount >= 1 || chineseInputMatchesAnyMeaning(meanings, candidates, dictation));
  // Typed and written text can pass at once. Speech has to come back through the silence timer,
  // which calls checkAsrResult again with silenceElapsed set.
  const bool silenceElapsed = !args.isVoice || args.silenceElapsed;
  if (args.isVoice && !args.silenceElapsed) _scheduleWordPassOnSilence(candidates, passConfirmed);

  // A direct match overrides the AI referee: its timer and both running flags are cleared
  // together, so the state does not go on showing an evaluation that no longer matters.
  if (match.newMatchCount > 0) {
    _aiRefereeTimer.cancel();
    _heardNothingTimer.cancel();
    clearMergedAsrText();
    _isAiRefereeRunning = false;
    copy->aiJudging = false;
    progress.wordWrapper = copy;
    progress.isAiEvaluating = false;
    progress.canLeaveCurrWord = true;
    progress.asrRoundHeardNothing = false;
    setState(_state.copyWith(progress));
    _playCorrectSound();
  } else if (dictation && !_state.hasFinishedAnswering) {
    setState(_state.copyWith(progress));  // only the counts; partial input rebuilds nothing else
  }

  if (silenceElapsed && pass && !_state.hasFinishedAnswering && !_isHandlingCorrectAnswer) {
    _wordPassSilenceTimer.cancel();
    clearMergedAsrText();
    // The lock is taken before the first suspension of this branch. A call that enters during the
    // success pause then finds it set and cannot grade the answer again.
    _isHandlingCorrectAnswer = true;
    // Stopping the recorder runs alongside the grading, and its failure is ignored, so a slow or
    // failing audio layer does not hold up the result.
    if (_c.audio.isRecording())
      engine::startTask(_c.audio.syncHardwareIntent(this, false, isSpeaking(), AsrLanguage::chinese, {}),
                        [](std::exception_ptr) {});
    co_await recordAccepted(_calculateRating(source), dictation);
    co_return;
  }
  // From here on the input added nothing new and no answer is being recorded; what remains is
  // feedback or the AI referee.
  if (match.newMatchCount != 0 || _isHandlingCorrectAnswer) co_return;

  if (dictation && _state.hasFinishedAnswering) {
    // Writing the meanings again after the answer.
    if (chineseInputMatchesAnyMeaning(meanings, candidates, true)) {
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        endDictation();
        _handleTabChangeForAsr();
        _playCorrectSound(true);
        co_return;
      });
    } else {
      // The board stays open and the state unchanged, so the learner can write again.
      _c.toasts.error("答案不正确，请重写");
    }
  } else if (dictation) {
    // Collects the parts already credited, to tell a repeated meaning from a wrong one. Each pair
    // is an item index and a part index: {1, 0} is the first part of the second meaning. Pairs
    // outside the current lists are skipped.
    std::vector<std::string> matchedParts;
    for (const auto& [i, j] : _state.wordWrapper->matchedMeaningParts) {
      if (i < 0 || static_cast<std::size_t>(i) >= meanings.size()) continue;
      const auto parts = splitMeaning2Parts(meanings[static_cast<std::size_t>(i)]);
      if (j >= 0 && static_cast<std::size_t>(j) < parts.size()) matchedParts.push_back(parts[static_cast<std::size_t>(j)]);
    }
    if (chineseInputMatchesAnyMeaning(matchedParts, candidates, true)) {
      // The counts were written to the state earlier in this call. With 1 of 3 parts done the
      // message shows 1/3; without a positive requirement the numbers are left out.
      const auto required = _state.dictationRequiredCount;
      _c.toasts.info(required < 1 ? std::string("这个释义已经答对了，继续写出其他释义")
                                  : "已答对 " + std::to_string(_state.dictationMatchedCount) + "/" +
                                        std::to_string(required) + "，继续写出其他释义");
    } else if (!_scheduleWordAiRefereeCheck(candidates, true)) {
      // Appears only when the referee check was not taken on; otherwise the verdict is left to it.
      _c.toasts.error("答案不正确或未写完整");
    }
  } else if (!_state.hasFinishedAnswering && match.matchedCount == 0) {
    // Outside dictation the referee is asked only while no part has matched. Partial progress
    // stays with the direct match.
    _scheduleWordAiRefereeCheck(candidates, false, args.isVoice);
  }
}

Task<void> KivoNotifier::judgeCh2En(CheckAsrArgs args, std::string source, bool spelled) {
  auto self = shared_from_this();
  if (!_state.word) co_return;
  // Only speech on an open answer goes on to the referee, along with the wrong word form if one
  // was recognised.
  if (!spelled) {
    // Typed or written mistakes get no message: the field's letter colours show them.
    if (args.isVoice && !_state.hasFinishedAnswering && !_isHandlingCorrectAnswer)
      _scheduleCh2EnAiRefereeCheck(_state.currentAsrCandidates, _state.asrWrongWordForm);
    co_return;
  }
  // Comparison ignores spaces, hyphens and case, so a handed-over "icecream" is shown in the
  // word's own spelling.
  if (args.asrInput) updateMeaningTextWithoutCheck(_state.word->spell);
  const int letters = static_cast<int>(text::codePointCount(_state.word->spell));
  if (!_state.hasFinishedAnswering && _state.wordWrapper && _state.wordWrapper->hintLetterCount >= letters &&
      !args.isVoice) {
    // The hints gave the whole word away: nothing to grade.
    if (_state.showHandwritingBoard) {
      setState(_state.copyWith({.showHandwritingBoard = false}));
      _handleTabChangeForAsr();
    }
    co_return;
  }
  if (_state.hasFinishedAnswering) {
    // The recording is ended before the word is played, so that the playback does not run into an
    // open recording. The closure is copied into the transition's follow-up below, which keeps its
    // captures alive while it is suspended.
    auto pronounce = [this]() -> Task<void> {
      co_await endRecording(false, AsrLanguage::english);
      if (!_disposed) playWordSound();
    };
    if (_state.showHandwritingBoard) {
      co_await _handleSpellingSuccessTransition([this, pronounce]() -> Task<void> {
        _handleTabChangeForAsr();
        co_await pronounce();
      });
    } else {
      co_await pronounce();
    }
    co_return;
  }
  co_await gradeAccepted(source);
}

Task<void> KivoNotifier::submitTypedMeaning() {
  auto self = shared_from_this();
  const std::string typed = text::trim(_meaningController.text());
  if (typed.empty() || _state.hasFinishedAnswering) co_return;
  // Passing the text as asrInput skips the repetition test, so submitting the same text again
  // judges it again. typedAnswer keeps the keyboard label on a word step.
  co_await checkAsrResult({.asrInput = typed, .typedAnswer = true});
}

// ---- timed passes ----------------------------------------------------------------------------------

void KivoNotifier::scheduleTypedPassCheck(bool fromHandwriting) {
  if (_disposed) return;
  const auto wordId = _state.word ? _state.word->id : std::nullopt;
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  // Each call restarts the wait, so the check runs only once input has paused.
  _typedPassTimer.cancel();
  _typedPassTimer =
      _c.scheduler.callAfter(judgeDelays(PlatformUtils::isUnitTest()).typedPassIdle, [weak, wordId, fromHandwriting] {
        auto s = weak.lock();
        if (!s || s->_disposed) return;
        // A timer set for the previous word must not judge the next one. The weak pointer likewise
        // lets the notifier go away while the timer is pending.
        if ((s->_state.word ? s->_state.word->id : std::nullopt) != wordId) return;
        engine::detach(s->_autoPassTypedAnswer(fromHandwriting));
      });
}

Task<void> KivoNotifier::_autoPassTypedAnswer(bool fromHandwriting) {
  auto self = shared_from_this();
  // The state is read afresh because much can change during the idle wait: the answer may be
  // graded, dictation closed or the next word requested.
  if (_state.hasFinishedAnswering || _isHandlingCorrectAnswer || !_state.isChineseDictation || _isGuideShowing ||
      _state.isGettingNextWord || !_state.word || !_state.wordWrapper)
    co_return;
  const std::string typed = text::trim(_meaningController.text());
  // Text with a Latin letter is still being written (or is an English word): only a submit judges it.
  if (typed.empty() || hasLatinLetter(typed)) co_return;
  // A trial run on a clone: text that falls short is ignored silently, so a pause in writing
  // brings no error message. With ALL and three parts, two written parts do nothing and the third
  // triggers checkAsrResult, which matches again from the unchanged state.
  auto copy = _state.wordWrapper->clone();
  const auto meanings = meaningTexts();
  const auto match = matchInputChineseWithMeaningItems(_state.word->spell, meanings, copy->matchedMeaningParts,
                                                       &copy->pinyinCache, {typed}, true);
  if (match.matchedCount >= _requiredMatchCount(countMeaningParts(meanings)))
    co_await checkAsrResult({.asrInput = typed, .typedAnswer = !fromHandwriting});
}

void KivoNotifier::_scheduleWordPassOnSilence(std::vector<std::string> candidates, bool shouldPass) {
  // Returns before the cancel below, so speech that does not confirm the pass leaves a timer
  // already running in place; a confirming one restarts it.
  if (!shouldPass) return;
  _wordPassSilenceTimer.cancel();
  const auto wordId = _state.word ? _state.word->id : std::nullopt;
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _wordPassSilenceTimer = _c.scheduler.callAfter(
      judgeDelays(PlatformUtils::isUnitTest()).wordPassSilence, [weak, wordId, candidates = std::move(candidates)] {
        auto s = weak.lock();
        if (!s || s->_disposed) return;
        if ((s->_state.word ? s->_state.word->id : std::nullopt) != wordId) return;
        // The answer may have been accepted in another way during the silence.
        if (s->_state.hasFinishedAnswering || s->_isHandlingCorrectAnswer) return;
        // The merged speech text of the step belongs to speech recognition; the candidates stand for it.
        std::string said = !candidates.empty() ? candidates.front() : s->_meaningController.text();
        engine::detach(
            s->checkAsrResult({.asrInput = said, .isFinal = true, .isVoice = true, .silenceElapsed = true}));
      });
}

// ---- the board and dictation -----------------------------------------------------------------------

void KivoNotifier::_prepareHandwritingEntry() {
  // Clearing the field alone is not enough: with the old value remembered, writing the same text
  // again could be taken for a repetition.
  _lastCheckedInput.reset();
  updateMeaningTextWithoutCheck("");
}

void KivoNotifier::openChineseDictation() {
  // The lock left by an accepted answer would otherwise stop checkAsrResult from taking new
  // writing. The pending timers go too, as they belong to the input before the board opened.
  _isHandlingCorrectAnswer = false;
  cancelPendingWordTimers();
  _prepareHandwritingEntry();
  const bool open = _state.word && !_state.hasFinishedAnswering;
  // With HALF and 3 parts this is 2. After the answer, dictation is practice where any one meaning
  // suffices, so no requirement is set.
  const std::int64_t required = open ? _requiredMatchCount(countMeaningParts(meaningTexts())) : 0;
  setState(_state.copyWith({.showHandwritingBoard = true, .isChineseDictation = true, .dictationMatchedCount = 0,
                            .dictationRequiredCount = required}));
  // Called after setState, so it works with the new board and dictation flags.
  _handleTabChangeForAsr();
}

// Leaves the field's text, the answer lock and the timers as they are; only opening a board resets
// those.
void KivoNotifier::closeChineseDictation() {
  _lastCheckedInput.reset();
  setState(_state.copyWith({.showHandwritingBoard = false, .isChineseDictation = false, .dictationMatchedCount = 0,
                            .dictationRequiredCount = 0}));
  _handleTabChangeForAsr();
}

// Both directions switch dictation off. That is what makes this the spelling board, since
// checkAsrResult tells the two apart by isChineseDictation alone.
void KivoNotifier::updateShowHandwritingBoard(bool show) {
  if (show) {
    _isHandlingCorrectAnswer = false;
    cancelPendingWordTimers();
    _prepareHandwritingEntry();
  }
  setState(_state.copyWith({.showHandwritingBoard = show, .isChineseDictation = false, .dictationMatchedCount = 0,
                            .dictationRequiredCount = 0}));
  _handleTabChangeForAsr();
}

}  // namespace vokra
