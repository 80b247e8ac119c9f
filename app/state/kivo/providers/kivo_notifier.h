#pragma once
// The study session engine: owns the session's KivoState and the operations that move it. It asks the
// step engine for each word, puts the answer on screen (track, step, answer mode, choice options,
// phase progress, today's latest grade), starts the word's audio 200 ms later, counts study time, and
// ends the session by a route change or when its holder disposes it.
//
// Interleavings are kept apart by the disposed flag, a word sequence number that every delayed step
// re-checks, one fetch at a time, and one accepted answer per word. Every delay goes through the
// Scheduler, so tests run the session on a manual clock.
//
// The engine lives in a std::shared_ptr; running coroutines keep it alive until they end, and after
// dispose() nothing they do reaches a screen. Answering, audio, speech, sentence scoring and the session
// history live in their own files, named in the sections below.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/services/ai/ai_referee_util.h"
#include "app/services/audio/audio_timing.h"
#include "app/services/study/study_config.h"
#include "app/services/study/study_track.h"
#include "app/state/kivo/models/group_summary_args.h"
#include "app/state/kivo/models/kivo_page_args.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/progress_tap_rule.h"
#include "app/state/kivo/models/text_field_controller.h"
#include "app/state/kivo/providers/kivo_ports.h"
#include "app/util/completion.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

class Logger;
class MyDatabase;
struct LearningLog;
struct User;

struct NextWordOptions {
  std::optional<std::string> currentWordId;
  bool fastPath = false;
  std::optional<FsrsRating> fsrsRating;
};

// The grade accepted for the word on screen; a fetch that carries a grade must match it.
struct AcceptedAnswer {
  bool alreadyPersisted = false;
  FsrsRating rating = FsrsRating::good;
  std::optional<std::string> wordId;
};

// A grade with the reason shown beside it.
struct RatingWithReason {
  FsrsRating rating = FsrsRating::good;
  std::string reason;
};

// How an answer text reaches the judge. Without `asrInput` the text is read from the meaning field.
struct CheckAsrArgs {
  std::optional<std::string> asrInput;
  bool isFinal = false;
  bool isVoice = false;         // recognised from speech
  bool silenceElapsed = false;  // the learner stopped talking after a passing result
  bool typedAnswer = false;     // typed, although it arrives in asrInput
};

// Today's grades of a word replayed with a changed last grade.
struct FsrsReplay {
  FSRSItem replayed;
  FSRSItem targetStep;
};

// The word's track today with its first and latest logs of the business day.
struct WordTrack {
  bool isReview = false;
  std::optional<int> todayFirstLogRating;
  std::optional<std::int64_t> todayFirstLogScheduledDays;
  std::int64_t todayLatestLogCount = 0;
  std::optional<int> todayLatestLogRating;
  std::optional<std::int64_t> todayLatestLogScheduledDays;
  std::vector<std::string> track;
};

class KivoNotifier : public std::enable_shared_from_this<KivoNotifier> {
 public:
  static constexpr std::chrono::milliseconds kStudyTimeTick{10000};
  static constexpr std::chrono::milliseconds kAudioStartDelay{200};
  static constexpr std::chrono::milliseconds kButtonsDelay{500};
  static constexpr std::chrono::milliseconds kNextWordPause{50};
  static constexpr std::chrono::milliseconds kAsrCleanupLimit{1500};
  static constexpr std::chrono::milliseconds kLoadingDialogDelay{150};
  static constexpr std::chrono::milliseconds kPhonemeLoadDelay{1500};

