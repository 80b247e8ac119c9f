// Which meanings a word shows, on a real database file: priority books before learning books before
// the common dictionary, derived books falling back to their base book, the display limit on common
// meanings only, the error for a word without meanings, and the batch reads.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "tests/support/probes/word_bo_probe.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;
using OptionalIds = std::optional<std::vector<std::string>>;

// Reads one small set of meanings through the single, batch and confusable calls of WordBo and
// compares only ids, whose order shows both the source and the sorting. In SetUp, ids starting
// with c belong to the common book 0, p to learn and b to base, and lower popularity comes first.
// Each test adds the learning books it needs, and those that depend on the display limit set
// displayLimit before they read.
Strings idsOf(const std::vector<MeaningItem>& rows) {
  Strings out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

class MeaningAssembly : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    addBook("base");
    addBook("derived", "base");
    addBook("blank-base", std::string(""));
    addBook("learn");
    addWord("w1", "apple");
    // Added from 5 down to 1 with popularity equal to the number, so an expected c1, c2 proves
    // sorting by popularity and not by insertion.
    for (int i = 5; i >= 1; --i) addMeaning("c" + std::to_string(i), "w1", "0", "n.", "common " + std::to_string(i), i);
    addMeaning("p1", "w1", "learn", "n.", "learn 1", 3);
    addMeaning("p2", "w1", "learn", "v.", "learn 2", 1);
    addMeaning("b1", "w1", "base", "n.", "base 1", 2);
    addWord("w2", "pear");
    addMeaning("w2-own", "w2", "mine", "n.", "own book only");
    addWord("ghost-word", "ghost");
  }
  Strings meanings(const std::string& word, std::optional<std::string> user, OptionalIds priority = {}) {
    return idsOf(runUntilComplete(bo->getWordMeaningItems(word, std::move(user), std::move(priority))));
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(MeaningAssembly, SourcesInOrderAndTheDisplayLimit) {
  addLearningBook("u1", "learn");
  addLearningBook("u-derived", "derived");
  displayLimit = 2;
  struct Case {
    const char* name;
    std::optional<std::string> user;
    OptionalIds priority;
    Strings expected;
  };
  // In the third row blank-base has no meanings for w1, so the lookup moves on to u1's learning
  // book, where p2 (popularity 1) precedes p1 (popularity 3). Only the last three rows reach the
  // common book and are cut from five to two.
  const Case cases[] = {
      {"a priority book hides the common meanings, uncut", std::nullopt, Strings{"learn"}, {"p2", "p1"}},
      {"a derived priority book without meanings falls back to its base", std::nullopt, Strings{"derived"}, {"b1"}},
      {"a priority book without meanings, learning books next", "u1", Strings{"blank-base"}, {"p2", "p1"}},
      {"learning books, uncut", "u1", std::nullopt, {"p2", "p1"}},
      {"a derived learning book reaches its base", "u-derived", std::nullopt, {"b1"}},
      {"a user without learning books: common, cut to 2", "nobody", std::nullopt, {"c1", "c2"}},
      {"no user, no priority: common, cut to 2", std::nullopt, std::nullopt, {"c1", "c2"}},
      {"an empty priority list counts as none", std::nullopt, Strings{}, {"c1", "c2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(meanings("w1", k.user, k.priority), k.expected);
  }
  displayLimit = 0;
  EXPECT_EQ(meanings("w1", std::nullopt), (Strings{"c1", "c2", "c3", "c4", "c5"})) << "0 means no limit";
  // Calls the common-book step directly: w2 has no row in book 0, so its row in another book comes
  // back. The full lookup throws for the same word, as the next test shows.
  EXPECT_EQ(idsOf(runUntilComplete(WordBoProbe::commonDictMeaningItems(*bo, "w2"))), Strings{"w2-own"})
      << "without common meanings: every meaning of the word";
}

TEST_F(MeaningAssembly, AWordWithoutMeaningsRaisesWithItsShortIdAndSpelling) {
  struct Case {
    const char* word;
    const char* text;
  };
  // The text carries the first six characters of the id, so ghost-word becomes ghost- while no-row
  // and w2 stay whole; the exception still holds the full id. A word without a words row gets the
  // spelling unknown.
  const Case cases[] = {
      {"ghost-word", "通用释义缺失: wordId=ghost-, spell=ghost"},
      {"no-row", "通用释义缺失: wordId=no-row, spell=unknown"},
      {"w2", "通用释义缺失: wordId=w2, spell=pear"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    try {
      runUntilComplete(bo->getWordMeaningItems(k.word, "u1"));
      ADD_FAILURE() << "no exception";
    } catch (const MissingCommonMeaningException& e) {
      EXPECT_STREQ(e.what(), k.text);
      EXPECT_EQ(e.wordId(), k.word);
    }
  }
}

TEST_F(MeaningAssembly, BatchReadsEveryWordOnce) {
  addLearningBook("u1", "learn");
  addWord("w3", "plum");
  addMeaning("w3-base", "w3", "base", "n.", "plum in base", 5);
  addMeaning("w3-derived", "w3", "derived", "n.", "plum in derived", 9);
  addMeaning("w3-c", "w3", "0", "n.", "plum", 1);
  displayLimit = 1;
  // w3 is asked for twice and yields one entry. w1 has no row in derived, so it gets b1 from the
  // base, and u1's learning book adds nothing.
  const auto withPriority =
      runUntilComplete(bo->getWordMeaningItemsBatch({"w3", "w1", "ghost-word", "w3"}, "u1", Strings{"derived"}));
  EXPECT_EQ(idsOf(withPriority.at("w3")), (Strings{"w3-base", "w3-derived"}))
      << "a priority book and its base together, by popularity";
  EXPECT_EQ(idsOf(withPriority.at("w1")), (Strings{"b1"}));
  // A word without meanings gets an empty entry here, where the single read throws.
  EXPECT_TRUE(withPriority.at("ghost-word").empty());
  EXPECT_EQ(withPriority.size(), 3u);

  const auto forUser = runUntilComplete(bo->getWordMeaningItemsBatch({"w1", "w3"}, "u1"));
  // Both rows survive a limit of 1 because they come from a learning book; w3 has none there and
  // drops to the common one.
  EXPECT_EQ(idsOf(forUser.at("w1")), (Strings{"p2", "p1"}));
  EXPECT_EQ(idsOf(forUser.at("w3")), (Strings{"w3-c"}));
  const auto anonymous = runUntilComplete(bo->getWordMeaningItemsBatch({"w1", "w2"}, std::nullopt));
  EXPECT_EQ(idsOf(anonymous.at("w1")), (Strings{"c1"})) << "common meanings cut to the limit";
  EXPECT_TRUE(anonymous.at("w2").empty()) << "no fallback to other books in the batch";
  EXPECT_TRUE(runUntilComplete(bo->getWordMeaningItemsBatch({}, "u1")).empty());
}

TEST_F(MeaningAssembly, ConfusableMeaningsFailForTheFirstWordWithoutAny) {
  addLearningBook("u1", "derived");
  addWord("w4", "fig");
  addMeaning("w4-c2", "w4", "0", "n.", "fig 2", 2);
  addMeaning("w4-c1", "w4", "0", "n.", "fig 1", 1);
  displayLimit = 1;
  // w1 is found through the base of derived. w4 is in neither book, so its common rows are sorted
  // and cut to one.
  const auto found = runUntilComplete(bo->getConfusableMeaningsInBatch({"w1", "w4"}, "u1"));
  EXPECT_EQ(idsOf(found.at("w1")), (Strings{"b1"}));
  EXPECT_EQ(idsOf(found.at("w4")), (Strings{"w4-c1"}));
  try {
    // One word without meanings fails the whole call, although w4 has some. This error carries no
    // spelling, unlike the single read's.
    runUntilComplete(bo->getConfusableMeaningsInBatch({"w4", "ghost-word"}, "u1"));
    ADD_FAILURE() << "no exception";
  } catch (const MissingCommonMeaningException& e) {
    EXPECT_STREQ(e.what(), "通用释义缺失: wordId=ghost-");
    EXPECT_FALSE(e.spell().has_value());
  }
}

// The common book studied as a learning book: its meanings count as a learning book's, without the
// display limit, and a word is read in one pass over both kinds of book.
TEST_F(MeaningAssembly, ConfusableMeaningsWithTheCommonBookAmongTheLearningOnes) {
  addBook("0");
  addLearningBook("u1", "0");
  addLearningBook("u1", "learn");
  addWord("w4", "fig");
  addMeaning("w4-c2", "w4", "0", "n.", "fig 2", 2);
  addMeaning("w4-c1", "w4", "0", "n.", "fig 1", 1);
  displayLimit = 1;
  const auto found = runUntilComplete(bo->getConfusableMeaningsInBatch({"w1", "w4"}, "u1"));
  // c1 and p2 tie at popularity 1, c3 and p1 at 3, and SetUp added the c rows first. b1 is absent
  // because base belongs to neither learning book.
  EXPECT_EQ(idsOf(found.at("w1")), (Strings{"c1", "p2", "c2", "c3", "p1", "c4", "c5"})) << "by popularity, then as added";
  EXPECT_EQ(idsOf(found.at("w4")), (Strings{"w4-c1", "w4-c2"}));
}

TEST_F(MeaningAssembly, BaseExpansionAndGrouping) {
  addBook("other", "base");
  // Given ids keep their first-seen order without repeats, even one that has no book, and bases
  // follow at the end. derived and other share base, which appears once.
  EXPECT_EQ(runUntilComplete(bo->expandDictIdsWithBase({"derived", "blank-base", "other", "derived", "missing"})),
            (Strings{"derived", "blank-base", "other", "missing", "base"}));
  const auto groups = WordBoProbe::groupMeaningItemsByWord(runUntilComplete(bo->getWordMeaningItemsBatch(
      {"w1"}, std::nullopt)).at("w1"));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(WordBo::applyMeaningDisplayLimit(Strings{"a", "b", "c"}, 2), (Strings{"a", "b"}));
  EXPECT_EQ(WordBo::applyMeaningDisplayLimit(Strings{"a", "b"}, 0), (Strings{"a", "b"}));
}

TEST_F(MeaningAssembly, LearningStatusOfManyWords) {
  addBook("mastered", std::nullopt, "u1", "已掌握");
  addBookWord("mastered", "w2");
  addLearningWord("u1", "w1");
  addLearningWord("u1", "w2");
  // w2 has a study row and is also in the mastered book, and mastered wins. The id nothing has
  // neither but still gets an entry without a value, so four requested ids with one repeat give
  // three entries.
  const auto status = runUntilComplete(bo->getWordsLearningStatusBatch("u1", {"w1", "w2", "w1", "nothing"}));
  EXPECT_EQ(status.size(), 3u);
  EXPECT_EQ(status.at("w1"), std::optional<bool>(false));
  EXPECT_EQ(status.at("w2"), std::optional<bool>(true));
  EXPECT_EQ(status.at("nothing"), std::nullopt);
  EXPECT_TRUE(runUntilComplete(bo->getWordsLearningStatusBatch("u1", {})).empty());
}

}  // namespace
}  // namespace vokra
