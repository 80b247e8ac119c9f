// The router's page stack on screen: screens by location, the error page, the back button and the
// page transition.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/page/error/route_error_page.h"
#include "app/router/app_router.h"
#include "app/widget/router/router_view.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Shows a RouterView in a small window with animations off, so that a page change has no slide to
// wait for. The error page, the registered screens and the animation setting outlive the fixture,
// so what a test changes must be put back for the next one.
class RouterViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenRegistry::installErrorPage(&buildRouteErrorPage);  // as the app does at start-up
    settings()->property_gtk_enable_animations() = false;
    window.set_default_size(480, 360);
    window.add(view);
    window.show_all();
    draw();
  }
  void TearDown() override {
    ScreenRegistry::installErrorPage({});
    settings()->property_gtk_enable_animations() = true;
    if (HasFailure())
      test::saveSnapshot(
          window, std::string("router_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
  }
  static Glib::RefPtr<Gtk::Settings> settings() { return Gtk::Settings::get_default(); }
  void draw() {
    // Queued first so that there is a frame to wait for.
    window.queue_draw();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  // What the top page shows: its placeholder's location, or "error: <uri>".
  std::string shown() {
    // Asks for the error's label first, so a refused location reads "error: /monster" and an
    // accepted one "/monster". No page, or a page with neither label, gives an empty string.
    Gtk::Widget* top = view.topPage();
    if (!top) return "";
    if (auto uri = test::labelText(*top, "e2e_route_error_uri"); !uri.empty()) return "error: " + uri;
    return test::labelText(*top, "e2e_route_placeholder");
  }
  // The top page's own back arrow, when it shows one.
  Gtk::Widget* backButton() {
    Gtk::Widget* top = view.topPage();
    return top ? test::findWidget(*top, "e2e_page_back") : nullptr;
  }

  AppRouter router;
  Gtk::Window window;
  RouterView view{router};
};

TEST_F(RouterViewTest, StartsOnFirstWithoutABackButton) {
  EXPECT_EQ(shown(), "/first");
  EXPECT_EQ(view.pageCount(), 1);
  EXPECT_EQ(backButton(), nullptr);
}

TEST_F(RouterViewTest, PushAndPopMoveBetweenTwoRoutesAndTheBackButtonShowsOnlyAfterAPush) {
  router.push("/login");
  draw();
  EXPECT_EQ(shown(), "/login");
  EXPECT_EQ(view.pageCount(), 2);
  ASSERT_NE(backButton(), nullptr);
  test::saveSnapshot(window, "router_pushed.png");

  test::clickOn(window, *backButton());
  test::iterateUntil([&] { return router.stack().size() == 1; }, 2s);
  draw();
  EXPECT_EQ(shown(), "/first");
  EXPECT_EQ(view.pageCount(), 1);
  EXPECT_EQ(backButton(), nullptr);

  router.go("/index");
  draw();
  EXPECT_EQ(shown(), "/index");
  EXPECT_EQ(backButton(), nullptr) << "go leaves nothing to go back to";
}

TEST_F(RouterViewTest, UnknownLocationsAndMistypedExtrasShowTheErrorPage) {
  struct Case {
    const char* name;
    std::string location;
    std::any extra;
    std::string expected;
  } cases[] = {
      {"unknown location", "/no_such_page?id=1", {}, "error: /no_such_page?id=1"},
      {"a text where a map belongs", "/monster", std::string("CET4"), "error: /monster"},
      {"a missing word list", "/import_from_scan", {}, "error: /import_from_scan"},
      {"a map where a map belongs", "/monster", nlohmann::json{{"dictName", "CET4"}}, "/monster"},
  };
  // Each case is pushed on top of "/first" and popped again, so the back arrow has somewhere to go
  // and the cases do not build on each other. The last row is the counterpart to the second: the
  // same route accepts an extra of the right type.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    router.push(c.location, c.extra);
    draw();
    EXPECT_EQ(shown(), c.expected);
    EXPECT_NE(backButton(), nullptr) << "the error page can be left";
    router.pop();
  }
}

TEST_F(RouterViewTest, RegisteredScreensGetTheirPageAndABuilderThatRefusesTheExtraShowsTheError) {
  struct Args {
    std::string word;
  };
  ScreenRegistry::registerScreen("/word_detail", [](const RoutePage& page) -> Gtk::Widget* {
    const Args* args = page.extraAs<Args>();
    // The view turns the exception into the error page, which shows its text; the push of 7 below,
    // an int and not Args, takes this path.
    if (!args) throw std::invalid_argument("WordDetailPageArgs expected");
    auto* label = Gtk::make_managed<Gtk::Label>(args->word);
    label->set_name("e2e_route_placeholder");
    label->show();
    return label;
  });
  router.push("/word_detail", Args{"apple"});
  draw();
  EXPECT_EQ(shown(), "apple");
  router.push("/word_detail", 7);
  draw();
  EXPECT_EQ(shown(), "error: /word_detail");
  EXPECT_EQ(test::labelText(*view.topPage(), "e2e_route_error"), "WordDetailPageArgs expected");
  // An empty builder takes the registration away, after which the route shows its placeholder
  // again. It also keeps this test's builder out of the tests that follow.
  ScreenRegistry::registerScreen("/word_detail", {});
  router.push("/word_detail", Args{"pear"});
  draw();
  EXPECT_EQ(shown(), "/word_detail");
}

TEST_F(RouterViewTest, ARoutelessPageShowsItsBuildersScreenAndPopsLikeAnyPage) {
  // The name given takes the place of a location: the builder sees it as `page.path` and the
  // router reports it as its current location.
  router.pushPage("成长之路", ScreenBuilder([](const RoutePage& page) -> Gtk::Widget* {
                    auto* label = Gtk::make_managed<Gtk::Label>("built for " + page.path);
                    label->set_name("e2e_route_placeholder");
                    label->show();
                    return label;
                  }));
  draw();
  EXPECT_EQ(shown(), "built for 成长之路");
  EXPECT_EQ(router.currentLocation(), "成长之路");
  EXPECT_FALSE(router.top().isError());
  EXPECT_EQ(view.pageCount(), 2);
  EXPECT_TRUE(router.pop());
  draw();
  EXPECT_EQ(shown(), "/first");
  EXPECT_EQ(view.pageCount(), 1);
}

TEST_F(RouterViewTest, PoppedAndReplacedScreensAreDestroyed) {
  int destroyed = 0;
  ScreenRegistry::registerScreen("/search", [&](const RoutePage&) -> Gtk::Widget* {
    auto* box = Gtk::make_managed<Gtk::Box>();
    // Called when the box is destroyed. The lambda has no captures and gets the counter as its
    // data pointer, because the callback is a plain function pointer.
    box->add_destroy_notify_callback(&destroyed, [](void* d) -> void* {
      ++*static_cast<int*>(d);
      return nullptr;
    });
    return box;
  });
  router.push("/search");
  router.push("/search");
  router.pop();
  router.replace("/login");
  draw();
  // Of the two screens pushed, pop() took one and replace() the other. The third push makes three
  // once go() has cleared the stack.
  EXPECT_EQ(destroyed, 2);
  router.push("/search");
  router.go("/first");
  draw();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(view.pageCount(), 1);
  // The builder refers to the local counter, so it must not stay registered beyond this test.
  ScreenRegistry::registerScreen("/search", {});
}

// Screens are kept after their view is taken apart; the arrows of its own pages still follow the
// router and read the stack through the view's navigator.
TEST(RouterViewGone, ItsPagesBackArrowsStillFollowTheRouter) {
  AppRouter router;
  Gtk::Window window;
  auto view = std::make_unique<RouterView>(router);
  window.add(*view);
  window.show_all();
  router.push("/login");
  Gtk::Widget* back = test::findWidget(*view->topPage(), "e2e_page_back");
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->get_visible());
  // `back` belongs to the page of "/login" and is used after the view is gone, so that page has to
  // outlive the view. Its arrow then follows the depth of the stack: hidden at one page, visible
  // at two.
  window.remove();
  view.reset();

  router.pop();
  EXPECT_FALSE(back->get_visible()) << "one page left";
  router.push("/search");
  EXPECT_TRUE(back->get_visible());
}

