// The search box's stages on a real database file (exact, prefix, inside, meaning), their caps, the
// literal "%" and "_", and the meanings shown with the candidates. The stages run both in SQL and over
// the in-memory indexes, which must answer alike and follow the tables as they change.

#include <gtest/gtest.h>

#include "app/local_word_cache.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {

// The search's own steps: the candidate ids, their meanings, the exact-spelling test.
struct LocalWordCacheProbe {
  static auto searchCandidates(LocalWordCache& c, std::string query) { return c._searchCandidates(std::move(query)); }
  static auto candidateMeanings(LocalWordCache& c, std::vector<std::string> wordIds, std::optional<std::string> userId) {
    return c._candidateMeanings(std::move(wordIds), std::move(userId));
  }
  static bool isTargetSpell(std::string_view spell, std::string_view query) {
    return LocalWordCache::_isTargetSpell(spell, query);
  }
};

namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Seeds thirteen words for the searches below. The running number becomes part of each id, so
// "apple" is id-1-apple and "Apple" is id-2-Apple. The last test of this fixture spells such ids
// out, so a word inserted ahead of those would break it.
class WordSearch : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    cache = std::make_unique<LocalWordCache>(sources);
    int n = 0;
    // "50%off" stands beside "50 off" and "a_b" beside "axb", so a "%" or "_" read as a wildcard
    // would bring back the second word too.
    for (const char* s : {"apple", "Apple", "apples", "applet", "pineapple", "pledge", "maple", "e-mail", "email",
                          "50%off", "50 off", "a_b", "axb"}) {
      addWord("id-" + std::to_string(++n) + "-" + s, s);
    }
  }
  // Follows the order of the found ids and turns each into its spelling. The lookup with at()
  // throws if an id in the order has no word beside it.
  Strings spellings(const std::string& query) {
    const auto found = runUntilComplete(LocalWordCacheProbe::searchCandidates(*cache, query));
    Strings out;
    for (const auto& id : found.order) out.push_back(found.words.at(id).spell);
    return out;
  }
  std::unique_ptr<LocalWordCache> cache;
};

// The stages in SQL (false) or over indexes built just before each search (true).
class WordSearchBoth : public WordSearch, public testing::WithParamInterface<bool> {
 protected:
  // The base class has already built a cache that may use indexes, so just the false variant
  // replaces it, with one held to SQL.
  void SetUp() override {
    WordSearch::SetUp();
    if (!GetParam()) cache = std::make_unique<LocalWordCache>(sources, LocalWordCache::IndexUse::sqlOnly);
  }
  // Hides the base version rather than overriding it, so tests of this fixture get the index step
  // and the qualified call at the end does not recurse.
  Strings spellings(const std::string& query) {
    if (GetParam()) {
      // Rebuilt on each call because the tests add words between searches. A stale index is not
      // read, so without this the true variant would stop testing the indexes; the two checks
      // below prove both are current.
      runUntilComplete(cache->buildSearchIndexesNow());
      EXPECT_NE(runUntilComplete(cache->currentIndex(LocalWordCache::SearchColumn::spellings)), nullptr);
      EXPECT_NE(runUntilComplete(cache->currentIndex(LocalWordCache::SearchColumn::meanings)), nullptr);
    }
    return WordSearch::spellings(query);
  }
};
INSTANTIATE_TEST_SUITE_P(SqlAndIndex, WordSearchBoth, testing::Bool());

