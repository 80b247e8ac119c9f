// The guardian pet's motion on a fake clock: breath and core rock back and forth, a new mood changes
// only the core's tempo, taps restart the jelly, blinks come after random waits; and the colour
// matrix of the moods.

#include <gtest/gtest.h>

#include <deque>

#include "app/state/pet/guardian_pet_motion.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using PetClock = std::chrono::steady_clock;

// All times in these tests are offsets from this fixed instant and are passed in by hand, so no
// result depends on how fast the test runs.
const PetClock::time_point kPetT0 = PetClock::time_point(100s);

// With the constant draw of 0.5 the first blink comes a full 4 s after the start. Tests about the
// breath, the core or the jelly pass their own mood and leave the blinks alone.
GuardianPetMotion petMotion(PetMood mood, std::function<double()> random = [] { return 0.5; }) {
  return GuardianPetMotion({.mood = mood, .breathPeriod = 2600ms, .blinkInterval = 4s, .random = std::move(random)},
                           kPetT0);
}

// The period is the time for one way only, so the core is back at 0 after two of them. For happy
// that is 0 at the start, 0.5 at 1000 ms, 1 at 2000 ms, 0.5 at 3000 ms and 0 at 4000 ms; the rise
// is linear, unlike the breath's.
TEST(GuardianPetMotionTest, TheCoreRocksAtTheMoodsTempo) {
  struct Case {
    PetMood mood;
    long long periodMs;
  };
  for (const Case& c : {Case{PetMood::excited, 2600}, Case{PetMood::happy, 2000}, Case{PetMood::sad, 4400},
                        Case{PetMood::sleepy, 6000}}) {
    SCOPED_TRACE(c.periodMs);
    auto m = petMotion(c.mood);
    const auto at = [&](double halves) {
      return m.frameAt(kPetT0 + std::chrono::milliseconds(std::llround(halves * c.periodMs))).core;
    };
    EXPECT_NEAR(at(0), 0, 1e-9);
    EXPECT_NEAR(at(0.5), 0.5, 1e-3);
    EXPECT_NEAR(at(1), 1, 1e-3);
    EXPECT_NEAR(at(1.5), 0.5, 1e-3);
    EXPECT_NEAR(at(2), 0, 1e-3);
  }
}

TEST(GuardianPetMotionTest, ANewMoodChangesTheCoresTempoAndNotTheBreath) {
  auto m = petMotion(PetMood::happy);
  EXPECT_EQ(m.coreSwing().period, 2000ms);
  const auto change = kPetT0 + 500ms;  // the core at 0.25, rising
  // Read before the mood changes and compared with the same instant afterwards, so even a small
  // shift of the breath's phase would show.
  const double breathBefore = m.frameAt(change + 1300ms).breath;
  m.setMood(PetMood::sleepy, change);
  EXPECT_EQ(m.mood(), PetMood::sleepy);
  EXPECT_EQ(m.coreSwing().period, 6000ms);
  EXPECT_EQ(m.breathSwing().start, kPetT0);
  EXPECT_EQ(m.breathSwing().period, 2600ms);
  EXPECT_DOUBLE_EQ(m.frameAt(change + 1300ms).breath, breathBefore);
  // The glow goes on from where it stood, three times slower.
  EXPECT_NEAR(m.frameAt(change).core, 0.25, 1e-9);
  // At 6000 ms per way, 1500 ms add 0.25 to the 0.25 reached before the change, and 4500 ms add
  // 0.75, which brings the core exactly to its top.
  EXPECT_NEAR(m.frameAt(change + 1500ms).core, 0.5, 1e-9);
  EXPECT_NEAR(m.frameAt(change + 4500ms).core, 1.0, 1e-9);
  // The same mood again changes nothing.
  m.setMood(PetMood::sleepy, change + 5000ms);
  // The start stays at the first change. Had the repeated mood begun a new swing, it would stand
  // at change + 5000 ms.
  EXPECT_EQ(m.coreSwing().start, change);
}

