// The review distribution's state over a real database file in a zone with daylight saving: the bucket
// of each word (the same as the bucket's word list holds), words counted once however many roots,
// mastered words left out with a warning, a pool of new words only, the bar lengths, the reload after
// a bucket's list closes, and a failed read that keeps the bars.

#include "app/state/study_stats/review_distribution_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/db/dao/learning_words_dao.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Tests fill this by position, so the field order matters. bucket is the answer the test expects
// as a day offset, with 9999 standing for the new words; pool() doesn't store it, so a wrong value
// there changes no data.
struct PoolWord {
  const char* id;
  int learned;
  std::optional<DateTime> last;
  int scheduled;
  int bucket;  // expected
};

class DistributionOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    // The offset is the wanted moment minus the real one, so the clock still runs on from noon
    // instead of standing still. Noon is far from the change of business day, so a slow run can't
    // shift the expected buckets.
    WordDomainTest::SetUp();
    // Two days after summer time began in Berlin (29 March 2026).
    AppClock::setOffsetForTesting(DateTime::local(2026, 3, 31, 12, 0).difference(DateTime::now()));
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    userId = "u1";
    // Words linked to this book by addBookWord count as mastered in the tests below.
    addBook("M", std::nullopt, "u1", "已掌握");
    // The listener writes into this fixture's vectors, which is why TearDown drops the
    // subscription before anything else.
    logSub = appLogger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
      if (e.level == LogLevel::error) errors.push_back(e.message);
    });
  }
  // The state is disposed of while the clock is still shifted and the base fixture is still up.
  // The offset goes back to zero afterwards, so that the next test starts from real time.
  void TearDown() override {
    logSub.reset();
    if (state) state->dispose();
    AppClock::setOffsetForTesting({});
    WordDomainTest::TearDown();
  }
  // Stores the word row as well as the learning row, because the pool reads leave out a learning
  // row whose word is unknown. Only the last date, the interval and the learned count differ
  // between words; these are what the buckets are worked out from.
  void pool(const PoolWord& w) {
    addWord(w.id, std::string("spell-") + w.id);
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = w.id, .addDay = 1, .addTime = atSecond(1),
                                            .lastLearningDate = w.last, .learningOrder = 1,
                                            .scheduledDays = w.scheduled, .isTodayNewWord = false,
                                            .learnedTimes = w.learned, .createTime = atSecond(1),
                                            .updateTime = atSecond(1)});
  }
  // Puts a new state in the fixture's pointer, so count on the returned reference only until the
  // next open(). The collaborators look up db and userId when called, so a test may change userId
  // at any time.
  ReviewDistributionState& open() {
    ReviewDistributionState::Collaborators c{
        .database = [this] { return db; },
        .currentUserId = [this] { return userId; },
        .openBucket = [this](int bucket, std::string title) -> Task<void> {
          // The opening is recorded first and onOpen then runs before the task completes. What
          // onOpen changes in the database is therefore in place when the caller resumes, as if
          // the learner had done it with the list open.
          opened.emplace_back(bucket, title);
          if (onOpen) onOpen();
          co_return;
        }};
    state = ReviewDistributionState::create(std::move(c));
    return *state;
  }
  // Flattens the bars to label and count, so that one comparison covers their order, their number
  // and their contents.
  std::vector<std::pair<std::string, std::int64_t>> bars() {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& b : state->distribution().bars) out.emplace_back(b.label, b.count);
    return out;
  }

  // As a member this is set before SetUp runs, so the local dates there and in the tests are read
  // as Berlin time.
  test::ScopedTimeZone zone{"Europe/Berlin"};
  std::shared_ptr<ReviewDistributionState> state;
  std::vector<std::pair<int, std::string>> opened;
  // When left empty, the list closes without having changed anything.
  std::function<void()> onOpen;
  std::vector<std::string> warnings, errors;
  engine::Subscription logSub;
};

