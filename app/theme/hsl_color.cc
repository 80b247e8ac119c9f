/*
 * Converts between 8-bit ARGB and HSL with the usual hexagon formulas. A round trip can shift a
 * tint slightly once its saturation or lightness is changed, since toColor rounds each channel.
 */
#include "app/theme/hsl_color.h"

#include <algorithm>
#include <cmath>

namespace vokra {

HslColor HslColor::fromColor(Color c) {
  const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double delta = max - min;
  double hue = 0;
  // Greys have no hue; the guard keeps 0 and avoids dividing by zero.
  if (delta > 0) {
    if (max == r)
      hue = 60 * std::fmod((g - b) / delta, 6.0);
    else if (max == g)
      hue = 60 * ((b - r) / delta + 2);
    else
      hue = 60 * ((r - g) / delta + 4);
    // Reds leaning to blue come out negative: red 1, green 0, blue 0.5 gives -30, which becomes
    // 330.
    if (hue < 0) hue += 360;
  }
  const double lightness = (max + min) / 2;
  const double saturation =
      lightness == 1.0 || delta == 0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2 * lightness - 1)), 0.0, 1.0);
  return {c.opacity(), hue, saturation, lightness};
}

Color HslColor::toColor() const {
  const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
  const double h = hue / 60;
  const double secondary = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
  const double match = lightness - chroma / 2;
  double r = 0, g = 0, b = 0;
  // A hue of exactly 360 reaches the last branch with secondary 0, giving the same red as 0.
  if (h < 1) r = chroma, g = secondary;
  else if (h < 2) r = secondary, g = chroma;
  else if (h < 3) g = chroma, b = secondary;
  else if (h < 4) g = secondary, b = chroma;
  else if (h < 5) r = secondary, b = chroma;
  else r = chroma, b = secondary;
  // Clamping before the cast keeps each channel within 8 bits, so the shifts cannot overlap.
  auto channel = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return Color(channel(alpha) << 24 | channel(r + match) << 16 | channel(g + match) << 8 | channel(b + match));
}

}  // namespace vokra
