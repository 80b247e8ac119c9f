// The study screen's small operations on the session: the answer mode, the spelling hints (which
// lower the grade), practising again after the answer, the help toggles, plain setters, the progress
// strip's taps and the settings refresh.

#include <algorithm>

#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_hints.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// The first `count` characters of the spelling (all of it at most).
std::string spellingPrefix(const std::string& spelling, int count) {
  // The spelling is cut by code points, not bytes, so a letter of several bytes is never split.
  // With "cat", a count of 2 gives "ca", a count of 5 gives "cat", and 0 gives an empty string.
  const auto points = text::toCodePoints(spelling);
  std::string out;
  for (std::size_t i = 0; i < points.size() && static_cast<int>(i) < count; ++i) text::appendUtf8(out, points[i]);
  return out;
}

}  // namespace

// Does nothing for a mode that the current step does not offer or that is already set, so neither
// can overwrite the remembered preference.
void KivoHints::updateAnswerMode(AnswerMode mode) {
  const auto modes = AnswerModes::forStep(state().studyStep);
  if (std::find(modes.begin(), modes.end(), mode) == modes.end() || mode == state().answerMode) return;
  // A held talk button is let go first, while the state still has the old mode. The state change
  // below then reads the pressed flag back from the speech job instead of assuming the release
  // worked.
  if (core().speech().pttPressed()) core().speech().releasePtt(true);
  // The preference is kept apart for sentence steps and the other steps, hence the flag passed
  // with it.
  AnswerModes::rememberPreferred(AnswerModes::isSentenceStep(state().studyStep), mode);
  if (mode != AnswerMode::speak) c().audio.setKeepMicWarm(false);
  setState(state().copyWith({.answerMode = mode, .isPttPressed = core().speech().pttPressed()}));
  // Must follow setState, so that the playback job finds the new mode in the state.
  core().playback().handleTabChangeForAsr();
}

// ---- hints -----------------------------------------------------------------------------------------

void KivoHints::giveALittleHint() {
  // The wrapper is changed through its pointer, so the new letter count is in place before
  // setState announces it. Without a word there is nothing to hint at and the call ends.
  const auto wrapper = state().wordWrapper;
  if (!wrapper) return;
  // The count has no upper limit here; spellingPrefix stops at the end of the word. For "cat" the
  // taps show "c", "ca", "cat", and a fourth tap still shows "cat".
  wrapper->hintLetterCount += 1;
  setState(state().copyWith({.hintTapCount = state().hintTapCount + 1, .isUpdatingByHint = !state().isUpdatingByHint}));
  // The letters are typed into the spelling field for Ch2En or with the handwriting board showing.
  // Elsewhere the letter count and the state change are the whole hint.
  if (state().studyStep == "Ch2En" || state().showHandwritingBoard)
    core().judge().meaningController().setText(spellingPrefix(wrapper->word->spell, wrapper->hintLetterCount));
}

void KivoHints::giveFullHint() {
  const auto wrapper = state().wordWrapper;
  if (!wrapper) return;
  // Counted in code points to match spellingPrefix; a byte count would be too high for letters
  // outside ASCII.
  wrapper->hintLetterCount = static_cast<int>(text::toCodePoints(wrapper->word->spell).size());
  // The tap count is set to 2, not raised by one, so a full hint as the first tap weighs the same
  // as one after a little hint.
  setState(state().copyWith({.hintTapCount = 2, .isUpdatingByHint = !state().isUpdatingByHint}));
  if (state().studyStep == "Ch2En" || state().showHandwritingBoard) core().judge().meaningController().setText(wrapper->word->spell);
}

// Takes back the shown letters and the spoken or typed attempt. hintTapCount is left alone, so
// clearing does not undo the hints already counted.
void KivoHints::clearHint() {
  const auto wrapper = state().wordWrapper;
  if (!wrapper) return;
  wrapper->hintLetterCount = 0;
  core().speech().clearPttText();
  core().judge().sentenceAnswerController().clear();
  core().speech().releasePtt(false);
  core().speech().cancelHeardNothingHint();
  KivoStatePatch patch{.currentAsrCandidates = kivo_state::Strings{}, .asrRoundHeardNothing = false,
                       .asrWrongWordForm = false, .isUpdatingByHint = !state().isUpdatingByHint,
                       .isPttPressed = false};
  // An answered sentence step is also reopened, as practice. For other steps the answered state
  // stays, and hideAnswer is the way to reopen them.
  if (AnswerModes::isSentenceStep(state().studyStep) && state().hasFinishedAnswering) {
    core().grader().reopenForPractice(false);
    core().judge().setHandlingCorrectAnswer(false);
    patch.hasFinishedAnswering = false;
    // The word may still be left while it is being practised, although it no longer counts as
    // answered.
    patch.canLeaveCurrWord = true;
    patch.currentScore = std::nullopt;
    patch.isPracticeMode = true;
  }
  setState(state().copyWith(patch));
  // The field is emptied in one more case than the hints fill it: Chinese dictation.
  if (state().studyStep == "Ch2En" || state().showHandwritingBoard || state().isChineseDictation)
    core().judge().meaningController().clear();
}

