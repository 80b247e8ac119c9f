// The learning-log repair on a real database file: duplicates deleted with their change-log entries,
// the daily review counts, counters and FSRS state they inflated corrected, the per-run limit with its
// resumption at the next start, and a failure that leaves everything as it was.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/global.h"
#include "app/db/tables/learning.h"
#include "app/services/prefs.h"
#include "app/services/integrity/learning_log_repair.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// 2024-06-01 10:00 in Shanghai: today's business date is 2024-06-01.
const std::int64_t kNowS = 1717207200;
// Shanghai has no daylight saving time, so this is 10:00 on 2024-05-31, well inside the previous
// business day.
const std::int64_t kYesterdayS = kNowS - 86400;
// Local dates are read once the test process has fixed its time zone, not at static initialisation.
DateTime today() { return DateTime::local(2024, 6, 1); }
DateTime yesterday() { return DateTime::local(2024, 5, 31); }

// Sets the app clock to a fixed day, seeds logs, words and daily counts, runs the repair on the
// database and reads the tables back as short strings.
class LearningLogRepairFile : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The offset is the fixed time less the real one. The clock is moved, not stopped, so it runs
    // on from 10:00, far enough from midnight for the date to hold during a test.
    AppClock::setOffsetForTesting(test::atSecond(kNowS).difference(DateTime::now()));
  }
  void TearDown() override {
    // The offset is static and would otherwise carry over into later tests of the process.
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // Logs inserted in one transaction, in the given order (the row order). A log's FSRS values, like a
  // word's, all follow from its stability.
  struct Log {
    // A log with stability 4.5 gets difficulty 9.5, elapsed days 4, as the cast cuts the fraction,
    // and scheduled days 8. A kept log can thus be recognised by its stability alone.
    std::string id, word;
    std::int64_t atS;
    double stability = 1.0;
    std::string user = "u1";
  };
  void logs(const std::vector<Log>& rows) {
    SQLite::Transaction tx(*c);
    for (const auto& r : rows) {
      db->learningLogs().insert(LearningLog{.id = r.id, .userId = r.user, .wordId = r.word, .rating = 3,
                                            .stability = r.stability, .difficulty = r.stability + 5,
                                            .elapsedDays = static_cast<std::int64_t>(r.stability),
                                            .scheduledDays = static_cast<std::int64_t>(r.stability) * 2,
                                            .createTime = test::atSecond(r.atS), .updateTime = test::atSecond(r.atS)});
    }
    tx.commit();
  }
  // The default stability of 9.0 differs from that of the logs used here, so a state taken over
  // from a log shows at once. The parameter today is a count and hides the function of that name.
  void word(const std::string& wordId, std::int64_t learned, std::int64_t today, double stability = 9.0,
            const std::string& user = "u1") {
    db->learningWords().insert(LearningWord{
        .userId = user, .wordId = wordId, .addDay = 1, .addTime = test::atSecond(kYesterdayS),
        .learningOrder = 1, .batchId = 1, .stability = stability, .difficulty = stability + 5,
        .elapsedDays = static_cast<std::int64_t>(stability), .scheduledDays = static_cast<std::int64_t>(stability) * 2,
        .isTodayNewWord = false, .learnedTimes = learned, .todayLearnedTimes = today,
        .createTime = test::atSecond(kYesterdayS), .updateTime = test::atSecond(kYesterdayS)});
  }
  void dayStat(const DateTime& date, std::int64_t reviews) {
    db->userStudyDailyStats().insert(UserStudyDailyStat{.userId = "u1", .date = date, .studySeconds = 60,
                                                        .reviewCount = reviews, .createTime = date,
                                                        .updateTime = date});
  }
  // A word counts as mastered for the repair through its row in this book of "u1", not through a
  // field of the learning word.
  void masteredBook(const std::vector<std::string>& wordIds) {
    db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握",
                            .wordCount = static_cast<std::int64_t>(wordIds.size()), .ownerId = "u1", .visible = true,
                            .createTime = today(), .updateTime = today()});
    std::int64_t seq = 0;
    for (const auto& w : wordIds)
      db->dictWords().insert(DictWord{.dictId = "m", .wordId = w, .seq = ++seq, .unit = 0, .createTime = today(),
                                      .updateTime = today()});
  }
  LearningLogRepairRun run() { return runUntilComplete(LearningLogRepair::repairDuplicateLearningLogs(*db)); }
  // "<learned>/<today> s=<stability>" of the learning word.
  std::string state(const std::string& wordId) {
    // SQLite writes a real number with its fraction, so the result looks like "3/1 s=4.0 d=9.0".
    return scalar("SELECT learned_times || '/' || today_learned_times || ' s=' || stability || ' d=' || difficulty "
                  "FROM learning_words WHERE word_id = '" + wordId + "'");
  }
  std::string logIds() { return scalar("SELECT group_concat(id, ',') FROM (SELECT id FROM learning_logs ORDER BY id)"); }
  std::string reviews(const DateTime& date) {
    // The column holds seconds, so the local midnight in milliseconds is divided by 1000.
    return scalar("SELECT review_count FROM user_study_daily_stats WHERE date = " +
                  std::to_string(date.millisecondsSinceEpoch() / 1000));
  }

  test::PrefsHome prefsHome;
};

