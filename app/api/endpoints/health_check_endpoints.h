#pragma once
// REST endpoints of the administration's health checks: the server checks its own data and repairs
// what it found. Every answer is a Result whose data is decoded when present.

#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

#define VOKRA_SYSTEM_HEALTH_ISSUE_FIELDS(F) \
  F(type, Req, Text)                        \
  F(description, Req, Text)                 \
  F(category, Req, Text)
// One problem a check found; `category` is what a fix request names.
struct SystemHealthIssue {
  VOKRA_SYSTEM_HEALTH_ISSUE_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SystemHealthIssue)
  VOKRA_VO_WRITER
};

#define VOKRA_LEARNING_PROGRESS_REPAIR_ITEM_FIELDS(F) \
  F(userId, Req, Text)                                \
  F(nickName, Opt, Text)                              \
  F(wordId, Req, Text)                                \
  F(spell, Opt, Text)                                 \
  F(progress, Opt, Int)                               \
  F(todayLogCount, Opt, Int)                          \
  F(trackLenMax, Opt, Int)                            \
  F(canRepair, Opt, Bool)                             \
  F(repairBlockReason, Opt, Text)                     \
  F(diagnosis, Opt, Text)                             \
  F(clientVersion, Opt, Text)
// One learning word whose step progress of today lies beyond its track; a repair sets the progress to
// `todayLogCount`.
struct LearningProgressRepairItemVo {
  VOKRA_LEARNING_PROGRESS_REPAIR_ITEM_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(LearningProgressRepairItemVo)
  VOKRA_VO_WRITER
};

#define VOKRA_SYSTEM_HEALTH_CHECK_RESULT_FIELDS(F) \
  F(isHealthy, Opt, Bool)                          \
  F(issues, Req, ListOf<SystemHealthIssue>)        \
  F(errors, Req, List<vo::Text>)                       \
  F(repairs, Opt, ListOf<LearningProgressRepairItemVo>)
// The answer of a check; only the learning-progress check fills `repairs`.
struct SystemHealthCheckResult {
  VOKRA_SYSTEM_HEALTH_CHECK_RESULT_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SystemHealthCheckResult)
  VOKRA_VO_WRITER
};

#define VOKRA_SYSTEM_HEALTH_FIX_RESULT_FIELDS(F) \
  F(fixedCount, Req, Int)                        \
  F(errors, Req, List<vo::Text>)                     \
  F(fixed, Req, List<vo::Text>)
// The answer of a fix, and the state of a content job (fixedCount 1 while the job runs).
struct SystemHealthFixResult {
  VOKRA_SYSTEM_HEALTH_FIX_RESULT_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SystemHealthFixResult)
  VOKRA_VO_WRITER
};

// The ten server checks, in the order the health check screen runs them.
enum class HealthCheck {
  systemDictIntegrity,
  userDictIntegrity,
  dbVersionConsistency,
  commonDictIntegrity,
  missingUserDicts,
  sysDictMissingFallback,
  wordImageIntegrity,
  sentenceAudioIntegrity,
  learningProgressConsistency,
  learningWordDifficultyIntegrity,
};
inline constexpr HealthCheck kHealthChecks[] = {
    HealthCheck::systemDictIntegrity,        HealthCheck::userDictIntegrity,
    HealthCheck::dbVersionConsistency,       HealthCheck::commonDictIntegrity,
    HealthCheck::missingUserDicts,           HealthCheck::sysDictMissingFallback,
    HealthCheck::wordImageIntegrity,         HealthCheck::sentenceAudioIntegrity,
    HealthCheck::learningProgressConsistency, HealthCheck::learningWordDifficultyIntegrity,
};
// "/admin/check<Name>.do"
const char* pathOf(HealthCheck check);

// The distinct categories of the issues, each once, in the order first met.
std::vector<std::string> issueCategories(const std::vector<SystemHealthIssue>& issues);

class HealthCheckEndpoints {
 public:
  explicit HealthCheckEndpoints(const RestClient& client) : _client(client) {}

  // GET of one of the ten checks.
  Task<Result<SystemHealthCheckResult>> check(HealthCheck which) const;
  Task<Result<SystemHealthCheckResult>> checkSystemDictIntegrity() const { return check(HealthCheck::systemDictIntegrity); }
  Task<Result<SystemHealthCheckResult>> checkUserDictIntegrity() const { return check(HealthCheck::userDictIntegrity); }
  Task<Result<SystemHealthCheckResult>> checkDbVersionConsistency() const { return check(HealthCheck::dbVersionConsistency); }
  Task<Result<SystemHealthCheckResult>> checkCommonDictIntegrity() const { return check(HealthCheck::commonDictIntegrity); }
  Task<Result<SystemHealthCheckResult>> checkMissingUserDicts() const { return check(HealthCheck::missingUserDicts); }
  Task<Result<SystemHealthCheckResult>> checkSysDictMissingFallback() const { return check(HealthCheck::sysDictMissingFallback); }
  Task<Result<SystemHealthCheckResult>> checkWordImageIntegrity() const { return check(HealthCheck::wordImageIntegrity); }
  Task<Result<SystemHealthCheckResult>> checkSentenceAudioIntegrity() const { return check(HealthCheck::sentenceAudioIntegrity); }
  Task<Result<SystemHealthCheckResult>> checkLearningProgressConsistency() const {
    return check(HealthCheck::learningProgressConsistency);
  }
  Task<Result<SystemHealthCheckResult>> checkLearningWordDifficultyIntegrity() const {
    return check(HealthCheck::learningWordDifficultyIntegrity);
  }
  // POST "/admin/checkDataSanitization.do" without body or query.
  Task<Result<SystemHealthCheckResult>> checkDataSanitization() const;
  // POST "/admin/autoFixSystemIssues.do": one "issueTypes" form field per category.
  Task<Result<SystemHealthFixResult>> autoFixSystemIssues(const std::vector<std::string>& issueTypes) const;
  // POST "/admin/repairLearningProgress.do"; a missing operator is left out. Data is the repaired row.
  Task<Result<LearningProgressRepairItemVo>> repairLearningProgress(const std::string& userId, const std::string& wordId,
                                                                    const std::optional<std::string>& operatorUserId) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
