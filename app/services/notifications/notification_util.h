#pragma once
// The one daily study reminder (notification 0) at the hour and minute the learner sets, with a short
// text for the learner's streak, and the immediate test notification (999) of the reminder settings.
// The reminder is scheduled again after start-up, on every settings change and when the day's study
// is finished, so a learner who has studied today is reminded tomorrow. Where the service cannot
// schedule (Linux), each attempt is logged and nothing fires; settings are stored all the same.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/services/notifications/notification_backend.h"
#include "engine/async/task.h"

namespace vokra {

struct User;

struct ReminderTime {
  int hour = 20;
  int minute = 0;
  bool operator==(const ReminderTime&) const = default;
};

class NotificationUtil {
 public:
  static constexpr int kDailyReminderId = 0;
  static constexpr int kTestNotificationId = 999;
  static constexpr const char* kEnabledKey = "setting_daily_reminder_enabled";
  static constexpr const char* kHourKey = "setting_daily_reminder_hour";
  static constexpr const char* kMinuteKey = "setting_daily_reminder_minute";
  static constexpr const char* kReminderTitle = "嘟嘟单词 - 学习提醒";
  static constexpr const char* kTestTitle = "嘟嘟单词 - 学习提醒测试";

  struct Collaborators {
    std::shared_ptr<NotificationBackend> backend;
    std::function<Task<std::string>()> localZoneAnswer;  // the time-zone plugin's answer, as text
    std::function<std::optional<std::string>()> userId;  // the session's user id
    std::function<std::shared_ptr<User>()> user;         // the cached users row
    std::function<std::int64_t()> nowUs;                 // epoch microseconds
    std::function<std::size_t(std::size_t)> pick;        // an index below n, each equally likely
  };
  // GNotification, the time-zone plugin, Global's session, AppClock and a random pick.
  static Collaborators appCollaborators();

  explicit NotificationUtil(Collaborators collaborators);

  Task<void> initialize();
  Task<void> updateSettings(bool enabled, int hour, int minute);
  Task<void> schedule();
  void cancel();
  Task<void> showTest();
  const std::optional<std::string>& localZone() const { return _zone; }

  // The process's instance and the static front the screens call.
  static NotificationUtil& instance();
  static Task<void> init() { return instance().initialize(); }
  static bool isReminderEnabled();
  static int getReminderHour();
  static int getReminderMinute();
  static ReminderTime getReminderTime() { return {getReminderHour(), getReminderMinute()}; }
  static Task<void> updateReminderSettings(bool enabled, int hour, int minute) {
    return instance().updateSettings(enabled, hour, minute);
  }
  static Task<void> scheduleDailyReminder() { return instance().schedule(); }
  static Task<void> cancelDailyReminder() {
    instance().cancel();
    co_return;
  }
  static Task<void> showTestNotification() { return instance().showTest(); }

  // The zone name in the plugin's answer: "Asia/Shanghai", or the name inside a record form
  // "TimezoneInfo(Asia/Shanghai, …)".
  static std::string zoneNameFrom(const std::string& answer);
  // When the next reminder fires (epoch microseconds), chosen in `zone`: today at hour:minute, or
  // tomorrow when that has passed or today's study is finished. Throws for an unknown zone.
  static std::int64_t reminderTarget(std::int64_t nowUs, const std::string& zone, ReminderTime at, bool finishedToday);
  // One text of the group for the learner's streak (or learned days), with the day numbers filled in.
  static std::string reminderMessage(const User* user, const std::function<std::size_t(std::size_t)>& pick);

 private:
  Collaborators _c;
  std::optional<std::string> _zone;
};

}  // namespace vokra
