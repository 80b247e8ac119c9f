/*
 * Runs health checks on local data and services, collects the findings as issues, and repairs
 * those it has a repair for. Each check appends to one `IntegrityCheckResult` passed by reference;
 * `autoFix` then takes such a result and picks repairs by issue category, so a check has to run
 * first for anything to be repaired. Checks and repairs that live elsewhere come in through
 * `Collaborators`, and an empty one is skipped. Exceptions from checks and repairs become error
 * entries of the returned result.
 */
#include "app/services/integrity/data_integrity_checker.h"

#include <algorithm>
#include <chrono>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/util/completion.h"
#include "app/services/integrity/desk_dict_checks.h"
#include "app/services/integrity/service_probes.h"
#include "app/services/integrity/system_dict_repair.h"
#include "app/services/integrity/user_data_checks.h"
#include "app/services/platform_utils.h"
#include "app/services/sync/network_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/util/scheduler.h"

namespace vokra {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t integrityElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

}  // namespace

void IntegrityCheckResult::addIssue(std::string title, std::string description, std::string category,
                                    std::optional<std::string> logMessage) {
  issues.push_back(IntegrityIssue{.title = std::move(title),
                                  .description = std::move(description),
                                  .category = std::move(category),
                                  .logMessage = std::move(logMessage)});
}

// `autoFix` decides with this, by exact text match, so a check and its repair must use the same
// category string.
bool IntegrityCheckResult::hasIssue(std::string_view category) const {
  return std::any_of(issues.begin(), issues.end(), [&](const IntegrityIssue& i) { return i.category == category; });
}

std::string SystemDictRepairResult::summary() const {
  if (error) return "词书 " + dictId + ": 分页补齐失败 - " + *error;
  return "词书 " + dictId + ": 服务端 " + std::to_string(serverCount) + " 条, 本地原 " + std::to_string(localBefore) +
         " 条, 本次补 " + std::to_string(added) + " 条, 清多余 " + std::to_string(removed) + " 条, 仍缺 " +
         std::to_string(stillMissing) + " 条";
}

DataIntegrityChecker& DataIntegrityChecker::instance() {
  static DataIntegrityChecker checker(appCollaborators());
  return checker;
}

DataIntegrityChecker::Collaborators DataIntegrityChecker::appCollaborators() {
  Collaborators c;
  // Looked up at call time, as in the lambdas below, so the table does not hold on to a database
  // instance.
  c.database = [] { return MyDatabase::instance(); };
  c.scheduler = &Scheduler::mainLoop();
  c.repairSystemDictContent = [](std::string dictId) {
    return repairSystemDictContent(MyDatabase::instance(), Api::client(), std::move(dictId));
  };
  UserDataChecks::install(c, std::make_shared<UserDataChecks>(UserDataChecks::appCollaborators()));
  DeskDictChecks::install(c, std::make_shared<DeskDictChecks>(DeskDictChecks::appCollaborators()));
  c.checkNetworkConnectivity = [](IntegrityCheckResult& r, const std::string&) {
    return probeNetworkConnectivity(r, NetworkUtil::instance());
  };
  c.checkBackendServer = [](IntegrityCheckResult& r, const std::string&) {
    return probeBackendServer(r, Config::serviceUrl());
  };
  c.checkGameServer = [](IntegrityCheckResult& r, const std::string&) {
    return probeGameServer(r, SocketIoClient::instance(), Scheduler::mainLoop());
  };
  c.checkTtsFunctionality = [](IntegrityCheckResult& r, const std::string&) {
    return probeTtsFunctionality(r, &PlatformUtils::isTtsSupported);
  };
  return c;
}

