// The study statistics' state over a real database file: what one load reads (users row, daily
// statistics, day statuses, review and word counts) and shows, the choices that only change what is
// shown, a learner without a row or without any id, failed reads, a page gone before its load ends,
// and the week across the change to summer time.

#include "app/state/study_stats/study_stats_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/tables/learning.h"
#include "app/services/user/user_bo.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Runs the page state on the app's own collaborators over the test database, counting its change
// notices and collecting logged errors. Tests swap single collaborators to make a read fail or
// wait.
class StudyStatsOnFile : public test::UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    logSub = appLogger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::error) errors.push_back(e.message);
    });
  }
  void TearDown() override {
    logSub.reset();
    // The pointer is empty when a test has let go of the page itself.
    if (state) state->dispose();
    UserFileTest::TearDown();
  }

  // Only the day statuses are redirected, to this fixture's bo; the other reads go the app's way.
  StudyStatsPageState::Collaborators collaborators() {
    auto c = StudyStatsPageState::Collaborators::app();
    c.dayStatuses = [this] { return bo.getDayStatuses(); };
    return c;
  }
  // rebuilds isn't reset here, so it counts on over several states in one test. Tests that need an
  // exact number open one state or compare with an earlier value.
  StudyStatsPageState& open(std::optional<StudyStatsPageState::Collaborators> c = std::nullopt) {
    state = StudyStatsPageState::create(c ? std::move(*c) : collaborators());
    changes = state->listen([this] { ++rebuilds; });
    return *state;
  }
  // The review count stands on its own here and needn't match the rows written by answer(). The
  // tests use this to tell which source a figure comes from.
  void dayRow(const DateTime& date, std::int64_t seconds, std::int64_t reviews, const char* status) {
    db->userStudyDailyStats().insert(UserStudyDailyStat{.userId = "u1", .date = date, .studySeconds = seconds,
                                                        .reviewCount = reviews, .dayStatus = std::string(status),
                                                        .createTime = test::kNow, .updateTime = test::kNow});
  }
  void answer(const std::string& id, const std::string& word, const DateTime& at) {
    db->learningLogs().insert(LearningLog{.id = id, .userId = "u1", .wordId = word, .rating = 3, .stability = 1,
                                          .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1, .createTime = at,
                                          .updateTime = at});
  }
  // The learner of the main case: 900 s today by the users row, 600 s in today's daily row.
  void studiedLearner() {
    auto u = userRow("u1");
    // Higher than the 600 s of today's daily row on purpose, so that it shows which of the two a
    // figure uses.
    u.todayLearningSeconds = 900;
    u.totalLearningSeconds = 720000;
    u.learnedDays = 3;
    logIn(u);
    dayRow(DateTime::local(2026, 12, 15), 600, 4, "DAKAED");
    dayRow(DateTime::local(2026, 12, 14), 0, 3, "STUDIED");
    dayRow(DateTime::local(2026, 12, 13), 0, 0, "LOGGEDIN");
    // Seven days before today, so it falls just outside this week's window (9 to 15 December) and
    // into the one it is compared with.
    dayRow(DateTime::local(2026, 12, 8), 1500, 20, "DAKAED");
    // Three answers but two words, so a count of answers and a count of words differ.
    answer("l1", "w1", DateTime::local(2026, 12, 15, 9, 0));
    answer("l2", "w2", DateTime::local(2026, 12, 15, 9, 5));
    answer("l3", "w1", DateTime::local(2026, 12, 15, 9, 9));
  }

  UserBo bo;
  std::shared_ptr<StudyStatsPageState> state;
  engine::Subscription changes, logSub;
  int rebuilds = 0;
  std::vector<std::string> errors;
};

