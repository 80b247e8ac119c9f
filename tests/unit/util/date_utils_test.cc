// Business day, app clock and the date-time value under them. ctest runs these suites under the
// process zone of every test (Asia/Shanghai) and again under Europe/Berlin; the cases that need one
// particular zone pin it with ScopedTimeZone.

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/date_utils.h"

namespace vokra {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;

using test::ScopedTimeZone;  // GLib's local zone follows TZ

// Reads the fields in the value's own zone, so one instant can give two dates: 17:30 UTC on 9 May
// prints as the 9th, its local form at UTC+8 as the 10th.
std::string ymd(const DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year(), d.month(), d.day());
  return buf;
}

// Checks the whole shape of a business date, not only its day: local, at midnight to the
// microsecond, and unchanged when passed through again. The last holds only because exact midnight
// counts as a date. Read as a moment before 03:00, 10 May 00:00 would slip to 9 May on the second
// pass.
void expectBusinessDate(const DateTime& input, const std::string& expected) {
  const DateTime d = DateUtils::businessDate(input);
  EXPECT_EQ(ymd(d), expected) << input.toIso8601String();
  EXPECT_FALSE(d.isUtc());
  // No field is negative, so the sum is zero only when hour, minute and second are all zero.
  EXPECT_EQ(d.hour() * 3600 + d.minute() * 60 + d.second(), 0) << d.toIso8601String();
  EXPECT_EQ(d.millisecond() * 1000 + d.microsecond(), 0);
  EXPECT_EQ(DateUtils::businessDate(d), d) << "a business date is its own business date";
}

// ---------------------------------------------------------------------------------------------
// Business date in the process zone: wall-time cases that hold in every zone.

struct BusinessDateCase {
  const char* name;
  DateTime input;
  const char* expected;
};

