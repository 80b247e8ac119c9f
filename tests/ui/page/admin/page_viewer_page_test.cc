// The page viewer at "/page_viewer" as the router opens it: the search typed with real keys (not
// trimmed, case ignored, the clear mark), the push of a row's route with no extra and of "/finish"
// with the viewer's map, a failed push, the admin gate and the Me page's tile; then the finish screen
// reached through the viewer over a real database, which stores no check-in.
#include "app/page/admin/page_viewer/page_viewer_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/page/error/route_error_page.h"
#include "app/page/finish/finish_page.h"
#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/widget/router/router_view.h"
#include "tests/integration/services/user/user_test_base.h"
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

// Drops the leading slash, so "/finish" gives "e2e_page_viewer_row_finish". The path must not be
// empty, since substr(1) throws std::out_of_range on an empty string.
std::string rowName(const std::string& path) { return "e2e_page_viewer_row_" + path.substr(1); }

// The rows the viewer's list shows, top to bottom, by path.
std::vector<std::string> shownPaths(Gtk::Widget& window) {
  // A missing list and a list without matching rows both give an empty vector. A test that has to
  // tell them apart also looks at the "e2e_page_viewer_empty" label.
  std::vector<std::string> out;
  auto* list = dynamic_cast<Gtk::Container*>(test::findWidget(window, "e2e_page_viewer_list"));
  if (!list) return out;
  // The name prefix is 20 characters long, so substr(20) leaves the path without its slash, which
  // is put back here. Children with other names are skipped, and the order of get_children() is
  // kept, so comparing the result with a vector checks the order as well.
  for (Gtk::Widget* child : list->get_children())
    if (const std::string name = child->get_name(); name.starts_with("e2e_page_viewer_row_"))
      out.push_back("/" + name.substr(20));
  return out;
}

