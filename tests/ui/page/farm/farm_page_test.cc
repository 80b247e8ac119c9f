// The farm screen driven by real clicks, keys, drags and wheel notches, on a fake scheduler whose ticks
// move AppClock: planting, the label, the stop-day field, the pan-and-zoom view with its bottom pinning,
// the double tap and the reset on a new window size. Pictures of each state land under build/tests/.
#include "app/page/farm/farm_page.h"

#include <gtest/gtest.h>

#include "app/global.h"
#include "app/router/app_router.h"
#include "app/util/logger.h"
#include "app/widget/pan_zoom_view.h"
#include "app/widget/router/router_view.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Builds a FarmPage for one user in a real window and drives it through its widgets, then reads
// the results from the page's scene state, label texts and pixels. The tests share the hand-moved
// clock: input goes to the window, tick moves growth on, and settling lets layout and drawing
// catch up before anything is checked. SetUp must have seen the layout become ready first, because
// the view matrix and canvas size that the tests compare depend on the viewport. The route test at
// the end stands outside the fixture and builds its page through the screen registry.
class FarmScreen : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(430, 800);
    page = Gtk::make_managed<FarmPage>(clock, log, std::optional<std::string>("u1"));
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    test::focusWindow(ui.window);
    // A loaded machine may take long between the two clicks of a double tap.
    view().doubleTapMs = 1500;
    ASSERT_TRUE(screen.settleWhen([&] { return state().layoutReady(); }, 10s));
  }
  // The failure picture is taken before the page is discarded, while the failed state is still on
  // screen.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
  }
  // This and view() reach through page, so they hold only between SetUp and the discard in
  // TearDown.
  PlantGrowthSceneState& state() { return page->scene().state(); }
  PanZoomView& view() { return page->scene().view(); }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // Growth moves in whole steps of the fake clock: tick(2) advances it by 2000 ms, then lets the
  // labels and the view follow.
  void tick(int seconds) {
    clock.advance(seconds * 1000LL);
    ui.settle();
  }
  double scale() { return state().viewMatrix().maxScaleOnAxis(); }
  // Replaces the stop-day field's text by typing, then presses "应用".
  void enterStopDay(const std::string& text) {
    auto& field = screen.named("e2e_farm_stop_day");
    test::clickOn(ui.window, field);
    // Keys go to whatever holds the focus, so typing waits until the field really has it.
    ASSERT_TRUE(screen.settleWhen([&] { return test::holdsFocus(ui.window, field); }, 10s));
    test::pressKey(ui.window, GDK_KEY_End);
    // Eight backspaces from the end clear the texts used here, which have at most four characters;
    // a longer text than eight would leave a remainder in front of the new one.
    for (int i = 0; i < 8; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
    test::typeKeys(ui.window, text);
    test::clickOn(ui.window, screen.named("e2e_farm_apply"));
    ui.settle();
  }

  // Members are destroyed in reverse order, so the clock and the logger handed to the page outlive
  // the window that holds it.
  test::ManualScheduler clock;
  Logger log{false};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  FarmPage* page = nullptr;
};

TEST_F(FarmScreen, PlantingHidesTheHintAndTheLabelStartsCounting) {
  EXPECT_TRUE(ui.showsText("我的小天地"));
  EXPECT_TRUE(ui.showsText("停止天数"));
  EXPECT_TRUE(ui.showsText("输入播放到第几天停止，填 0 表示不自动停止"));
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_farm_stop_day")).get_placeholder_text(), "0 - 3650");
  EXPECT_EQ(dynamic_cast<Gtk::Entry&>(screen.named("e2e_farm_stop_day")).get_text(), "3000");
  EXPECT_EQ(label("e2e_farm_hint"), "轻点种子播种");
  EXPECT_EQ(label("e2e_farm_label"), "生长时间：第0天0小时 · 当前高度：0.00米");
  int x = 0, y = 0;
  screen.named("e2e_farm_label").translate_coordinates(screen.named("e2e_farm_scene"), 0, 0, x, y);
  EXPECT_EQ(x, 18);
  EXPECT_EQ(y, 18);
  EXPECT_EQ(scale(), 1);
  ui.snapshot("farm-unplanted.png");
  tick(3);
  EXPECT_EQ(label("e2e_farm_label"), "生长时间：第0天0小时 · 当前高度：0.00米") << "the clock waits for the seed";

  test::clickOn(ui.window, view());
  // A single tap is held back while a second one could still make it a double tap, up to the 1500
  // ms set in SetUp, so planting is waited for and not checked at once.
  ASSERT_TRUE(screen.settleWhen([&] { return state().isGrowing(); }, 10s));
  EXPECT_EQ(ui.find("e2e_farm_hint"), nullptr);
  tick(1);
  // AppClock runs on with the real time the clicks took, so the day is the state's own.
  EXPECT_GE(state().elapsedDays(), 11.57);
  // The day can't be known exactly, so the label is compared with the state's own text; this line
  // rules out that both are still at zero.
  EXPECT_NE(label("e2e_farm_label"), "生长时间：第0天0小时 · 当前高度：0.00米");
  EXPECT_EQ(label("e2e_farm_label"), state().label());
  ui.snapshot("farm-growing.png");
  tick(8);
  EXPECT_LT(scale(), 1) << "the tree outgrew the view";
  ui.snapshot("farm-zoomed-out.png");

  test::clickOn(ui.window, view());
  // Without this wait the check below would pass simply because the tap had not been delivered
  // yet.
  test::iterateUntil([&] { return !view().tapPending(); }, 5s);
  EXPECT_TRUE(state().isGrowing()) << "a tap on a growing tree changes nothing";
}

