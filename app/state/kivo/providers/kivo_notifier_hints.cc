// The study screen's small operations on the session: the answer mode, the spelling hints (which
// lower the grade), practising again after the answer, the help toggles, plain setters, the settings
// refresh, and the word detail opened from the session.

#include <algorithm>

#include "app/state/kivo/models/word_detail_page_args.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// The first `count` characters of the spelling (all of it at most).
std::string spellingPrefix(const std::string& spelling, int count) {
  // Works on code points, not bytes, so a letter such as é is not cut in half. A count of 0 or
  // less gives an empty text.
  const auto points = text::toCodePoints(spelling);
  std::string out;
  for (std::size_t i = 0; i < points.size() && static_cast<int>(i) < count; ++i) text::appendUtf8(out, points[i]);
  return out;
}

}  // namespace

void KivoNotifier::updateAnswerMode(AnswerMode mode) {
  const auto modes = AnswerModes::forStep(_state.studyStep);
  if (std::find(modes.begin(), modes.end(), mode) == modes.end() || mode == _state.answerMode) return;
  // A press still held belongs to the old mode, so it is ended and the recognizer stopped before
  // the new mode is shown.
  if (_isPttPressed) {
    _isPttPressed = false;
    engine::startTask(_c.recognizer.stopAsr(), [](std::exception_ptr) {});
  }
  // Remembered after the check above, so a mode the step lacks is not kept; word and sentence
  // steps are remembered apart.
  AnswerModes::rememberPreferred(AnswerModes::isSentenceStep(_state.studyStep), mode);
  if (mode != AnswerMode::speak) _c.audio.setKeepMicWarm(false);
  setState(_state.copyWith({.answerMode = mode, .isPttPressed = _isPttPressed}));
  _handleTabChangeForAsr();
}

// ---- hints -----------------------------------------------------------------------------------------

void KivoNotifier::giveALittleHint() {
  // Adds one letter and one tap. _calculateRating reads the taps: one lowers the grade a level,
  // two or more make it again. With a letter count of 2, "apple" puts "ap" in the field at step
  // Ch2En.
  const auto wrapper = _state.wordWrapper;
  if (!wrapper) return;
  wrapper->hintLetterCount += 1;
  setState(_state.copyWith({.hintTapCount = _state.hintTapCount + 1, .isUpdatingByHint = !_state.isUpdatingByHint}));
  if (_state.studyStep == "Ch2En" || _state.showHandwritingBoard)
    _meaningController.setText(spellingPrefix(wrapper->word->spell, wrapper->hintLetterCount));
}

// One call here counts as two taps, the number at which _calculateRating gives again. The letter
// count is in code points to match spellingPrefix; a byte count would overshoot for accented
// letters.
void KivoNotifier::giveFullHint() {
  const auto wrapper = _state.wordWrapper;
  if (!wrapper) return;
  wrapper->hintLetterCount = static_cast<int>(text::toCodePoints(wrapper->word->spell).size());
  setState(_state.copyWith({.hintTapCount = 2, .isUpdatingByHint = !_state.isUpdatingByHint}));
  if (_state.studyStep == "Ch2En" || _state.showHandwritingBoard) _meaningController.setText(wrapper->word->spell);
}

// Takes back the hint letters and the heard text but not hintTapCount, so clearing a hint does not
// win the grade back.
void KivoNotifier::clearHint() {
  const auto wrapper = _state.wordWrapper;
  if (!wrapper) return;
  wrapper->hintLetterCount = 0;
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
  _sentenceAnswerController.clear();
  _isPttPressed = false;
  _heardNothingTimer.cancel();
  KivoStatePatch patch{.currentAsrCandidates = kivo_state::Strings{}, .asrRoundHeardNothing = false,
                       .asrWrongWordForm = false, .isUpdatingByHint = !_state.isUpdatingByHint,
                       .isPttPressed = false};
  // A finished sentence is opened again as practice, so the next correct answer does not give a
  // fresh grade.
  if (AnswerModes::isSentenceStep(_state.studyStep) && _state.hasFinishedAnswering) {
    _isPracticeMode = true;
    _isHandlingCorrectAnswer = false;
    patch.hasFinishedAnswering = false;
    patch.canLeaveCurrWord = true;
    patch.currentScore = std::nullopt;
    patch.isPracticeMode = true;
  }
  setState(_state.copyWith(patch));
  if (_state.studyStep == "Ch2En" || _state.showHandwritingBoard || _state.isChineseDictation)
    _meaningController.clear();
}

