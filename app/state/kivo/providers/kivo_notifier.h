#pragma once
// The study session engine: owns the session's KivoState and the operations that move it. It asks the
// step engine for each word, puts the answer on screen (track, step, answer mode, choice options,
// phase progress, today's latest grade), starts the word's audio 200 ms later, counts study time, and
// ends the session by a route change or when its holder disposes it.
//
// The engine is a face: the word loop is its own, and every other job is a class of its own that it
// owns and delegates to (app/state/kivo/README.md names them): judging, grading, the AI referee,
// playback, speech, hints and answer modes, history and resume, and study time.
//
// Interleavings are kept apart by the disposed flag, a word sequence number that every delayed step
// re-checks, one fetch at a time, and one accepted answer per word. Every delay goes through the
// Scheduler, so tests run the session on a manual clock.
//
// The engine lives in a std::shared_ptr; running coroutines keep it alive until they end, and after
// dispose() nothing they do reaches a screen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/kivo/models/kivo_page_args.h"
#include "app/state/kivo/models/progress_tap_rule.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_hints.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_session_core.h"
#include "app/state/kivo/providers/kivo_session_history.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/state/kivo/providers/kivo_study_timer.h"
#include "app/state/kivo/providers/sentence_scores.h"
#include "app/util/completion.h"
#include "engine/lifetime.h"

namespace vokra {

struct LearningLog;
struct KivoTestAccess;

class KivoNotifier final : public std::enable_shared_from_this<KivoNotifier>, private KivoWordLoop {
 public:
  using Collaborators = KivoCollaborators;
  using JudgeDelays = KivoAnswerJudge::JudgeDelays;

  static constexpr std::chrono::milliseconds kStudyTimeTick = KivoStudyTimer::kTick;
  static constexpr std::chrono::milliseconds kAudioStartDelay{200};
  static constexpr std::chrono::milliseconds kButtonsDelay{500};
  static constexpr std::chrono::milliseconds kNextWordPause{50};
  static constexpr std::chrono::milliseconds kAsrCleanupLimit = KivoPlayback::kAsrCleanupLimit;
  static constexpr std::chrono::milliseconds kLoadingDialogDelay{150};
  static constexpr std::chrono::milliseconds kPhonemeLoadDelay{1500};
  static constexpr const char* kAiSource = KivoGrader::kAiSource;
  static constexpr std::chrono::milliseconds kAiRefereeDebounce = KivoRefereeClient::kAiRefereeDebounce;
  static constexpr int kAiRefereeCallLimit = KivoRefereeClient::kAiRefereeCallLimit;
  static constexpr std::chrono::milliseconds kRefereeToast = KivoRefereeClient::kRefereeToast;
  static constexpr std::chrono::milliseconds kMasteredMoveDelay = KivoGrader::kMasteredMoveDelay;
  static constexpr std::chrono::milliseconds kDetailReturnPause = KivoGrader::kDetailReturnPause;
  static constexpr std::chrono::milliseconds kCorrectSoundGuard = KivoPlayback::kCorrectSoundGuard;
  static constexpr std::chrono::milliseconds kHeardNothingDelay = KivoSpeech::kHeardNothingDelay;
  static constexpr const char* kCurrentStudyWordKey = KivoSessionHistory::kCurrentStudyWordKey;
  static constexpr const char* kLastWordHistoryItemKey = KivoSessionHistory::kLastWordHistoryItemKey;

  explicit KivoNotifier(Collaborators collaborators);
  ~KivoNotifier();
  KivoNotifier(const KivoNotifier&) = delete;
  KivoNotifier& operator=(const KivoNotifier&) = delete;

  // ---- the state holder
  const KivoState& state() const { return _core.state(); }
  // Every replacement notifies, equal or not; the screen filters through KivoStateUiSignature.
  engine::Subscription listen(std::function<void(const KivoState&)> fn) { return _core.listen(std::move(fn)); }
  void setState(KivoState next) { _core.setState(std::move(next)); }

  // ---- the session
  // The start of a session: registers with the audio session and the recogniser, reads the page
  // arguments, wires the input fields and starts the study-time timer. Returns the initial state.
  KivoState build();
  // The end of a session (the holder calls it when the screen goes away). Idempotent.
  void dispose();
  bool disposed() const { return _core.disposed(); }
  // The session's clock for the screen's own timed work (its tests run it by hand).
  Scheduler& scheduler() const { return _core.c().scheduler; }

  // The first load, and the retry of a screen without a word. `mounted`: the screen's token; absent, the
  // load has no screen to outlive.
  Task<void> loadData(std::optional<engine::Lifetime::Token> mounted = std::nullopt);
  // True when a word was put on screen.
  Task<bool> getNextWord(bool gotoNext, NextWordOptions options = {}) override;
  // True when a word is on screen afterwards.
  Task<bool> handleWord(std::shared_ptr<GetWordResult> result, std::optional<WordUIState> uiStateOverride = std::nullopt,
                        bool isFromBatchWordList = false) override;
  Task<void> reloadWord();
  void applyStudyConfig(const StudyConfig& config);

