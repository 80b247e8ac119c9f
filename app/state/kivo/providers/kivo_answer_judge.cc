// The judge of answers: a typed, handwritten or spoken text checked against the word's spelling
// ("Ch2En"), its meanings ("En2Ch", under the pass rule) or its sentence, a tap on a choice option,
// partial progress, the hand-over to grading or to the AI referee, and the small timed steps around an
// answer (dictation's idle pass, the silence pass of spoken meanings, the spelling-success pause).
//
// checkAsrResult can be entered again while an earlier call waits; duplicate suppression, the answer
// lock (_isHandlingCorrectAnswer) and the word id the timers note keep one answer from being graded
// twice, and every continuation re-reads the state.

#include <cctype>

#include "app/services/platform_utils.h"
#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/state/kivo/providers/sentence_scores.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/matching/word_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// Turns field edits, recognised speech, board writing and option taps into a verdict on the word
// on screen. A field edit starts a short timer that ends in checkAsrResult, which drops repeats
// and passes the input by study step to judgeEn2Ch, judgeCh2En or judgeSentence. These read the
// shared session state, write partial progress back with setState, and hand an accepted answer to
// the grader or an unmatched one to the AI referee. Timer callbacks hold a weak pointer and test
// disposed() before they touch the session, because it can end while they wait.
bool hasLatinLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// A sentence passes with its core keywords and this score, or with the high one alone.
constexpr int kKeywordPassScore = 60;
// Both bounds are inclusive: a score of 72 passes only with the keywords, 59 fails even with them,
// and 90 passes without them.
constexpr int kHighConfidenceScore = 90;

}  // namespace

KivoAnswerJudge::JudgeDelays KivoAnswerJudge::judgeDelays(bool testRun) {
  using std::chrono::milliseconds;
  // The values stand in the field order of JudgeDelays. The last one is 0, which makes
  // _handleSpellingSuccessTransition skip its sleep and go straight on to its follow-up.
  if (testRun) return {milliseconds(20), milliseconds(20), milliseconds(0)};
  return {milliseconds(700), milliseconds(300), milliseconds(500)};
}

// Drops whatever is not a letter from a to z after lower-casing, including digits, inner spaces
// and the bytes of accented letters: " Don't " becomes "dont". Both sides of a spelling comparison
// must go through it.
std::string KivoAnswerJudge::letterForm(std::string_view spelling) {
  std::string out;
  for (char c : text::asciiLower(text::trim(spelling)))
    if (c >= 'a' && c <= 'z') out += c;
  return out;
}

// The meaning field gets a callback instead of a fixed spelling, so it reads the word that is
// current at the time of the call, or "" when there is none.
KivoAnswerJudge::KivoAnswerJudge(KivoSessionCore& core)
    : KivoJob(core), _meaningController([this] { return state().word ? state().word->spell : ""; }) {}

void KivoAnswerJudge::listenToInputs() {
  _meaningSubscription = _meaningController.listen([this] {
    // The flag is up only while code sets the field, so it guards just those listeners that run
    // inside that call. The pending check is cancelled as well; otherwise an earlier edit's timer
    // would judge the text that was just put in.
    if (_isSettingTextWithoutCheck) {
      _answerCheckTimer.cancel();
    } else if (state().isChineseDictation) {
      // Dictation does without the short check, which would answer a half-written meaning with an
      // error message. The idle check that replaces it stays silent until the text is enough to
      // pass.
      _answerCheckTimer.cancel();
      scheduleTypedPassCheck();
    } else {
      restartAnswerCheckTimer();
    }
  });
  _sentenceSubscription = _sentenceAnswerController.listen([this] { restartAnswerCheckTimer(); });
}

// Ends only the reaction to further edits. A check that is already scheduled is stopped by
// cancelWordTimers.
void KivoAnswerJudge::stopListening() {
  _meaningSubscription.reset();
  _sentenceSubscription.reset();
}

void KivoAnswerJudge::clearInputsQuietly() {
  _isSettingTextWithoutCheck = true;
  _meaningController.clear();
  _isSettingTextWithoutCheck = false;
  _sentenceAnswerController.clear();
}

