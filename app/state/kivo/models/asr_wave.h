#pragma once
// The listening wave of the speak page's status row: eight rounded bars, weighted high in the middle,
// that swing on the wave's 1500 ms phase and grow with the microphone level while the recogniser
// listens, and lie flat and faint otherwise. Pure geometry; the view paints it on each frame.

#include <array>
#include <chrono>

namespace vokra::asr_wave {

inline constexpr int kBarCount = 8;
inline constexpr double kBarWidth = 2.5;
inline constexpr double kBarMargin = 1.5;  // on each side of a bar
inline constexpr double kCornerRadius = 1.5;
inline constexpr double kHeight = 20;
inline constexpr double kWidth = kBarCount * (kBarWidth + 2 * kBarMargin);
inline constexpr double kFlatHeight = 2.5;
inline constexpr double kMaxHeight = 19;
inline constexpr double kIdleOpacity = 0.25;
inline constexpr double kJudgingOpacity = 0.8;
inline constexpr std::array<double, kBarCount> kWeights{0.35, 0.65, 0.9, 1.0, 1.0, 0.9, 0.65, 0.35};

struct Inputs {
  bool listening = false;     // the recogniser state is started
  double phase = 0;           // the wave's animation value, 0..1
  double smoothedLevel = 0;   // the view's smoothed level
  double meterLevel = 0;      // the audio session's current level
  bool aiJudging = false;
};

struct Bar {
  double height = kFlatHeight;
  double opacity = kIdleOpacity;  // of the theme's primary colour
};

std::array<Bar, kBarCount> bars(const Inputs& in);

// Where bar `index` of `height` stands in a box kWidth wide and `boxHeight` high (centred vertically).
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};
Rect barRect(int index, double height, double boxHeight = kHeight);

// Folds a new level (clamped to 0..1) into the smoothed one: a fast rise, a slow fall.
double smoothLevel(double level, double incoming);

}  // namespace vokra::asr_wave
