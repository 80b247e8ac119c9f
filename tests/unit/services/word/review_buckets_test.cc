// The review-due bucket of a word in study: calendar days from today's business date, overdue ones in
// steps of ten days, across both changes of daylight saving in Europe/Berlin.

#include <gtest/gtest.h>

#include "app/db/tables/learning.h"
#include "app/services/word/review_buckets.h"
#include "app/util/date_utils.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using review_buckets::bucketOf;

// The three parameters are the columns the cases vary. The rest are fixed, so a bucket that
// differs between two cases comes from these three or from the clock passed to bucketOf.
LearningWord row(std::int64_t learnedTimes, std::optional<DateTime> last, std::optional<std::int64_t> scheduled) {
  return LearningWord{.userId = "u", .wordId = "w", .addDay = 1, .addTime = DateTime::local(2026, 1, 1),
                      .lastLearningDate = last, .learningOrder = 1, .scheduledDays = scheduled,
                      .isTodayNewWord = false, .learnedTimes = learnedTimes, .createTime = DateTime::local(2026, 1, 1),
                      .updateTime = DateTime::local(2026, 1, 1)};
}

// One line of the table: now is the clock, last and scheduled give the due day, and name shows up
// in the failure message.
struct Case {
  const char* name;
  DateTime now;
  std::int64_t learnedTimes;
  std::optional<DateTime> last;
  std::optional<std::int64_t> scheduled;
  // Positive values count the days ahead, 0 is today, negative values are the far end of a ten-day
  // step, and 9999 is expected for a row with learnedTimes 0.
  int bucket;
};

TEST(ReviewBuckets, CalendarDaysAcrossDaylightSaving) {
  // Must stay ahead of the DateTime::local calls and alive to the end of the test, since the cases
  // only hold when the wall-clock times are read as Berlin time.
  test::ScopedTimeZone zone("Europe/Berlin");
  // Summer time starts on 29 March 2026 and ends on 25 October 2026.
  const DateTime spring = DateTime::local(2026, 3, 31, 12, 0);
  // Both clocks stand at noon two days after a change, so spans reaching back over it contain one
  // day of 23 or 25 hours.
  const DateTime autumn = DateTime::local(2026, 10, 27, 12, 0);
  // The due day is the business day of last plus scheduled. For 28 March 02:30 plus 4 that is 27
  // March plus 4, so 31 March and bucket 0, while 28 March 22:00 plus 4 is 1 April and bucket 1.
  // Dividing hours by 24 would fail: 263 hours give 10 whole days, hence -10 instead of -20.
  const Case cases[] = {
      {"due 1 day ago", spring, 1, DateTime::local(2026, 3, 30, 10, 0), 0, -10},
      {"due 10 days ago", spring, 1, DateTime::local(2026, 3, 21, 10, 0), 0, -10},
      {"due 11 days ago, 263 hours before today", spring, 1, DateTime::local(2026, 3, 20, 10, 0), 0, -20},
      {"due 20 days ago", spring, 2, DateTime::local(2026, 3, 11, 10, 0), 0, -20},
      {"due 21 days ago", spring, 2, DateTime::local(2026, 3, 10, 10, 0), 0, -30},
      {"scheduled over the short night, due today", spring, 1, DateTime::local(2026, 3, 28, 10, 0), 3, 0},
      {"scheduled over the short night, due tomorrow", spring, 1, DateTime::local(2026, 3, 28, 22, 0), 4, 1},
      {"learned before 03:00 counts for the day before", spring, 1, DateTime::local(2026, 3, 28, 2, 30), 4, 0},
      {"due in 11 days across nothing", spring, 1, DateTime::local(2026, 3, 31, 9, 0), 11, 11},
      {"today's business day still runs at 02:00", DateTime::local(2026, 4, 1, 2, 0), 1,
       DateTime::local(2026, 3, 30, 10, 0), 1, 0},
      {"scheduled over the long night, due today", autumn, 1, DateTime::local(2026, 10, 20, 10, 0), 7, 0},
      {"due 11 days ago over the long night", autumn, 1, DateTime::local(2026, 10, 16, 10, 0), 0, -20},
      {"due 10 days ago over the long night", autumn, 1, DateTime::local(2026, 10, 17, 10, 0), 0, -10},
      {"no last date: today is the base day", spring, 1, std::nullopt, 2, 2},
      {"no scheduled days: due on the base day", spring, 1, DateTime::local(2026, 3, 31, 8, 0), std::nullopt, 0},
      {"never learned, whatever the dates", spring, 0, DateTime::local(2026, 3, 1, 10, 0), 0, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both date arguments come from the same now. At 02:00 on 1 April the business date is still
    // 31 March, so 30 March plus 1 is due today.
    EXPECT_EQ(bucketOf(row(c.learnedTimes, c.last, c.scheduled), DateUtils::businessDate(c.now), c.now), c.bucket);
  }
}

// Zero and positive days pass through unchanged. Negative ones go to the next multiple of ten away
// from zero, and exact multiples stay: -10 gives -10, -11 gives -20.
TEST(ReviewBuckets, OverdueDaysGoInStepsOfTen) {
  const std::pair<std::int64_t, int> cases[] = {{0, 0},     {3, 3},     {-1, -10},  {-9, -10}, {-10, -10},
                                                {-11, -20}, {-20, -20}, {-21, -30}, {-100, -100}, {-101, -110}};
  for (const auto& [days, bucket] : cases) EXPECT_EQ(review_buckets::bucketOfDueDays(days), bucket) << days;
}

}  // namespace
}  // namespace vokra
