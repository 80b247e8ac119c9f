#pragma once
// The listening waves of the voice-input badges: the wave runs, repeating, exactly while the
// recogniser state handed to the badge is "started". The badges belong to the speak answer mode, which
// needs speech recognition; this is their state logic, kept for the platforms that show them.

#include <chrono>
#include <cmath>

#include "app/services/audio/asr.h"

namespace vokra {

// The badge's 1500 ms wave: whether it runs and where it stands (0 = its start).
struct AsrWave {
  static constexpr std::chrono::milliseconds kPeriod{1500};
  bool running = false;
  double value = 0;

  // Time passed on the frame clock: a running wave moves on, repeating; a stopped one stays.
  void advance(std::chrono::microseconds elapsed) {
    if (!running || elapsed.count() <= 0) return;
    value = std::fmod(value + static_cast<double>(elapsed.count()) / 1000.0 / static_cast<double>(kPeriod.count()), 1.0);
  }

  void syncTo(AsrState state) {
    if (state == AsrState::started) {
      running = true;  // repeating from where it stands
    } else if (running) {
      running = false;
      value = 0;
    }
  }
  // The badge got a new recogniser state from its panel.
  void didUpdate(AsrState previous, AsrState current) {
    if (previous != current) syncTo(current);
  }
};

}  // namespace vokra