void KivoAnswerJudge::clearForFetch() {
  _meaningController.clear();
  // Without this reset, the same text typed for the next word could be taken for a repeat and
  // never be judged.
  _lastCheckedInput.reset();
}

// The timer that opens the word detail after a wrong choice is not among these; its callback
// compares the word itself before it acts.
void KivoAnswerJudge::cancelWordTimers() {
  _answerCheckTimer.cancel();
  _typedPassTimer.cancel();
  _wordPassSilenceTimer.cancel();
}

void KivoAnswerJudge::restartAnswerCheckTimer() {
  std::weak_ptr<void> weak = weakSelf();
  // The check is called without arguments, so it reads the field when the timer fires and not as
  // it was at the time of the edit.
  _answerCheckTimer = c().scheduler.callAfter(std::chrono::milliseconds(150), [this, weak] {
    if (auto self = weak.lock(); self && !disposed()) engine::detach(checkAsrResult());
  });
}

std::vector<std::string> KivoAnswerJudge::meaningTexts() const {
  std::vector<std::string> out;
  if (!state().word) return out;
  // A meaning without text keeps its place as "". The addresses in matchedMeaningParts count by
  // position in this list, so leaving an entry out would shift the ones after it.
  for (const auto& item : getMergedMeaningItems(*state().word)) out.push_back(item.meaning.value_or(""));
  return out;
}

// With 5 meaning parts, ALL requires 5 and HALF requires (5 + 1) / 2 = 3, rounded up; with 4 parts
// HALF requires 2. Any other rule value requires a single part.
int KivoAnswerJudge::_requiredMatchCount(int total) const {
  if (state().asrPassRuleCache == "ALL") return total;
  if (state().asrPassRuleCache == "HALF") return (total + 1) / 2;
  return 1;
}

bool KivoAnswerJudge::_isAsrPassSync(int total, int matched) const {
  // Under ALL a word without meaning parts would require 0 matches, and 0 >= 0 would accept any
  // input.
  if (state().asrPassRuleCache == "ALL" && total <= 0) return false;
  return matched >= _requiredMatchCount(total);
}

std::optional<std::pair<int, int>> KivoAnswerJudge::meaningMatchProgress() const {
  if (!state().word || !state().wordWrapper || state().hasFinishedAnswering) return std::nullopt;
  const int matched = static_cast<int>(state().wordWrapper->matchedMeaningParts.size());
  const int required = _requiredMatchCount(countMeaningParts(meaningTexts()));
  // With 3 parts required, 1 and 2 matched parts give a pair to show, while 0 and 3 give none.
  if (matched < 1 || matched >= required) return std::nullopt;
  return std::pair{matched, required};
}

// Text without asrInput was read from a field and so counts as keyboard input. Text passed in
// explicitly counts as handwriting unless typedAnswer is set, and on a sentence step typedAnswer
// is not considered.
std::string KivoAnswerJudge::sourceLabel(const CheckAsrArgs& args, bool sentenceStep) const {
  if (args.isVoice) return "语音识别";
  if (!args.asrInput) return "键盘输入";
  return !sentenceStep && args.typedAnswer ? "键盘输入" : "手写输入";
}

void KivoAnswerJudge::updateMeaningTextWithoutCheck(std::string text) {
  _isSettingTextWithoutCheck = true;
  _meaningController.setText(std::move(text));
  _isSettingTextWithoutCheck = false;
}

void KivoAnswerJudge::endDictation() {
  // The counts go together with the flag, so no later message can quote the numbers of a dictation
  // that has ended.
  setState(state().copyWith({.isChineseDictation = false, .dictationMatchedCount = 0, .dictationRequiredCount = 0}));
}

Task<void> KivoAnswerJudge::recordAccepted(RatingWithReason graded, bool inDictation) {
  if (!inDictation) {
    co_await core().grader().onAnswerCorrect(graded.rating, graded.reason);
    co_return;
  }
  // Dictation shows the success first and ends with it.
  co_await _handleSpellingSuccessTransition([this, graded]() -> Task<void> {
    // Dictation ends before the grade is recorded, so what the grader does next already sees a
    // session outside dictation.
    endDictation();
    co_await core().grader().onAnswerCorrect(graded.rating, graded.reason);
  });
}

