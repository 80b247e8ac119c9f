/*
 * Checks how a numbered pinyin syllable is cut into initial, final and tone, how alike two
 * syllables are graded, and how the table of character readings is parsed. The grading tests feed
 * parser output into the similarity functions, so an error in the split also shows up there as a
 * wrong grade. Expected grades are written as weighted sums, 0.4 for the initial, 0.5 for the
 * final and 0.1 for the tone.
 */
#include <gtest/gtest.h>

#include "app/util/pinyin/pinyin_readings.h"
#include "app/util/pinyin/pinyin_syllable.h"

namespace vokra {
namespace {

TEST(PinyinParser, SplitsInitialFinalAndTone) {
  struct Case {
    const char* reading;
    const char* shengMu;
    const char* yunMu;
    int tone;
  };
  // After j, q and x a written u is stored as v, so "xue2" gives "ve", while "yu2" and "lu4" keep
  // u. A bare "y" or "w" gets the final i or u. A missing digit means tone 0, which stays distinct
  // from a written 5.
  const Case cases[] = {
      {"zhong1", "zh", "ong", 1}, {"shi4", "sh", "i", 4}, {"lv4", "l", "v", 4},  {"ju3", "j", "v", 3},
      {"xue2", "x", "ve", 2},     {"qun2", "q", "vn", 2}, {"lu4", "l", "u", 4},  {"you3", "y", "iu", 3},
      {"yu2", "y", "u", 2},       {"yue4", "y", "ue", 4}, {"y", "y", "i", 0},    {"wu3", "w", "u", 3},
      {"w", "w", "u", 0},         {"wang2", "w", "ang", 2}, {"ai4", "", "ai", 4}, {"er2", "", "er", 2},
      {"ou1", "", "ou", 1},       {"zi", "z", "i", 0},    {"zi5", "z", "i", 5},  {"", "", "", 0},
      {"3", "", "", 3},           {"ng2", "n", "g", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    const PinyinParser p(c.reading);
    EXPECT_EQ(p.text(), c.reading);
    EXPECT_EQ(p.shengMu(), c.shengMu);
    EXPECT_EQ(p.yunMu(), c.yunMu);
    EXPECT_EQ(p.tone(), c.tone);
  }
}

TEST(PinyinSimilarity, GradesSyllables) {
  struct Case {
    const char* answer;
    const char* expected;
    double similarity;
  };
  // Where neither syllable has an initial, the remaining weights are divided by 0.6 so that a full
  // match still reaches 1: "ai1" against "ai2" gives 0.5 / 0.6. If just one side lacks it, the
  // initial keeps its weight, as in "wan2" and "an2".
  const Case cases[] = {
      {"gong1", "gong1", 1.0},
      {"gong1", "gong3", 0.9},              // a tone-only difference
      {"ai1", "ai2", 0.5 / 0.6},            // the same without initials
      {"zhi1", "zi1", 0.84},                // z-zh 0.6
      {"shi4", "si1", 0.74},
      {"si1", "zi1", 0.92},                 // z-s 0.8
      {"shi4", "zi1", 0.5},                 // no pair for sh-z
      {"wan2", "an2", 0.4 * 0.6 + 0.5 + 0.1},  // w against no initial
      {"ai1", "an1", (0.5 * 0.45 + 0.1) / 0.6},  // an-ai read in reverse
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.expected);
    EXPECT_NEAR(similarityOf2ParsedPinyin(PinyinParser(c.answer), PinyinParser(c.expected)), c.similarity, 1e-12);
    // These pairs must grade alike in both directions; pairs whose grade depends on the order have
    // their own test below.
    EXPECT_NEAR(similarityOf2ParsedPinyin(PinyinParser(c.expected), PinyinParser(c.answer)), c.similarity, 1e-12);
  }
}

TEST(PinyinSimilarity, PairsListedBothWaysDependOnTheOrder) {
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("an", "uan"), 0.7);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("uan", "an"), 0.6);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("an", "ian"), 0.7);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("ian", "an"), 0.6);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("ua", "a"), 0.65);
  // Parsed syllables take the same order-dependent values.
  EXPECT_NEAR(similarityOf2ParsedPinyin(PinyinParser("duan1"), PinyinParser("dan1")), 0.4 + 0.5 * 0.6 + 0.1, 1e-12);
  EXPECT_NEAR(similarityOf2ParsedPinyin(PinyinParser("dan1"), PinyinParser("duan1")), 0.4 + 0.5 * 0.7 + 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(similarityOf2ShengMu("", "y"), 0.6);
  EXPECT_DOUBLE_EQ(similarityOf2ShengMu("w", ""), 0.6);
  EXPECT_DOUBLE_EQ(similarityOf2ShengMu("", "b"), 0);
  EXPECT_DOUBLE_EQ(similarityOf2ShengMu("f", "h"), 0.75);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("", ""), 1);
  EXPECT_DOUBLE_EQ(similarityOf2YunMu("ong", "xyz"), 0);
}

TEST(PinyinReadings, ParsesTheTable) {
  // Four of the seven lines give no entry: the comment, the line without a tab, the code that is
  // not hexadecimal and the code with no readings. The last line lacks a newline and must still be
  // read.
  const auto table = PinyinReadings::fromText(
      "# comment\n"
      "5DE5\tgong1\n"
      "5B50\tzi5 zi3\n"
      "broken line\n"
      "ZZZZ\tzz1\n"
      "4E00\t\n"
      "20000\the1");
  EXPECT_EQ(table->size(), 3u);
  EXPECT_EQ(table->of(U'工'), (std::vector<std::string>{"gong1"}));
  EXPECT_EQ(table->of(U'子'), (std::vector<std::string>{"zi5", "zi3"}));
  EXPECT_EQ(table->of(0x20000), (std::vector<std::string>{"he1"}));
  // A character with an empty reading list and one absent from the table look the same to the
  // caller: an empty vector.
  EXPECT_TRUE(table->of(U'一').empty());
  EXPECT_TRUE(table->of(U'a').empty());
}

}  // namespace
}  // namespace vokra
