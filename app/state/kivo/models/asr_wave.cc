/*
 * Computes the height, opacity and place of the wave's bars from one phase and one level, and the
 * smoothing that the view applies to that level between frames.
 */
#include "app/state/kivo/models/asr_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra::asr_wave {

std::array<Bar, kBarCount> bars(const Inputs& in) {
  std::array<Bar, kBarCount> out;
  // The louder of the two sources drives the bars: the meter answers at once while the smoothed level
  // still rises.
  const double level = std::clamp(std::max(in.smoothedLevel, in.meterLevel), 0.0, 1.0);
  for (int b = 0; b < kBarCount; ++b) {
    Bar& bar = out[b];
    if (in.listening) {
      const double w = kWeights[b];
      const double c = in.phase * 2 * std::numbers::pi + 0.3 * b * std::numbers::pi;
      const double s1 = (std::sin(c) + 1) / 2;
      const double s2 = (std::sin(1.8 * c + 0.35 * b) + 1) / 2;
      // For a middle bar (w = 1) with both sines at their peak, silence gives 2 + 2.5 = 4.5 and
      // full level gives 22.5, which the clamp cuts to 19.
      bar.height = std::clamp(2 * w * s1 + 2.5 + 18 * level * w * (0.6 * s2 + 0.4), kFlatHeight, kMaxHeight);
      bar.opacity = std::clamp(0.25 * s1 + 0.35 + 0.4 * level, 0.2, 1.0);
    }
    // Comes after the listening branch so that judging overrides its opacity; the height stays as
    // computed.
    if (in.aiJudging) bar.opacity = kJudgingOpacity;
  }
  return out;
}

Rect barRect(int index, double height, double boxHeight) {
  const double x = index * (kBarWidth + 2 * kBarMargin) + kBarMargin;
  return {x, (boxHeight - height) / 2, kBarWidth, height};
}

double smoothLevel(double level, double incoming) {
  const double v = std::clamp(incoming, 0.0, 1.0);
  // From 0 a level of 1 gives 0.75 at once; from 1 a level of 0 only drops to 0.8.
  return v > level ? 0.25 * level + 0.75 * v : 0.8 * level + 0.2 * v;
}

}  // namespace vokra::asr_wave
