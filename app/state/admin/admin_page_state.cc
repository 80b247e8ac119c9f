/*
 * Drives the admin console page from a one-time role check to the badge fetch and the sync log
 * action. A passed check switches the phase to the console and starts the first fetch; both server
 * actions test that phase again before they call out. Each holds a reference to itself across its
 * awaits and looks at the shown flag after the server's answer, so a closed page is neither
 * changed nor given a message.
 */
#include "app/state/admin/admin_page_state.h"

#include <exception>

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/state/admin/admin_gate.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/errors.h"
#include "engine/async/runtime.h"

namespace vokra {

AdminPageState::AdminPageState(Deps deps) : _d(std::move(deps)) {}

void AdminPageState::start(Task<void> task) {
  // The captured reference keeps this object alive until the task has ended, even if the page lets
  // go of it first.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void AdminPageState::checkAdminPermission() {
  // The phase is decided by the first call alone; a user change afterwards does not reopen the
  // question.
  if (_checked) return;
  _checked = true;
  const auto user = _d.loggedInUser ? _d.loggedInUser() : nullptr;
  if (!AdminGate::isAdminUser(user.get())) {
    _phase = Phase::noPermission;
    _changed.emit();
    return;
  }
  UserVo admin;
  admin.id = user->id;
  admin.userName = user->userName;
  admin.nickName = user->nickName;
  admin.isAdmin = user->isAdmin;
  _admin = std::move(admin);
  _phase = Phase::console;
  _changed.emit();
  start(loadAdviceMsgCounts());
}

Task<void> AdminPageState::loadAdviceMsgCounts() {
  if (_phase != Phase::console) co_return;  // never a server call behind the gate
  auto self = shared_from_this();
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.getMsgCounts(std::string(kSystemUserId)));
    if (!_shown || !result.success) co_return;
    // The second number of the pair is the unread count; a successful answer without data counts
    // as 0.
    _unread = result.data ? result.data->second : 0;
    _changed.emit();
  } catch (...) {
    logDropped("the badge keeps its count; a failed fetch shows nothing");
  }
}

void AdminPageState::supportDeskClosed() {
  if (_shown) start(loadAdviceMsgCounts());
}

void AdminPageState::showComingSoon(const std::string& title) { _d.snack(title + " 功能开发中...", kComingSoonDuration); }

namespace {
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return engine::describeError(error);
  }
}
}  // namespace

Task<void> AdminPageState::reGenerateSystemSyncLogs() {
  if (_phase != Phase::console) co_return;
  auto self = shared_from_this();
  const bool confirmed = co_await _d.confirm(
      "生成同步日志", "确定要重新生成所有系统词书和词书分组的同步日志吗？这将使所有新版本客户端拉取到最新的词书和分组元数据。",
      "确定", false);
  // Declining ends here, before any server call or message.
  if (!confirmed) co_return;
  std::exception_ptr failure;
  try {
    const auto result = co_await _d.withApiLoading(_d.reGenerateSystemSyncLogs());
    // The request has already finished by now, so a closed page loses only the message.
    if (!_shown) co_return;
    if (result.success) {
      _d.snack("系统同步日志重新生成成功", SnackBars::kDefaultDuration);
    } else {
      _d.snack("操作失败: " + result.msg.value_or("未知错误"), SnackBars::kDefaultDuration);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && _shown) _d.snack("发生错误: " + errorText(failure), SnackBars::kDefaultDuration);
}

}  // namespace vokra