TEST_F(LearningLogRepairFile, ThreeLogsInOneSecondLoseTheTwoLaterRows) {
  logs({{"L1", "w1", kNowS - 60, 4.0}, {"L2", "w1", kNowS - 60, 4.5}, {"L3", "w1", kNowS - 60, 5.0},
        {"L4", "w2", kNowS - 60, 2.0}});
  word("w1", 5, 3);
  word("w2", 1, 1, 2.0);  // already what its only log says
  dayStat(today(), 10);

  // w2 counts as affected though it has no duplicates: once a user has some, the user's other
  // words with logs are gone through as well. It already agrees with its log, so the change log
  // below has no update for it.
  EXPECT_EQ(run(), (LearningLogRepairRun{.affectedWords = 2, .completed = true, .deletedLogs = 2}));
  EXPECT_EQ(logIds(), "L1,L4");
  EXPECT_EQ(state("w1"), "3/1 s=4.0 d=9.0") << "counters lowered, FSRS from the kept log";
  // The count of the day drops by the two deleted logs, from 10 to 8.
  EXPECT_EQ(reviews(today()), "8");
  EXPECT_EQ(changeLogSummary(),
            "DELETE learningLogs L2; DELETE learningLogs L3; UPDATE userStudyDailyStats u1|2024-06-01; "
            "UPDATE learningWords u1-w1");
  // The entry of a deletion carries the id alone, not the fields of the deleted row.
  EXPECT_EQ(record("L2"), (nlohmann::json{{"id", "L2"}}));
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), false);
}

