// The game joystick: its painter's opacities at rest and held, and a real pointer dragging it in a
// window, over a button that must not see the press.
#include "app/page/monster/game_joystick.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"

namespace vokra {
namespace {

// The alpha (0 … 1) of one pixel of a painted joystick on a clear canvas.
double joystickAlphaAt(const JoystickLook& look, int x, int y) {
  // A new ARGB32 surface starts fully transparent, so the alpha read back comes from the
  // joystick's own paint alone. The flush below has to come before the raw bytes are read.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 200, 200);
  auto cr = Cairo::Context::create(surface);
  paintJoystick(cr, look, Gdk::RGBA("white"));
  surface->flush();
  // Rows are stride bytes apart and pixels four. Cairo stores a pixel as a native 32-bit word with
  // alpha on top, which is byte 3 on a little-endian machine.
  return surface->get_data()[y * surface->get_stride() + x * 4 + 3] / 255.0;
}

TEST(GameJoystickPainter, OpacitiesAtRestAndHeld) {
  constexpr double R = 50;
  const JoyVec c{100, 100};
  struct Case {
    const char* what;
    int x, y;
    // A layer of alpha b laid over alpha a lets (1 − a)(1 − b) through. At rest the knob over the
    // base gives 1 − 0.88 · 0.74 ≈ 0.349, and held it gives 1 − 0.74 · 0.42 ≈ 0.689.
    double rest, held;  // over each other: 1 − (1 − a)(1 − b)
  };
  // The points are chosen by distance from the centre (100, 100) with R = 50: (130, 118) is about
  // 35 away, clear of knob and dots, the dots are sampled 42 out, and (100, 40) is 60 up, past the
  // ring.
  const Case cases[] = {
      {"the base alone", 130, 118, 0.12, 0.26},
      {"knob over the base", 100, 100, 1 - 0.88 * 0.74, 1 - 0.74 * 0.42},
      {"the right dot over the base", 142, 100, 1 - 0.88 * (1 - 0.9 * 0.32), 1 - 0.74 * (1 - 0.9 * 0.62)},
      {"the bottom dot", 100, 142, 1 - 0.88 * (1 - 0.9 * 0.32), 1 - 0.74 * (1 - 0.9 * 0.62)},
      {"outside the ring", 100, 40, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The tolerance of 0.01 leaves room for 8-bit alpha, whose steps are about 0.004.
    EXPECT_NEAR(joystickAlphaAt({c, R, {}, false}, k.x, k.y), k.rest, 0.01);
    EXPECT_NEAR(joystickAlphaAt({c, R, {}, true}, k.x, k.y), k.held, 0.01);
  }
  // The knob follows its displacement; where it was is base alone.
  EXPECT_NEAR(joystickAlphaAt({c, R, {0, -34}, true}, 100, 66), 1 - 0.74 * 0.42, 0.01);
  EXPECT_NEAR(joystickAlphaAt({c, R, {0, -34}, true}, 100, 100), 0.26, 0.01);
}

// Stacks the joystick as an overlay above an event box that holds a button, so both compete for
// the same press. The stick's callbacks are turned into strings in `reports`, in the order they
// arrive, which lets the tests compare values and sequence together.
class GameJoystickWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(400, 300);
    // Connected ahead of the default draw handler, and returning false lets that handler run next,
    // so the button is drawn on top of this backdrop instead of being covered by it.
    bg.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->set_source_rgb(0.06, 0.09, 0.16);  // the game's dark scene, which the white stick sits on
      cr->paint();
      return false;
    }, false);
    under.set_name("e2e_under_joystick");
    under.set_halign(Gtk::ALIGN_END);
    under.set_valign(Gtk::ALIGN_START);
    under.signal_clicked().connect([this] { ++underClicks; });
    bg.add(under);
    overlay.add(bg);
    overlay.add_overlay(stick);
    window.add(overlay);
    // Two decimals make the reports comparable as text: a push of 10 out of 34 reads 0.29.
    stick.onChanged = [this](JoyVec d, double m) {
      char buf[80];
      std::snprintf(buf, sizeof buf, "changed %.2f %.2f %.2f", d.x, d.y, m);
      reports.emplace_back(buf);
    };
    stick.onReleased = [this] { reports.emplace_back("released"); };
    window.show_all();
    // The tests read allocations and the stick's resting centre, which need a window that has been
    // laid out and drawn.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
  }

  Gtk::Window window;
  Gtk::Overlay overlay;
  Gtk::EventBox bg;
  Gtk::Button under{"under"};
  GameJoystick stick{50, Gdk::RGBA("white")};
  std::vector<std::string> reports;
  int underClicks = 0;
};