TEST_F(FarmScreen, TheStopDayFieldClampsRewritesAndComplains) {
  auto& field = dynamic_cast<Gtk::Entry&>(screen.named("e2e_farm_stop_day"));
  enterStopDay("3651");
  EXPECT_EQ(field.get_text(), "3650");
  EXPECT_EQ(state().stopDay(), 3650);
  EXPECT_EQ(field.get_position(), 4) << "the caret after the rewritten text";
  EXPECT_EQ(ui.find("e2e_farm_stop_day_error"), nullptr);
  EXPECT_EQ(label("e2e_farm_hint"), "轻点种子播种") << "applying does not plant";

  enterStopDay("abc");
  EXPECT_EQ(label("e2e_farm_stop_day_error"), "请输入有效的数字");
  EXPECT_EQ(ui.find("e2e_farm_stop_day_support"), nullptr) << "the error stands in the supporting text's place";
  EXPECT_EQ(field.get_text(), "abc");
  // Rejected input leaves the last accepted stop day in force, here the 3650 that 3651 was clamped
  // to.
  EXPECT_EQ(state().stopDay(), 3650);
  ui.snapshot("farm-stop-day-error.png");

  test::clickOn(ui.window, view());
  ASSERT_TRUE(screen.settleWhen([&] { return state().isGrowing(); }, 10s));
  tick(2);
  enterStopDay("0x10");
  // The 0x prefix is read as hexadecimal, so 0x10 becomes 16 and the field is rewritten in
  // decimal.
  EXPECT_EQ(field.get_text(), "16");
  EXPECT_EQ(ui.find("e2e_farm_stop_day_error"), nullptr);
  EXPECT_NE(ui.find("e2e_farm_stop_day_support"), nullptr);
  // The clock has not been ticked since the apply, so the day is exactly 0.
  EXPECT_EQ(state().elapsedDays(), 0) << "the tree regrows from day 0";
  tick(2);
  // Two seconds at 11.57 days or more each would pass day 23, so growth is held at the stop day 16
  // and the whole text can be compared, unlike in the planting test.
  EXPECT_EQ(label("e2e_farm_label"), "生长时间：第16天0小时 · 当前高度：2.10米");
}

// A clicked stop-day field shows that it will take the keys by its outline in the accent colour, also
// while another window is active (the caret goes with the window's focus); "应用" takes the focus away.
TEST_F(FarmScreen, TheClickedStopDayFieldShowsItHoldsTheFocusUntilApplyTakesIt) {
  auto& field = screen.named("e2e_farm_stop_day");
  constexpr unsigned kAccent = 0x18BA7C;
  // The middle of the field's top edge, away from the caret and the text.
  const auto edge = [&] {
    ui.settle();
    return test::pixelAt(field, field.get_allocated_width() / 2, 0);
  };
  const unsigned unfocused = edge();
  // If the resting edge already looked like the accent, the checks below would prove nothing.
  ASSERT_FALSE(test::coloursNear(unfocused, kAccent));

  test::clickOn(ui.window, field);
  // is_focus asks only whether the field is its own window's focus widget, so it stays true while
  // another window is active; has_focus would not.
  ASSERT_TRUE(screen.settleWhen([&] { return field.is_focus(); }, 10s));
  EXPECT_TRUE(test::coloursNear(edge(), kAccent)) << std::hex << edge();

  Gtk::Window other;
  other.set_default_size(80, 80);
  test::focusWindow(other);
  ASSERT_TRUE(screen.settleWhen([&] { return !ui.window.has_toplevel_focus(); }, 10s));
  EXPECT_TRUE(test::coloursNear(edge(), kAccent)) << "the mark stays while another window is active: " << std::hex << edge();
  other.hide();

  test::focusWindow(ui.window);
  test::clickOn(ui.window, screen.named("e2e_farm_apply"));
  ASSERT_TRUE(screen.settleWhen([&] { return !field.is_focus(); }, 10s));
  // The edge is compared with the colour measured at the start, so the test doesn't depend on the
  // theme's resting colour.
  EXPECT_TRUE(test::coloursNear(edge(), unfocused)) << std::hex << edge() << " " << unfocused;
}