Task<void> KivoAnswerJudge::_handleSpellingSuccessTransition(std::function<Task<void>()> then) {
  auto self = keepAlive();
  setState(state().copyWith({.isSpellingSuccess = true}));
  core().playback().playCorrectSound();
  const auto pause = judgeDelays(PlatformUtils::isUnitTest()).spellingSuccess;
  if (pause.count() > 0) co_await clock().sleep(pause);
  // The session can be disposed during the pause; then neither the state change nor the follow-up
  // happens.
  if (disposed()) co_return;
  setState(state().copyWith({.showHandwritingBoard = false, .isSpellingSuccess = false, .isKeyboardVisible = false}));
  // A coroutine lambda keeps its captures in the lambda object and not in its own frame. Awaiting
  // it here keeps `then` alive in this frame until it has finished; starting it detached would
  // leave the captures dangling.
  if (then) co_await then();
}

// ---- the judge -------------------------------------------------------------------------------------

Task<void> KivoAnswerJudge::checkAsrResult(CheckAsrArgs args) {
  auto self = keepAlive();
  if (disposed()) co_return;
  // With the board open the check goes on even after the answer is finished, because the board
  // also serves for writing the word or its meanings again.
  if (!state().showHandwritingBoard && (state().hasFinishedAnswering || _isHandlingCorrectAnswer)) co_return;
  const std::string input = args.asrInput ? *args.asrInput : _meaningController.text();
  const auto word = state().word;
  const std::string step = state().studyStep.value_or("");

  // The handwriting board used for spelling (not for dictation).
  if (state().showHandwritingBoard && word && !state().isChineseDictation &&
      letterForm(input) == letterForm(word->spell)) {
    const std::string spelling = word->spell;
    if (!state().hasFinishedAnswering && step == "Ch2En") {
      updateMeaningTextWithoutCheck(spelling);
      // The hints have given the word away once they show as many letters as it has code points,
      // for instance 5 for "apple".
      const bool revealed = state().wordWrapper && state().wordWrapper->hintLetterCount >=
                                                      static_cast<int>(text::codePointCount(spelling));
      // Writing a fully revealed word shows the success but earns no grade. Speaking it is still
      // graded, since the hints show the spelling and not the sound.
      const bool graded = !(revealed && !args.isVoice);
      const std::string source = sourceLabel(args, false);
      co_await _handleSpellingSuccessTransition([this, graded, source]() -> Task<void> {
        if (graded) co_await core().grader().gradeAccepted(source);
      });
    } else if (state().hasFinishedAnswering) {
      // The answer was finished before, so this is practice: the success display and the word
      // sound follow, but no grade.
      updateMeaningTextWithoutCheck(spelling);
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        core().playback().handleTabChangeForAsr();
        core().playback().playWordSound();
        co_return;
      });
    } else {
      // Spelling practice in the middle of another step. The field is emptied because it still has
      // to take that step's own answer, and the last input is forgotten so that this answer is
      // judged afresh.
      updateMeaningTextWithoutCheck("");
      _lastCheckedInput.reset();
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        if (state().word) {
          try {
            // Awaited, so the switch back to answering comes after the sound call has ended, also
            // when it throws. The session may be gone by then, hence the test before the switch.
            co_await c().audio.playWordSound(*state().word);
          } catch (...) {
            logDropped("a word sound that cannot play does not hold up the next word");
          }
        }
        if (!disposed()) core().playback().handleTabChangeForAsr();
      });
    }
    co_return;
  }
  // Spelling practice on a meaning step: only the spelling counts.
  if (step == "En2Ch" && state().showHandwritingBoard && !state().isChineseDictation) co_return;

  // Only text read from the field is tested for repeats. Input passed in explicitly is judged each
  // time, so a second submit of the same text gets a reply again.
  if (!args.asrInput) {
    const std::string last = _lastCheckedInput.value_or("");
    // Compared by letters only: adding a hyphen or a capital to a spelling that was already judged
    // does not start a new judgement.
    if (step == "Ch2En" && letterForm(input) == letterForm(last)) co_return;
    if (step != "Ch2En" && !state().isChineseDictation && text::toLower(input) == text::toLower(last)) co_return;
  }
  _lastCheckedInput = input;

  if (AnswerModes::isSentenceStep(step)) {
    co_await judgeSentence(args, input);
    co_return;
  }
  // Placed after the sentence branch because judgeSentence has its own rule for finished answers,
  // which lets practice go on.
  if (state().hasFinishedAnswering && !state().showHandwritingBoard) co_return;
  const std::string source = sourceLabel(args, false);
  // Speech can also count as spelled without an exact match: on Ch2En a current score of 60 is
  // enough and 59 is not, a missing score counts as 0, and a wrong word form rules it out.
  bool spelled = word && letterForm(input) == letterForm(word->spell);
  if (!spelled && args.isVoice && args.asrInput && step == "Ch2En" && !state().asrWrongWordForm)
    spelled = state().currentScore.value_or(0) >= 60;

  if (step == "En2Ch") {
    co_await judgeEn2Ch(args, input, source, spelled);
  } else if (step == "Ch2En") {
    co_await judgeCh2En(args, source, spelled);
  }
}

