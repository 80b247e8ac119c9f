/*
 * Turns a style, a size and a set of vibrancy numbers into gradient stops and glow circles. The
 * plan takes one of three routes: a fixed dark triple, sage's own narrow colours, or three tones
 * derived from the primary in HSL. Light colours pass through liftColor as their last step, while
 * dark ones skip it. The wide-layout factor on the lightness deltas has to be applied once, either
 * in scaffoldBackground or in resolveConfig.
 */
#include "app/theme/background_plan.h"

#include <algorithm>

#include "app/theme/hsl_color.h"

namespace vokra {

namespace {

// Indexed by the style's numeric value, so the row order must match the enum and the palette
// table; the trailing names are not checked. Light styles have rows too, because a spec can force
// isDark on for them.
constexpr uint32_t kDarkColors[AppThemeStyle::kCount][3] = {
    {0xFF0C1A20, 0xFF0A151B, 0xFF071015},  // emerald
    {0xFF280E06, 0xFF1D0A04, 0xFF140703},  // sunset
    {0xFF17181C, 0xFF111216, 0xFF0C0D10},  // minimal
    {0xFF270810, 0xFF1D060C, 0xFF140408},  // crimson
    {0xFF12142E, 0xFF0D0E22, 0xFF080917},  // indigo
    {0xFF241505, 0xFF1A0F03, 0xFF100801},  // amber
    {0xFF09201E, 0xFF071716, 0xFF05100F},  // sage
    {0xFF1C0B2C, 0xFF150821, 0xFF0E0516},  // twilight
    {0xFF0B1D18, 0xFF091511, 0xFF060E0B},  // midnight
    {0xFF3A0F52, 0xFF1C0426, 0xFF0B0212},  // plum
};

constexpr uint32_t kSageNarrow[4] = {0xFFB8C4C0, 0xFF9BAEAD, 0xFF91A3A2, 0xFF8B9E9D};
constexpr double kSageNarrowStops[4] = {0.0, 0.62, 0.9, 1.0};
constexpr double kThreeStops[3] = {0.0, 0.55, 1.0};

std::vector<GradientStop> threeStops(const std::vector<Color>& colors) {
  return {{kThreeStops[0], colors[0]}, {kThreeStops[1], colors[1]}, {kThreeStops[2], colors[2]}};
}

}  // namespace

bool BackgroundSpec::resolveIsDark() const {
  if (isDark) return *isDark;
  return themeStyle == AppThemeStyle::twilight || themeStyle == AppThemeStyle::midnight;
}

PageVibrancyConfig BackgroundSpec::resolveConfig(bool narrow) const {
  // The plain reals are taken as already fitted to the layout, so `narrow` has no effect on them.
  if (!vibrancyConfig) return {vibrancy, baseLightness, topLightnessDelta, bottomLightnessDelta, 1.0};
  return narrow ? *vibrancyConfig : vibrancyConfig->forTablet();
}

Color liftColor(Color c, double vibrancy) {
  // Written as a negation so that a NaN vibrancy also returns the colour unchanged.
  if (!(vibrancy > 0)) return c;
  const HslColor hsl = HslColor::fromColor(c);
  // A vibrancy of 1.6 adds 0.16 to saturation and 0.224 to lightness.
  return hsl.withSaturation(std::clamp(hsl.saturation + 0.1 * vibrancy, 0.0, 1.0))
      .withLightness(std::clamp(hsl.lightness + 0.14 * vibrancy, 0.0, 1.0))
      .toColor();
}

std::vector<Color> lightBackgroundColors(Color primary, const PageVibrancyConfig& config) {
  const HslColor muted = HslColor::fromColor(primary).withSaturation(0.14);
  std::vector<Color> out;
  // With the default config on a narrow layout the lightnesses are 0.725, 0.675 and 0.625, and the
  // lift brings them to about 0.949, 0.899 and 0.849. The first clamp comes before the lift, which
  // clamps again.
  for (double l : {config.baseLightness + config.topLightnessDelta, config.baseLightness,
                   config.baseLightness + config.bottomLightnessDelta})
    out.push_back(liftColor(muted.withLightness(std::clamp(l, 0.0, 1.0)).toColor(), config.vibrancy));
  return out;
}

double glowStrength(double vibrancy) { return std::clamp(1 + 0.06 * vibrancy, 0.6, 1.2); }

std::vector<Color> darkBackgroundColors(AppThemeStyle style) {
  const auto& row = kDarkColors[static_cast<int>(static_cast<AppThemeStyle::Value>(style))];
  return {Color(row[0]), Color(row[1]), Color(row[2])};
}

BackgroundPlan BackgroundSpec::plan(double width, double height) const {
  // Returns before size and vibrancy are read, so neither changes a dark background.
  if (resolveIsDark()) return {threeStops(darkBackgroundColors(themeStyle)), {}};
  const bool narrow = isNarrowLayout(width, height);
  const PageVibrancyConfig config = resolveConfig(narrow);
  const Color primary = AppThemeConfig::of(themeStyle).primary;
  BackgroundPlan plan;
  if (narrow && themeStyle == AppThemeStyle::sage) {
    for (int i = 0; i < 4; ++i) plan.vertical.push_back({kSageNarrowStops[i], liftColor(Color(kSageNarrow[i]), config.vibrancy)});
    return plan;
  }
  plan.vertical = threeStops(lightBackgroundColors(primary, config));
  if (narrow) return plan;
  const Color glow = liftColor(primary, config.vibrancy);
  const double f = glowStrength(config.vibrancy);
  const double w = width, h = height;
  // Centres follow both sides but radii follow the width alone, which keeps the glows circular. At
  // 1000 × 800 with vibrancy 1.6, the first sits at (160, 176) with radius 700 and peak alpha
  // 0.1096.
  plan.glows = {{0.16 * w, 0.22 * h, 0.70 * w, 0.10 * f, glow},
                {0.94 * w, 0.26 * h, 0.68 * w, 0.09 * f, glow},
                {0.50 * w, 1.00 * h, 0.80 * w, 0.10 * f, glow}};
  return plan;
}

BackgroundSpec scaffoldBackground(AppThemeStyle style, const std::optional<PageVibrancyConfig>& pageVibrancy,
                                  bool narrow) {
  PageVibrancyConfig c = pageVibrancy.value_or(PageVibrancyConfig::defaults());
  // The widened deltas are copied out as plain reals and vibrancyConfig stays absent; setting it
  // as well would make resolveConfig widen them again.
  if (!narrow) c = c.forTablet();
  BackgroundSpec spec;
  spec.themeStyle = style;
  spec.vibrancy = c.vibrancy;
  spec.baseLightness = c.baseLightness;
  spec.topLightnessDelta = c.topLightnessDelta;
  spec.bottomLightnessDelta = c.bottomLightnessDelta;
  return spec;
}

}  // namespace vokra
