#include <gtest/gtest.h>

#include "app/util/pinyin/pinyin.h"
#include "tests/support/bundled_matching_assets.h"

namespace vokra {
namespace {

class PinyinMatch : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
};

TEST_F(PinyinMatch, ContainsBySound) {
  struct Case {
    const char* answer;
    const char* expected;
    bool contained;
  };
  const Case cases[] = {
      {"公司", "工资", true},          // z-s 0.8: 1.0 + 0.92, 0.96 a character
      {"工资", "工资", true},
      {"我的公司很好", "工资", true},  // a window of the answer
      {"知", "资", true},              // zi1 against zhi1: 0.84 > 0.82
      {"是", "司", false},             // si1 against shi4: 0.74
      {"字", "资", true},              // a tone-only difference: 0.9
      {"工工", "工资", true},          // 0.5 fails; collapsed to 工 it scores 0.75 > 0.72
      {"工", "工资", true},            // shorter than the unit: (0.5 + 1.0) / 2
      {"资", "工资", true},            // likewise: D = 1.0 over one character
      {"gongzi", "工资", false},       // letters take no part
      {"12", "工资", false},
      {"", "工资", false},
      {"争论", "（口）争论，辩论", true},
      {"辩论", "（口）争论，辩论", true},
      {"口", "（口）争论，辩论", false},  // the bracketed note is never required
      {"复数", "[复数]", false},
      {"薪水", "薪水", true},
      {"心水", "薪水", true},
      {"新税", "薪水", true},         // xin1 1.0, shui4 against shui3 0.9
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.expected);
    PinyinCache cache;
    EXPECT_EQ(fuzzyChineseContains(c.answer, c.expected, &cache), c.contained);
    EXPECT_EQ(fuzzyChineseContains(c.answer, c.expected, nullptr), c.contained) << "without a cache";
  }
}

TEST_F(PinyinMatch, AlignmentScoresFollowTheFormulas) {
  EXPECT_NEAR(pinyinAlignmentScore("公司", "工资", nullptr), 0.96, 1e-12);
  EXPECT_NEAR(pinyinAlignmentScore("工工", "工资", nullptr), 0.5, 1e-12) << "the repeated syllable earns nothing";
  EXPECT_NEAR(pinyinAlignmentScore("工", "工资", nullptr), 0.75, 1e-12);
  EXPECT_NEAR(pinyinAlignmentScore("工资啊", "工资", nullptr), 1.0, 1e-12) << "per unit when the window is longer";
  // Best path: 薪 xin1 against 资 zi1 alone (in-i 0.85, same tone), over two unit characters.
  EXPECT_NEAR(pinyinAlignmentScore("薪水", "工资", nullptr), (0.5 * 0.85 + 0.1) / 2, 1e-12);
}

TEST_F(PinyinMatch, StrictCoverNeedsSameLengthStretches) {
  struct Case {
    const char* answer;
    const char* expected;
    bool covered;
  };
  const Case cases[] = {
      {"公司", "工资", true},        // bests 1.0 and 0.92, mean 0.96 ≥ 0.92
      {"宫子", "工资", true},        // gong1 zi3: 1.0 and 0.9
      {"公式", "工资", false},       // shi4 against zi1: 0.5 < 0.6
      {"工", "工资", false},         // shorter than the unit
      {"工工", "工资", false},
      {"我的工资", "工资", true},
      {"公司", "（口）争论，工资", true},
      {"字", "资", false},           // a tone-only 0.9 falls short of 0.92 for short units
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.expected);
    PinyinCache cache;
    EXPECT_EQ(fuzzyChineseContains(c.answer, c.expected, &cache, true), c.covered);
  }
}

TEST_F(PinyinMatch, ListsAndCaches) {
  EXPECT_TRUE(fuzzyChineseContains(std::vector<std::string>{"", "薪水"}, "薪水", nullptr));
  EXPECT_FALSE(fuzzyChineseContains(std::vector<std::string>{}, "薪水", nullptr));
  EXPECT_FALSE(fuzzyChineseContains(std::vector<std::string>{"工资", "gongzi"}, "薪水", nullptr));

  PinyinCache cache;
  EXPECT_TRUE(fuzzyChineseContains("公司", "工资", &cache));
  ASSERT_EQ(cache.count("工资"), 1u) << "the expected unit's readings are kept under its text";
  EXPECT_EQ(cache.at("工资").size(), 2u);
  EXPECT_EQ(cache.at("工资")[1].front().text(), "zi1");
  // The cache is trusted: readings stored for a text are what it is matched by.
  cache["工资"] = {{PinyinParser("xin1")}, {PinyinParser("shui3")}};
  EXPECT_TRUE(fuzzyChineseContains("薪水", "工资", &cache));
  EXPECT_FALSE(fuzzyChineseContains("公司", "工资", &cache));
}

TEST_F(PinyinMatch, SearchPinyin) {
  EXPECT_EQ(toSearchPinyin("工资"), (SearchPinyin{"gongzi", "gz"}));
  EXPECT_EQ(toSearchPinyin("绿色 CET4"), (SearchPinyin{"lvsecet4", "lscet4"}));
  EXPECT_EQ(toSearchPinyin("CET"), toSearchPinyin("cet"));
  EXPECT_EQ(toSearchPinyin(""), (SearchPinyin{}));
}

TEST_F(PinyinMatch, SearchSyllablesMatchUnderAnyReadingOfEachCharacter) {
  struct Case {
    const char* name;
    const char* letters;
    bool found;
  };
  const Case cases[] = {
      {"长难句", "cnj", true},  // 长 chang2 as well as zhang3
      {"长难句", "changnanju", true},
      {"长难句", "znj", true},
      {"长难句", "zhangnanju", true},
      {"长难句", "gnanj", true},       // begins inside a syllable, ends inside one
      {"长难句", "changzhang", false},  // one reading per character, not two
      {"长难句", "cnq", false},
      {"长难句", "zn", true},
      {"银行", "yinhang", true},
      {"银行", "yinxing", true},
      {"银行", "yx", true},
      {"银行", "yinhing", false},  // readings are not mixed inside a syllable
      {"重庆银行", "cqyh", true},  // chong and hang
      {"重庆银行", "zqyx", true},  // zhong and xing
      {"绿色 CET4", "lscet4", true},  // letters stand for themselves, blanks are left out
      {"绿色 CET4", "secet", true},
      {"绿色 CET4", "set", false},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.letters);
    EXPECT_EQ(searchSyllablesContain(searchSyllablesOf(c.name), c.letters), c.found);
  }
  // Upper and lower case share one entry.
  EXPECT_EQ(&searchSyllablesOf("CET"), &searchSyllablesOf("cet"));
  // Many polyphonic characters: found in one pass, no product of readings.
  std::string longName;
  for (int i = 0; i < 60; ++i) longName += "长重行";
  EXPECT_TRUE(searchSyllablesContain(searchSyllablesOf(longName), "changzhonghangzhangchongxing"));
  EXPECT_FALSE(searchSyllablesContain(searchSyllablesOf(longName), "changzhonghangzhangchongxinga"));
}

}  // namespace
}  // namespace vokra
