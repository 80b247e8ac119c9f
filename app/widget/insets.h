#pragma once
// Space around a widget, or inside one, in pixels.

namespace vokra {

struct Insets {
  int left = 0, right = 0, top = 0, bottom = 0;
  static constexpr Insets all(int v) { return {v, v, v, v}; }
};

}  // namespace vokra
