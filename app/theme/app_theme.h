#pragma once
// The palette of each of the ten colour styles. Toolkit-free: the GTK side
// turns a palette into CSS (app/theme/theme_css.h, app/theme/ui/theme_css_gtk.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/theme_style.h"

namespace vokra {

// A 32-bit ARGB colour.
struct Color {
  uint32_t argb = 0;

  constexpr Color() = default;
  constexpr explicit Color(uint32_t v) : argb(v) {}

  constexpr int alpha() const { return static_cast<int>(argb >> 24); }
  constexpr int red() const { return static_cast<int>((argb >> 16) & 0xFF); }
  constexpr int green() const { return static_cast<int>((argb >> 8) & 0xFF); }
  constexpr int blue() const { return static_cast<int>(argb & 0xFF); }
  constexpr double opacity() const { return alpha() / 255.0; }
  constexpr Color withAlpha(int a) const {
    return Color((static_cast<uint32_t>(a & 0xFF) << 24) | (argb & 0x00FFFFFF));
  }
  // Opacity 0..1 (clamped), rounded to the nearest alpha step.
  Color withOpacity(double opacity) const;

  constexpr bool operator==(const Color&) const = default;
};

struct BoxShadow {
  Color color;
  double dx = 0;
  double dy = 0;
  double blurRadius = 0;
  bool operator==(const BoxShadow&) const = default;
};

// The palette of one style.
struct AppThemeConfig {
  Color primary;
  Color primaryLight;
  Color primaryDeep;
  Color textPrimary;
  Color textSecondary;
  Color textMuted;
  Color cardBase;     // translucent panel colour
  Color cardBorder;
  Color subtleBg;     // faint tint
  std::vector<BoxShadow> cardShadows;
  bool isDark = false;
  Color accent;

  static AppThemeConfig of(AppThemeStyle style);

  // (primary, primaryDeep).
  std::array<Color, 2> appBarGradient() const { return {primary, primaryDeep}; }
  // Studied days in check-in calendars.
  Color dakaStudiedColor() const;
  // Neutral grey text.
  Color textNeutral() const;

  bool operator==(const AppThemeConfig&) const = default;
};

}  // namespace vokra