  struct Collaborators {
    Scheduler& scheduler;
    KivoStudySource& study;
    KivoNavigator& router;
    KivoToasts& toasts;
    KivoAudio& audio;
    KivoRecognizer& recognizer;
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<User>()> currentUser;     // null when nobody is logged in
    std::function<void(std::shared_ptr<User>)> setCurrentUser;  // the saved row becomes the cached user
    std::function<StudyConfig()> studyConfig;
    std::function<Task<ThreeGroupConfig>(std::string scope)> stepConfig;
    // A word's meaning items for the learner (filled in when the step engine's word has no spelling).
    std::function<Task<std::vector<MeaningItemVo>>(std::string wordId, std::string userId)> meaningItems;
    // Loads the word's example sentences onto it and returns them.
    std::function<Task<std::vector<SentenceVo>>(WordVo& word)> sentences;
    // The word as its detail screen shows it (prefetched in the background).
    std::function<Task<SearchWordResult>(std::string wordId, std::optional<std::string> userId)> wordDetail;
    std::function<void()> clearPhaseRecord;
    std::function<void()> publishTodayStudyListChanged;
    // Reports an error to the learner and the error log under a scene.
    std::function<void(std::exception_ptr, const std::string& scene)> handleError;
    // Study consistency checks of the word on screen; absent until the integrity checks exist.
    std::function<Task<void>(std::string userId, std::string wordId)> reportConsistency;
    std::function<void()> loadPhonemes;
    // The loading dialog of a slow recogniser preparation; never shown where speech is not recognised.
    std::function<void()> showLoadingDialog;
    std::function<void()> closeLoadingDialog;
    // Turns the batch summary's arguments into the word-list screen's route value; absent: passed as is.
    std::function<std::any(GroupSummaryArgs)> groupSummaryRouteValue;
    Logger* logger = nullptr;  // the app's logger when null
    std::function<std::size_t(std::size_t n)> random;  // uniform in [0, n); a seeded generator when absent
    // ---- answering
    AiReferee* referee = nullptr;          // none: no answer goes to the referee
    std::function<void()> dismissLoading;  // takes the loading overlay away
  };

  explicit KivoNotifier(Collaborators collaborators);
  ~KivoNotifier();
  KivoNotifier(const KivoNotifier&) = delete;
  KivoNotifier& operator=(const KivoNotifier&) = delete;

  // ---- the state holder
  const KivoState& state() const { return _state; }
  // Every replacement notifies, equal or not; the screen filters through KivoStateUiSignature.
  engine::Subscription listen(std::function<void(const KivoState&)> fn) { return _changed.listen(std::move(fn)); }
  void setState(KivoState next);

  // ---- the session
  // The start of a session: registers with the audio session and the recogniser, reads the page
  // arguments, wires the input fields and starts the study-time timer. Returns the initial state.
  KivoState build();
  // The end of a session (the holder calls it when the screen goes away). Idempotent.
  void dispose();
  bool disposed() const { return _disposed; }
  // The session's clock for the screen's own timed work (its tests run it by hand).
  Scheduler& scheduler() const { return _c.scheduler; }

  // The first load, and the retry of a screen without a word. `mounted` tells whether the screen is there.
  Task<void> loadData(std::function<bool()> mounted = {});
  // True when a word was put on screen.
  Task<bool> getNextWord(bool gotoNext, NextWordOptions options = {});
  // True when a word is on screen afterwards.
  Task<bool> handleWord(std::shared_ptr<GetWordResult> result, std::optional<WordUIState> uiStateOverride = std::nullopt,
                        bool isFromBatchWordList = false);
  Task<void> reloadWord();
  void applyStudyConfig(const StudyConfig& config);

  const KivoPageArgs& args() const { return _args; }
  SpellingFieldController& meaningController() { return _meaningController; }
  TextFieldController& sentenceAnswerController() { return _sentenceAnswerController; }
  const std::optional<AcceptedAnswer>& acceptedAnswer() const { return _acceptedAnswer; }
  // Accepts the answer on screen with a grade; once per word unless `refresh` replaces it.
  void acceptAnswer(FsrsRating rating, bool alreadyPersisted = false, bool refresh = false);
  std::shared_ptr<WordVo> prefetchedWordDetail() const { return _prefetchedWordDetail; }
  std::uint64_t wordSeq() const { return _wordSeq; }
  bool wordAudioPending() const { return _wordAudioPending; }

  // Writes the study time since the last write (whole seconds; the fraction is lost).
  Task<void> _syncLearningTimeToDb();
  Task<WordTrack> _trackOfCurrentWord(const GetWordResult& result);

  // ==== answering: judging, grading, hints and the AI referee ==================================
  // (kivo_notifier_judging.cc, kivo_notifier_grading.cc, kivo_notifier_hints.cc, kivo_notifier_referee.cc)

