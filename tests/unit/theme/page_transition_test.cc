/*
 * Checks the position and opacity a page has at given moments of a push or pop. A page's frame
 * combines its own animation (primary) with that of the page above it (secondary), and the
 * direction of each picks the curve. The curve is tested through whole frames first, then alone.
 */
#include <gtest/gtest.h>

#include "app/theme/page_transition.h"

using namespace vokra;

namespace {

TEST(SnappyPageTransition, FramesOfTheIncomingAndTheCoveredPage) {
  struct Case {
    const char* name;
    double primary;
    bool primaryForward;
    double secondary;
    bool secondaryForward;
    double offset;
    double opacity;
  } cases[] = {
      {"push starts off to the right, invisible", 0, true, 0, true, 0.04, 0},
      {"push halfway through its curve", 0.325, true, 0, true, 0.04 * 0.125, 0.875},
      {"push settles at 0.65 of the time", 0.65, true, 0, true, 0, 1},
      {"in place", 1, true, 0, true, 0, 1},
      {"covered: 3 % left at 0.85", 1, true, 1, true, -0.03, 0.85},
      {"being covered, halfway through the curve", 1, true, 0.325, true, -0.03 * 0.875, 1 - 0.15 * 0.875},
      {"pop: stays until 0.35 of the time is left", 0.35, false, 0, false, 0.04, 0},
      {"pop: still in place at the start", 1, false, 0, false, 0, 1},
      {"pop halfway through its curve", 0.675, false, 0, false, 0.04 * 0.875, 0.125},
      {"revealed page halfway back", 1, true, 0.675, false, -0.03 * 0.125, 1 - 0.15 * 0.125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forward, 0.325 is half of the 0.65 interval and the curve gives 1 − 0.5³ = 0.875. In
    // reverse, 0.675 lies midway between 0.35 and 1 and gives 0.5³ = 0.125.
    const auto f = SnappyPageTransitionsBuilder::frame(c.primary, c.primaryForward, c.secondary, c.secondaryForward);
    EXPECT_NEAR(f.offsetFraction, c.offset, 1e-9);
    EXPECT_NEAR(f.opacity, c.opacity, 1e-9);
  }
}

TEST(SnappyPageTransition, CurvesRiseMonotonicallyWithinTheirIntervals) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "reverse");
    double last = -1;
    for (int i = 0; i <= 100; ++i) {
      const double v = SnappyPageTransitionsBuilder::curve(i / 100.0, forward);
      EXPECT_GE(v, last);
      EXPECT_GE(v, 0);
      EXPECT_LE(v, 1);
      last = v;
    }
    // The ends must be exact, or a settled page would stay slightly shifted or transparent.
    EXPECT_EQ(SnappyPageTransitionsBuilder::curve(0, forward), 0);
    EXPECT_EQ(SnappyPageTransitionsBuilder::curve(1, forward), 1);
  }
  EXPECT_EQ(SnappyPageTransitionsBuilder::curve(0.7, true), 1);
  EXPECT_EQ(SnappyPageTransitionsBuilder::curve(0.3, false), 0);
}

}  // namespace
