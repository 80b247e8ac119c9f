// The word lookup as app/main.cc wires it: a word tapped in a sentence is found in the local
// dictionary with its meaning, and the lookup card's new-words button changes the learner's book.

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_lookup/word_lookup.h"
#include "app/startup/word_lookup_wiring.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Runs the lookup on the test's own word tables, with one word and one meaning stored before each
// test.
class WordLookupWiring : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    WordBo::install(std::make_shared<WordBo>(sources));
    addWord("apple", "apple");
    addMeaning("apple-c", "apple", "0", "n.", "苹果");
  }
  // The installed services are process-wide, so they are taken back for the next test, and before
  // the base class tears down the data behind them.
  void TearDown() override {
    WordLookup::install(nullptr);
    WordSounds::install(nullptr);
    WordBo::install(nullptr);
    WordDomainTest::TearDown();
  }
};

TEST_F(WordLookupWiring, ATappedWordIsFoundWithItsMeaning) {
  EXPECT_FALSE(runUntilComplete(WordLookup::search("apples")).word.has_value()) << "nothing before the wiring";
  installWordLookupWiring();
  ASSERT_TRUE(WordSounds::current()) << "the card's sound button has a player";

  // The capital letter, the plural ending and the comma must all be dealt with to reach the stored
  // apple. The result carries the spelling of the dictionary, not that of the tapped text.
  const auto found = runUntilComplete(WordLookup::search("Apples,"));
  ASSERT_TRUE(found.word.has_value());
  EXPECT_EQ(found.word->spell, "apple");
  ASSERT_TRUE(found.word->meaningItems.has_value());
  ASSERT_EQ(found.word->meaningItems->size(), 1u);
  EXPECT_EQ(found.word->meaningItems->at(0).meaning, "苹果");
  // A word that is not in the dictionary gives an answer without a word, not an error.
  EXPECT_FALSE(runUntilComplete(WordLookup::search("pear")).word.has_value());
}

TEST_F(WordLookupWiring, TheNewWordsButtonChangesTheLearnersBook) {
  db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 0,
                          .createTime = atSecond(1), .updateTime = atSecond(1)});
  // From here on the services act for L, the owner of the book raw.
  userId = "L";
  addBook("raw", std::nullopt, "L", "生词本");
  installWordLookupWiring();
  auto& lookup = *WordLookup::current();

  const auto added = runUntilComplete(lookup.addRawWord("apple"));
  EXPECT_TRUE(added.success) << added.msg.value_or("");
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'raw' AND word_id = 'apple'"), "1");
  // A second add is answered with a refusal and its reason; the result object carries both, so
  // nothing is thrown.
  const auto again = runUntilComplete(lookup.addRawWord("apple"));
  EXPECT_FALSE(again.success);
  EXPECT_EQ(again.msg, "单词已在生词本中");
  const auto removed = runUntilComplete(lookup.deleteRawWord("apple"));
  EXPECT_TRUE(removed.success) << removed.msg.value_or("");
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'raw'"), "0");
}

}  // namespace
}  // namespace vokra
