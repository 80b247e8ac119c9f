/*
 * Pins down the word helpers by exact results: splitting and counting meaning parts, the
 * match-result value type, pulling keywords out of sentences, and the asynchronous check of an
 * English answer. The tables run each row under SCOPED_TRACE, so a failure names its row. The
 * sentence check needs a phoneme dictionary and a run loop, whereas the other helpers are called
 * directly on plain values.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/util/matching/word_util.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {
namespace {

using Texts = std::vector<std::string>;

TEST(WordUtil, SplitsAndCountsMeaningParts) {
  EXPECT_EQ(splitMeaning2Parts("工资；薪水;（口语）"), (Texts{"工资", "薪水", "（口语）"}));
  EXPECT_EQ(splitMeaning2Parts(";;工资;"), (Texts{"工资"}));
  EXPECT_EQ(splitMeaning2Parts(" 工资 ； 薪水"), (Texts{" 工资 ", " 薪水"})) << "pieces are not trimmed";
  EXPECT_TRUE(splitMeaning2Parts("").empty());

  struct Case {
    const char* name;
    Texts meanings;
    int count;
  };
  const Case cases[] = {
      {"note not counted", {"工资；薪水；（口语）"}, 2},
      {"empty pieces dropped", {";;工资;"}, 1},
      {"square note", {"[复数]"}, 0},
      {"half-width note", {" (pl.) "}, 0},
      {"note before a meaning", {"(口)工钱"}, 1},
      {"several items", {"工资", "", "付工资；[美] 报酬"}, 3},  // "[美] 报酬" is not wholly bracketed
      {"no items", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(countMeaningParts(c.meanings), c.count);
  }
}

TEST(WordUtil, MeaningMatchResultValue) {
  const MeaningMatchResult a{2, 1, 1};
  EXPECT_EQ(a, (MeaningMatchResult{2, 1, 1}));
  EXPECT_NE(a, (MeaningMatchResult{2, 1, 0}));
  EXPECT_EQ(a.toString(), "MeaningMatchResult{totalCount: 2, matchedCount: 1, newMatchCount: 1}");
  const std::hash<int> h;
  // XOR ignores field order and equal counts cancel out, so three different values are used to
  // make each term show in the result.
  EXPECT_EQ((MeaningMatchResult{3, 5, 9}).hashCode(), h(3) ^ h(5) ^ h(9));
}

TEST(WordUtil, KeywordsAndEnglishWords) {
  // Tags match in either case, the marked text is trimmed, and a blank mark yields no keyword.
  EXPECT_EQ(sentenceKeywords("He <b>set off</b> early, <B> now </B>, <b> </b>."), (Texts{"set off", "now"}));
  EXPECT_EQ(sentenceKeywords("<b>open"), Texts{});
  // Words come out lower-cased. The stray pieces "s", "'s" and "x" are dropped while "i" and "a"
  // stay, and "é" ends a word, leaving "caf".
  EXPECT_EQ(englishKeywordWords("I can't, a s 's x it's 42 Café"), (Texts{"i", "can't", "a", "it's", "42", "caf"}));
}

TEST(WordUtil, EnglishSentenceKeywords) {
  test::SamplePhonemeDictionary dictionary;
  struct Case {
    const char* name;
    const char* answer;
    const char* reference;
    const char* spelling;
    bool matched;
  };
  const Case cases[] = {
      {"every keyword word present", "We set off at night", "They <b>set off</b> early", "set", true},
      {"a word missing", "We set out early", "They <b>set off</b> early", "set", false},  // out/off score 66
      {"sounds alike", "the knight", "<b>night</b> falls", "night", true},
      {"spelling without marks", "an apple", "I like it.", "apple", true},
      {"spelling missed", "a cap", "I like it.", "cat", false},
      {"only dropped pieces", "s 's x", "I like it.", "cat", false},
      {"no answer words", "", "<b>set</b>", "set", false},
      {"nothing to check", "we go", "<b> </b>", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check is asynchronous, so the loop is driven until its result is there to compare.
    EXPECT_EQ(test::runUntilComplete(isEnglishSentenceCoreKeywordsMatched(c.answer, c.reference, c.spelling)),
              c.matched);
  }
}

}  // namespace
}  // namespace vokra
