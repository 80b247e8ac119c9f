/*
 * Checks the scoring of how alike two texts sound, from the small steps up to the final score. The
 * probe opens the inner steps: spelling turned into pseudo-phonemes, vowels weakened to "@",
 * syllables counted, and a weighted distance built on the cost of single symbol pairs. Similarity
 * is then tested as a whole against the sample dictionary, where known words use stored phonemes
 * and unknown ones fall back to pseudo-phonemes or spelling. The plain edit distance is checked
 * last.
 */
#include <gtest/gtest.h>

#include "app/util/matching/edit_distance.h"
#include "app/util/phoneme/phoneme_util.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {

// Forwards to the underscore-named statics of PhonemeUtil. It stands outside the unnamed namespace
// because a friend declaration naming vokra::PhonemeUtilProbe would not match a class declared
// inside it.
class PhonemeUtilProbe {
 public:
  static std::vector<std::string> pseudo(const std::string& text) { return PhonemeUtil::_convertToPseudoPhonemes(text); }
  static std::vector<std::string> weak(const PhonemeVariant& v) { return PhonemeUtil::_weakenPhonemes(v); }
  static int syllables(const std::vector<std::string>& v) { return PhonemeUtil::_countSyllables(v); }
  static double cost(const std::string& p, const std::string& q) { return PhonemeUtil::_phonemeMatchCost(p, q); }
  static double distance(const std::vector<std::string>& a, const std::vector<std::string>& b, bool freeEnds) {
    return PhonemeUtil::_weightedPhonemeDistance(a, b, freeEnds);
  }
};

