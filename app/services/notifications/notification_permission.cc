/*
 * Asks the platform for the notification permission over a method channel and turns its text
 * answers into enum values. The three public operations share one private call, which first lets
 * the loop turn and then sends the method name. Errors from the channel or from an unknown answer
 * travel through the awaited task to the caller.
 */
#include "app/services/notifications/notification_permission.h"

#include <stdexcept>
#include <string>

#include "engine/async/runtime.h"
#include "engine/channel.h"

namespace vokra {

namespace {

NotificationPermissionStatus statusNamed(const engine::Json& answer) {
  const std::string name = answer.is_string() ? answer.get<std::string>() : std::string();
  if (name == "granted") return NotificationPermissionStatus::granted;
  if (name == "limited") return NotificationPermissionStatus::limited;
  if (name == "provisional") return NotificationPermissionStatus::provisional;
  if (name == "permanentlyDenied") return NotificationPermissionStatus::permanentlyDenied;
  if (name == "restricted") return NotificationPermissionStatus::restricted;
  if (name == "denied") return NotificationPermissionStatus::denied;
  // A non-string answer ends here too: null leaves the name empty and is reported as "null".
  throw std::runtime_error("未知的通知权限状态: " + answer.dump());
}

// Platform replies come on a later turn of the loop, also a failure for want of a native side.
class ChannelNotificationPermission final : public NotificationPermission {
 public:
  Task<NotificationPermissionStatus> status() override { co_return statusNamed(co_await call("checkStatus")); }
  Task<NotificationPermissionStatus> request() override { co_return statusNamed(co_await call("request")); }
  Task<void> openAppSettings() override { co_await call("openAppSettings"); }

 private:
  // The name is taken by value because the coroutine suspends before using it.
  Task<engine::Json> call(std::string method) {
    co_await engine::yieldToLoop();
    co_return co_await _channel.invokeMethod(std::move(method));
  }

  engine::MethodChannel _channel{kChannel};
};

}  // namespace

// Built on the first call and shared by later callers, who hold a reference and do not own it.
NotificationPermission& NotificationPermission::platform() {
  static ChannelNotificationPermission permission;
  return permission;
}

}  // namespace vokra
