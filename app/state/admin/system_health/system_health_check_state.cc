/*
 * Runs the diagnostic and answers the page's questions about its outcome. runSystemDiagnostic
 * builds a local result, and runChecks passes it by reference through the server checks and then
 * the three probes, each adding its issues and setting its row's status. Statuses are published as
 * they change, but the issues become visible only when the finished result is moved into the
 * state. After each awaited call the code looks at _shown first, so a page that has gone receives
 * no further changes.
 */
#include "app/state/admin/system_health/system_health_check_state.h"

#include <stdexcept>

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/sync/network_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/scheduler.h"
#include "app/util/text.h"

namespace vokra {

using system_health::SystemHealthResult;

// One of the ten checks the app server makes: its row, endpoint and the texts of its failures.
struct detail::SystemServerCheck {
  // Key of the row's entry in _checkStatus, and the id by which its category is found in
  // systemCheckTable; the two tables must agree on it.
  int id;
  HealthCheck which;
  // Used when the failure has no title of its own: a thrown call, a refusal, or an unhealthy
  // verdict without listed issues. Listed issues bring their own type as the title.
  const char* issueTitle;
  const char* errorPrefix;
  const char* logPrefix;
};

namespace {

using detail::SystemServerCheck;

// Row 6's issue title differs from its label on purpose: staff know the server's name for it.
constexpr SystemServerCheck kSystemServerChecks[] = {
    {1, HealthCheck::systemDictIntegrity, "系统词典完整性", "检查系统词典完整性时出错: ", "系统词典完整性检查: "},
    {2, HealthCheck::userDictIntegrity, "用户词典完整性", "检查用户词典完整性时出错: ", "用户词典完整性检查: "},
    {4, HealthCheck::dbVersionConsistency, "数据库版本一致性", "检查数据库版本一致性时出错: ", "数据库版本一致性检查: "},
    {6, HealthCheck::commonDictIntegrity, "通用词典完整性", "检查通用词典完整性时出错: ", "通用词典完整性检查: "},
    {7, HealthCheck::missingUserDicts, "用户词书完整性", "检查用户词书完整性时出错: ", "用户词书完整性检查: "},
    {11, HealthCheck::sysDictMissingFallback, "系统底座缺失托底", "检查系统底座托底时出错: ", "系统底座托底检查: "},
    {12, HealthCheck::wordImageIntegrity, "单词配图完整性", "检查单词配图完整性时出错: ", "单词配图完整性检查: "},
    {13, HealthCheck::sentenceAudioIntegrity, "例句发音完整性", "检查例句发音完整性时出错: ", "例句发音完整性检查: "},
    {14, HealthCheck::learningProgressConsistency, "学习进度越界检查", "检查学习进度是否越界时出错: ", "学习进度越界检查: "},
    {15, HealthCheck::learningWordDifficultyIntegrity, "学习数据认知难度", "检查学习数据认知难度时出错: ",
     "学习数据认知难度检查: "},
};
// These three run after all the server checks although their ids fall between those of server
// rows, so an id says nothing about the running order.
constexpr int kSystemNetworkCheckId = 8;
constexpr int kSystemBackendCheckId = 9;
constexpr int kSystemGameCheckId = 10;

const char* systemCheckCategory(int checkId) {
  for (const auto& e : system_health::systemCheckTable())
    if (e.id == checkId) return e.category;
  return "";
}

const char* healthBoolText(bool b) { return b ? "true" : "false"; }

// What staff read in the log when the system dictionary check disagrees with the screen.
void logSystemDictAnswer(const Result<SystemHealthCheckResult>& answer) {
  auto& log = Global::logger();
  log.d(std::string("API调用结果: success=") + healthBoolText(answer.success) + ", data=" + healthBoolText(answer.data.has_value()));
  // Logs in stages: a refusal that still carries data has that data logged, but the verdict lines
  // below are written for a success only.
  if (!answer.data) return;
  const auto& data = *answer.data;
  log.d("API数据: " + data.toJson().dump());
  if (!answer.success) return;
  log.d(std::string("系统词典完整性检查结果: isHealthy=") + (data.isHealthy ? healthBoolText(*data.isHealthy) : "null") +
        ", issuesCount=" + std::to_string(data.issues.size()));
  log.d(std::string("isHealthy类型: ") + (data.isHealthy ? "bool" : "Null"));
  // Comparing the optional with false is true only for an explicit false; a missing verdict logs
  // "false" here.
  log.d(std::string("isHealthy == false: ") + healthBoolText(data.isHealthy == false));
  log.d(std::string("issues.isNotEmpty: ") + healthBoolText(!data.issues.empty()));
}

}  // namespace

std::shared_ptr<SystemHealthCheckState> SystemHealthCheckState::create(Deps deps) {
  // The constructor is private, which rules out make_shared. The shared_ptr is required because
  // the run calls shared_from_this.
  return std::shared_ptr<SystemHealthCheckState>(new SystemHealthCheckState(std::move(deps)));
}

SystemHealthCheckState::SystemHealthCheckState(Deps deps) : _d(std::move(deps)) {}

std::optional<SystemCheckStatus> SystemHealthCheckState::status(int checkId) const {
  // A missing entry means the check has not started, since each run clears the map before its
  // first check.
  const auto it = _checkStatus.find(checkId);
  return it == _checkStatus.end() ? std::nullopt : std::optional<SystemCheckStatus>(it->second);
}

std::vector<std::string> SystemHealthCheckState::autoFixableCategories() const {
  return _systemResult ? system_health::autoFixableCategories(*_systemResult) : std::vector<std::string>{};
}

std::vector<SystemHealthCheckState::Issue> SystemHealthCheckState::issuesOf(const std::string& category) const {
  std::vector<Issue> out;
  if (!_systemResult) return out;
  for (const auto& issue : _systemResult->issues())
    if (issue.category == category) out.push_back(issue);
  return out;
}

std::optional<SystemHealthCheckState::Details> SystemHealthCheckState::details(const std::string& category) const {
  // A category without issues opens no dialog, which also covers the time before a result exists.
  Details d{.issues = issuesOf(category)};
  if (d.issues.empty()) return std::nullopt;
  d.progressSection =
      category == system_health::category::learningProgressInconsistent && !_learningProgressRepairs.empty();
  // The cards stay empty when the progress rows take their place, while d.issues keeps the full
  // list. If the progress check failed and left no rows, its issues appear as ordinary cards.
  if (!d.progressSection) d.cards = d.issues;
  d.readonly = system_health::isReadonlyCategory(category);
  return d;
}

void SystemHealthCheckState::setStatus(int checkId, SystemCheckStatus status) {
  _checkStatus[checkId] = status;
  changed();
}

Task<void> SystemHealthCheckState::runSystemDiagnostic() {
  auto self = shared_from_this();
  // The flag is set before the first await, so a second start finds it already up and leaves the
  // current run undisturbed.
  if (_isChecking || !_shown) co_return;
  _isChecking = true;
  // Dropping the old result at once keeps its issues from standing beside the statuses of the new
  // run.
  _systemResult.reset();
  _checkStatus.clear();
  changed();

  std::exception_ptr failure;
  try {
    // Lives in this coroutine's frame, which stays suspended while the checks fill it, so the
    // references they hold remain valid. If the run stops early, the partial result is dropped
    // with the frame.
    SystemHealthResult result;
    co_await runChecks(result);
    if (!_shown) co_return;
    _systemResult = std::move(result);
    _isChecking = false;
    changed();
  } catch (...) {
    failure = std::current_exception();
  }
  // The checks catch what their own calls throw, so only an exception from elsewhere in the run
  // arrives here. It discards the whole result rather than one row, and lowers the flag so that
  // staff can start again.
  if (!failure || !_shown) co_return;
  Global::logger().e("系统诊断过程中出现错误", failure);
  _systemResult.reset();
  _isChecking = false;
  changed();
  SnackBars::show("系统诊断过程中出现错误: " + engine::describeError(failure), SnackBars::kDefaultDuration,
                  SnackBars::kFailureColour);
}

Task<void> SystemHealthCheckState::runChecks(SystemHealthResult& result) {
  // A page that went stops the run at its next step.
  for (const auto& check : kSystemServerChecks) {
    // The check is passed by reference across suspensions, which works because the table has
    // static storage. A failed row doesn't end the loop; only a closed page does.
    co_await checkOnServer(check, result);
    if (!_shown) co_return;
  }
  co_await checkNetworkConnectivity(result);
  if (!_shown) co_return;
  co_await checkBackendServer(result);
  if (!_shown) co_return;
  co_await checkGameServer(result);
}

Task<void> SystemHealthCheckState::checkOnServer(const SystemServerCheck& check, SystemHealthResult& result) {
  const std::string category = systemCheckCategory(check.id);
  // Only this check delivers repair rows, so each of its outcomes must replace or clear the stored
  // ones.
  const bool progressCheck = check.which == HealthCheck::learningProgressConsistency;
  setStatus(check.id, SystemCheckStatus::running);
  Result<SystemHealthCheckResult> answer;
  std::exception_ptr failure;
  std::string stack;
  try {
    answer = co_await _d.check(check.which);
  } catch (...) {
    failure = std::current_exception();
    stack = engine::currentStackTrace();
  }
  // Comes before the failure is examined, so a closed page gets neither a log entry nor an issue
  // from a late answer.
  if (!_shown) co_return;

  if (failure) {
    const std::string text = engine::describeError(failure);
    Global::logger().e(check.errorPrefix + text, failure, stack);
    // The same error goes out under two prefixes: errorPrefix for the description staff read,
    // logPrefix for the detail text stored with the stack trace.
    result.addIssue(check.issueTitle, check.errorPrefix + text, category, stack, check.logPrefix + text);
    // Rows of an earlier run would otherwise remain and fill the details dialog in place of this
    // failure.
    if (progressCheck) _learningProgressRepairs.clear();
    setStatus(check.id, SystemCheckStatus::failed);
    co_return;
  }
  if (check.which == HealthCheck::systemDictIntegrity) logSystemDictAnswer(answer);
  // The server was reached but refused, or sent no data. There is no exception, so the issue
  // carries no stack trace.
  if (!answer.success || !answer.data) {
    result.addIssue(check.issueTitle, "API调用失败: " + answer.msg.value_or(""), category);
    if (progressCheck) _learningProgressRepairs.clear();
    setStatus(check.id, SystemCheckStatus::failed);
    co_return;
  }
  const auto& data = *answer.data;
  // Stored before the verdict is looked at, so the rows are kept even if the check passes. An
  // answer without repairs empties the list.
  if (progressCheck) _learningProgressRepairs = data.repairs.value_or(std::vector<RepairRow>{});
  // Listed issues count unless the server calls itself healthy; a verdict of unhealthy without any
  // listed issue still fails the row, with the server's own error texts.
  if (!data.issues.empty() && data.isHealthy != true) {
    // The server's type and description are kept, but the category is this check's own, because
    // issuesOf selects by category.
    for (const auto& issue : data.issues) result.addIssue(issue.type, issue.description, category);
    setStatus(check.id, SystemCheckStatus::failed);
  } else if (data.isHealthy == false) {
    // Errors "a" and "b" give "服务端判定不健康：a；b"; without errors the sentence stands alone.
    std::string description = "服务端判定不健康";
    if (!data.errors.empty()) description += "：" + text::join(data.errors, "；");
    result.addIssue(check.issueTitle, description, category);
    setStatus(check.id, SystemCheckStatus::failed);
  } else {
    // Reached with an explicit healthy verdict, even if issues are listed, or with no verdict and
    // no issues.
    setStatus(check.id, SystemCheckStatus::passed);
  }
}

Task<void> SystemHealthCheckState::checkNetworkConnectivity(SystemHealthResult& result) {
  setStatus(kSystemNetworkCheckId, SystemCheckStatus::running);
  bool connected = false;
  std::string type;
  std::exception_ptr failure;
  std::string stack;
  try {
    // Throwing here sends a missing service down the same path as a failed query, so the row ends
    // as failed instead of dereferencing null.
    if (!_d.network) throw std::runtime_error("没有网络状态服务");
    connected = co_await _d.network->isConnected();
    // The type is only logged, yet an exception while asking for it fails the row even though the
    // device is connected.
    if (connected) type = co_await _d.network->getConnectionType();
  } catch (...) {
    failure = std::current_exception();
    stack = engine::currentStackTrace();
  }
  if (!_shown) co_return;
  if (failure) {
    const std::string text = engine::describeError(failure);
    Global::logger().e("检查网络连接时出错: " + text, failure, stack);
    result.addIssue("网络检查失败", "无法检查网络连接状态: " + text, system_health::category::networkConnectivity, stack,
                    "网络连接检查: " + text);
    setStatus(kSystemNetworkCheckId, SystemCheckStatus::failed);
  } else if (connected) {
    Global::logger().d("网络连接正常，连接类型: " + type);
    setStatus(kSystemNetworkCheckId, SystemCheckStatus::passed);
  } else {
    // Being offline is an ordinary answer, not an error: it adds an issue without a stack trace
    // and writes no log entry.
    result.addIssue("网络不可用", "设备未连接到网络或无法访问互联网", system_health::category::networkConnectivity);
    setStatus(kSystemNetworkCheckId, SystemCheckStatus::failed);
  }
}

Task<void> SystemHealthCheckState::checkBackendServer(SystemHealthResult& result) {
  setStatus(kSystemBackendCheckId, SystemCheckStatus::running);
  BackendProbeOutcome outcome;
  try {
    outcome = co_await _d.probeBackend();
  } catch (...) {
    // A probe can report a failure in its outcome or throw it; folding the second into the first
    // leaves one failure path below.
    outcome.failure = std::current_exception();
    outcome.stackTrace = engine::currentStackTrace();
  }
  if (!_shown) co_return;
  // Any status code passes, whatever its number, because the row asks whether the server can be
  // reached and not whether it answered well.
  if (outcome.status) {
    Global::logger().d("后端服务器连通性正常，状态码: " + std::to_string(*outcome.status));
    setStatus(kSystemBackendCheckId, SystemCheckStatus::passed);
    co_return;
  }
  const std::string text = engine::describeError(outcome.failure);
  Global::logger().e("检查后端服务器时出错: " + text, outcome.failure, outcome.stackTrace);
  // The description gets an excerpt to suit the card, while the log and the issue's detail text
  // keep the full error.
  result.addIssue("后端服务器连接失败", "无法连接到后端服务器: " + probeErrorExcerpt(text),
                  system_health::category::backendServer, outcome.stackTrace, "后端服务器检查: " + text);
  setStatus(kSystemBackendCheckId, SystemCheckStatus::failed);
}

Task<void> SystemHealthCheckState::checkGameServer(SystemHealthResult& result) {
  setStatus(kSystemGameCheckId, SystemCheckStatus::running);
  GameServerProbeOutcome outcome;
  try {
    outcome = co_await _d.probeGameServer();
  } catch (...) {
    outcome.failure = std::current_exception();
    outcome.stackTrace = engine::currentStackTrace();
  }
  if (!_shown) co_return;
  // Failure is tested before connected, so an outcome carrying both counts as failed. The backend
  // check goes the other way round and lets a status win.
  if (outcome.failure) {
    const std::string text = engine::describeError(outcome.failure);
    Global::logger().e("检查游戏服务器时出错: " + text, outcome.failure, outcome.stackTrace);
    result.addIssue("游戏服务器检查失败", "检查游戏服务器连接时出错: " + probeErrorExcerpt(text),
                    system_health::category::gameServer, outcome.stackTrace, "游戏服务器检查: " + text);
    setStatus(kSystemGameCheckId, SystemCheckStatus::failed);
  } else if (outcome.connected) {
    Global::logger().d("游戏服务器连接正常");
    setStatus(kSystemGameCheckId, SystemCheckStatus::passed);
  } else {
    // The probe finished without an error but also without a connection, so a fixed sentence takes
    // the place of an error text.
    result.addIssue("游戏服务器连接失败", "无法建立WebSocket连接到游戏服务器", system_health::category::gameServer);
    setStatus(kSystemGameCheckId, SystemCheckStatus::failed);
  }
}

}  // namespace vokra
