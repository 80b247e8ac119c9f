/*
 * Checks how the daily study reminder is timed, worded and handed to a notification backend. The
 * rule tests call static functions on plain values. Two fixture tests build their objects through
 * make(), whose lambdas read the fixture's user id, user and clock when called, so a test can
 * change a field and schedule again with the same object. Results are read from two shared
 * records: the backend's list of calls and the collected log messages. initialize() has to come
 * before schedule(), because scheduling needs the zone it finds.
 */
#include "app/services/notifications/notification_util.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/util/date_time.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// The offset is part of the text, so 2024-05-10T08:00:00+08:00 and 2024-05-10T00:00:00Z give the
// same number and the result does not depend on the machine's zone.
std::int64_t usAt(const char* iso) { return DateTime::parse(iso).microsecondsSinceEpoch(); }

// Turns a call into one line of text, so a test can compare both the calls and their order with a
// plain list. With a failure flag set, the method throws before it records, so the failed call
// leaves no line.
class RecordingBackend : public NotificationBackend {
 public:
  void initialize(const std::string& action) override { calls.push_back("init " + action); }
  Task<void> show(int id, const std::string& title, const std::string& body) override {
    // show() is a coroutine, so this error reaches whoever awaits the task, while schedule()
    // throws straight at its caller.
    if (failShow) throw std::runtime_error("no service");
    calls.push_back("show " + std::to_string(id) + " " + title + " / " + body);
    co_return;
  }
  void schedule(int id, std::int64_t atUs, const std::string& zone, const std::string&, const std::string& body) override {
    if (failSchedule) throw std::runtime_error("not supported");
    // The instant is written in UTC: 20:00 in Shanghai appears as 12:00:00.000Z. The title is not
    // recorded.
    calls.push_back("schedule " + std::to_string(id) + " " + DateTime::fromMicrosecondsSinceEpoch(atUs, true).toIso8601String() +
                    " " + zone + " / " + body);
  }
  void cancel(int id) override { calls.push_back("cancel " + std::to_string(id)); }
  std::vector<std::string> calls;
  bool failShow = false;
  bool failSchedule = false;
};

class NotificationUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    // _logs is declared last and so destroyed first, before the vector this listener writes to.
    _logs = Global::logger().listen([this](const LogEntry& e) { logs.push_back(e.message); });
  }

  // Objects made in one test share the fixture's backend, so a failure flag set on it affects them
  // together. The zone answer is copied and stays fixed for the object; an empty one makes the
  // lookup throw.
  NotificationUtil make(std::string zoneAnswer = "Asia/Shanghai") {
    NotificationUtil::Collaborators c;
    c.backend = backend;
    // This lambda is a coroutine that reads zoneAnswer from the closure, not from its own frame,
    // so the stored function must outlive the task it returns.
    c.localZoneAnswer = [zoneAnswer]() -> Task<std::string> {
      if (zoneAnswer.empty()) throw std::runtime_error("no plugin");
      co_return zoneAnswer;
    };
    c.userId = [this] { return userId; };
    c.user = [this] { return user; };
    c.nowUs = [this] { return now; };
    // Picks the second text of a group, which makes the wording in the expected calls predictable.
    c.pick = [](std::size_t) { return std::size_t{1}; };
    return NotificationUtil(c);
  }
  bool logged(const std::string& text) const {
    for (const auto& l : logs)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::optional<std::string> userId = "u1";
  std::shared_ptr<User> user;
  // 08:00 in Shanghai lies before both reminder times used below, 20:00 and 9:05, so only a
  // finished day can push the reminder to tomorrow.
  std::int64_t now = usAt("2024-05-10T08:00:00+08:00");
  std::vector<std::string> logs;

 private:
  test::PrefsHome _prefs;
  engine::Subscription _logs;
};

