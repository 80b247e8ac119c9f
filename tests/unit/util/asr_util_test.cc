/*
 * Checks how recognised speech is compared with the expected word or phrase. Text is first
 * normalised, with numbers written out and abbreviations expanded, and then scored by spelling and
 * by shared pieces. Choosing among several candidates also uses pronunciation and runs
 * asynchronously, so those tests share a fixture with a sample phoneme dictionary. The normalising
 * and scoring tests need no such setup.
 */
#include <gtest/gtest.h>

#include "app/util/matching/asr_util.h"
#include "app/util/text.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {

// The spelling-only scores, apart from the pronunciation that usually decides.
struct AsrUtilProbe {
  // The probe sits outside the unnamed namespace below, so code elsewhere can name it, and it
  // passes its arguments on unchanged.
  static int calculateSimilarityScore(std::string_view a, std::string_view b) {
    return AsrUtil::_calculateSimilarityScore(a, b);
  }
  static int calculateOverlapSimilarity(std::string_view a, std::string_view b) {
    return AsrUtil::_calculateOverlapSimilarity(a, b);
  }
};

namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(AsrUtil, EnglishNormalisationSpellsOutNumbers) {
  // Numbers are spelled out up to 999999; longer runs of digits stay as they are. No blank is
  // added next to letters, so mp3 becomes mpthree and 12B becomes twelveb.
  const TextCase cases[] = {
      {"I have 21 apples", "i have twenty one apples"},
      {"mp3", "mpthree"},
      {"1000000", "1000000"},
      {"99999999999999999999 cats", "99999999999999999999 cats"},  // beyond 64 bits
      {"2024", "two thousand twenty four"},
      {"999999", "nine hundred ninety nine thousand nine hundred ninety nine"},
      {"40", "forty"},
      {"105", "one hundred five"},
      {"0", "zero"},
      {"1000", "one thousand"},
      {"  Room 12B ", "room twelveb"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(AsrUtil::preprocessEnglish(c.input), c.expected);
  }
}

TEST(AsrUtil, ChineseNormalisationWritesNumeralsAndDropsOneFinalMark) {
  // Numbers up to 9999 are written out. A leading ten is plain 十, but after a hundred it is 一十. A
  // gap of several zeros gives a single 零, as in 1005.
  const TextCase cases[] = {
      {"第10课。", "第十课"},
      {"20", "二十"},
      {"101", "一百零一"},
      {"110", "一百一十"},
      {"115", "一百一十五"},
      {"1005", "一千零五"},
      {"1010", "一千零一十"},
      {"1015", "一千零一十五"},
      {"1110", "一千一百一十"},
      {"2024", "二千零二十四"},
      {"10000", "10000"},
      {"0", "零"},
      {"好！？", "好！"},  // only the last mark
      {" Apple, ", "apple"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(AsrUtil::preprocess(c.input), c.expected);
  }
}

TEST(AsrUtil, AbbreviationsAreWrittenOutAsWords) {
  const TextCase cases[] = {
      {"Do sth.", "Do something."},
      {"SB's", "somebody's"},
      {"sb./sth.", "somebody something"},
      {"give Sth to sb", "give something to somebody"},
      {"sth / SB rest", "something somebodyrest"},  // the blank after the pair is part of the match
      {"sbx sthing asb", "sbx sthing asb"},           // not whole words
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(AsrUtil::expandAbbreviations(c.input), c.expected);
  }
}

TEST(AsrUtil, ContextPhrasesKeepChineseCharactersOfEachPiece) {
  struct Item {
    std::optional<std::string> meaning;
  };
  // One span from the first opening bracket to the last closing one: "（a）中(b)" loses 中 as well.
  const std::vector<Item> items{{"工资，薪水；报酬(n.)"}, {std::nullopt}, {"（口语）工钱"}, {"a. 苹果;苹果 ； x"},
                                {"（a）中(b)"}, {"）反（正"}};
  // Duplicates are kept and an absent meaning adds nothing. In the last item the closing bracket
  // comes first, so there is no span to cut and both characters stay, joined.
  EXPECT_EQ(AsrUtil::extractContextualPhrases(items),
            (std::vector<std::string>{"工资", "薪水", "报酬", "工钱", "苹果", "苹果", "反正"}));
}

TEST(AsrUtil, SpellingAndOverlapSimilarity) {
  struct Case {
    const char* a;
    const char* b;
    int overlap;
    int spelling;
  };
  // The spelling score is 0.7 × edit similarity + 0.3 × overlap. For ab and abc the edit part is
  // 67 and the overlap 0, giving 46.9, rounded to 47. A dash against its own name skips the
  // formula and scores 100.
  const Case cases[] = {
      {"apple", "apple", 100, 100},
      {"apple", "apply", 80, 80},       // prefix appl; edit 80
      {"walking", "talking", 86, 86},   // suffix alking 6/7; edit 86
      {"xxbcdexx", "bcde", 100, 65},    // a 4-piece inside; edit 50 → 0.7·50+0.3·100
      {"ab", "abc", 0, 47},             // too short for overlap; edit 67
      {"-", "dash", 0, 100},
      {"Dog", " dog ", 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // The overlap function is given text already trimmed and in lower case, whereas the spelling
    // score is handed the raw strings and must do that itself.
    EXPECT_EQ(AsrUtilProbe::calculateOverlapSimilarity(text::toLower(text::trim(c.a)), text::toLower(text::trim(c.b))),
              c.overlap);
    EXPECT_EQ(AsrUtilProbe::calculateSimilarityScore(c.a, c.b), c.spelling);
  }
}

class AsrCandidates : public testing::Test {
 protected:
  test::SamplePhonemeDictionary dictionary;
  AsrCandidateResult pick(std::vector<std::string> candidates, std::string target) {
    // Drives the asynchronous selection to its end, so the tests can compare a plain result.
    return test::runUntilComplete(AsrUtil::selectBestCandidateWithPhonemeAndScore(std::move(candidates), target));
  }
};

TEST_F(AsrCandidates, AcceptedAtOnce) {
  struct Case {
    std::vector<std::string> candidates;
    const char* target;
  };
  const Case cases[] = {
      {{"ice cream"}, "icecream"}, {{"-"}, "dash"}, {{"2"}, "two"},
      {{"Ice-Cream"}, "icecream"}, {{"Sth"}, "sth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The winner is returned as the recogniser wrote it, not in its normalised form.
    EXPECT_EQ(pick(c.candidates, c.target), (AsrCandidateResult{c.candidates.front(), 100, false}));
  }
  EXPECT_EQ(pick({}, "apple"), (AsrCandidateResult{"", 0, false}));
}

TEST_F(AsrCandidates, TheBestScoreWinsAndTiesKeepTheEarlier) {
  // Cat and cat both score 100, and the capital letter in the result shows which of them was kept.
  const auto r = pick({"cap", "Cat", "cat"}, "cat");
  EXPECT_EQ(r.text, "Cat");
  EXPECT_EQ(r.score, 100);
  EXPECT_FALSE(r.wrongWordForm);
  const auto tie = pick({"knight", "night"}, "nite");
  EXPECT_EQ(tie.text, "knight") << "equal sounds: the recogniser's first stays";
}

TEST_F(AsrCandidates, ASwallowedTailIsScoredNormally) {
  const auto r = pick({"apple"}, "apples");
  EXPECT_FALSE(r.wrongWordForm);
  EXPECT_GT(r.score, 0);
}

}  // namespace
}  // namespace vokra
