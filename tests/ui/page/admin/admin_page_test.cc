// The admin console over the real REST client and a fake admin server, in a router view: the gate for
// a non-admin (no request at all), the 25 cards and their grid at both sides of 900, the unread badge
// and its refresh when the support desk closes, the sync log regeneration with its snack bars, and a
// placeholder card. Cards, buttons and the barrier get real clicks.
#include "app/page/admin/admin_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_grid.h"
#include "app/router/app_router.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/admin_menu.h"
#include "app/router/router_page_navigator.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/page/admin/snack_bar_host_gtk.h"
#include "app/widget/line_icon.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/ink.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Each case runs with its own servers, window and router, but the page navigator, snack bar host,
// screen registry and logged-in user are shared by the process. SetUp installs the first three and
// TearDown undoes all of them, so that no case sees another's state.
class AdminConsolePage : public testing::Test {
 protected:
  void SetUp() override {
    PageNavigator::install(navigator);
    // The host is installed both before and after registerAdminPage(), so `snacks` is in place
    // during the registration and is still the one in use afterwards, whatever the registration
    // installs.
    SnackBars::install(snacks);
    registerAdminPage(router, ui.overlay);
    SnackBars::install(snacks);  // the test's host, on the same overlay
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    // The picture is taken before the navigation below, which would otherwise replace the state
    // that made the case fail.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // Leaving for the first page takes the console off the stack while the servers, the session
    // and the user are still there for anything its pages do on their way out.
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The registration was handed this fixture's router and overlay. Empty entries replace it so
    // that a later test cannot build a page on objects that are gone.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }
  // The user is put straight into the global slot without a login call, so the cases that expect
  // no request at all can count from zero.
  void logIn(const std::string& id, bool admin, bool superAdmin = false) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->userName = id;
    u->isAdmin = admin;
    u->isSuperAdmin = superAdmin;
    Global::loggedInUser = u;
  }
  void open(const std::string& location) {
    router.push(location);
    ui.settle();
  }
  // The cases take an empty string to mean that no bar is showing, and use that as their waiting
  // condition.
  std::string snackText() { return test::labelText(ui.window, "e2e_snack_bar_text"); }
  // The badge as drawn: a red pill (a disc for one character) around its count, over the icon's corner.
  void expectPill(int characters) {
    ui.settle();
    // A failed ASSERT leaves only this helper, not the test that called it. Here it keeps front()
    // from being used on an empty list.
    ASSERT_EQ(test::allNamed(*view.topPage(), "e2e_admin_badge_pill").size(), 1u);
    Gtk::Widget& pill = *test::allNamed(*view.topPage(), "e2e_admin_badge_pill").front();
    const int w = pill.get_allocated_width(), h = pill.get_allocated_height();
    EXPECT_GE(h, 16) << "room around the digits";
    if (characters == 1) EXPECT_EQ(w, h) << "one digit sits in a disc";
    else EXPECT_GT(w, h + 4) << "longer counts stretch it";
    // A disc covers about 78 % of its square. At 20 by 20 that is some 314 of 400 pixels, and more
    // than 200 must be red, which leaves room for the digits.
    EXPECT_GT(test::inkPixelsNear(pill, 0xF44336), w * h / 2) << "red fill";
    // Opposite corners must be nearly transparent, while the middle of the left edge must be
    // nearly opaque. Together these tell round ends from both a plain box and a shape that is too
    // small for its area.
    EXPECT_LT(test::inkAlphaAt(pill, 0, 0), 60) << "rounded, not a box";
    EXPECT_LT(test::inkAlphaAt(pill, w - 1, h - 1), 60);
    EXPECT_GT(test::inkAlphaAt(pill, 1, h / 2), 200) << "round ends reach the sides";
  }
  void dismissRegeneration(bool byEscape);
  size_t msgCountRequests() { return server.requestsTo("/getMsgCounts.do").size(); }

  // The order matters: the admin fake and the session are built on `server`, and the view on
  // `router`. Destruction runs the other way, so the things they refer to go last.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  // A card below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{.in = {"e2e_admin_scroll"}, .edge = test::Scroll::Edge::top}}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
  std::shared_ptr<SnackBarHostGtk> snacks = std::make_shared<SnackBarHostGtk>(ui.overlay);
};

