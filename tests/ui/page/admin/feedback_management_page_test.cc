// The support desk opened from the admin console's card over the real REST client and the fake admin
// server: the session cards with their badges, previews, time labels (clock pinned) and avatars, the
// requirement filter and the search typed with real keys, the views, the cleanup dialog, closing the
// page (the console's badge fetched again; a late load leaving nothing behind) and the gate.
#include "app/page/admin/feedback_management/feedback_management_widget.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "app/widget/word_image_picture.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The desk's clock: 5 March 2024, 14:30 local time.
DateTime deskNow() { return DateTime::local(2024, 3, 5, 14, 30); }

// Builds one entry of the sessions reply. An absent nick, name or time leaves its key out of the
// JSON instead of writing null, so a test can send a session that lacks the field. totalCount is
// fixed at 12, and the default time falls on the same day as deskNow().
json deskSession(const std::string& userId, std::optional<std::string> nick, std::optional<std::string> name,
                 std::int64_t unread, std::int64_t requirements, std::string last, std::string type = "Advice",
                 std::optional<std::string> time = "2024-03-05T09:05:00") {
  json s = {{"userId", userId},         {"unviewedCount", unread}, {"totalCount", 12},
            {"requirementCount", requirements}, {"lastContent", last},     {"lastMsgType", type}};
  if (nick) s["nickName"] = *nick;
  if (name) s["userName"] = *name;
  if (time) s["lastCreateTime"] = *time;
  return s;
}

