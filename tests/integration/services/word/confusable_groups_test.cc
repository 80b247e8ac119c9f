// The confusable list of a learner on a real database file: its input (learning books, anchor times),
// its signature, and one sort for callers that ask together.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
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

TEST_F(ConfusableOnFile, SignatureDigestsSortedListsAndTimes) {
  const std::map<std::string, std::optional<DateTime>> anchors{{"a", DateTime::fromMillisecondsSinceEpoch(5)},
                                                               {"b", std::nullopt}};
  const std::string sig = WordBo::_confusableSignature({"d2", "d1"}, {"b", "a"}, anchors);
  gchar* expected = g_compute_checksum_for_string(G_CHECKSUM_SHA256, "v2;d:d1,d2;w:a,b;a:a,b;t:5,", -1);
  EXPECT_EQ(sig, expected);
  g_free(expected);
}

}  // namespace
}  // namespace vokra
