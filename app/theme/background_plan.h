#pragma once
// What a page background paints, worked out without a toolkit: the widget only draws the plan.
//
// Dark styles paint three fixed colours per style from top to bottom. Light styles paint the
// primary's hue desaturated to 0.14 at three lightnesses, each lifted by the vibrancy; wide layouts
// add three soft glows of the primary over that gradient, narrow ones paint the gradient alone
// (sage narrow: its own four colours).

#include <optional>
#include <vector>

#include "app/theme/app_theme.h"
#include "app/theme/page_vibrancy.h"

namespace vokra {

struct GradientStop {
  double offset;
  Color color;
  bool operator==(const GradientStop&) const = default;
};

// A filled circle with a radial gradient of `color` at alphas peak, 0.55·peak and 0 (stops 0, 0.5, 1).
struct Glow {
  double cx, cy, radius;
  double peakAlpha;
  Color color;
  bool operator==(const Glow&) const = default;
};

struct BackgroundPlan {
  std::vector<GradientStop> vertical;  // top to bottom over the whole area
  std::vector<Glow> glows;             // painted after the gradient, in order
  bool operator==(const BackgroundPlan&) const = default;
};

// The fields of one background.
struct BackgroundSpec {
  AppThemeStyle themeStyle = AppThemeStyle::emerald;
  std::optional<bool> isDark;  // absent: dark exactly for twilight and midnight
  double vibrancy = 0.0;
  double baseLightness = 0.675;
  double topLightnessDelta = 0.115;
  double bottomLightnessDelta = -0.115;
  std::optional<PageVibrancyConfig> vibrancyConfig;  // replaces the four reals when present

  bool resolveIsDark() const;
  // The four reals with card opacity 1 as they are; a given config in its tablet copy when wide.
  PageVibrancyConfig resolveConfig(bool narrow) const;
  BackgroundPlan plan(double width, double height) const;

  bool operator==(const BackgroundSpec&) const = default;
};

// Raises saturation by 0.1·v and lightness by 0.14·v (clamped); v ≤ 0 leaves the colour as it is.
Color liftColor(Color c, double vibrancy);
// Top, middle and bottom light colours of `primary` under `config`, lifted.
std::vector<Color> lightBackgroundColors(Color primary, const PageVibrancyConfig& config);
// clamp(1 + 0.06·v, 0.6, 1.2).
double glowStrength(double vibrancy);
// The top, middle and bottom colours of a style's dark gradient.
std::vector<Color> darkBackgroundColors(AppThemeStyle style);

// The page frame's background: the page's vibrancy (the default when absent), tablet copy when wide,
// handed to the background as its four reals.
BackgroundSpec scaffoldBackground(AppThemeStyle style, const std::optional<PageVibrancyConfig>& pageVibrancy,
                                  bool narrow);

}  // namespace vokra
