/*
 * Computes the slanted stripe lines that cover a box, and its light and dark colours.
 */
#include "app/services/paint/zebra_stripes.h"

namespace vokra::zebra {

std::vector<Line> stripes(double w, double h) {
  std::vector<Line> lines;
  for (int i = 0;; ++i) {
    const double x = -h + i * kStripeSpacing;  // no accumulated rounding
    // For a 15 × 7.5 box, x runs −7.5, 0, 7.5, 15 and stops at 22.5. The negated test also ends
    // the loop for a NaN size.
    if (!(x < w + h)) break;
    lines.push_back({x, h, x + h, 0});
  }
  return lines;
}

Colors colorsFor(bool dark) {
  return dark ? Colors{0xFF1E293B, 0xFF475569, 0x8064748B} : Colors{0xFFF1F5F9, 0xFFCBD5E1, 0x8094A3B8};
}

}  // namespace vokra::zebra
