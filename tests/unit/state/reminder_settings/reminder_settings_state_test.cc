// The reminder settings over recorded NotificationUtil calls and a scripted notification permission:
// the time and switch saved with their toasts, the permission banner, and the single-flight test
// notification with its failures.
#include "app/state/reminder_settings/reminder_settings_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using Calls = std::vector<std::string>;
using Status = NotificationPermissionStatus;

// Answers status and request from scripts (an empty script fails like a platform without the
// service); each answer comes one turn of the loop later.
class ScriptedPermission : public NotificationPermission {
 public:
  // The last entry of a script is never used up: a single status answers every later check until
  // the test assigns a new script.
  std::deque<Status> statuses, requests;
  int statusCalls = 0, requestCalls = 0;
  Task<Status> status() override {
    // Counted before the answer is awaited, so a check that fails counts as well.
    ++statusCalls;
    co_return co_await answer(statuses);
  }
  Task<Status> request() override {
    ++requestCalls;
    co_return co_await answer(requests);
  }
  Task<void> openAppSettings() override { co_return; }

 private:
  static Task<Status> answer(std::deque<Status>& script) {
    // The pause leaves the call unfinished while the test makes a second one; without it the
    // single-flight tests would have nothing to overlap. The script is read only afterwards.
    co_await engine::yieldToLoop();
    if (script.empty()) throw std::runtime_error("没有通知权限服务");
    const Status s = script.front();
    if (script.size() > 1) script.pop_front();
    co_return s;
  }
};

