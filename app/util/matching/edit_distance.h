#pragma once
// The plain Levenshtein distance: insertions, deletions and substitutions of unequal elements cost 1.

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

namespace vokra {

class EditDistance {
 public:
  // Over the UTF-16 code units of two UTF-8 texts.
  static int forStrings(std::string_view a, std::string_view b);

  template <typename Sequence>
  static int forLists(const Sequence& a, const Sequence& b) {
    const auto n = static_cast<int>(std::size(b));
    std::vector<int> previous(n + 1);
    std::vector<int> current(n + 1);
    std::iota(previous.begin(), previous.end(), 0);
    int i = 0;
    for (const auto& x : a) {
      current[0] = ++i;
      int j = 0;
      for (const auto& y : b) {
        ++j;
        current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x == y ? 0 : 1)});
      }
      std::swap(previous, current);
    }
    return previous[n];
  }
};

}  // namespace vokra
