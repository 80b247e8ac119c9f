/*
 * Computes when the daily study reminder is due, picks a text for the learner's streak and passes
 * both to the notification backend. Initialization must come first, because it stores the time
 * zone without which scheduling fails. Settings live in preferences and are read afresh at each
 * scheduling, so a change is written before the reminder is set again. Clock, user, random pick
 * and backend come in as collaborators. Scheduling and cancelling log backend errors, while the
 * test notification also passes them to its caller.
 */
#include "app/services/notifications/notification_util.h"

#include <glib.h>

#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/guest_user.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/text.h"
#include "engine/channel.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The session's users row says today's study is done: finished, and last studied this business day.
bool finishedToday(const User& user, std::int64_t nowUs) {
  // A missing flag counts as unfinished, and a missing study date also gives false.
  return user.learningFinished.value_or(false) && user.lastLearningDate &&
         DateUtils::isSameBusinessDay(*user.lastLearningDate, DateTime::fromMicrosecondsSinceEpoch(nowUs));
}

std::string fill(std::string text, std::int64_t days) {
  for (const auto& [mark, value] : {std::pair<std::string, std::int64_t>{"<n+1>", days + 1}, {"<n>", days}}) {
    // The search resumes at the inserted number, which holds no mark, so the loop ends. With days
    // = 1, "第<n+1>天" becomes "第2天".
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), std::to_string(value));
  }
  return text;
}

// Picks the group by days: up to 0, 1–2, 3–5, 6–7, then 8 and more. Each group must keep at least
// one text, because the caller takes a remainder by its size. The vectors are static, so the
// returned reference stays valid.
const std::vector<const char*>& messagesFor(std::int64_t days) {
  static const std::vector<const char*> none = {"刚开始最关键，3分钟就够了", "已经帮你选好单词了，点开就能学",
                                                "别等明天，现在开始更容易坚持"};
  static const std::vector<const char*> first = {"你已经开始坚持了，别断在第<n+1>天", "很多人都卡在这里，你已经超过他们了",
                                                 "今天完成，你就领先80%的用户"};
  static const std::vector<const char*> early = {"再不学，打卡记录就要断了", "已经坚持<n>天，现在放弃最亏",
                                                 "今天不学 = 前面全白费", "你差一点就养成习惯了"};
  static const std::vector<const char*> week = {"再坚持1天，你就进入少数坚持下来的人了", "7天习惯马上达成，别在最后放弃",
                                                "你已经超过90%的用户"};
  static const std::vector<const char*> longer = {
      "辛辛苦苦坚持了 <n> 天，千万别在这里断了！", "今天不学 = 前面全白费，花几分钟保住打卡天数！",
      "你已经坚持<n>天，现在放弃最亏！",           "你已经进入极少数坚持下来的人了，继续保持！",
      "今天完成，继续领先95%的用户！",             "不积跬步无以至千里，每天3分钟就够了！"};
  if (days <= 0) return none;
  if (days <= 2) return first;
  if (days <= 5) return early;
  if (days <= 7) return week;
  return longer;
}

}  // namespace

NotificationUtil::Collaborators NotificationUtil::appCollaborators() {
  Collaborators c;
  c.backend = std::make_shared<GNotificationBackend>();
  c.localZoneAnswer = []() -> Task<std::string> {
    // An answer that is not a string is passed on as its JSON text, and the zone check in
    // initialize then decides on it.
    const auto answer = co_await engine::MethodChannel(engine::plugins::kTimezoneChannel).invokeMethod("getLocalTimezone");
    co_return answer.is_string() ? answer.get<std::string>() : answer.dump();
  };
  c.userId = [] { return Global::currentUserId; };
  c.user = [] { return Global::getLoggedInUser(); };
  c.nowUs = [] { return AppClock::now().microsecondsSinceEpoch(); };
  c.pick = [](std::size_t n) {
    // Seeded once and kept between calls. n must be at least 1, since n - 1 would wrap around at
    // 0.
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
  };
  return c;
}

NotificationUtil& NotificationUtil::instance() {
  static NotificationUtil util(appCollaborators());
  return util;
}