TEST_F(FarmScreen, DragsKeepTheGroundDownAndADoubleTapReturnsToTheBottomCentre) {
  const ViewMatrix base = state().baseViewMatrix();
  EXPECT_EQ(state().viewMatrix(), base);
  const double vh = state().viewportHeight();
  bool sawInteraction = false;
  // The interaction flag is down again once the drag ends, so it is sampled during the drag and
  // any true reading is kept.
  test::dragOn(ui.window, view(), {{200, 400}, {210, 380}, {230, 320}, {260, 200}}, 1,
               [&](std::size_t) { sawInteraction = sawInteraction || state().userInteracting(); });
  EXPECT_TRUE(sawInteraction);
  EXPECT_FALSE(state().userInteracting());
  // The pointer goes from x 200 to 260, so the view follows by 60, while the 200 px of upward
  // movement must leave ty alone.
  EXPECT_NEAR(state().viewMatrix().tx(), base.tx() + 60, 1);
  EXPECT_EQ(state().viewMatrix().ty(), base.ty()) << "the canvas bottom stays on the scene's bottom";
  EXPECT_FALSE(state().isGrowing()) << "a drag is no tap";

  test::scrollOn(ui.window, view(), GDK_SCROLL_DOWN);
  test::scrollOn(ui.window, view(), GDK_SCROLL_DOWN);
  ui.settle();
  // One notch down divides the scale by 1.1, so two give 1 / 1.21, about 0.826.
  EXPECT_NEAR(scale(), 1 / 1.21, 1e-9);
  const ViewPoint bottom = state().viewMatrix().toViewport({0, state().canvasHeight()});
  EXPECT_NEAR(bottom.y, vh, 0.5);
  ui.snapshot("farm-wheel-zoomed.png");

  test::clickOn(ui.window, view());
  test::clickOn(ui.window, view());
  // Nothing may stay pending after the second click, or a late single tap could still plant the
  // seed.
  EXPECT_FALSE(view().tapPending());
  ui.settle();
  EXPECT_EQ(state().viewMatrix(), base);
  EXPECT_FALSE(state().isGrowing()) << "a double tap does not plant";
}

TEST_F(FarmScreen, ANewWindowSizeResetsTheView) {
  // Zooming to 1.1 first makes the later scale of 1 proof of a reset.
  test::scrollOn(ui.window, view(), GDK_SCROLL_UP);
  ui.settle();
  EXPECT_NEAR(scale(), 1.1, 1e-9);
  const double width = state().viewportWidth();
  ui.window.resize(520, 760);
  // The new size arrives through the event loop, so the old width is kept to tell when the layout
  // has changed.
  ASSERT_TRUE(screen.settleWhen([&] { return state().viewportWidth() != width; }, 10s));
  EXPECT_EQ(scale(), 1);
  EXPECT_EQ(state().viewMatrix(), state().baseViewMatrix());
  // The canvas is a hundred viewports wide, so a 1280 px viewport would give 128000, and it must
  // be recomputed from the new width.
  EXPECT_EQ(state().canvasWidth(), 100 * state().viewportWidth());
  ui.snapshot("farm-resized.png");
}

TEST(FarmRoute, TheRouteBuildsTheFarmPage) {
  // Registration has to come before the lookup, which yields null for a path without a builder.
  registerFarmPage(&Global::getLoggedInUser);
  const ScreenBuilder* builder = ScreenRegistry::find("/farm");
  ASSERT_NE(builder, nullptr);
  test::DialogTestWindow ui;
  Gtk::Widget* screen = (*builder)(RoutePage{});
  ASSERT_NE(dynamic_cast<FarmPage*>(screen), nullptr);
  ui.root.pack_start(*screen, true, true);
  ui.settle();
  EXPECT_TRUE(ui.showsText("我的小天地"));
  EXPECT_TRUE(ui.showsText("轻点种子播种"));
  ui.discard(*screen);
  test::settleWithin(50ms);
}

}  // namespace
}  // namespace vokra