TEST_F(StudyStatsOnFile, OneLoadReadsEverythingAndTheWindowsShowIt) {
  studiedLearner();
  auto& s = open();
  // A new state counts as loading before loadData is called.
  EXPECT_TRUE(s.isLoading());
  EXPECT_EQ(s.timeDimension(), TimeDimension::week);
  EXPECT_EQ(s.heatmapMode(), HeatmapDisplayMode::date);
  runUntilComplete(s.loadData());
  ASSERT_FALSE(s.isLoading());
  EXPECT_EQ(rebuilds, 2) << "loading, loaded";
  ASSERT_TRUE(s.user());
  EXPECT_EQ(s.dailyStats().size(), 4u);
  // The statuses cover 30 days, however few daily rows there are.
  EXPECT_EQ(s.dayStatuses().size(), 30u);
  EXPECT_TRUE(errors.empty()) << errors.front();

  const auto week = s.figures();
  EXPECT_EQ(week.bars.back().seconds, 900) << "today raised to the users row";
  EXPECT_EQ(week.bars.back().label, "今日");
  // The rows of the 13th and 14th hold no seconds and the 1500 of the 8th are outside the window,
  // so today's 900 is all there is.
  EXPECT_EQ(week.totalSeconds, 900);
  EXPECT_EQ(study_stats::changeText(week.changePercent), "-40%") << "(900 − 1500) ÷ 1500, the week before";

  s.selectTimeDimension(TimeDimension::today);
  EXPECT_EQ(study_stats::formatDuration(s.figures().totalSeconds), "15m");
  // With 0 seconds to compare with there is no percentage, and a dash is shown.
  EXPECT_EQ(study_stats::changeText(s.figures().changePercent), "-") << "no seconds yesterday";
  s.selectTimeDimension(TimeDimension::year);
  // 900 s today plus 1500 s on the 8th make 2400 s.
  EXPECT_EQ(study_stats::formatDuration(s.figures().totalSeconds), "40m");
  s.selectTimeDimension(TimeDimension::allTime);
  // 720000 s from the users row; the daily rows add up to far less.
  EXPECT_EQ(study_stats::formatDuration(s.figures().totalSeconds), "200h");
  EXPECT_EQ(s.figures().dayCount, 3);

  // The cells run from the oldest to today at index 29. Index 26 is 12 December, which has no
  // daily row.
  const auto dates = s.heatmap();
  ASSERT_EQ(dates.size(), 30u);
  EXPECT_EQ(dates.back().status, "DAKAED");
  EXPECT_EQ(dates[28].status, "STUDIED");
  EXPECT_EQ(dates[27].status, "LOGGEDIN");
  EXPECT_EQ(dates[26].status, "NOT_LOGIN");
  EXPECT_EQ(dates.back().caption, "12/15");
  s.selectHeatmapMode(HeatmapDisplayMode::time);
  const auto time = s.heatmap();
  // The heatmap shows the 600 s of the daily row, not the 900 s that the week's bar was raised to.
  EXPECT_EQ(time[29].caption, "10m");
  EXPECT_EQ(time[28].caption, "1m") << "3 reviews without seconds";
  EXPECT_EQ(time[27].caption, "");
  s.selectHeatmapMode(HeatmapDisplayMode::count);
  EXPECT_EQ(s.heatmap()[29].caption, "2") << "distinct words answered today";
  // The daily row of the 14th has 3 reviews, but no answers were logged that day; the word counts
  // come from the logs.
  EXPECT_EQ(s.heatmap()[28].caption, "");
}

TEST_F(StudyStatsOnFile, ABarTapSelectsASecondClearsAndAnotherWindowClears) {
  studiedLearner();
  auto& s = open();
  runUntilComplete(s.loadData());
  const int before = rebuilds;
  s.tapBar(3);
  EXPECT_EQ(s.selectedBarIndex(), 3u);
  s.tapBar(5);
  EXPECT_EQ(s.selectedBarIndex(), 5u);
  s.tapBar(5);
  EXPECT_EQ(s.selectedBarIndex(), std::nullopt);
  s.tapBar(6);
  s.selectTimeDimension(TimeDimension::month);
  EXPECT_EQ(s.selectedBarIndex(), std::nullopt);
  // Four taps and one change of window give one notice each. Clearing the selection along with the
  // window adds none of its own.
  EXPECT_EQ(rebuilds - before, 5);
  EXPECT_EQ(s.dailyStats().size(), 4u) << "nothing is read again";
}

TEST_F(StudyStatsOnFile, WithoutALearnerNothingIsReadAndTheFiguresAreEmpty) {
  // Both ways of having no learner must end alike: no id at all, and an id that finds no users
  // row. The second pass opens a new state.
  for (bool rowMissing : {false, true}) {
    SCOPED_TRACE(rowMissing ? "an id without a row" : "no id");
    if (rowMissing) Global::currentUserId = std::string("ghost");
    auto& s = open();
    runUntilComplete(s.loadData());
    EXPECT_FALSE(s.isLoading());
    EXPECT_FALSE(s.user());
    for (auto d : kTimeDimensions) {
      s.selectTimeDimension(d);
      EXPECT_EQ(study_stats::formatDuration(s.figures().totalSeconds), "0m");
      EXPECT_EQ(study_stats::milestoneText(s.figures().totalSeconds), "🌱 专注种下一颗语言幼苗");
    }
    for (const auto& cell : s.heatmap()) EXPECT_EQ(cell.status, "NOT_LOGIN");
    // A missing learner is a normal case and isn't logged as a failure.
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(StudyStatsOnFile, AFailedReadIsLoggedAndWhatWasReadBeforeItIsShown) {
  studiedLearner();
  c->exec("DROP TABLE learning_logs");  // the word counts are the last read and fail
  auto& s = open();
  runUntilComplete(s.loadData());
  EXPECT_FALSE(s.isLoading());
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const std::string& e) { return e.starts_with("加载学习统计失败"); }), 1);
  EXPECT_TRUE(s.user());
  EXPECT_EQ(s.dailyStats().size(), 4u);
  EXPECT_EQ(s.dayStatuses().size(), 30u);
  EXPECT_EQ(s.dailyReviewCounts().size(), 4u) << "read from the daily rows";
  EXPECT_TRUE(s.dailyWordCounts().empty());
  EXPECT_EQ(s.figures().bars.back().seconds, 900);

  c->exec("DROP TABLE user_study_daily_stats");  // now the second read fails
  // Opened anew, since the first state still holds the rows it read before the table was dropped.
  auto& again = open();
  runUntilComplete(again.loadData());
  EXPECT_FALSE(again.isLoading());
  EXPECT_TRUE(again.user());
  EXPECT_TRUE(again.dailyStats().empty());
  // The statuses are read after the daily rows, so the failure there ends the load before reaching
  // them.
  EXPECT_TRUE(again.dayStatuses().empty());
  EXPECT_EQ(again.figures().bars.back().seconds, 900) << "today from the users row alone";
}