void KivoHints::updateIsUpdatingByHint() { setState(state().copyWith({.isUpdatingByHint = false})); }

// ---- practising again and the help toggles ---------------------------------------------------------

void KivoHints::hideAnswer() {
  // Before an answer there is nothing to hide, and going on would turn an ungraded word into
  // practice.
  if (!state().hasFinishedAnswering) return;
  // The grader and the judge are reset before the state says the word is open again, so listeners
  // to that change do not meet the old answer's bookkeeping.
  core().grader().reopenForPractice(true);
  core().judge().setHandlingCorrectAnswer(false);
  core().playback().forgetCorrectSound();
  setState(state().copyWith({.hasFinishedAnswering = false, .canLeaveCurrWord = true,
                            .selectedAnswerIndex = std::nullopt, .currentScore = std::nullopt,
                            .isScorePassed = false, .showSentenceTranslation = false,
                            .showSentenceWordMeaning = false, .currentAsrCandidates = kivo_state::Strings{},
                            .asrRoundHeardNothing = false, .asrWrongWordForm = false, .isPracticeMode = true}));
  core().speech().cancelHeardNothingHint();
  core().judge().sentenceAnswerController().clear();
  core().speech().clearPttText();
  // Comes last, when the state is open for answers and the old speech text is gone, because it
  // sends the microphone and speaker intent anew.
  core().playback().handleTabChangeForAsr();
}

// Copies the text between the runs and puts "(...)" for each run: "run (a race) fast" has its run
// from 4 to 11, the scan goes on at 12, and the result is "run (...) fast".
std::string KivoHints::hideParenthesesContent(std::string_view meaning) {
  std::string out;
  std::size_t at = 0;
  while (at < meaning.size()) {
    const auto open = meaning.find('(', at);
    // When no "(" is left, close takes the same npos, so the one test below covers both a missing
    // "(" and a "(" that is not closed. In either case the rest is copied unchanged.
    const auto close = open == std::string_view::npos ? open : meaning.find(')', open + 1);
    if (close == std::string_view::npos) break;
    out.append(meaning.substr(at, open - at));
    out += "(...)";
    at = close + 1;
  }
  // For a text that ends in ")", at equals the size and the tail is empty.
  out.append(meaning.substr(std::min(at, meaning.size())));
  return out;
}

void KivoHints::toggleShowSentenceWordMeaning() {
  setState(state().copyWith({.showSentenceWordMeaning = !state().showSentenceWordMeaning}));
}
// This setter and the next three just switch a flag on. Switching off is done elsewhere:
// hideAnswer takes down the translation, and getNextWord the answer buttons and the answered flag.
void KivoHints::updateShowSentenceTranslation() { setState(state().copyWith({.showSentenceTranslation = true})); }
void KivoHints::updateShowAnswerButtons() { setState(state().copyWith({.showAnswerButtons = true})); }
// getNextWord lets a word with this flag go without a rating and passes the flag on with the
// request for the next word.
void KivoHints::updateIsWordMastered() { setState(state().copyWith({.isWordMastered = true})); }
// Sets the flag without the grader accepting an answer. From then on getNextWord refuses to move
// on from the live word without a rating, unless it is mastered.
void KivoHints::updateHasFinishedAnswering() { setState(state().copyWith({.hasFinishedAnswering = true})); }
void KivoHints::updateProgressBarTapCount(std::int64_t count) {
  setState(state().copyWith({.progressBarTapCount = count}));
}

// ---- what the page tells the session ---------------------------------------------------------------

void KivoHints::updateKeyboardVisibility(bool visible) {
  // Stored before the sync, so that the sync can read the new visibility from the state.
  setState(state().copyWith({.isKeyboardVisible = visible}));
  core().playback().syncAudioHardware();
}

Task<void> KivoHints::refreshConfigAndAsr() {
  auto self = keepAlive();
  try {
    const StudyConfig config = c().studyConfig ? c().studyConfig() : StudyConfig{};
    KivoState next =
        state().copyWith({.showWordDetailAfterCorrect = config.showWordDetailAfterCorrect,
                         .asrPassRuleCache = config.asrPassRule});
    // The recogniser's callback holds the session weakly: a result that comes after the session is
    // gone is dropped, and this is used only once the lock has succeeded.
    std::weak_ptr<void> weak = self;
    co_await c().recognizer.initAsr([this, weak](const std::string& said) {
      if (auto s = weak.lock()) engine::detach(core().speech().onAsrResult(said));
    });
    // The session may have ended while the recogniser was being set up; the microphone must not be
    // claimed for it again.
    if (disposed()) co_return;
    core().playback().syncAudioHardware(true);
    setState(std::move(next));
  } catch (...) {
    // A failure is logged and goes no further. The new settings are then not put into the state,
    // which keeps the ones it had.
    log().e("[KIVO-ASR] 刷新设置与重构语音识别失败: " + engine::describeError(std::current_exception()));
  }
}

}  // namespace vokra
