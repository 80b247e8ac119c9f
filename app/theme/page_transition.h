#pragma once
// The app's page transition, as numbers a view applies: a page coming in slides from 4 % of its width
// on the right and fades in; the page it covers slides 3 % to the left and dims to 0.85. Both the
// route's own animation and that of the route pushed over it run forward on 0..0.65 of the time with
// an ease-out cubic and backward on 0.35..1 with an ease-in cubic, so a push settles early and a pop
// leaves late. Toolkit-free.

#include <chrono>

namespace vokra {

// Where one page stands: horizontal offset as a fraction of its width (negative is left), opacity.
struct PageTransitionFrame {
  double offsetFraction = 0;
  double opacity = 1;
  bool operator==(const PageTransitionFrame&) const = default;
};

class SnappyPageTransitionsBuilder {
 public:
  // The page-route duration of the toolkit.
  static constexpr std::chrono::milliseconds kDuration{300};

  // An animation value 0..1 shaped by the curve of its direction (`forward` while it runs up).
  static double curve(double value, bool forward);

  // The page at `primary` (0 away, 1 in place) with a page over it at `secondary` (0 none, 1 covering).
  static PageTransitionFrame frame(double primary, bool primaryForward, double secondary, bool secondaryForward);
};

}  // namespace vokra
