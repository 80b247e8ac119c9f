// The first-frame text file: the lines the runner reads, and the splash's own file read back.
#include "engine/text_warm_up.h"

#include <gtest/gtest.h>

#include "app/state/first/models/first_frame_text.h"

namespace vokra::engine {
namespace {

// A line counts only when the text on both sides of its first tab is non-empty. In the skip case
// five lines go in, one of them blank, and only "Sans 9\tok" comes out.
TEST(WarmTextFile, EachLineIsAFontAndATextSplitAtTheFirstTab) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, std::string>> texts;
  };
  const std::vector<Case> cases = {
      {"two lines", "Sans 9\t单词\nSans Bold 12\tWord\n", {{"Sans 9", "单词"}, {"Sans Bold 12", "Word"}}},
      {"the last line without its newline", "Sans 9\ta\nSans 10\tb", {{"Sans 9", "a"}, {"Sans 10", "b"}}},
      {"a tab inside the text stays in it", "Sans 9\ta\tb\n", {{"Sans 9", "a\tb"}}},
      {"lines without a tab or a side are skipped", "no tab\n\tno font\nSans 9\t\n\nSans 9\tok\n", {{"Sans 9", "ok"}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> texts;
    // Copied into pairs because std::pair already compares by value, so the whole list is checked
    // at once.
    for (const auto& t : parseWarmTexts(c.content)) texts.emplace_back(t.font, t.text);
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(WarmTextFile, TheSplashFileReadsBackAsTheSplashTexts) {
  const auto read = parseWarmTexts(splashFirstFrameTextFile());
  const auto texts = splashFirstFrameTexts();
  // Asserted, because the loop below indexes both lists by the size of texts.
  ASSERT_EQ(read.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].widgetName);
    EXPECT_EQ(read[i].text, texts[i].text);
    EXPECT_EQ(read[i].font, splashFontDescription(texts[i].font));
  }
  // Position 0 means the font families open the description, while the weight and size on the next
  // line only have to appear somewhere in it.
  EXPECT_EQ(splashFontDescription(kSplashTitleFont).find("NotoSansSC,PingFang SC,"), 0u);
  EXPECT_NE(splashFontDescription(kSplashTitleFont).find(" Ultra-Bold 19.5"), std::string::npos);
}

}  // namespace
}  // namespace vokra::engine