class PageViewerPageTest : public testing::Test {
 protected:
  // The navigator and the snack bars go in before registerAdminPage, and the recorder is installed
  // once more after it. It must be the last one installed, for the tests read failures from
  // snacks->shown.
  void SetUp() override {
    ScreenRegistry::installErrorPage(&buildRouteErrorPage);  // as the app does at start-up
    PageNavigator::install(navigator);
    SnackBars::install(snacks);
    registerAdminPage(router, ui.overlay);
    SnackBars::install(snacks);  // over the console's own presenter
    ui.root.pack_start(view, true, true);
    view.show();
  }
  // The order matters: the snapshot is taken while the failed screen still shows, then the router
  // leaves it, and only after the transition are the registrations emptied.
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string("page-viewer-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The registries are reached through static calls and stay after the fixture is gone, while
    // its router and overlay were handed to registerAdminPage. Overwriting each entry with an
    // empty one keeps the next test from building a screen on them.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"})
      ScreenRegistry::registerScreen(l, {});
    AdminScreens::registerScreen("ServerExceptionLogPage", {});
    AdminScreens::registerScreen("SystemSettingsPage", {});
    AdminScreens::registerScreen("CdnManagementPage", {});
    AdminScreens::registerScreen("AliyunResourceManagementPage", {});
    MePageLinks::install(MePageLink::pageViewer, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    ScreenRegistry::installErrorPage({});
    Global::loggedInUser.reset();
  }
  // Makes a new User and swaps the global pointer, so a second call in one test, as in the admin
  // gate test, replaces the user rather than changing the old object. The admin takes the id the
  // fake admin server knows.
  void logIn(bool admin) {
    auto u = std::make_shared<User>();
    u->id = admin ? test::FakeAdminServer::kTestAdminId : "learner-1";
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // The login must come before the push, because the route shows the no-permission page to a user
  // who is not an admin.
  void openViewer() {
    logIn(true);
    router.push("/page_viewer");
    screen.named("e2e_page_viewer_search");
    ui.settle();
    test::focusWindow(ui.window);
  }
  // Scrolls the row into view and clicks it.
  void clickRow(const std::string& path) {
    ui.settle();  // a viewer shown again is laid out anew before it scrolls
    auto& row = screen.named(rowName(path));
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&screen.named("e2e_page_viewer_scroll"));
    // y is the row's top as seen from the scroll area's top. Until the whole row is inside, the
    // list moves so that the row lands 12 pixels below the top. With the list at 100 and y at 500
    // it moves to 588; from 588 with y at -300 it moves to 276. The new value takes effect with
    // the next layout, so the position is measured again on the next poll rather than at once.
    test::iterateUntil([&] {
      int x = 0, y = 0;
      row.translate_coordinates(*scroll, 0, 0, x, y);
      if (y >= 0 && y + row.get_allocated_height() <= scroll->get_allocated_height()) return true;
      auto adjustment = scroll->get_vadjustment();
      adjustment->set_value(std::max(0.0, adjustment->get_value() + y - 12));
      return false;
    }, 5s);
    // The click is aimed at the row's position, so the scrolled layout has to be in place first.
    ui.settle();
    test::clickOn(ui.window, row);
    ui.settle();
  }
  // Adds to the text already in the field: "AI" followed by " " searches for "AI ". The field is
  // clicked only when it lacks the focus, as a click could move the caret away from the end. To
  // start a new query, a test first empties the field.
  void typeQuery(const std::string& text) {
    test::focusWindow(ui.window);
    auto& search = screen.named("e2e_page_viewer_search");
    if (!search.has_focus()) test::clickOn(ui.window, search);
    test::focusWindow(ui.window);  // given back if another window on the display took it meanwhile
    test::iterateUntil([&] { return test::holdsFocus(ui.window, search); }, 5s);
    // A failed ASSERT returns from this helper alone: no keys are typed, yet the calling test runs
    // on.
    ASSERT_TRUE(test::holdsFocus(ui.window, search));
    test::typeKeys(ui.window, text);
    ui.settle();
  }

  // The console's own calls, when a row opens it, go to the fake server.
  test::FakeAppServer server;
  // Both fakes are built on server, so it has to be declared before them. In the same way router
  // comes before navigator and view, which hold on to it and are destroyed first.
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

TEST_F(PageViewerPageTest, TheTypedQueryKeepsMatchingRowsInTableOrder) {
  openViewer();
  EXPECT_TRUE(ui.showsText("页面查看器"));
  // An empty query keeps the full table; the same count is expected again once the clear mark has
  // emptied the field.
  EXPECT_EQ(shownPaths(ui.window).size(), 26u);
  EXPECT_EQ(test::labelText(screen.named(rowName("/finish")), "e2e_page_viewer_title"), "完成页");
  EXPECT_EQ(test::labelText(screen.named(rowName("/finish")), "e2e_page_viewer_path"), "/finish");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_page_viewer_search")).get_placeholder_text(), "搜索页面...");
  ui.snapshot("page-viewer-all.png");

  typeQuery("AI");
  // The path is searched too, with case ignored: "/email_login" and "/word_detail" are here
  // because "email" and "detail" contain "ai".
  EXPECT_EQ(shownPaths(ui.window),
            (std::vector<std::string>{"/email_login", "/word_detail", "/ai_activation", "/ai_diagnostic"}));
  typeQuery(" ");
  // No path contains a blank, so "AI " can match only through a row's other text. That drops
  // "/email_login" and "/word_detail", whereas a trimmed query would have kept four rows.
  EXPECT_EQ(shownPaths(ui.window), (std::vector<std::string>{"/ai_activation", "/ai_diagnostic"}))
      << "the trailing blank counts";
  EXPECT_TRUE(test::holdsFocus(ui.window, screen.named("e2e_page_viewer_search"))) << "the field keeps the focus as the list changes";

  // The clear mark at the field's end empties it.
  auto& search = dynamic_cast<Gtk::Entry&>(screen.named("e2e_page_viewer_search"));
  // The icon area is given in the entry's own coordinates, which clickOn takes as well. The click
  // goes to its middle: a mark at x 200 and 16 wide is hit at 208.
  Gdk::Rectangle mark = search.get_icon_area(Gtk::ENTRY_ICON_SECONDARY);
  ASSERT_GT(mark.get_width(), 0) << "a clear mark while the query is not empty";
  test::clickOn(ui.window, search, mark.get_x() + mark.get_width() / 2, mark.get_y() + mark.get_height() / 2);
  ui.settle();
  EXPECT_EQ(search.get_text(), "");
  EXPECT_EQ(shownPaths(ui.window).size(), 26u);

  typeQuery("单词");
  // None of these paths holds the Chinese word, so the rows match by their other text. They come
  // in table order, not sorted by path.
  EXPECT_EQ(shownPaths(ui.window), (std::vector<std::string>{"/word_list", "/word_detail", "/kivo", "/word_lists"}));
  // The field still holds the previous query, so the search is now for "单词zz", which matches
  // nothing.
  typeQuery("zz");
  EXPECT_TRUE(shownPaths(ui.window).empty());
  EXPECT_EQ(test::labelText(ui.window, "e2e_page_viewer_empty"), "未找到匹配的页面");
  // The area is asked for again because the mark went away with the cleared text and has come back
  // since. Without this second clearing, "admin" would be added to "单词zz".
  mark = search.get_icon_area(Gtk::ENTRY_ICON_SECONDARY);
  test::clickOn(ui.window, search, mark.get_x() + mark.get_width() / 2, mark.get_y() + mark.get_height() / 2);
  ui.settle();
  typeQuery("admin");
  EXPECT_EQ(ui.find("e2e_page_viewer_empty"), nullptr);
  EXPECT_EQ(shownPaths(ui.window), std::vector<std::string>{"/admin"});
}

TEST_F(PageViewerPageTest, ARowPushesItsRouteWithoutAnExtraAndTheFinishRowWithTheViewersMap) {
  openViewer();
  // Depths are compared with this one, so the test doesn't depend on what lies below the viewer.
  const size_t viewerDepth = router.stack().size();
  clickRow("/admin");
  ASSERT_EQ(router.stack().size(), viewerDepth + 1) << "on top of the viewer";
  EXPECT_EQ(router.top().path, "/admin");
  EXPECT_FALSE(router.top().extra.has_value());
  EXPECT_FALSE(router.top().isError());
  EXPECT_EQ(ui.find("e2e_route_error_page"), nullptr);
  router.pop();
  ui.settle();

  clickRow("/finish");
  ASSERT_EQ(router.top().path, "/finish");
  const auto* extra = router.top().extraAs<nlohmann::json>();
  // Stops the test here, since the next line dereferences the pointer.
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(*extra, (nlohmann::json{{"fromPageViewer", true}}));
  router.pop();
  ui.settle();

  // Every row pushes its own path on top of the viewer, none with an extra but "/finish".
  for (const auto& row : pageViewerRoutes()) {
    SCOPED_TRACE(row.path);
    clickRow(row.path);
    // This has to be an ASSERT: if the push had not happened, the pop below would take the viewer
    // itself off the stack and the remaining rows could not be found.
    ASSERT_EQ(router.stack().size(), viewerDepth + 1);
    EXPECT_EQ(router.top().path, row.path);
    EXPECT_EQ(router.top().extra.has_value(), row.path == "/finish");
    EXPECT_FALSE(router.top().isError());
    router.pop();
    ui.settle();
  }
  // A failed push shows a snack bar, so an empty record means that no push in the loop or before
  // it failed in that way.
  EXPECT_TRUE(snacks->shown.empty());
}

// A route observer that fails every push, as a push that throws.
class FailingObserver : public RouteObserver {
 public:
  // The exception leaves through router.push into the viewer, which shows its text after "跳转失败: ".
  void didPush(const RoutePage&, const RoutePage*) override { throw std::runtime_error("路由不可用"); }
};

TEST_F(PageViewerPageTest, APushThatThrowsShowsASnackBarForTwoSecondsAndTheViewerStays) {
  openViewer();
  FailingObserver failing;
  router.addObserver(&failing);
  clickRow("/search");
  // The observer lives on this test's stack while the router lives on in the fixture, and TearDown
  // navigates again. It must be taken off before the test body ends.
  router.removeObserver(&failing);
  ASSERT_EQ(snacks->shown.size(), 1u);
  EXPECT_EQ(snacks->shown[0].text, "跳转失败: 路由不可用");
  EXPECT_EQ(snacks->shown[0].duration, 2000ms);
  EXPECT_NE(ui.find("e2e_page_viewer"), nullptr);
}

TEST_F(PageViewerPageTest, OnlyAnAdminOpensTheViewerAndTheMePageTilePushesItsRoute) {
  logIn(false);
  router.push("/page_viewer");
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_page_viewer"), nullptr);
  router.pop();
  ui.settle();

  logIn(true);
  bool closed = false;
  // The task is expected to end when the viewer is popped, not when it opens, so closed is waited
  // for after the pop. The callback writes to closed by reference and gets a null exception
  // pointer on success.
  engine::startTask(MePageLinks::open(MePageLink::pageViewer, router), [&](std::exception_ptr e) {
    EXPECT_FALSE(e);
    closed = true;
  });
  ui.settle();
  EXPECT_EQ(router.top().path, "/page_viewer");
  EXPECT_NE(ui.find("e2e_page_viewer"), nullptr);
  router.pop();
  test::iterateUntil([&] { return closed; }, 5s);
  EXPECT_TRUE(closed);
}

class PageViewerFinishTest : public test::UserFileTest {
 protected:
  // The base class goes first, since the user row and login build on it. The user must be an admin
  // to pass the viewer's gate, and both screens are registered before the test navigates to them.
  void SetUp() override {
    UserFileTest::SetUp();
    User u = userRow("u1");
    u.isAdmin = true;
    u.nickName = "小嘟";
    logIn(u);
    registerFinishPage();
    registerPageViewerPage(goRouter());
    window.set_default_size(1280, 720);
    window.add(view);
    window.show_all();
  }
  // The screens leave the shared router before the base class undoes its own set-up, the reverse
  // of SetUp. The two routes are then emptied, as they would outlive this fixture.
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, "page-viewer-finish-failed.png");
    goRouter().go("/first");
    test::settleWithin(400ms);
    ScreenRegistry::registerScreen("/finish", {});
    ScreenRegistry::registerScreen("/page_viewer", {});
    MePageLinks::install(MePageLink::pageViewer, {});
    UserFileTest::TearDown();
  }

