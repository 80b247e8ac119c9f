// User management opened from the admin console's card over the real REST client and the fake admin
// server's user store: the cards and their fallbacks, the tabs, typing into the search field with real
// keys (the wait on a fake scheduler) and its clear button, the pager with a late answer, deleting the
// last page's only user, the role dialog's switches and save, and the gate.
#include "app/page/admin/user_management/user_management_widget.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/dark_mode.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/ink.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The fixture owns everything the page needs and installs the navigator, the screens and the
// logged-in user in places shared by the whole process, so TearDown has to clear each of them
// again. Tests drive the page through the window and wait on its own count of answers before they
// read labels, since the requests run on the loop behind the clicks.
class UserManagementPageTest : public testing::Test {
 protected:
  void SetUp() override {
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    registerUserManagementScreen(scheduler);  // the search waits on the test's clock
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    // The picture is taken before the router leaves the page, so that it still shows the state the
    // test failed in.
    if (HasFailure()) ui.snapshot(std::string("users-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    // Leaving the page comes first, while the window, the servers and the scheduler it works with
    // are alive; the registrations are cleared after that.
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The builders from SetUp were given this test's overlay and scheduler, which end with the
    // fixture, so an empty builder is put over each name.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    for (const char* s : {"CdnManagementPage", "AliyunResourceManagementPage", "UserManagementWidget"})
      AdminScreens::registerScreen(s, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    // The user is global; without the reset the next test would start with this one's account.
    Global::loggedInUser.reset();
  }
  // Sets the account directly and sends no login request, which lets the gate test expect a
  // request count of zero.
  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // `n` accounts "user-1" … with nicknames "Nick 1" …
  void addUsers(int n) {
    // Numbers start at 1, so with pages of 20 the nickname tells the place: "Nick 21" opens page 2
    // and "Nick 41" opens page 3.
    for (int i = 1; i <= n; ++i)
      admin.addUser({{"id", "user-" + std::to_string(i)}, {"userName", "user" + std::to_string(i)},
                     {"nickName", "Nick " + std::to_string(i)}});
  }
  // As staff do: the console, then its card "用户管理"; returns once the first answer is shown.
  void openFromConsole() {
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&screen.named("e2e_admin_scroll"));
    auto& card = screen.named("e2e_admin_card_14");
    // While the console is still unscrolled, the card's y inside the scrolled child is also the
    // scroll value that brings it to the top. Twelve pixels are left above it, and the clamp keeps
    // a card near the top from asking for a negative value: y 500 scrolls to 488, y 5 to 0.
    int x = 0, y = 0;
    card.translate_coordinates(*scroll->get_child(), 0, 0, x, y);
    scroll->get_vadjustment()->set_value(std::max(0, y - 12));
    ui.settle();
    test::clickOn(ui.window, card);
    // The page does not exist until the click has been handled, so the condition tests page()
    // before it asks for the answers.
    test::iterateUntil([&] { return page() && page()->state().answers() >= 1; }, 5s);
    ui.settle();
    // Gives the window the focus so that keys typed by the test reach its fields.
    test::focusWindow(ui.window);
  }
  // Null while the page is not in the window, both before the card has been clicked and when the
  // gate shows its own page instead.
  UserManagementWidget* page() { return dynamic_cast<UserManagementWidget*>(ui.find("e2e_users_page")); }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Recorded in the order sent: index 0 is the load on opening, so a test's first own action is
  // found at index 1.
  std::vector<test::RecordedRequest> searches() { return server.requestsTo("/admin/searchUsers.do"); }
  // The count runs from the opening of the page, whose load is answer 1; the first action of a
  // test therefore waits for 2. The page must be up already, as page() is not checked here.
  void waitForAnswers(std::uint64_t n) {
    test::iterateUntil([&] { return page()->state().answers() >= n; }, 5s);
    ui.settle();
  }
  std::string snackText() { return test::labelText(ui.window, "e2e_snack_bar_text"); }
  // The mask drops the alpha byte of the palette's ARGB value, leaving the RGB part to compare
  // pixels with: 0xFF112233 becomes 0x112233.
  int accentInk(const std::string& name) {
    return test::inkPixelsNear(screen.named(name), currentPalette().primary.argb & 0xFFFFFFu);
  }

  // The order of these members matters: the admin server and the session are built on the server,
  // and the navigator and the view on the router. Destruction runs the other way round, so each
  // goes before what it refers to.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  // Time for the search wait passes only when a test calls advance().
  test::FakeScheduler scheduler;
  test::DialogTestWindow ui;
  // A control below the fold of the list is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{.in = {"e2e_users_scroll"}}}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

// The second account has nothing but an id, which brings out the fallbacks: the title "未知用户", the
// avatar letter "U" and "N/A" for the user name.
TEST_F(UserManagementPageTest, TheCardShowsTheAccountsWithTheirRolesAndFallbacks) {
  admin.addUser({{"id", "u-1"}, {"userName", "alice01"}, {"nickName", "alice"}, {"email", "alice@example.com"},
                 {"isAdmin", true}, {"isSuperAdmin", true}, {"isInputor", true}});
  admin.addUser({{"id", "u-2"}});
  openFromConsole();
  EXPECT_EQ(router.top().path, "用户管理");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title"), (std::vector<std::string>{"alice", "未知用户"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_avatar"), (std::vector<std::string>{"A", "U"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_name_line"), (std::vector<std::string>{"用户名: alice01", "用户名: N/A"}));
  // One entry for two accounts: a card without an address has no email line at all, not a blank
  // one. The badges below likewise come from the first account alone.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_email_line"), std::vector<std::string>{"邮箱: alice@example.com"});
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_badge"), (std::vector<std::string>{"管理员", "超级管理员", "录入员"}));
  EXPECT_EQ(text("e2e_users_page_text"), "第 1 页 / 共 1 页");
  // Two accounts fit on one page, so there is nowhere to go in either direction.
  EXPECT_FALSE(screen.named("e2e_users_previous").is_sensitive());
  EXPECT_FALSE(screen.named("e2e_users_next").is_sensitive());
  // Both look disabled too: neither arrow is drawn in the accent colour.
  EXPECT_EQ(accentInk("e2e_users_previous"), 0);
  EXPECT_EQ(accentInk("e2e_users_next"), 0);
  EXPECT_EQ(screen.named("e2e_user_delete_0").get_tooltip_text(), "删除用户");
  EXPECT_EQ(screen.named("e2e_user_edit_0").get_tooltip_text(), "设置权限");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_users_search")).get_placeholder_text(), "搜索用户（用户名、昵称、邮箱）...");
  // The first tab's width is the measure for the other three.
  const int w0 = screen.named("e2e_users_tab_0").get_allocated_width();
  for (int i = 1; i < 4; ++i) EXPECT_EQ(screen.named("e2e_users_tab_" + std::to_string(i)).get_allocated_width(), w0);
  ui.snapshot("users-list.png");
}

// Answers are counted through the test: 1 on opening, 2 for tab 1, 3 for the same tab again, 4 for
// tab 3. The third would be lost if the page reloaded only on a change of tab.
TEST_F(UserManagementPageTest, ATabTapReloadsPageOneAlsoWhenItIsSelected) {
  admin.addUser({{"id", "u-1"}, {"nickName", "staff"}, {"isAdmin", true}});
  admin.addUser({{"id", "u-2"}, {"nickName", "learner"}});
  openFromConsole();
  screen.click("e2e_users_tab_1");
  waitForAnswers(2);
  EXPECT_EQ(searches().back().queryValue("filterType"), "1");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title"), std::vector<std::string>{"staff"});
  EXPECT_TRUE((screen.named("e2e_users_tab_1").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  EXPECT_FALSE((screen.named("e2e_users_tab_0").get_state_flags() & Gtk::STATE_FLAG_CHECKED) != 0);
  screen.click("e2e_users_tab_1");
  waitForAnswers(3);
  EXPECT_EQ(searches().size(), 3u);
  EXPECT_EQ(searches().back().queryValue("pageNo"), "1");
  // Neither account belongs under tab 3: one is only an admin and the other has no role, so the
  // list comes back empty.
  screen.click("e2e_users_tab_3");
  waitForAnswers(4);
  EXPECT_EQ(text("e2e_users_empty_text"), "暂无用户数据");
  EXPECT_EQ(ui.find("e2e_users_pager"), nullptr) << "no pager without cards";
}

TEST_F(UserManagementPageTest, TypedTextIsSearchedOnceAfterTheWaitAndTheClearButtonSearchesAgain) {
  admin.addUser({{"id", "u-1"}, {"userName", "abcdef"}});
  admin.addUser({{"id", "u-2"}, {"userName", "xyz"}});
  openFromConsole();
  screen.click("e2e_users_search");
  auto& entry = dynamic_cast<Gtk::Entry&>(screen.named("e2e_users_search"));
  ASSERT_TRUE(test::holdsFocus(ui.window, entry));
  test::typeKeys(ui.window, "abc");
  EXPECT_EQ(entry.get_text(), "abc");
  // The wait is 500 ms on the fake clock. At 499 ms nothing may have been sent, and the 100 ms of
  // real loop time gives a request sent too early the chance to show up in the count, which is
  // still the opening load alone.
  scheduler.advance(499ms);
  test::settleWithin(100ms);
  EXPECT_EQ(searches().size(), 1u);
  // 499 + 1 reaches the 500 ms. The three keys share one wait, so one request goes out, with the
  // whole text.
  scheduler.advance(1ms);
  waitForAnswers(2);
  ASSERT_EQ(searches().size(), 2u);
  EXPECT_EQ(searches()[1].queryValue("keyword"), "abc");
  EXPECT_EQ(searches()[1].queryValue("pageNo"), "1");
  EXPECT_EQ(searches()[1].queryValue("pageSize"), "20");
  EXPECT_EQ(searches()[1].queryValue("filterType"), "0");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title"), std::vector<std::string>{"abcdef"});
  EXPECT_TRUE(test::holdsFocus(ui.window, entry)) << "the field keeps the focus while the cards change";
  ui.snapshot("users-search.png");

  // The clear button, clicked where it is drawn.
  GdkRectangle icon{};
  // GTK gives the icon's area in the entry's own coordinates, and a width of 0 when there is no
  // icon. The click goes to its middle: x 200 with width 16 is clicked at 208.
  gtk_entry_get_icon_area(entry.gobj(), GTK_ENTRY_ICON_SECONDARY, &icon);
  ASSERT_GT(icon.width, 0) << "a clear button while there is text";
  test::clickOn(ui.window, entry, icon.x + icon.width / 2, icon.y + icon.height / 2);
  ui.settle();
  EXPECT_EQ(entry.get_text(), "");
  // Asked again because the first area describes the entry before the click.
  gtk_entry_get_icon_area(entry.gobj(), GTK_ENTRY_ICON_SECONDARY, &icon);
  EXPECT_EQ(icon.width, 0) << "no clear button over an empty field";
  // Clearing goes through the same wait as typing, so the clock has to move before the third
  // search is sent.
  scheduler.advance(500ms);
  waitForAnswers(3);
  ASSERT_EQ(searches().size(), 3u);
  // An empty field leaves the keyword out of the query altogether, and both accounts are listed
  // again.
  EXPECT_FALSE(searches()[2].queryValue("keyword"));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title").size(), 2u);
}

// 45 accounts make pages of 20, 20 and 5. Page 2 is answered a second late, so its answer arrives
// after page 3 is shown and must not replace it.
TEST_F(UserManagementPageTest, TwoQuickNextTapsShowPageThreeAlthoughPageTwoAnswersLater) {
  addUsers(45);
  admin.delayUserPage(2, 1s);
  openFromConsole();
  EXPECT_EQ(text("e2e_users_page_text"), "第 1 页 / 共 3 页");
  EXPECT_FALSE(screen.named("e2e_users_previous").is_sensitive());
  // The second tap follows after about 50 ms, well within page 2's delay of one second. It has to
  // count on from the page asked for, 2, and not from page 1 still on the screen.
  test::clickOn(ui.window, screen.scrollIntoView(screen.named("e2e_users_next")));
  test::settleWithin(50ms);
  test::clickOn(ui.window, screen.scrollIntoView(screen.named("e2e_users_next")));
  test::iterateUntil([&] { return searches().size() == 3u; }, 5s);
  EXPECT_EQ(searches()[1].queryValue("pageNo"), "2");
  EXPECT_EQ(searches()[2].queryValue("pageNo"), "3");
  // The second answer counted is page 3's, as page 2's is still being held back.
  waitForAnswers(2);
  EXPECT_EQ(text("e2e_users_page_text"), "第 3 页 / 共 3 页");
  // Page 3 begins after 2 × 20 accounts, so with number 41.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title").front(), "Nick 41");
  // Page 2's answer has come and gone by now.
  test::settleWithin(1200ms);
  ui.settle();
  // The same checks once more after the late answer: had it been taken, the list would begin with
  // "Nick 21" and hold 20 cards instead of 5.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title").front(), "Nick 41");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_title").size(), 5u);
  EXPECT_EQ(text("e2e_users_page_text"), "第 3 页 / 共 3 页");
  EXPECT_FALSE(screen.named("e2e_users_next").is_sensitive());
  EXPECT_TRUE(screen.named("e2e_users_previous").is_sensitive());
  EXPECT_EQ(accentInk("e2e_users_next"), 0);
  EXPECT_GT(accentInk("e2e_users_previous"), 10) << "the enabled arrow keeps the accent";
  ui.snapshot("users-page-3.png");
}

// 21 accounts leave a single one on page 2. After its deletion the page asks for page 2 again and
// does not step back to page 1, so the list is empty though 20 accounts remain.
TEST_F(UserManagementPageTest, DeletingTheLastPagesOnlyUserLeavesThatPageEmptyAndRefreshKeepsIt) {
  addUsers(21);
  openFromConsole();
  screen.click("e2e_users_next");
  waitForAnswers(2);
  ASSERT_EQ(test::labelTexts(ui.window, "e2e_user_title"), std::vector<std::string>{"Nick 21"});
  screen.click("e2e_user_delete_0");
  screen.named("e2e_confirm_dialog");
  EXPECT_EQ(text("e2e_confirm_title"), "确认删除用户");
  EXPECT_EQ(text("e2e_confirm_text"), "确定要删除用户 \"Nick 21\" 吗？\n\n此操作将永久删除该用户及其所有相关数据，且无法恢复！");
  ui.snapshot("users-delete-confirm.png");
  screen.click("e2e_confirm_ok");
  // Answer 3 is the reload that follows the deletion; 1 was the opening and 2 the step to page 2.
  waitForAnswers(3);
  // The message is waited for separately, because the list's answer does not tell that the snack
  // bar is up.
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "用户删除成功");
  EXPECT_FALSE(admin.user("user-21"));
  EXPECT_EQ(searches().back().queryValue("pageNo"), "2");
  EXPECT_EQ(text("e2e_users_empty_text"), "未找到匹配的用户");
  EXPECT_EQ(ui.find("e2e_users_pager"), nullptr);
  ui.snapshot("users-deleted.png");

  screen.click("e2e_users_refresh");
  waitForAnswers(4);
  EXPECT_EQ(searches().back().queryValue("pageNo"), "2") << "the refresh keeps the page";
  EXPECT_EQ(text("e2e_users_empty_text"), "未找到匹配的用户");
}

TEST_F(UserManagementPageTest, TheRoleDialogSavesTheSwitchesAndTheListShowsTheNewRole) {
  admin.addUser({{"id", "u-2"}});
  openFromConsole();
  screen.click("e2e_user_edit_0");
  screen.named("e2e_perm_dialog");
  EXPECT_EQ(text("e2e_perm_dialog_title"), "设置用户权限");
  // The dialog has a fallback of its own, "未知", where the card's title says "未知用户".
  EXPECT_EQ(text("e2e_perm_user"), "用户: 未知");
  EXPECT_EQ(text("e2e_perm_subtitle_admin"), "具有管理员权限，可以管理系统");
  EXPECT_EQ(text("e2e_perm_subtitle_super_admin"), "具有超级管理员权限");
  EXPECT_EQ(text("e2e_perm_subtitle_inputor"), "具有录入员权限，可以录入数据");
  auto& superAdmin = dynamic_cast<Gtk::Switch&>(screen.named("e2e_perm_switch_super_admin"));
  EXPECT_FALSE(superAdmin.get_active());
  screen.click("e2e_perm_switch_super_admin");
  EXPECT_TRUE(superAdmin.get_active());
  EXPECT_FALSE(dynamic_cast<Gtk::Switch&>(screen.named("e2e_perm_switch_admin")).get_active()) << "the switches are independent";

  // Holding the answer keeps the dialog in its saving state for as long as the checks below need;
  // otherwise the ring could be gone before they look. It must be released before the wait for the
  // dialog to close.
  server.hold("/admin/updateAdminPermission.do");
  test::clickOn(ui.window, screen.named("e2e_perm_save"));
  test::iterateUntil([&] { return ui.find("e2e_perm_saving") != nullptr; }, 5s);
  EXPECT_FALSE(screen.named("e2e_perm_save").is_sensitive());
  EXPECT_FALSE(screen.named("e2e_perm_cancel").is_sensitive());
  EXPECT_EQ(ui.find("e2e_perm_save_label"), nullptr) << "the ring stands in for the label";
  ui.snapshot("users-perm-saving.png");
  server.release("/admin/updateAdminPermission.do");
  test::iterateUntil([&] { return ui.find("e2e_perm_dialog") == nullptr; }, 5s);
  waitForAnswers(2);
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "权限更新成功");
  const auto update = server.requestsTo("/admin/updateAdminPermission.do");
  ASSERT_EQ(update.size(), 1u);
  // All three roles are sent with every save, the untouched ones as "false", and the comparison
  // also fixes the order of the fields.
  EXPECT_EQ(update[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                        {"userId", "u-2"}, {"isAdmin", "false"}, {"isSuperAdmin", "true"}, {"isInputor", "false"}}));
  // A successful save fetches a user by id once; the refused save in the next test fetches none.
  EXPECT_EQ(server.requestsTo("/admin/getUserById.do").size(), 1u);
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_user_badge"), std::vector<std::string>{"超级管理员"});
}

// The server's refusal is set before the page opens. The dialog must keep the changed switch and a
// working save button, so that staff can try again.
TEST_F(UserManagementPageTest, ARefusedSaveKeepsTheDialogOpenAndCancelClosesItWithoutAReload) {
  admin.addUser({{"id", "u-1"}, {"nickName", "bob"}});
  admin.setPermissionAnswer(test::FakeReply::json(nlohmann::json::parse(test::FakeAdminServer::kNoPermissionBody)));
  openFromConsole();
  screen.click("e2e_user_edit_0");
  screen.click("e2e_perm_switch_inputor");
  screen.click("e2e_perm_save");
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "更新失败: 需要管理员权限");
  ui.settle();
  EXPECT_NE(ui.find("e2e_perm_dialog"), nullptr);
  EXPECT_TRUE(screen.named("e2e_perm_save").is_sensitive());
  EXPECT_TRUE(dynamic_cast<Gtk::Switch&>(screen.named("e2e_perm_switch_inputor")).get_active());
  ui.snapshot("users-perm-refused.png");
  screen.click("e2e_perm_cancel");  // beside the snack bar, which is still up
  test::iterateUntil([&] { return ui.find("e2e_perm_dialog") == nullptr; }, 5s);
  // Leaves time for an unwanted reload to reach the server before the count is read; only the
  // opening load may be there.
  test::settleWithin(200ms);
  EXPECT_EQ(searches().size(), 1u);
  EXPECT_TRUE(server.requestsTo("/admin/getUserById.do").empty());
}

TEST_F(UserManagementPageTest, ANonAdminGetsTheNoPermissionPage) {
  logIn("learner-1", false);
  // Pushed straight from its registered builder, without passing through the console, so the gate
  // met here is the one in front of this page.
  router.pushPage("用户管理", AdminScreens::builderFor("UserManagementWidget", "用户管理"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_users_page"), nullptr);
  // The short wait lets a request that slipped past the gate reach the server before the count is
  // checked.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