TEST_F(GameJoystickWindow, ADragMovesTheKnobAndTheLiftReturnsItHome) {
  ASSERT_EQ(stick.get_allocated_width(), 400);
  ASSERT_EQ(stick.get_allocated_height(), 300);
  // The resting centre is 66 from the left and 300 − 234 = 66 from the bottom: the radius of 50
  // and a gap of 16.
  EXPECT_EQ(stick.look().center, (JoyVec{66, 234}));
  test::saveSnapshot(window, "game-joystick-rest.png");

  struct Seen {
    bool held;
    JoyVec center, knob;
    int redraws;
    std::vector<std::string> reports;
  };
  std::vector<Seen> seen;
  // Down, no travel, half the travel to the right, then twice the radius up.
  test::dragOn(window, stick, {{200, 150}, {200, 150}, {217, 150}, {200, 50}}, 1, [&](std::size_t i) {
    seen.push_back({stick.model().held(), stick.look().center, stick.look().knob, stick.redrawsQueued(), reports});
    reports.clear();
    if (i == 3) {
      gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
      test::saveSnapshot(window, "game-joystick-held.png");
    }
  });
  // The travel limit is 34. Moving 17 right gives magnitude 17 / 34 = 0.50, and 100 up is cut to
  // 34 with magnitude 1. The second point does not move, so it adds neither a report nor a redraw.
  // The lift reports a zero push before "released".
  const std::vector<Seen> want = {
      {true, {200, 150}, {0, 0}, 1, {"changed 0.00 0.00 0.00"}},
      {true, {200, 150}, {0, 0}, 1, {}},
      {true, {200, 150}, {17, 0}, 2, {"changed 1.00 0.00 0.50"}},
      {true, {200, 150}, {0, -34}, 3, {"changed 0.00 -1.00 1.00"}},
      {false, {66, 234}, {0, 0}, 4, {"changed 0.00 0.00 0.00", "released"}},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(seen[i].held, want[i].held);
    EXPECT_EQ(seen[i].center, want[i].center);
    EXPECT_NEAR(seen[i].knob.x, want[i].knob.x, 1e-9);
    EXPECT_NEAR(seen[i].knob.y, want[i].knob.y, 1e-9);
    EXPECT_EQ(seen[i].redraws, want[i].redraws) << "a redraw only when the look changes";
    EXPECT_EQ(seen[i].reports, want[i].reports);
  }
}

TEST_F(GameJoystickWindow, APressOnAnEmptyCornerIsTakenAndClampsTheBase) {
  Gtk::Widget& button = under;
  int bx = 0, by = 0;
  // The button's middle is expressed in the stick's coordinates because the drag points are
  // relative to the stick.
  ASSERT_TRUE(button.translate_coordinates(stick, button.get_allocated_width() / 2, button.get_allocated_height() / 2, bx, by));
  JoyVec heldAt;
  test::dragOn(window, stick, {{bx, by}, {bx - 10, by}}, 1, [&](std::size_t i) {
    if (i == 0) heldAt = stick.look().center;
  });
  EXPECT_EQ(underClicks, 0) << "the joystick takes the press over the widget beneath it";
  // The window is 400 wide, so the base stops at 400 − 54 = 346 across and 54 down, although the
  // press was nearer the corner.
  EXPECT_EQ(heldAt, (JoyVec{346, 54})) << "R + 4 from the top and right edges";
  EXPECT_EQ(reports.back(), "released");
  // Entry 0 is the press. The push is measured from the pressed point and not from the clamped
  // base, so 10 to the left is purely leftward, at 10 / 34 ≈ 0.29.
  EXPECT_EQ(reports[1], "changed -1.00 0.00 0.29");
}

}  // namespace
}  // namespace vokra
