// Example sentences loaded onto a word's meanings from a real database file: the meaning's own, the
// common dictionary's as fallback, loaded once per meaning, and a failed load tried again.

#include <gtest/gtest.h>

#include "app/services/word/word_meanings.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Adds "*" to the id of a borrowed sentence, so one comparison checks the ids, their order and
// where they came from.
Strings idsOf(const std::vector<SentenceVo>& sentences) {
  Strings out;
  for (const auto& s : sentences) out.push_back(s.id + (s.fallback ? "*" : ""));
  return out;
}

// The defaults equal the stored part of speech and text of "common" and "book-a".
MeaningItemVo item(std::optional<std::string> id, std::string ciXing = "n.", std::string meaning = "苹果") {
  MeaningItemVo m;
  m.id = std::move(id);
  m.ciXing = std::move(ciXing);
  m.meaning = std::move(meaning);
  return m;
}

class WordSentencesOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    addWord("w1", "apple");
    addMeaning("common", "w1", "0", "n.", "苹果");
    addMeaning("common-bare", "w1", "0", "v.", "摘");
    addMeaning("book-a", "w1", "book", "n.", "苹果");
    // "book-b" gets no sentences of its own, which makes it the case for the fallback.
    addMeaning("book-b", "w1", "book", "n.", "果");
    addMeaning("book-c", "w1", "book", "n.", "苹果树");
    // The votes run against the order of insertion, so c2 with 5 has to come before c1 with 1.
    addSentence("c1", "common", 1);
    addSentence("c2", "common", 5);
    for (auto id : {"a1", "a2"}) addSentence(id, "book-a");
    for (auto id : {"c-1", "c-2", "c-3"}) addSentence(id, "book-c");
    sentences = std::make_unique<WordSentences>(sources.database);
  }
  // Keeps a failed load (no value) apart from a load that found nothing (an empty list), so the
  // tests expecting an empty list would fail on an error.
  std::optional<Strings> load(std::optional<std::string> id) {
    auto found = runUntilComplete(sentences->meaningItemSentences(item(std::move(id))));
    if (!found) return std::nullopt;
    return idsOf(*found);
  }
  std::unique_ptr<WordSentences> sentences;
};

TEST_F(WordSentencesOnFile, OwnSentencesElseTheCommonDictionarysMarkedAsFallback) {
  EXPECT_EQ(load("book-a"), (Strings{"a1", "a2"}));
  EXPECT_EQ(load("book-b"), (Strings{"c2*", "c1*"})) << "best vote first";
  EXPECT_EQ(load("common-bare"), Strings{}) << "a common meaning borrows from nobody";
  EXPECT_EQ(load(std::nullopt), Strings{}) << "a merged item has no id";
  // The item carries the same part of speech and text as "common" and still gets nothing, so these
  // alone do not bring the fallback; the id must exist.
  EXPECT_EQ(load("no-such-meaning"), Strings{});
}

TEST_F(WordSentencesOnFile, SentencesLoadOncePerMeaningAndBalanceAcrossMeanings) {
  WordVo w;
  w.spell = "apple";
  w.meaningItems = std::vector{item("book-a"), item("common-bare", "v.", "摘"), item("book-c")};
  // Takes one sentence from each meaning in turn: a1, c-1, then a2, c-2, then c-3 when the first
  // list has run out. The meaning without sentences is passed over.
  EXPECT_EQ(idsOf(runUntilComplete(sentences->getBalancedSentences(w))), (Strings{"a1", "c-1", "a2", "c-2", "c-3"}));
  ASSERT_TRUE(w.meaningItems->at(1).sentences.has_value()) << "an empty result is kept too";
  EXPECT_TRUE(w.meaningItems->at(1).sentences->empty());

  // With the table empty, a second read could return nothing, so the sentences below must come
  // from the lists kept in the word. They are now joined meaning by meaning, not in turn.
  c->exec("DELETE FROM sentences");
  EXPECT_EQ(idsOf(runUntilComplete(sentences->getSentences(w))), (Strings{"a1", "a2", "c-1", "c-2", "c-3"}))
      << "loaded lists are not read again";
}

TEST_F(WordSentencesOnFile, AFailedLoadIsTriedAgain) {
  WordVo w;
  w.spell = "apple";
  w.meaningItems = std::vector{item("book-a")};
  // Renaming the table makes the query fail but keeps the rows, so the same load can succeed once
  // the name is back. The caller sees an empty list, not an exception.
  c->exec("ALTER TABLE sentences RENAME TO sentences_away");
  EXPECT_TRUE(runUntilComplete(sentences->getSentences(w)).empty());
  EXPECT_FALSE(w.meaningItems->at(0).sentences.has_value()) << "the failure is not kept as no sentences";
  c->exec("ALTER TABLE sentences_away RENAME TO sentences");
  EXPECT_EQ(idsOf(runUntilComplete(sentences->getSentences(w))), (Strings{"a1", "a2"}));
}

}  // namespace
}  // namespace vokra