TEST_F(AdminConsolePage, ASuperAdminWithoutTheAdminRoleGetsTheNoPermissionPageAndNoRequest) {
  // The super-admin flag is set and the admin flag is not, which shows that the console looks at
  // the admin flag alone.
  logIn("boss", false, true);
  open("/admin");
  ui.snapshot("admin-no-permission.png");
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_admin_no_permission_hint"), "请使用管理员账号登录");
  EXPECT_TRUE(test::allNamed(*view.topPage(), "e2e_admin_grid").empty());
  // The pause lets a request that should not exist reach the server before the count is compared
  // with zero.
  test::settleWithin(100ms);
  EXPECT_EQ(server.requestCount(), 0u);

  // The golden-master tool checks the role itself.
  open("/golden_master");
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_admin_no_permission_title"), "无权限访问");
  // The way back ends at the console's own location, where this user is refused again, so the
  // request count must still be zero afterwards.
  screen.click("e2e_admin_no_permission_back");
  test::iterateUntil([&] { return router.currentLocation() == "/admin"; }, 5s);
  EXPECT_EQ(router.currentLocation(), "/admin");
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AdminConsolePage, AnAdminSeesTheTwentyFiveCardsAndTheGridFollowsTheWidth) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  // An unread count of 100 is over the two-digit limit and is shown as "99+". That is three
  // characters, so expectPill(3) expects the stretched shape.
  admin.setUnread(100);
  open("/admin");
  // The badge appears only after the count has been answered, so its presence also shows that the
  // request checked below has been made.
  test::iterateUntil([&] { return !test::allNamed(*view.topPage(), "e2e_admin_badge").empty(); }, 5s);
  std::vector<std::string> titles;
  for (auto* w : test::allNamed(*view.topPage(), "e2e_admin_card_title")) titles.push_back(dynamic_cast<Gtk::Label*>(w)->get_text());
  ASSERT_EQ(titles.size(), 25u);
  EXPECT_EQ(titles.front(), "意见建议");
  EXPECT_EQ(titles[1], "需求管理");
  EXPECT_EQ(titles[21], "制作黄金母版");
  EXPECT_EQ(titles.back(), "3D 词星空");
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_admin_badge"), "99+");
  expectPill(3);
  EXPECT_EQ(server.requestsTo("/getMsgCounts.do").at(0).queryValue("userId"), "15118");

  // The two widths lie on either side of the layout's limit: 899 still has tiles of at most 160,
  // and 900 is the first width with tiles of up to 180.
  for (int width : {899, 900}) {
    SCOPED_TRACE(width);
    ui.window.resize(width, 700);
    // A resize is only a request to the window system. Measuring before the new width is allocated
    // would test the old layout.
    test::iterateUntil([&] { return ui.window.get_allocated_width() == width; }, 5s);
    ui.settle();
    ui.snapshot("admin-console-" + std::to_string(width) + ".png");
    auto* grid = dynamic_cast<AdminGrid*>(test::allNamed(*view.topPage(), "e2e_admin_grid").at(0));
    ASSERT_NE(grid, nullptr);
    const int gridWidth = grid->get_allocated_width();
    EXPECT_GE(gridWidth, width - 20) << "the grid gets the page's width (less a scroll bar)";
    const auto tiles = test::allNamed(*view.topPage(), "e2e_admin_tile");
    ASSERT_EQ(tiles.size(), 25u);
    // The start value 1 << 20 is 1048576, far right of any tile here, so the first tile replaces
    // it. The loop then leaves the outer edges of all tiles together.
    int left = 1 << 20, right = 0;
    for (auto* t : tiles) {
      int x = 0, y = 0;
      t->translate_coordinates(*grid, 0, 0, x, y);
      left = std::min(left, x);
      right = std::max(right, x + t->get_allocated_width());
      EXPECT_LE(t->get_allocated_width(), width >= 900 ? 180 : 160);
    }
    if (width < 900) {
      // Below the limit the tiles span the grid with 12 pixels free on each side: in a grid 899
      // wide they run from about 12 to about 887.
      EXPECT_NEAR(left, 12, 1);
      EXPECT_NEAR(right, gridWidth - 12, 2) << "the tiles fill the width";
    } else {
      // The block is 780 wide with 12 pixels inside each edge, which leaves 756 for tiles. In a
      // grid 900 wide that gives 72 pixels on the left and 72 on the right.
      EXPECT_NEAR(right - left, 780 - 24, 2) << "at most 780 wide";
      EXPECT_NEAR(left, gridWidth - right, 2) << "centred";
    }
  }
}

