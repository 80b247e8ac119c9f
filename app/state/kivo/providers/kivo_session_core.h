#pragma once
// What the jobs of a study session share: the collaborators the engine was made with, the session's
// KivoState with its change signal, the disposed flag, the word sequence number every delayed step
// re-checks, the session's clock, and a handle on each job. A job works through this core and reaches
// another job only through it; it never sees the engine's own fields.
//
// The engine (KivoNotifier) lives in a std::shared_ptr and owns the core and every job, so a job's
// coroutine keeps the engine alive through keepAlive(), and a timer holds weakSelf() and checks it
// before it touches its job.

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/ai/ai_referee_util.h"
#include "app/services/audio/audio_timing.h"
#include "app/services/study/study_config.h"
#include "app/services/study/study_track.h"
#include "app/services/word_list_providers/group_summary_args.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/providers/kivo_ports.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

class Logger;
class MyDatabase;
struct User;

class KivoAnswerJudge;
class KivoGrader;
class KivoRefereeClient;
class KivoPlayback;
class KivoSpeech;
class KivoHints;
class KivoSessionHistory;

// What the engine is made with.
struct KivoCollaborators {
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

// The session's word loop as the jobs ask it to move on.
class KivoWordLoop {
 public:
  virtual Task<bool> getNextWord(bool gotoNext, NextWordOptions options) = 0;
  virtual Task<bool> handleWord(std::shared_ptr<GetWordResult> result, std::optional<WordUIState> uiStateOverride,
                                bool isFromBatchWordList = false) = 0;
  // Fetches the live word again after looking back (no move, no grade).
  virtual Task<bool> refetchLiveWord() = 0;
  // A fetch of the next word is running.
  virtual bool fetchingNextWord() const = 0;
  // The word detail fetched in the background for `word`, handed over once.
  virtual std::shared_ptr<WordVo> takePrefetchedWordDetail(const std::shared_ptr<WordVo>& word) = 0;

 protected:
  ~KivoWordLoop() = default;
};

class KivoSessionCore {
 public:
  struct Jobs {
    KivoWordLoop* loop = nullptr;
    KivoAnswerJudge* judge = nullptr;
    KivoGrader* grader = nullptr;
    KivoRefereeClient* referee = nullptr;
    KivoPlayback* playback = nullptr;
    KivoSpeech* speech = nullptr;
    KivoHints* hints = nullptr;
    KivoSessionHistory* history = nullptr;
  };

  // `owner` is the engine: its address keys the audio session and the recogniser, and its shared
  // pointer keeps the session alive while a job's coroutine runs.
  KivoSessionCore(KivoCollaborators collaborators, const void* owner, std::function<std::weak_ptr<void>()> ownerHandle);
  KivoSessionCore(const KivoSessionCore&) = delete;
  KivoSessionCore& operator=(const KivoSessionCore&) = delete;

  void attach(Jobs jobs) { _jobs = jobs; }

  KivoCollaborators& c() { return _c; }
  const KivoCollaborators& c() const { return _c; }
  const void* owner() const { return _owner; }
  std::shared_ptr<void> keepAlive() const;  // throws std::bad_weak_ptr once the engine is gone
  std::weak_ptr<void> weakSelf() const { return _ownerHandle(); }

  const KivoState& state() const { return _state; }
  // Every replacement notifies, equal or not; the screen filters through KivoStateUiSignature.
  void setState(KivoState next);
  // A replacement counted and logged under `tag`.
  void updateState(KivoState next, std::string_view tag);
  // The initial state, set before anyone listens.
  void resetState(KivoState initial) { _state = std::move(initial); }
  engine::Subscription listen(std::function<void(const KivoState&)> fn) { return _changed.listen(std::move(fn)); }

  bool disposed() const { return _disposed; }
  void markDisposed() { _disposed = true; }
  std::uint64_t wordSeq() const { return _wordSeq; }
  std::uint64_t nextWordSeq() { return ++_wordSeq; }

  Logger& log() const;
  AudioClock clock() const;
  std::size_t randomBelow(std::size_t n);
  bool isSpeaking() const { return _state.answerMode == AnswerMode::speak; }
  // Stops every timer of the word on screen (auto jump, detail, answer checks, referee, heard-nothing).
  void cancelPendingWordTimers();

  KivoWordLoop& loop() const { return *_jobs.loop; }
  KivoAnswerJudge& judge() const { return *_jobs.judge; }
  KivoGrader& grader() const { return *_jobs.grader; }
  KivoRefereeClient& referee() const { return *_jobs.referee; }
  KivoPlayback& playback() const { return *_jobs.playback; }
  KivoSpeech& speech() const { return *_jobs.speech; }
  KivoHints& hints() const { return *_jobs.hints; }
  KivoSessionHistory& history() const { return *_jobs.history; }

 private:
  KivoCollaborators _c;
  const void* _owner;
  std::function<std::weak_ptr<void>()> _ownerHandle;
  KivoState _state;
  engine::Signal<const KivoState&> _changed;
  std::uint64_t _stateSeq = 0;
  bool _disposed = false;
  std::uint64_t _wordSeq = 0;
  std::mt19937 _rng{std::random_device{}()};
  Jobs _jobs;
};

// The base of every job: the core it works in, under the short names the jobs use.
class KivoJob {
 protected:
  explicit KivoJob(KivoSessionCore& core) : _core(core) {}
  ~KivoJob() = default;
  KivoJob(const KivoJob&) = delete;
  KivoJob& operator=(const KivoJob&) = delete;

  KivoSessionCore& core() const { return _core; }
  const KivoState& state() const { return _core.state(); }
  void setState(KivoState next) { _core.setState(std::move(next)); }
  KivoCollaborators& c() const { return _core.c(); }
  Logger& log() const { return _core.log(); }
  AudioClock clock() const { return _core.clock(); }
  bool disposed() const { return _core.disposed(); }
  bool isSpeaking() const { return _core.isSpeaking(); }
  std::shared_ptr<void> keepAlive() const { return _core.keepAlive(); }
  std::weak_ptr<void> weakSelf() const { return _core.weakSelf(); }
  // The first sentence of the word on screen, the one sentence steps ask about.
  std::optional<SentenceVo> referenceSentence() const;

 private:
  KivoSessionCore& _core;
};

}  // namespace vokra