// One breath value drives both effects: the lift runs from -2.2 to 2.2 and crosses 0 at half
// breath, while the box shrinks from 1 to 0.992.
TEST(GuardianPetMotionTest, TheBreathEasesInAndOutAndLiftsThePet) {
  auto m = petMotion(PetMood::excited);
  const auto f0 = m.frameAt(kPetT0);
  EXPECT_NEAR(f0.breath, 0, 1e-12);
  EXPECT_NEAR(f0.lift(), -2.2, 1e-12);
  EXPECT_NEAR(f0.boxScale(), 1, 1e-12);
  const auto top = m.frameAt(kPetT0 + 2600ms);
  EXPECT_NEAR(top.breath, 1, 1e-9);
  EXPECT_NEAR(top.lift(), 2.2, 1e-9);
  EXPECT_NEAR(top.boxScale(), 0.992, 1e-9);
  EXPECT_NEAR(m.frameAt(kPetT0 + 1300ms).breath, 0.5, 1e-6);
  // Slow at the ends: a quarter of the way in time is well under a quarter of the way.
  EXPECT_LT(m.frameAt(kPetT0 + 650ms).breath, 0.15);
  // The curve is symmetric about its middle: what is missing at a quarter of the time is exactly
  // what is exceeded at three quarters.
  EXPECT_NEAR(GuardianPetMotion::easeInOut(0.25) + GuardianPetMotion::easeInOut(0.75), 1, 1e-9);
}

// The jelly value runs from 0 to 1 in 380 ms and then stays at 1. The factor is 1 at both ends and
// before the first tap, so the pet does not jump in size when a wobble begins or ends.
TEST(GuardianPetMotionTest, ATapWobblesTheJellyAndAnotherRestartsIt) {
  auto m = petMotion(PetMood::excited);
  EXPECT_DOUBLE_EQ(m.frameAt(kPetT0 + 1s).jellyFactor, 1);
  const auto tap = kPetT0 + 2s;
  m.tap(tap);
  EXPECT_DOUBLE_EQ(m.frameAt(tap).jelly, 0);
  EXPECT_DOUBLE_EQ(m.frameAt(tap).jellyFactor, 1);
  const auto mid = m.frameAt(tap + 190ms);
  EXPECT_NEAR(mid.jelly, 0.5, 1e-9);
  EXPECT_NEAR(mid.jellyFactor, 1.035, 1e-9);
  // This second tap lands halfway through the first run. The value drops from 0.5 to 0 and counts
  // from here, so 95 ms later it is 95 / 380 = 0.25.
  m.tap(tap + 190ms);
  EXPECT_DOUBLE_EQ(m.frameAt(tap + 190ms).jelly, 0);
  EXPECT_NEAR(m.frameAt(tap + 285ms).jelly, 0.25, 1e-9);
  const auto end = m.frameAt(tap + 190ms + 380ms);
  EXPECT_DOUBLE_EQ(end.jelly, 1);
  EXPECT_NEAR(end.jellyFactor, 1, 1e-12);
  EXPECT_NEAR(m.frameAt(tap + 5s).jellyFactor, 1, 1e-12);
}

TEST(GuardianPetMotionTest, TheJellyFactorOverItsRun) {
  struct Case {
    double v, j;
  };
  // The run is not symmetric: the factor at 0.75 is larger than at 0.25, so the jelly swells and
  // settles along different curves.
  for (const Case& c : {Case{0, 1}, Case{0.25, 1.0146231}, Case{0.5, 1.035}, Case{0.75, 1.0198744}, Case{1, 1}}) {
    SCOPED_TRACE(c.v);
    EXPECT_NEAR(GuardianPetMotion::jellyFactorAt(c.v), c.j, 1e-6);
  }
}

