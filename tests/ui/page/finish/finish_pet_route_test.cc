// The admin's guardian pet on "/finish" as the app opens it: the registered screen over the app's own
// services, the pet's business object and figure, and a real database file. "投喂 1" clicked spends
// one 智慧果 for one feeding.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/finish/finish_page.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/router/app_router.h"
#include "app/services/progression/pet_game_bo.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "app/page/finish/guardian_pet.h"
#include "app/widget/router/router_view.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Runs against process-wide state (the router, the screen registry, the finish hooks), so whatever
// SetUp installs must be taken out again in TearDown, or later tests would inherit it.
class FinishPetRouteTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    // The base comes first, because the user row and the login below rely on what it prepares. The
    // screen and the hooks are in place before any test navigates to "/finish".
    UserFileTest::SetUp();
    User u = userRow("u1");
    u.nickName = "小嘟";
    u.isAdmin = true;
    u.cowDung = 0;  // the check-in's roll is the whole balance, as the fruit figure shows
    logIn(u);
    registerFinishPage();
    PetGameBo::installHooks();
    installGuardianPet(std::string(VOKRA_BUNDLE_DIR) + "/assets");
    window.set_default_size(1280, 720);
    window.add(view);
    window.show_all();
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, "finish_pet_route-failed.png");
    // Leaves the page and lets the loop run before the hooks are cleared, so work still queued by
    // the page finds them. The base is torn down last for the same reason.
    goRouter().go("/first");
    test::settleWithin(400ms);
    ScreenRegistry::registerScreen("/finish", {});
    FinishHooks::loadPetState = {};
    FinishHooks::feedPet = {};
    FinishHooks::feedingsToNextStage = {};
    FinishHooks::petStageName = {};
    FinishPageWidgets::guardianPet = {};
    UserFileTest::TearDown();
  }
  // Running the loop alone does not guarantee a painted frame; the wait for a draw makes the
  // following snapshot show the current widgets.
  void settle() {
    test::settleWithin(600ms);
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  std::string label(const std::string& name) { return test::labelText(window, name); }

  ThemeCssProvider css{DarkMode::instance()};
  // The window is declared before the view, so the view is destroyed first and leaves a window
  // that still exists.
  Gtk::Window window;
  RouterView view{goRouter()};
};

TEST_F(FinishPetRouteTest, TheAdminFeedsThePetOneFruit) {
  goRouter().go("/finish");
  // A timeout is not reported here; the null check on the pet below is what catches it.
  test::iterateUntil([&] { return test::findWidget(window, "e2e_guardian_pet") != nullptr; }, 10s);
  settle();
  test::saveSnapshot(window, "finish-pet.png");
  auto* pet = dynamic_cast<GuardianPet*>(test::findWidget(window, "e2e_guardian_pet"));
  ASSERT_NE(pet, nullptr);
  EXPECT_TRUE(pet->images().complete());
  EXPECT_EQ(pet->motion().mood(), PetMood::excited);
  EXPECT_EQ(label("e2e_finish_pet_title"), "小宠物 · 嘟芽");
  EXPECT_EQ(label("e2e_finish_pet_evolution"), "再投喂 8 次就能进化");
  // The check-in decides this amount, so it is read from the database and later figures are
  // derived from it. It must be above 0, or there would be nothing to feed with.
  const std::string before = scalar("SELECT cow_dung FROM users WHERE id = 'u1'");
  ASSERT_EQ(label("e2e_finish_fruit"), before);
  ASSERT_GT(std::stoi(before), 0);

  auto* feed = dynamic_cast<Gtk::Button*>(test::findWidget(window, "finish_feed_pet_btn"));
  ASSERT_NE(feed, nullptr);
  ASSERT_TRUE(feed->get_sensitive());
  test::clickOn(window, *feed);
  // The countdown from 8 to 7 shows that the feeding went through and reached the view, so the
  // widgets and rows read below are the new ones.
  test::iterateUntil([&] { return label("e2e_finish_pet_evolution") == "再投喂 7 次就能进化"; }, 10s);
  // The cheered pet is drawn anew, happy for two seconds.
  auto* fed = dynamic_cast<GuardianPet*>(test::findWidget(window, "e2e_guardian_pet"));
  ASSERT_NE(fed, nullptr);
  EXPECT_EQ(fed->motion().mood(), PetMood::happy);
  // The mood was checked before this pause, which is well under two seconds, so the picture should
  // still show the happy pet.
  settle();
  test::saveSnapshot(window, "finish-pet-fed.png");

  const std::string after = std::to_string(std::stoi(before) - 1);
  EXPECT_EQ(scalar("SELECT cow_dung FROM users WHERE id = 'u1'"), after);
  EXPECT_EQ(label("e2e_finish_fruit"), after);
  // Joining all feeding rows into one string also catches a double charge: with 3 before, the
  // result must be exactly "-1 2 feed guardian", and a second row would add more after "; ". The
  // reason filter leaves out rows logged for anything else.
  EXPECT_EQ(scalar("SELECT group_concat(delta || ' ' || cow_dung || ' ' || reason, '; ') FROM user_cow_dung_logs "
                   "WHERE reason = 'feed guardian'"),
            "-1 " + after + " feed guardian");
  // One feeding counted and the stage index still 0, in line with the 7 feedings the card says
  // remain.
  EXPECT_EQ(scalar("SELECT total_feedings || ' ' || stage_index FROM user_pet_states WHERE user_id = 'u1'"), "1 0");
  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"已投喂 1 颗智慧果"});
}

}  // namespace
}  // namespace vokra
