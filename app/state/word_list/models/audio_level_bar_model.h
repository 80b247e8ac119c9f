#pragma once
// The geometry of the word list's small microphone level bar: eight rounded bars, weighted high in the
// middle, that keep a gentle wave at silence and grow with the level. The widget smooths the level
// (asr_wave::smoothLevel: fast rise, slow fall), takes the louder of the smoothed and current level,
// and paints these bars centred in its box, scaled down (never up) to fit.

#include <array>
#include <chrono>

#include "app/theme/app_theme.h"

namespace vokra::audio_level_bar {

inline constexpr int kBarCount = 8;
inline constexpr double kBarWidth = 2;
inline constexpr double kCornerRadius = 1;
inline constexpr double kBarSpacing = 0.8;  // on each side of a bar
inline constexpr double kMinHeight = 2;
inline constexpr double kMaxHeight = 11.5;
inline constexpr double kNaturalWidth = kBarCount * (kBarWidth + 2 * kBarSpacing);
inline constexpr std::chrono::milliseconds kWavePeriod{1500};
inline constexpr std::array<double, kBarCount> kWeights{0.35, 0.65, 0.9, 1.0, 1.0, 0.9, 0.65, 0.35};
inline constexpr Color kQuietGreen{0xFF18BA7C};
inline constexpr Color kLoudGreen{0xFF109E69};

struct Bar {
  double height = kMinHeight;
  double opacity = 0.35;
  Color color = kQuietGreen;  // opacity applied
};

// `phase`: the wave's value 0..1; `level`: the drawn level (clamped to 0..1 here).
std::array<Bar, kBarCount> bars(double phase, double level);

// The drawn level: the larger of the smoothed and the current level, within 0..1.
double drawnLevel(double smoothed, double current);

// The row's scale in a box: 1 when it fits, else the factor that makes it fit, never above 1.
double fitScale(double boxWidth, double boxHeight);

}  // namespace vokra::audio_level_bar
