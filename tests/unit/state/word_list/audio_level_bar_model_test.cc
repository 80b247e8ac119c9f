// The word list's microphone level bar over a sweep of the wave: the heights at silence and at full
// level, the range no bar leaves, the colour between its two greens, and the scale that fits it into
// a smaller box without ever growing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/state/word_list/models/audio_level_bar_model.h"

namespace vokra {
namespace {

namespace alb = audio_level_bar;

template <class Check>
void sweepWave(double level, Check check) {
  for (int step = 0; step <= 200; ++step) {
    const double phase = step / 200.0;
    const auto bars = alb::bars(phase, level);
    for (int i = 0; i < alb::kBarCount; ++i) check(phase, i, bars[i]);
  }
}

TEST(AudioLevelBarModel, HeightsStayInTheirBandsAtSilenceAndAtFullLevel) {
  struct Band {
    const char* name;
    double level;
    std::vector<int> barsChecked;
    double low, high;
  } bands[] = {
      {"silence: a gentle wave", 0.0, {0, 1, 2, 3, 4, 5, 6, 7}, 2.0, 3.5},
      {"full level: the middle bars", 1.0, {3, 4}, 5.0, 11.0},
  };
  for (const auto& b : bands) {
    SCOPED_TRACE(b.name);
    double lowest = 100, highest = 0;
    sweepWave(b.level, [&](double phase, int i, const alb::Bar& bar) {
      if (std::find(b.barsChecked.begin(), b.barsChecked.end(), i) == b.barsChecked.end()) return;
      EXPECT_GE(bar.height, b.low - 1e-9) << "bar " << i << " at " << phase;
      EXPECT_LE(bar.height, b.high + 1e-9) << "bar " << i << " at " << phase;
      lowest = std::min(lowest, bar.height);
      highest = std::max(highest, bar.height);
    });
    EXPECT_GT(highest - lowest, 1.0) << "the bars still move";
  }
}

TEST(AudioLevelBarModel, NoBarEverLeavesItsRangeAndLevelsOutsideZeroToOneAreClamped) {
  for (double level : {-0.5, 0.0, 0.1, 0.35, 0.5, 0.8, 1.0, 1.7}) {
    SCOPED_TRACE(level);
    sweepWave(level, [&](double, int i, const alb::Bar& bar) {
      EXPECT_GE(bar.height, alb::kMinHeight) << i;
      EXPECT_LE(bar.height, alb::kMaxHeight) << i;
      EXPECT_GE(bar.opacity, 0.2) << i;
      EXPECT_LE(bar.opacity, 1.0) << i;
    });
  }
  EXPECT_EQ(alb::bars(0.3, 1.7)[3].height, alb::bars(0.3, 1.0)[3].height);
  EXPECT_EQ(alb::bars(0.3, -1)[3].height, alb::bars(0.3, 0.0)[3].height);
  EXPECT_DOUBLE_EQ(alb::drawnLevel(0.2, 0.6), 0.6) << "the louder of the smoothed and the current level";
  EXPECT_DOUBLE_EQ(alb::drawnLevel(0.7, 0.1), 0.7);
  EXPECT_DOUBLE_EQ(alb::drawnLevel(1.4, 0.1), 1.0);
}

TEST(AudioLevelBarModel, LouderAndMoreCentralBarsTakeTheDeeperGreen) {
  // Mixed by weight x (0.7 x level + 0.3): the middle bar at full level is the deep green itself.
  const auto loud = alb::bars(0.0, 1.0);
  EXPECT_EQ(loud[3].color.withAlpha(255), alb::kLoudGreen);
  const auto quiet = alb::bars(0.0, 0.0);
  // The outer bar at silence: 0.35 x 0.3 of the way.
  EXPECT_EQ(quiet[0].color.withAlpha(255), Color(0xFF17B77A));
  EXPECT_EQ(quiet[0].color.alpha(), Color(0xFF000000).withOpacity(quiet[0].opacity).alpha());
}

TEST(AudioLevelBarModel, TheRowIsScaledDownToFitButNeverUp) {
  struct Case {
    double width, height, scale;
  } cases[] = {
      {32, 12, 1.0},                              // the row's own box: 28.8 × 11.5 fits
      {200, 200, 1.0},                            // never up
      {14.4, 12, 0.5},                            // half the width
      {40, 5.75, 0.5},                            // half the height
      {0, 12, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_DOUBLE_EQ(alb::fitScale(c.width, c.height), c.scale);
  }
}

}  // namespace
}  // namespace vokra