  // Delays of the judge, shortened in automated test runs (VOKRA_TEST).
  struct JudgeDelays {
    std::chrono::milliseconds typedPassIdle;     // idle time before dictation text is checked for a pass
    std::chrono::milliseconds wordPassSilence;   // silence after a passing spoken meaning
    std::chrono::milliseconds spellingSuccess;   // the spelling-success display; 0: no wait
  };
  static JudgeDelays judgeDelays(bool testRun);
  static constexpr const char* kAiSource = "AI裁判";  // the grade source of the AI referee's verdicts
  static constexpr std::chrono::milliseconds kAiRefereeDebounce{1500};
  static constexpr int kAiRefereeCallLimit = 5;
  static constexpr std::chrono::milliseconds kRefereeToast{4000};
  static constexpr std::chrono::milliseconds kMasteredMoveDelay{350};
  static constexpr std::chrono::milliseconds kDetailReturnPause{80};

  // -- judging
  // The judge of every free-text answer: typed, handwritten or spoken.
  Task<void> checkAsrResult(CheckAsrArgs args = {});
  // The explicit submit of the meaning field in Chinese dictation.
  Task<void> submitTypedMeaning();
  // (Re)starts the idle check of dictation text for the word on screen.
  void scheduleTypedPassCheck(bool fromHandwriting = false);
  // Writes the meaning field without starting a check.
  void updateMeaningTextWithoutCheck(std::string text);
  void openChineseDictation();
  void closeChineseDictation();
  // The handwriting board for spelling practice.
  void updateShowHandwritingBoard(bool show);
  // (matched, required) while some but not enough meaning parts are named; none otherwise.
  std::optional<std::pair<int, int>> meaningMatchProgress() const;
  int _requiredMatchCount(int total) const;
  bool _isAsrPassSync(int total, int matched) const;
  // Trimmed, lower-cased, only a to z: Ice-cream and icecream are one spelling.
  static std::string letterForm(std::string_view text);

  // -- grading
  RatingWithReason _calculateRating(const std::string& source) const;
  Task<void> _onAnswerCorrect(FsrsRating rating, std::string reason);
  void _updateFsrsPreview(FsrsRating rating);
  // An accepted grade that the next fetch has yet to store.
  bool hasUnsubmittedAnswer() const;
  bool hasSeenAnswer() const;
  FsrsRating studyAgainRating() const;
  Task<void> studyAgain();
  // Giving up on the word: again, unless only practising.
  void revealAnswerAndMarkWrong();
  // The learner's change of the grade: the pending one, or the one stored already.
  Task<void> updateFsrsRating(FsrsRating rating);
  Task<FsrsReplay> _recalcFsrsForRating(LearningWordVo word, FsrsRating rating);
  // Registered by the study page: plays the mastered-fly animation of a spelling.
  void setMasteredFlyHook(std::function<void(const std::string& spelling)> hook) { _masteredFlyHook = std::move(hook); }
  // The word's learning logs, newest first, as the result panel shows them; none without a word.
  std::shared_ptr<Completion<std::vector<LearningLog>>> wordLearningHistory() const { return _wordLearningHistory; }

  // -- hints, answer modes and view actions
  void updateAnswerMode(AnswerMode mode);
  void giveALittleHint();
  void giveFullHint();
  void clearHint();
  void updateIsUpdatingByHint();
  // Practising again after the answer: the answer is hidden and nothing is graded any more.
  void hideAnswer();
  // Every "(…)" run shortened to "(...)".
  static std::string hideParenthesesContent(std::string_view text);
  void toggleShowSentenceWordMeaning();
  void updateShowSentenceTranslation();
  void updateShowAnswerButtons();
  void updateIsWordMastered();
  void updateHasFinishedAnswering();
  void updateProgressBarTapCount(std::int64_t count);
  // A tap on the progress strip: the developer gesture counts in progressBarTapCount, and its one
  // pending quiet timer is held here so that it outlives rebuilds of the strip.
  void onProgressBarTap(ProgressTapRule::Actions actions) { _progressTaps.tap(std::move(actions)); }
  bool progressTapPending() const { return _progressTaps.pending(); }
  void setGuideShowing(bool showing);
  void updateKeyboardVisibility(bool visible);
  Task<void> refreshConfigAndAsr();
  // Opens "/word_detail" for the word and accepts the answer with the grade.
  Task<void> showWordDetail(std::shared_ptr<WordVo> word, bool isThisAnswerWrong, FsrsRating rating,
                            std::string reason, bool autoPlayWordOnEnter = true);
  bool isPracticeMode() const { return _isPracticeMode; }

