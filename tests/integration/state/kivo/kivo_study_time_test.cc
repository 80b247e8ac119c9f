// Study time of a session over a real database file: written in whole seconds every 10 s and at the
// end, on the user row and on the day's statistics, with today's count kept across midnight until
// the business day changes at 03:00.

#include <gtest/gtest.h>

#include "tests/integration/state/kivo/kivo_fixture.h"

namespace vokra {
namespace {

// Follows study time from the session's clock into two places, the user row and the daily
// statistics. The fixture's user starts at 1000 seconds in total and 100 today, so the expected
// values are those plus what was written. Opening starts the count, every 10 s are added at a
// tick, and closing adds the remaining whole seconds.
class KivoStudyTime : public test::KivoFixture {
 protected:
  std::string seconds() {
    return scalar("SELECT total_learning_seconds || '/' || today_learning_seconds FROM users WHERE id = 'u1'");
  }
  // Joins the days in date order, so a second day would show up as a second number.
  std::string daySeconds() {
    return scalar("SELECT group_concat(study_seconds, ',') FROM (SELECT study_seconds FROM user_study_daily_stats "
                  "WHERE user_id = 'u1' ORDER BY date)");
  }
};

TEST_F(KivoStudyTime, TwentyFiveSecondsWriteTwoTicks) {
  open();
  // Ticks fall at 10 and 20 s. The last 5 s are not written yet, so 1000/100 becomes 1020/120 and
  // not 1025/125.
  clockScheduler->advance(25000);
  EXPECT_EQ(seconds(), "1020/120");
  EXPECT_EQ(daySeconds(), "20");
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_EQ(Global::loggedInUser->todayLearningSeconds, 120) << "the saved row is the cached user";
  EXPECT_NE(changeLogSummary().find("users u1"), std::string::npos) << "the row is change-logged";
}

TEST_F(KivoStudyTime, TheEndOfTheSessionWritesTheRest) {
  open();
  clockScheduler->advance(14600);
  close();
  test::iterateUntil([&] { return seconds() == "1014/114"; }, std::chrono::seconds(5));
  EXPECT_EQ(daySeconds(), "14") << "10 at the tick and 4 at the end; the fraction is lost";
}

TEST_F(KivoStudyTime, MidnightKeepsTodaysCountUntilTheBusinessDayChanges) {
  // Two minutes from 23:59 give twelve ticks, some after midnight. Both 22:00 and 00:01 lie in the
  // same business day, so today's count goes on from 100 to 220.
  pinNow(DateTime::local(2026, 12, 15, 23, 59, 0));
  db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = DateTime::local(2026, 12, 15, 22, 0),
                          .totalLearningSeconds = 1000, .todayLearningSeconds = 100, .createTime = test::kKivoT0,
                          .updateTime = test::kKivoT0},
                          db::InsertMode::insertOrReplace);
  open();
  clockScheduler->advance(120000);  // to 00:01
  EXPECT_EQ(seconds(), "1120/220");
  EXPECT_EQ(daySeconds(), "120") << "all of it filed under the business day of the 15th";
}

TEST_F(KivoStudyTime, AnotherBusinessDayStartsTodaysCountAfresh) {
  db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = DateTime::local(2026, 12, 15, 2, 0),
                          .totalLearningSeconds = 1000, .todayLearningSeconds = 100, .createTime = test::kKivoT0,
                          .updateTime = test::kKivoT0},
                          db::InsertMode::insertOrReplace);
  open();
  // Today's count restarts from 0 and gives 10, not 110, while the total keeps growing.
  clockScheduler->advance(10000);
  EXPECT_EQ(seconds(), "1010/10") << "02:00 belongs to the 14th's business day";
}

TEST_F(KivoStudyTime, WithoutAUserNothingIsWritten) {
  Global::loggedInUser.reset();
  open();
  clockScheduler->advance(30000);
  EXPECT_EQ(seconds(), "1000/100");
  // group_concat over no rows gives SQL NULL, so no daily row was created.
  EXPECT_EQ(daySeconds(), "NULL");
}

}  // namespace
}  // namespace vokra