Task<void> KivoAnswerJudge::judgeEn2Ch(CheckAsrArgs args, std::string input, std::string source, bool spelled) {
  auto self = keepAlive();
  // The English word written on the dictation board: shown as a success, never graded.
  if (spelled && state().showHandwritingBoard) {
    if (args.asrInput && state().word) updateMeaningTextWithoutCheck(state().word->spell);
    // Awaited first, so the success sound starts only after the call that ends the recording has
    // returned.
    co_await core().playback().endRecording(false, AsrLanguage::english);
    co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
      core().playback().handleTabChangeForAsr();
      core().playback().playWordSound();
      co_return;
    });
    co_return;
  }
  if (!state().word || !state().wordWrapper) co_return;
  const bool dictation = state().isChineseDictation;
  // Dictation is matched by the written text alone. Otherwise the recogniser's candidates in the
  // state are matched, and `input` itself is not used.
  const std::vector<std::string> candidates =
      dictation ? std::vector<std::string>{input} : state().currentAsrCandidates;
  const auto meanings = meaningTexts();
  // Matching works on a clone, which becomes the session's wrapper only when a new part was found.
  // An attempt that finds nothing leaves the recorded progress untouched.
  auto copy = state().wordWrapper->clone();
  const auto match = matchInputChineseWithMeaningItems(state().word->spell, meanings, copy->matchedMeaningParts,
                                                       &copy->pinyinCache, candidates, dictation);
  const bool pass = _isAsrPassSync(match.totalCount, match.matchedCount);

  KivoStatePatch progress;
  if (dictation && !state().hasFinishedAnswering) {
    progress.dictationMatchedCount = match.matchedCount;
    progress.dictationRequiredCount = _requiredMatchCount(match.totalCount);
  }
  // Enough parts may have been matched by earlier inputs, so a pass alone does not show that this
  // speech was an answer. It must name a new part or repeat a meaning before it can start the
  // silence timer.
  const bool passConfirmed =
      pass && (match.newMatchCount >= 1 || chineseInputMatchesAnyMeaning(meanings, candidates, dictation));
  // Typed and written text can pass at once, speech only on the second run. If the last required
  // part is spoken, the progress shows immediately, the timer starts, and 300 ms later the check
  // is entered again with silenceElapsed set and accepts the answer.
  const bool silenceElapsed = !args.isVoice || args.silenceElapsed;
  if (args.isVoice && !args.silenceElapsed) _scheduleWordPassOnSilence(candidates, passConfirmed);

  if (match.newMatchCount > 0) {
    // A match found here makes a pending AI verdict needless. The call is cancelled together with
    // both of its marks, the wrapper's aiJudging and the state's isAiEvaluating, so no waiting
    // sign remains.
    core().referee().cancelWordCall();
    core().speech().cancelHeardNothingHint();
    core().speech().clearMergedAsrText();
    copy->aiJudging = false;
    progress.wordWrapper = copy;
    progress.isAiEvaluating = false;
    progress.canLeaveCurrWord = true;
    progress.asrRoundHeardNothing = false;
    setState(state().copyWith(progress));
    core().playback().playCorrectSound();
  } else if (dictation && !state().hasFinishedAnswering) {
    setState(state().copyWith(progress));  // only the counts; partial input rebuilds nothing else
  }

  if (silenceElapsed && pass && !state().hasFinishedAnswering && !_isHandlingCorrectAnswer) {
    _wordPassSilenceTimer.cancel();
    core().speech().clearMergedAsrText();
    // The lock is set before the first co_await, so a check entered during the grading finds it
    // and does not accept the same answer again.
    _isHandlingCorrectAnswer = true;
    if (c().audio.isRecording())
      detachIgnoringError("the pass goes on even when the microphone cannot be released",
                          c().audio.syncHardwareIntent(core().owner(), false, isSpeaking(), AsrLanguage::chinese, {}));
    // The rating is worked out now and carried through the success display, so that pause has no
    // influence on it.
    co_await recordAccepted(core().grader().calculateRating(source), dictation);
    co_return;
  }
  // An input that named a new part but not yet enough of them ends here: its progress is already
  // shown, and an error message would contradict it.
  if (match.newMatchCount != 0 || _isHandlingCorrectAnswer) co_return;

  if (dictation && state().hasFinishedAnswering) {
    // Writing the meanings again after the answer.
    if (chineseInputMatchesAnyMeaning(meanings, candidates, true)) {
      co_await _handleSpellingSuccessTransition([this]() -> Task<void> {
        endDictation();
        core().playback().handleTabChangeForAsr();
        core().playback().playCorrectSound(true);
        co_return;
      });
    } else {
      c().toasts.error("答案不正确，请重写");
    }
  } else if (dictation) {
    // Separates a meaning that was already counted from a wrong one, so that writing it again gets
    // a friendly hint and no error.
    std::vector<std::string> matchedParts;
    for (const auto& [i, j] : state().wordWrapper->matchedMeaningParts) {
      // An address is meaning i, part j: (1, 0) is the first part of the second meaning. The
      // addresses were stored earlier while the list is built anew on each call, so both numbers
      // are checked against it.
      if (i < 0 || static_cast<std::size_t>(i) >= meanings.size()) continue;
      const auto parts = splitMeaning2Parts(meanings[static_cast<std::size_t>(i)]);
      if (j >= 0 && static_cast<std::size_t>(j) < parts.size()) matchedParts.push_back(parts[static_cast<std::size_t>(j)]);
    }
    if (chineseInputMatchesAnyMeaning(matchedParts, candidates, true)) {
      const auto required = state().dictationRequiredCount;
      // With 1 of 3 parts found the hint shows 1/3. Without a required count it leaves the numbers
      // out.
      c().toasts.info(required < 1 ? std::string("这个释义已经答对了，继续写出其他释义")
                                  : "已答对 " + std::to_string(state().dictationMatchedCount) + "/" +
                                        std::to_string(required) + "，继续写出其他释义");
    } else if (!core().referee().scheduleWordAiRefereeCheck(candidates, true)) {
      c().toasts.error("答案不正确或未写完整");
    }
  } else if (!state().hasFinishedAnswering && match.matchedCount == 0) {
    // Speech goes to the referee only while no part is matched. After the first match, unrelated
    // words spoken between two meanings cause no call.
    core().referee().scheduleWordAiRefereeCheck(candidates, false, args.isVoice);
  }
}

