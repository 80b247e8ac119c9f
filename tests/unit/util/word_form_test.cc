/*
 * Checks how two English words are related: by shared inflected form, by wider family, by stem,
 * and by the full judgement that also uses pronunciation. The first two comparisons are plain
 * functions on spellings and hold in both directions. The judge is asynchronous and directed, with
 * the word given first and the target second. Its tests run it once on a sample phoneme dictionary
 * and once on a dictionary that must not be loaded.
 */
#include <gtest/gtest.h>

#include "app/util/matching/word_form.h"
#include "app/util/matching/word_form_judge.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {

// The stem comparison alone, without the phoneme dictionary.
struct WordFormJudgeProbe {
  // Forwards to the judge's internal comparison. The struct stands outside the unnamed namespace,
  // so it has a name that other files can refer to.
  static bool isSameStem(const std::string& a, const std::string& b) { return WordFormJudge::_isSameStem(a, b); }
};

namespace {

TEST(WordForm, SameFormAndSameFamily) {
  struct Case {
    const char* a;
    const char* b;
    bool form;
    bool family;
  };
  // In these cases the same form always implies the same family, while the family also covers
  // derived words such as "nation" and "national". Case and outer blanks are ignored. Two empty
  // strings are not the same form, so equality of the texts alone is not enough.
  const Case cases[] = {
      {"running", "run", true, true},    // runn undoubled
      {"studies", "studied", true, true},  // both give study
      {"apples", "apple", true, true},
      {"boxes", "box", true, true},
      {"happily", "happy", true, true},
      {"form", "from", false, false},
      {"nation", "national", false, true},
      {"happy", "happiness", false, true},  // both reach happi
      {"organise", "organization", false, true},
      {"care", "careful", false, false},  // care is shorter than 5 letters
      {"ice-cream", "ice", false, false},   // not a plain word
      {"Rock'n'roll", "rock", false, false},
      {" Apple", "apple ", true, true},
      {"", "", false, false},
      {"bus", "bu", false, false},  // derived forms need 3 letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(isSameWordForm(c.a, c.b), c.form);
    // Swapping the words must not change the answer, which is why each pair is listed once.
    EXPECT_EQ(isSameWordForm(c.b, c.a), c.form);
    EXPECT_EQ(isSameWordFamily(c.a, c.b), c.family);
    EXPECT_EQ(isSameWordFamily(c.b, c.a), c.family);
  }
}

TEST(WordForm, SameStem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Regular words are compared by their common beginning and by what is left after it: "write" and
  // "written" share "writ", leaving "e" and "ten". "photo" is wholly contained in "photograph",
  // yet the leftover "graph" is too long.
  const Case cases[] = {
      {"write", "written", true},       // prefix writ, tails of 1 and 3
      {"cat", "cap", false},            // prefix of 2 of 3
      {"photo", "photograph", false},   // a tail of 5
      {"go", "went", true},             // irregular forms
      {"better", "best", true},
      {"cat", "cats", true},            // word family
      {"man", "woman", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(WordFormJudgeProbe::isSameStem(c.a, c.b), c.same);
  }
}

TEST(WordFormJudge, Judges) {
  // The calls in this test pass no dictionary, unlike those in the next one, so the sample is
  // created first and kept alive through the whole loop.
  test::SamplePhonemeDictionary dictionary;
  struct Case {
    const char* word;
    const char* target;
    WordFormRelation relation;
  };
  // The order of the arguments matters. "apple" for the target "apples" lacks its last sound and
  // is a swallowed tail, while "apples" for "apple" is a different form. "cats" and "cat" have the
  // same stem according to the test above, yet are unrelated here, so the stem alone does not
  // decide.
  const Case cases[] = {
      {"Colour", "colour", WordFormRelation::same},
      {"ap-ple!", "apple", WordFormRelation::same},
      {"practise", "practice", WordFormRelation::sameSound},
      {"license", "licence", WordFormRelation::sameSound},
      {"knight", "night", WordFormRelation::sameSound},  // one pronunciation
      {"apples", "apple", WordFormRelation::differentForm},
      {"apple", "apples", WordFormRelation::swallowedTail},  // the target adds only Z
      {"write", "written", WordFormRelation::differentForm},
      {"go", "went", WordFormRelation::differentForm},
      {"cat", "cap", WordFormRelation::unrelated},
      {"colour", "color", WordFormRelation::unrelated},  // neither in the dictionary
      {"cats", "cat", WordFormRelation::unrelated},      // cats has no pronunciation
      {"", "cat", WordFormRelation::unrelated},
      {"123", "cat", WordFormRelation::unrelated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.target);
    // Comparing the names instead of the enum values makes a failure readable. The helper runs the
    // task to its end and hands back the result.
    EXPECT_EQ(toString(test::runUntilComplete(WordFormJudge::judge(c.word, c.target))), toString(c.relation));
  }
}

TEST(WordFormJudge, SpellingVariantsNeedNoDictionary) {
  test::FakeScheduler scheduler;
  Logger log(false);
  // The loader is an ordinary function that throws as soon as it is called, as it contains no
  // co_await or co_return. Both pairs must therefore be settled from their spelling before the
  // dictionary is asked for.
  PhonemeDictionary never([]() -> Task<std::string> { throw std::runtime_error("must not be loaded"); }, scheduler,
                          log);
  EXPECT_EQ(test::runUntilComplete(WordFormJudge::judge(never, "practise", "practice")), WordFormRelation::sameSound);
  EXPECT_EQ(test::runUntilComplete(WordFormJudge::judge(never, "Colour", "colour")), WordFormRelation::same);
  // Confirms that no failed load was recorded along the way.
  EXPECT_FALSE(never.isFailed());
}

}  // namespace
}  // namespace vokra