// A business day starts at 03:00, so 02:59:59.999999 on 10 May still belongs to the 9th. Exact
// midnight is the exception and keeps its own date, in UTC as well as in local time. The UTC row
// shows this under Europe/Berlin, where that instant is 02:00 local and would otherwise fall on 9
// May.
TEST(DateUtilsBusinessDay, BusinessDateAroundThreeAndMidnight) {
  const BusinessDateCase cases[] = {
      {"02:59:59.999999 is the previous day", DateTime::local(2026, 5, 10, 2, 59, 59, 999, 999), "2026-05-09"},
      {"03:00 starts the day", DateTime::local(2026, 5, 10, 3, 0, 0), "2026-05-10"},
      {"late evening", DateTime::local(2026, 5, 10, 23, 59, 59, 999, 999), "2026-05-10"},
      {"one microsecond after midnight", DateTime::local(2026, 5, 10, 0, 0, 0, 0, 1), "2026-05-09"},
      {"exact local midnight is a date", DateTime::local(2026, 5, 10), "2026-05-10"},
      {"night of new year", DateTime::local(2027, 1, 1, 1, 30), "2026-12-31"},
      {"leap day", DateTime::local(2028, 3, 1, 2, 0), "2028-02-29"},
      {"no leap day", DateTime::local(2026, 3, 1, 2, 0), "2026-02-28"},
      {"UTC midnight keeps its own date", DateTime::utc(2026, 5, 10), "2026-05-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectBusinessDate(c.input, c.expected);
  }
}

// The start is 03:00 on the business date and the end is 03:00 on the next calendar date. For 31
// January 01:00 the business date is the 30th, so the range runs from 30 January 03:00 to 31
// January 03:00. The other rows carry the end over a month, a year and into a leap day.
TEST(DateUtilsBusinessDay, DayBoundsAndRange) {
  struct Case {
    DateTime input;
    DateTime start, end;
  };
  const Case cases[] = {
      {DateTime::local(2026, 1, 31, 1, 0), DateTime::local(2026, 1, 30, 3), DateTime::local(2026, 1, 31, 3)},
      {DateTime::local(2026, 1, 31, 12, 0), DateTime::local(2026, 1, 31, 3), DateTime::local(2026, 2, 1, 3)},
      {DateTime::local(2026, 12, 31, 4, 0), DateTime::local(2026, 12, 31, 3), DateTime::local(2027, 1, 1, 3)},
      {DateTime::local(2027, 1, 1, 2, 59), DateTime::local(2026, 12, 31, 3), DateTime::local(2027, 1, 1, 3)},
      {DateTime::local(2028, 2, 28, 12, 0), DateTime::local(2028, 2, 28, 3), DateTime::local(2028, 2, 29, 3)},
      {DateTime::local(2026, 5, 10, 3, 0), DateTime::local(2026, 5, 10, 3), DateTime::local(2026, 5, 11, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toIso8601String());
    const DateTime start = DateUtils::businessDayStart(c.input);
    const DateTime end = DateUtils::businessDayEnd(c.input);
    EXPECT_EQ(start, c.start) << start.toIso8601String();
    EXPECT_EQ(end, c.end) << end.toIso8601String();
    // The query range [start, end) holds the value, and end is the next day's start.
    EXPECT_FALSE(c.input.isBefore(start));
    EXPECT_TRUE(c.input.isBefore(end));
    // The end is 03:00 sharp and so opens its own day; one microsecond earlier, the smallest step
    // the value holds, is still inside the old one.
    EXPECT_EQ(DateUtils::businessDayStart(end), end);
    EXPECT_FALSE(DateUtils::isSameBusinessDay(end, c.input));
    EXPECT_TRUE(DateUtils::isSameBusinessDay(end.subtract(microseconds(1)), c.input));
  }
}

TEST(DateUtilsBusinessDay, SameBusinessDay) {
  const DateTime monday2300 = DateTime::local(2026, 5, 11, 23, 0);
  // Guards the fixture: weekdays count from Monday as 1, and Sunday is 7.
  ASSERT_EQ(monday2300.weekday(), 1);
  EXPECT_TRUE(DateUtils::isSameBusinessDay(DateTime::local(2026, 5, 12, 2, 30), monday2300));
  // Both values share a calendar date but lie on either side of 03:00: 02:59 belongs to 10 May,
  // 03:00 to 11 May.
  EXPECT_FALSE(DateUtils::isSameBusinessDay(DateTime::local(2026, 5, 11, 2, 59), DateTime::local(2026, 5, 11, 3, 0)));
  // A UTC value and a local value of one instant are on the same business day.
  const DateTime noon = DateTime::local(2026, 5, 11, 12, 0);
  EXPECT_TRUE(DateUtils::isSameBusinessDay(noon, noon.toUtc()));
}

// ---------------------------------------------------------------------------------------------
// Pinned zones.

TEST(DateUtilsBusinessDay, UtcInstantsInUtcPlusEight) {
  // Pinned before any value is converted, because the expected dates hold only at UTC+8, where
  // 16:00 UTC is midnight of the next day.
  ScopedTimeZone zone("Asia/Shanghai");
  // Local 10 May 00:00 exactly: a date.
  expectBusinessDate(DateTime::utc(2026, 5, 9, 16, 0), "2026-05-10");
  // Local 10 May 01:30: the night of 9 May.
  expectBusinessDate(DateTime::utc(2026, 5, 9, 17, 30), "2026-05-09");
  // Local 10 May 02:59:59.999999 and 03:00.
  expectBusinessDate(DateTime::utc(2026, 5, 9, 18, 59, 59, 999, 999), "2026-05-09");
  expectBusinessDate(DateTime::utc(2026, 5, 9, 19, 0), "2026-05-10");
  // 20:00 UTC is 04:00 local on 10 May, so the day began at 03:00 local, which is 19:00 UTC on the
  // 9th.
  EXPECT_EQ(DateUtils::businessDayStart(DateTime::utc(2026, 5, 9, 20, 0)).toUtc(), DateTime::utc(2026, 5, 9, 19, 0));
}

TEST(DateUtilsBusinessDay, SpringForwardInBerlin) {
  ScopedTimeZone zone("Europe/Berlin");
  // 29 March 2026: 02:00 CET jumps to 03:00 CEST, so 01:59:59.999999 CET is the last instant of 28 March.
  expectBusinessDate(DateTime::utc(2026, 3, 29, 0, 59, 59, 999, 999), "2026-03-28");
  // 01:00 UTC is the moment of the jump and reads 03:00 CEST, so the new business day starts with
  // it, one microsecond after the case above.
  expectBusinessDate(DateTime::utc(2026, 3, 29, 1, 0), "2026-03-29");
  // A wall time inside the gap lands on the first instant after it: the new day.
  const DateTime inGap = DateTime::local(2026, 3, 29, 2, 30);
  EXPECT_EQ(inGap.hour(), 3);
  expectBusinessDate(inGap, "2026-03-29");

  const DateTime saturday = DateTime::local(2026, 3, 28, 12, 0);
  // The two bounds have different offsets: 03:00 CET on the 28th is 02:00 UTC, and 03:00 CEST on
  // the 29th is 01:00 UTC. That makes 23 hours. An end computed as start plus 24 hours would land
  // on 04:00 CEST, so the end has to come from the calendar date.
  EXPECT_EQ(DateUtils::businessDayStart(saturday).toUtc(), DateTime::utc(2026, 3, 28, 2, 0));
  EXPECT_EQ(DateUtils::businessDayEnd(saturday).toUtc(), DateTime::utc(2026, 3, 29, 1, 0));
  EXPECT_EQ(DateUtils::businessDayEnd(saturday).difference(DateUtils::businessDayStart(saturday)), hours(23));
  EXPECT_EQ(DateUtils::businessDayEnd(saturday).hour(), 3);
}

TEST(DateUtilsBusinessDay, FallBackInBerlin) {
  ScopedTimeZone zone("Europe/Berlin");
  // 25 October 2026: 03:00 CEST falls back to 02:00 CET, so 02:00–02:59 happens twice, both on 24 October.
  const DateTime firstHalfPastTwo = DateTime::utc(2026, 10, 25, 0, 30);   // 02:30 CEST
  const DateTime secondHalfPastTwo = DateTime::utc(2026, 10, 25, 1, 30);  // 02:30 CET
  // Both instants read 02:30 on the wall although they are an hour apart, so the hour alone cannot
  // tell them from each other.
  EXPECT_EQ(firstHalfPastTwo.toLocal().hour(), 2);
  EXPECT_EQ(secondHalfPastTwo.toLocal().hour(), 2);
  expectBusinessDate(firstHalfPastTwo, "2026-10-24");
  expectBusinessDate(secondHalfPastTwo, "2026-10-24");
  // After the change the offset is one hour, so this is 02:59:59.999999 CET, and 02:00 UTC in the
  // next case is 03:00 CET, where the 25th starts.
  expectBusinessDate(DateTime::utc(2026, 10, 25, 1, 59, 59, 999, 999), "2026-10-24");
  expectBusinessDate(DateTime::utc(2026, 10, 25, 2, 0), "2026-10-25");
  EXPECT_TRUE(DateUtils::isSameBusinessDay(firstHalfPastTwo, secondHalfPastTwo));

  const DateTime saturday = DateTime::local(2026, 10, 24, 12, 0);
  // 03:00 CEST on the 24th is 01:00 UTC and 03:00 CET on the 25th is 02:00 UTC the day after, 25
  // hours apart. A fixed 24 hours would end the day at 02:00 CET, inside the night.
  EXPECT_EQ(DateUtils::businessDayEnd(saturday).difference(DateUtils::businessDayStart(saturday)), hours(25));
  EXPECT_EQ(DateUtils::businessDayEnd(saturday).toUtc(), DateTime::utc(2026, 10, 25, 2, 0));
}

// ---------------------------------------------------------------------------------------------
// App clock.

class DateUtilsAppClock : public testing::Test {
 protected:
  // The offset outlives a single test, so each case puts back the value it found; otherwise later
  // tests would run at a pinned time.
  void SetUp() override { _saved = AppClock::offset(); }
  void TearDown() override { AppClock::setOffsetForTesting(_saved); }

  // Moves the app clock so that now() reads `target` (plus the few µs until it is read).
  static void pinNow(const DateTime& target) {
    AppClock::setOffsetForTesting(microseconds(0));
    // The offset is the distance from the real time to the target, so the app clock runs on from
    // the target instead of standing still.
    AppClock::setOffsetForTesting(target.difference(DateTime::now()));
  }

 private:
  microseconds _saved{0};
};

TEST_F(DateUtilsAppClock, TodayFollowsTheOffset) {
  struct Case {
    DateTime now;
    const char* today;
  };
  // The first target leaves 500 ms before the day turns at 03:00. The 400 ms limit below shows
  // when a slow run, rather than the clock, made that case fail.
  const Case cases[] = {
      {DateTime::local(2026, 5, 10, 2, 59, 59, 500), "2026-05-09"},
      {DateTime::local(2026, 5, 10, 3, 0, 0), "2026-05-10"},
      {DateTime::local(2027, 1, 1, 1, 30), "2026-12-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now.toIso8601String());
    pinNow(c.now);
    const DateTime now = AppClock::now();
    EXPECT_FALSE(now.isUtc());
    EXPECT_LT(now.difference(c.now), milliseconds(400));
    EXPECT_EQ(ymd(AppClock::today()), c.today);
  }
}

TEST_F(DateUtilsAppClock, AdvanceDaysAddsExactlyTwentyFourHours) {
  // Half a second before 03:00, the business date is still 9 May. Each advance keeps the wall time
  // here, so the date moves on by one: 11 May 02:59:59.5 belongs to the 10th, and 12 May
  // 02:59:59.5 to the 11th.
  pinNow(DateTime::local(2026, 5, 10, 2, 59, 59, 500));
  const microseconds before = AppClock::offset();
  AppClock::advanceDays();
  EXPECT_EQ(AppClock::offset() - before, microseconds(86'400'000'000));
  EXPECT_EQ(ymd(AppClock::today()), "2026-05-10");
  AppClock::advanceDays();
  EXPECT_EQ(AppClock::offset() - before, hours(48));
  EXPECT_EQ(ymd(AppClock::today()), "2026-05-11");
  // The two clocks are read one after the other, so their distance matches the offset only roughly
  // and is checked within 100 ms either way.
  const microseconds ahead = AppClock::now().difference(DateTime::now());
  EXPECT_GT(ahead, before + hours(48) - milliseconds(100));
  EXPECT_LT(ahead, before + hours(48) + milliseconds(100));
}

TEST_F(DateUtilsAppClock, AdvanceAcrossSpringForward) {
  ScopedTimeZone zone("Europe/Berlin");
  pinNow(DateTime::local(2026, 3, 28, 2, 30));  // night of 27 March, CET
  EXPECT_EQ(ymd(AppClock::today()), "2026-03-27");
  AppClock::advanceDays();  // 24 h later is 03:30 CEST on 29 March
  EXPECT_EQ(AppClock::now().hour(), 3);
  // One advance moves the business date by two: 24 hours from 02:30 CET skip the lost hour and end
  // past 03:00, so 28 March is never today.
  EXPECT_EQ(ymd(AppClock::today()), "2026-03-29");
}

TEST_F(DateUtilsAppClock, OffsetCannotBeSetOutsideTests) {
  unsetenv("VOKRA_TEST");
  EXPECT_THROW(AppClock::setOffsetForTesting(microseconds(0)), std::logic_error);
  // Must be back before TearDown, which sets the offset itself and would throw without the
  // variable. EXPECT_THROW does not leave the test when it fails, so this line is still reached.
  setenv("VOKRA_TEST", "1", 1);
}

// ---------------------------------------------------------------------------------------------
// The date-time value.

TEST(DateUtilsDateTime, CalendarFieldsCarryOver) {
  // The constructors accept fields outside their range and carry them into the next larger one:
  // day 0 of March is the last day of February, hour -1 is 23:00 the day before, and 1000 ms make
  // one second.
  struct Case {
    DateTime built, expected;
  };
  const Case cases[] = {
      {DateTime::local(2026, 3, 0), DateTime::local(2026, 2, 28)},
      {DateTime::local(2028, 3, 0), DateTime::local(2028, 2, 29)},
      {DateTime::local(2026, 1, 32), DateTime::local(2026, 2, 1)},
      {DateTime::local(2026, 13, 1), DateTime::local(2027, 1, 1)},
      {DateTime::local(2026, 0, 1), DateTime::local(2025, 12, 1)},
      {DateTime::local(2026, 12, 31, 24), DateTime::local(2027, 1, 1)},
      {DateTime::local(2026, 1, 1, -1), DateTime::local(2025, 12, 31, 23)},
      {DateTime::utc(2026, 1, 1, 0, 0, 0, 1000), DateTime::utc(2026, 1, 1, 0, 0, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.built.toIso8601String();
}

TEST(DateUtilsDateTime, UtcAndLocalFields) {
  ScopedTimeZone zone("Asia/Shanghai");
  const DateTime u = DateTime::utc(2026, 5, 9, 17, 30, 5, 123, 456);
  EXPECT_EQ(u.toIso8601String(), "2026-05-09T17:30:05.123456Z");
  EXPECT_EQ(u.toLocal().toIso8601String(), "2026-05-10T01:30:05.123456");
  EXPECT_EQ(u.toLocal().weekday(), 7);
  EXPECT_TRUE(u.isAtSameMomentAs(u.toLocal()));
  // Equality also compares the UTC flag, so the two forms of one instant are unequal. Comparing
  // instants takes isAtSameMomentAs, or toUtc() on both sides.
  EXPECT_NE(u, u.toLocal());
  EXPECT_EQ(DateTime::fromMillisecondsSinceEpoch(0, true).toIso8601String(), "1970-01-01T00:00:00.000Z");
  // Microseconds are written as six digits when there are any; the line above, with none, has
  // three.
  EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601String(), "1969-12-31T23:59:59.999999Z");
  // Rounds down rather than towards zero: one microsecond before the epoch lies in millisecond -1,
  // not 0.
  EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).millisecondsSinceEpoch(), -1);
}

TEST(DateUtilsDateTime, ParseIsoText) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* text;
    DateTime expected;
  };
  // A text with Z or an offset gives a UTC value with the offset taken off: 08:09:10+08:00 is
  // 00:09:10 UTC, and -0130 adds an hour and a half to give 09:39:10. Without one the value is
  // local. Fraction digits past the sixth are dropped, so .1234567 ends as 123 ms and 456 µs.
  const Case cases[] = {
      {"2024-03-05", DateTime::local(2024, 3, 5)},
      {"2024-03-05T08:09", DateTime::local(2024, 3, 5, 8, 9)},
      {"2024-03-05 08:09:10", DateTime::local(2024, 3, 5, 8, 9, 10)},
      {"2024-03-05T08:09:10.5", DateTime::local(2024, 3, 5, 8, 9, 10, 500)},
      {"2024-03-05T08:09:10.1234567", DateTime::local(2024, 3, 5, 8, 9, 10, 123, 456)},
      {"20240305T080910Z", DateTime::utc(2024, 3, 5, 8, 9, 10)},
      {"2024-03-05T08:09:10+08:00", DateTime::utc(2024, 3, 5, 0, 9, 10)},
      {"2024-03-05T08:09:10-0130", DateTime::utc(2024, 3, 5, 9, 39, 10)},
      {"2024-07-01T12:00:00.000", DateTime::local(2024, 7, 1, 12)},
      // Compact and mixed forms: the year takes four of the digits when more would leave the day short.
      {"20240305", DateTime::local(2024, 3, 5)},
      {"2024-0305T0809", DateTime::local(2024, 3, 5, 8, 9)},
      {"+2024-03-05", DateTime::local(2024, 3, 5)},
      {"2024-03-05T08:09:10,25", DateTime::local(2024, 3, 5, 8, 9, 10, 250)},
      {"2024-03-05T08:09:10 z", DateTime::utc(2024, 3, 5, 8, 9, 10)},
      {"2024-03-05T08:09 +05", DateTime::utc(2024, 3, 5, 3, 9)},
      {"2024-03-05T08:09 ", DateTime::local(2024, 3, 5, 8, 9)},
      {"2024-03-05\n", DateTime::local(2024, 3, 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTime::parse(c.text), c.expected) << c.text;
  }
  // Writing and reading back keeps the instant and the zone flag.
  for (const DateTime& d : {DateTime::local(2026, 10, 25, 2, 30, 1, 2, 3), DateTime::utc(1999, 12, 31, 23, 59, 59, 999)})
    EXPECT_EQ(DateTime::parse(d.toIso8601String()), d) << d.toIso8601String();

  // Parsing does not carry fields over as the constructors do: month 13 fails here, while
  // DateTime::local(2026, 13, 1) is January 2027. A space after a bare date or after Z fails too,
  // although one after a local time is accepted above.
  for (const char* bad : {"", "hello", "2024-13-01", "2024-02-30", "2024-03-05T25:00", "2024-03-05T08:60",
                          "2024-03-05X08:00", "2024-03-05T08:00+25:00", "2024/03/05", "2024-03-05 ", "2024-03-05T8:09",
                          "2024-03-05T08:09:10.", "2024-03-05T08:09+08:0", "2024-03-05T08:09+", "202-03-05",
                          "2024-03-05T08:09:10Z ", "２０２４-03-05"}) {
    EXPECT_THROW(DateTime::parse(bad), FormatError) << bad;
    EXPECT_FALSE(DateTime::tryParse(bad).has_value()) << bad;
  }
}

TEST(DateUtilsDateTime, TheLocalOffsetIsSteadyAwayFromItsChanges) {
  ScopedTimeZone zone("Europe/Berlin");
  const struct {
    DateTime at;
    // False within about two days of a change of offset, where local text may be ambiguous: both
    // instants marked 02:30 below write the same text. The fall back is at 01:00 UTC on 25
    // October, so 22 October 23:00 is 50 hours away and steady, and 23 October 02:00 is 47 hours
    // away and not.
    bool steady;
  } cases[] = {
      {DateTime::utc(2026, 7, 1, 12, 0), true},
      {DateTime::utc(2026, 10, 22, 23, 0), true},   // more than two days before the fall back
      {DateTime::utc(2026, 10, 23, 2, 0), false},   // less than two days before it
      {DateTime::utc(2026, 10, 25, 0, 30), false},  // the first 02:30
      {DateTime::utc(2026, 10, 25, 1, 30), false},  // the second 02:30
      {DateTime::utc(2026, 3, 29, 1, 30), false},   // the spring forward
      {DateTime::utc(2026, 4, 1, 12, 0), true},
  };
  for (const auto& c : cases) {
    const std::int64_t ms = c.at.millisecondsSinceEpoch();
    SCOPED_TRACE(c.at.toUtc().toIso8601String());
    EXPECT_EQ(DateTime::localOffsetSteadyAround(ms), c.steady);
    // Where it is steady, the local text names the instant.
    if (c.steady) EXPECT_EQ(DateTime::parse(c.at.toLocal().toIso8601String()), c.at.toLocal());
  }
  {
    // The same instant as the second 02:30 above is steady here, since this zone has no change
    // near it.
    ScopedTimeZone fixed("Asia/Shanghai");
    EXPECT_TRUE(DateTime::localOffsetSteadyAround(DateTime::utc(2026, 10, 25, 1, 30).millisecondsSinceEpoch()));
  }
  // The calendar starts with year 1, only a day before this value, so two days back there is no
  // date to compare with.
  EXPECT_FALSE(DateTime::localOffsetSteadyAround(DateTime::utc(1, 1, 2).millisecondsSinceEpoch())) << "the calendar's edge";
}

TEST(DateUtilsDateTime, OutsideTheCalendar) {
  // Multiplied by a thousand, this would not fit a 64-bit count of microseconds; it must end in an
  // exception, not in a wrapped instant.
  EXPECT_THROW(DateTime::fromMillisecondsSinceEpoch(INT64_MAX), std::out_of_range);
  EXPECT_THROW(DateTime::utc(10000, 1, 1), std::out_of_range);
  EXPECT_THROW(DateTime::local(0, 1, 1), std::out_of_range);
  EXPECT_NO_THROW(DateTime::local(9999, 12, 30));
}

}  // namespace
}  // namespace vokra
