// The text helpers of the core-image card: clean-up, short meanings, relation wrapping, box labels,
// picture addresses and the parsing of the branches.

#include "app/page/kivo/widgets/word_core_image_card.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/config.h"

namespace vokra {

// The card's reading of its data: the image address and the branches of the topology.
struct WordCoreImageCardProbe {
  static std::string resolveImageUrl(const std::optional<std::string>& url) {
    return WordCoreImageCard::_resolveImageUrl(url);
  }
  static auto parseBranches(const std::optional<std::string>& json) { return WordCoreImageCard::_parseBranches(json); }
};

namespace {

// The input is optional so that one row type can also express an absent value. Tests that read it
// as *c.input need a value in every row.
struct TextCase {
  const char* name;
  std::optional<std::string> input;
  std::string expected;
};

TEST(WordCoreImageText, CleanPunctuationTakesSeparatorsOffBothEnds) {
  const TextCase cases[] = {
      {"absent", std::nullopt, ""},
      {"plain", "光亮", "光亮"},
      {"leading space and full-width comma, trailing 、 and space", " ，光亮 明亮、 ", "光亮 明亮"},
      {"several at each end", ";；,光,；、", "光"},
      {"only separators", "，、；", ""},
      {"inner separators stay", "光，亮", "光，亮"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordCoreImageCard::cleanPunctuation(c.input), c.expected);
  }
}

TEST(WordCoreImageText, ShortMeaningCutsAtTheFirstSeparatorAndKeepsFourCharacters) {
  // The cut at a separator comes before the limit of four: "light/bright" becomes "light" and then
  // "ligh". Characters are counted as a reader sees them, so the family emoji, five code points
  // joined into one, leaves room for three of the four characters behind it. An empty first part
  // falls back to the whole text.
  const TextCase cases[] = {
      {"full-width semicolon", "光亮；明亮的", "光亮"},
      {"six characters", "明亮的光线啊", "明亮的光"},
      {"the first of several separators", "照、耀;亮", "照"},
      {"slash", "light/bright", "ligh"},
      {"empty first part keeps the whole", "/亮光", "/亮光"},
      {"a family emoji is one character", "\U0001F468\u200D\U0001F469\u200D\U0001F467光亮明暗", "\U0001F468\u200D\U0001F469\u200D\U0001F467光亮明"},
      {"combining accents stay with their letter", "e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((CoreImageBranch{.meaning = *c.input}.shortMeaning()), c.expected);
  }
}

TEST(WordCoreImageText, WrapRelationMakesLinesOfFourCharacters) {
  // A break goes between groups of four and not after the last one: nine characters give 4, 4 and
  // 1, and exactly four give no newline. In the accented row the e and its accent count once, so
  // the break falls before the fifth letter.
  const TextCase cases[] = {
      {"empty", "", ""},
      {"seven", "由光延伸到心明", "由光延伸\n到心明"},
      {"exactly four", "由光延伸", "由光延伸"},
      {"nine", "一二三四五六七八九", "一二三四\n五六七八\n九"},
      {"accents count once", "e\u0301bcde", "e\u0301bcd\ne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordCoreImageCard::wrapRelation(*c.input), c.expected);
  }
}

TEST(WordCoreImageText, TheBoxLabelIsThePosUpToItsFirstSlash) {
  // An empty part before the slash would leave the label blank, so "/v." stays whole. An empty pos
  // still gives an empty label.
  const TextCase cases[] = {
      {"two parts", "n./v.", "n."},
      {"empty first part", "/v.", "/v."},
      {"no slash", "adj.", "adj."},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((CoreImageBranch{.pos = *c.input}.boxLabel()), c.expected);
  }
}

TEST(WordCoreImageText, PictureAddressesResolveAgainstTheProfilesPictureBase) {
  const std::string base = Config::imgBaseUrl();
  // With an empty base the relative rows would expect bare paths, and a result that ignored the
  // base would pass.
  ASSERT_FALSE(base.empty());
  // The path follows the base directly, with no slash added between them. That is why one leading
  // slash is dropped, and why "//word/a.png" keeps its second one.
  const TextCase cases[] = {
      {"absent", std::nullopt, ""},
      {"blank", "  ", ""},
      {"leading slash dropped", "/word/a.png", base + "word/a.png"},
      {"only one slash dropped", "//word/a.png", base + "/word/a.png"},
      {"relative", "word/a.png", base + "word/a.png"},
      {"https unchanged", "https://cdn.test/x.png", "https://cdn.test/x.png"},
      {"http unchanged", "http://cdn.test/x.png", "http://cdn.test/x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WordCoreImageCardProbe::resolveImageUrl(c.input), c.expected);
  }
}

TEST(WordCoreImageText, ParseBranchesNeverThrowsAndDropsEmptyMeanings) {
  struct Case {
    const char* name;
    std::optional<std::string> json;
    std::vector<std::string> meanings;
  };
  // Input of the wrong shape gives an empty list, while a bad entry costs just itself. Of the five
  // entries in the mixed row, 3 is no object, "，" is empty after the clean-up and null counts as
  // empty, so 光 and 亮 remain in their order.
  const Case cases[] = {
      {"absent", std::nullopt, {}},
      {"blank", " ", {}},
      {"not JSON", "{branches:", {}},
      {"not an object", "[1,2]", {}},
      {"branches not a list", R"({"branches":{"meaning":"光"}})", {}},
      {"no branches", R"({"other":[]})", {}},
      {"in order, non-objects and empty meanings dropped",
       R"({"branches":[{"meaning":"光"},3,{"meaning":"，"},{"meaning":null},{"meaning":"亮"}]})",
       {"光", "亮"}},
      {"a number meaning in its text form", R"({"branches":[{"meaning":12}]})", {"12"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> meanings;
    // An exception leaving the parser would fail the test here, before the comparison.
    for (const auto& b : WordCoreImageCardProbe::parseBranches(c.json)) meanings.push_back(b.meaning);
    EXPECT_EQ(meanings, c.meanings);
  }
}

TEST(WordCoreImageText, ABranchTakesEachKeyCleanedAndNeverAbsent) {
  const auto b = CoreImageBranch::fromJson(
      nlohmann::json::parse(R"({"pos":" n./v. ","meaning":"，光亮；明亮的、","relation":null,"extra":1})"));
  EXPECT_EQ(b.pos, "n./v.");
  EXPECT_EQ(b.meaning, "光亮；明亮的");
  // A JSON null turns into an empty string, so readers of a branch need no check for absence.
  EXPECT_EQ(b.relation, "");
  EXPECT_EQ(b.shortMeaning(), "光亮");
  // The clean-up took the outer spaces off " n./v. " but left the slash, which the label needs for
  // its cut.
  EXPECT_EQ(b.boxLabel(), "n.");
}

}  // namespace
}  // namespace vokra