TEST(NotificationUtilRules, ReminderTarget) {
  struct Case {
    const char* what;
    const char* now;
    const char* zone;
    ReminderTime at;
    bool finished;
    const char* target;
  };
  // The target is today's reminder time in the given zone, or tomorrow's once it has passed or
  // today's study is done; the exact minute still counts as ahead. For New York, 09:00+08:00 is
  // 21:00 on 9 May there, past 20:00, so the target is 10 May. For Berlin the wall time is kept
  // over the clock change, so the target is 22 hours ahead, not 23.
  const std::vector<Case> cases = {
      {"later today", "2024-05-10T08:00:00+08:00", "Asia/Shanghai", {20, 0}, false, "2024-05-10T20:00:00+08:00"},
      {"passed today", "2024-05-10T21:30:00+08:00", "Asia/Shanghai", {20, 0}, false, "2024-05-11T20:00:00+08:00"},
      {"finished today", "2024-05-10T08:00:00+08:00", "Asia/Shanghai", {20, 0}, true, "2024-05-11T20:00:00+08:00"},
      {"the very minute", "2024-05-10T20:00:00+08:00", "Asia/Shanghai", {20, 0}, false, "2024-05-10T20:00:00+08:00"},
      {"month end", "2024-05-31T23:00:00+08:00", "Asia/Shanghai", {7, 5}, false, "2024-06-01T07:05:00+08:00"},
      {"the plugin's zone, not TZ", "2024-05-10T09:00:00+08:00", "America/New_York", {20, 0}, false,
       "2024-05-10T20:00:00-04:00"},
      {"over the change to summer time", "2024-03-30T21:00:00+01:00", "Europe/Berlin", {20, 0}, false,
       "2024-03-31T20:00:00+02:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NotificationUtil::reminderTarget(usAt(c.now), c.zone, c.at, c.finished), usAt(c.target));
  }
  // An unknown zone name throws instead of falling back to some other zone.
  EXPECT_THROW(NotificationUtil::reminderTarget(0, "Nowhere/Land", {}, false), std::runtime_error);
}

TEST(NotificationUtilRules, ZoneNames) {
  EXPECT_EQ(NotificationUtil::zoneNameFrom("Asia/Shanghai"), "Asia/Shanghai");
  // In the descriptive form the name is what stands between the parenthesis and the first comma,
  // with the spaces trimmed.
  EXPECT_EQ(NotificationUtil::zoneNameFrom("TimezoneInfo( Europe/Berlin , [CET, CEST])"), "Europe/Berlin");
  EXPECT_EQ(NotificationUtil::zoneNameFrom("UTC"), "UTC");
}

TEST(NotificationUtilRules, MessageForTheStreak) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::int64_t, std::int64_t>> streakAndDays;
    std::vector<std::string> group;
  };
  // The streak decides the group, and learned days count only when the streak is 0: {0, 5} is
  // worded as 5 days, while {2, 40} still gets the texts about day 3. A user with neither gets the
  // same texts as no user.
  const std::vector<Case> cases = {
      {"no user", std::nullopt, {"刚开始最关键，3分钟就够了", "已经帮你选好单词了，点开就能学", "别等明天，现在开始更容易坚持"}},
      {"nothing yet", std::pair{0, 0}, {"刚开始最关键，3分钟就够了", "已经帮你选好单词了，点开就能学", "别等明天，现在开始更容易坚持"}},
      {"streak 2", std::pair{2, 40}, {"你已经开始坚持了，别断在第3天", "很多人都卡在这里，你已经超过他们了", "今天完成，你就领先80%的用户"}},
      {"no streak, 5 learned days", std::pair{0, 5},
       {"再不学，打卡记录就要断了", "已经坚持5天，现在放弃最亏", "今天不学 = 前面全白费", "你差一点就养成习惯了"}},
      {"streak 7", std::pair{7, 0},
       {"再坚持1天，你就进入少数坚持下来的人了", "7天习惯马上达成，别在最后放弃", "你已经超过90%的用户"}},
      {"streak 1000", std::pair{1000, 3},
       {"辛辛苦苦坚持了 1000 天，千万别在这里断了！", "今天不学 = 前面全白费，花几分钟保住打卡天数！",
        "你已经坚持1000天，现在放弃最亏！", "你已经进入极少数坚持下来的人了，继续保持！", "今天完成，继续领先95%的用户！",
        "不积跬步无以至千里，每天3分钟就够了！"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    User u;
    if (c.streakAndDays) {
      u.continuousDakaDayCount = c.streakAndDays->first;
      u.learnedDays = c.streakAndDays->second;
    }
    std::size_t offered = 0;
    std::vector<std::string> texts;
    // The picker receives the group's size and returns an index, so stepping i through the group
    // collects its texts in order. A group longer than expected shows only in the offered size.
    for (std::size_t i = 0; i < c.group.size(); ++i)
      texts.push_back(NotificationUtil::reminderMessage(c.streakAndDays ? &u : nullptr, [&](std::size_t n) {
        offered = n;
        return i;
      }));
    EXPECT_EQ(offered, c.group.size());
    EXPECT_EQ(texts, c.group);
  }
}

TEST_F(NotificationUtilTest, SchedulingFollowsTheSettingsAndTheSession) {
  auto util = make();
  test::runUntilComplete(util.initialize());
  EXPECT_EQ(util.localZone(), "Asia/Shanghai");
  EXPECT_EQ(backend->calls, std::vector<std::string>{"init Open notification"});
  EXPECT_EQ(NotificationUtil::getReminderTime(), (ReminderTime{20, 0}));
  EXPECT_TRUE(NotificationUtil::isReminderEnabled());

  backend->calls.clear();
  test::runUntilComplete(util.schedule());
  // The old reminder is cancelled first, so id 0 never has two pending.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{
                                "cancel 0", "schedule 0 2024-05-10T12:00:00.000Z Asia/Shanghai / 已经帮你选好单词了，点开就能学"}));
  EXPECT_TRUE(logged("Daily reminder scheduled at 20:00"));

  // Finished today: tomorrow, whatever the hour.
  user = std::make_shared<User>();
  user->continuousDakaDayCount = 3;
  user->learningFinished = true;
  // 07:00 counts as today, while 02:00 on the same date, used further down, belongs to the
  // previous business day.
  user->lastLearningDate = DateTime::parse("2024-05-10T07:00:00+08:00").toLocal();
  backend->calls.clear();
  test::runUntilComplete(util.updateSettings(true, 9, 5));
  EXPECT_EQ(NotificationUtil::getReminderTime(), (ReminderTime{9, 5}));
  // 9:05 in Shanghai is 01:05 UTC; the finished day moves it from 10 to 11 May.
  EXPECT_EQ(backend->calls, (std::vector<std::string>{
                                "cancel 0", "schedule 0 2024-05-11T01:05:00.000Z Asia/Shanghai / 已经坚持3天，现在放弃最亏"}));
  EXPECT_TRUE(logged("NotificationUtil: 用户今日已完成学习，提醒顺延至明天 9:05"));

  // Finished on an earlier business day counts as not finished.
  user->lastLearningDate = DateTime::parse("2024-05-10T02:00:00+08:00").toLocal();
  backend->calls.clear();
  test::runUntilComplete(util.schedule());
  // The 35 characters are "schedule 0 " (11) and the timestamp (24); zone and message are not
  // compared here.
  EXPECT_EQ(backend->calls.at(1).substr(0, 35), "schedule 0 2024-05-10T01:05:00.000Z");  // 09:05 today is still ahead

  backend->calls.clear();
  test::runUntilComplete(util.updateSettings(false, 9, 5));
  EXPECT_FALSE(NotificationUtil::isReminderEnabled());
  // Switching the reminder off still cancels, so one scheduled earlier does not fire.
  EXPECT_EQ(backend->calls, std::vector<std::string>{"cancel 0"});
  backend->calls.clear();
  test::runUntilComplete(util.schedule());
  EXPECT_EQ(backend->calls, std::vector<std::string>{"cancel 0"});

  userId = "guest";
  // Enabled again, so the guest id alone explains why nothing is called below, not even a cancel.
  test::runUntilComplete(Prefs::write(NotificationUtil::kEnabledKey, true));
  backend->calls.clear();
  test::runUntilComplete(util.schedule());
  EXPECT_TRUE(backend->calls.empty());
}

