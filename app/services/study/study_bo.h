#pragma once
// The study business object: the step engine (getWord: apply what happened to the word on screen,
// then choose the next word of the current batch and its step), the grades and mastering it applies,
// the batch operations (batch size, batches of today's plan, today's first logs, where the word on
// screen stands within its phase, the current batch's summary list and its closing "List" step),
// today's plan, and the check-in with its dice.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/db/tables/meanings.h"
#include "app/model/enums.h"
#include "app/services/study/study_batches.h"
#include "app/util/date_time.h"
#include "app/util/fsrs/fsrs_item.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class DistractorStrategy;
class LearningService;
class PhasePresentationTracker;
class StudyCacheManager;
struct User;

struct BatchPhaseProgress {
  std::int64_t groupNo = 0;
  bool isRetry = false;
  std::int64_t position = 0;  // distinct words of the phase shown so far, this one included
  std::int64_t total = 0;     // the batch's unmastered words in the phase
  std::string trackName;

  bool operator==(const BatchPhaseProgress&) const = default;
};

// What one call of the step engine is asked to do. A call "acts" when `gotoNext` is true, a rating is
// given or the word is declared mastered.
struct GetWordArgs {
  bool isWordMastered = false;  // the learner declared the word on screen mastered
  bool gotoNext = false;        // moving on from the word on screen; false on a load or reload
  std::optional<std::string> ratedWordId;    // the word on screen
  std::optional<std::string> currentWordId;  // on a load or reload: the word to resume with
  std::optional<FsrsRating> fsrsRating;      // grade of the answer to the current step of the word on screen
};

// Today's words answered Again: at their day's first answer (the check step), and at a later one.
// A word can be in both.
struct TodayWrongWordIds {
  std::unordered_set<std::string> checkWrong;
  std::unordered_set<std::string> laterWrong;

  bool operator==(const TodayWrongWordIds&) const = default;
};