namespace {

using Symbols = std::vector<std::string>;

TEST(PhonemeUtil, SpellsUnknownWordsAsPseudoPhonemes) {
  struct Case {
    const char* text;
    Symbols expected;
  };
  // Vowel letters become "@", and letter groups are taken before single letters: "ph" gives F,
  // "qu" gives K W, "ck" gives K. c and g turn soft before e or y, as in "cel" and "gym". In
  // "cell" the final l follows a consonant and gets an "@" before it, which separates the two L,
  // so they do not collapse. Digits, blanks and hyphens produce nothing.
  const Case cases[] = {
      {"knight", {"K", "N", "@", "G", "H", "T"}},
      {"table", {"T", "@", "B", "L", "@"}},
      {"bottl", {"B", "@", "T", "@", "L"}},  // a final l after a consonant gets @; TT collapses
      {"Phone", {"F", "@", "N", "@"}},
      {"quick", {"K", "W", "@", "K"}},
      {"gym cel", {"JH", "@", "M", "S", "@", "L"}},
      {"cell", {"S", "@", "L", "@", "L"}},  // only runs of one symbol collapse
      {"gap cab", {"G", "@", "P", "C", "@", "B"}},  // hard c and g keep their letters
      {"box", {"B", "@", "K", "S"}},
      {"thing-ah", {"TH", "@", "NG", "@", "H"}},
      {"fool", {"F", "@", "L"}},  // oo collapses; l after a vowel
      {"x2 ", {"K", "S"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PhonemeUtilProbe::pseudo(c.text), c.expected);
  }
}

TEST(PhonemeUtil, WeakensVowelsAndCountsSyllables) {
  // ER0 becomes two symbols, "@" and "R", so the weakened list can be longer than the stored one.
  // An "@" already present is left alone.
  EXPECT_EQ(PhonemeUtilProbe::weak({"R", "EH1", "K", "ER0", "D"}), (Symbols{"R", "@", "K", "@", "R", "D"}));
  EXPECT_EQ(PhonemeUtilProbe::weak({"HH", "AW1", "S", "@"}), (Symbols{"HH", "@", "S", "@"}));
  // Vowels with a stress digit and "@" each count as one syllable: EH1 and ER0 make 2, and
  // consonants alone make 0.
  EXPECT_EQ(PhonemeUtilProbe::syllables({"R", "EH1", "K", "ER0", "D"}), 2);
  EXPECT_EQ(PhonemeUtilProbe::syllables({"T", "@", "B", "L", "@"}), 2);
  EXPECT_EQ(PhonemeUtilProbe::syllables({"S", "T"}), 0);
}

TEST(PhonemeUtil, CostsFollowTheGroupsOfNearSounds) {
  struct Case {
    const char* p;
    const char* q;
    double cost;
  };
  const Case cases[] = {
      {"K", "K", 0},     {"B", "P", 0.2},   {"W", "@", 0.2},  {"AO", "OW", 0.2}, {"TH", "F", 0.2},
      {"L", "M", 1.9},   {"T", "Y", 1.9},   {"N", "S", 1.9},  {"K", "S", 1.2},  {"AH0", "AH1", 1.2},
      {"AH0", "@", 1.2},  // stressed vowels as stored are in no group
      {"M", "@", 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.p) + " " + c.q);
    EXPECT_DOUBLE_EQ(PhonemeUtilProbe::cost(c.p, c.q), c.cost);
    // The swapped pair must cost the same, or a score would depend on the order of the arguments.
    EXPECT_DOUBLE_EQ(PhonemeUtilProbe::cost(c.q, c.p), c.cost);
  }
}

TEST(PhonemeUtil, GapsAndFreeEnds) {
  struct Case {
    const char* name;
    Symbols a, b;
    bool freeEnds;
    double distance;
  };
  // A gap normally costs 1.0, but a weak vowel costs 0.8 inside and 0.4 at the end, and an R after
  // T costs 0.4. Anchored, the two outer S of "S K AE1 T S" cost 1.0 each, giving 2.0; with free
  // ends they are skipped and the distance is 0.
  const Case cases[] = {
      {"final weak vowel", {"K", "@"}, {"K"}, false, 0.4},
      {"inner weak vowel", {"@", "K"}, {"K"}, false, 0.8},
      {"r after t", {"T", "R"}, {"T"}, false, 0.4},
      {"r after k", {"K", "R"}, {"K"}, false, 1.0},
      {"column gap", {"K"}, {"K", "@"}, false, 0.4},
      {"free ends place b inside a", {"S", "K", "AE1", "T", "S"}, {"K", "AE1", "T"}, true, 0},
      {"anchored pays for the ends", {"S", "K", "AE1", "T", "S"}, {"K", "AE1", "T"}, false, 2.0},
      {"empty b", {"K"}, {}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance is a sum of decimal fractions that binary cannot hold exactly, hence the
    // tolerance.
    EXPECT_NEAR(PhonemeUtilProbe::distance(c.a, c.b, c.freeEnds), c.distance, 1e-9);
  }
}

TEST(PhonemeUtil, Similarity) {
  test::SamplePhonemeDictionary dictionary;
  struct Case {
    const char* a;
    const char* b;
    int score;
  };
  // For "cat" and "cap", 1.2 of 3 is 0.4, which leaves 60. When the second text is contained in
  // the first, the penalties 15 and 24 count at 30 percent (4.5 and 7.2) and 10 is added: 100 − 5
  // − 7 + 10 = 98. In the other direction they count in full with a further 11 off, giving 50, so
  // the score is not symmetric.
  const Case cases[] = {
      {"", "cat", 0},
      {"cat", "", 0},
      {"cat", "cat", 100},
      {"knight", "night", 100},    // one pronunciation
      {"cat", "cap", 60},          // T for P costs 1.2 of 3, as stored and weakened
      {"kat", "cat", 98},          // pseudo-phonemes against the dictionary: best − 2
      {"kitten", "sitting", 57},   // neither known: by spelling, 4 of 7
      {"a cat", "cat", 100},       // contained: 100 − 2 − 2 + 10, clamped
      {"the big black cat", "cat", 98},  // contained: 100 − round(4.5) − round(7.2) + 10
      {"cat", "the big black cat", 50},  // not contained: 100 − 15 − 24 − round(0.75 × 15)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(test::runUntilComplete(PhonemeUtil::similarity(c.a, c.b)), c.score);
  }
}

TEST(PhonemeUtil, EqualTextsScoreWithoutWaitingForTheDictionary) {
  test::FakeScheduler scheduler;
  Logger log(false);
  // The loader throws, so a started load would leave the dictionary loading or failed. With all
  // three states false below, equality after trimming and case folding was decided before any
  // load.
  PhonemeDictionary never([]() -> Task<std::string> { throw std::runtime_error("must not be loaded"); }, scheduler,
                          log);
  EXPECT_EQ(test::runUntilComplete(PhonemeUtil::similarity(never, "Apple", " apple")), 100);
  EXPECT_FALSE(never.isReady() || never.isFailed() || never.isLoading());
}

TEST(EditDistance, CountsEditsOfCharactersAndElements) {
  struct Case {
    const char* a;
    const char* b;
    int distance;
  };
  // U+1F600 takes two UTF-16 units, so removing it costs 2, while each of the Chinese characters
  // here is one unit. "flaw" to "lawn" takes 2: drop the f, add an n.
  const Case cases[] = {
      {"", "abc", 3}, {"abc", "", 3}, {"kitten", "sitting", 3}, {"flaw", "lawn", 2},
      {"单词", "单", 1}, {"😀", "", 2},  // UTF-16 code units
      {"same", "same", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance::forStrings(c.a, c.b), c.distance);
    EXPECT_EQ(EditDistance::forStrings(c.b, c.a), c.distance);
  }
  // List elements are compared whole: T becomes P and S is added, which makes 2.
  EXPECT_EQ(EditDistance::forLists(Symbols{"K", "AE1", "T"}, Symbols{"K", "AE1", "P", "S"}), 2);
  EXPECT_EQ(EditDistance::forLists(Symbols{}, Symbols{"K"}), 1);
}

}  // namespace
}  // namespace vokra