TEST_F(DistributionOnFile, EachWordFallsIntoTheBucketOfItsDueBusinessDay) {
  // Now is noon on 31 March. Overdue days are rounded up to a full ten: 1 and 10 days late both
  // give -10, 11 days give -20, 30 days give -30. Days ahead keep their exact number, even 400. A
  // word never learned goes to 9999 whatever its date and interval say, as "fresh" shows.
  const PoolWord words[] = {
      {"yesterday", 1, DateTime::local(2026, 3, 30, 10, 0), 0, -10},
      {"late10", 2, DateTime::local(2026, 3, 21, 10, 0), 0, -10},
      {"late11", 1, DateTime::local(2026, 3, 20, 10, 0), 0, -20},
      {"late30", 1, DateTime::local(2026, 2, 25, 10, 0), 4, -30},  // due 1 March
      {"today", 1, DateTime::local(2026, 3, 28, 10, 0), 3, 0},     // across the short night
      {"night", 1, DateTime::local(2026, 3, 31, 2, 30), 1, 0},     // 02:30 belongs to the 30th
      {"undated", 1, std::nullopt, 2, 2},                          // counted from now
      {"soon", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3},
      {"far", 1, DateTime::local(2026, 3, 31, 10, 0), 400, 400},
      {"fresh", 0, DateTime::local(2026, 3, 1, 10, 0), 5, 9999},
  };
  for (const auto& w : words) pool(w);
  auto& s = open();
  runUntilComplete(s.loadData());
  ASSERT_FALSE(s.isLoading());
  const auto& d = s.distribution();
  // The bars run from the most overdue to the furthest ahead, though the words went in unsorted. A
  // future day without words gets no bar, so "1天后" is missing, and the new word isn't among the
  // bars.
  EXPECT_EQ(bars(), (std::vector<std::pair<std::string, std::int64_t>>{
                        {"已逾期30天", 1}, {"已逾期20天", 1}, {"已逾期10天", 2}, {"今天", 2}, {"2天后", 1}, {"3天后", 1},
                        {"400天后", 1}}));
  // Nine words in the bars plus the new one.
  EXPECT_EQ(d.totalWords, 10);
  EXPECT_EQ(d.newWordsCount, 1);
  EXPECT_EQ(d.maxCount, 2);
  EXPECT_EQ(d.todayReviewCount(), 2);
  // The three overdue bars together: 1 + 1 + 2.
  EXPECT_EQ(d.overdueReviewCount(), 4);
  for (const auto& b : d.bars) {
    EXPECT_EQ(b.isToday, b.dayOffset == 0);
    EXPECT_EQ(b.isOverdue, b.dayOffset < 0);
  }
  // The bucket's word list holds the very words counted here.
  WordBo bo(sources);
  for (const auto& w : words) {
    SCOPED_TRACE(w.id);
    // A page of 100 has room for all ten words, so a word that isn't found is really missing from
    // its bucket and not just on a later page.
    const auto page = runUntilComplete(bo.getLearningWordsByBucketForAPage(w.bucket, 0, 100, "u1"));
    bool found = false;
    for (const auto& r : page.rows) found = found || *r.word.id == w.id;
    EXPECT_TRUE(found);
    // New words have no bar, so their count is taken from newWordsCount. For other buckets it
    // stays 0 if no bar matches, which then differs from the total of a list that holds the word.
    std::int64_t counted = w.bucket == 9999 ? d.newWordsCount : 0;
    for (const auto& b : d.bars)
      if (b.dayOffset == w.bucket) counted = b.count;
    EXPECT_EQ(page.total, counted);
  }
}