Task<void> KivoAnswerJudge::judgeCh2En(CheckAsrArgs args, std::string source, bool spelled) {
  auto self = keepAlive();
  if (!state().word) co_return;
  if (!spelled) {
    // Typed or written mistakes get no message: the field's letter colours show them.
    if (args.isVoice && !state().hasFinishedAnswering && !_isHandlingCorrectAnswer)
      core().referee().scheduleCh2EnAiRefereeCheck(state().currentAsrCandidates, state().asrWrongWordForm);
    co_return;
  }
  // Input that was passed in is replaced by the word's own spelling, so "icecream" shows as
  // "ice-cream". Text typed in the field stays as it is.
  if (args.asrInput) updateMeaningTextWithoutCheck(state().word->spell);
  // Counted in code points, not bytes: "café" has 4 letters but 5 bytes in UTF-8, and the byte
  // count would never be reached by 4 hints.
  const int letters = static_cast<int>(text::codePointCount(state().word->spell));
  if (!state().hasFinishedAnswering && state().wordWrapper && state().wordWrapper->hintLetterCount >= letters &&
      !args.isVoice) {
    // The hints gave the whole word away: nothing to grade.
    if (state().showHandwritingBoard) {
      setState(state().copyWith({.showHandwritingBoard = false}));
      core().playback().handleTabChangeForAsr();
    }
    co_return;
  }
  if (state().hasFinishedAnswering) {
    // Repeating a word after its answer only plays it. The recording is ended first, and the
    // session is tested again after that wait.
    auto pronounce = [this]() -> Task<void> {
      co_await core().playback().endRecording(false, AsrLanguage::english);
      if (!disposed()) core().playback().playWordSound();
    };
    if (state().showHandwritingBoard) {
      co_await _handleSpellingSuccessTransition([this, pronounce]() -> Task<void> {
        core().playback().handleTabChangeForAsr();
        co_await pronounce();
      });
    } else {
      co_await pronounce();
    }
    co_return;
  }
  co_await core().grader().gradeAccepted(source);
}

