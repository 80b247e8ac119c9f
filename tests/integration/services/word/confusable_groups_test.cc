// The confusable list of a learner on a real database file: its input (learning books, anchor times),
// its signature, and one sort for callers that ask together.

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/services/word/word_bo.h"
#include "tests/support/probes/word_bo_probe.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

class ConfusableOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    addBook("b1");
    addBook("other");
    for (auto [id, spell] : {std::pair{"1", "bear"}, {"2", "bead"}, {"3", "bean"}, {"4", "dog"}}) {
      addWord(id, spell);
      addBookWord("b1", id);
    }
    addWord("5", "beat");
  }
  void study(const std::string& wordId, std::int64_t second) {
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = wordId, .addDay = 1, .addTime = atSecond(1),
                                            .lastLearningDate = atSecond(second), .learningOrder = 1, .state = 2,
                                            .isTodayNewWord = false, .learnedTimes = 1, .createTime = atSecond(1),
                                            .updateTime = atSecond(1)});
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(ConfusableOnFile, WithoutLearningBooksNothingGroups) {
  EXPECT_TRUE(runUntilComplete(bo->getConfusableWordIds("u1")).empty());
  EXPECT_EQ(runUntilComplete(bo->getConfusableGroupCount("u1")), 0);
  EXPECT_EQ(bo->confusableSortsStarted(), 0u);
}

TEST_F(ConfusableOnFile, TheLatestStudiedWordHeadsAndOnlyAChangedSignatureSortsAgain) {
  addLearningBook("u1", "b1");
  study("2", 100);
  EXPECT_EQ(runUntilComplete(bo->getConfusableWordIds("u1")), (Strings{"2", "3", "1"}));
  EXPECT_EQ(runUntilComplete(bo->getConfusableAnchorIds("u1")), (std::set<std::string>{"2"}));
  EXPECT_EQ(runUntilComplete(bo->getConfusableGroupCount("u1")), 1);
  EXPECT_EQ(bo->confusableSortsStarted(), 1u) << "the anchors and the count reuse the cached sort";

  addBookWord("other", "5");
  runUntilComplete(bo->getConfusableWordIds("u1"));
  EXPECT_EQ(bo->confusableSortsStarted(), 1u) << "a book that is not a learning book does not count";

  study("1", 200);
  EXPECT_EQ(runUntilComplete(bo->getConfusableWordIds("u1")), (Strings{"1", "2", "3"}));
  EXPECT_EQ(bo->confusableSortsStarted(), 2u);
}

TEST_F(ConfusableOnFile, TwoSimultaneousRequestsStartOneSort) {
  addLearningBook("u1", "b1");
  std::optional<Strings> first, second;
  auto ask = [](WordBo& b, std::optional<Strings>& out) -> Task<void> { out = co_await b.getConfusableWordIds("u1"); };
  engine::startTask(ask(*bo, first), [](std::exception_ptr) {});
  engine::startTask(ask(*bo, second), [](std::exception_ptr) {});
  test::iterateUntil([&] { return first && second; }, std::chrono::seconds(5));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(*first, (Strings{"2", "3", "1"})) << "no study times: by spelling";
  EXPECT_EQ(bo->confusableSortsStarted(), 1u);
}

// Books of thousands are read a page at a time: the words keep the order of their links (a word in two
// books once, where first linked), a link without a word row stands for itself, and every studied word
// of the learner gives its time, past the first page too.
TEST_F(ConfusableOnFile, BooksOfThousandsAreReadWholeInTheOrderOfTheirLinks) {
  constexpr int kWords = 12500;
  addBook("big");
  std::vector<Word> words;
  std::vector<DictWord> links;
  std::vector<LearningWord> studied;
  Strings expectedIds{"1", "2", "3", "4"}, expectedSpells{"bear", "bead", "bean", "dog"};
  for (int i = 0; i < kWords; ++i) {
    const std::string id = "w" + std::to_string(i);
    if (i != 7000) words.push_back(Word{.id = id, .popularity = 1, .spell = "s" + std::to_string(i), .createTime = atSecond(1),
                                        .updateTime = atSecond(1)});
    links.push_back(DictWord{.dictId = "big", .wordId = id, .seq = i + 1, .createTime = atSecond(1), .updateTime = atSecond(1)});
    if (i == 3) links.push_back(DictWord{.dictId = "big", .wordId = "2", .seq = 0, .createTime = atSecond(1), .updateTime = atSecond(1)});
    expectedIds.push_back(id);
    expectedSpells.push_back(i == 7000 ? id : "s" + std::to_string(i));
    if (i % 6 != 5)
      studied.push_back(LearningWord{.userId = "u1", .wordId = id, .addDay = 1, .addTime = atSecond(1),
                                     .lastLearningDate = atSecond(100 + i), .learningOrder = 1, .state = 2,
                                     .isTodayNewWord = false, .learnedTimes = 1, .createTime = atSecond(1),
                                     .updateTime = atSecond(1)});
  }
  db->words().insertAll(words);
  db->dictWords().insertAll(links);
  db->learningWords().insertAll(studied);
  addLearningBook("u1", "b1");
  addLearningBook("u1", "big");

  const auto read = runUntilComplete(WordBoProbe::loadConfusableWords(*bo, "u1"), std::chrono::seconds(60));
  EXPECT_EQ(read.wordIds, expectedIds);
  EXPECT_EQ(read.spells, expectedSpells);

  const auto anchors = runUntilComplete(WordBoProbe::loadConfusableAnchors(*bo, "u1", read.wordIds), std::chrono::seconds(60));
  ASSERT_EQ(anchors.size(), expectedIds.size());
  std::size_t timed = 0;
  for (const auto& [id, time] : anchors) {
    if (!time) continue;
    ++timed;
    EXPECT_EQ(*time, atSecond(100 + std::stoi(id.substr(1)))) << id;
  }
  EXPECT_EQ(timed, studied.size());
}

