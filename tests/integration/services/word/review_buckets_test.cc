// The page of one review-due bucket on a real database file, in a zone with daylight saving: which
// words it holds, in which order, what the page leaves out, and the position of a word in it.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

class BucketsOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // Two days after summer time began in Berlin.
    AppClock::setOffsetForTesting(DateTime::local(2026, 3, 31, 12, 0).difference(DateTime::now()));
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    // word, learned times, last learning date (none: absent), scheduled days
    struct Row {
      const char* id;
      int learned;
      std::optional<DateTime> last;
      int scheduled;
    } rows[] = {
        {"late1", 1, DateTime::local(2026, 3, 30, 10, 0), 0},   // 1 day overdue
        {"late10", 2, DateTime::local(2026, 3, 21, 10, 0), 0},  // 10 days overdue
        {"late11", 1, DateTime::local(2026, 3, 20, 10, 0), 0},  // 11 days overdue
        {"today", 1, DateTime::local(2026, 3, 28, 10, 0), 3},   // due today across the short night
        {"undated", 1, std::nullopt, 0},                        // due today, sorts first
        {"fresh", 0, DateTime::local(2026, 3, 1, 10, 0), 0},    // never learned
        {"mastered", 0, std::nullopt, 0},
        {"lost", 1, DateTime::local(2026, 3, 29, 10, 0), 0},    // no words row
    };
    for (const auto& r : rows) {
      if (std::string(r.id) != "lost") addWord(r.id, std::string("spell-") + r.id);
      db->learningWords().insert(LearningWord{.userId = "u1", .wordId = r.id, .addDay = 1, .addTime = atSecond(1),
                                              .lastLearningDate = r.last, .learningOrder = 1,
                                              .scheduledDays = r.scheduled, .isTodayNewWord = false,
                                              .learnedTimes = r.learned, .createTime = atSecond(1),
                                              .updateTime = atSecond(1)});
    }
    addBook("M", std::nullopt, "u1", "已掌握");
    addBookWord("M", "mastered");
  }
  void TearDown() override {
    AppClock::setOffsetForTesting({});
    WordDomainTest::TearDown();
  }
  std::vector<std::string> bucket(int number, int from = 0, int count = 100) {
    std::vector<std::string> out;
    for (const auto& r : runUntilComplete(bo->getLearningWordsByBucketForAPage(number, from, count, "u1")).rows)
      out.push_back(*r.word.id);
    return out;
  }
  test::ScopedTimeZone zone{"Europe/Berlin"};
  std::unique_ptr<WordBo> bo;
};

TEST_F(BucketsOnFile, OverdueWordsFallIntoStepsOfTenDaysAcrossTheClockChange) {
  using Ids = std::vector<std::string>;
  EXPECT_EQ(bucket(-10), (Ids{"late10", "late1"}));
  EXPECT_EQ(bucket(-20), (Ids{"late11"}));
  EXPECT_EQ(bucket(0), (Ids{"undated", "today"}));
  EXPECT_EQ(bucket(9999), (Ids{"fresh"}));
  EXPECT_TRUE(bucket(-30).empty());
  // The word without a words row is counted but never shown.
  const auto page = runUntilComplete(bo->getLearningWordsByBucketForAPage(-10, 0, 100, "u1"));
  EXPECT_EQ(page.total, 3);
  EXPECT_EQ(runUntilComplete(bo->getLearningWordsByBucketForAPage(-10, 5, 10, "u1")).rows.size(), 0u);
  EXPECT_EQ(bucket(-10, 1, 1), (Ids{"late1"}));
  ASSERT_TRUE(page.rows[0].user);
  EXPECT_EQ(page.rows[0].user->id, "u1");
}

TEST_F(BucketsOnFile, PositionsAndFailures) {
  EXPECT_EQ(runUntilComplete(bo->getLearningWordInBucketOrder("spell-late1", -10, "u1")).data, 2);
  EXPECT_EQ(runUntilComplete(bo->getLearningWordInBucketOrder("spell-late11", -20, "u1")).data, 1);
  const auto absent = runUntilComplete(bo->getLearningWordInBucketOrder("spell-mastered", 9999, "u1"));
  EXPECT_FALSE(absent.success);
  EXPECT_EQ(absent.code, "ERROR");
  EXPECT_EQ(absent.msg, "未找到单词");
  for (auto call : {+[](WordBo& b) { runUntilComplete(b.getLearningWordsByBucketForAPage(0, 0, 10, "nobody")); },
                    +[](WordBo& b) { runUntilComplete(b.getLearningWordInBucketOrder("spell-today", 0, "nobody")); }}) {
    try {
      call(*bo);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "用户不存在");
    }
  }
}

}  // namespace
}  // namespace vokra
