/*
 * Sends the administration's check and repair requests and decodes their answers. The ten
 * enumerated checks share one GET path through check and pathOf, while the sanitization check and
 * the two repairs are POSTs of their own. Issues from a check can be reduced by issueCategories to
 * the list that autoFixSystemIssues takes.
 */
#include "app/api/endpoints/health_check_endpoints.h"

#include <algorithm>

namespace vokra {

VOKRA_VO_DEFINE_JSON(SystemHealthIssue, VOKRA_SYSTEM_HEALTH_ISSUE_FIELDS)
VOKRA_VO_DEFINE_JSON(LearningProgressRepairItemVo, VOKRA_LEARNING_PROGRESS_REPAIR_ITEM_FIELDS)
VOKRA_VO_DEFINE_JSON(SystemHealthCheckResult, VOKRA_SYSTEM_HEALTH_CHECK_RESULT_FIELDS)
VOKRA_VO_DEFINE_JSON(SystemHealthFixResult, VOKRA_SYSTEM_HEALTH_FIX_RESULT_FIELDS)

const char* pathOf(HealthCheck check) {
  // There is no default label, so a compiler that checks enum switches can report an enumerator
  // added without its path.
  switch (check) {
    case HealthCheck::systemDictIntegrity: return "/admin/checkSystemDictIntegrity.do";
    case HealthCheck::userDictIntegrity: return "/admin/checkUserDictIntegrity.do";
    case HealthCheck::dbVersionConsistency: return "/admin/checkDbVersionConsistency.do";
    case HealthCheck::commonDictIntegrity: return "/admin/checkCommonDictIntegrity.do";
    case HealthCheck::missingUserDicts: return "/admin/checkMissingUserDicts.do";
    case HealthCheck::sysDictMissingFallback: return "/admin/checkSysDictMissingFallback.do";
    case HealthCheck::wordImageIntegrity: return "/admin/checkWordImageIntegrity.do";
    case HealthCheck::sentenceAudioIntegrity: return "/admin/checkSentenceAudioIntegrity.do";
    case HealthCheck::learningProgressConsistency: return "/admin/checkLearningProgressConsistency.do";
    case HealthCheck::learningWordDifficultyIntegrity: return "/admin/checkLearningWordDifficultyIntegrity.do";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer; check
  // would then send a GET with an empty path.
  return "";
}

std::vector<std::string> issueCategories(const std::vector<SystemHealthIssue>& issues) {
  std::vector<std::string> out;
  // A linear search of the result keeps first-met order, which a sorted set would lose: categories
  // b, a, b give b, a. The cost grows with issues times distinct categories.
  for (const auto& i : issues)
    if (std::find(out.begin(), out.end(), i.category) == out.end()) out.push_back(i.category);
  return out;
}

Task<Result<SystemHealthCheckResult>> HealthCheckEndpoints::check(HealthCheck which) const {
  return _client.callResult<SystemHealthCheckResult>(RestCall::get(pathOf(which)),
                                                     &Decode::object<SystemHealthCheckResult>);
}

// Stands outside HealthCheck because check sends a GET for each enumerator and this request is a
// POST.
Task<Result<SystemHealthCheckResult>> HealthCheckEndpoints::checkDataSanitization() const {
  return _client.callResult<SystemHealthCheckResult>(RestCall::post("/admin/checkDataSanitization.do"),
                                                     &Decode::object<SystemHealthCheckResult>);
}

Task<Result<SystemHealthFixResult>> HealthCheckEndpoints::autoFixSystemIssues(
    const std::vector<std::string>& issueTypes) const {
  return _client.callResult<SystemHealthFixResult>(
      RestCall::post("/admin/autoFixSystemIssues.do").withForm(FieldList().add("issueTypes", issueTypes)),
      &Decode::object<SystemHealthFixResult>);
}

// Repairs one word of one user per call. The answer has the same type as an entry of a check's
// `repairs`, so a caller can put it in place of the old row.
Task<Result<LearningProgressRepairItemVo>> HealthCheckEndpoints::repairLearningProgress(
    const std::string& userId, const std::string& wordId, const std::optional<std::string>& operatorUserId) const {
  return _client.callResult<LearningProgressRepairItemVo>(
      RestCall::post("/admin/repairLearningProgress.do")
          .withForm(FieldList().add("userId", userId).add("wordId", wordId).add("operatorUserId", operatorUserId)),
      &Decode::object<LearningProgressRepairItemVo>);
}

}  // namespace vokra
