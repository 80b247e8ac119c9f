// The reminder settings page over the real preference store and NotificationUtil, as on the Linux
// desktop: nothing answers the permission queries and nothing can be scheduled, so the settings are
// stored, the page works on without a banner and the test notification fails with a toast.
#include "app/page/reminder_settings/reminder_settings_page.h"

#include <gtest/gtest.h>

#include "app/my_app.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/startup/screen_wiring.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

class ReminderPage : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    ToastUtil::install(nullptr);
  }
  ReminderSettingsPage& show() {
    page = Gtk::make_managed<ReminderSettingsPage>(
        std::make_shared<ReminderSettingsState>(reminderSettingsAppDeps()), &lifecycle);
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *page;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  Gtk::Switch& toggle() { return *dynamic_cast<Gtk::Switch*>(ui.find("e2e_reminder_switch")); }

  test::PrefsHome home;
  test::DialogTestWindow ui;
  AppLifecycle lifecycle;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  ReminderSettingsPage* page = nullptr;
};

TEST_F(ReminderPage, WithoutPreferencesTheReminderIsOnAt2000AndNoBannerShows) {
  show();
  ui.snapshot("reminder-settings.png");
  EXPECT_TRUE(toggle().get_active());
  EXPECT_EQ(label("e2e_reminder_time"), "20:00");
  EXPECT_EQ(label("e2e_reminder_time_subtitle"), "将在每天此时发送提醒通知");
  EXPECT_EQ(ui.find("e2e_reminder_permission_banner"), nullptr) << "the failed check keeps the permission granted";
  lifecycle.onWindowEvent(WindowEvent::focusOut);
  lifecycle.onWindowEvent(WindowEvent::focusIn);  // resumed: checked again, still no banner
  ui.settle();
  EXPECT_EQ(ui.find("e2e_reminder_permission_banner"), nullptr);
}

TEST_F(ReminderPage, APickedTimeIsStoredAndShown) {
  show();
  ui.tap("e2e_reminder_time_row");
  ui.settle();
  auto* hour = dynamic_cast<Gtk::SpinButton*>(ui.find("e2e_reminder_picker_hour"));
  auto* minute = dynamic_cast<Gtk::SpinButton*>(ui.find("e2e_reminder_picker_minute"));
  ASSERT_TRUE(hour && minute);
  EXPECT_EQ(hour->get_text(), "20");
  ui.snapshot("reminder-time-picker.png");
  test::typeOver(ui.window, *hour, "7\t");  // Tab leaves the field with its value taken
  test::typeOver(ui.window, *minute, "5\t");
  ui.tapButton("确定");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_reminder_time_picker"), nullptr);
  EXPECT_EQ(label("e2e_reminder_time"), "07:05");
  // The store's write completes on the loop, later than a settle on a busy machine.
  test::iterateUntil([] { return Prefs::read<int>(NotificationUtil::kMinuteKey).has_value(); }, std::chrono::seconds(5));
  EXPECT_EQ(Prefs::read<int>(NotificationUtil::kHourKey), 7);
  EXPECT_EQ(Prefs::read<int>(NotificationUtil::kMinuteKey), 5);
  // The toast follows the (failing) reschedule, which may take longer than a settle.
  test::iterateUntil([&] { return !toasts->texts(ToastType::success).empty(); }, std::chrono::seconds(5));
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"学习提醒已更新"});
}

TEST_F(ReminderPage, SwitchingOffDimsTheTimeRowAndKeepsTheTime) {
  test::runUntilComplete(NotificationUtil::updateReminderSettings(true, 7, 5));
  show();
  ASSERT_TRUE(toggle().get_active());
  test::clickOn(ui.window, toggle());
  ui.settle();
  EXPECT_EQ(label("e2e_reminder_time_subtitle"), "已关闭提醒");
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"学习提醒已关闭"});
  EXPECT_FALSE(ui.find("e2e_reminder_time_row")->get_sensitive());
  ui.tap("e2e_reminder_time_row");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_reminder_time_picker"), nullptr);
  EXPECT_EQ(Prefs::read<bool>(NotificationUtil::kEnabledKey), false);
  EXPECT_EQ(NotificationUtil::getReminderTime(), (ReminderTime{7, 5}));
  EXPECT_EQ(label("e2e_reminder_time"), "07:05");
}

TEST_F(ReminderPage, TheTestNotificationFailsOnceForTwoQuickTaps) {
  show();
  // Two quick taps, both on their way before the permission query can answer.
  auto* row = ui.find("e2e_reminder_test_row");
  ASSERT_NE(row, nullptr);
  test::clickTwice(ui.window, *row);
  EXPECT_TRUE(page->state().sendingTest());
  EXPECT_NE(ui.find("e2e_reminder_test_spinner"), nullptr) << "the row shows its spinner meanwhile";
  ui.settle();
  const auto errors = toasts->texts(ToastType::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("发送测试通知失败: ", 0), 0u) << errors[0];
  EXPECT_EQ(ui.find("e2e_reminder_test_spinner"), nullptr);
}

}  // namespace
}  // namespace vokra