TEST(GuardianPetMotionTest, BlinksCloseAndOpenAfterRandomWaits) {
  // One number is drawn for each wait: 0.0 at construction, 1.0 after the first blink and 0.5
  // after the second. The lambda must not be called a fourth time, since front() on an empty deque
  // is undefined, so the test ends inside the third blink.
  std::deque<double> draws = {0.0, 1.0, 0.5};
  auto m = petMotion(PetMood::happy, [&] {
    const double r = draws.front();
    draws.pop_front();
    return r;
  });
  // The draw scales the 4 s interval linearly from 0.6 to 1.4 times its length. Calling blinkWait
  // with a given number takes nothing from the queue.
  EXPECT_EQ(m.blinkWait(0.0), 2400ms);
  EXPECT_EQ(m.blinkWait(1.0), 5600ms);
  EXPECT_EQ(m.blinkWait(0.5), 4000ms);
  const auto first = kPetT0 + 2400ms;
  EXPECT_EQ(m.nextBlinkAt(), first);
  EXPECT_DOUBLE_EQ(m.frameAt(first - 1ms).blink, 0);
  // The eyes take 140 ms to close and 140 ms to open, so 70 ms and 210 ms both show them half
  // closed.
  EXPECT_NEAR(m.frameAt(first + 70ms).blink, 0.5, 1e-9);
  const auto closed = m.frameAt(first + 140ms);
  EXPECT_DOUBLE_EQ(closed.blink, 1);
  EXPECT_DOUBLE_EQ(closed.faceOpacity(), 0);
  EXPECT_NEAR(m.frameAt(first + 210ms).blink, 0.5, 1e-9);
  // Open again, the next wait (5.6 s) starts.
  EXPECT_DOUBLE_EQ(m.frameAt(first + 280ms).blink, 0);
  // The wait counts from the end of the blink, not from its start. The frame just asked for
  // reached that end, and so the second number was drawn.
  EXPECT_EQ(m.nextBlinkAt(), first + 280ms + 5600ms);
  // Frames that skip a whole blink still draw the schedule on.
  EXPECT_DOUBLE_EQ(m.frameAt(first + 280ms + 5600ms + 280ms + 4000ms + 140ms).blink, 1);
}

TEST(GuardianPetMotionTest, RandomWaitsStayWithinTheirBounds) {
  auto m = petMotion(PetMood::happy, {});  // the motion's own random source
  auto previousEnd = kPetT0;
  for (int i = 0; i < 200; ++i) {
    const auto start = m.nextBlinkAt();
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(start - previousEnd);
    ASSERT_GE(wait, 2400ms) << i;
    ASSERT_LE(wait, 5600ms) << i;
    // A blink lasts 280 ms and the next wait is measured from its end.
    previousEnd = start + 280ms;
    // Asking for this frame ends the blink and draws the next wait. Without it nextBlinkAt() would
    // return the same instant again and the next round would measure -280 ms.
    m.frameAt(previousEnd);
  }
}

// Scale and opacity both grow with the core's value, by 0.12 and 0.45 over the whole swing.
TEST(GuardianPetMotionTest, TheCoreGlowsWithItsValue) {
  PetMotionFrame f;
  f.core = 0;
  EXPECT_DOUBLE_EQ(f.coreScale(), 0.94);
  EXPECT_DOUBLE_EQ(f.coreOpacity(), 0.45);
  f.core = 1;
  EXPECT_DOUBLE_EQ(f.coreScale(), 1.06);
  EXPECT_DOUBLE_EQ(f.coreOpacity(), 0.9);
}

TEST(GuardianPetMotionTest, SadAndSleepyMoodsAreDullerAndDarker) {
  EXPECT_TRUE(petColourAdjust(PetMood::excited).identity());
  EXPECT_TRUE(petColourAdjust(PetMood::happy).identity());
  const auto sad = petColourAdjust(PetMood::sad);
  EXPECT_DOUBLE_EQ(sad.saturation, 0.62);
  EXPECT_DOUBLE_EQ(sad.brightness, 0.92);
  // Saturation mixes each channel with the colour's luminance, then brightness scales the result.
  // For pure red the luminance is 0.2126, so red becomes 0.92 * (0.0808 + 0.62), about 0.645, and
  // the other two get only the grey share, about 0.074.
  const auto red = sad.apply(1, 0, 0);
  EXPECT_NEAR(red[0], 0.92 * (0.2126 * 0.38 + 0.62), 1e-12);
  EXPECT_NEAR(red[1], 0.92 * 0.2126 * 0.38, 1e-12);
  EXPECT_NEAR(red[2], 0.92 * 0.2126 * 0.38, 1e-12);
  const auto sleepy = petColourAdjust(PetMood::sleepy);
  const auto grey = sleepy.apply(0.5, 0.5, 0.5);  // a grey keeps its hue and only darkens
  for (double v : grey) EXPECT_NEAR(v, 0.43, 1e-12);
  // Green weighs more in the luminance, 0.7152, so it gives the other channels more: about 0.308
  // each, against about 0.738 left in green itself.
  const auto green = sleepy.apply(0, 1, 0);
  EXPECT_NEAR(green[1], 0.86 * (0.7152 * 0.5 + 0.5), 1e-12);
  EXPECT_NEAR(green[0], 0.86 * 0.7152 * 0.5, 1e-12);
}

}  // namespace
}  // namespace vokra
