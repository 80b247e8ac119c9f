#pragma once
// The reminder settings: the daily reminder's switch and time (stored and scheduled by
// NotificationUtil), the notification permission, and a test notification. The permission check and
// the test are single-flight; results that arrive after the page went are dropped.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/notifications/notification_permission.h"
#include "app/services/notifications/notification_util.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class ReminderSettingsState : public std::enable_shared_from_this<ReminderSettingsState> {
 public:
  struct Deps {
    std::function<bool()> isEnabled;
    std::function<ReminderTime()> time;
    std::function<Task<void>(bool enabled, int hour, int minute)> updateSettings;
    std::function<Task<void>()> showTestNotification;
    NotificationPermission& permission;
    std::function<void(const std::string&)> toastSuccess;
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> logWarning;
  };

  // Reads the switch and the time at once.
  explicit ReminderSettingsState(Deps deps);

  bool enabled() const { return _enabled; }
  ReminderTime time() const { return _time; }
  bool permissionGranted() const { return _permissionGranted; }
  bool checkingPermission() const { return _checkingPermission; }
  bool sendingTest() const { return _sendingTest; }
  // "HH:MM".
  static std::string formatTimeOfDay(ReminderTime t);
  std::string timeSubtitle() const;

  // Each starts its work and returns; the page rebuilds on `listen`.
  void checkPermission();
  void setEnabled(bool on);  // the switch
  void toggle();             // a tap elsewhere on the toggle row
  // The time picker's answer (none when cancelled); only while enabled, only a different time saves.
  void timePicked(std::optional<ReminderTime> picked);
  void sendTestNotification();
  void openSystemSettings();

  Task<void> checkPermissionNow();
  Task<void> saveSettings(std::optional<bool> newEnabled, std::optional<ReminderTime> newTime);
  Task<void> sendTestNotificationNow();

  // The page is gone: later results change nothing the page would show.
  void pageGone() { _shown = false; }

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void start(Task<void> task);

  Deps _d;
  bool _enabled;
  ReminderTime _time;
  bool _permissionGranted = true;
  bool _checkingPermission = false;
  bool _sendingTest = false;
  bool _shown = true;
  engine::Signal<> _changed;
};

}  // namespace vokra