TEST_F(DistributionOnFile, AWordWithTwoRootsCountsOnceAndMasteredWordsAreLeftOutWithAWarning) {
  pool({"rooted", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3});
  pool({"plain", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3});
  pool({"gone", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3});
  // A mastered word that was never learned, to show that the new words are filtered too.
  pool({"gone2", 0, std::nullopt, 0, 9999});
  addRoot("r1", "port", "carry", std::nullopt);
  addRoot("r2", "trans", "across", std::nullopt);
  for (const char* w : {"rooted", "gone"}) {
    addLink("r1", w);
    addLink("r2", w);
  }
  addBookWord("M", "gone");
  addBookWord("M", "gone2");
  // The cloud read gives a row for each root link: two for "rooted", two for "gone" and one each
  // for "plain" and "gone2", 6 in all. The schedule read gives the 4 words.
  ASSERT_EQ(runUntilComplete(db->dao<LearningWordsDao>().getLearningWordsForCloud("u1")).size(), 6u);
  ASSERT_EQ(runUntilComplete(db->dao<LearningWordsDao>().getReviewScheduleRows("u1")).size(), 4u) << "once per word";
  auto& s = open();
  runUntilComplete(s.loadData());
  // Today keeps its bar even at zero.
  EXPECT_EQ(bars(), (std::vector<std::pair<std::string, std::int64_t>>{{"今天", 0}, {"3天后", 2}}));
  EXPECT_EQ(s.distribution().totalWords, 2);
  EXPECT_EQ(s.distribution().newWordsCount, 0);
  // One warning covers both mastered words. The blank before the number keeps a count such as 12
  // from matching.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(" 2 个"), std::string::npos) << warnings[0];
}

TEST_F(DistributionOnFile, TheScheduleReadHoldsThePoolForTheCloudOncePerWord) {
  pool({"rooted", 3, DateTime::local(2026, 3, 30, 21, 15), 4, 3});
  pool({"undated", 1, std::nullopt, 2, 2});
  pool({"fresh", 0, std::nullopt, 0, 9999});
  addRoot("r1", "port", "carry", std::nullopt);
  addRoot("r2", "trans", "across", std::nullopt);
  addLink("r1", "rooted");
  addLink("r2", "rooted");
  // Inserted directly because pool() would add a word row too, and this case needs a learning row
  // without one.
  db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "wordless", .addDay = 1, .addTime = atSecond(1),
                                          .learningOrder = 1, .isTodayNewWord = false, .learnedTimes = 1,
                                          .createTime = atSecond(1), .updateTime = atSecond(1)});
  // Another learner's row for the same word id. If the read didn't filter by user, "fresh" would
  // come twice or with 5 learned times.
  db->learningWords().insert(LearningWord{.userId = "u2", .wordId = "fresh", .addDay = 1, .addTime = atSecond(1),
                                          .learningOrder = 1, .isTodayNewWord = false, .learnedTimes = 5,
                                          .createTime = atSecond(1), .updateTime = atSecond(1)});
  auto& dao = db->dao<LearningWordsDao>();
  std::map<std::string, ReviewScheduleRow> fromCloud;
  // emplace keeps the first row of a word, which folds the two cloud rows of "rooted" into one.
  // The schedule read below gets no such help: a second row for a word fails the check.
  for (const auto& w : runUntilComplete(dao.getLearningWordsForCloud("u1")))
    fromCloud.emplace(w.wordId, ReviewScheduleRow{w.wordId, w.learnedTimes, w.lastLearningDate, w.scheduledDays});
  std::map<std::string, ReviewScheduleRow> schedule;
  for (const auto& r : runUntilComplete(dao.getReviewScheduleRows("u1"))) EXPECT_TRUE(schedule.emplace(r.wordId, r).second);
  EXPECT_EQ(schedule, fromCloud);
  ASSERT_EQ(schedule.size(), 3u) << "the word without a word row is left out, as from the cloud read";
  EXPECT_EQ(schedule.at("rooted").lastLearningDate, DateTime::local(2026, 3, 30, 21, 15));
  EXPECT_EQ(schedule.at("rooted").scheduledDays, 4);
  EXPECT_EQ(schedule.at("rooted").learnedTimes, 3);
  EXPECT_FALSE(schedule.at("undated").lastLearningDate);
}

