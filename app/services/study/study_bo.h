#pragma once
// The study business object's batch operations: the batch size, the batches of today's plan and the
// current one, today's first logs, where the word on screen stands within its phase, the current
// batch's words for its summary list, and the completion of that batch's closing "List" step.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/learning_vo.h"
#include "app/db/tables/meanings.h"
#include "app/services/study/study_batches.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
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
  };
  // The shared database, Global's user, the process's cache and tracker, the stored step
  // configuration, the user's batch size, the word business object and the user-data sync.
  static Collaborators appCollaborators();
  static StudyBo& instance();

  explicit StudyBo(Collaborators collaborators = appCollaborators());

  // Drops the study caches of the previous user (logout).
  static void clearUserCaches();

  // The logged-in user's configured batch size, held to [1, 500].
  static std::int64_t batchSize();
  // A size below 1 is replaced by batchSize().
  static std::vector<BatchRange> calculateBatches(const std::vector<LearningWord>& words, std::int64_t size);
  static std::optional<BatchRange> calculateCurrentBatch(const std::vector<LearningWord>& words,
                                                         const std::unordered_set<std::string>& mastered,
                                                         std::int64_t size, const TodayFirstLogs& firstLogs,
                                                         const ThreeGroupConfig& newConfig,
                                                         const ThreeGroupConfig& reviewConfig);
  // "新词" or "旧词", then "测评" at the check step, else "答错" after a first Again today, "答对" otherwise.
  static std::string _trackNameOf(bool isCheckPhase, bool isReviewWord, std::optional<std::int64_t> firstRating);

  Task<TodayFirstLogs> _loadTodayFirstLogs(std::string userId, std::vector<LearningWord> words);
  // No ids: empty, without a query.
  Task<TodayFirstLogs> _loadTodayFirstLogsOfIds(std::string userId, std::vector<std::string> wordIds);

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
