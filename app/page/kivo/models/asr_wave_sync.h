#pragma once
// The listening waves of the voice-input badges: the wave runs, repeating, exactly while the
// recogniser state handed to the badge is "started". The badges belong to the speak answer mode, which
// needs speech recognition; this is their state logic, kept for the platforms that show them.

#include "app/services/audio/asr.h"

namespace vokra {

// The badge's 1500 ms wave: whether it runs and where it stands (0 = its start).
struct AsrWave {
  bool running = false;
  double value = 0;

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