TEST_P(WordSearchBoth, SpellingStagesInOrder) {
  struct Case {
    const char* query;
    Strings found;
  };
  // "Apple" shows the order: the same-case spelling, the other case, the prefix matches, then
  // "pineapple" from the inside stage. "  ple " is trimmed, "pledge" leads as a prefix, and the
  // inside matches follow with capitals first. A hyphen does not keep "email" from finding
  // "e-mail", and a blank query finds nothing rather than everything.
  const Case cases[] = {
      {"Apple", {"Apple", "apple", "apples", "applet", "pineapple"}},
      {"  ple ", {"pledge", "Apple", "apple", "apples", "applet", "maple", "pineapple"}},
      {"email", {"email", "e-mail"}},
      {"mail", {"e-mail", "email"}},
      {"50%", {"50%off"}},
      {"a_", {"a_b"}},
      {"   ", {}},
      {"zzz", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    EXPECT_EQ(spellings(k.query), k.found);
  }
}

TEST_P(WordSearchBoth, CapsOfThirtyBySpellingAndFiftyByMeaning) {
  // Forty words zeta00 to zeta39, each with two meanings that contain 字母. The two digits keep the
  // spellings the same length.
  for (int i = 0; i < 40; ++i) {
    char spell[16];
    std::snprintf(spell, sizeof spell, "zeta%02d", i);
    addWord(std::string("z-") + spell, spell);
    addMeaning("zm-" + std::to_string(i), std::string("z-") + spell, "0", "n.", "希腊字母" + std::to_string(i), i);
    addMeaning("zx-" + std::to_string(i), std::string("z-") + spell, "0", "n.", "第" + std::to_string(i) + "个字母",
               100 + i);
  }
  // Forty words start with "zeta". The 15 that the prefix stage leaves out also contain it, yet
  // the inside stage does not bring them back, so the answer stays at 25 and not 30.
  EXPECT_EQ(spellings("zeta").size(), 25u) << "the prefix stage asks for 25";
  for (int i = 0; i < 10; ++i) addWord("x-" + std::to_string(i), "xzeta" + std::to_string(i));
  const auto capped = spellings("zeta");
  EXPECT_EQ(capped.size(), 30u) << "the inside stage fills up to 30";
  // Positions 0 to 24 hold the prefix matches, so 25 is the first from the inside stage. 25 and 10
  // would make 35, and the cap drops the last five.
  EXPECT_EQ(capped[25], "xzeta0");
  // Eighty meanings match but belong to forty words, so each word is listed once and the cap of 50
  // counts words, not meanings.
  EXPECT_EQ(spellings("字母").size(), 40u) << "a Chinese query reaches the meaning stage";
  // Twenty more matching words make 60, which the meaning stage cuts to 50.
  for (int i = 0; i < 20; ++i) {
    addWord("y-" + std::to_string(i), "yword" + std::to_string(i));
    addMeaning("ym-" + std::to_string(i), "y-" + std::to_string(i), "0", "n.", "字母表" + std::to_string(i), 200 + i);
  }
  EXPECT_EQ(spellings("字母").size(), 50u);
}

TEST_P(WordSearchBoth, MeaningPatternsExactThenPrefixThenInside) {
  addWord("m-inside", "inside");
  addWord("m-prefix", "prefix");
  addWord("m-exact", "exact");
  addMeaning("mi", "m-inside", "0", "n.", "红苹果", 0);
  addMeaning("mp", "m-prefix", "0", "n.", "苹果树", 0);
  // The last argument orders meanings from low to high, and this one has the highest of the three.
  // The word still comes first, so the kind of match outranks that number.
  addMeaning("me", "m-exact", "0", "n.", "苹果", 9);
  // A meaning whose word has no row must add nothing to the result.
  addMeaning("m-ghost", "no-such-word", "0", "n.", "苹果", 0);
  addMeaning("mpct", "m-inside", "0", "n.", "100%纯", 0);
  EXPECT_EQ(spellings("苹果"), (Strings{"exact", "prefix", "inside"}));
  EXPECT_EQ(spellings("0%纯"), (Strings{"inside"}));
  // As a wildcard the underscore would stand for the "%" in "100%纯" and find "inside".
  EXPECT_TRUE(spellings("_纯").empty()) << "an underscore is not a wildcard";
  addWord("m-shirt", "shirt");
  addMeaning("ms", "m-shirt", "0", "n.", "T恤衫", 0);
  EXPECT_EQ(spellings("t恤"), (Strings{"shirt"})) << "Latin letters in a Chinese query match in either case";
}

// Uses the plain fixture, because the parameterized one would rebuild the indexes before each
// search and hide the stale state checked here.
TEST_F(WordSearch, TheIndexesFollowRowsWrittenAfterTheyWereBuilt) {
  using Column = LocalWordCache::SearchColumn;
  addWord("m-a", "alpha");
  addWord("m-b", "beta");
  addMeaning("ma", "m-a", "0", "n.", "苹果", 0);
  runUntilComplete(cache->buildSearchIndexesNow());
  ASSERT_NE(runUntilComplete(cache->currentIndex(Column::meanings)), nullptr);
  EXPECT_EQ(spellings("苹果"), (Strings{"alpha"}));
  EXPECT_EQ(spellings("lph"), (Strings{"alpha"}));

  // One write for each index: a meaning for the meanings index and a word for the spellings index.
  // Both come after the build, so neither index holds them yet.
  addMeaning("mb", "m-b", "0", "n.", "青苹果", 0);
  addWord("m-c", "dolphin");
  EXPECT_EQ(runUntilComplete(cache->currentIndex(Column::meanings)), nullptr) << "a write makes the index stale";
  EXPECT_EQ(spellings("苹果"), (Strings{"alpha", "beta"})) << "a stale index is not read";
  EXPECT_EQ(spellings("lph"), (Strings{"alpha", "dolphin"}));
  // The rebuilds started in the background become current.
  std::shared_ptr<const TextSearchIndex> meanings, spells;
  // Polls until both indexes are current in the same pass, for at most ten seconds. The assertions
  // after it stop the test before a null index is used.
  test::iterateUntil(
      [&] {
        meanings = runUntilComplete(cache->currentIndex(Column::meanings));
        spells = runUntilComplete(cache->currentIndex(Column::spellings));
        return meanings && spells;
      },
      std::chrono::seconds(10));
  ASSERT_NE(meanings, nullptr);
  ASSERT_NE(spells, nullptr);
  // Asks the indexes directly, so the answers cannot come from SQL. They return word ids, not
  // spellings, and "m-a" is among the inside matches although its meaning equals the query.
  EXPECT_EQ(meanings->match("苹果", 50).contains, (Strings{"m-a", "m-b"}));
  EXPECT_EQ(spells->inside("lph", 50), (Strings{"m-a", "m-c"}));
  EXPECT_EQ(spellings("苹果"), (Strings{"alpha", "beta"}));
  EXPECT_EQ(spellings("lph"), (Strings{"alpha", "dolphin"}));
}

TEST_F(WordSearch, CandidateMeaningsFromLearningBooksUncutElseCommonCut) {
  addBook("learn");
  addLearningBook("u1", "learn");
  const std::string w = "id-1-apple";
  // The common meanings get 1, 2, 3 as their order and the learning book's get 9, 8, 7, so the
  // book's list must come back as l3, l2, l1.
  for (int i = 1; i <= 3; ++i) {
    addMeaning("c" + std::to_string(i), w, "0", "n.", "c", i);
    addMeaning("l" + std::to_string(i), w, "learn", "n.", "l", 10 - i);
  }
  addMeaning("other", "id-2-Apple", "0", "n.", "x", 1);
  displayLimit = 2;
  auto ids = [](const std::vector<MeaningItem>& rows) {
    Strings out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // The choice is made word by word: the first word has meanings in the learning book, the second
  // falls back to the common dictionary. The third has none but still gets an entry, or at() would
  // throw.
  const auto forLearner = runUntilComplete(LocalWordCacheProbe::candidateMeanings(*cache, {w, "id-2-Apple", "id-3-apples"}, "u1"));
  // All three survive although the display limit is 2, since meanings from a learning book are not
  // cut.
  EXPECT_EQ(ids(forLearner.at(w)), (Strings{"l3", "l2", "l1"}));
  EXPECT_EQ(ids(forLearner.at("id-2-Apple")), (Strings{"other"}));
  EXPECT_TRUE(forLearner.at("id-3-apples").empty());
  // "u2" has no learning book, so the common meanings are used and cut from three to two.
  EXPECT_EQ(ids(runUntilComplete(LocalWordCacheProbe::candidateMeanings(*cache, {w}, "u2")).at(w)), (Strings{"c1", "c2"}));
  // Spaces around the spelling and letter case are ignored, but the whole word must match; a
  // prefix is not enough.
  EXPECT_TRUE(LocalWordCacheProbe::isTargetSpell(" Apple ", "apple"));
  EXPECT_FALSE(LocalWordCacheProbe::isTargetSpell("apples", "apple"));
}

}  // namespace
}  // namespace vokra
