/*
 * Runs the reminder page's work as tasks: permission check, saving of switch and time, and test
 * notification. The void methods wrap the coroutines in start(), which keeps the state alive until
 * they end. Each coroutine checks _shown after its waits before it shows a result, while saved
 * settings appear on the page before the write is awaited.
 */
#include "app/state/reminder_settings/reminder_settings_state.h"

#include "app/global.h"
#include "app/services/toast_util.h"
#include "engine/channel.h"

namespace vokra {

namespace {

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// What the learner reads of a failure. A platform without the permission service (this desktop)
// answers with the channel's missing-implementation error, whose text is meant for developers.
std::string failureText(std::exception_ptr error) {
  try {
    // Rethrown so that the handlers below can sort the stored error by its type.
    std::rethrow_exception(error);
  } catch (const engine::MissingPluginException& e) {
    // Another channel's missing implementation keeps its general description; only the permission
    // channel gets the learner's wording.
    if (e.channel() == NotificationPermission::kChannel) return "没有通知权限服务";
    return engine::describeError(error);
  } catch (...) {
    return engine::describeError(error);
  }
}

}  // namespace

// _d is declared before _enabled and _time and so is initialised first; the two read from _d
// because deps has already been moved from.
ReminderSettingsState::ReminderSettingsState(Deps deps)
    : _d(std::move(deps)), _enabled(_d.isEnabled()), _time(_d.time()) {}

std::string ReminderSettingsState::formatTimeOfDay(ReminderTime t) { return twoDigits(t.hour) + ":" + twoDigits(t.minute); }

std::string ReminderSettingsState::timeSubtitle() const { return _enabled ? "将在每天此时发送提醒通知" : "已关闭提醒"; }

void ReminderSettingsState::start(Task<void> task) {
  // The task keeps the state; a failure (a preference write) goes to the uncaught-error handler.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void ReminderSettingsState::checkPermission() { start(checkPermissionNow()); }
void ReminderSettingsState::setEnabled(bool on) { start(saveSettings(on, std::nullopt)); }
void ReminderSettingsState::toggle() { setEnabled(!_enabled); }
void ReminderSettingsState::sendTestNotification() { start(sendTestNotificationNow()); }

void ReminderSettingsState::timePicked(std::optional<ReminderTime> picked) {
  // Picking the time already set saves nothing, so no toast appears for it.
  if (!_enabled || !picked || *picked == _time) return;
  start(saveSettings(std::nullopt, *picked));
}

void ReminderSettingsState::openSystemSettings() {
  auto self = shared_from_this();
  engine::startTask(_d.permission.openAppSettings(), [self](std::exception_ptr error) {
    if (error) self->_d.logWarning("打开系统通知设置失败: " + engine::describeError(error));
  });
}

Task<void> ReminderSettingsState::checkPermissionNow() {
  if (_checkingPermission) co_return;
  _checkingPermission = true;
  try {
    const auto status = co_await _d.permission.status();
    if (_shown) {
      _permissionGranted = allowsNotifications(status);
      _changed.emit();
    }
  } catch (...) {
    _d.logWarning("检查通知权限失败: " + engine::describeError(std::current_exception()));
  }
  // Reached after a failure too, since the handler above swallows it; otherwise one failed check
  // would block later ones.
  _checkingPermission = false;
}

Task<void> ReminderSettingsState::saveSettings(std::optional<bool> newEnabled, std::optional<ReminderTime> newTime) {
  // A missing argument keeps the current value: setEnabled(false) with the time at 20:30 saves
  // false, 20, 30.
  const bool on = newEnabled.value_or(_enabled);
  const ReminderTime at = newTime.value_or(_time);
  _enabled = on;
  _time = at;
  _changed.emit();
  co_await _d.updateSettings(on, at.hour, at.minute);
  if (_shown) _d.toastSuccess(on ? "学习提醒已更新" : "学习提醒已关闭");
}

Task<void> ReminderSettingsState::sendTestNotificationNow() {
  if (_sendingTest) co_return;
  _sendingTest = true;
  _changed.emit();
  try {
    bool allowed = allowsNotifications(co_await _d.permission.status());
    // The system is asked only when the current status does not already allow notifications.
    if (!allowed) allowed = allowsNotifications(co_await _d.permission.request());
    if (!allowed) {
      if (_shown) _d.toastError("未获得通知权限，请在系统设置中允许通知");
    } else {
      co_await _d.showTestNotification();
      if (_shown) _d.toastSuccess("测试通知已发出，请查看通知栏");
    }
  } catch (...) {
    if (_shown) _d.toastError("发送测试通知失败: " + failureText(std::current_exception()));
  }
  if (_shown) {
    _sendingTest = false;
    _changed.emit();
  }
}

}  // namespace vokra
