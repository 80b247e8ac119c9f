#pragma once
// Today's plan's data side in the app: the user and study business objects, the study cache and the
// step configuration over the shared database, the user-data sync and the preference store.

#include <functional>
#include <memory>

#include "app/services/study/study_steps_service.h"
#include "app/state/today_plan/today_plan_ports.h"

namespace vokra {

class MyDatabase;
class StudyBo;
class LearningService;
class UserBo;
class StudyCacheManager;

class AppTodayPlanSource : public TodayPlanSource {
 public:
  struct Parts {
    std::function<std::shared_ptr<MyDatabase>()> database;
    StudyBo* study = nullptr;
    LearningService* learning = nullptr;
    UserBo* user = nullptr;
    StudyCacheManager* cache = nullptr;
    StudyStepsService::Collaborators steps;
    std::function<void(bool immediate)> requestSync;
    std::function<Task<void>()> requestSyncAndWait;  // fails when the sync did not succeed
    // Page start: the microphone released twice, then the phoneme dictionary; text recognition.
    std::function<void()> warmUp;
  };
  // The process's instances, Global's session and the installed sync.
  static Parts appParts();
  explicit AppTodayPlanSource(Parts parts = appParts());

  const Parts& parts() const { return _p; }

  void warmUp() override;
  bool isGuest() override;
  std::optional<std::string> cachedUserId() override;
  Task<Result<UserVo>> loggedInUser() override;
  Task<Result<bool>> hasDakaToday(std::string userId) override;
  Task<ThreeGroupConfig> stepConfig(std::string scope) override;
  Task<std::unordered_set<std::string>> masteredWordIds(std::string userId) override;
  Task<std::vector<LearningWord>> todayWords(std::string userId) override;
  Task<std::vector<std::pair<std::string, std::int64_t>>> todayRatings(std::string userId,
                                                                      std::vector<std::string> wordIds) override;
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool supplement) override;
  Task<Result<std::int64_t>> prepareExtraStudy() override;
  std::int64_t batchSize() override;
  Task<void> saveStepConfig(std::string scope, std::string check, std::vector<std::string> correct,
                            std::vector<std::string> wrong) override;
  StudyConfig studyConfig() override;
  Task<void> saveStudyConfig(StudyConfig config) override;
  Task<void> updateWordsPerDay(std::string userId, std::int64_t count) override;
  Task<void> reloadCachedUser() override;
  Task<std::vector<std::string>> learningDictIds(std::string userId) override;
  Task<std::optional<DictInfo>> findDict(std::string dictId) override;
  Task<bool> hasDictWords(std::string dictId) override;
  Task<void> markStudyStarted(std::string userId) override;
  void requestSync(bool immediate) override;
  Task<void> requestSyncAndWait() override;
  std::optional<std::string> readPref(const char* key) override;
  Task<bool> writePref(const char* key, std::string value) override;

 private:
  Parts _p;
};

}  // namespace vokra
