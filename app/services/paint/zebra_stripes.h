#pragma once
// The striped box that hides a word in a sentence: a rounded box, 45° stripes 7.5 apart clipped to
// it, and a thin outline. The Cairo drawing is app/widget/zebra_mask.

#include <vector>

namespace vokra::zebra {

inline constexpr double kCornerRadius = 3.5;
inline constexpr double kStripeWidth = 3.5;
inline constexpr double kStripeSpacing = 7.5;
inline constexpr double kBorderWidth = 0.8;

struct Line {
  double x0, y0, x1, y1;
  bool operator==(const Line&) const = default;
};
// Lines from (x, h) to (x + h, 0) for x = −h, −h + 7.5, … while x < w + h.
std::vector<Line> stripes(double w, double h);

struct Colors {
  unsigned fill;
  unsigned stripe;
  unsigned border;
  bool operator==(const Colors&) const = default;
};
// The light and the dark look (the border at half opacity).
Colors colorsFor(bool dark);

}  // namespace vokra::zebra
