/*
 * Merges a page's own animation and that of the page above it into one frame, each shaped by its
 * own direction first.
 */
#include "app/theme/page_transition.h"

#include "app/util/easing.h"

namespace vokra {

double SnappyPageTransitionsBuilder::curve(double value, bool forward) {
  return forward ? interval(value, 0.0, 0.65, easeOutCubic) : interval(value, 0.35, 1.0, easeInCubic);
}

PageTransitionFrame SnappyPageTransitionsBuilder::frame(double primary, bool primaryForward, double secondary,
                                                        bool secondaryForward) {
  const double in = curve(primary, primaryForward);
  const double covered = curve(secondary, secondaryForward);
  // Offsets add and opacities multiply: with both shaped values at 0.5, the page sits at 0.005
  // with opacity 0.4625.
  return {0.04 * (1.0 - in) - 0.03 * covered, in * (1.0 - 0.15 * covered)};
}

}  // namespace vokra
