// The text index against what SQLite's =, LIKE 'q%', LIKE '%q%' and "inside but not at the start" answer
// over the same rows: exact equality, ASCII letters folded in the patterns only, literal "%" and "_",
// row order and limits.

#include "app/services/word/text_search_index.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

TextSearchIndex sample() {
  return TextSearchIndex({{"w1", "苹果"},
                             {"w2", "红苹果"},
                             {"w3", "苹果树"},
                             {"w4", "T恤衫"},
                             {"w5", "100%纯"},
                             {"w6", "苹果"},
                             {"w7", "t恤"},
                             {"w8", "a_b"}});
}

TEST(TextSearchIndex, PatternsAsTheDatabaseWouldAnswerThem) {
  struct Case {
    const char* text;
    Strings equal, prefix, contains, inside;
  };
  const Case cases[] = {
      {"苹果", {"w1", "w6"}, {"w1", "w3", "w6"}, {"w1", "w2", "w3", "w6"}, {"w2"}},
      {"苹", {}, {"w1", "w3", "w6"}, {"w1", "w2", "w3", "w6"}, {"w2"}},
      {"t恤", {"w7"}, {"w4", "w7"}, {"w4", "w7"}, {}},  // equality keeps case, the patterns fold it
      {"T恤", {}, {"w4", "w7"}, {"w4", "w7"}, {}},
      {"恤", {}, {}, {"w4", "w7"}, {"w4", "w7"}},
      {"0%纯", {}, {}, {"w5"}, {"w5"}},
      {"_纯", {}, {}, {}, {}},  // no wildcards
      {"_", {}, {}, {"w8"}, {"w8"}},
      {"梨", {}, {}, {}, {}},
      {"", {}, {}, {}, {}},
  };
  const auto index = sample();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const auto m = index.match(k.text, 50);
    EXPECT_EQ(m.equal, k.equal);
    EXPECT_EQ(m.prefix, k.prefix);
    EXPECT_EQ(m.contains, k.contains);
    EXPECT_EQ(index.inside(k.text, 50), k.inside);
  }
}

TEST(TextSearchIndex, EachPatternStopsAtTheLimitInRowOrder) {
  std::vector<TextSearchIndex::Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({"in" + std::to_string(i), "红苹果"});
  for (int i = 0; i < 3; ++i) rows.push_back({"eq" + std::to_string(i), "苹果"});
  const TextSearchIndex index(std::move(rows));
  const auto m = index.match("苹果", 2);
  EXPECT_EQ(m.equal, (Strings{"eq0", "eq1"}));
  EXPECT_EQ(m.prefix, (Strings{"eq0", "eq1"})) << "found past the rows that fill the contains list";
  EXPECT_EQ(m.contains, (Strings{"in0", "in1"}));
  EXPECT_EQ(index.inside("苹果", 3), (Strings{"in0", "in1", "in2"}));
  EXPECT_EQ(index.size(), 13u);
}

}  // namespace
}  // namespace vokra