// A name missing from the icon theme draws GTK's broken-image icon in the card.
TEST_F(AdminConsolePage, EveryCardsIconIsInTheThemeOrTheAppsOwnSet) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  open("/admin");
  const auto theme = Gtk::IconTheme::get_default();
  const auto tiles = test::allNamed(*view.topPage(), "e2e_admin_tile");
  ASSERT_EQ(tiles.size(), 25u);
  for (auto* tile : tiles) {
    std::vector<Gtk::Image*> images;
    // The lambda is stored in a named std::function and captured by reference because it calls
    // itself for each child. The image can sit at any depth inside the tile.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* i = dynamic_cast<Gtk::Image*>(&w)) images.push_back(i);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*tile);
    // Exactly one image per tile makes images[0] the card's icon without having to know how the
    // tile is nested.
    ASSERT_EQ(images.size(), 1u);
    const std::string icon = shownIconName(*images[0]);
    SCOPED_TRACE(icon);
    // Icons come from two places. One of the app's own drawings is judged by the pixels it paints,
    // and the theme lookups below are skipped for it.
    if (hasLineIcon(icon)) {
      EXPECT_GT(test::inkPixelsNear(*images[0], 0xFFFFFF, 255), 40) << "the app's own drawing, drawn";
      continue;
    }
    EXPECT_TRUE(theme->has_icon(icon));
    // Knowing the name is not enough, so the lookup also asks the theme for an icon at 44 pixels.
    EXPECT_TRUE(theme->lookup_icon(icon, 44, Gtk::ICON_LOOKUP_FORCE_SIZE)) << "drawable at the card's size";
  }
  // The cards whose icon the theme lacks draw the named one, not a stand-in.
  const auto& cards = adminMenuCards();
  // Tile i is compared with menu entry i, so this relies on the page laying out its tiles in the
  // order of adminMenuCards().
  for (size_t i = 0; i < cards.size(); ++i) {
    if (!hasLineIcon(cards[i].icon)) continue;
    SCOPED_TRACE(cards[i].icon);
    std::vector<Gtk::Image*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* image = dynamic_cast<Gtk::Image*>(&w)) found.push_back(image);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(*tiles[i]);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(shownIconName(*found.front()), cards[i].icon);
  }
  EXPECT_TRUE(theme->has_icon(std::string(gtkIconForMaterial("lock")))) << "the no-permission page's lock";
}

TEST_F(AdminConsolePage, TheBadgeShowsTheUnreadCountAndClosingTheSupportDeskFetchesItAgain) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  admin.setUnread(7);
  open("/admin");
  test::iterateUntil([&] { return !test::allNamed(*view.topPage(), "e2e_admin_badge").empty(); }, 5s);
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_admin_badge"), "7");
  expectPill(1);
  // Exactly one fetch has been made by now, which is the base for the second one expected when the
  // support desk closes.
  ASSERT_EQ(msgCountRequests(), 1u);

  // The fake's count is changed while the console still shows 7, so the badge can only disappear
  // if the count is really fetched again.
  admin.setUnread(0);
  screen.click("e2e_admin_card_0");
  // Three entries are the first page, the console and the page the card opened.
  test::iterateUntil([&] { return router.stack().size() == 3u; }, 5s);
  EXPECT_EQ(router.stack().size(), 3u);
  EXPECT_EQ(router.top().path, "意见建议");
  router.pop();
  // The second request arrives before its answer is drawn, so the wait covers both the request and
  // the badge's removal.
  test::iterateUntil([&] { return msgCountRequests() == 2u && test::allNamed(*view.topPage(), "e2e_admin_badge").empty(); }, 5s);
  EXPECT_EQ(msgCountRequests(), 2u);
  EXPECT_TRUE(test::allNamed(*view.topPage(), "e2e_admin_badge").empty()) << "no badge at 0";
  EXPECT_EQ(server.requestsTo("/getMsgCounts.do").at(1).queryValue("userId"), "15118");

  screen.click("e2e_admin_card_1");  // 需求管理
  test::iterateUntil([&] { return router.top().path == "需求管理"; }, 5s);
  EXPECT_EQ(router.top().path, "需求管理");
  EXPECT_NE(test::findWidget(*view.topPage(), "e2e_request_mgmt_page"), nullptr);
  router.pop();
  // The pause gives a third fetch time to happen. None may come, because closing this second page
  // does not refresh the count as closing the support desk does.
  test::settleWithin(300ms);
  EXPECT_EQ(msgCountRequests(), 2u);
}

