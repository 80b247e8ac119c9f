// The repairs of a finished run: whole categories on the server (from the app bar or one check's
// details) and one learning-progress row at a time.
#include <algorithm>

#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/admin/system_health/learning_progress_rows.h"
#include "app/state/admin/system_health/system_health_check_state.h"

namespace vokra {

namespace {

// Keeps the order in which categories are first met: issues in a, b, a give a, b. The linear
// search replaces a set so that this order survives.
std::vector<std::string> distinctCategories(const std::vector<SystemHealthCheckState::Issue>& issues) {
  std::vector<std::string> out;
  for (const auto& issue : issues)
    if (std::find(out.begin(), out.end(), issue.category) == out.end()) out.push_back(issue.category);
  return out;
}

// A count below 1, negative ones included, reads as nothing to repair; 3 reads "已修复 3 个问题".
std::string systemFixedText(std::int64_t fixedCount) {
  return fixedCount < 1 ? std::string("没有需要修复的问题") : "已修复 " + std::to_string(fixedCount) + " 个问题";
}

}  // namespace

Task<void> SystemHealthCheckState::runAutoFix() {
  // Held in the coroutine frame, so the state outlives each suspension even if the page drops its
  // own reference meanwhile.
  auto self = shared_from_this();
  if (!_shown || _isChecking) co_return;
  auto categories = autoFixableCategories();
  if (categories.empty()) co_return;
  if (_d.showFixProgress) _d.showFixProgress();
  co_await runFix(std::move(categories));
}

Task<void> SystemHealthCheckState::fixSystemIssues(std::vector<Issue> issues) {
  auto self = shared_from_this();
  if (!_shown || issues.empty()) co_return;
  // Without a confirm callback the answer is no and nothing is sent. The number asked about counts
  // issues, while the request names categories: three issues in two categories ask about 3 and
  // send 2.
  const bool yes = _d.confirmIssueFix ? co_await _d.confirmIssueFix(static_cast<int>(issues.size())) : false;
  // The page can go while the question is open, so _shown is read again after the wait.
  if (!yes || !_shown) co_return;
  if (_d.showFixProgress) _d.showFixProgress();
  co_await runFix(distinctCategories(issues));
}

// Expects the caller to have opened the progress dialog and closes it itself once the answer is
// in. The exception is only stored in the handler, so that success, refusal and failure all pass
// the same _shown check and the same closing step.
Task<void> SystemHealthCheckState::runFix(std::vector<std::string> categories) {
  auto self = shared_from_this();
  Result<SystemHealthFixResult> answer;
  std::exception_ptr failure;
  std::string stack;
  try {
    answer = co_await _d.autoFixSystemIssues(std::move(categories));
  } catch (...) {
    failure = std::current_exception();
    stack = engine::currentStackTrace();
  }
  // A page that went has closed its progress dialog with it.
  if (!_shown) co_return;
  // Comes before every outcome, so no result dialog or snack bar appears with the progress dialog
  // still open.
  if (_d.hideFixProgress) _d.hideFixProgress();
  if (failure) {
    Global::logger().e("修复系统问题失败", failure, stack);
    SnackBars::show("修复过程中出现错误: " + engine::describeError(failure), SnackBars::kDefaultDuration,
                    SnackBars::kFailureColour);
    co_return;
  }
  // A success without data goes the failure way too, because the count below is read from the
  // data.
  if (!answer.success || !answer.data) {
    if (_d.showFixFailed) co_await _d.showFixFailed(answer.msg.value_or("修复过程中出现未知错误"));
    co_return;
  }
  const bool again = _d.showFixDone ? co_await _d.showFixDone(systemFixedText(answer.data->fixedCount)) : false;
  // The new run goes on by itself; the dialog that started it is closed.
  if (again && _shown) engine::detachKeepingAlive(runSystemDiagnostic(), self);
}

// Repairs the one row the user confirmed, then runs the whole diagnostic again, so the page shows
// fresh findings instead of an edited old list.
Task<void> SystemHealthCheckState::repairLearningProgress(RepairRow row) {
  auto self = shared_from_this();
  if (!_shown) co_return;
  const bool yes = _d.confirmProgressRepair
                       ? co_await _d.confirmProgressRepair(system_health::progressRepairQuestion(row))
                       : false;
  if (!yes || !_shown) co_return;
  // Read after the confirmation, so it is the operator at the moment of sending; without the
  // callback the request carries no operator.
  const auto operatorUserId = _d.operatorUserId ? _d.operatorUserId() : std::nullopt;
  Result<RepairRow> answer;
  std::exception_ptr failure;
  try {
    answer = co_await _d.repairLearningProgress(row.userId, row.wordId, operatorUserId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Whether the call went through at all is told even after the page went.
  if (failure) {
    ToastUtil::error("修复失败: " + engine::describeError(failure));
    co_return;
  }
  // From here on a page that went hears nothing: a refusal or a success stays silent, unlike the
  // thrown failure above.
  if (!_shown) co_return;
  if (!answer.success) {
    ToastUtil::error("修复未执行：" + answer.msg.value_or(""));
    co_return;
  }
  ToastUtil::success(system_health::progressRepairedText(row, answer.data));
  // The details still show the rows of the old run, so they close before the new one starts.
  if (_d.closeDetails) _d.closeDetails();
  co_await runSystemDiagnostic();
}

}  // namespace vokra