  // -- the AI referee
  // The answer keys: CJK ideographs, letters and digits (meanings, sentences); a to z and digits,
  // lower-cased (English words). A key needs two characters.
  static std::string meaningAnswerKey(std::string_view answer);
  static std::string englishAnswerKey(std::string_view answer);
  int aiRefereeCallCount() const { return _aiRefereeCallCount; }
  int sentenceAiRefereeCallCount() const { return _sentenceAiRefereeCallCount; }
  // True when a meaning call was scheduled or started.
  bool _scheduleWordAiRefereeCheck(std::vector<std::string> candidates, bool immediate = false, bool spoken = false);
  void _scheduleCh2EnAiRefereeCheck(std::vector<std::string> candidates, bool wrongWordForm);
  void _scheduleSentenceAiRefereeCheck(std::vector<std::string> answers);

  // ==== audio, speech, choices, sentences and history ===========================================
  // (kivo_notifier_audio.cc, kivo_notifier_speech.cc, kivo_notifier_sentence.cc, kivo_notifier_history.cc)

  static constexpr std::chrono::milliseconds kCorrectSoundGuard{800};
  static constexpr std::chrono::milliseconds kHeardNothingDelay{1500};
  static constexpr const char* kCurrentStudyWordKey = "current_study_word";
  static constexpr const char* kLastWordHistoryItemKey = "last_word_history_item";

  // -- audio control
  // The word's pronunciation and its first sentence, as the step and the settings ask; afterwards the
  // microphone may open, but only while the same word is still shown.
  Task<void> playWordAndFirstSentence(bool forcePlayWord, bool startRecognitionWhenFinished,
                                      bool forcePlaySentence = false);
  // A sound button's action with its playing mark ("word" or "sentence") set while it runs.
  Task<void> playWithAnimation(std::function<Task<void>()> action, std::string key);
  // Re-sends the microphone and speaker intent, unless the word's own audio is about to play.
  void _handleTabChangeForAsr();
  void _syncAudioHardware(bool bypassStartDebounce = false);
  void _playCorrectSound(bool force = false);
  // Stops playback and recognition before another screen takes over; never longer than 1500 ms.
  Task<void> _cleanupAudioAndAsrBeforeLeaving();

  // -- spoken and choice answers
  // A tap on choice option `index` (from 1). `mounted` tells whether the page is still there.
  Task<void> onAnswerClicked(std::int64_t index, std::function<bool()> mounted = {});
  // The recogniser's callback: a JSON object or plain text.
  Task<void> onAsrResult(std::string result);
  void _onAsrStateChanged(AsrState state);
  // Push-to-talk on sentence steps.
  Task<void> startPttAsr();
  Task<void> stopPttAsr();
  bool pttPressed() const { return _isPttPressed; }
  // Appends to `previous` only what `incoming` does not repeat of its end.
  static std::string mergeAsrText(std::string_view previous, std::string_view incoming, bool isEnglish);
  static std::string stitchTexts(std::string_view previous, std::string_view incoming, bool isEnglish);
  static std::vector<std::string> _asrWordTokens(std::string_view text);
  void _scheduleHeardNothingHint();

  // -- sentence answers
  static int getChineseSentenceMatchScore(std::string_view input, std::string_view target);
  static Task<int> getEnglishSentenceMatchScore(std::string input, std::string target);
  // The recognised English sentence with words replaced by the target's spelling of them.
  static Task<std::string> _phoneticAutoCorrectSentence(std::string input, std::string target);
  static std::vector<std::string> _extractEnglishWords(std::string_view text);
  // Up to 5 spellings of today's words, new ones first, for the loading dialog.
  Task<std::vector<std::string>> _getDisplayWords();

