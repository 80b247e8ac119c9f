// The business day (03:00 to 03:00 local time) in the daily statistics, the learning logs and the
// operations that raise a day's status, on a real database file with the app clock moved by its
// offset (tests run under Asia/Shanghai).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/db.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;

DateTime march(int day, int hour, int minute = 0) { return DateTime::local(2024, 3, day, hour, minute); }
// Stored times are whole seconds, so the milliseconds are cut off to match the text of a column.
std::string seconds(const DateTime& t) { return std::to_string(t.millisecondsSinceEpoch() / 1000); }

// The time under test reaches the DAOs in two ways: passed in as an argument, as for the counters,
// or read from the app clock, as for "today", which setNow() moves. Tests that change the TZ
// variable must put it back, because local dates in the code and in SQL both depend on it.
class StudyDayDaos : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    db = MyDatabase::instance();
  }
  void TearDown() override {
    // The offset outlives the fixture, so it is cleared here; otherwise the next test would start
    // at this one's time.
    AppClock::setOffsetForTesting({});
    DbFileTest::TearDown();
  }
  // The offset is the distance from the running clock to t, so app time is not frozen: it carries
  // on from t while the test runs.
  static void setNow(const DateTime& t) {
    AppClock::setOffsetForTesting({});
    AppClock::setOffsetForTesting(t.difference(DateTime::now()));
  }
  // "<date as yyyy-MM-dd>:<seconds>/<reviews>/<status>" for each of the user's rows, by date.
  std::string days(const std::string& user = "u1") {
    // A row without a status shows "-". Without the ifnull its text would be NULL, and
    // group_concat would leave the whole day out unnoticed.
    return scalar(
        "SELECT group_concat(d, ' ') FROM (SELECT strftime('%Y-%m-%d', date, 'unixepoch', 'localtime') || ':' "
        "|| study_seconds || '/' || review_count || '/' || ifnull(day_status, '-') AS d "
        "FROM user_study_daily_stats WHERE user_id = '" +
        user + "' ORDER BY date)");
  }
  // Rating, time, word and user are what the tests vary; the scheduling values are fixed filler.
  // The create time is the moment of the answer.
  void answer(const std::string& id, const std::string& word, std::int64_t rating, const DateTime& when,
              const std::string& user = "u1") {
    runUntilComplete(db->dao<LearningLogsDao>().saveEntity(LearningLog{.id = id,
                                                                       .userId = user,
                                                                       .wordId = word,
                                                                       .rating = rating,
                                                                       .stability = 1.5,
                                                                       .difficulty = 5,
                                                                       .elapsedDays = 0,
                                                                       .scheduledDays = 1,
                                                                       .createTime = when,
                                                                       .updateTime = when},
                                                           false));
  }
  UserStudyDailyStatsDao& stats() { return db->dao<UserStudyDailyStatsDao>(); }

  std::shared_ptr<MyDatabase> db;
};

TEST_F(StudyDayDaos, AnswersBeforeThreeOClockCountForThePreviousDay) {
  // The clock is set a minute after each answer. The answer at 23:50 on the 5th and those at 02:10
  // on the 6th fall in the same business day, so they end up in a single row with 2 reviews and 40
  // seconds.
  setNow(march(5, 23, 51));
  runUntilComplete(stats().incrementReviewCount("u1", march(5, 23, 50)));
  // Read while the clock still stands in the evening of the 5th. The later counters run at 02:11,
  // so a row time touched by them would differ from this one.
  const std::string created = seconds(AppClock::now());
  setNow(march(6, 2, 11));
  runUntilComplete(stats().incrementReviewCount("u1", march(6, 2, 10)));
  runUntilComplete(stats().incrementSeconds("u1", march(6, 2, 10), 40));
  EXPECT_EQ(days(), "2024-03-05:40/2/-");
  EXPECT_EQ(scalar("SELECT create_time || ' ' || update_time FROM user_study_daily_stats"), created + " " + created)
      << "counters leave the row's times alone";

  // Ten minutes past 03:00 the next business day has begun, and the first review creates its row.
  setNow(march(6, 3, 11));
  runUntilComplete(stats().incrementReviewCount("u1", march(6, 3, 10)));
  EXPECT_EQ(days(), "2024-03-05:40/2/- 2024-03-06:0/1/-");
  // Three counter calls on 5 March leave one entry, and even the call that created the row is
  // recorded as an update.
  EXPECT_EQ(scalar("SELECT group_concat(operate || ' ' || record_id, '; ') FROM "
                   "(SELECT * FROM user_db_logs ORDER BY create_time, rowid)"),
            "UPDATE u1|2024-03-05; UPDATE u1|2024-03-06");

  // Taking 5 from a count of 2 stops at 0, taking 0 leaves the 1 as it is, and 9 March has no row
  // and gets none.
  runUntilComplete(stats().decrementReviewCount("u1", march(5, 12), 5));
  runUntilComplete(stats().decrementReviewCount("u1", march(6, 12), 0));
  runUntilComplete(stats().decrementReviewCount("u1", march(9, 12), 1));
  EXPECT_EQ(days(), "2024-03-05:40/0/- 2024-03-06:0/1/-") << "never below 0; a missing day stays missing";
}

