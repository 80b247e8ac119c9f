/*
 * Turns a wave phase and a sound level into each bar's height, opacity and colour, using two sines
 * shifted from bar to bar for the wave and the bar's weight for how strongly it reacts.
 */
#include "app/state/word_list/models/audio_level_bar_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra::audio_level_bar {

namespace {

Color mix(Color a, Color b, double t) {
  // Needs t within 0..1: a channel outside 0..255 would spill into its neighbours once shifted.
  const auto channel = [t](int x, int y) { return static_cast<std::uint32_t>(std::lround(x + (y - x) * t)); };
  return Color(0xFF000000u | channel(a.red(), b.red()) << 16 | channel(a.green(), b.green()) << 8 |
               channel(a.blue(), b.blue()));
}

}  // namespace

std::array<Bar, kBarCount> bars(double phase, double level) {
  const double l = std::clamp(level, 0.0, 1.0);
  std::array<Bar, kBarCount> out;
  for (int i = 0; i < kBarCount; ++i) {
    const double w = kWeights[i];
    const double p = 2 * std::numbers::pi * phase + 0.3 * std::numbers::pi * i;
    const double s1 = (std::sin(p) + 1) / 2;
    const double s2 = (std::sin(1.8 * p + 0.35 * i) + 1) / 2;
    Bar& bar = out[i];
    // At silence a bar of weight 1 moves between 2 and 3.5; at full level it reaches at most 11,
    // within the 11.5 limit.
    bar.height = std::clamp(2 + 1.5 * s1 * w + 7.5 * l * w * (0.6 * s2 + 0.4), kMinHeight, kMaxHeight);
    bar.opacity = std::clamp(0.35 + 0.25 * s1 + 0.4 * l, 0.2, 1.0);
    bar.color = mix(kQuietGreen, kLoudGreen, std::clamp(w * (0.7 * l + 0.3), 0.0, 1.0)).withOpacity(bar.opacity);
  }
  return out;
}

double drawnLevel(double smoothed, double current) { return std::clamp(std::max(smoothed, current), 0.0, 1.0); }

double fitScale(double boxWidth, double boxHeight) {
  // An empty box gives 0; one of 14.4 by 11.5 gives 0.5, as the natural width is 28.8.
  if (boxWidth <= 0 || boxHeight <= 0) return 0;
  return std::min({1.0, boxWidth / kNaturalWidth, boxHeight / kMaxHeight});
}

}  // namespace vokra::audio_level_bar
