// The study page's animation maths: the flight's arc, the trail and its head, the chip's pose, the
// collapse and pulse curves, the scheduler-driven timeline and the voice badges' wave.

#include "app/state/kivo/models/mastered_fly_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/state/kivo/models/asr_wave_sync.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using namespace mastered_fly;
using namespace std::chrono_literals;

void expectNear(FlyPoint a, FlyPoint b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

// The expected heights follow 30 + 0.45 times the horizontal distance, up to 75: 20 px give 39, 99
// px give 74.55, and 480 px stay at 75. The vertical distance plays no part, so the 360 px climb
// at the same x still gets 30.
TEST(MasteredFlyGeometry, TheArcRisesByItsHeightAtTheMiddle) {
  struct Case {
    const char* name;
    FlyPoint start, end;
    double height;
  } cases[] = {
      {"same x", {200, 400}, {200, 40}, 30},
      {"20 px apart", {100, 300}, {120, 300}, 39},
      {"100 px apart", {100, 300}, {200, 300}, 75},
      {"far to the left", {500, 300}, {20, 50}, 75},
      {"99 px", {0, 0}, {99, 0}, 74.55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(arcHeight(c.start, c.end), c.height, 1e-9);
    expectNear(computePoint(c.start, c.end, 0), c.start);
    expectNear(computePoint(c.start, c.end, 1), c.end);
    const FlyPoint mid = computePoint(c.start, c.end, 0.5);
    EXPECT_NEAR(mid.x, (c.start.x + c.end.x) / 2, 1e-9);
    // Screen y grows downwards, so the height is subtracted. From (100, 300) to (200, 300) the
    // middle lies at (150, 225).
    EXPECT_NEAR(mid.y, (c.start.y + c.end.y) / 2 - c.height, 1e-9) << "the arc lies above the line";
  }
}

TEST(MasteredFlyGeometry, TheTrailLagsBehindTheHead) {
  const FlyPoint s{300, 500}, e{700, 60};
  struct Case {
    double progress;
    // The counts match 28 times the progress, rounded up, with at least 3: 0.11 gives 3.08 and so
    // 4, while 0.03 gives 0.84 and is raised to 3.
    int segments;
  } cases[] = {{0.5, 14}, {0.03, 3}, {0.1, 3}, {0.11, 4}, {1.0, 28}, {0.99, 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    const Trail t = trailAt(s, e, c.progress);
    ASSERT_TRUE(t.visible);
    EXPECT_EQ(t.segments(), c.segments);
    expectNear(t.polyline.front(), s);
    // The trail's end is scaled twice, by the share of segments and by the progress. At 0.5 that
    // is 14/28 of 0.5, so it reaches 0.25 while the head is at 0.5; at 1 the two meet.
    expectNear(t.polyline.back(), computePoint(s, e, static_cast<double>(c.segments) / 28 * c.progress));
    expectNear(t.head, computePoint(s, e, c.progress));
  }
  const Trail half = trailAt(s, e, 0.5);
  expectNear(half.polyline.back(), computePoint(s, e, 0.25));
  // The two glow values agree with 0.35 times (1 - 0.4 times the progress): 0.8 of it half way and
  // 0.6 at the end.
  EXPECT_NEAR(half.glowOpacity, 0.8 * 0.35, 1e-12);
  EXPECT_NEAR(trailAt(s, e, 1).glowOpacity, 0.6 * 0.35, 1e-12);

  // Up to and including 0.02 there is no trail at all; 0.03 above already draws the minimum of
  // three segments.
  for (double p : {0.0, 0.01, 0.02}) {
    SCOPED_TRACE(p);
    const Trail none = trailAt(s, e, p);
    EXPECT_FALSE(none.visible);
    EXPECT_EQ(none.segments(), 0);
  }
}

TEST(MasteredFlyGeometry, ThePainterRepaintsOnlyWhenTheProgressMoves) {
  const TrajectoryPainter a{{0, 0}, {100, 0}, 0.4};
  EXPECT_FALSE((TrajectoryPainter{{0, 0}, {100, 0}, 0.4}).shouldRepaint(a));
  EXPECT_TRUE((TrajectoryPainter{{0, 0}, {100, 0}, 0.41}).shouldRepaint(a));
}

TEST(MasteredFlyGeometry, TheChipGrowsThenShrinksAndFadesAtBothEnds) {
  const FlyPoint s{0, 300}, e{400, 0};
  struct Case {
    double t, scale, opacity, tilt;
  } cases[] = {
      {0, 0.02, 0, -0.08},           {0.04, std::sin(0.04 / 0.18 * std::numbers::pi / 2) * 1.06 + 0.02, 0.5, 0.16 * 0.04 - 0.08},
      {0.18, 1.08, 1, 0.16 * 0.18 - 0.08}, {0.5, 1.08 - (0.32 / 0.82) * 0.73, 1, 0},
      {0.925, 1.08 - (0.745 / 0.82) * 0.73, 0.5, 0.16 * 0.925 - 0.08}, {1, 0.35, 0, 0.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    const ChipPose p = chipPoseAt(s, e, c.t);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    EXPECT_NEAR(p.opacity, c.opacity, 1e-9);
    EXPECT_NEAR(p.tilt, c.tilt, 1e-9);
    expectNear(p.centre, computePoint(s, e, c.t));
  }
}

TEST(MasteredFlyGeometry, CollapseAndPulseCurves) {
  EXPECT_DOUBLE_EQ(questionCollapseScale(0), 1.0);
  // The card never quite vanishes by scale: it stops at 0.02, and the opacity reaching 0 is what
  // hides it. Half way the scale is 1 - 0.98 / 2 = 0.51.
  EXPECT_NEAR(questionCollapseScale(1), 0.02, 1e-12);
  EXPECT_NEAR(questionCollapseScale(0.5), 0.51, 1e-12) << "ease-in-out is half way at half time";
  EXPECT_DOUBLE_EQ(questionCollapseOpacity(0), 1.0);
  EXPECT_NEAR(questionCollapseOpacity(0.5), 0.75, 1e-12) << "ease-in quad";
  EXPECT_DOUBLE_EQ(questionCollapseOpacity(1), 0.0);

  EXPECT_DOUBLE_EQ(masteredPulseScale(0), 1.0);
  EXPECT_NEAR(masteredPulseScale(0.45), 1.25, 1e-12) << "the peak at 45 % of the time";
  EXPECT_GT(masteredPulseScale(0.3), 1.2) << "ease-out rises fast";
  EXPECT_NEAR(masteredPulseScale(1), 1.0, 1e-12);
  double lowest = 2;
  // Sampling begins just after the peak at 0.45, so it covers only the way back to 1.
  for (double t = 0.46; t < 1; t += 0.01) lowest = std::min(lowest, masteredPulseScale(t));
  EXPECT_LT(lowest, 1.0) << "the elastic return overshoots below 1";
}

TEST(MasteredFlyGeometry, FallbackPoints) {
  // The start is half the width and 0.35 of the height. The end lies 118 in from the right, and
  // its y is the second argument plus 24: 390 and 44 give (272, 68).
  expectNear(fallbackStart(1000, 800), {500, 280});
  expectNear(fallbackEnd(1000, 0), {882, 24});
  expectNear(fallbackEnd(390, 44), {272, 68});
}

TEST(MasteredFlyTimeline, RunsOnTheSchedulerAndCompletesOnce) {
  test::FakeScheduler clock;
  TimedAnimation run(clock, 120ms);
  std::vector<double> ticks;
  int completed = 0;
  run.onTick([&](double v) { ticks.push_back(v); });
  run.forward([&] { ++completed; });
  EXPECT_TRUE(run.isAnimating());
  // The first value is reported inside forward itself, before any time passes, so listeners show
  // the start at once.
  EXPECT_EQ(ticks, std::vector<double>{0.0});
  // Frames come every 16 ms, so this is four of them. The 120 ms run is not a multiple of 16:
  // seven frames reach 112 ms, and the eighth, at 128 ms, ends it with the value held at 1.
  clock.advance(64ms);
  EXPECT_NEAR(run.value(), 64.0 / 120, 1e-12);
  EXPECT_EQ(completed, 0);
  clock.advance(56ms);
  EXPECT_EQ(completed, 0) << "112 ms: one frame short";
  clock.advance(16ms);
  EXPECT_DOUBLE_EQ(run.value(), 1.0);
  EXPECT_FALSE(run.isAnimating());
  EXPECT_EQ(completed, 1);
  clock.advance(1s);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(clock.pending(), 0u);
  // A finished run rests at 1 and does not count as dismissed; that takes a reset, which brings
  // the value back to 0.
  EXPECT_FALSE(run.isDismissed());
  run.reset();
  EXPECT_TRUE(run.isDismissed());
  EXPECT_DOUBLE_EQ(ticks.back(), 0.0) << "a reset is shown";
}

TEST(MasteredFlyTimeline, ARestartOrResetDropsTheEarlierCompletion) {
  test::FakeScheduler clock;
  TimedAnimation run(clock, 100ms);
  std::vector<std::string> done;
  run.forward([&] { done.push_back("first"); });
  clock.advance(48ms);
  run.forward([&] { done.push_back("second"); });
  // The first run would have ended by now, at 144 ms. The second has had 96 of its 100 ms, so
  // neither callback may have fired; the next frame, at 112 ms, completes it.
  clock.advance(96ms);
  EXPECT_TRUE(done.empty()) << "the second run started over";
  clock.advance(16ms);
  EXPECT_EQ(done, std::vector<std::string>{"second"});
  run.forward([&] { done.push_back("third"); });
  clock.advance(32ms);
  run.reset();
  clock.advance(1s);
  EXPECT_EQ(done, std::vector<std::string>{"second"});
}

// A loaded main loop runs frames late: the run follows the time that passed, not the frames it got.
TEST(MasteredFlyTimeline, LateFramesJumpAheadInsteadOfStretchingTheRun) {
  // Holds a single callback and ignores the requested delay, so the test decides when a frame
  // arrives and how late it is.
  struct LateFrames final : Scheduler {
    ScheduledCall callAfter(std::chrono::milliseconds, std::function<void()> fn) override {
      due = std::move(fn);
      return {};
    }
    std::chrono::steady_clock::time_point now() const override { return at; }
    void frameAfter(std::chrono::milliseconds passed) {
      at += passed;
      // The slot is emptied before the callback runs, because the callback asks for its next frame
      // by filling it again. Clearing it afterwards would lose that request and stop the run.
      if (auto fn = std::exchange(due, nullptr)) fn();
    }
    std::function<void()> due;
    std::chrono::steady_clock::time_point at{};
  } frames;
  TimedAnimation run(frames, 380ms);
  int completed = 0;
  run.forward([&] { ++completed; });
  frames.frameAfter(16ms);
  EXPECT_NEAR(run.value(), 16.0 / 380, 1e-12);
  frames.frameAfter(200ms);
  EXPECT_NEAR(run.value(), 216.0 / 380, 1e-12);
  EXPECT_EQ(completed, 0);
  // This brings the elapsed time to 416 ms, past the 380, so the value is held at 1. On regular 16
  // ms frames the same run would take 24 of them.
  frames.frameAfter(200ms);
  EXPECT_DOUBLE_EQ(run.value(), 1.0);
  EXPECT_EQ(completed, 1) << "three frames were enough";
  EXPECT_FALSE(frames.due) << "and no frame is asked for after the end";
}

TEST(AsrWave, RunsExactlyWhileTheRecogniserIsStarted) {
  AsrWave wave;
  wave.syncTo(AsrState::unknown);  // the badge's set-up
  EXPECT_FALSE(wave.running);
  wave.didUpdate(AsrState::unknown, AsrState::started);
  EXPECT_TRUE(wave.running);
  // Set by hand to a position in the middle of the wave, so that a needless restart on the
  // repeated started state would be visible.
  wave.value = 0.6;
  wave.didUpdate(AsrState::started, AsrState::started);
  EXPECT_TRUE(wave.running);
  EXPECT_DOUBLE_EQ(wave.value, 0.6) << "the same state keeps the wave where it is";
  wave.didUpdate(AsrState::started, AsrState::stopped);
  EXPECT_FALSE(wave.running);
  EXPECT_DOUBLE_EQ(wave.value, 0) << "stopping resets it to its start";
  wave.value = 0.3;  // a wave left mid-way by the platform
  wave.didUpdate(AsrState::stopped, AsrState::unknown);
  EXPECT_FALSE(wave.running);
  EXPECT_DOUBLE_EQ(wave.value, 0.3) << "between two states that are not started nothing moves";
}

}  // namespace
}  // namespace vokra