Task<void> KivoAnswerJudge::submitTypedMeaning() {
  auto self = keepAlive();
  const std::string typed = text::trim(_meaningController.text());
  if (typed.empty() || state().hasFinishedAnswering) co_return;
  // Passing the text explicitly skips the test for repeats, and typedAnswer makes the source read
  // as keyboard input and not as handwriting.
  co_await checkAsrResult({.asrInput = typed, .typedAnswer = true});
}

// ---- timed passes ----------------------------------------------------------------------------------

void KivoAnswerJudge::scheduleTypedPassCheck(bool fromHandwriting) {
  if (disposed()) return;
  const auto wordId = state().word ? state().word->id : std::nullopt;
  std::weak_ptr<void> weak = weakSelf();
  // Each call starts the wait anew: with edits at 0 and 500 ms the check runs at 1200 ms, not at
  // 700.
  _typedPassTimer.cancel();
  _typedPassTimer =
      c().scheduler.callAfter(judgeDelays(PlatformUtils::isUnitTest()).typedPassIdle, [this, weak, wordId, fromHandwriting] {
        auto s = weak.lock();
        if (!s || disposed()) return;
        // The text belongs to the word it was written for. If another word is on screen by now,
        // judging it would credit the wrong one.
        if ((state().word ? state().word->id : std::nullopt) != wordId) return;
        engine::detach(_autoPassTypedAnswer(fromHandwriting));
      });
}

Task<void> KivoAnswerJudge::_autoPassTypedAnswer(bool fromHandwriting) {
  auto self = keepAlive();
  if (state().hasFinishedAnswering || _isHandlingCorrectAnswer || !state().isChineseDictation || core().playback().guideShowing() ||
      state().isGettingNextWord || !state().word || !state().wordWrapper)
    co_return;
  const std::string typed = text::trim(_meaningController.text());
  // Text with a Latin letter is still being written (or is an English word): only a submit judges it.
  if (typed.empty() || hasLatinLetter(typed)) co_return;
  // A trial run on a clone that is then thrown away. Only a text that reaches the required count
  // goes on to checkAsrResult; with 2 of 3 parts written nothing happens, so someone who pauses to
  // think gets no message.
  auto copy = state().wordWrapper->clone();
  const auto meanings = meaningTexts();
  const auto match = matchInputChineseWithMeaningItems(state().word->spell, meanings, copy->matchedMeaningParts,
                                                       &copy->pinyinCache, {typed}, true);
  if (match.matchedCount >= _requiredMatchCount(countMeaningParts(meanings)))
    co_await checkAsrResult({.asrInput = typed, .typedAnswer = !fromHandwriting});
}