TEST_F(LearningLogRepairFile, WhatTheDuplicatesInflatedIsLoweredByTheirOwnDays) {
  struct Case {
    const char* name;
    std::vector<Log> logs;
    std::int64_t learned, today, dayReviews;
    std::vector<std::string> mastered;
    std::string wordAfter, todayReviewsAfter, yesterdayReviewsAfter;
  };
  const std::int64_t t = kNowS - 60, y = kYesterdayS;
  // In the first case five duplicates of today lower 6 to 1 in total, while 4 and 3 would fall
  // below zero and stop at 0. In the second the duplicate is yesterday's: the total goes from 4 to
  // 3 and yesterday from 7 to 6, today's numbers stay, and the state comes from the latest log,
  // with stability 6.0. In the third the counters fall, but the state remains at 9.0.
  const std::vector<Case> cases = {
      {"five duplicates today floor a count of 3",
       {{"a", "w1", t, 3.0}, {"b", "w1", t}, {"c", "w1", t}, {"d", "w1", t}, {"e", "w1", t}, {"f", "w1", t}},
       6, 4, 3, {}, "1/0 s=3.0 d=8.0", "0", "7"},
      {"only yesterday's duplicates keep today's progress",
       {{"a", "w1", y, 3.0}, {"b", "w1", y}, {"c", "w1", t + 5, 6.0}},
       4, 2, 3, {}, "3/2 s=6.0 d=11.0", "3", "6"},
      {"a mastered word keeps its FSRS state",
       {{"a", "w1", t, 3.0}, {"b", "w1", t}}, 4, 2, 3, {"w1"}, "3/1 s=9.0 d=14.0", "2", "7"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases reuse the same ids, so the tables are emptied first, the change log included.
    c->exec("DELETE FROM learning_logs; DELETE FROM learning_words; DELETE FROM user_study_daily_stats; "
            "DELETE FROM dict_words; DELETE FROM dicts; DELETE FROM user_db_logs");
    logs(k.logs);
    word("w1", k.learned, k.today);
    dayStat(today(), k.dayReviews);
    dayStat(yesterday(), 7);
    // Without mastered words the book itself is not created, so the first two cases also run for a
    // user who has none.
    if (!k.mastered.empty()) masteredBook(k.mastered);
    const auto r = run();
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.affectedWords, 1);
    EXPECT_EQ(state("w1"), k.wordAfter);
    EXPECT_EQ(reviews(today()), k.todayReviewsAfter);
    EXPECT_EQ(reviews(yesterday()), k.yesterdayReviewsAfter);
  }
}

TEST_F(LearningLogRepairFile, WithoutDuplicatesNothingIsWritten) {
  // L1 and L2 are ten seconds apart, and L3 shares its second with L1 but belongs to another word;
  // neither makes a pair.
  logs({{"L1", "w1", kNowS - 100, 4.0}, {"L2", "w1", kNowS - 90, 4.5}, {"L3", "w2", kNowS - 100}});
  word("w1", 2, 2, 1.0);  // would be re-derived if the user had duplicates
  EXPECT_EQ(run(), (LearningLogRepairRun{.affectedWords = 0, .completed = true, .deletedLogs = 0}));
  EXPECT_EQ(logIds(), "L1,L2,L3");
  EXPECT_EQ(state("w1"), "2/2 s=1.0 d=6.0");
  EXPECT_EQ(changeLogSummary(), "NULL");
  // The mark is written as false even when there was nothing to do.
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), false);
}

TEST_F(LearningLogRepairFile, EachUserIsRepairedAndAWordWithoutItsRowIsSkipped) {
  // Both users have logs of w1 in the same second, which are not duplicates of each other: one log
  // is kept for each user. The surplus log of w2 is deleted although there is no learning word to
  // correct.
  logs({{"a1", "w1", kNowS, 3.0, "u1"}, {"a2", "w1", kNowS, 1.0, "u1"}, {"b1", "w1", kNowS, 7.0, "u2"},
        {"b2", "w1", kNowS, 1.0, "u2"}, {"b3", "w2", kNowS, 1.0, "u2"}, {"b4", "w2", kNowS, 1.0, "u2"}});
  word("w1", 2, 2, 1.0, "u1");
  word("w1", 2, 2, 1.0, "u2");  // u2 has no row of w2
  EXPECT_EQ(run(), (LearningLogRepairRun{.affectedWords = 3, .completed = true, .deletedLogs = 3}));
  EXPECT_EQ(logIds(), "a1,b1,b3");
  EXPECT_EQ(scalar("SELECT group_concat(user_id || ':' || learned_times || ':' || stability, ' ') FROM "
                   "(SELECT * FROM learning_words ORDER BY user_id)"),
            "u1:1:3.0 u2:1:7.0");
}