DataIntegrityChecker::DataIntegrityChecker(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<void> DataIntegrityChecker::pause(std::int64_t ms) {
  // Without a scheduler this finishes at once, so a checker built without one runs with no delays.
  if (_c.scheduler) co_await delayOn(*_c.scheduler, std::chrono::milliseconds(ms));
}

// `onProgress` is called without an empty test, so it must hold a function. The result pointer it
// gets refers to this coroutine's local and must not be kept after the call.
Task<IntegrityCheckResult> DataIntegrityChecker::performUserCheck(std::string userId, Progress onProgress) {
  auto& log = Global::logger();
  IntegrityCheckResult result;
  const auto started = Clock::now();
  // These adapters bind a member function to the `Check` shape; they hold a bare `this`, so the
  // checker must outlive the returned task.
  auto own = [this](Task<void> (DataIntegrityChecker::*check)(IntegrityCheckResult&, const std::string&)) -> Check {
    return [this, check](IntegrityCheckResult& r, const std::string& u) { return (this->*check)(r, u); };
  };
  auto shared = [this](Task<void> (DataIntegrityChecker::*check)(IntegrityCheckResult&)) -> Check {
    return [this, check](IntegrityCheckResult& r, const std::string&) { return (this->*check)(r); };
  };
  struct Step {
    const char* text;
    const char* label;
    Check check;
  };
  // A row's place is its progress number, and the closing call below reports 15 for these 15 rows;
  // adding or removing a row means changing that number too.
  const Step steps[] = {
      {"检查词典单词序号连续性...", "✓ 检查序号连续性: ", own(&DataIntegrityChecker::checkUserDictWordSequences)},
      {"检查词典单词数量一致性...", "✓ 检查单词数量一致性: ", own(&DataIntegrityChecker::checkUserDictWordCounts)},
      {"检查学习步骤完整性...", "✓ 检查学习步骤完整性: ", _c.checkUserStudySteps},
      {"检查数据库版本一致性...", "✓ 检查数据库版本一致性: ", _c.checkUserDbVersions},
      {"检查通用词典完整性...", "✓ 检查通用词典完整性: ", shared(&DataIntegrityChecker::checkCommonDictIntegrity)},
      {"检查用户词书完整性...", "✓ 检查用户词书完整性: ", _c.checkUserDicts},
      {"检查书桌系统词库底层托底...", "✓ 检查书桌系统词库底层托底: ", _c.checkDeskSystemDictWordFallback},
      {"检查正在学习单词的释义完整性...", "✓ 检查正在学习单词的释义: ", _c.checkLearningWordsMeanings},
      {"检查网络连接...", "✓ 检查网络连接: ", _c.checkNetworkConnectivity},
      {"检查后端服务器连通性...", "✓ 检查后端服务器: ", _c.checkBackendServer},
      {"检查游戏服务器连通性...", "✓ 检查游戏服务器: ", _c.checkGameServer},
      {"检查本地TTS功能...", "✓ 检查本地TTS: ", _c.checkTtsFunctionality},
      {"检查词书重复单词...", "✓ 检查词书重复单词: ", shared(&DataIntegrityChecker::checkDuplicateDictWords)},
      {"检查学习进度与学习记录是否自洽...", "✓ 检查学习进度与学习记录一致性: ", _c.checkStudyProgressConsistency},
      {"检查学习数据认知难度...", "✓ 检查学习数据认知难度: ", _c.checkLearningWordDifficulty},
  };
  std::exception_ptr failure;
  try {
    onProgress(0, "开始健康检查...", nullptr);
    co_await pause(200);
    int k = 0;
    for (const auto& step : steps) {
      ++k;
      // A null result marks the start of a step; the call after the check passes the findings
      // gathered so far.
      onProgress(k, step.text, nullptr);
      co_await pause(100);
      const auto stepStarted = Clock::now();
      // An empty check is skipped, yet its progress calls and log line still happen. The first
      // check to throw ends the loop, so later steps do not run, but earlier findings stay in the
      // result.
      if (step.check) co_await step.check(result, userId);
      log.d(std::string(step.label) + std::to_string(integrityElapsedMs(stepStarted)) + "ms");
      onProgress(k, step.text, &result);
      co_await pause(200);
    }
    // The total includes the pauses: with a scheduler, 200 ms plus 15 times 300 ms, so about 4700
    // ms on top of the checks, while the per-step times leave them out.
    log.i("✓ 健康检查完成，总耗时: " + std::to_string(integrityElapsedMs(started)) + "ms");
    onProgress(15, "检查完成！", &result);
    co_await pause(200);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log.e("用户数据完整性检查过程中出现错误", failure);
    result.addError("用户数据完整性检查过程中出现错误: " + engine::describeError(failure));
  }
  co_return result;
}

Task<IntegrityCheckResult> DataIntegrityChecker::performFullCheck() {
  IntegrityCheckResult result;
  std::exception_ptr failure;
  try {
    // Run one after another on the same result; if one throws, those after it are skipped and the
    // issues found before are returned with the error.
    co_await checkDictWordSequences(result);
    co_await checkDictWordCounts(result);
    co_await checkAllUserDbVersions(result);
    co_await checkCommonDictIntegrity(result);
    co_await checkSysDbVersion(result);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    Global::logger().e("完整性检查过程中出现错误", failure);
    result.addError("完整性检查过程中出现错误: " + engine::describeError(failure));
  }
  co_return result;
}

// The result and id are taken by value so that the coroutine keeps its own copies across
// suspensions.
Task<IntegrityFixResult> DataIntegrityChecker::autoFix(IntegrityCheckResult result, std::string userId) {
  namespace cat = integrity_category;
  IntegrityFixResult fix;
  auto own = [this](Task<void> (DataIntegrityChecker::*repair)(IntegrityFixResult&, const std::string&)) -> Repair {
    return [this, repair](IntegrityFixResult& f, const std::string& u) { return (this->*repair)(f, u); };
  };
  // The common book answers through its own result: a summary without error is a repair done.
  const Repair commonBook = [this](IntegrityFixResult& f, const std::string&) -> Task<void> {
    // Without the collaborator this repair leaves no entry at all, neither fixed nor error.
    if (!_c.repairSystemDictContent) co_return;
    // The captured `this` lives in the lambda object, not in the coroutine, so the copy held in
    // `order` must stay alive while the repair runs.
    const SystemDictRepairResult r = co_await _c.repairSystemDictContent("0");
    if (r.error) f.addError(r.summary());
    else f.addFixed(r.summary());
  };
  // Nothing is repaired here; the advice text is simply listed among the fixed entries.
  const Repair ttsAdvice = [](IntegrityFixResult& f, const std::string&) -> Task<void> {
    f.addFixed(kTtsAdvice);
    co_return;
  };
  struct Entry {
    const char* category;
    Repair repair;
    const char* prefix;
  };
  // Dependencies first: positions and counts before the books that rest on them.
  const Entry order[] = {
      {cat::dictWordSequence, own(&DataIntegrityChecker::fixDictWordSequences), "修复词典序号失败: "},
      {cat::dictWordCount, own(&DataIntegrityChecker::fixDictWordCounts), "修复单词数量失败: "},
      {cat::missingUserDict, _c.fixMissingUserDicts, "修复基础词书失败: "},
      {cat::sysDictMissingFallback, _c.fixSysDictMissingFallback, "修复底层托底失败: "},
      {cat::learningWordMissingMeaning, _c.fixLearningWordMissingMeaning, "修复学习单词释义失败: "},
      {cat::learningWordDifficulty, _c.fixLearningWordDifficulty, "修复学习数据认知难度失败: "},
      {cat::commonDictIntegrity, commonBook, "修复通用词典失败: "},
      {cat::userDbVersion, _c.fixUserDbVersions, "修复版本号异常失败: "},
      {cat::localTts, ttsAdvice, ""},
      {cat::studyProgressInconsistent, _c.fixStudyProgressConsistency, "修复学习进度与学习记录不一致失败: "},
  };
  std::exception_ptr global;
  try {
    for (const auto& e : order) {
      // Each repair runs at most once, however many issues share its category; issues whose
      // category is not in the table are left alone.
      if (!result.hasIssue(e.category) || !e.repair) continue;
      std::exception_ptr failure;
      // The inner try keeps one failed repair from stopping the ones after it.
      try {
        co_await e.repair(fix, userId);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        Global::logger().e(std::string(e.prefix) + engine::describeError(failure), failure);
        fix.addError(e.prefix + engine::describeError(failure));
      }
    }
  } catch (...) {
    global = std::current_exception();
  }
  if (global) fix.addError("自动修复过程中出现全局错误：" + engine::describeError(global));
  co_return fix;
}

}  // namespace vokra