// Runs the desk inside the real admin console. The order of the members matters: admin and session
// hold on to server, screen drives ui.window, and navigator and view are built over router. C++
// destroys them in reverse, so the view goes before the router and the fake server goes last.
class FeedbackDeskPageTest : public testing::Test {
 protected:
  void SetUp() override {
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    // Passing the clock here makes the time labels depend on deskNow() and not on the day the test
    // runs.
    registerFeedbackManagementScreen(&deskNow);
    ui.root.pack_start(view, true, true);
    view.show();
  }
  // The failure snapshot comes first, while the page is still on screen. Then the router leaves
  // the page, and only after the transition are the registrations and globals cleared, because
  // pages that are still alive may use them.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("desk-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The registries are reached through static calls and outlast the fixture. SetUp registered
    // screens with this fixture's router and overlay, so an empty builder replaces each one before
    // those members are destroyed.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    for (const char* s : {"CdnManagementPage", "AliyunResourceManagementPage", "UserManagementWidget", "FeedbackManagementWidget"})
      AdminScreens::registerScreen(s, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    // The user and the picture cache are shared by the whole process; a login or a loaded avatar
    // left here would carry over into the next test.
    Global::loggedInUser.reset();
    WordImagePicture::clearCache();
  }
  // Sets the global user directly, without a login request, so request counts in the tests include
  // only what the pages send.
  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // As staff do: the console, then its first card; returns once the sessions have come.
  void openFromConsole(bool waitForList = true) {
    // Logs in the admin itself, so a caller needs no login of its own. Pass waitForList = false
    // when the sessions reply is held; otherwise the wait below would run for its full 5 seconds.
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_0"));
    test::iterateUntil([&] { return page() != nullptr; }, 5s);
    // page() is tested again inside the condition because it looks the widget up each time and
    // gives null once the page is gone.
    if (waitForList) test::iterateUntil([&] { return page() && !page()->state().sessionsLoading(); }, 5s);
    ui.settle();
    test::focusWindow(ui.window);
  }
  // Looked up by name on each call and not cached, so a closed page gives null instead of a
  // dangling pointer.
  FeedbackManagementWidget* page() { return dynamic_cast<FeedbackManagementWidget*>(ui.find("e2e_feedback_page")); }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Joins the row and key into the chip's widget name: "e2e_feedback_filter" and "requirement"
  // give "e2e_feedback_filter_chip_requirement". Returns the first text found inside the chip, or
  // an empty string when it has none.
  std::string chipLabel(const std::string& row, const std::string& key) {
    auto& chip = screen.named(row + "_chip_" + key);
    std::vector<std::string> texts;
    test::DialogTestWindow::texts(chip, texts);
    return texts.empty() ? "" : texts.front();
  }
  // Counts the list requests the server has received, which tells a reload from a change made only
  // on the client.
  size_t sessionLoads() { return server.requestsTo("/getAdviceSessions.do").size(); }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

TEST_F(FeedbackDeskPageTest, TheCardOpensTheSessionsWithTheirBadgesPreviewsAndTimes) {
  // The avatar comes from the same fake server, so the picture goes through a real download and
  // decode.
  server.on("GET", "/avatar/xm.png", test::FakeReply::bytes(test::solidPng(64, 64, 0x43A047FF), "image/png"));
  admin.setAdviceSessions(json::array({
      [&] {
        // deskSession() has no avatar argument, so the key is added afterwards; u1 is the one
        // session here with a picture.
        auto s = deskSession("u1", "小明", "xm", 100, 2, "能不能   加个\n复习提醒");
        s["wechatAvatar"] = server.baseUrl() + "/avatar/xm.png";
        return s;
      }(),
      deskSession("u2", std::nullopt, "alice", 99, 0, "【报错图片】[\"a.png\"]", "AdviceReply", "2024-03-04T09:05:00"),
      deskSession("u3", std::nullopt, std::nullopt, 0, 0, "", "Advice", std::nullopt),
  }));
  openFromConsole();
  EXPECT_EQ(router.top().path, "意见建议");
  ASSERT_EQ(sessionLoads(), 1u);
  EXPECT_EQ(server.requestsTo("/getAdviceSessions.do")[0].target, "/getAdviceSessions.do?limit=200");
  // The name falls back in steps: u1 shows its nickName, u2 has none and shows its userName, and
  // u3 has neither and gets the placeholder.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_name"), (std::vector<std::string>{"小明", "alice", "未知用户"}));
  // Three sessions give two badges: 100 is capped to "99+", 99 is still written out, and 0 shows
  // no badge. The requirement badge is likewise missing for a count of 0.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_unread"), (std::vector<std::string>{"99+", "99"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_requirements"), std::vector<std::string>{"需求 2"});
  // The three spaces and the newline in u1's text each shrink to one space. u2's AdviceReply type
  // adds the "已回复：" prefix and its image marker becomes "[图片]". u3's empty content gets its own
  // text.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_preview"), (std::vector<std::string>{"能不能 加个 复习提醒", "已回复：[图片]", "（无内容）"}));
  // u1's time is on the clock's day, so only the hour is shown. u2's is one day earlier and gains
  // the month and day. u3 sent no time and has no label, which leaves two entries.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_time"), (std::vector<std::string>{"09:05", "03-04 09:05"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_total"), (std::vector<std::string>{"共 12 条", "共 12 条", "共 12 条"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_initial"), (std::vector<std::string>{"A", "U"})) << "the first card has its picture";
  auto* picture = dynamic_cast<WordImagePicture*>(&screen.named("e2e_session_avatar_picture"));
  ASSERT_NE(picture, nullptr);
  // The picture loads after the card is shown. The wait ends on any state other than loading, so a
  // failed load is reported at once by the next check and not after 5 seconds.
  test::iterateUntil([&] { return picture->state() != WordImagePicture::State::loading; }, 5s);
  EXPECT_EQ(picture->state(), WordImagePicture::State::loaded);
  // The number counts sessions that have requirements, not the requirements themselves: u1 alone
  // has 2, and the chip shows 1.
  EXPECT_EQ(chipLabel("e2e_feedback_filter", "requirement"), "💡 含需求 (1)");
  EXPECT_EQ(chipLabel("e2e_feedback_views", "sessions"), "按用户会话");
  EXPECT_EQ(chipLabel("e2e_feedback_views", "requirements"), "需求待办");
  ui.settle();
  ui.snapshot("desk-sessions.png");
}

// Five sessions, of which u1 and u3 have requirements. The totals of 5 and 2 are what the filter
// and the search are checked against below.
TEST_F(FeedbackDeskPageTest, TheRequirementChipKeepsThoseSessionsAndTheSearchFindsAUserName) {
  admin.setAdviceSessions(json::array({
      deskSession("u1", "小明", "xm", 0, 2, "加个提醒"),
      deskSession("u2", std::nullopt, "alice", 1, 0, "谢谢"),
      deskSession("u3", "Bob", "bob", 0, 1, "bug"),
      deskSession("u4", "小红", "red", 0, 0, "好用"),
      deskSession("u5", "carol", "carol", 0, 0, "hello"),
  }));
  openFromConsole();
  EXPECT_EQ(chipLabel("e2e_feedback_filter", "requirement"), "💡 含需求 (2)");
  screen.click("e2e_feedback_filter_chip_requirement");
  // The filter keeps the order in which the server sent the sessions.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_name"), (std::vector<std::string>{"小明", "Bob"}));
  screen.click("e2e_feedback_filter_chip_all");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_name").size(), 5u);

  EXPECT_EQ(ui.find("e2e_feedback_search"), nullptr) << "the search bar is hidden at first";
  screen.click("e2e_feedback_search_toggle");
  auto& field = dynamic_cast<Gtk::Entry&>(screen.named("e2e_feedback_search"));
  EXPECT_TRUE(test::holdsFocus(ui.window, field)) << "the shown field takes the focus";
  EXPECT_EQ(field.get_placeholder_text(), "搜索昵称、账号、会话内容...");
  // Nothing clicks the field first: the keys arrive only because opening the bar gave it the
  // focus. The capitals match the lower-case userName "alice", so the search ignores case, and u2
  // has no nickname that could match instead.
  test::typeKeys(ui.window, "ALICE");
  ui.settle();
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_name"), std::vector<std::string>{"alice"});
  EXPECT_TRUE(test::holdsFocus(ui.window, field)) << "the field keeps the focus while the list changes";
  ui.snapshot("desk-search.png");
  // These keys are added to the earlier ones, so the keyword is now "ALICEzz" and matches no
  // session. The message differs from the one for a desk that has no sessions at all.
  test::typeKeys(ui.window, "zz");
  ui.settle();
  EXPECT_EQ(text("e2e_feedback_empty_text"), "未找到匹配的会话");

  screen.click("e2e_feedback_search_toggle");  // hiding clears the keyword and the field
  EXPECT_EQ(ui.find("e2e_feedback_search"), nullptr);
  EXPECT_EQ(page()->state().keyword(), "");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_session_name").size(), 5u);
  // Shown again to prove that the entry's own text was cleared too, and not only the keyword in
  // the state.
  screen.click("e2e_feedback_search_toggle");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_feedback_search")).get_text(), "");
  EXPECT_EQ(sessionLoads(), 1u) << "filtering asks the server nothing";
}

// No sessions are set on the fake server, so the list comes back empty.
TEST_F(FeedbackDeskPageTest, AnEmptyDeskSaysSoAndTheRequirementViewHasOnlyItsRefresh) {
  openFromConsole();
  EXPECT_EQ(text("e2e_feedback_empty_text"), "暂无用户反馈");
  // With a count of zero the chip drops the number instead of showing "(0)".
  EXPECT_EQ(chipLabel("e2e_feedback_filter", "requirement"), "💡 含需求");
  screen.click("e2e_feedback_filter_chip_requirement");
  // Filtering an empty desk keeps the general message; "未找到匹配的会话" is not used here.
  EXPECT_EQ(text("e2e_feedback_empty_text"), "暂无用户反馈");
  screen.click("e2e_feedback_views_chip_requirements");
  EXPECT_EQ(page()->state().view(), AdviceView::requirements);
  // The view's own "刷新" shows its icon and reads the requirements again.
  auto& refresh = dynamic_cast<Gtk::Button&>(screen.named("e2e_feedback_requirements_refresh"));
  ASSERT_NE(refresh.get_child(), nullptr);
  EXPECT_TRUE(refresh.get_child()->get_mapped()) << "the refresh icon is drawn";
  auto requirementLoads = [&] { return server.requestsTo("/getAdviceRequirements.do").size(); };
  // Waits for the request and also for the end of loading, so that the click on refresh starts
  // from a finished first load and the count can go from 1 to 2.
  test::iterateUntil([&] { return requirementLoads() == 1u && !page()->state().requirements().loading(); }, 5s);
  ASSERT_EQ(requirementLoads(), 1u) << "an empty list loads when its view opens";
  screen.click("e2e_feedback_requirements_refresh");
  test::iterateUntil([&] { return requirementLoads() == 2u; }, 5s);
  EXPECT_EQ(requirementLoads(), 2u);
  // These controls belong to the sessions view and must be gone while the requirements are shown;
  // a new control for sessions only would be added to this list.
  for (const char* hidden : {"e2e_feedback_search_toggle", "e2e_feedback_cleanup", "e2e_feedback_refresh",
                             "e2e_feedback_filter", "e2e_feedback_sessions_view"})
    EXPECT_EQ(ui.find(hidden), nullptr) << hidden;
  std::vector<std::string> titles;
  for (const auto& t : ui.texts()) titles.push_back(t);
  // Compares whole texts, so the chip labelled "需求待办" cannot pass for the title "需求".
  EXPECT_NE(std::find(titles.begin(), titles.end(), "需求"), titles.end()) << "the app bar's title";
  screen.click("e2e_feedback_views_chip_sessions");
  EXPECT_NE(ui.find("e2e_feedback_cleanup"), nullptr);
  // The filter was set before the switch to the requirements view, and coming back must not reset
  // it to all.
  EXPECT_EQ(page()->state().filter(), AdviceSessionFilter::requirement) << "the filter survives the view change";
  screen.click("e2e_feedback_refresh");
  test::iterateUntil([&] { return sessionLoads() == 2u; }, 5s);
  EXPECT_EQ(sessionLoads(), 2u);
}

TEST_F(FeedbackDeskPageTest, TheCleanupDialogChecksTheDaysAndThenCleansUpAndReloads) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  // 60 days before the real current time, in milliseconds since the epoch. The real clock is used
  // here, not deskNow(). The messages are well past the dialog's default of 30 days, so all five
  // are removed and the toast says 5.
  const auto old = std::chrono::duration_cast<std::chrono::milliseconds>(
                       (std::chrono::system_clock::now() - std::chrono::hours(24 * 60)).time_since_epoch())
                       .count();
  for (int i = 0; i < 5; ++i) admin.addAdviceMessage({{"id", "m" + std::to_string(i)}, {"createTime", old}});
  openFromConsole();
  screen.click("e2e_feedback_cleanup");
  screen.named("e2e_cleanup_dialog");
  EXPECT_EQ(text("e2e_cleanup_title"), "清理旧反馈");
  EXPECT_EQ(text("e2e_cleanup_text"), "确定要删除指定天数以前的意见建议吗？此操作不可撤销。");
  EXPECT_EQ(text("e2e_cleanup_note"), "（提示：被标记为「需求」的消息、以及已经被回复引用的消息都会自动保留）");
  EXPECT_EQ(text("e2e_cleanup_days_suffix"), "天");
  auto& days = dynamic_cast<Gtk::Entry&>(screen.named("e2e_cleanup_days"));
  EXPECT_EQ(days.get_text(), "30");
  ui.snapshot("desk-cleanup.png");
  screen.click("e2e_cleanup_days");
  // The click gives the field the focus, End puts the caret behind "30", and two backspaces empty
  // it before the new text is typed.
  test::pressKey(ui.window, GDK_KEY_End);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::typeKeys(ui.window, "1.5");
  // The field accepts the dot as it is typed; the value is refused only when OK is pressed.
  EXPECT_EQ(days.get_text(), "1.5");
  screen.click("e2e_cleanup_ok");
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"请输入有效的正整数"});
  // A refused value still closes the dialog, and no cleanup request is sent.
  EXPECT_EQ(ui.find("e2e_cleanup_dialog"), nullptr);
  EXPECT_TRUE(server.requestsTo("/cleanupOldAdvice.do").empty());

  screen.click("e2e_feedback_cleanup");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_cleanup_days")).get_text(), "30") << "a new dialog starts at 30";
  screen.click("e2e_cleanup_ok");
  // Waits for the toast and the reload together, since either may come first. The first load was
  // the opening of the page, the second follows the cleanup.
  test::iterateUntil([&] { return !toasts(ToastType::success).empty() && sessionLoads() == 2u; }, 5s);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"成功清理了 5 条旧反馈"});
  // ASSERT and not EXPECT, because the next check reads element 0 of this list.
  ASSERT_EQ(server.requestsTo("/cleanupOldAdvice.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/cleanupOldAdvice.do")[0].target,
            std::string("/cleanupOldAdvice.do?daysAge=30&adminUserId=") + test::FakeAdminServer::kTestAdminId);
  EXPECT_EQ(sessionLoads(), 2u);

  screen.click("e2e_feedback_cleanup");
  screen.click("e2e_cleanup_cancel");
  // A request that should not happen cannot be waited for, so the loop runs for a while to give a
  // stray one the time to arrive.
  test::settleWithin(200ms);
  EXPECT_EQ(server.requestsTo("/cleanupOldAdvice.do").size(), 1u) << "取消 sends nothing";
}