class StudyBo {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<User>()> currentUser;  // null when nobody is logged in
    std::function<StudyCacheManager&()> cache;
    std::function<PhasePresentationTracker&()> tracker;
    std::function<Task<ThreeGroupConfig>(std::string scope)> stepConfig;
    std::function<std::int64_t()> batchSize;
    std::function<Task<std::map<std::string, std::vector<MeaningItem>>>(std::vector<std::string> wordIds,
                                                                       std::string userId)>
        meaningItems;
    std::function<void()> requestImmediateSync;
    std::function<void()> requestSync;
    std::function<DateTime()> now;      // the check-in's and the roll's time
    std::function<int()> rollDice;      // 1 to 5, uniform
    std::function<LearningService&()> learning;
    // The session's user is replaced by its stored row when the two disagree about the study day.
    std::function<void(const User&)> replaceUser;
    // Starts the downloads of word sounds without waiting for them.
    std::function<void(std::vector<std::string> urls)> prefetchSounds;
    std::function<std::unique_ptr<DistractorStrategy>(std::string_view name)> distractors;
    // Plays an effect sound under "assets/audio/" without waiting for it.
    std::function<void(std::string asset, double speed, double volume)> playEffect;
  };
  // The shared database, Global's user, the process's cache and tracker, the stored step
  // configuration, the user's batch size, the word business object and the user-data sync.
  static Collaborators appCollaborators();
  static StudyBo& instance();

  explicit StudyBo(Collaborators collaborators = appCollaborators());

  // Drops the study caches of the previous user (logout).
  static void clearUserCaches();

  // ---- the step engine (study_step_engine.cc)
  // Applies the action on the word on screen, then answers the next word of the current batch with its
  // step index, choice options and the day's progress; or the batch's "List" step; or the finished
  // result. Failures: "ERROR" "用户未登录" / "用户学习步骤未配置", "NEW_DAY" (the business day has
  // changed). Database errors are logged and reach the caller.
  Task<Result<GetWordResult>> getWord(GetWordArgs args);
  // The choice options of a step, by the learner's distractor strategy.
  Task<std::vector<WordVo>> getTwoOtherWords(std::vector<std::string> track, std::int64_t stepIndex,
                                             std::vector<MeaningItemVo> meaningItems,
                                             std::vector<LearningWord> todayWords, LearningWord learningWord,
                                             MyDatabase& db);

  // ---- grades and mastering (study_grade.cc)
  // Applies one step's outcome to the word: FSRS state, learning log, the day's review count and
  // status, wrong-word book, today's counters, mastering at stability 120. All its rows are written in
  // one transaction; the study cache, NewWrongWordEvent and the sync request follow the commit.
  // Returns the new FSRS state when one was computed.
  Task<std::optional<FSRSItem>> updateCurrWord(bool isLastGradedStep, LearningWord learningWord, MyDatabase& db,
                                               std::optional<FsrsRating> rating, bool isFirstAttempt,
                                               bool isMastered, DateTime answeredAt, User user);
  // The learner's mastered action on a word shown from the session history; nothing without a user or
  // a learning row.
  Task<void> markWordAsMastered(LearningWordVo word);
  // Re-grades a step graded earlier today: today's last log of the word is rewritten with the new
  // rating and `targetStep`, the word takes the `replayed` state, and leaves "已掌握" when that state
  // is below graduation. Nothing without a user or a learning row.
  Task<void> saveHistoryFSRSUpdate(LearningWordVo word, FsrsRating newRating, FSRSItem replayed,
                                   FSRSItem targetStep);
  // Two empty sets without a logged-in user.
  Task<TodayWrongWordIds> getTodayWrongWordIds(std::vector<std::string> wordIds);
  // The mastered animation's pop, without waiting for it.
  void playMasteredBubbleSound();

  // Stability (days) from which a word counts as mastered.
  static constexpr double kGraduationStability = 120.0;

  // The logged-in user's configured batch size, held to [1, 500].
  static std::int64_t batchSize();
  // A size below 1 is replaced by batchSize().
  static std::vector<BatchRange> calculateBatches(const std::vector<LearningWord>& words, std::int64_t size);
  static std::optional<BatchRange> calculateCurrentBatch(const std::vector<LearningWord>& words,
                                                         const std::unordered_set<std::string>& mastered,
                                                         std::int64_t size, const TodayFirstLogs& firstLogs,
                                                         const ThreeGroupConfig& newConfig,
                                                         const ThreeGroupConfig& reviewConfig);

  // None when there is no phase to show; database errors reach the caller. Marks the word presented.
  Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string stepName, std::string wordId);
  // Never fails: errors give an empty list.
  Task<std::vector<LearningWordVo>> getCurrentBatchCache();
  // Never fails: errors are an "ERROR" result.
  Task<Result<void>> completeListStepForCurrentBatch();

  // ---- check-in and dice (study_daka.cc); each writes all or nothing
  // The day's first check-in earns a dice roll; a repeat only refreshes the row.
  Task<Result<int>> saveDakaRecord();
  // Adds the roll to the 智慧果 balance, with its ledger row; uses one dice chance.
  Task<Result<int>> throwDiceAndSave();
  // A uniform roll from 1 to 5 on a generator seeded afresh from the system's entropy.
  static int rollDiceFresh();

  // Today's plan, prepared or repaired for study: [new words, review words]. Never fails.
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool addNewWordsIfNotEnough);
  // One more batch on top of today's plan: the number of words added. Never fails.
  Task<Result<std::int64_t>> prepareExtraStudy();

 private:
  // "SUCCESS" with stepIndex -1, progress [0, 0] and `finished`.
  static Result<GetWordResult> _buildTodayStudyFinishedResult();
  // "新词" or "旧词", then "测评" at the check step, else "答错" after a first Again today, "答对" otherwise.
  static std::string _trackNameOf(bool isCheckPhase, bool isReviewWord, std::optional<std::int64_t> firstRating);
  Task<TodayFirstLogs> _loadTodayFirstLogs(std::string userId, std::vector<LearningWord> words);
  // No ids: empty, without a query.
  Task<TodayFirstLogs> _loadTodayFirstLogsOfIds(std::string userId, std::vector<std::string> wordIds);

  // What a grade's transaction wrote, for the study cache, the event bus and the checks that follow
  // its commit.
  struct AfterCommit {
    std::string userId;
    std::optional<LearningWord> storedWord;
    std::optional<std::string> deletedWordId;
    std::optional<std::string> masteredWordId;
    std::optional<std::string> wrongWordId;
    std::function<Task<void>()> masteredChecks;
  };
  struct GradeWrites;
  Task<void> writeGrade(MyDatabase& db, const GradeWrites& writes, AfterCommit& after);
  Task<void> _saveMasteredWord(MyDatabase& db, LearningWord word, const User& user, std::optional<FSRSItem> fsrs,
                               std::int64_t newCorrectSteps, AfterCommit& after);
  Task<void> saveWrongWord(MyDatabase& db, const std::string& userId, const std::string& wordId, AfterCommit& after);
  Task<void> _saveAndSyncWordState(MyDatabase& db, LearningWord word, AfterCommit& after);
  Task<void> _revokeMasteredIfBelowGraduation(MyDatabase& db, const User& user, std::string wordId,
                                              double stability);
  Task<void> applyAfterCommit(AfterCommit after);
  // The number of correct steps of the "new" configuration.
  Task<std::int64_t> newCorrectSteps();

  struct StepEngineCall;
  class PhaseTimer;
  Task<Result<GetWordResult>> getWordNow(MyDatabase& db, User user, GetWordArgs args);
  // ---- the steps of getWordNow
  // The stored user row replaces the session's copy when the two disagree about the study day.
  Task<void> refreshSessionUser(MyDatabase& db, User& user);
  // The word on screen when the call continues it: in the batch and not finished; none on "next".
  static const LearningWord* resumedWordOf(const std::vector<LearningWord>& words, const BatchRange& batch,
                                           const StepEngineCall& call, const GetWordArgs& args);
  // The word the action falls on (the rated word when named, else the resumed word, else the batch's
  // first) and whether the action is applied (not for a rated word outside today's list).
  static std::pair<const LearningWord*, bool> actedWordOf(const std::vector<LearningWord>& words,
                                                          const BatchRange& batch, const StepEngineCall& call,
                                                          const GetWordArgs& args, const LearningWord* resume);
  // Grades or masters the word, counts the answer in today's first logs and rereads the mastered ids;
  // answers today's list as stored after it.
  Task<std::shared_ptr<const std::vector<LearningWord>>> applyStepAction(
      MyDatabase& db, const User& user, StepEngineCall& call, const GetWordArgs& args, const LearningWord& actedWord,
      const std::vector<std::string>& actedTrack, std::int64_t actedIndex, DateTime now);
  // The batch's "List" step, shown with the batch's first word.
  static GetWordResult listStepResult(const LearningWord& first, const User& user, const StepEngineCall& call);
  // The next word with its meanings, choice options and the day's progress over all steps.
  Task<GetWordResult> nextWordResult(MyDatabase& db, const User& user, const StepEngineCall& call,
                                     const std::vector<LearningWord>& words, const LearningWord& nextWord,
                                     PhaseTimer& timer);
  void prefetchBatchSounds(std::shared_ptr<MyDatabase> db, std::vector<std::string> wordIds);

  static LearningWordVo learningWordVoOf(const LearningWord& lw, const UserVo& user, WordVo word);

  // What both the list step and the batch list work from: the step configs, today's first logs and the
  // current batch (none when the day's study is finished).
  struct CurrentBatchPlan {
    ThreeGroupConfig newConfig;
    ThreeGroupConfig reviewConfig;
    TodayFirstLogs firstLogs;
    std::optional<BatchRange> batch;
  };
  Task<CurrentBatchPlan> _currentBatchPlan(MyDatabase& db, std::string userId, const std::vector<LearningWord>& words);
  Task<Result<void>> completeListStep(MyDatabase& db, std::string userId);
  Task<std::vector<LearningWordVo>> currentBatchWords(MyDatabase& db, const User& user);
  Task<bool> writeDaka(MyDatabase& db, std::string userId, DateTime now);
  Task<void> writeRoll(MyDatabase& db, std::string userId, int roll, DateTime now);
  Task<void> reloadCachedUser(MyDatabase& db, std::string userId);

  Collaborators _c;
};

}  // namespace vokra
