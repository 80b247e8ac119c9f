/*
 * Pins the stored code, label and text form of each word order, and the rule that an unrecognised
 * code reads as the original order. The first test walks a table in declaration order and the
 * second feeds codes that nearly match.
 */
#include <gtest/gtest.h>

#include "app/db/tables/learning.h"
#include "app/model/word_sort_alg.h"

namespace vokra {
namespace {

TEST(WordSortAlg, CodesLabelsAndTextForms) {
  struct Case {
    WordSortAlg alg;
    const char* code;
    const char* label;
    const char* text;
  };
  const std::vector<Case> cases = {
      {WordSortAlg::original, "ORIGINAL", "原始序", "WordSortAlg.original"},
      {WordSortAlg::random, "RANDOM", "乱序", "WordSortAlg.random"},
      {WordSortAlg::alphabetical, "ALPHABETICAL", "字母序", "WordSortAlg.alphabetical"},
      {WordSortAlg::unit, "UNIT", "单元序", "WordSortAlg.unit"},
      {WordSortAlg::semantic, "SEMANTIC", "语境序", "WordSortAlg.semantic"},
  };
  // Asserted, because the loop indexes both lists by the size of the table.
  ASSERT_EQ(WordSortAlgExt::values().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.code);
    EXPECT_EQ(WordSortAlgExt::values()[i], c.alg) << "declaration order";
    EXPECT_STREQ(WordSortAlgExt::code(c.alg), c.code);
    EXPECT_STREQ(WordSortAlgExt::label(c.alg), c.label);
    EXPECT_EQ(toString(c.alg), c.text);
    EXPECT_EQ(WordSortAlgExt::fromCode(c.code), c.alg);
    // A known code passes through unchanged.
    EXPECT_EQ(effectiveSortAlg(c.code), c.code);
  }
}

TEST(WordSortAlg, AnyOtherCodeReadsAsOriginal) {
  // Matching is exact, so a different case, a stray space or the enum's text form all fall back to
  // ORIGINAL.
  for (const char* code : {"", "semantic", " SEMANTIC", "UNIT ", "BY_FREQUENCY", "WordSortAlg.unit"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(WordSortAlgExt::fromCode(code), WordSortAlg::original);
    EXPECT_EQ(effectiveSortAlg(code), "ORIGINAL");
  }
}

}  // namespace
}  // namespace vokra
