// Finding words by spelling on a real database file: inflection bases and case variants, the
// normalised-spelling fallback, duplicate spellings, and the batch match of many spellings.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "tests/support/probes/word_bo_probe.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Checks how WordBo finds a word from what was typed, over a small table of spellings. One path
// tries inflection bases and case variants, the other compares normalised spellings; each is
// called through the probe so that its own hits and misses show. The batch match is then tested on
// cleaning its input and on a long list.
class WordLookupTest : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    for (auto [id, spell] : {std::pair{"w-apple", "Apple"}, {"w-study", "study"}, {"w-email", "email"},
                             {"w-stop", "stop"}, {"w-happy", "happy"}, {"w-tshirt", "T-shirt"}, {"w-tea", "tea"},
                             {"w-teas", "teas"}}) {
      addWord(id, spell);
    }
  }
  // Turns a miss into "-", so hits and misses fit in one table column.
  std::string found(std::optional<Word> w) { return w ? w->id : "-"; }
  std::unique_ptr<WordBo> bo;
};

TEST_F(WordLookupTest, BasesCaseVariantsThenTheNormalisedSpelling) {
  struct Case {
    const char* typed;
    const char* byVariants;
    const char* byNormalized;
  };
  const Case cases[] = {
      {"APPLE", "w-apple", "w-apple"},  {"apples", "w-apple", "-"},   {"studies", "w-study", "-"},
      {"stopped", "w-stop", "-"},       {"happiest", "w-happy", "-"}, {"e-mail", "-", "w-email"},
      {"t shirt", "-", "w-tshirt"},     {"teas", "w-teas", "w-teas"}, {"Teas", "w-teas", "w-teas"},
      {"...", "-", "-"},
  };
  // Each spelling takes both paths. "apples" reaches "Apple" through its base but has no equal
  // normalised spelling; "e-mail" is the reverse, having no matching variant but normalising like
  // "email".
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    EXPECT_EQ(found(runUntilComplete(WordBoProbe::wordBySpellVariants(*bo, k.typed))), k.byVariants);
    EXPECT_EQ(found(runUntilComplete(WordBoProbe::wordByNormalizedSpell(*bo, k.typed))), k.byNormalized);
  }
}

TEST_F(WordLookupTest, TwoWordsOfOneSpellingGiveTheFirst) {
  addWord("w-tea-2", "tea");
  EXPECT_EQ(found(runUntilComplete(bo->wordBySpell("tea"))), "w-tea");
  // "E Mail" now matches both "email" and "e-mail"; the hyphen sorts before "m", so "e-mail" comes
  // first.
  addWord("w-e-mail", "e-mail");
  EXPECT_EQ(found(runUntilComplete(WordBoProbe::wordByNormalizedSpell(*bo, "E Mail"))), "w-e-mail")
      << "the alphabetically first of the equal normalised spellings";
}

TEST_F(WordLookupTest, MatchManySpellings) {
  // Keys are the trimmed, lower-cased spellings, so the first two inputs share one entry. The
  // empty and the unmatched spelling get none.
  const auto ids = runUntilComplete(bo->matchWordIdsBySpells({"  Apples ", "apples", "Studies", "", "nothing", "tea"}));
  EXPECT_EQ(ids, (std::map<std::string, std::string>{{"apples", "w-apple"}, {"studies", "w-study"}, {"tea", "w-tea"}}));
  EXPECT_TRUE(runUntilComplete(bo->matchWordIdsBySpells({})).empty());

  std::vector<std::string> many;
  for (int i = 0; i < 450; ++i) many.push_back("word" + std::to_string(i));
  // The match sits at the very end of the 450, so it is found only if the last portion is searched
  // too.
  addWord("w-449", "word449");
  EXPECT_EQ(runUntilComplete(bo->matchWordIdsBySpells(many)), (std::map<std::string, std::string>{{"word449", "w-449"}}))
      << "more variants than one statement takes";
}

}  // namespace
}  // namespace vokra