  const KivoPageArgs& args() const { return _args; }
  std::shared_ptr<WordVo> prefetchedWordDetail() const { return _prefetchedWordDetail; }
  std::uint64_t wordSeq() const { return _core.wordSeq(); }

  // ---- judging
  static JudgeDelays judgeDelays(bool testRun) { return KivoAnswerJudge::judgeDelays(testRun); }
  static std::string letterForm(std::string_view text) { return KivoAnswerJudge::letterForm(text); }
  SpellingFieldController& meaningController() { return _judge.meaningController(); }
  TextFieldController& sentenceAnswerController() { return _judge.sentenceAnswerController(); }
  Task<void> checkAsrResult(CheckAsrArgs args = {}) { return _judge.checkAsrResult(std::move(args)); }
  Task<void> submitTypedMeaning() { return _judge.submitTypedMeaning(); }
  void scheduleTypedPassCheck(bool fromHandwriting = false) { _judge.scheduleTypedPassCheck(fromHandwriting); }
  void updateMeaningTextWithoutCheck(std::string text) { _judge.updateMeaningTextWithoutCheck(std::move(text)); }
  void openChineseDictation() { _judge.openChineseDictation(); }
  void closeChineseDictation() { _judge.closeChineseDictation(); }
  void updateShowHandwritingBoard(bool show) { _judge.updateShowHandwritingBoard(show); }
  std::optional<std::pair<int, int>> meaningMatchProgress() const { return _judge.meaningMatchProgress(); }
  Task<void> onAnswerClicked(std::int64_t index, std::optional<engine::Lifetime::Token> mounted = std::nullopt) {
    return _judge.onAnswerClicked(index, std::move(mounted));
  }
  static int getChineseSentenceMatchScore(std::string_view input, std::string_view target) {
    return SentenceScores::getChineseSentenceMatchScore(input, target);
  }
  static Task<int> getEnglishSentenceMatchScore(std::string input, std::string target) {
    return SentenceScores::getEnglishSentenceMatchScore(std::move(input), std::move(target));
  }

  // ---- grading
  const std::optional<AcceptedAnswer>& acceptedAnswer() const { return _grader.acceptedAnswer(); }
  void acceptAnswer(FsrsRating rating, bool alreadyPersisted = false, bool refresh = false) {
    _grader.acceptAnswer(rating, alreadyPersisted, refresh);
  }
  bool hasUnsubmittedAnswer() const { return _grader.hasUnsubmittedAnswer(); }
  bool hasSeenAnswer() const { return _grader.hasSeenAnswer(); }
  bool isPracticeMode() const { return _grader.practising(); }
  FsrsRating studyAgainRating() const { return _grader.studyAgainRating(); }
  Task<void> studyAgain() { return _grader.studyAgain(); }
  void revealAnswerAndMarkWrong() { _grader.revealAnswerAndMarkWrong(); }
  Task<void> updateFsrsRating(FsrsRating rating) { return _grader.updateFsrsRating(rating); }
  // A word's learning logs, newest first, read anew so that a grade just given is among them; none
  // without a user (kivo_notifier_learner.cc).
  Task<std::vector<LearningLog>> readLearningHistory(std::string wordId);
  // Keeps that the learner finished the first-run study guide; nothing without a user.
  Task<void> recordStudyGuideSeen();
  // The logged-in user; null when nobody is. The session's database.
  std::shared_ptr<User> currentUser() const { return _core.c().currentUser ? _core.c().currentUser() : nullptr; }
  std::shared_ptr<MyDatabase> database() const { return _core.c().database ? _core.c().database() : nullptr; }
  Task<void> showWordDetail(std::shared_ptr<WordVo> word, bool isThisAnswerWrong, FsrsRating rating,
                            std::string reason, bool autoPlayWordOnEnter = true) {
    return _grader.showWordDetail(std::move(word), isThisAnswerWrong, rating, std::move(reason), autoPlayWordOnEnter);
  }
  // Registered by the study page: plays the mastered-fly animation of a spelling.
  void setMasteredFlyHook(std::function<void(const std::string& spelling)> hook) {
    _grader.setMasteredFlyHook(std::move(hook));
  }
  std::shared_ptr<Completion<std::vector<LearningLog>>> wordLearningHistory() const {
    return _grader.wordLearningHistory();
  }

  // ---- the AI referee
  static std::string meaningAnswerKey(std::string_view answer) { return KivoRefereeClient::meaningAnswerKey(answer); }
  static std::string englishAnswerKey(std::string_view answer) { return KivoRefereeClient::englishAnswerKey(answer); }
  int aiRefereeCallCount() const { return _referee.aiRefereeCallCount(); }
  int sentenceAiRefereeCallCount() const { return _referee.sentenceAiRefereeCallCount(); }