TEST_F(FeedbackDeskPageTest, LeavingByTheBackArrowFetchesTheConsolesBadgeAgain) {
  admin.setUnread(4);
  openFromConsole();
  ASSERT_EQ(server.requestsTo("/getMsgCounts.do").size(), 1u);
  // Changed while the desk is open, so the badge can disappear only if the console asks the server
  // again on return.
  admin.setUnread(0);
  screen.click("e2e_page_back");
  test::iterateUntil([&] { return server.requestsTo("/getMsgCounts.do").size() == 2u; }, 5s);
  EXPECT_EQ(server.requestsTo("/getMsgCounts.do").size(), 2u);
  EXPECT_EQ(router.currentLocation(), "/admin");
  // The server records the request before the console has handled the reply, so the badge needs a
  // wait of its own.
  test::iterateUntil([&] { return ui.find("e2e_admin_badge") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_admin_badge"), nullptr);
}

TEST_F(FeedbackDeskPageTest, ClosingThePageWhileTheSessionsAreDelayedLeavesNothingBehind) {
  admin.setAdviceSessions(json::array({deskSession("u1", "小明", "xm", 1, 0, "hi")}));
  // Holding the reply keeps the page in its loading state until release() is called, which makes
  // the order of closing and answering certain.
  server.hold("/getAdviceSessions.do");
  openFromConsole(false);
  EXPECT_NE(ui.find("e2e_feedback_loading"), nullptr) << "the spinner while the sessions load";
  screen.click("e2e_page_back");
  EXPECT_EQ(router.currentLocation(), "/admin");
  // The reply is let go only after the page was left. It must neither raise a toast nor bring the
  // page back, and the time that follows lets it arrive.
  server.release("/getAdviceSessions.do");
  test::settleWithin(500ms);
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_EQ(ui.find("e2e_feedback_page"), nullptr);
}

TEST_F(FeedbackDeskPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Pushes the screen's builder directly, without the console, so the gate in the builder itself
  // is what turns the user away.
  router.pushPage("意见建议", AdminScreens::builderFor("FeedbackManagementWidget", "意见建议"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_feedback_page"), nullptr);
  test::settleWithin(100ms);
  // Counts requests to any path: the gate must refuse before the desk loads anything.
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
