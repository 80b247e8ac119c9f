#pragma once
// Easing curves of the app's animations, on progress 0..1 (clamped).

#include <algorithm>

namespace vokra {

inline double easeOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const double u = 1.0 - t;
  return 1.0 - u * u * u;
}

inline double easeInCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * t;
}

inline double easeInQuad(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t;
}

inline double easeOutQuad(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * (2.0 - t);
}

inline double easeInOutQuad(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t < 0.5 ? 2.0 * t * t : 1.0 - 2.0 * (1.0 - t) * (1.0 - t);
}

// The curve applied between `begin` and `end` of the progress: 0 before, 1 after.
template <class Curve>
double interval(double t, double begin, double end, Curve curve) {
  if (t <= begin) return 0.0;
  if (t >= end) return 1.0;
  return curve((t - begin) / (end - begin));
}

}  // namespace vokra