  // -- history and resume
  // Shows the previous word of the session; nothing on the oldest one or without history.
  Task<void> goToPreviousWord();
  // Ends the look back and shows the live word again.
  Task<void> exitReviewMode();
  bool isReviewMode() const { return _state.historyIndex != -1; }
  Task<std::optional<BatchPhaseProgress>> _computeGroupStepProgress(std::string step, std::string wordId);
  std::optional<WordUIState> _buildCurrentWordUiState() const;
  std::optional<WordUIState> _saveCurrentWordState();
  std::optional<std::string> _currentStudyWordId() const;
  void _rememberCurrentStudyWord(const std::string& wordId);
  void _executePersistLastWordHistoryItem();
  void _persistLastWordHistoryItemWith(const GetWordResult& result, const WordUIState& uiState);
  Task<void> _restoreLastWordHistory();

 private:
  Task<void> loadDataInside(std::function<bool()> mounted, std::shared_ptr<bool> dialogShown);
  Task<bool> fetchInside(bool gotoNext, NextWordOptions options, std::optional<FsrsRating> rating);
  Task<void> cleanUpAsr();
  Task<bool> putWordOnScreen(std::shared_ptr<GetWordResult> result, std::string step, WordTrack track,
                             std::optional<WordUIState> uiStateOverride, bool isFromBatchWordList);
  void showGroupSummary(const GetWordResult& result);
  void initChoiceData(const GetWordResult& result);
  Task<void> delayedAudioStart(std::uint64_t seq, bool shouldSpeak);
  Task<void> prefetchWordDetail();
  Task<void> reportStudyConsistencyIfNeeded();
  void startLearningTimer();
  void scheduleLearningTick();
  void _updateState(KivoState next, std::string_view tag);
  void cancelPendingWordTimers();
  void restartAnswerCheckTimer();
  bool isSpeaking() const { return _state.answerMode == AnswerMode::speak; }
  std::size_t randomBelow(std::size_t n);
  Logger& log() const;
  AudioClock clock() const;


  Collaborators _c;
  KivoState _state;
  engine::Signal<const KivoState&> _changed;
  ProgressTapRule _progressTaps{_c.scheduler,
                                {.read = [this] { return _state.progressBarTapCount; },
                                 .store = [this](std::int64_t count) { updateProgressBarTapCount(count); }}};
  KivoPageArgs _args;
  SpellingFieldController _meaningController;
  TextFieldController _sentenceAnswerController;
  engine::Subscription _meaningSubscription;
  engine::Subscription _sentenceSubscription;
  bool _built = false;
  bool _disposed = false;
  bool _fetchingNextWord = false;
  bool _isSettingTextWithoutCheck = false;
  bool _isPracticeMode = false;
  bool _isHandlingCorrectAnswer = false;
  bool _correctSoundPlayed = false;
  std::uint64_t _wordSeq = 0;
  bool _wordAudioPending = false;
  bool _answerAccepted = false;
  std::optional<AcceptedAnswer> _acceptedAnswer;
  std::optional<std::string> _lastCheckedInput;
  ScheduledCall _answerCheckTimer;
  ScheduledCall _learningTimer;
  ScheduledCall _buttonsTimer;
  ScheduledCall _audioStartTimer;
  ScheduledCall _summaryTimer;
  std::optional<DateTime> _learningSince;
  std::optional<Completion<bool>> _detailReturn;
  std::shared_ptr<WordVo> _prefetchedWordDetail;
  std::shared_ptr<Completion<std::vector<LearningLog>>> _wordLearningHistory;
  std::uint64_t _stateSeq = 0;
  std::mt19937 _rng{std::random_device{}()};

