// The listening wave's bars, its level smoothing and the running phase.

#include "app/state/kivo/models/asr_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/state/kivo/models/asr_wave_sync.h"

namespace vokra {
namespace {

using namespace asr_wave;
using namespace std::chrono_literals;

// The bar of the formula, written out once here for the listening cases.
Bar expected(int b, double t, double level) {
  const double w = kWeights[b];
  // One phase unit is a full turn, and each bar is shifted by a further 0.3π so that neighbours
  // move out of step.
  const double c = t * 2 * std::numbers::pi + 0.3 * b * std::numbers::pi;
  // Both sines are moved from -1..1 to 0..1; the second runs 1.8 times as fast, so the loudness
  // part does not simply repeat the first.
  const double s1 = (std::sin(c) + 1) / 2, s2 = (std::sin(1.8 * c + 0.35 * b) + 1) / 2;
  // At level 0 only the first sine moves a bar. For bar 0 at t = 0, c is 0 and s1 is 0.5, giving
  // height w + 2.5 and opacity 0.475. The level adds up to 18·w to the height and 0.4 to the
  // opacity before both are clamped.
  return {std::clamp(2 * w * s1 + 2.5 + 18 * level * w * (0.6 * s2 + 0.4), 2.5, 19.0),
          std::clamp(0.25 * s1 + 0.35 + 0.4 * level, 0.2, 1.0)};
}

// The level goes in through both inputs, and 3.0 lies beyond the normal range, so neither path may
// lift a resting bar.
TEST(AsrWaveBars, NotListeningEveryBarLiesFlatWhateverTheLevel) {
  for (double level : {0.0, 0.5, 1.0, 3.0}) {
    for (double t : {0.0, 0.37, 0.99}) {
      const auto all = bars({.listening = false, .phase = t, .smoothedLevel = level, .meterLevel = level});
      for (const Bar& bar : all) {
        EXPECT_DOUBLE_EQ(bar.height, 2.5) << level << " " << t;
        EXPECT_DOUBLE_EQ(bar.opacity, 0.25) << level << " " << t;
      }
    }
  }
}

// drivenBy is the level that the formula should receive: the louder input held to 0..1. Smoothed
// 0.05 with meter 1.0 gives 1.0, so a sudden loud sound does not wait for the smoothing.
TEST(AsrWaveBars, ListeningBarsFollowPhaseAndTheLouderLevel) {
  struct Case {
    const char* name;
    double t, smoothed, meter, drivenBy;
  } cases[] = {
      {"silence", 0.0, 0, 0, 0},
      {"smoothed level leads", 0.25, 0.6, 0.1, 0.6},
      {"meter at 1.0 drives at once", 0.5, 0.05, 1.0, 1.0},
      {"levels beyond 1 are clamped", 0.8, 4.0, 0, 1.0},
      {"negative levels count as 0", 0.1, -2, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto all = bars({.listening = true, .phase = c.t, .smoothedLevel = c.smoothed, .meterLevel = c.meter});
    for (int b = 0; b < kBarCount; ++b) {
      const Bar want = expected(b, c.t, c.drivenBy);
      EXPECT_NEAR(all[b].height, want.height, 1e-9) << "bar " << b;
      EXPECT_NEAR(all[b].opacity, want.opacity, 1e-9) << "bar " << b;
      EXPECT_GE(all[b].height, 2.5);
      EXPECT_LE(all[b].height, 19);
    }
  }
  // Over a period at full level the middle bars reach the cap and every bar stands at least as tall
  // as in silence; the outer ones never reach it.
  double middleMax = 0, outerMax = 0;
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0;
    const auto loud = bars({.listening = true, .phase = t, .meterLevel = 1.0});
    const auto quiet = bars({.listening = true, .phase = t});
    // This holds at each phase because the level's share of the height is never negative: 0.6·s2 +
    // 0.4 is at least 0.4.
    for (int b = 0; b < kBarCount; ++b) EXPECT_GE(loud[b].height, quiet[b].height) << t << " bar " << b;
    middleMax = std::max(middleMax, loud[3].height);
    outerMax = std::max(outerMax, loud[0].height);
  }
  // Exact equality works because the clamp returns the cap itself.
  EXPECT_DOUBLE_EQ(middleMax, 19);
  EXPECT_LT(outerMax, 19);
  // The phase moves the bars: a quarter period later they differ.
  const auto later = bars({.listening = true, .phase = 0.25, .meterLevel = 0.3});
  const auto now = bars({.listening = true, .phase = 0.0, .meterLevel = 0.3});
  // For bar 0 the first sine goes from 0.5 at phase 0 to 1 at 0.25, and the second from 0.5 to
  // about 0.65, so the height must change.
  EXPECT_NE(later[0].height, now[0].height);
}

TEST(AsrWaveBars, AiJudgingHoldsOpacityAtPointEightButKeepsTheHeights) {
  for (bool listening : {true, false}) {
    const Inputs in{.listening = listening, .phase = 0.4, .meterLevel = 0.7};
    // The copy differs in the judging flag alone. For the resting wave, opacity thus rises from
    // 0.25 to 0.8 while the bars stay flat.
    auto judging = in;
    judging.aiJudging = true;
    const auto plain = bars(in), held = bars(judging);
    for (int b = 0; b < kBarCount; ++b) {
      EXPECT_DOUBLE_EQ(held[b].height, plain[b].height) << listening << " bar " << b;
      EXPECT_DOUBLE_EQ(held[b].opacity, 0.8) << listening << " bar " << b;
    }
  }
}

// A bar takes 5.5: 2.5 of width and a 1.5 margin on each side, and eight of them make 44. Heights
// are centred in 20, so a bar of 2.5 starts at 8.75 and one of 19 at 0.5.
TEST(AsrWaveBars, BarsSitSideBySideCentredInTheBox) {
  EXPECT_DOUBLE_EQ(kWidth, 44);
  const Rect first = barRect(0, 2.5), last = barRect(7, 19);
  EXPECT_DOUBLE_EQ(first.x, 1.5);
  EXPECT_DOUBLE_EQ(first.y, 8.75);
  EXPECT_DOUBLE_EQ(first.width, 2.5);
  EXPECT_DOUBLE_EQ(last.x, 7 * 5.5 + 1.5);
  EXPECT_DOUBLE_EQ(last.y, 0.5);
  // The last bar starts at 40, and 40 + 2.5 + 1.5 ends exactly at the box's edge.
  EXPECT_DOUBLE_EQ(last.x + last.width + kBarMargin, kWidth);
}

TEST(AsrWaveLevel, RisesFastFallsSlowlyAndClamps) {
  struct Case {
    double level, incoming, next;
  } cases[] = {
      {0, 1, 0.75},       // rise: 0.25·level + 0.75·v
      {0.4, 0.8, 0.7},    //
      {0.8, 0.4, 0.72},   // fall: 0.8·level + 0.2·v
      {0.5, 0.5, 0.5},    // equal counts as a fall, which keeps it
      {0.2, 7, 0.8},      // clamped to 1 before folding
      {0.5, -3, 0.4},     // clamped to 0
  };
  // Traced: 0.4 to 0.8 gives 0.1 + 0.6 = 0.7, while 0.8 to 0.4 gives 0.64 + 0.08 = 0.72. An
  // incoming 7 counts as 1, so 0.2 becomes 0.05 + 0.75 = 0.8.
  for (const auto& c : cases) {
    EXPECT_NEAR(smoothLevel(c.level, c.incoming), c.next, 1e-12) << c.level << " <- " << c.incoming;
  }
}

TEST(AsrWavePhase, RunningWaveRepeatsEveryPeriodStoppedOneStays) {
  AsrWave wave;
  wave.advance(750ms);
  EXPECT_DOUBLE_EQ(wave.value, 0) << "not running";
  // advance has no effect until the recogniser's state has started the wave.
  wave.syncTo(AsrState::started);
  wave.advance(750ms);
  EXPECT_NEAR(wave.value, 0.5, 1e-12);
  // The period is 1500 ms, as 750 ms gave 0.5. This step adds 0.75, and 1.25 wraps to 0.25.
  wave.advance(1125ms);
  EXPECT_NEAR(wave.value, 0.25, 1e-12) << "wrapped past the period";
  // A negative step is ignored, so a clock that runs backwards cannot move the phase back.
  wave.advance(-5ms);
  EXPECT_NEAR(wave.value, 0.25, 1e-12);
  wave.syncTo(AsrState::stopped);
  // Stopping returns the phase to 0 instead of freezing it at 0.25, so the next start begins from
  // the same place.
  EXPECT_DOUBLE_EQ(wave.value, 0);
  wave.advance(300ms);
  EXPECT_DOUBLE_EQ(wave.value, 0);
}

}  // namespace
}  // namespace vokra