  // ---- hints, answer modes and view actions
  void updateAnswerMode(AnswerMode mode) { _hints.updateAnswerMode(mode); }
  void giveALittleHint() { _hints.giveALittleHint(); }
  void giveFullHint() { _hints.giveFullHint(); }
  void clearHint() { _hints.clearHint(); }
  void updateIsUpdatingByHint() { _hints.updateIsUpdatingByHint(); }
  void hideAnswer() { _hints.hideAnswer(); }
  static std::string hideParenthesesContent(std::string_view text) { return KivoHints::hideParenthesesContent(text); }
  void toggleShowSentenceWordMeaning() { _hints.toggleShowSentenceWordMeaning(); }
  void updateShowSentenceTranslation() { _hints.updateShowSentenceTranslation(); }
  void updateShowAnswerButtons() { _hints.updateShowAnswerButtons(); }
  void updateIsWordMastered() { _hints.updateIsWordMastered(); }
  void updateHasFinishedAnswering() { _hints.updateHasFinishedAnswering(); }
  void updateProgressBarTapCount(std::int64_t count) { _hints.updateProgressBarTapCount(count); }
  void onProgressBarTap(ProgressTapRule::Actions actions) { _hints.onProgressBarTap(std::move(actions)); }
  bool progressTapPending() const { return _hints.progressTapPending(); }
  void updateKeyboardVisibility(bool visible) { _hints.updateKeyboardVisibility(visible); }
  Task<void> refreshConfigAndAsr() { return _hints.refreshConfigAndAsr(); }

  // ---- audio
  Task<void> playWordAndFirstSentence(bool forcePlayWord, bool startRecognitionWhenFinished,
                                      bool forcePlaySentence = false) {
    return _playback.playWordAndFirstSentence(forcePlayWord, startRecognitionWhenFinished, forcePlaySentence);
  }
  Task<void> playWithAnimation(std::function<Task<void>()> action, std::string key) {
    return _playback.playWithAnimation(std::move(action), std::move(key));
  }
  // Re-sends the microphone and speaker intent (the answer field lost the focus, a tab changed).
  void handleTabChangeForAsr() { _playback.handleTabChangeForAsr(); }
  bool wordAudioPending() const { return _playback.wordAudioPending(); }
  void setGuideShowing(bool showing) { _playback.setGuideShowing(showing); }

  // ---- speech
  Task<void> onAsrResult(std::string result) { return _speech.onAsrResult(std::move(result)); }
  Task<void> startPttAsr() { return _speech.startPttAsr(); }
  Task<void> stopPttAsr() { return _speech.stopPttAsr(); }
  bool pttPressed() const { return _speech.pttPressed(); }
  static std::string mergeAsrText(std::string_view previous, std::string_view incoming, bool isEnglish) {
    return KivoSpeech::mergeAsrText(previous, incoming, isEnglish);
  }
  static std::string stitchTexts(std::string_view previous, std::string_view incoming, bool isEnglish) {
    return KivoSpeech::stitchTexts(previous, incoming, isEnglish);
  }

  // ---- history and resume
  Task<void> goToPreviousWord() { return _history.goToPreviousWord(); }
  Task<void> exitReviewMode() { return _history.exitReviewMode(); }
  bool isReviewMode() const { return _history.isReviewMode(); }

 private:
  friend struct KivoTestAccess;

  // The word loop as the jobs ask it.
  Task<bool> refetchLiveWord() override { return fetchInside(false, {}, std::nullopt); }
  bool fetchingNextWord() const override { return _fetchingNextWord; }
  std::shared_ptr<WordVo> takePrefetchedWordDetail(const std::shared_ptr<WordVo>& word) override;

  Task<void> loadDataInside(std::optional<engine::Lifetime::Token> screen, std::shared_ptr<bool> dialogShown);
  Task<bool> fetchInside(bool gotoNext, NextWordOptions options, std::optional<FsrsRating> rating);
  Task<void> cleanUpAsr();
  void resetForWord();
  Task<WordTrack> _trackOfCurrentWord(const GetWordResult& result);
  Task<std::optional<BatchPhaseProgress>> _computeGroupStepProgress(std::string step, std::string wordId);
  Task<bool> putWordOnScreen(std::shared_ptr<GetWordResult> result, std::string step, WordTrack track,
                             std::optional<WordUIState> uiStateOverride, bool isFromBatchWordList);
  void showGroupSummary(const GetWordResult& result);
  void initChoiceData(const GetWordResult& result);
  Task<void> delayedAudioStart(std::uint64_t seq, bool shouldSpeak);
  Task<void> prefetchWordDetail();
  Task<void> reportStudyConsistencyIfNeeded();
  Logger& log() const { return _core.log(); }
  AudioClock clock() const { return _core.clock(); }

  KivoSessionCore _core;
  KivoAnswerJudge _judge{_core};
  KivoGrader _grader{_core};
  KivoRefereeClient _referee{_core};
  KivoPlayback _playback{_core};
  KivoSpeech _speech{_core};
  KivoHints _hints{_core};
  KivoSessionHistory _history{_core};
  KivoStudyTimer _studyTimer;
  KivoPageArgs _args;
  bool _built = false;
  bool _fetchingNextWord = false;
  ScheduledCall _buttonsTimer;
  ScheduledCall _audioStartTimer;
  ScheduledCall _summaryTimer;
  std::shared_ptr<WordVo> _prefetchedWordDetail;
};

}  // namespace vokra