void KivoNotifier::updateIsUpdatingByHint() { setState(_state.copyWith({.isUpdatingByHint = false})); }

// ---- practising again and the help toggles ---------------------------------------------------------

void KivoNotifier::hideAnswer() {
  if (!_state.hasFinishedAnswering) return;
  // Practice mode makes _onAnswerCorrect confirm the next correct answer without grading it.
  // _acceptedAnswer is left alone, so the grade given before can still be submitted or changed.
  _isPracticeMode = true;
  _isHandlingCorrectAnswer = false;
  // Must be lowered: _onAnswerCorrect checks this flag first and would return before its practice
  // branch.
  _answerAccepted = false;
  _correctSoundPlayed = false;
  setState(_state.copyWith({.hasFinishedAnswering = false, .canLeaveCurrWord = true,
                            .selectedAnswerIndex = std::nullopt, .currentScore = std::nullopt,
                            .isScorePassed = false, .showSentenceTranslation = false,
                            .showSentenceWordMeaning = false, .currentAsrCandidates = kivo_state::Strings{},
                            .asrRoundHeardNothing = false, .asrWrongWordForm = false, .isPracticeMode = true}));
  _heardNothingTimer.cancel();
  _sentenceAnswerController.clear();
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
  _handleTabChangeForAsr();
}

// A '(' is paired with the nearest ')' after it and the text between becomes dots: "to run (fast)
// home" gives "to run (...) home". A '(' without a ')' stays as it stands, with the rest of the
// text. Searching by bytes works because these two signs never occur inside a longer UTF-8
// character.
std::string KivoNotifier::hideParenthesesContent(std::string_view meaning) {
  std::string out;
  std::size_t at = 0;
  while (at < meaning.size()) {
    const auto open = meaning.find('(', at);
    const auto close = open == std::string_view::npos ? open : meaning.find(')', open + 1);
    if (close == std::string_view::npos) break;
    out.append(meaning.substr(at, open - at));
    out += "(...)";
    at = close + 1;
  }
  out.append(meaning.substr(std::min(at, meaning.size())));
  return out;
}

// At En2Ch shown meanings count as strong help, and _calculateRating then gives again.
void KivoNotifier::toggleShowSentenceWordMeaning() {
  setState(_state.copyWith({.showSentenceWordMeaning = !_state.showSentenceWordMeaning}));
}
// Goes one way, unlike the switch above; hideAnswer is what takes it back. At En2Ch a shown
// translation lowers the grade by one level, at other steps it makes it again.
void KivoNotifier::updateShowSentenceTranslation() { setState(_state.copyWith({.showSentenceTranslation = true})); }
void KivoNotifier::updateShowAnswerButtons() { setState(_state.copyWith({.showAnswerButtons = true})); }
// Read by leaveLookedAtWord, which stores the mark and drops the word from the history when the
// learner goes on.
void KivoNotifier::updateIsWordMastered() { setState(_state.copyWith({.isWordMastered = true})); }
void KivoNotifier::updateHasFinishedAnswering() { setState(_state.copyWith({.hasFinishedAnswering = true})); }
void KivoNotifier::updateProgressBarTapCount(std::int64_t count) {
  setState(_state.copyWith({.progressBarTapCount = count}));
}

// ---- what the page tells the session ---------------------------------------------------------------

void KivoNotifier::setGuideShowing(bool showing) {
  if (showing == _isGuideShowing) return;
  _isGuideShowing = showing;
  _syncAudioHardware();
}

void KivoNotifier::updateKeyboardVisibility(bool visible) {
  setState(_state.copyWith({.isKeyboardVisible = visible}));
  _syncAudioHardware();
}

