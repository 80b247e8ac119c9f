/*
 * Drives a joystick model with scripted pointer events and compares every report it sends, as
 * text, along with the knob and base positions. A log hooks into the model's two callbacks, so the
 * order and number of reports are checked as well as their values. The size must be set before the
 * first press, since both the home position and the limits of the base depend on it. One pointer
 * holds the stick at a time, and the others are ignored until it lets go.
 */
#include "app/state/monster/game_joystick_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vokra {
namespace {

// Every report of the stick, in order: "changed x y m" or "released".
struct JoystickLog {
  // The callbacks keep a pointer to this log, so it must not be copied or moved, and it must exist
  // for as long as the model can report.
  explicit JoystickLog(GameJoystickModel& m) {
    m.onChanged = [this](JoyVec d, double mag) {
      // Three decimals hide floating-point noise, so the lines can be compared as plain strings.
      char buf[96];
      std::snprintf(buf, sizeof buf, "changed %.3f %.3f %.3f", d.x, d.y, mag);
      lines.emplace_back(buf);
    };
    m.onReleased = [this] { lines.emplace_back("released"); };
  }
  std::vector<std::string> lines;
};

constexpr double kR = 50;  // max travel 34

class GameJoystickModelTest : public ::testing::Test {
 protected:
  void SetUp() override { model.setSize(400, 300); }
  GameJoystickModel model{kR};
  JoystickLog log{model};
};

TEST_F(GameJoystickModelTest, ReportsOfADownMovesAndUp) {
  struct Step {
    const char* what;
    char kind;  // d(own), m(ove), u(p)
    int pointer;
    JoyVec screen;
    std::vector<std::string> reports;
    JoyVec knob;
  };
  // The area sits at (1000, 500) on the screen; the pointer goes down at (200, 150) of it.
  const std::vector<Step> steps = {
      {"down reports rest before any move", 'd', 0, {1200, 650}, {"changed 0.000 0.000 0.000"}, {0, 0}},
      {"a move under one pixel reports nothing", 'm', 0, {1200.3, 650.4}, {}, {0, 0}},
      {"half the travel", 'm', 0, {1217, 650}, {"changed 1.000 0.000 0.500"}, {17, 0}},
      {"a drag of 2 R stops the knob at 0.68 R", 'm', 0, {1200, 550}, {"changed 0.000 -1.000 1.000"}, {0, -34}},
      {"another pointer's down changes nothing", 'd', 7, {1000, 500}, {}, {0, -34}},
      {"another pointer's move changes nothing", 'm', 7, {1300, 650}, {}, {0, -34}},
      {"another pointer's up changes nothing", 'u', 7, {}, {}, {0, -34}},
      {"a diagonal", 'm', 0, {1203, 654}, {"changed 0.600 0.800 0.147"}, {3, 4}},
      {"the holder's up resets and releases", 'u', 0, {}, {"changed 0.000 0.000 0.000", "released"}, {0, 0}},
      {"a move after the up changes nothing", 'm', 0, {1300, 650}, {}, {0, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    log.lines.clear();
    // A press needs both positions: the one inside the area places the base, and the screen one is
    // the origin for later moves.
    if (s.kind == 'd') model.down(s.pointer, {s.screen.x - 1000, s.screen.y - 500}, s.screen);
    if (s.kind == 'm') model.move(s.pointer, s.screen);
    if (s.kind == 'u') model.up(s.pointer);
    EXPECT_EQ(log.lines, s.reports);
    EXPECT_NEAR(model.knob().x, s.knob.x, 1e-9);
    EXPECT_NEAR(model.knob().y, s.knob.y, 1e-9);
  }
  EXPECT_FALSE(model.held());
  EXPECT_EQ(model.center(), model.homeCenter());
}

TEST_F(GameJoystickModelTest, TheBaseStaysInsideTheArea) {
  struct Case {
    const char* what;
    double w, h;
    JoyVec at;
    JoyVec center;
  };
  // The base centre keeps R + 4 = 54 from each edge, so it ends at most at 400 − 54 = 346 across.
  // In a width of 80 the upper limit would be 26, below the lower one, and the lower limit wins.
  const std::vector<Case> cases = {
      {"top-left corner", 400, 300, {0, 0}, {54, 54}},
      {"bottom-right corner", 400, 300, {399, 299}, {346, 246}},
      {"inside, where it went down", 400, 300, {120, 90}, {120, 90}},
      {"an axis too short keeps R + 4", 80, 300, {70, 200}, {54, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameJoystickModel m{kR};
    m.setSize(c.w, c.h);
    m.down(0, c.at, c.at);
    EXPECT_TRUE(m.held());
    EXPECT_EQ(m.center(), c.center);
  }
  EXPECT_EQ(model.center(), (JoyVec{66, 234})) << "home is R + 16 from the left and the bottom";
}

TEST_F(GameJoystickModelTest, ACancelledHolderReleasesAndAnotherPointerMayTakeOver) {
  model.down(3, {100, 100}, {100, 100});
  model.move(3, {130, 100});
  log.lines.clear();
  model.up(3);  // cancel
  EXPECT_EQ(log.lines, (std::vector<std::string>{"changed 0.000 0.000 0.000", "released"}));
  log.lines.clear();
  model.down(4, {200, 200}, {200, 200});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"changed 0.000 0.000 0.000"}));
  EXPECT_EQ(model.center(), (JoyVec{200, 200}));
}

}  // namespace
}  // namespace vokra
