/*
 * Keeps the stored code, menu label and name of each order in one constant table. Lookups by order
 * index straight into it, while fromCode searches it row by row.
 */
#include "app/model/word_sort_alg.h"

namespace vokra {

namespace {

struct AlgRow {
  WordSortAlg alg;
  const char* code;
  const char* label;
  const char* name;
};
constexpr std::array<AlgRow, 5> kAlgs{{
    {WordSortAlg::original, "ORIGINAL", "原始序", "original"},
    {WordSortAlg::random, "RANDOM", "乱序", "random"},
    {WordSortAlg::alphabetical, "ALPHABETICAL", "字母序", "alphabetical"},
    {WordSortAlg::unit, "UNIT", "单元序", "unit"},
    {WordSortAlg::semantic, "SEMANTIC", "语境序", "semantic"},
}};

// The enumerator's value is the index: semantic is 4 and reads the fifth row. A new order needs
// its row at the same position, and its place in values().
const AlgRow& rowOf(WordSortAlg alg) { return kAlgs[static_cast<std::size_t>(alg)]; }

}  // namespace

const std::array<WordSortAlg, 5>& WordSortAlgExt::values() {
  static constexpr std::array<WordSortAlg, 5> kValues{WordSortAlg::original, WordSortAlg::random,
                                                      WordSortAlg::alphabetical, WordSortAlg::unit,
                                                      WordSortAlg::semantic};
  return kValues;
}

const char* WordSortAlgExt::code(WordSortAlg alg) { return rowOf(alg).code; }
const char* WordSortAlgExt::label(WordSortAlg alg) { return rowOf(alg).label; }

WordSortAlg WordSortAlgExt::fromCode(std::string_view code) {
  // Compares the text itself, case included: "UNIT" gives unit, "unit" falls through to original.
  for (const auto& row : kAlgs)
    if (code == row.code) return row.alg;
  return WordSortAlg::original;
}

std::string toString(WordSortAlg alg) { return std::string("WordSortAlg.") + rowOf(alg).name; }

}  // namespace vokra