void KivoAnswerJudge::_scheduleWordPassOnSilence(std::vector<std::string> candidates, bool shouldPass) {
  // Returning before the cancel matters: speech that does not confirm the pass leaves a running
  // timer alone, while another passing utterance starts the wait again.
  if (!shouldPass) return;
  _wordPassSilenceTimer.cancel();
  const auto wordId = state().word ? state().word->id : std::nullopt;
  std::weak_ptr<void> weak = weakSelf();
  _wordPassSilenceTimer = c().scheduler.callAfter(
      judgeDelays(PlatformUtils::isUnitTest()).wordPassSilence, [this, weak, wordId, candidates = std::move(candidates)] {
        auto s = weak.lock();
        if (!s || disposed()) return;
        if ((state().word ? state().word->id : std::nullopt) != wordId) return;
        if (state().hasFinishedAnswering || _isHandlingCorrectAnswer) return;
        // The merged speech text of the step belongs to speech recognition; the candidates stand for it.
        std::string said = !candidates.empty() ? candidates.front() : _meaningController.text();
        // silenceElapsed lets this run accept the answer and keeps it from scheduling the timer
        // once more.
        engine::detach(
            checkAsrResult({.asrInput = said, .isFinal = true, .isVoice = true, .silenceElapsed = true}));
      });
}

// ---- the board and dictation -----------------------------------------------------------------------

void KivoAnswerJudge::_prepareHandwritingEntry() {
  _lastCheckedInput.reset();
  updateMeaningTextWithoutCheck("");
}

void KivoAnswerJudge::openChineseDictation() {
  // A lock left over from an earlier answer would block the pass of what is now written on the
  // board.
  _isHandlingCorrectAnswer = false;
  core().cancelPendingWordTimers();
  _prepareHandwritingEntry();
  // After the answer no count is needed, since one correct meaning is then enough, so the required
  // number stays 0.
  const bool open = state().word && !state().hasFinishedAnswering;
  const std::int64_t required = open ? _requiredMatchCount(countMeaningParts(meaningTexts())) : 0;
  setState(state().copyWith({.showHandwritingBoard = true, .isChineseDictation = true, .dictationMatchedCount = 0,
                            .dictationRequiredCount = required}));
  core().playback().handleTabChangeForAsr();
}

void KivoAnswerJudge::closeChineseDictation() {
  _lastCheckedInput.reset();
  setState(state().copyWith({.showHandwritingBoard = false, .isChineseDictation = false, .dictationMatchedCount = 0,
                            .dictationRequiredCount = 0}));
  core().playback().handleTabChangeForAsr();
}

void KivoAnswerJudge::updateShowHandwritingBoard(bool show) {
  // The lock, the timers and the field are reset only on opening; closing the board keeps the text
  // in the field.
  if (show) {
    _isHandlingCorrectAnswer = false;
    core().cancelPendingWordTimers();
    _prepareHandwritingEntry();
  }
  setState(state().copyWith({.showHandwritingBoard = show, .isChineseDictation = false, .dictationMatchedCount = 0,
                            .dictationRequiredCount = 0}));
  core().playback().handleTabChangeForAsr();
}

// ---- sentences and choices -------------------------------------------------------------------------

