#pragma once
// The orders a word list can be shown in, with the code that is stored (on a bookmark, on a book's
// learning row) and the short label the menus show. A book keeps its order on its source, every other
// list in its bookmark.

#include <array>
#include <string>
#include <string_view>

namespace vokra {

enum class WordSortAlg { original, random, alphabetical, unit, semantic };

struct WordSortAlgExt {
  // In declaration order.
  static const std::array<WordSortAlg, 5>& values();
  static const char* code(WordSortAlg alg);   // "ORIGINAL", "RANDOM", "ALPHABETICAL", "UNIT", "SEMANTIC"
  static const char* label(WordSortAlg alg);  // "原始序", "乱序", "字母序", "单元序", "语境序"
  // Exact match only; any other text, the empty one included, is `original`.
  static WordSortAlg fromCode(std::string_view code);
};

// "WordSortAlg.<name>", e.g. "WordSortAlg.semantic".
std::string toString(WordSortAlg alg);

}  // namespace vokra
