/*
 * Checks that Chinese answers are matched to a word's meanings by sound, part by part, on the
 * generated readings table that the fixture installs. Calls that take `matched` read and extend
 * that list, so consecutive calls in a test build on each other.
 */
#include <gtest/gtest.h>

#include "app/util/matching/word_util.h"
#include "tests/support/bundled_matching_assets.h"

namespace vokra {
namespace {

using Texts = std::vector<std::string>;

class MeaningMatch : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
};

TEST_F(MeaningMatch, NamedPartsAccumulateOncePerPart) {
  // The bracketed part is no part to be named: the total is 2, and 口语 matches nothing below.
  const Texts meanings{"工资；薪水；（口语）"};
  std::vector<MeaningPartAddress> matched;
  PinyinCache cache;
  struct Step {
    Texts answers;
    MeaningMatchResult result;
  };
  // The result reads as parts in all, parts matched so far, parts new in this call: a repeated 工资
  // leaves 2 matched and adds 0.
  const Step steps[] = {
      {{"薪水"}, {2, 1, 1}},
      {{"工资"}, {2, 2, 1}},
      {{"工资"}, {2, 2, 0}},
      {{"口语"}, {2, 2, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.answers.front());
    EXPECT_EQ(matchInputChineseWithMeaningItems("salary", meanings, matched, &cache, s.answers), s.result);
  }
  // Addresses are {item, part}, in the order of matching: 薪水, the second part, was named first.
  EXPECT_EQ(matched, (std::vector<MeaningPartAddress>{{0, 1}, {0, 0}}));
  EXPECT_EQ(cache.count("薪水"), 1u);
}

TEST_F(MeaningMatch, AddressesPartsAcrossItems) {
  const Texts meanings{";;工资;", "[复数]", "（口）工钱；报酬"};
  std::vector<MeaningPartAddress> matched;
  // Empty pieces get no index, so 工资 is {0, 0}. 报仇 sounds like 报酬, {2, 1}, while [复数] offers no
  // part.
  EXPECT_EQ(matchInputChineseWithMeaningItems("pay", meanings, matched, nullptr, {"报仇", "工资", "复数"}),
            (MeaningMatchResult{3, 2, 2}));
  EXPECT_EQ(matched, (std::vector<MeaningPartAddress>{{0, 0}, {2, 1}}));
  // Two answers naming one part count it once; no answer matches nothing.
  matched.clear();
  EXPECT_EQ(matchInputChineseWithMeaningItems("pay", meanings, matched, nullptr, {"工钱", "公钱"}),
            (MeaningMatchResult{3, 1, 1}));
  // `matched` still holds 工钱's part, hence 1 matched and 0 new.
  EXPECT_EQ(matchInputChineseWithMeaningItems("pay", meanings, matched, nullptr, {}), (MeaningMatchResult{3, 1, 0}));
}

TEST_F(MeaningMatch, StrictMatchingForDictation) {
  const Texts meanings{"工资；薪水"};
  std::vector<MeaningPartAddress> matched;
  EXPECT_EQ(matchInputChineseWithMeaningItems("salary", meanings, matched, nullptr, {"工"}, true),
            (MeaningMatchResult{2, 0, 0}))
      << "the tolerant alignment would take 工 for 工资";
  // One answer may cover several parts: 宫子 stands for 工资, 心水 for 薪水.
  EXPECT_EQ(matchInputChineseWithMeaningItems("salary", meanings, matched, nullptr, {"宫子心水"}, true),
            (MeaningMatchResult{2, 2, 2}));
}

TEST_F(MeaningMatch, AnyMeaning) {
  const Texts meanings{"工资；（口语）", "", "薪水"};
  // 新水 is found in the third item, past the empty one.
  EXPECT_TRUE(chineseInputMatchesAnyMeaning(meanings, {"新水"}, false));
  EXPECT_FALSE(chineseInputMatchesAnyMeaning(meanings, {"口语"}, false));
  EXPECT_FALSE(chineseInputMatchesAnyMeaning(meanings, {"工"}, true));
  EXPECT_FALSE(chineseInputMatchesAnyMeaning({}, {"工资"}, false));
}

TEST_F(MeaningMatch, ChineseSentenceKeywords) {
  const Texts meanings{"工资；薪水"};
  struct Case {
    const char* name;
    const char* answer;
    const char* reference;
    Texts meanings;
    bool matched;
  };
  // Bold text in the reference is the keyword; the meanings are the other way to pass.
  const Case cases[] = {
      {"keyword in capitals", "他的公司很高", "他的<B>工资</B>很高。", {"报酬"}, true},
      {"a meaning instead", "他的薪水很高", "他的<b>收入</b>很高。", meanings, true},
      {"neither", "他很高兴", "他的<b>收入</b>很高。", meanings, false},
      {"no keyword, no meaning", "随便", "一句话。", {}, true},
      {"no keyword, meaning missed", "随便", "一句话。", meanings, false},
      {"keyword but no meaning items", "随便", "<b>工资</b>", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PinyinCache cache;
    EXPECT_EQ(isChineseSentenceCoreKeywordsMatched(c.answer, c.reference, c.meanings, &cache), c.matched);
  }
}

}  // namespace
}  // namespace vokra