class ReminderSettings : public testing::Test {
 protected:
  // Builds a state whose callbacks write into the fixture's lists, so they must not run after the
  // fixture is gone. A null platform selects the scripted permission. The default time is taken as
  // 20:00, which the last test sees in its saved call.
  std::shared_ptr<ReminderSettingsState> make(bool enabled = true, ReminderTime at = {},
                                              NotificationPermission* platform = nullptr) {
    return std::make_shared<ReminderSettingsState>(ReminderSettingsState::Deps{
        .isEnabled = [enabled] { return enabled; },
        .time = [at] { return at; },
        .updateSettings =
            [this](bool on, int h, int m) -> Task<void> {
          co_await engine::yieldToLoop();  // the preferences are written
          // Recorded only after the loop has turned, so calls stays empty until settle() runs. The
          // numbers are not padded: 07:05 is logged as 7:5.
          calls.push_back(std::string(on ? "on " : "off ") + std::to_string(h) + ":" + std::to_string(m));
        },
        .showTestNotification = [this]() -> Task<void> {
          // Recorded before the failure is thrown, so a failing notification still leaves "test"
          // in calls.
          calls.push_back("test");
          if (testFails) throw std::runtime_error("没有可用的桌面通知服务");
          co_return;
        },
        .permission = platform ? *platform : permission,
        .toastSuccess = [this](const std::string& t) { toasts.push_back("ok " + t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .logWarning = [this](const std::string& t) { warnings.push_back(t); },
    });
  }
  // Many tests check that something did not happen, which gives no condition to wait for, so the
  // loop simply runs for a fixed 30 ms.
  void settle() { test::iterateFor(std::chrono::milliseconds(30)); }

  ScriptedPermission permission;
  bool testFails = false;
  Calls calls, toasts, warnings;
};

TEST_F(ReminderSettings, TimesReadWithTwoDigits) {
  EXPECT_EQ(ReminderSettingsState::formatTimeOfDay({20, 0}), "20:00");
  EXPECT_EQ(ReminderSettingsState::formatTimeOfDay({7, 5}), "07:05");
  EXPECT_EQ(ReminderSettingsState::formatTimeOfDay({0, 59}), "00:59");
}

TEST_F(ReminderSettings, APickedTimeIsSavedOnlyWhenEnabledAndDifferent) {
  auto s = make(true, {20, 0});
  // Neither no time at all nor the time already set may lead to a write or a toast; settle() gives
  // a wrong one the chance to appear.
  s->timePicked(std::nullopt);
  s->timePicked(ReminderTime{20, 0});
  settle();
  EXPECT_TRUE(calls.empty());
  s->timePicked(ReminderTime{7, 5});
  EXPECT_EQ(s->time(), (ReminderTime{7, 5})) << "shown at once";
  settle();
  EXPECT_EQ(calls, Calls{"on 7:5"});
  EXPECT_EQ(toasts, Calls{"ok 学习提醒已更新"});

  // With the reminder off a new time is not written, so calls still holds only the entry from the
  // first state.
  auto off = make(false, {20, 0});
  off->timePicked(ReminderTime{8, 0});
  settle();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ReminderSettings, SwitchingOffKeepsTheTime) {
  auto s = make(true, {7, 5});
  EXPECT_EQ(s->timeSubtitle(), "将在每天此时发送提醒通知");
  // The switch is saved together with the unchanged time. That is why switching on again below can
  // write 7:5 without a new choice.
  s->setEnabled(false);
  settle();
  EXPECT_FALSE(s->enabled());
  EXPECT_EQ(s->timeSubtitle(), "已关闭提醒");
  EXPECT_EQ(calls, Calls{"off 7:5"});
  EXPECT_EQ(toasts, Calls{"ok 学习提醒已关闭"});
  s->toggle();  // a tap on the row
  settle();
  EXPECT_TRUE(s->enabled());
  EXPECT_EQ(calls.back(), "on 7:5");
}

TEST_F(ReminderSettings, ThePermissionBannerFollowsTheChecks) {
  auto s = make();
  // Both scripts are still empty here, so the check throws. The granted flag keeps its initial
  // true and no banner appears because of a missing service.
  s->checkPermission();  // no service: a warning, the page works on
  settle();
  EXPECT_TRUE(s->permissionGranted());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "检查通知权限失败: 没有通知权限服务");

  permission.statuses = {Status::denied};
  s->checkPermission();
  s->checkPermission();  // while one runs: ignored
  settle();
  // One call comes from the failed check above and one from the pair here, so the second of the
  // pair never reached the service.
  EXPECT_EQ(permission.statusCalls, 2);
  EXPECT_FALSE(s->permissionGranted());
  permission.statuses = {Status::provisional};  // allowed in the system settings, then back
  s->checkPermission();
  settle();
  EXPECT_TRUE(s->permissionGranted());
}

TEST_F(ReminderSettings, TheTestNotificationIsSentOnceAndItsFailuresAreToasted) {
  struct Case {
    const char* name;
    // An empty requests script is itself a check: if a request were made although the status is
    // granted, it would throw and the success toast would not come.
    std::deque<Status> statuses, requests;
    bool testFails;
    Calls calls, toasts;
  } cases[] = {
      {"no permission service", {}, {}, false, {}, {"error 发送测试通知失败: 没有通知权限服务"}},
      {"granted", {Status::granted}, {}, false, {"test"}, {"ok 测试通知已发出，请查看通知栏"}},
      {"granted on request", {Status::denied}, {Status::limited}, false, {"test"}, {"ok 测试通知已发出，请查看通知栏"}},
      {"refused", {Status::denied}, {Status::permanentlyDenied}, false, {}, {"error 未获得通知权限，请在系统设置中允许通知"}},
      {"the notification fails", {Status::granted}, {}, true, {"test"}, {"error 发送测试通知失败: 没有可用的桌面通知服务"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The permission object and the lists belong to the fixture and are shared by all cases, so
    // each case sets or clears them before it builds its own state.
    permission.statuses = c.statuses;
    permission.requests = c.requests;
    testFails = c.testFails;
    calls.clear();
    toasts.clear();
    auto s = make();
    s->sendTestNotification();
    // The flag is set within the call itself, before the loop turns. This is what lets the tap
    // that follows be ignored; otherwise "test" would be recorded twice in the granted case.
    EXPECT_TRUE(s->sendingTest());
    s->sendTestNotification();  // a second quick tap
    settle();
    EXPECT_FALSE(s->sendingTest());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(toasts, c.toasts);
  }
}

// This desktop's own permission channel, which nothing answers: the learner reads Chinese, not the
// channel's developer text.
TEST_F(ReminderSettings, WithoutAPermissionServiceTheTestFailsInWordsTheLearnerReads) {
  auto s = make(true, {}, &NotificationPermission::platform());
  s->sendTestNotification();
  // How long the real channel takes to fail is not fixed, so the test waits for the flag to fall,
  // up to 2 s, rather than for a set time.
  test::iterateUntil([&] { return !s->sendingTest(); }, std::chrono::seconds(2));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(toasts, Calls{"error 发送测试通知失败: 没有通知权限服务"});
}

TEST_F(ReminderSettings, NothingIsToastedOnceThePageWent) {
  permission.statuses = {Status::granted};
  auto s = make();
  s->sendTestNotification();
  s->setEnabled(false);
  // The page goes before the loop has turned, with both operations under way. They still run to
  // their end, so the setting is saved and the notification sent; only the toasts are dropped.
  s->pageGone();
  settle();
  // The two operations run side by side and their order does not matter here, so the calls are
  // sorted before the comparison.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (Calls{"off 20:0", "test"}));
  EXPECT_TRUE(toasts.empty());
}

}  // namespace
}  // namespace vokra