TEST_F(NotificationUtilTest, FailuresAreLoggedAndStartUpGoesOn) {
  auto util = make("");
  test::runUntilComplete(util.initialize());
  EXPECT_TRUE(logged("NotificationUtil init failed: no plugin"));
  EXPECT_FALSE(util.localZone());
  test::runUntilComplete(util.schedule());  // no zone: fails in its own step
  EXPECT_TRUE(logged("Failed to schedule daily reminder: "));

  auto unknown = make("TimezoneInfo(Mars/Olympus, x)");
  test::runUntilComplete(unknown.initialize());
  // The name is extracted, but no such zone exists, so it is not kept.
  EXPECT_FALSE(unknown.localZone());

  auto linux = make();
  test::runUntilComplete(linux.initialize());
  backend->failSchedule = true;
  // Drops the earlier scheduling failure, so the line found below comes from this call.
  logs.clear();
  EXPECT_NO_THROW(test::runUntilComplete(linux.schedule()));
  EXPECT_TRUE(logged("Failed to schedule daily reminder: not supported"));

  backend->failShow = true;
  // Unlike schedule(), which only logs, showTest() logs and passes the error on to its caller.
  EXPECT_THROW(test::runUntilComplete(linux.showTest()), std::runtime_error);
  EXPECT_TRUE(logged("Failed to show test notification: no service"));
  backend->failShow = false;
  test::runUntilComplete(linux.showTest());
  // Id 999 keeps the test notification apart from the daily reminder's id 0.
  EXPECT_EQ(backend->calls.back(), "show 999 嘟嘟单词 - 学习提醒测试 / 已经帮你选好单词了，点开就能学");
}

TEST_F(NotificationUtilTest, DesktopBackendCannotScheduleAndNeedsAService) {
  GNotificationBackend desktop;
  EXPECT_THROW(desktop.schedule(0, 0, "UTC", "t", "b"), std::runtime_error);
  // The test process registers no application, so nothing can be shown.
  EXPECT_THROW(desktop.initialize("Open notification"), std::runtime_error);
  EXPECT_THROW(test::runUntilComplete(desktop.show(999, "t", "b")), std::runtime_error);
  // Cancelling is harmless even where showing and scheduling throw.
  EXPECT_NO_THROW(desktop.cancel(0));
}

}  // namespace
}  // namespace vokra
