// How the story page reads a story: lines to paragraphs, paragraphs to language blocks, "**" pairs
// to bold marks, and the text the copy button puts on the clipboard.

#include "app/state/word_list/ai_story_text.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using Blocks = std::vector<AiStoryBlock>;

// The flag of a block is true for Chinese. Lines are trimmed, blank ones are dropped, and
// neighbours in the same language share a block, so a blank line does not split one: "First line."
// and "Second line." end up together. A story of blanks gives no blocks at all.
TEST(AiStoryText, LinesBecomeBlocksByLanguage) {
  struct Case {
    const char* name;
    const char* story;
    Blocks expected;
  } cases[] = {
      {"alternating languages",
       "Tom has an apple.\n汤姆有一个苹果。\nHe eats it.\n他吃了它。",
       {{false, {"Tom has an apple."}}, {true, {"汤姆有一个苹果。"}}, {false, {"He eats it."}}, {true, {"他吃了它。"}}}},
      {"two English lines with blank lines between",
       "  First line.  \n\n   \nSecond line.\r\n",
       {{false, {"First line.", "Second line."}}}},
      {"one ideograph makes a line Chinese", "The word 书 means book.\nNext.",
       {{true, {"The word 书 means book."}}, {false, {"Next."}}}},
      {"full-width punctuation alone is not Chinese", "Wait…！“Yes”。", {{false, {"Wait…！“Yes”。"}}}},
      {"highlights become bold marks", "**apple** pie\n一个**苹果**派",
       {{false, {"<b>apple</b> pie"}}, {true, {"一个<b>苹果</b>派"}}}},
      {"nothing but blanks", "\n  \n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ai_story::splitIntoBlocks(c.story), c.expected);
  }
}

// Each story goes through both functions, which must agree on what a pair is: where one writes
// bold tags the other drops the stars, and where one leaves the stars so does the other. In "**x**
// then ** alone" the first two marks pair up and the third stays in both results.
TEST(AiStoryText, AHighlightIsTheShortestNonEmptyRunWithinOneLine) {
  struct Case {
    const char* story;
    const char* marked;
    const char* plain;
  } cases[] = {
      {"**apple** pie", "<b>apple</b> pie", "apple pie"},
      {"**a** and **b c**", "<b>a</b> and <b>b c</b>", "a and b c"},
      {"an unpaired ** stays", "an unpaired ** stays", "an unpaired ** stays"},
      {"**** is empty", "**** is empty", "**** is empty"},
      {"**across\nlines**", "**across\nlines**", "**across\nlines**"},
      {"**x** then ** alone", "<b>x</b> then ** alone", "x then ** alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    EXPECT_EQ(ai_story::markHighlights(c.story), c.marked);
    EXPECT_EQ(ai_story::withoutHighlightMarks(c.story), c.plain);
  }
}

// The label stands on a line of its own, and the story's line break is kept. The stars vanish
// without leaving bold tags, since the clipboard gets plain text.
TEST(AiStoryText, TheCopiedTextStartsWithTheLabelAndHoldsNoMarks) {
  const std::string copied = ai_story::clipboardText("I like **apple** pie.\n我喜欢**苹果**派。");
  EXPECT_EQ(copied, "AI生成\nI like apple pie.\n我喜欢苹果派。");
  EXPECT_EQ(copied.find("**"), std::string::npos);
}

}  // namespace
}  // namespace vokra