  ThemeCssProvider css{DarkMode::instance()};
  Gtk::Window window;
  RouterView view{goRouter()};
};

TEST_F(PageViewerFinishTest, TheFinishRowOpensTheSimulatedCheckInAndStoresNothing) {
  // go() leaves the viewer as the sole entry, which is why the stack is expected to hold exactly
  // two once the finish screen is open.
  goRouter().go("/page_viewer");
  test::iterateUntil([&] { return test::findWidget(window, "e2e_page_viewer_search") != nullptr; }, 5s);
  // The click below needs a window that has been drawn, and finding the widget alone doesn't show
  // that.
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  // Found as staff find it: its title typed into the search leaves it alone at the top.
  auto* search = test::findWidget(window, "e2e_page_viewer_search");
  ASSERT_NE(search, nullptr);
  test::focusWindow(window);
  test::clickOn(window, *search);
  test::focusWindow(window);
  test::iterateUntil([&] { return test::holdsFocus(window, *search); }, 5s);
  ASSERT_TRUE(test::holdsFocus(window, *search));
  test::typeKeys(window, "完成");
  test::settleWithin(300ms);
  EXPECT_EQ(shownPaths(window), std::vector<std::string>{"/finish"});
  auto* row = test::findWidget(window, rowName("/finish"));
  ASSERT_NE(row, nullptr);
  test::clickOn(window, *row);
  test::iterateUntil([&] { return test::findWidget(window, "e2e_finish_headline") != nullptr; }, 10s);
  test::settleWithin(600ms);
  test::saveSnapshot(window, "page-viewer-finish.png");
  auto* finish = dynamic_cast<FinishPage*>(view.topPage());
  ASSERT_NE(finish, nullptr);
  // Guards the dereference on the next line. That message marks the check-in as simulated, and the
  // count of dakas then confirms it in the database; scalar gives the count as text, hence "0".
  ASSERT_TRUE(finish->state().dakaResult().has_value());
  EXPECT_EQ(finish->state().dakaResult()->msg, std::optional<std::string>("页面查看器模式（模拟打卡，数据未入库）"));
  EXPECT_EQ(test::labelText(window, "e2e_finish_headline"), "打卡成功");
  EXPECT_EQ(scalar("SELECT count(*) FROM dakas"), "0");
  EXPECT_EQ(goRouter().stack().size(), 2u) << "the finish screen stacks on the viewer";
}

}  // namespace
}  // namespace vokra
