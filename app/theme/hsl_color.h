#pragma once
// A colour as hue, saturation and lightness, for the background tints that keep a style's hue while
// setting their own saturation and lightness.

#include "app/theme/app_theme.h"

namespace vokra {

struct HslColor {
  double alpha = 1;       // 0..1
  double hue = 0;         // degrees, 0..360
  double saturation = 0;  // 0..1
  double lightness = 0;   // 0..1

  static HslColor fromColor(Color c);
  // Channels rounded to the nearest step.
  Color toColor() const;

  HslColor withSaturation(double s) const { return {alpha, hue, s, lightness}; }
  HslColor withLightness(double l) const { return {alpha, hue, saturation, l}; }
};

}  // namespace vokra
