#pragma once
// The health check of the learner's own study data: study-step values, change-log versions above the
// data version, today's progress past the longest track, and FSRS difficulties that are zero, below
// 1.0 or missing on mastered rows; with the repairs of the last three. Checks add issues or one error
// text, repairs add to fixed or errors; none fails to its caller.

#include <functional>
#include <memory>
#include <string>

#include "app/services/integrity/data_integrity_checker.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class RestClient;
class StudyConsistencyChecker;
struct StudyConsistencyRepairResult;

class UserDataChecks {
 public:
  static constexpr const char* kRepairedKind = "CLIENT_DATA_INCONSISTENT_REPAIRED";

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<StudyConsistencyChecker&()> consistency;
    // The REST client of the repaired-progress report, which goes out directly, without quota.
    std::function<std::shared_ptr<const RestClient>()> client;
    std::function<std::string()> clientVersion;
    std::function<void()> requestSync;  // an ordinary (throttled) sync request
  };
  // The shared database, the shared consistency checker, the app's REST client, the reporter's client
  // version and the throttled sync.
  static Collaborators appCollaborators();
  explicit UserDataChecks(Collaborators collaborators);

  // Fills the checker's slots of steps 3, 4, 14 and 15 and their repairs with `checks`.
  static void install(DataIntegrityChecker::Collaborators& into, std::shared_ptr<UserDataChecks> checks);

  Task<void> checkUserStudySteps(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkUserDbVersions(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkStudyProgressConsistency(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkLearningWordDifficulty(IntegrityCheckResult& r, const std::string& userId);

  Task<void> fixUserDbVersions(IntegrityFixResult& fix, const std::string& userId);
  // Failures reach the caller (the repair run's guard); words repaired before one stay repaired.
  Task<void> fixStudyProgressConsistency(IntegrityFixResult& fix, const std::string& userId);
  // Also writes one change-log entry per changed row and requests one sync, so that the server's copy
  // is corrected too.
  Task<void> fixLearningWordDifficulty(IntegrityFixResult& fix, const std::string& userId);

  // Never fails: a failed send is a warning.
  Task<void> reportStudyProgressRepair(std::string userId, StudyConsistencyRepairResult repair);

 private:
  Collaborators _c;
};

}  // namespace vokra