TEST_F(StudyStatsOnFile, FailedDayStatusesLeaveEveryCellUnknown) {
  studiedLearner();
  auto c = collaborators();
  // The failure comes back as a result and not as an exception, so it doesn't end the load as a
  // dropped table does.
  c.dayStatuses = []() -> Task<Result<std::vector<std::string>>> {
    co_return Result<std::vector<std::string>>("ERROR", "用户未登录", false);
  };
  auto& s = open(std::move(c));
  runUntilComplete(s.loadData());
  for (const auto& cell : s.heatmap()) EXPECT_EQ(cell.status, "NOT_LOGIN");
  // Answers were logged on one day only.
  EXPECT_EQ(s.dailyWordCounts().size(), 1u) << "the reads after it still run";
}

TEST_F(StudyStatsOnFile, APageGoneBeforeItsLoadEndsIsNotRebuilt) {
  studiedLearner();
  // Holds the load at the day statuses until the test completes it. The collaborator captures a
  // copy, and completing the original still wakes it.
  Completion<bool> statusesRead;
  auto c = collaborators();
  c.dayStatuses = [this, statusesRead]() -> Task<Result<std::vector<std::string>>> {
    co_await statusesRead.wait();
    co_return co_await bo.getDayStatuses();
  };
  auto& s = open(std::move(c));
  // Watches the state without keeping it alive. While the load runs this must still be valid; once
  // it expires, the load has let go and is over.
  std::weak_ptr<StudyStatsPageState> alive = state;
  engine::detach(s.loadData());
  // The one rebuild so far is the notice that loading began.
  test::iterateUntil([&] { return rebuilds == 1; }, std::chrono::seconds(5));
  s.dispose();
  state.reset();  // the page let go; the load keeps the state to its end
  ASSERT_FALSE(alive.expired());
  statusesRead.complete(true);
  test::iterateUntil([&] { return alive.expired(); }, std::chrono::seconds(5));
  // The second notice, which a normal load sends at its end, must not come after dispose().
  EXPECT_EQ(rebuilds, 1);
}

TEST_F(StudyStatsOnFile, TheWeekAcrossTheChangeToSummerTimeHoldsEveryDate) {
  // Must come before the clock is set, because the local date on the next line is read in this
  // zone.
  test::ScopedTimeZone berlin("Europe/Berlin");
  AppClock::setOffsetForTesting(DateTime::local(2025, 3, 31, 12, 0).difference(DateTime::now()));
  logIn(userRow("u1"));
  // Each day gets its own number of minutes, so the sum shows which days were taken. The 24th lies
  // one day before the window and must not be in it.
  for (int day = 24; day <= 31; ++day) dayRow(DateTime::local(2025, 3, day), day * 60, 1, "STUDIED");
  auto& s = open();
  runUntilComplete(s.loadData());
  const auto week = s.figures();
  std::vector<std::string> keys;
  std::int64_t seconds = 0;
  for (const auto& b : week.bars) {
    keys.push_back(b.dateKey);
    seconds += b.seconds;
  }
  // 30 March had 23 hours. Stepping back 24 hours from midnight on the 31st lands at 23:00 on the
  // 29th, which would skip the 30th; the keys and the sum of 196 minutes both catch that.
  EXPECT_EQ(keys, (std::vector<std::string>{"2025-03-25", "2025-03-26", "2025-03-27", "2025-03-28", "2025-03-29",
                                            "2025-03-30", "2025-03-31"}));
  EXPECT_EQ(seconds, (25 + 26 + 27 + 28 + 29 + 30 + 31) * 60);
  EXPECT_EQ(week.bars[5].label, "周日");
  const auto cells = s.heatmap();
  EXPECT_EQ(cells[28].dateKey, "2025-03-30");
  EXPECT_EQ(cells[28].status, "STUDIED");
}

}  // namespace
}  // namespace vokra
