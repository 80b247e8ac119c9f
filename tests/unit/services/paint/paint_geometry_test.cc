// Geometry of the sound-wave icon and the striped word mask.

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/paint/sound_wave.h"
#include "app/services/paint/zebra_stripes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

TEST(SoundWave, WavesAtRestAndWhilePulsing) {
  struct Case {
    const char* name;
    bool animating;
    double t;
    // Factors on the resting radii and the opacities, inner wave first, then outer. The outer wave
    // runs a quarter of a cycle behind: the inner one peaks at progress 0.25, the outer one at
    // 0.5.
    double fi, ai, fo, ao;
  } cases[] = {
      {"at rest", false, 0.7, 1, 0.9, 1, 0.5},
      {"progress 0", true, 0, 0.95, 0.675, 0.80, 0.2},
      {"progress 0.25: inner at its peak", true, 0.25, 1.07, 1.0, 0.94, 0.6},
      {"progress 0.5: outer at its peak", true, 0.5, 0.95, 0.675, 1.08, 1.0},
      {"progress 0.75", true, 0.75, 0.83, 0.35, 0.94, 0.6},
  };
  // At rest the inner radius is 0.29 * 20 = 5.8, and the progress passed in has no effect. Centre
  // and arc are the same in each phase; only radius and opacity move.
  const double w = 20, h = 18;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sound_wave::Waves waves = sound_wave::waves(w, h, c.animating, c.t);
    EXPECT_NEAR(waves.inner.radius, 0.29 * w * c.fi, 1e-9);
    EXPECT_NEAR(waves.inner.opacity, c.ai, 1e-9);
    EXPECT_NEAR(waves.outer.radius, 0.49 * w * c.fo, 1e-9);
    EXPECT_NEAR(waves.outer.opacity, c.ao, 1e-9);
    EXPECT_DOUBLE_EQ(waves.centerX, 7);
    EXPECT_DOUBLE_EQ(waves.centerY, 9);
    EXPECT_DOUBLE_EQ(waves.startDegrees, -38);
    EXPECT_DOUBLE_EQ(waves.sweepDegrees, 76);
  }
  // The stroke is 0.095 of the width, held between 1.4 and 2.2: width 13 would give 1.235 and is
  // raised, width 30 would give 2.85 and is cut.
  struct StrokeCase {
    double w;
    double stroke;
  } strokes[] = {{13, 1.4}, {17, 17 * 0.095}, {22, 2.09}, {30, 2.2}};
  for (const auto& s : strokes) {
    SCOPED_TRACE(s.w);
    EXPECT_NEAR(sound_wave::waves(s.w, s.w, false, 0).strokeWidth, s.stroke, 1e-9);
  }
}

TEST(SoundWave, SpeakerOutline) {
  const auto steps = sound_wave::speakerOutline(100, 50);
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_DOUBLE_EQ(steps.front().x, 9.2);
  EXPECT_DOUBLE_EQ(steps.front().y, 17.5);
  EXPECT_DOUBLE_EQ(steps.back().x, steps.front().x);  // closed
  EXPECT_DOUBLE_EQ(steps.back().y, steps.front().y);
  EXPECT_DOUBLE_EQ(steps[3].radius, 1.6);  // the cone's corners
  EXPECT_DOUBLE_EQ(steps[3].x, 46);
  EXPECT_DOUBLE_EQ(steps[3].y, 10.6);
  EXPECT_DOUBLE_EQ(steps[8].radius, 1.2);  // the box's corners
  // The edge stops one radius short of the corner at y = 41, mirroring the top, where 10.6 is 9 +
  // 1.6.
  EXPECT_DOUBLE_EQ(steps[4].y, 41 - 1.6);
}

TEST(SoundWave, OwnPulseStartsAtZeroAndResetsWhenStopped) {
  using Clock = sound_wave::Pulse::Clock;
  // Time is passed in, so the test steps through the pulse without sleeping.
  const Clock::time_point t0{};
  sound_wave::Pulse pulse(false, 700ms, t0);
  EXPECT_FALSE(pulse.running());
  EXPECT_EQ(pulse.progress(t0 + 300ms), 0);
  pulse.setPlaying(true, t0 + 1000ms);
  EXPECT_TRUE(pulse.running());
  // 350 ms into a 700 ms period is half way; the next check is 875 ms in, which wraps to 175 ms, a
  // quarter.
  EXPECT_NEAR(pulse.progress(t0 + 1350ms), 0.5, 1e-9);
  EXPECT_NEAR(pulse.progress(t0 + 1000ms + 700ms + 175ms), 0.25, 1e-9);  // repeats
  pulse.setPlaying(true, t0 + 1500ms);  // unchanged flag: keeps its phase
  EXPECT_NEAR(pulse.progress(t0 + 1350ms), 0.5, 1e-9);
  pulse.setPlaying(false, t0 + 2000ms);
  EXPECT_EQ(pulse.progress(t0 + 2100ms), 0);
  pulse.setPlaying(true, t0 + 3000ms);  // the next start begins at 0
  EXPECT_NEAR(pulse.progress(t0 + 3000ms), 0, 1e-9);
  EXPECT_TRUE(sound_wave::Pulse(true, 700ms, t0).running());
}

TEST(ZebraStripes, LinesAndColours) {
  const auto lines = zebra::stripes(20, 10);
  // Starts run from minus the height in steps of 7.5. Each line climbs from the bottom edge to the
  // top and moves right by the height, so the first ends exactly in the top left corner.
  const double starts[] = {-10, -2.5, 5, 12.5, 20, 27.5};
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i], (zebra::Line{starts[i], 10, starts[i] + 10, 0}));
  }
  EXPECT_EQ(zebra::stripes(0, 0).size(), 0u);
  EXPECT_EQ(zebra::stripes(1, 0).size(), 1u);  // x = 0 < 1
  EXPECT_EQ(zebra::colorsFor(false), (zebra::Colors{0xFFF1F5F9, 0xFFCBD5E1, 0x8094A3B8}));
  EXPECT_EQ(zebra::colorsFor(true), (zebra::Colors{0xFF1E293B, 0xFF475569, 0x8064748B}));
  zebra::Colors changed = zebra::colorsFor(false);
  changed.border = 0xFF000000;
  EXPECT_NE(changed, zebra::colorsFor(false));  // a border change alone repaints
}

}  // namespace
}  // namespace vokra