TEST_F(StudyDayDaos, TodaysAnswersAreThoseOfTheBusinessDay) {
  auto& logs = db->dao<LearningLogsDao>();
  // For u1 the logs a and b belong to 4 March, as b comes at 02:30, and c at exactly 03:00 opens 5
  // March. The log of u2 is there to show that other users are left out.
  answer("a", "w1", 3, march(4, 10));
  answer("b", "w2", 1, march(5, 2, 30));
  answer("c", "w1", 4, march(5, 3, 0));
  answer("d", "w3", 2, march(3, 23), "u2");

  // The same logs give another "today" once the clock passes 03:00: at 02:45 it is still 4 March
  // with ratings 3 and 1, at 03:05 it is 5 March with the 4.
  setNow(march(5, 2, 45));
  EXPECT_EQ(runUntilComplete(logs.getTodayRatings("u1")), (std::vector<std::int64_t>{3, 1}));
  setNow(march(5, 3, 5));
  EXPECT_EQ(runUntilComplete(logs.getTodayRatings("u1")), (std::vector<std::int64_t>{4}));

  auto ids = [](const std::vector<LearningLog>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.id;
    return out;
  };
  EXPECT_EQ(ids(runUntilComplete(logs.getInBusinessDay("u1", march(4, 23)))), "ab");
  EXPECT_EQ(ids(runUntilComplete(logs.getInBusinessDay("u1", march(4, 23), std::vector<std::string>{"w2", "w9"}))),
            "b");
  // An empty word list matches nothing, whereas leaving the list out, as above, means all words.
  EXPECT_EQ(ids(runUntilComplete(logs.getInBusinessDay("u1", march(4, 23), std::vector<std::string>{}))), "");
  // Without a time the day comes from the app clock, which stands at 03:05 on the 5th.
  EXPECT_EQ(ids(runUntilComplete(logs.getInBusinessDay("u1"))), "c");
  // The history runs from the newest answer to the oldest, so c comes before a.
  EXPECT_EQ(ids(runUntilComplete(logs.getHistory("u1", "w1"))), "ca");

  const auto grouped = runUntilComplete(logs.getRatingsGroupedByDay("u1"));
  ASSERT_EQ(grouped.size(), 2u);
  // The key of a group is local midnight of the business date, not the 03:00 at which that day
  // starts.
  EXPECT_EQ(grouped.begin()->first, DateTime::local(2024, 3, 4));
  EXPECT_EQ(grouped.begin()->second, (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(grouped.rbegin()->second, (std::vector<std::int64_t>{4}));

  // The filter narrows the delete to one word of one user: a and c go, while b (another word) and
  // d (another user) stay.
  runUntilComplete(logs.batchDeleteUserRecords("u1", json{{"wordId", "w1"}}));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM learning_logs ORDER BY id)"), "b,d");
}

// The ratings grouped by business day agree with the business date of each log, across day starts,
// logs at midnight and on the day start exactly, and a change to summer time (Europe/Berlin, 31 March).
TEST_F(StudyDayDaos, RatingsGroupByTheBusinessDateOfEachLog) {
  for (const char* zone : {"Asia/Shanghai", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    // Changing the variable is not enough by itself; tzset makes the C library take over the new
    // zone.
    setenv("TZ", zone, 1);
    tzset();
    // Log ids start again at g0 for each zone, so the logs of the previous zone have to go first.
    runUntilComplete(db->dao<LearningLogsDao>().batchDeleteUserRecords("u1", std::nullopt));
    std::vector<std::pair<DateTime, std::int64_t>> logged;
    int n = 0;
    auto log = [&](const DateTime& when) {
      // Ratings cycle through 1 to 4, so a log put in the wrong day or the wrong place usually
      // changes the list compared at the end.
      const std::int64_t rating = 1 + n % 4;
      answer("g" + std::to_string(n++), "w1", rating, when);
      logged.emplace_back(when, rating);
    };
    for (int day = 29; day <= 30; ++day) {
      log(march(day, 0));  // midnight
      log(march(day, 2, 59));
      log(march(day, 3));  // the day start
      log(DateTime::local(2024, 3, day, 3, 0, 1));
    }
    // Off the whole minute, so that consecutive logs share the day worked out once.
    for (int i = 0; i < 28; ++i) log(march(29, 1).add(std::chrono::seconds(97 * 60 * i + 17)));
    // In Berlin the business day of 30 March lasts 23 hours: the second log is of 31 March, although
    // it comes less than a day after the start of the first one's day.
    log(DateTime::local(2024, 3, 31, 1, 30, 30));
    log(DateTime::local(2024, 3, 31, 3, 20, 30));
    log(march(31, 3));
    // The logs were written out of time order: the 97-minute series goes back to the 29th, and the
    // last log is earlier than the one before it. The expected lists need time order.
    std::stable_sort(logged.begin(), logged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<DateTime, std::vector<std::int64_t>> expected;  // each day's ratings in time order
    // The expectation applies the rule to each log on its own, so any shortcut in the grouping
    // must agree with it. The dates themselves are written out in the table of the next test.
    for (const auto& [when, rating] : logged) expected[DateUtils::businessDate(when)].push_back(rating);
    EXPECT_EQ(runUntilComplete(db->dao<LearningLogsDao>().getRatingsGroupedByDay("u1")), expected);
  }
  // The other tests count on this zone, so it is put back once the loop is done.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
}

// Each bound of the business day, probed by a log on either side of it with another log of the same
// day just before, so that a day worked out once and reused for the following logs is caught too:
// midnight exactly (its own date), the last second before 03:00 and 03:00 itself, 02:30 and 03:30
// against a day start off by an hour, days without logs in between, and the days of 23 and 25 hours
// around the clock changes, in Berlin (02:00/03:00) and in Havana (where midnight is skipped in spring
// and occurs twice in autumn).
struct DayBoundProbe {
  // A wall time in the zone of its case, in the year 2024.
  int month, day, hour, minute, second;
  bool earlierOfTwo;  // the first of a wall time that occurs twice (summer time)
  // The date is written out by hand, so the expectation does not depend on the code that computes
  // it.
  int expectedMonth, expectedDay;
};
struct DayBoundCase {
  const char* zone;
  std::vector<DayBoundProbe> probes;
};

// The clocks do not change in May in any of the three zones, so the same expectations fit all of
// them. Midnight exactly on the 6th belongs to the 6th, but one second later belongs to the 5th,
// until 03:00. No probe falls on the 10th.
std::vector<DayBoundProbe> probesOfEveryZone() {
  return {
      {5, 5, 12, 0, 0, false, 5, 5},   {5, 5, 23, 59, 59, false, 5, 5}, {5, 6, 0, 0, 0, false, 5, 6},
      {5, 6, 0, 0, 1, false, 5, 5},    {5, 6, 2, 30, 0, false, 5, 5},   {5, 6, 2, 59, 59, false, 5, 5},
      {5, 6, 3, 0, 0, false, 5, 6},    {5, 6, 3, 30, 0, false, 5, 6},   {5, 7, 3, 0, 0, false, 5, 7},
      {5, 9, 2, 0, 0, false, 5, 8},    {5, 9, 10, 0, 0, false, 5, 9},   {5, 12, 2, 59, 59, false, 5, 11},
      {5, 12, 3, 0, 0, false, 5, 12},
  };
}

// One line for each day, such as "2024-05-05: 1 2", which makes a failed comparison readable.
std::string groupedText(const std::map<DateTime, std::vector<std::int64_t>>& days) {
  std::string out;
  for (const auto& [date, ratings] : days) {
    out += date.toIso8601String().substr(0, 10) + ":";
    for (const auto r : ratings) out += " " + std::to_string(r);
    out += "\n";
  }
  return out;
}

TEST_F(StudyDayDaos, RatingsGroupedByDayHoldEveryBoundOfTheBusinessDay) {
  std::vector<DayBoundCase> cases = {
      {"Asia/Shanghai", {}},
      {"Europe/Berlin",
       {
           // 30 March lasts 23 hours: 02:00 is skipped on the 31st.
           {3, 30, 12, 0, 0, false, 3, 30},
           {3, 31, 1, 59, 59, false, 3, 30},
           {3, 31, 3, 0, 0, false, 3, 31},
           {3, 31, 3, 30, 0, false, 3, 31},
           {4, 1, 2, 30, 0, false, 3, 31},
           {4, 1, 3, 0, 0, false, 4, 1},
           // 26 October lasts 25 hours: 02:00 to 03:00 comes twice on the 27th.
           {10, 26, 12, 0, 0, false, 10, 26},
           {10, 27, 2, 30, 0, true, 10, 26},
           {10, 27, 2, 30, 0, false, 10, 26},
           {10, 27, 2, 59, 59, false, 10, 26},
           {10, 27, 3, 0, 0, false, 10, 27},
           {10, 27, 12, 0, 0, false, 10, 27},
       }},
      {"America/Havana",
       {
           // No midnight on 10 March: 00:00 becomes 01:00.
           {3, 9, 12, 0, 0, false, 3, 9},
           {3, 10, 1, 0, 0, false, 3, 9},
           {3, 10, 3, 0, 0, false, 3, 10},
           // Midnight twice on 3 November: 01:00 becomes 00:00 again.
           {11, 2, 12, 0, 0, false, 11, 2},
           {11, 3, 0, 0, 0, true, 11, 3},
           {11, 3, 0, 30, 0, true, 11, 2},
           {11, 3, 0, 0, 0, false, 11, 3},
           {11, 3, 0, 30, 0, false, 11, 2},
           {11, 3, 2, 59, 59, false, 11, 2},
           {11, 3, 3, 0, 0, false, 11, 3},
       }},
  };
  const char* const before = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be good after setenv changes
  // the variable.
  const std::string previousZone = before ? before : "";
  // A reference, since the shared probes are appended to the case inside the loop.
  for (auto& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    for (const auto& p : probesOfEveryZone()) c.probes.push_back(p);
    runUntilComplete(db->dao<LearningLogsDao>().batchDeleteUserRecords("u1", std::nullopt));
    std::vector<std::pair<DateTime, std::int64_t>> logged;
    std::map<DateTime, std::vector<std::pair<DateTime, std::int64_t>>> expectedDays;
    for (std::size_t i = 0; i < c.probes.size(); ++i) {
      const auto& p = c.probes[i];
      DateTime at = DateTime::local(2024, p.month, p.day, p.hour, p.minute, p.second);
      // This counts on DateTime::local choosing the later of two equal wall times, so that one
      // hour less is the earlier one. If it chose the earlier, 00:30 in Havana would become 23:30
      // of the day before, and the check below would stop the test.
      if (p.earlierOfTwo) at = at.subtract(std::chrono::hours(1));
      const auto f = at.fields();
      // This also catches a wall time that the zone skips, which would come back with other fields
      // than the probe asked for.
      ASSERT_EQ(std::vector<int>({f.month, f.day, f.hour, f.minute, f.second}),
                std::vector<int>({p.month, p.day, p.hour, p.minute, p.second}))
          << "probe " << i << " is not at its wall time";
      const DateTime expectedDate = DateTime::local(2024, p.expectedMonth, p.expectedDay);
      // The table and the rule have to agree first; after that, a difference in the grouped result
      // points to the grouping and not to a mistaken probe.
      ASSERT_EQ(DateUtils::businessDate(at), expectedDate) << "probe " << i << " expects another date than the rule";
      const std::int64_t rating = 1 + static_cast<std::int64_t>(i % 4);
      answer("p" + std::to_string(i), "w1", rating, at);
      // The time is kept beside the rating because the May probes are appended after those of the
      // zone, even after the October and November ones, so insertion order is not time order.
      expectedDays[expectedDate].emplace_back(at, rating);
    }
    std::map<DateTime, std::vector<std::int64_t>> expected;
    // The map already orders the days; within a day the ratings are sorted by time, the order the
    // grouped result is expected to have.
    for (auto& [date, day] : expectedDays) {
      std::stable_sort(day.begin(), day.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [at, rating] : day) expected[date].push_back(rating);
    }
    const auto grouped = runUntilComplete(db->dao<LearningLogsDao>().getRatingsGroupedByDay("u1"));
    // The text comes first for a readable difference; the comparison after it is the stricter one.
    EXPECT_EQ(groupedText(grouped), groupedText(expected));
    EXPECT_EQ(grouped, expected);  // the dates themselves, not only their text
  }
  if (previousZone.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", previousZone.c_str(), 1);
  }
  tzset();
}

TEST_F(StudyDayDaos, HeatMapsCoverThirtyBusinessDaysAndPreferTheDailyStatistics) {
  auto& logs = db->dao<LearningLogsDao>();
  // With 31 March as today, thirty business days reach back to 2 March. The first two logs lie on
  // either side of that day's 03:00 start.
  setNow(march(31, 12));
  answer("old", "w1", 3, march(2, 2, 59));  // business day 1 March: outside the window
  answer("edge", "w1", 3, march(2, 3, 0));  // 2 March, the window's first day
  for (int i = 0; i < 5; ++i) answer("r" + std::to_string(i), "w1", 3, march(30, 10, i));
  answer("s", "w2", 1, march(31, 1));  // still 30 March
  answer("t", "w2", 4, march(31, 9));

  auto text = [](const std::vector<HeatMapDay>& rows) {
    std::string out;
    for (const auto& r : rows) out += (out.empty() ? "" : " ") + r.toJson().dump();
    return out;
  };
  // Word counts are of distinct words: on 30 March the five answers for w1 and the one for w2 make
  // 2, while the review count below is 6.
  EXPECT_EQ(text(runUntilComplete(logs.getDailyWordCounts("u1"))),
            R"({"day":"2024-03-02","count":1} {"day":"2024-03-30","count":2} {"day":"2024-03-31","count":1})");
  const std::string fromLogs = text(runUntilComplete(logs.getDailyReviewCounts("u1")));
  EXPECT_EQ(fromLogs,
            R"({"day":"2024-03-02","count":1} {"day":"2024-03-30","count":6} {"day":"2024-03-31","count":1})");

  // One statistics row in the window and only statistics rows count, with their stored counters.
  runUntilComplete(stats().incrementSeconds("u1", march(1, 12), 99));  // outside the window
  EXPECT_EQ(text(runUntilComplete(logs.getDailyReviewCounts("u1"))), fromLogs);
  runUntilComplete(stats().incrementSeconds("u1", march(20, 12), 600));
  runUntilComplete(stats().incrementReviewCount("u1", march(20, 13)));
  // The row of 20 March is now the only day shown. The days known from the logs drop out instead
  // of being merged in.
  EXPECT_EQ(text(runUntilComplete(logs.getDailyReviewCounts("u1"))), R"({"day":"2024-03-20","count":1,"seconds":600})");
  // The number of days includes today: 12 days back from 31 March begin on the 20th, 11 days begin
  // on the 21st and miss the row.
  EXPECT_EQ(runUntilComplete(stats().getRecentStats("u1", 12)).size(), 1u);
  EXPECT_EQ(runUntilComplete(stats().getRecentStats("u1", 11)).size(), 0u);
}

TEST_F(StudyDayDaos, TheDayStatusOnlyRises) {
  using S = UserDayStatus;
  struct Case {
    const char* name;
    bool counterFirst;  // the day's row was made by a counter (no status yet)
    std::vector<S> steps;
    const char* status;
  };
  // Taken together, the cases fix the order from low to high as NOT_LOGIN, LOGGEDIN, STUDIED,
  // DAKAED, with a missing status below them all.
  const Case cases[] = {
      {"logged in, then studied", false, {S::loggedIn, S::studied}, "STUDIED"},
      {"checked in stays checked in", false, {S::dakaed, S::studied, S::loggedIn}, "DAKAED"},
      {"studied is not lowered by a log-in", false, {S::studied, S::loggedIn}, "STUDIED"},
      {"a counter's row takes any first status", true, {S::notLogin}, "NOT_LOGIN"},
      {"not logged in never overwrites", true, {S::loggedIn, S::notLogin}, "LOGGEDIN"},
      {"a new day may start as not logged in", false, {S::notLogin, S::notLogin, S::loggedIn}, "LOGGEDIN"},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A user of its own for each case keeps the rows apart, although all of them use 5 March.
    const std::string user = "u" + std::to_string(++n);
    if (k.counterFirst) runUntilComplete(stats().incrementSeconds(user, march(5, 9), 30));
    for (S s : k.steps) runUntilComplete(stats().updateDayStatus(user, march(5, 10), s));
    EXPECT_EQ(scalar("SELECT day_status FROM user_study_daily_stats WHERE user_id = '" + user + "'"), k.status);
  }
  // "STUDIED" and "DAKAED" days are learned days.
  EXPECT_EQ(runUntilComplete(stats().getLearnedDaysCount("u1")), 1);
  runUntilComplete(stats().updateDayStatus("u1", march(7, 10), S::dakaed));
  runUntilComplete(stats().updateDayStatus("u1", march(8, 10), S::loggedIn));
  EXPECT_EQ(runUntilComplete(stats().getLearnedDaysCount("u1")), 2);
  EXPECT_EQ(runUntilComplete(stats().getLearnedDaysCount("nobody")), 0);
}

TEST_F(StudyDayDaos, OperationsRaiseTheStatusOfTheirBusinessDay) {
  auto& opers = db->dao<UserOpersDao>();
  auto oper = [](std::string id, std::string type, DateTime when) {
    return UserOper{
        .id = id, .userId = "u1", .operType = type, .operTime = when, .createTime = when, .updateTime = when};
  };
  runUntilComplete(opers.saveUserOper(oper("o1", "THROW_DICE", march(5, 9)), true));
  EXPECT_EQ(days(), "NULL") << "a dice throw raises no status";

  // The log-in at 02:00 on the 6th counts for the 5th. The last argument, false, keeps the save
  // out of the change log, as the list of entries further down shows, but not from raising the
  // status.
  runUntilComplete(opers.saveUserOper(oper("o2", "LOGIN", march(6, 2)), false));
  EXPECT_EQ(days(), "2024-03-05:0/0/LOGGEDIN") << "also when applied by the sync, on the business day";

  runUntilComplete(opers.saveUserOper(oper("o3", "START_LEARN", march(5, 11)), true));
  // The same id is saved again as a log-in at noon. The row is updated, yet the day stays at
  // STUDIED, which o3 had raised it to.
  auto again = oper("o2", "LOGIN", march(5, 12));
  again.remark = "再次";
  again.createTime = march(5, 12);
  runUntilComplete(opers.saveUserOper(again, true));
  EXPECT_EQ(days(), "2024-03-05:0/0/STUDIED");
  EXPECT_EQ(scalar("SELECT create_time || ' ' || remark FROM user_opers WHERE id = 'o2'"),
            seconds(march(6, 2)) + " 再次")
      << "an update keeps the create time";
  // The first save of o2 is missing here; its second one is recorded as an insert even though the
  // row already existed.
  EXPECT_EQ(scalar("SELECT group_concat(operate || ' ' || record_id, '; ') FROM (SELECT * FROM user_db_logs WHERE "
                   "tbl_name = 'userOpers' ORDER BY create_time, rowid)"),
            "INSERT o1; INSERT o3; INSERT o2");

  // At 01:00 on the 7th the business day is still the 6th, so both recorded operations land there.
  // Starting to learn gives u2 STUDIED without a log-in before it.
  setNow(march(7, 1));
  runUntilComplete(opers.recordLogin("u1"));
  runUntilComplete(opers.recordStartLearn("u2"));
  EXPECT_EQ(days(), "2024-03-05:0/0/STUDIED 2024-03-06:0/0/LOGGEDIN");
  EXPECT_EQ(days("u2"), "2024-03-06:0/0/STUDIED");
  // The newest operation comes first: the log-in just recorded stands before o1 to o3.
  EXPECT_EQ(runUntilComplete(opers.getUserOpers("u1")).front().remark, "自动登录");
  EXPECT_EQ(runUntilComplete(opers.getUserOpers("u2")).front().remark, "开始学习");
}

TEST_F(StudyDayDaos, TheBackfillRebuildsStatusesFromCheckInsAndOperations) {
  auto& opers = db->dao<UserOpersDao>();
  runUntilComplete(db->dao<DakasDao>().saveDaka(
      Daka{.userId = "u1", .forLearningDate = DateTime::local(2024, 3, 5), .createTime = march(5, 22)}, false));
  runUntilComplete(opers.saveUserOper(
      UserOper{
          .id = "o1", .userId = "u1", .operType = "START_LEARN", .operTime = march(6, 9), .createTime = march(6, 9)},
      false));
  // Saving an operation already raises the day's status, so the rows and entries left so far are
  // removed; what is found afterwards was made by the backfill.
  runUntilComplete(db->connection())->exec("DELETE FROM user_study_daily_stats; DELETE FROM user_db_logs;");

  runUntilComplete(stats().backfillStats("u1"));
  // The check-in gives its learning date DAKAED, the operation gives its business day STUDIED, and
  // each of the two rows is recorded in the change log.
  EXPECT_EQ(days(), "2024-03-05:0/0/DAKAED 2024-03-06:0/0/STUDIED");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'userStudyDailyStats'"), "2");
  EXPECT_TRUE(session.logged(LogLevel::info, "用户 u1 的每日学习统计数据回填完成"));
}

TEST_F(StudyDayDaos, TheServersBulkDeleteOfDailyStatisticsNamesOneDay) {
  for (int d : {4, 5}) runUntilComplete(stats().incrementSeconds("u1", march(d, 12), 10));
  runUntilComplete(stats().incrementSeconds("u2", march(5, 12), 10));

  // A date given as a number or as text that is not a date makes the call throw. The third filter,
  // with a second key beside the date, returns normally but deletes nothing, even though a row
  // with 10 seconds exists.
  EXPECT_ANY_THROW(runUntilComplete(stats().batchDeleteUserRecords("u1", json{{"date", 1709568000000LL}})));
  EXPECT_ANY_THROW(runUntilComplete(stats().batchDeleteUserRecords("u1", json{{"date", "yesterday"}})));
  runUntilComplete(stats().batchDeleteUserRecords("u1", json{{"date", "2024-03-05"}, {"studySeconds", 10}}));
  EXPECT_EQ(days(), "2024-03-04:10/0/- 2024-03-05:10/0/-") << "a filter that cannot be applied deletes nothing";

  // 16:00 UTC on the 4th is midnight of the 5th in Shanghai, so the row of 5 March goes and that
  // of the 4th stays.
  runUntilComplete(stats().batchDeleteUserRecords("u1", json{{"date", "2024-03-04T16:00:00Z"}}));
  EXPECT_EQ(days(), "2024-03-04:10/0/-");
  // Without a filter the rest of the user's rows are deleted; those of u2 are not touched.
  runUntilComplete(stats().batchDeleteUserRecords("u1"));
  EXPECT_EQ(days(), "NULL");
  EXPECT_EQ(days("u2"), "2024-03-05:10/0/-");
}

}  // namespace
}  // namespace vokra