TEST_F(LearningLogRepairFile, ARunStopsAt5000AndTheNextStartFinishes) {
  std::vector<Log> rows;
  for (int i = 0; i < 5001; ++i) {
    char id[16];
    // The zero padding makes the order of the ids as text equal to their numeric order, so w05000
    // is the last word by either and the one beyond the limit of 5000.
    std::snprintf(id, sizeof id, "w%05d", i);
    rows.push_back({std::string(id) + "-kept", id, kNowS - 60, 4.0});
    rows.push_back({std::string(id) + "-dup", id, kNowS - 60, 8.0});
  }
  logs(rows);
  word("w00000", 2, 2, 1.0);
  word("w05000", 2, 2, 1.0);  // the word the limit cuts

  // Each of the 5001 words has one duplicate, so the limit leaves one over and the run reports
  // itself as not completed.
  EXPECT_EQ(run(), (LearningLogRepairRun{.affectedWords = 5001, .completed = false, .deletedLogs = 5000}));
  // 10002 logs less 5000 leave 5002: the 5001 kept ones and one duplicate.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs"), "5002");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs WHERE operate = 'DELETE'"), "5000");
  EXPECT_EQ(state("w00000"), "1/1 s=4.0 d=9.0");
  EXPECT_EQ(state("w05000"), "2/2 s=1.0 d=6.0") << "the cut word waits for the resumed run";
  // The mark is what tells the next start that work is left.
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), true);

  // Stands for a new start of the app, so the mark has to come from what was stored.
  test::PrefsHome::restart();
  runUntilComplete(LearningLogRepair::resumePendingIfNeeded());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs"), "5001");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs WHERE id = 'w05000-dup'"), "0");
  EXPECT_EQ(state("w05000"), "1/1 s=4.0 d=9.0");
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), false);

  // Completed: a later start does not run again.
  logs({{"late1", "w1", kNowS}, {"late2", "w1", kNowS}});
  runUntilComplete(LearningLogRepair::resumePendingIfNeeded());
  // The two logs share user, word and second, so a run would have deleted one. Both remain because
  // the mark is false and the resumption ends without a run.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs WHERE id LIKE 'late%'"), "2");
}

TEST_F(LearningLogRepairFile, AFailureChangesNothingAndKeepsThePendingMark) {
  logs({{"L1", "w1", kNowS, 4.0}, {"L2", "w1", kNowS}, {"L3", "w2", kNowS}, {"L4", "w2", kNowS}});
  word("w1", 5, 3);
  dayStat(today(), 10);
  // The mark is set beforehand, so the test can show that a failed run does not clear it.
  runUntilComplete(Prefs::write(LearningLogRepair::kPendingPref, true));
  // Only deletions of w2's logs are refused, while those of w1 would go through. Since w1 must
  // also be unchanged afterwards, the repair has to be one transaction over all words.
  c->exec("CREATE TRIGGER refuse_w2 BEFORE DELETE ON learning_logs WHEN OLD.word_id = 'w2' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_THROW(run(), std::exception);
  EXPECT_EQ(logIds(), "L1,L2,L3,L4");
  EXPECT_EQ(state("w1"), "5/3 s=9.0 d=14.0");
  EXPECT_EQ(reviews(today()), "10");
  // The change-log entries belong to the same transaction; one left behind would report a deletion
  // that never took place.
  EXPECT_EQ(changeLogSummary(), "NULL");
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), true);

  std::vector<std::string> errors;
  auto sub = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::error) errors.push_back(e.message);
  });
  // The trigger is still there, so the resumed run fails too. Called directly, the repair throws;
  // the resumption turns the failure into one logged error and keeps the mark for another start.
  runUntilComplete(LearningLogRepair::resumePendingIfNeeded());  // never fails
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("🧹 [LearningLogRepair] 续跑失败，保留标记待下次启动重试: ", 0), 0u) << errors[0];
  EXPECT_EQ(Prefs::read<bool>(LearningLogRepair::kPendingPref), true);
}

}  // namespace
}  // namespace vokra