TEST_F(RouterViewTest, PagesSlideInAndOutButTheStudyScreenComesAndGoesAtOnce) {
  settings()->property_gtk_enable_animations() = true;
  router.push("/login");
  Gtk::Widget* incoming = view.topPage();
  // Checked straight after the push, before the loop can move the slide along; the opacity is
  // therefore still near its start.
  ASSERT_TRUE(view.transitionRunning());
  EXPECT_LT(incoming->get_opacity(), 0.5) << "the new page starts faded out";
  EXPECT_NE(backButton(), nullptr);
  test::iterateUntil([&] { return !view.transitionRunning(); }, 3s);
  EXPECT_DOUBLE_EQ(incoming->get_opacity(), 1.0);
  EXPECT_EQ(incoming->get_allocation().get_x(), 0);

  router.pop();
  ASSERT_TRUE(view.transitionRunning());
  test::iterateUntil([&] { return !view.transitionRunning(); }, 3s);
  EXPECT_EQ(shown(), "/first");

  router.push("/kivo");
  EXPECT_FALSE(view.transitionRunning());
  draw();
  EXPECT_EQ(shown(), "/kivo");
  EXPECT_DOUBLE_EQ(view.topPage()->get_opacity(), 1.0);
  router.pop();
  EXPECT_FALSE(view.transitionRunning());
  EXPECT_EQ(shown(), "/first");
}