TEST_F(DistributionOnFile, APoolOfNewWordsOnlyShowsAnEmptyTodayAndTheNewWords) {
  for (const char* w : {"n1", "n2", "n3"}) pool({w, 0, std::nullopt, 0, 9999});
  auto& s = open();
  runUntilComplete(s.loadData());
  EXPECT_EQ(bars(), (std::vector<std::pair<std::string, std::int64_t>>{{"今天", 0}}));
  EXPECT_EQ(s.distribution().newWordsCount, 3);
  // The new words count towards the maximum, since the only bar here is at 0.
  EXPECT_EQ(s.distribution().maxCount, 3);
  EXPECT_EQ(s.distribution().todayReviewCount(), 0);
  EXPECT_TRUE(warnings.empty());
}

TEST(ReviewDistributionBars, FillLengthsWithTheirFloor) {
  using review_distribution::barFill;
  // At 400 the largest count fills 350 and the others their share of it: 100 of 200 gives 175. A
  // share below 6 is raised to 6, but only if the count isn't zero.
  EXPECT_DOUBLE_EQ(barFill(200, 200, 400), 350);
  EXPECT_DOUBLE_EQ(barFill(1, 200, 400), 6) << "1 of 200 is 1.75 px: raised";
  EXPECT_DOUBLE_EQ(barFill(100, 200, 400), 175);
  EXPECT_DOUBLE_EQ(barFill(0, 200, 400), 0) << "an empty bucket shows its track only";
  // With no words at all the maximum is 0 too, and dividing by it would give no usable length.
  EXPECT_DOUBLE_EQ(barFill(0, 0, 400), 0);
  EXPECT_EQ(review_distribution::labelOf(-10), "已逾期10天");
  EXPECT_EQ(review_distribution::labelOf(0), "今天");
  EXPECT_EQ(review_distribution::labelOf(7), "7天后");
}

TEST_F(DistributionOnFile, ABucketListOpensWithItsTitleAndItsCloseReloads) {
  pool({"late11", 1, DateTime::local(2026, 3, 20, 10, 0), 0, -20});
  pool({"soon", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3});
  pool({"fresh", 0, std::nullopt, 0, 9999});
  auto& s = open();
  runUntilComplete(s.loadData());
  ASSERT_EQ(s.distribution().bars.front().label, "已逾期20天");
  onOpen = [this] { c->exec("DELETE FROM learning_words WHERE word_id = 'late11'"); };  // deleted in the list
  runUntilComplete(s.openBar(s.distribution().bars.front()));
  EXPECT_EQ(opened, (std::vector<std::pair<int, std::string>>{{-20, "已逾期20天"}}));
  EXPECT_EQ(bars(), (std::vector<std::pair<std::string, std::int64_t>>{{"今天", 0}, {"3天后", 1}}));
  // One word due in 3 days and one new word remain.
  EXPECT_EQ(s.distribution().totalWords, 2);
  EXPECT_FALSE(s.isLoading());

  onOpen = [this] { c->exec("DELETE FROM learning_words WHERE word_id = 'fresh'"); };
  runUntilComplete(s.openNewWords());
  EXPECT_EQ(opened.back(), (std::pair<int, std::string>{9999, "新词库"}));
  EXPECT_EQ(s.distribution().newWordsCount, 0);
}

TEST_F(DistributionOnFile, AFailedReadKeepsTheBarsAndEndsTheLoad) {
  pool({"soon", 1, DateTime::local(2026, 3, 31, 10, 0), 3, 3});
  auto& s = open();
  runUntilComplete(s.loadData());
  const auto before = bars();
  c->exec("DROP TABLE learning_words");
  // The table is gone, so this second load fails after a good one.
  runUntilComplete(s.loadData());
  EXPECT_FALSE(s.isLoading());
  EXPECT_EQ(bars(), before);
  // Only the start of the message is compared, as the text after it depends on the error.
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("加载复习分布失败"); }), 1);

  userId.reset();  // nobody logged in: nothing read, the load still ends
  // A new state is needed here, because the first one still holds its bars.
  auto& none = open();
  runUntilComplete(none.loadData());
  EXPECT_FALSE(none.isLoading());
  EXPECT_TRUE(none.distribution().bars.empty());
}

}  // namespace
}  // namespace vokra
