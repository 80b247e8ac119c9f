#include "app/state/walkman/models/walkman_rich_text.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

TEST(WalkmanRichText, BoldRunsReplaceTheShortestTagPairs) {
  using Runs = std::vector<RichText::Run>;
  struct Case {
    const char* source;
    const char* text;
    Runs bold;
  } cases[] = {
      {"a <b>word</b> b", "a word b", {{2, 6}}},
      {"<b>x</b><b>y</b>", "xy", {{0, 1}, {1, 2}}},
      {"x < y & z", "x < y & z", {}},                       // never markup
      {"<b>a</b> and </b> or <b>", "a and </b> or <b>", {{0, 1}}},  // stray tags stay
      {"<B>up</B>", "<B>up</B>", {}},                       // case-sensitive
      {"<b>x<b>y</b>", "x<b>y", {{0, 5}}},                  // shortest from the first opening
      {"<b>a\nb</b> <b>c</b>", "<b>a\nb</b> c", {{11, 12}}},  // no match across a line end
      {"<b></b>é", "é", {}},
      {"中<b>文</b>", "中文", {{3, 6}}},                    // byte ranges
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const RichText r = parseRichText(c.source);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.bold, c.bold);
  }
}

}  // namespace
}  // namespace vokra
