// Page backgrounds: colours checked against values worked out with an independent HSL conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/theme/background_plan.h"
#include "app/theme/hsl_color.h"

namespace vokra {
namespace {

// Allows each colour channel to be one step off, so a value rounded the other way still passes,
// but alpha must be exactly FF. The OR with 0xFF000000 works as a plain join because the expected
// numbers leave their top byte zero.
testing::AssertionResult near(Color actual, uint32_t expectedRgb) {
  const Color e(0xFF000000u | expectedRgb);
  if (std::abs(actual.red() - e.red()) <= 1 && std::abs(actual.green() - e.green()) <= 1 &&
      std::abs(actual.blue() - e.blue()) <= 1 && actual.alpha() == 0xFF)
    return testing::AssertionSuccess();
  char buf[80];
  std::snprintf(buf, sizeof buf, "colour %08x, expected ff%06x", actual.argb, expectedRgb);
  return testing::AssertionFailure() << buf;
}

// Drops the stop offsets so that a whole column of colours can be compared exactly with one
// EXPECT_EQ. Tests that care about offsets read plan.vertical directly.
std::vector<Color> colors(const BackgroundPlan& plan) {
  std::vector<Color> out;
  for (auto& s : plan.vertical) out.push_back(s.color);
  return out;
}

TEST(HslColor, RoundTripsAndKnownValues) {
  // The list mixes saturated colours with near-grey, white and black, and holds one
  // half-transparent value, so the exact comparison also proves that alpha survives the trip.
  for (uint32_t argb : {0xFF0B7C9Eu, 0xFFF97316u, 0xFF18181Bu, 0xFFFFFFFFu, 0xFF000000u, 0x80C44BE0u, 0xFF2CD88Fu})
    EXPECT_EQ(HslColor::fromColor(Color(argb)).toColor(), Color(argb)) << std::hex << argb;
  const HslColor emerald = HslColor::fromColor(Color(0xFF0B7C9E));
  // For 0B7C9E the channels are 11, 124 and 158. Lightness is (158 + 11) / 510 = 0.3314,
  // saturation 147 / 169 = 0.870, and hue 60 × (4 − 113 / 147) = 193.88.
  EXPECT_NEAR(emerald.hue, 193.88, 0.01);
  EXPECT_NEAR(emerald.saturation, 0.870, 0.001);
  EXPECT_NEAR(emerald.lightness, 0.3314, 0.0001);
  EXPECT_EQ(HslColor::fromColor(Color(0xFF808080)).saturation, 0.0);  // grey: no hue, no saturation
}

TEST(BackgroundPlan, LightColoursByLayoutAndVibrancy) {
  struct Case {
    const char* name;
    BackgroundSpec spec;
    double w, h;
    std::vector<uint32_t> expected;
    size_t glows;
  };
  const BackgroundSpec root{};  // what the root view passes: no config, vibrancy 0
  // The last argument tells scaffoldBackground whether the page is narrow. It has to agree with
  // the width and height given to plan(), which works out the layout again from their ratio.
  BackgroundSpec indigoPage = scaffoldBackground(AppThemeStyle::indigo, std::nullopt, false);
  // Page rows have a middle lightness of 0.90, where the root has 0.675. The narrow page spreads
  // 0.05 to either side, giving 0.95 and 0.85; the wide one spreads 0.08, giving 0.98 and 0.82,
  // and so keeps the same middle colour.
  const Case cases[] = {
      {"root, narrow: unlifted, 0.79/0.675/0.56", root, 360, 800, {0xC2CDD1, 0xA1B2B8, 0x7F979F}, 0},
      {"root, wide: the deltas are not stretched", root, 1280, 720, {0xC2CDD1, 0xA1B2B8, 0x7F979F}, 3},
      {"page default, narrow", scaffoldBackground(AppThemeStyle::emerald, std::nullopt, true), 360, 800,
       {0xEEF4F6, 0xDEE9ED, 0xCDDFE4}, 0},
      {"page default, wide: tablet deltas ±0.08", scaffoldBackground(AppThemeStyle::emerald, std::nullopt, false),
       1280, 720, {0xF8FAFB, 0xDEE9ED, 0xC3D8DF}, 3},
      {"indigo page, wide", indigoPage, 1280, 720, {0xF8F8FB, 0xDEDEED, 0xC3C4DF}, 3},
      {"sage narrow: its own four colours, lifted",
       scaffoldBackground(AppThemeStyle::sage, std::nullopt, true), 360, 800,
       {0xF5F9F8, 0xD5E6E6, 0xC8DEDD, 0xC1DAD9}, 0},
      {"midnight forced light uses its own palette",
       [] { auto s = scaffoldBackground(AppThemeStyle::midnight, std::nullopt, true); s.isDark = false; return s; }(),
       360, 800, {0xEEF6F3, 0xDEEDE7, 0xCDE4DA}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackgroundPlan plan = c.spec.plan(c.w, c.h);
    // A wrong number of stops ends the test here, before the loop could index past the end of the
    // shorter list.
    ASSERT_EQ(plan.vertical.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(near(plan.vertical[i].color, c.expected[i])) << i;
    EXPECT_EQ(plan.glows.size(), c.glows);
  }
  // Narrow sage has four stops, so its inner offsets are checked apart from the usual single
  // middle stop at 0.55.
  const BackgroundPlan sage = scaffoldBackground(AppThemeStyle::sage, std::nullopt, true).plan(360, 800);
  EXPECT_EQ(sage.vertical[1].offset, 0.62);
  EXPECT_EQ(sage.vertical[2].offset, 0.9);
  const BackgroundPlan sageWide = scaffoldBackground(AppThemeStyle::sage, std::nullopt, false).plan(1280, 720);
  EXPECT_EQ(sageWide.vertical.size(), 3u) << "wide sage is painted like the other light styles";
  EXPECT_EQ(sageWide.vertical[1].offset, 0.55);
}

TEST(BackgroundPlan, DarkRowsFollowTheStyleAlsoWhenForced) {
  BackgroundSpec twilight{AppThemeStyle::twilight};
  EXPECT_EQ(colors(twilight.plan(1280, 720)),
            (std::vector<Color>{Color(0xFF1C0B2C), Color(0xFF150821), Color(0xFF0E0516)}));
  // The same 1280 × 720 layout gives a light style three glows; a dark one gets none.
  EXPECT_TRUE(twilight.plan(1280, 720).glows.empty());
  // The second field forces dark mode on a style that is light by itself. The result is sunset's
  // own dark row, not a shared one.
  BackgroundSpec sunsetDark{AppThemeStyle::sunset, true};
  EXPECT_EQ(colors(sunsetDark.plan(360, 800)),
            (std::vector<Color>{Color(0xFF280E06), Color(0xFF1D0A04), Color(0xFF140703)}));
  EXPECT_EQ(sunsetDark.plan(360, 800).vertical[1].offset, 0.55);
  EXPECT_FALSE(BackgroundSpec{AppThemeStyle::plum}.resolveIsDark()) << "plum is light";
  EXPECT_TRUE(BackgroundSpec{AppThemeStyle::midnight}.resolveIsDark());
}

TEST(BackgroundPlan, GlowsOfAWideLayout) {
  const BackgroundPlan plan = scaffoldBackground(AppThemeStyle::emerald, std::nullopt, false).plan(1000, 500);
  ASSERT_EQ(plan.glows.size(), 3u);
  // 1.6 is the default page vibrancy, so the glows are strengthened by 1.096: a peak of 0.10
  // becomes 0.1096.
  const double f = 1 + 0.06 * 1.6;
  // The expected colour is taken from this very glow, so these three lines prove that the glows
  // share one colour. Which colour that is gets checked separately below.
  EXPECT_EQ(plan.glows[0], (Glow{160, 110, 700, 0.10 * f, plan.glows[0].color}));
  EXPECT_EQ(plan.glows[1], (Glow{940, 130, 680, 0.09 * f, plan.glows[0].color}));
  EXPECT_EQ(plan.glows[2], (Glow{500, 500, 800, 0.10 * f, plan.glows[0].color}));
  EXPECT_TRUE(near(plan.glows[0].color, 0x1CCBFF)) << "the lifted undesaturated primary";
  // The root's glows keep the plain primary and full strength.
  const BackgroundPlan root = BackgroundSpec{}.plan(1000, 500);
  // Vibrancy 0 means a strength factor of 1 and no lift, so the primary comes through bit for bit.
  EXPECT_EQ(root.glows[0].color, Color(0xFF0B7C9E));
  EXPECT_DOUBLE_EQ(root.glows[0].peakAlpha, 0.10);
}

TEST(BackgroundPlan, LayoutBoundaryAndClamps) {
  const BackgroundSpec root{};
  EXPECT_EQ(root.plan(62, 100).glows.size(), 3u) << "0.62 is wide";
  EXPECT_EQ(root.plan(61.9, 100).glows.size(), 0u);
  // 0 / 0 is NaN, and a NaN compares false with the limit, so the narrow branch is not taken.
  EXPECT_EQ(root.plan(0, 0).glows.size(), 3u) << "a ratio that is not a number is wide";
  // Strength is 1 + 0.06 × vibrancy, held between 0.6 and 1.2. Vibrancy 2 gives 1.12, −10 would
  // give 0.4 and stops at 0.6, and 100 would give 7 and stops at 1.2.
  for (auto [v, f] : {std::pair{0.0, 1.0}, {-10.0, 0.6}, {100.0, 1.2}, {2.0, 1.12}}) EXPECT_DOUBLE_EQ(glowStrength(v), f);
  EXPECT_EQ(liftColor(Color(0xFF123456), 0), Color(0xFF123456));
  EXPECT_EQ(liftColor(Color(0xFF123456), -1), Color(0xFF123456));
  // Lightness clamps at 1: a huge delta gives white at the top.
  const auto top = lightBackgroundColors(Color(0xFF0B7C9E), {0, 0.675, 5, -5, 1});
  // 0.675 + 5 is cut to 1 and 0.675 − 5 to 0. At those ends the hue no longer matters, hence pure
  // white and pure black.
  EXPECT_EQ(top[0], Color(0xFFFFFFFF));
  EXPECT_EQ(top[2], Color(0xFF000000));
}

TEST(BackgroundPlan, ConfigResolution) {
  BackgroundSpec spec{AppThemeStyle::emerald};
  spec.vibrancyConfig = PageVibrancyConfig::defaults();
  EXPECT_EQ(spec.resolveConfig(true), PageVibrancyConfig::defaults());
  // The wide layout multiplies the config's deltas by 1.6: 0.05 becomes 0.08.
  EXPECT_DOUBLE_EQ(spec.resolveConfig(false).topLightnessDelta, 0.08);
  EXPECT_DOUBLE_EQ(spec.resolveConfig(false).bottomLightnessDelta, -0.08);
  const BackgroundSpec fourReals{AppThemeStyle::emerald, std::nullopt, 1.0, 0.5, 0.1, -0.2};
  // Without a config the spec's own four numbers are used as they stand, even when wide, and the
  // card opacity is filled in as 1.
  EXPECT_EQ(fourReals.resolveConfig(false), (PageVibrancyConfig{1.0, 0.5, 0.1, -0.2, 1.0})) << "no tablet copy";
  // The page frame applies the tablet copy once and passes no config on.
  const BackgroundSpec page = scaffoldBackground(AppThemeStyle::emerald, PageVibrancyConfig{3.0, 0.675, 0.115, -0.115, 0.5}, false);
  // A config left in the spec would be widened a second time by resolveConfig(false): 0.115 × 1.6
  // = 0.184 would grow to about 0.294.
  EXPECT_FALSE(page.vibrancyConfig);
  EXPECT_DOUBLE_EQ(page.topLightnessDelta, 0.115 * 1.6);
  EXPECT_DOUBLE_EQ(page.vibrancy, 3.0);
}

}  // namespace
}  // namespace vokra