Task<void> KivoNotifier::refreshConfigAndAsr() {
  auto self = shared_from_this();
  try {
    const StudyConfig config = _c.studyConfig ? _c.studyConfig() : StudyConfig{};
    KivoState next =
        _state.copyWith({.showWordDetailAfterCorrect = config.showWordDetailAfterCorrect,
                         .asrPassRuleCache = config.asrPassRule});
    std::weak_ptr<KivoNotifier> weak = self;
    // The callback holds a weak pointer, so the recognizer does not keep the session alive and a
    // late result does nothing once it is gone.
    co_await _c.recognizer.initAsr([weak](const std::string& said) {
      if (auto s = weak.lock()) engine::detach(s->onAsrResult(said));
    });
    if (_disposed) co_return;
    _syncAudioHardware(true);
    // Set last, so a failure to set up recognition leaves the previous settings in force.
    setState(std::move(next));
  } catch (...) {
    log().e("[KIVO-ASR] 刷新设置与重构语音识别失败: " + engine::describeError(std::current_exception()));
  }
}

// ---- the word detail -------------------------------------------------------------------------------

Task<void> KivoNotifier::showWordDetail(std::shared_ptr<WordVo> word, bool isThisAnswerWrong, FsrsRating rating,
                                        std::string reason, bool autoPlayWordOnEnter) {
  auto self = shared_from_this();
  // A detail fetched ahead is used if it has this word's id, and is taken out of the member so
  // that it serves once.
  if (_prefetchedWordDetail && word && _prefetchedWordDetail->id == word->id) word = std::exchange(_prefetchedWordDetail, nullptr);
  // Stops an auto-jump from changing the word under the detail screen, and must run before
  // _wordDetailTimer is armed again below.
  cancelPendingWordTimers();
  _c.audio.setKeepMicWarm(isSpeaking());
  scheduleCleanupBeforeLeaving();
  ++_wordSeq;
  acceptAnswer(rating, false, true);
  setState(_state.copyWith(
      {.isScorePassed = rating != FsrsRating::again, .lastFsrsRating = rating, .lastFsrsRatingReason = reason}));
  _updateFsrsPreview(rating);

  std::weak_ptr<KivoNotifier> weak = self;
  // After the frame that shows the grade: the answer is finished under the detail screen.
  _wordDetailTimer = _c.scheduler.callAfter(std::chrono::milliseconds(0), [weak, shown = _state.word] {
    auto s = weak.lock();
    if (!s || s->_disposed || s->_state.word != shown) return;
    if (s->_state.studyStep == "En2Ch" && s->_state.wordWrapper) s->_state.wordWrapper->revealAllRemainingMeanings();
    s->setState(s->_state.copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true}));
  });

  _detailReturn.emplace();
  // A screen that goes away without saying how counts as a way back without going on.
  struct ClosedGuard {
    Completion<bool> closed;
    // Also runs after onClosed has answered, so it relies on a later completion not undoing the
    // first.
    ~ClosedGuard() { closed.complete(false); }
  };
  auto guard = std::make_shared<ClosedGuard>();
  const Completion<bool> closed = guard->closed;
  WordDetailPageArgs args{.word = word,
                          .needReQueryWord = false,
                          .isThisAnswerWrong = isThisAnswerWrong,
                          .showNextWordButton = true,
                          .autoPlayWordOnEnter = autoPlayWordOnEnter,
                          .onNextWord =
                              [weak] {
                                // The grade is read when the learner goes on, so a change made
                                // while the detail screen is open counts.
                                auto s = weak.lock();
                                if (!s || s->_disposed) return;
                                engine::detach(s->getNextWord(
                                    true, {.fastPath = true, .fsrsRating = s->_state.lastFsrsRating}));
                              },
                          .onClosed = [guard](bool wentOn) { guard->closed.complete(wentOn); }};
  // Leaves onClosed as the owner of the guard. If this coroutine kept its share, a screen dropped
  // without a word would never complete the wait below, and the coroutine would hang.
  guard.reset();
  _c.router.push("/word_detail", std::move(args));
  const bool wentOn = co_await closed.wait();
  if (!_detailReturn) co_return;
  if (_disposed) {
    _detailReturn->complete(false);  // a playback waiting for the return stops at its own check
    co_return;
  }
  if (wentOn) {
    // A copy, since another detail screen may open during the pause and put its own return in the
    // member. The token comparison then keeps this one from clearing the newer.
    auto pending = *_detailReturn;
    co_await clock().sleep(kDetailReturnPause);
    pending.complete(true);
    if (_detailReturn && _detailReturn->token() == pending.token()) _detailReturn.reset();
  } else {
    _detailReturn->complete(false);
    _detailReturn.reset();
    _handleTabChangeForAsr();
  }
}

}  // namespace vokra