// One dialog per case: a second confirmation opened in the same window did not take the
// simulated click on its card (see the report).
void AdminConsolePage::dismissRegeneration(bool byEscape) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  open("/admin");
  screen.click("e2e_admin_card_23");
  test::iterateUntil([&] { return ui.find("e2e_confirm_dialog") != nullptr; }, 5s);
  ASSERT_NE(ui.find("e2e_confirm_dialog"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "生成同步日志");
  if (byEscape) {
    // A key press goes to the window that has the focus, so the window is focused before Escape is
    // sent.
    test::focusWindow(ui.window);
    test::pressKey(ui.window, GDK_KEY_Escape);
  } else {
    ui.snapshot("admin-sync-confirm.png");
    // The click lands 4 pixels from the barrier's top left corner, clear of the dialog's card in
    // front of it.
    test::clickOn(ui.window, *ui.find("e2e_confirm_barrier"), 4, 4);
  }
  test::iterateUntil([&] { return ui.find("e2e_confirm_dialog") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_confirm_dialog"), nullptr);
  // Once the dialog is gone, a request that was wrongly started could still be under way, so the
  // check for none waits a little.
  test::settleWithin(100ms);
  EXPECT_TRUE(server.requestsTo("/admin/reGenerateSystemSyncLogs.do").empty());
}

TEST_F(AdminConsolePage, ATapOutsideTheRegenerationDialogSendsNothing) { dismissRegeneration(false); }
TEST_F(AdminConsolePage, EscapeOnTheRegenerationDialogSendsNothing) { dismissRegeneration(true); }

TEST_F(AdminConsolePage, ConfirmingTheRegenerationPostsOnceAndItsSnackBarOutlivesTheConsole) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  open("/admin");
  // The list is read again at each call, so the same lambda serves as the waiting condition and
  // for the final count.
  const auto posts = [&] { return server.requestsTo("/admin/reGenerateSystemSyncLogs.do"); };
  screen.click("e2e_admin_card_23");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return posts().size() == 1u && !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "系统同步日志重新生成成功");
  EXPECT_EQ(posts().at(0).method, "POST");
  // The snack bar is hosted by the window's overlay and not by the console page, so its text has
  // to be the same after the page has been popped.
  router.pop();  // leaving the console
  ui.settle();
  EXPECT_EQ(router.currentLocation(), "/first");
  EXPECT_EQ(snackText(), "系统同步日志重新生成成功");
  ui.snapshot("admin-sync-snack-after-leaving.png");
  EXPECT_EQ(posts().size(), 1u);
}

TEST_F(AdminConsolePage, AFailedRegenerationShowsTheServersMessageOrUnknownError) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  // The answer is a failure whose message is null, so there is nothing from the server to show and
  // the text after the colon falls back to "未知错误".
  admin.setRegenerateAnswer(test::FakeReply::json({{"code", "ERROR"}, {"msg", nullptr}, {"success", false}, {"data", nullptr}}));
  open("/admin");
  screen.click("e2e_admin_card_23");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "操作失败: 未知错误");
}

TEST_F(AdminConsolePage, TheServerRefusesTheRegenerationOfANonAdminPastTheGate) {
  logIn("learner-9", false);  // the request names this user, as the app's header source does
  // This object has to live until the end of the test, because the request that the confirmation
  // sends must still carry the learner's id.
  const test::ScopedApiUser requestsAs("learner-9");
  auto deps = adminPageAppDeps(&confirmDialog);
  // Only the page's view of the user is replaced. It believes it has an administrator and offers
  // the cards, while the request goes out under the learner's name, so the refusal has to come
  // from the server.
  deps.loggedInUser = [] {  // the gate bypassed
    auto u = std::make_shared<User>();
    u->id = "learner-9";
    u->isAdmin = true;
    return u;
  };
  // The builder keeps its own copy of `deps`, so it does not depend on the local variable at the
  // time the router calls it.
  router.pushPage("bypassed", ScreenBuilder([this, deps](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<AdminPage>(std::make_shared<AdminPageState>(deps), router);
                  }));
  ui.settle();
  screen.click("e2e_admin_card_23");
  screen.click("e2e_confirm_ok");
  test::iterateUntil([&] { return !snackText().empty(); }, 5s);
  EXPECT_EQ(snackText(), "操作失败: 需要管理员权限");
  // The request did arrive, as the header check below shows, but the fake carried out no
  // regeneration for it.
  EXPECT_EQ(admin.regenerations(), 0);
  EXPECT_EQ(server.requestsTo("/admin/reGenerateSystemSyncLogs.do").at(0).header("X-User-Id"), "learner-9");
}

TEST_F(AdminConsolePage, APlaceholderCardShowsItsSnackBarBrieflyAndSendsNothing) {
  logIn(test::FakeAdminServer::kTestAdminId, true);
  open("/admin");
  // The console's own count request must be in before the total is noted. If it came later, it
  // would look as though the placeholder card had sent it.
  test::iterateUntil([&] { return msgCountRequests() == 1u; }, 20s);
  const size_t before = server.requestCount();
  // 2 s become 1 s: long enough that a loaded machine still draws the bar before it goes.
  snacks->setTimeScale(0.5);
  screen.click("e2e_admin_card_16");
  // The bar must be seen to appear before its disappearance is awaited, or the second wait would
  // be satisfied before the bar was ever drawn.
  test::iterateUntil([&] { return !snackText().empty(); }, 20s);
  EXPECT_EQ(snackText(), "数据统计 功能开发中...");
  ui.snapshot("admin-coming-soon.png");
  test::iterateUntil([&] { return ui.find("e2e_snack_bar") == nullptr; }, 20s);
  EXPECT_EQ(ui.find("e2e_snack_bar"), nullptr);
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_EQ(router.currentLocation(), "/admin");
}

}  // namespace
}  // namespace vokra