Task<void> KivoAnswerJudge::judgeSentence(CheckAsrArgs args, std::string input) {
  auto self = keepAlive();
  const auto sentence = referenceSentence();
  if (!sentence || !state().word) co_return;
  const auto word = state().word;
  const auto wordId = word->id;
  const std::string step = state().studyStep.value_or("");
  if (!args.asrInput) {
    input = sentenceAnswerController().text();
    if (input.empty()) input = meaningController().text();
  }
  const std::string source = sourceLabel(args, true);
  int score = 0;
  bool keywords = false;
  if (step == "EnSentence2Ch") {
    const std::string target = sentence->chinese.value_or("");
    score = SentenceScores::getChineseSentenceMatchScore(input, target);
    std::vector<std::string> meanings = meaningTexts();
    keywords = isChineseSentenceCoreKeywordsMatched(input, target, meanings,
                                                    state().wordWrapper ? &state().wordWrapper->pinyinCache : nullptr);
  } else {
    const std::string target = sentence->english.value_or("");
    // These two calls can suspend, and another word may arrive meanwhile. The test below compares
    // the word object as well as its id, so the same word loaded again as a new object also counts
    // as another.
    score = co_await SentenceScores::getEnglishSentenceMatchScore(input, target);
    keywords = co_await isEnglishSentenceCoreKeywordsMatched(input, target, word->spell);
    // A score for a word that was left meanwhile belongs to no word on screen.
    if (disposed() || !state().word || state().word->id != wordId || state().word != word) {
      log().d("judgeSentence: 单词已切换，丢弃迟到的句子评分");
      co_return;
    }
  }
  const bool scorePassed = (keywords && score >= kKeywordPassScore) || score >= kHighConfidenceScore;
  // Stored for unaccepted input too, so interim speech already updates the score; for speech only
  // a final result can be accepted.
  setState(state().copyWith({.currentScore = score, .isScorePassed = scorePassed}));
  const bool isMatch = scorePassed && (!args.isVoice || args.isFinal);
  if (core().speech().pttPressed() && scorePassed) {
    // While the button is held a passing score is noted but not graded. The lock is opened so that
    // the decision after the release is not blocked.
    core().speech().notePttPass();
    setHandlingCorrectAnswer(false);
  }
  if (isMatch) {
    if (core().speech().pttPressed()) {
      setState(state().copyWith({.currentScore = score, .isScorePassed = scorePassed}));
      log().i("[PTT] 识别已达标但按住中,等待松开判定. score=" + std::to_string(score));
      co_return;
    }
    // A finished sentence is accepted again only in practice, where the branch below marks it as
    // passed without calling the grader.
    if (state().hasFinishedAnswering && !core().grader().practising()) co_return;
    setHandlingCorrectAnswer(true);
    if (c().audio.isRecording()) core().playback().syncAudioHardware();
    if (core().grader().practising()) {
      setHandlingCorrectAnswer(false);
      core().playback().playCorrectSound();
      setState(state().copyWith(
          {.hasFinishedAnswering = true, .canLeaveCurrWord = true, .currentScore = score, .isScorePassed = true}));
      co_return;
    }
    co_await core().grader().gradeAccepted(source);
    co_return;
  }
  if (args.isFinal && !state().hasFinishedAnswering && !handlingCorrectAnswer() && !core().speech().pttPressed())
    core().referee().scheduleSentenceAiRefereeCheck({input});
}

Task<void> KivoAnswerJudge::onAnswerClicked(std::int64_t index, std::optional<engine::Lifetime::Token> mounted) {
  auto self = keepAlive();
  if (disposed()) co_return;
  // Only the first tap answers the question. Later taps go to the end of the method and just play
  // the option's word.
  if (!state().selectedAnswerIndex && !state().hasFinishedAnswering) {
    setState(state().copyWith({.selectedAnswerIndex = index}));
    // Without a known correct index each tap counts as wrong, because the comparison needs a
    // value.
    if (state().correctAnswerIndex && index == *state().correctAnswerIndex) {
      if (core().grader().practising()) {
        setHandlingCorrectAnswer(false);
        core().playback().playCorrectSound();
        setState(state().copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = true}));
      } else {
        co_await core().grader().gradeAccepted("选择题");
      }
      co_return;
    }
    c().audio.playAssetSoundConcurrent("failed.mp3", 1.5, 0.1);
    if (core().grader().practising()) {
      setState(state().copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = false}));
      co_return;
    }
    std::weak_ptr<void> weak = self;
    // After the frame that shows the chosen option.
    _choiceDetailTimer = c().scheduler.callAfter(std::chrono::milliseconds(0), [this, weak, mounted, word = state().word] {
      auto s = weak.lock();
      // Between the tap and this call the page may have closed or the word changed, and the detail
      // page would then open over something else. An absent token sets no limit.
      if (!s || disposed() || (mounted && !*mounted) || state().word != word) return;
      engine::detach(core().grader().showWordDetail(word, true, FsrsRating::again, "选错了答案"));
    });
    co_return;
  }
  const auto& options = state().words;
  if (!options || index < 1 || static_cast<std::size_t>(index) > options->size()) co_return;
  // Options count from 1, so option 3 is element 2; 0 and numbers past the list were turned away
  // above.
  const auto& option = (*options)[static_cast<std::size_t>(index - 1)];
  if (option && option->spell != WordVo::kNoneRight)
    detachIgnoringError("a word sound that cannot play leaves the choice as it is", c().audio.playWordSound(*option));
}

}  // namespace vokra
