#pragma once
// Reaches the walkman's own steps: a scene put on, a word switched to, the ambient mute toggled.

#include "app/state/walkman/walkman_page_state.h"

namespace vokra {

struct WalkmanPageStateProbe {
  static Task<void> applyScene(WalkmanPageState& s, WalkmanScene scene, bool save = true) {
    return s._applyScene(scene, save);
  }
  static Task<void> handleWordSwitch(WalkmanPageState& s, int index) { return s._handleWordSwitch(index); }
  static Task<void> toggleAmbientMute(WalkmanPageState& s) { return s._toggleAmbientMute(); }
};

}  // namespace vokra
