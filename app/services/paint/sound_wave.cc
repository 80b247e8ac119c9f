/*
 * Computes the geometry of the speaker icon and its pulsing waves as plain numbers for a painter.
 * A pulse turns elapsed time into a progress from 0 up to but not including 1, and the wave
 * function turns that progress into radii and opacities.
 */
#include "app/services/paint/sound_wave.h"

#include <algorithm>
#include <cmath>

namespace vokra::sound_wave {

// Positions scale with the box but corner sizes are fixed. At 20 × 20 the path starts at (2.8, 7),
// and its last arc ends there again.
std::vector<PathStep> speakerOutline(double w, double h) {
  return {
      {0.08 * w + 1.2, 0.35 * h},
      {0.26 * w, 0.35 * h},
      {0.46 * w - 1.2, 0.18 * h},
      {0.46 * w, 0.18 * h + 1.6, 1.6},
      {0.46 * w, 0.82 * h - 1.6},
      {0.46 * w - 1.2, 0.82 * h, 1.6},
      {0.26 * w, 0.65 * h},
      {0.08 * w + 1.2, 0.65 * h},
      {0.08 * w, 0.65 * h - 1.2, 1.2},
      {0.08 * w, 0.35 * h + 1.2},
      {0.08 * w + 1.2, 0.35 * h, 1.2},
  };
}

Waves waves(double w, double h, bool animating, double progress) {
  double fi = 1, fo = 1, ai = 0.9, ao = 0.5;
  if (animating) {
    // At progress 0.25 the inner wave peaks with opacity 1 and factor 1.07, while the outer is
    // midway at 0.6 and 0.94.
    const double s1 = std::sin(2 * M_PI * progress);
    const double s2 = std::sin(2 * M_PI * (progress - 0.25));
    ai = std::clamp(0.35 + 0.65 * (0.5 + 0.5 * s1), 0.0, 1.0);
    ao = std::clamp(0.2 + 0.8 * (0.5 + 0.5 * s2), 0.0, 1.0);
    fi = 0.95 + 0.12 * s1;
    fo = 0.94 + 0.14 * s2;
  }
  Waves out;
  out.centerX = 0.35 * w;
  out.centerY = 0.5 * h;
  // Width 20 gives 1.9; width 10 would give 0.95 and is raised to 1.4.
  out.strokeWidth = std::clamp(0.095 * w, 1.4, 2.2);
  out.inner = {0.29 * w * fi, ai};
  out.outer = {0.49 * w * fo, ao};
  return out;
}

Pulse::Pulse(bool playing, std::chrono::milliseconds period, Clock::time_point now) : _period(period) {
  setPlaying(playing, now);
}

void Pulse::setPlaying(bool playing, Clock::time_point now) {
  // Repeating the same flag keeps the start time, so a rebuild does not restart a running pulse.
  if (playing == _playing) return;
  _playing = playing;
  if (playing) {
    _startedAt = now;
  } else {
    _startedAt.reset();
  }
}

double Pulse::progress(Clock::time_point now) const {
  if (!_startedAt) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - *_startedAt).count();
  const auto period = std::chrono::duration_cast<std::chrono::microseconds>(_period).count();
  // With a 700 ms period, 1750 ms elapsed leaves 350 and gives 0.5. The period must not be zero,
  // as it is the divisor.
  return static_cast<double>(elapsed % period) / static_cast<double>(period);
}

}  // namespace vokra::sound_wave