  // ==== answering (the files named above) ======================================================
  std::vector<std::string> meaningTexts() const;  // the word's merged meanings, "" for one without text
  std::string sourceLabel(const CheckAsrArgs& args, bool sentenceStep) const;
  Task<void> gradeAccepted(std::string source);
  // Records an accepted grade; in dictation after the spelling-success display, which ends dictation.
  Task<void> recordAccepted(RatingWithReason graded, bool inDictation);
  Task<void> endRecording(bool inSpeakTab, AsrLanguage language);
  Task<void> _handleSpellingSuccessTransition(std::function<Task<void>()> then);
  Task<void> judgeEn2Ch(CheckAsrArgs args, std::string input, std::string source, bool spelled);
  Task<void> judgeCh2En(CheckAsrArgs args, std::string source, bool spelled);
  Task<void> _autoPassTypedAnswer(bool fromHandwriting);
  void _scheduleWordPassOnSilence(std::vector<std::string> candidates, bool shouldPass);
  void _prepareHandwritingEntry();
  void endDictation();
  void playWordSound();
  void startLearningHistoryRead();
  std::optional<std::pair<FSRSItem, std::int64_t>> fsrsPreview(FsrsRating rating) const;
  void moveOnLater(std::chrono::milliseconds delay, FsrsRating rating);
  Task<void> _applyRatingModification(FsrsRating rating);
  Task<void> _persistRatingModification(FsrsRating rating, FSRSItem targetStep);
  void resetWordJudging();  // the per-word bookkeeping of judging and the referee, for a new word
  Task<void> _runWordAiReferee(std::string key, std::string raw, std::vector<std::string> candidates,
                               std::size_t matchedAtSchedule);
  Task<void> _evaluateWordWithAiReferee(std::string key, std::vector<std::string> candidates,
                                        std::size_t matchedAtSchedule, std::string raw);
  Task<void> _evaluateCh2EnWithAiReferee(std::string key, std::vector<std::string> candidates, std::string raw);
  Task<void> _evaluateSentenceWithAiReferee(std::string key, std::string raw);
  bool _remindAlreadyJudgedAnswer(const std::string& key);
  // Starts a meaning or English-word call when one may start; the logged-in user, else none.
  std::shared_ptr<User> startWordRefereeCall();
  // The session, the word or its answer moved on while the referee was asked.
  bool verdictOutlived(const std::shared_ptr<WordVo>& word) const;
  std::string rawAnswer(const std::vector<std::string>& candidates, bool sentence) const;
  void finishRefereeCall(bool sentence);


  std::function<void(const std::string&)> _masteredFlyHook;
  bool _isGuideShowing = false;
  bool _isPttPressed = false;
  std::string _pttAccumulatedText;
  std::string _lastFinalAsrText;
  std::string _mergedAsrText;
  std::string _lastFinalWordAsrText;
  std::uint64_t _pttGeneration = 0;
  std::string _pttPrefix;
  std::string _pttSuffix;
  bool _pttPassPending = false;
  std::optional<DateTime> _lastCorrectSoundAt;
  std::deque<ScheduledCall> _asrStateCalls;
  ScheduledCall _autoJumpTimer;
  ScheduledCall _wordDetailTimer;
  ScheduledCall _typedPassTimer;
  ScheduledCall _wordPassSilenceTimer;
  ScheduledCall _aiRefereeTimer;
  ScheduledCall _heardNothingTimer;
  ScheduledCall _choiceDetailTimer;
  ScheduledCall _sentenceAiRefereeTimer;
  std::map<std::string, std::string> _judgedAnswers;  // rejected answer key -> the referee's explanation
  int _aiRefereeCallCount = 0;
  bool _isAiRefereeRunning = false;
  std::set<std::string> _rejectedSentenceAnswers;
  int _sentenceAiRefereeCallCount = 0;
  bool _isSentenceAiRefereeRunning = false;
  std::string _latestCh2EnAsrText;
  std::string _judgedCh2EnAsrText;

  // ---- audio, speech, sentences and history (private side)
  void clearMergedAsrText();
  // The next playback waits for the recogniser and the audio to be cleaned up (leaving for the detail).
  void scheduleCleanupBeforeLeaving();
  Task<void> judgeSentence(CheckAsrArgs args, std::string input);
  bool _isSentenceStepActive() const;
  std::vector<std::string> _stripJudgedCh2EnAsrPrefix(const std::vector<std::string>& candidates) const;
  Task<std::string> _selectBestText(std::string current, std::string flush);
  std::optional<SentenceVo> referenceSentence() const;
  std::vector<std::string> hintPhrases(AsrLanguage language) const;
  void _restoreWordState(const GetWordResult& result, std::optional<WordUIState> uiStateOverride);
  // The history side of leaving the live word or a looked-at one; true when the move was handled here.
  Task<void> leaveForNext(bool gotoNext, std::optional<FsrsRating> rating);
  // Going forward from a looked-at word: the next history entry, or back to the live word.
  Task<bool> leaveLookedAtWord();
  Task<void> showHistoryEntry(std::size_t index);
};

}  // namespace vokra
