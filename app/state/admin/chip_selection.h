#pragma once
// The multi-select rule of the administration screens' chips (game halls, voices, dictionary groups):
// a tapped key joins the selection at its end, or leaves it when it was there.

#include <algorithm>
#include <string>
#include <vector>

namespace vokra {

inline std::vector<std::string> toggledSelection(std::vector<std::string> selected, const std::string& key) {
  if (auto it = std::find(selected.begin(), selected.end(), key); it != selected.end()) {
    selected.erase(it);
  } else {
    selected.push_back(key);
  }
  return selected;
}

}  // namespace vokra