// A screen that finds at once that it cannot show (no learner) replaces itself while it is being
// built: on a push, on the start's rebuild of the pages and when the view itself is made. The view
// then slides to the new page and takes the replaced one down once the slide is over, never earlier.
TEST_F(RouterViewTest, AScreenThatReplacesItselfWhileBuiltGivesWayToTheNewPage) {
  settings()->property_gtk_enable_animations() = true;
  int built = 0, destroyed = 0;
  ScreenRegistry::registerScreen("/select_book", [&](const RoutePage&) -> Gtk::Widget* {
    ++built;
    // Calls back into the router while this screen is still being built, and then returns a box
    // for a page that has already been replaced, which the view has to destroy later.
    router.replace("/login");
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->add_destroy_notify_callback(&destroyed, [](void* d) -> void* {
      ++*static_cast<int*>(d);
      return nullptr;
    });
    return box;
  });
  // Unregisters the builder even when an assertion ends the test early. It is declared after the
  // counters, so it is destroyed before them and the builder does not outlive what it refers to.
  struct Unregister {
    ~Unregister() { ScreenRegistry::registerScreen("/select_book", {}); }
  } unregister;

  router.push("/select_book");
  test::iterateUntil([&] { return !view.transitionRunning(); }, 3s);
  draw();
  EXPECT_EQ(shown(), "/login");
  EXPECT_EQ(view.pageCount(), 2);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(destroyed, 1);

  router.replace("/select_book");
  view.rebuildPages();  // the start rebuilds the pages built before the learner was known
  test::iterateUntil([&] { return !view.transitionRunning(); }, 3s);
  draw();
  EXPECT_EQ(shown(), "/login");
  // Set against `built` and not a fixed number: how often the screen is built on the way does not
  // matter, as long as each one is destroyed.
  EXPECT_EQ(destroyed, built) << "every screen that gave way went";

  router.go("/select_book");
  // A second view on the same router makes pages of its own from the stack; go() left one
  // location, so it has one page.
  auto second = std::make_unique<RouterView>(router);
  test::iterateUntil([&] { return !second->transitionRunning(); }, 3s);
  EXPECT_EQ(second->pageCount(), 1);
  EXPECT_EQ(router.currentLocation(), "/login");
  EXPECT_NE(test::labelText(*second->topPage(), "e2e_route_placeholder"), "");
}

}  // namespace
}  // namespace vokra
