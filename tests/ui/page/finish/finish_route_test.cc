// "/finish" as the app opens it: the registered screen over the app's own services and a real
// database file, shown by the router's view at 1280×720.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/finish/finish_page.h"
#include "app/router/app_router.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/widget/router/router_view.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Drives one visit to the check-in screen and compares what its labels say with what the database
// holds afterwards. SetUp logs in u1 before the screen is registered and the router's view is
// shown; the test then navigates, waits for the headline and reads labels and rows. TearDown goes
// the other way: it leaves the screen, empties its registration and then lets the base class tear
// down.
class FinishRouteTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    User u = userRow("u1");
    u.nickName = "小嘟";
    logIn(u);
    registerFinishPage();
    window.set_default_size(1280, 720);
    window.add(view);
    window.show_all();
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, "finish_route-failed.png");
    // The router and the screen registry outlive this fixture, so the page is left and its
    // registration emptied while the base fixture is still up.
    goRouter().go("/first");
    test::settleWithin(400ms);
    ScreenRegistry::registerScreen("/finish", {});
    UserFileTest::TearDown();
  }
  void settle() {
    test::settleWithin(600ms);
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }

  ThemeCssProvider css{DarkMode::instance()};
  Gtk::Window window;
  RouterView view{goRouter()};
};

TEST_F(FinishRouteTest, TheFirstVisitChecksInAndShowsTheRoll) {
  goRouter().go("/finish");
  test::iterateUntil([&] { return test::findWidget(window, "e2e_finish_headline") != nullptr; }, 10s);
  settle();
  test::saveSnapshot(window, "finish-route-success.png");
  EXPECT_EQ(test::labelText(window, "e2e_finish_headline"), "打卡成功");
  const std::string fruit = test::labelText(window, "e2e_finish_fruit");
  // The test fixes no amount: whatever the fruit label shows must be the text stored in cow_dung.
  EXPECT_EQ(scalar("SELECT cow_dung FROM users WHERE id = 'u1'"), fruit);
  EXPECT_EQ(test::labelText(window, "e2e_finish_streak"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM dakas"), "1");

  // Leaving for the word lists opens the home shell on a fresh stack.
  auto* lists = dynamic_cast<Gtk::Button*>(test::findWidget(window, "e2e_finish_word_list"));
  ASSERT_NE(lists, nullptr);
  test::clickOn(window, *lists);
  test::settleWithin(50ms);
  EXPECT_EQ(goRouter().currentLocation(), "/index");
  EXPECT_EQ(goRouter().stack().size(), 1u);
}

}  // namespace
}  // namespace vokra