NotificationUtil::NotificationUtil(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Until something is saved, the reminder counts as enabled at 20:00.
bool NotificationUtil::isReminderEnabled() { return Prefs::read<bool>(kEnabledKey).value_or(true); }
int NotificationUtil::getReminderHour() { return Prefs::read<int>(kHourKey).value_or(20); }
int NotificationUtil::getReminderMinute() { return Prefs::read<int>(kMinuteKey).value_or(0); }

std::string NotificationUtil::zoneNameFrom(const std::string& answer) {
  const auto open = answer.find('(');
  const auto comma = open == std::string::npos ? std::string::npos : answer.find(',', open);
  // In "TimezoneInfo(Asia/Shanghai, x)" the bracket is at 12 and the comma at 26, so the 13
  // characters between them are the name. Text without a comma after the bracket, or with the
  // bracket at the very start, is returned unchanged.
  if (open != std::string::npos && open > 0 && comma != std::string::npos)
    return text::trim(answer.substr(open + 1, comma - open - 1));
  return answer;
}

// Works on the wall clock of the zone: it takes the calendar date there, sets hour and minute on
// it, and converts back to epoch microseconds. The hour must be 0–23 and the minute 0–59, or GLib
// makes no date.
std::int64_t NotificationUtil::reminderTarget(std::int64_t nowUs, const std::string& zone, ReminderTime at,
                                              bool finished) {
  GTimeZone* tz = g_time_zone_new_identifier(zone.c_str());
  if (!tz) throw std::runtime_error("未知的时区: " + zone);
  GDateTime* utc = g_date_time_new_from_unix_utc(nowUs / 1000000);
  GDateTime* now = g_date_time_to_timezone(utc, tz);
  // Just the date of this value is used below. The unfinished case takes an extra reference so
  // that the cleanup loop can release day and now separately.
  GDateTime* day = finished ? g_date_time_add_hours(now, 24) : g_date_time_ref(now);
  GDateTime* target = g_date_time_new(tz, g_date_time_get_year(day), g_date_time_get_month(day),
                                      g_date_time_get_day_of_month(day), at.hour, at.minute, 0);
  // With a reminder at 20:00, a now of exactly 20:00:00 keeps today, while half a second later
  // moves it to tomorrow.
  if (!finished && g_date_time_to_unix(target) * 1000000 < nowUs) {
    // Adds a calendar day rather than 24 hours, so the hour and minute hold across a clock change.
    GDateTime* next = g_date_time_add_days(target, 1);
    g_date_time_unref(target);
    target = next;
  }
  const std::int64_t result = g_date_time_to_unix(target) * 1000000;
  for (GDateTime* d : {utc, now, day, target}) g_date_time_unref(d);
  g_time_zone_unref(tz);
  return result;
}

std::string NotificationUtil::reminderMessage(const User* user, const std::function<std::size_t(std::size_t)>& pick) {
  std::int64_t days = 0;
  // A running streak wins over the learned days: streak 4 gives 4, streak 0 with 12 learned days
  // gives 12. Without a user the count stays 0.
  if (user) days = user->continuousDakaDayCount >= 1 ? user->continuousDakaDayCount : user->learnedDays;
  const auto& group = messagesFor(days);
  // The remainder keeps an oversized pick within the group: 7 of 3 texts becomes index 1.
  return fill(group[pick(group.size()) % group.size()], days);
}

Task<void> NotificationUtil::initialize() {
  try {
    const std::string zone = zoneNameFrom(co_await _c.localZoneAnswer());
    // Created just to test the name, so that an unknown zone is never stored.
    GTimeZone* tz = g_time_zone_new_identifier(zone.c_str());
    if (!tz) throw std::runtime_error("未知的时区: " + zone);
    g_time_zone_unref(tz);
    // Stored before the backend starts, so the zone remains known even when the backend then
    // throws.
    _zone = zone;
    _c.backend->initialize("Open notification");
    Global::logger().i("NotificationUtil initialized, zone " + *_zone);
  } catch (const std::exception& e) {
    Global::logger().e(std::string("NotificationUtil init failed: ") + e.what());
  }
}

Task<void> NotificationUtil::updateSettings(bool enabled, int hour, int minute) {
  // The writes are awaited first because schedule reads the enabled flag and the time back from
  // the preferences.
  co_await Prefs::write(kEnabledKey, enabled);
  co_await Prefs::write(kHourKey, hour);
  co_await Prefs::write(kMinuteKey, minute);
  if (enabled)
    co_await schedule();
  else
    cancel();
}

Task<void> NotificationUtil::schedule() {
  // A guest leaves before anything is touched, so an existing reminder is not cancelled here.
  if (_c.userId() == kGuestUserId) co_return;
  if (!isReminderEnabled()) {
    cancel();
    co_return;
  }
  const auto user = _c.user();
  const std::string message = reminderMessage(user.get(), _c.pick);
  const ReminderTime at = getReminderTime();
  try {
    // Removes the earlier reminder before the steps that can throw, so a failure does not leave
    // one at an outdated time.
    _c.backend->cancel(kDailyReminderId);
    if (!_zone) throw std::runtime_error("本地时区未初始化");
    // Read once, so the finished check and the target time judge the same instant.
    const std::int64_t now = _c.nowUs();
    const bool finished = user && finishedToday(*user, now);
    if (finished)
      Global::logger().i("NotificationUtil: 用户今日已完成学习，提醒顺延至明天 " + std::to_string(at.hour) + ":" +
                         twoDigits(at.minute));
    _c.backend->schedule(kDailyReminderId, reminderTarget(now, *_zone, at, finished), *_zone, kReminderTitle, message);
    Global::logger().i("Daily reminder scheduled at " + std::to_string(at.hour) + ":" + twoDigits(at.minute));
  } catch (const std::exception& e) {
    Global::logger().e(std::string("Failed to schedule daily reminder: ") + e.what());
  }
}

void NotificationUtil::cancel() {
  try {
    _c.backend->cancel(kDailyReminderId);
    Global::logger().i("Daily reminder cancelled");
  } catch (const std::exception& e) {
    Global::logger().e(std::string("Failed to cancel daily reminder: ") + e.what());
  }
}

// Consults neither the guest check nor the enabled setting, and works without a stored zone.
Task<void> NotificationUtil::showTest() {
  const auto user = _c.user();
  const std::string message = reminderMessage(user.get(), _c.pick);
  std::exception_ptr failure;
  try {
    co_await _c.backend->show(kTestNotificationId, kTestTitle, message);
    Global::logger().i("Test notification shown");
  } catch (const std::exception& e) {
    Global::logger().e(std::string("Failed to show test notification: ") + e.what());
    // Kept so that the caller receives the same exception after it has been logged.
    failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vokra