TEST_F(ConfusableOnFile, SignatureDigestsSortedListsAndTimes) {
  const WordBo::ConfusableAnchorTimes anchors{{"a", DateTime::fromMillisecondsSinceEpoch(5)}, {"b", std::nullopt}};
  const std::string sig = WordBoProbe::confusableSignature({"d2", "d1"}, anchors);
  gchar* expected = g_compute_checksum_for_string(G_CHECKSUM_SHA256, "v3;d:d1,d2;a:a,b;t:5,", -1);
  EXPECT_EQ(sig, expected);
  g_free(expected);
}

// The hub shows the look-alike and root-family counts at once only while their groups are still those
// their caches would give: the look-alike groups while none of the tables they were read from changed,
// the root families while their signature (books, link and root counts) is the same.
TEST_F(ConfusableOnFile, KnownGroupCountsAreLeftOutOnceWhatTheyWereReadFromChanges) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool confusableKept, rootsKept;
  };
  // Written past the tables' own writes, as another part of the app may.
  const auto sql = [this](const char* statement) { return [this, statement] { runUntilComplete(db->connection())->exec(statement); }; };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, true, true},
      {"a word added to the book", [this] { addBookWord("b1", "5"); }, false, true},
      {"a word taken out of the book", sql("DELETE FROM dict_words WHERE dict_id = 'b1' AND word_id = '3'"), false, true},
      {"a spelling changed", sql("UPDATE words SET spell = 'bend' WHERE id = '3'"), false, true},
      {"a word studied", [this] { study("1", 300); }, false, true},
      {"a root linked", [this] { addLink("r", "4"); }, true, false},
  };
  const auto names = [](const Result<std::vector<WordList>>& lists) {
    std::set<std::string> out;
    for (const auto& l : lists.data.value_or(std::vector<WordList>{})) out.insert(l.name);
    return out;
  };
  addLearningBook("u1", "b1");
  addRoot("r", "bea", "bea", "ROOT");
  for (const char* id : {"1", "2", "3"}) addLink("r", id);
  study("2", 100);
  userId = "u1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bo = std::make_unique<WordBo>(sources);
    const auto before = names(runUntilComplete(bo->getKnownWordLists()));
    EXPECT_FALSE(before.contains("形近词")) << "nothing is known after a start";
    EXPECT_FALSE(before.contains("同根词"));
    const auto grouped = runUntilComplete(bo->getGroupedWordLists());
    ASSERT_TRUE(grouped.success);
    EXPECT_EQ(names(runUntilComplete(bo->getKnownWordLists())).size(), 11u) << "worked out, every count is known";
    c.change();
    const auto known = names(runUntilComplete(bo->getKnownWordLists()));
    EXPECT_EQ(known.contains("形近词"), c.confusableKept);
    EXPECT_EQ(known.contains("同根词"), c.rootsKept);
    // What is known is what working the groups out gives.
    const auto whole = runUntilComplete(bo->getWordLists());
    for (const auto& l : runUntilComplete(bo->getKnownWordLists()).data.value_or(std::vector<WordList>{})) {
      for (const auto& w : whole.data.value_or(std::vector<WordList>{}))
        if (w.name == l.name) EXPECT_EQ(w.wordCount, l.wordCount) << l.name;
    }
  }
  // Another learner finds nothing known from the first one's groups.
  userId = "u2";
  const auto other = names(runUntilComplete(bo->getKnownWordLists()));
  EXPECT_FALSE(other.contains("形近词"));
  EXPECT_FALSE(other.contains("同根词"));
}

}  // namespace
}  // namespace vokra
