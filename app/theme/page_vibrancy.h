#pragma once
// Per-page strength of the background and of the translucent cards on it.

#include "app/theme/app_theme.h"

namespace vokra {

// A layout is narrow when width / height is below 0.62; a ratio that is not a number is wide.
bool isNarrowLayout(double width, double height);

struct PageVibrancyConfig {
  double vibrancy = 1.6;
  double baseLightness = 0.675;
  double topLightnessDelta = 0.05;
  double bottomLightnessDelta = -0.05;
  double cardOpacity = 0.5;

  static constexpr PageVibrancyConfig defaults() { return {}; }
  // The configuration of the page card shadow.
  static constexpr PageVibrancyConfig pageCard() { return {1.2, 0.675, 0.05, -0.05, 0.5}; }

  // The two lightness deltas × 1.6 (wide layouts).
  PageVibrancyConfig forTablet() const;
  Color cardColor(const AppThemeConfig& palette, bool narrow = true) const;
  BoxShadow cardShadow(const AppThemeConfig& palette, bool narrow = true) const;

  bool operator==(const PageVibrancyConfig&) const = default;
};

}  // namespace vokra
