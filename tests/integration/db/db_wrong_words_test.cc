// The wrong-words DAO on real database files: wrong answers counted into the book, difficult and
// historical words, the one-time backfill from the learning logs, and the server's bulk delete, each
// with what it logs and the sync requests it makes.

#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Runs each test at a fixed time of the business day and counts the sync requests that the DAO
// makes, so tests can check the stored rows, the change log and the syncs together.
class WrongWords : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    UserDataSyncHook::install([this] { ++syncRequests; });
    // 10:00 of a business day, whatever the real time is.
    const auto now = DateTime::now();
    // The business day starts at 03:00, so three hours less is midnight of the same day. If the
    // real time is 02:00, that is yesterday's midnight, and the offset becomes minus 16 hours to
    // reach 10:00.
    today = DateUtils::businessDayStart(now).subtract(std::chrono::hours(3));
    AppClock::setOffsetForTesting(today.add(std::chrono::hours(10)).difference(now));
  }
  void TearDown() override {
    // The clock offset and the hook are global. The hook also captures this fixture, so it must be
    // removed before the object goes away.
    AppClock::setOffsetForTesting({});
    UserDataSyncHook::install({});
    DaoFileTest::TearDown();
  }

  UserWrongWordsDao& dao() { return db->dao<UserWrongWordsDao>(); }

  // Today at hh:mm, whole seconds.
  DateTime at(int hours, int minutes = 0) const {
    // Negative hours reach back into earlier days: at(-10) is 14:00 yesterday and at(-48) is
    // midnight two days ago.
    return today.add(std::chrono::hours(hours)).add(std::chrono::minutes(minutes));
  }
  void row(const std::string& user, const std::string& word, std::int64_t count, bool inBook, DateTime changed) {
    // Goes straight to the table, so prepared rows cause neither a log entry nor a sync request.
    db->userWrongWords().insert(UserWrongWord{.userId = user, .wordId = word, .wrongCount = count,
                                              .inWrongBook = inBook, .createTime = at(-48), .updateTime = changed});
  }
  void wrongAnswers(const std::string& user, const std::string& word, int n, int rating = 1) {
    // Answers are one hour apart from at(-24) on, so with n answers the latest is at(-24 + n - 1).
    // The rating is part of the id, which lets right and wrong answers for one word exist side by
    // side.
    for (int i = 0; i < n; ++i)
      db->learningLogs().insert(LearningLog{.id = user + word + std::to_string(i) + "r" + std::to_string(rating),
                                            .userId = user, .wordId = word, .rating = rating, .stability = 1,
                                            .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1,
                                            .createTime = at(-24 + i), .updateTime = at(-24 + i)});
  }
  static Strings words(const std::vector<UserWrongWord>& rows) {
    Strings out;
    for (const auto& r : rows) out.push_back(r.wordId);
    return out;
  }
  std::string wrongRow(const std::string& user, const std::string& word) {
    // Joins count, book flag and both times in seconds, as in "5/1/create/update". A missing row
    // shows up as "NULL".
    return scalar("SELECT wrong_count || '/' || in_wrong_book || '/' || create_time || '/' || update_time FROM "
                  "user_wrong_words WHERE user_id = '" + user + "' AND word_id = '" + word + "'");
  }
  static std::string secs(const DateTime& d) { return std::to_string(db::storedSeconds(d)); }

  DateTime today = DateTime::fromMillisecondsSinceEpoch(0);
  int syncRequests = 0;
};

TEST_F(WrongWords, WrongAnswersCountUpAndPutTheWordBackIntoTheBook) {
  const auto first = runUntilComplete(dao().recordWrongAnswer("L", "a"));
  EXPECT_EQ(first.wrongCount, 1);
  EXPECT_TRUE(first.inWrongBook);
  EXPECT_EQ(first.createTime, first.updateTime);

  AppClock::setOffsetForTesting(AppClock::offset() + std::chrono::minutes(5));
  const auto second = runUntilComplete(dao().recordWrongAnswer("L", "a"));
  EXPECT_EQ(second.wrongCount, 2);
  EXPECT_EQ(second.createTime, first.createTime);
  // A range instead of an exact time, because the shifted clock keeps running while the test
  // executes.
  EXPECT_GE(second.updateTime, first.updateTime.add(std::chrono::minutes(5)));
  EXPECT_LT(second.updateTime, first.updateTime.add(std::chrono::minutes(6)));
  EXPECT_EQ(runUntilComplete(dao().getEntity("L", "a")), second) << "the returned row is the stored one";

  EXPECT_TRUE(runUntilComplete(dao().removeWrongWord("L", "a")));
  // Removing a word only clears its book flag. The row and its count of 2 stay, so the next wrong
  // answer makes 3 and puts the word back.
  EXPECT_EQ(wrongRow("L", "a").substr(0, 4), "2/0/");
  EXPECT_EQ(runUntilComplete(dao().recordWrongAnswer("L", "a")).wrongCount, 3);
  EXPECT_EQ(wrongRow("L", "a").substr(0, 4), "3/1/");

  EXPECT_FALSE(runUntilComplete(dao().removeWrongWord("L", "none")));
  // The insert and every change of the record before a sync stay one entry carrying the last row.
  EXPECT_EQ(changeLog(), Strings{"INSERT userWrongWords L-a L"});
  EXPECT_EQ(record("L-a")["wrongCount"], 3);
  // Three recorded answers and one removal; the removal that found no row asks for no sync.
  EXPECT_EQ(syncRequests, 4);

  // The row passed in still says count 2 while 3 is stored: the delete goes by the key and ignores
  // the other fields.
  runUntilComplete(dao().deleteEntity(second, true));
  EXPECT_EQ(changeLog().back(), "DELETE userWrongWords L-a L");
  EXPECT_EQ(wrongRow("L", "a"), "NULL");
  EXPECT_EQ(syncRequests, 5);
  // With logging off the row is saved, but neither the log nor the sync counter moves.
  runUntilComplete(dao().saveEntity(second, false));
  EXPECT_EQ(changeLog().size(), 2u);
  EXPECT_EQ(syncRequests, 5);
}

TEST_F(WrongWords, DifficultWordsAreThoseWithThreeWrongAnswersInTheBookOrNot) {
  row("L", "removed3", 3, false, at(5));
  row("L", "inBook2", 2, true, at(6));
  row("L", "early4", 4, true, at(4));
  row("L", "late4", 4, true, at(7));
  row("M", "other5", 5, true, at(7));
  // Higher counts come first and equal counts by the latest change, so late4 precedes early4.
  // removed3 is included although it is out of the book, and inBook2 stays below the limit of 3.
  EXPECT_EQ(words(runUntilComplete(dao().getDifficultWords("L"))), (Strings{"late4", "early4", "removed3"}));
  EXPECT_EQ(runUntilComplete(dao().getDifficultWordsCount("L")), 3);
}

TEST_F(WrongWords, HistoricalWrongWordsWereLastChangedBeforeTodaysThreeOClock) {
  row("L", "at0230", 1, true, at(2, 30));
  row("L", "at0330", 1, true, at(3, 30));
  row("L", "yesterday", 1, true, at(-10));
  row("L", "twoDaysAgo", 1, true, at(-30));
  row("L", "removed", 1, false, at(-10));
  row("M", "other", 1, true, at(-10));
  // 02:30 still belongs to the previous business day, so it counts as historical while 03:30 does
  // not. Newest changes come first, and words taken out of the book are skipped.
  EXPECT_EQ(words(runUntilComplete(dao().getHistoryWrongWords("L"))), (Strings{"at0230", "yesterday", "twoDaysAgo"}));
  EXPECT_EQ(runUntilComplete(dao().getHistoryWrongWordsCount("L")), 3);

  // At 02:00 the business day began yesterday at 03:00.
  AppClock::setOffsetForTesting(AppClock::offset() - std::chrono::hours(8));
  EXPECT_EQ(words(runUntilComplete(dao().getHistoryWrongWords("L"))), (Strings{"twoDaysAgo"}));
  EXPECT_EQ(runUntilComplete(dao().getHistoryWrongWordsCount("L")), 1);
}

TEST_F(WrongWords, TheBackfillBuildsAndRaisesCountsFromWrongAnswers) {
  wrongAnswers("L", "a", 5);
  wrongAnswers("L", "a", 2, 3);  // right answers do not count
  wrongAnswers("L", "b", 2);
  wrongAnswers("L", "c", 3);
  wrongAnswers("M", "a", 9);
  row("L", "b", 4, true, at(-30));
  row("L", "c", 1, false, at(-30));

  // Two rows are written: a is new with 5, and c is raised from 1 to 3. b has only 2 wrong answers
  // against a stored 4 and is not touched, so it is neither counted nor logged.
  EXPECT_EQ(runUntilComplete(dao().backfillFromLearningLogs("L")), 2);
  EXPECT_EQ(wrongRow("L", "a"), "5/1/" + secs(at(-20)) + "/" + secs(at(-20))) << "timed by the latest wrong answer";
  EXPECT_EQ(wrongRow("L", "b"), "4/1/" + secs(at(-48)) + "/" + secs(at(-30))) << "a higher count stays";
  EXPECT_EQ(wrongRow("L", "c"), "3/0/" + secs(at(-48)) + "/" + secs(at(-22))) << "raised; the book flag stays";
  EXPECT_EQ(wrongRow("M", "a"), "NULL");
  EXPECT_EQ(changeLog(), (Strings{"INSERT userWrongWords L-a L", "UPDATE userWrongWords L-c L"}));
  // One request covers the whole backfill, not one for each word.
  EXPECT_EQ(syncRequests, 1);
  EXPECT_TRUE(session.logged(LogLevel::info, "✅ 成功从 learning_logs 回填/更新 2 个历史错词计数到 userWrongWords"));

  // Run again: nothing more to write.
  EXPECT_EQ(runUntilComplete(dao().backfillFromLearningLogs("L")), 0);
  EXPECT_EQ(runUntilComplete(dao().backfillFromLearningLogs("nobody")), 0);
  EXPECT_EQ(syncRequests, 1);
  EXPECT_EQ(changeLog().size(), 2u);
}

TEST_F(WrongWords, AFailingBackfillIsLoggedAndKeepsWhatItWrote) {
  wrongAnswers("L", "a", 2);
  wrongAnswers("L", "b", 2);
  c->exec("CREATE TRIGGER refuse_b BEFORE INSERT ON user_wrong_words WHEN NEW.word_id = 'b' "
          "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  // The result is 0 although the row for a was written before b failed. That row and its log entry
  // are not rolled back, but no sync is requested for them.
  EXPECT_EQ(runUntilComplete(dao().backfillFromLearningLogs("L")), 0);
  EXPECT_TRUE(session.logged(LogLevel::error, "从 learning_logs 回填错词失败"));
  EXPECT_EQ(wrongRow("L", "a").substr(0, 2), "2/");
  EXPECT_EQ(wrongRow("L", "b"), "NULL");
  EXPECT_EQ(changeLog(), Strings{"INSERT userWrongWords L-a L"});
  EXPECT_EQ(syncRequests, 0);
}

// A year of answers holds thousands of wrong words: the backfill writes them all, and the loop keeps
// turning (drawing, taking input) while it does.
TEST_F(WrongWords, ABackfillOfThousandsOfWordsLetsTheLoopRun) {
  constexpr int kWords = 4000;
  {
    // One transaction for all 4000 prepared answers, since committing each insert separately would
    // be slow. The block ends it before the backfill starts.
    SQLite::Transaction tx(*c);
    for (int i = 0; i < kWords; ++i) wrongAnswers("L", "w" + std::to_string(i), 1);
    tx.commit();
  }
  int turns = 0;
  // The timer can fire only when the main loop gets to run, so its count shows whether the
  // backfill gives way between writes.
  const guint timer = g_timeout_add_full(
      G_PRIORITY_HIGH, 1,
      [](gpointer counted) -> gboolean {
        ++*static_cast<int*>(counted);
        return G_SOURCE_CONTINUE;
      },
      &turns, nullptr);
  const int written = runUntilComplete(dao().backfillFromLearningLogs("L"), std::chrono::seconds(120));
  // The timer holds a pointer to the local turns, so it has to be gone before the function
  // returns.
  g_source_remove(timer);
  EXPECT_EQ(written, kWords);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_wrong_words WHERE user_id = 'L'"), std::to_string(kWords));
  EXPECT_EQ(changeLog().size(), static_cast<size_t>(kWords));
  EXPECT_EQ(syncRequests, 1);
  EXPECT_GT(turns, 0) << "the loop never ran while the backfill wrote";
}

TEST_F(WrongWords, TheServersBulkDeleteNeverWidensBeyondItsFilters) {
  struct Case {
    const char* name;
    std::optional<json> filters;
    std::string kept;  // the rows left, "user-word" by user and word
  };
  // A missing or empty filter map means all rows of that learner, and never those of M. A key that
  // is not supported deletes nothing, as ignoring it would turn a narrow delete into a full one.
  // createTime arrives in milliseconds and has to match the stored time, which row() sets to
  // at(-48).
  const std::vector<Case> cases = {
      {"wordId", json{{"wordId", "w1"}}, "L-w2,M-w1"},
      {"absent map", std::nullopt, "M-w1"},
      {"empty map", json::object(), "M-w1"},
      {"unsupported key", json{{"wrongCount", 1}}, "L-w1,L-w2,M-w1"},
      {"createTime as millis", json{{"createTime", at(-48).millisecondsSinceEpoch()}}, "M-w1"},
      {"createTime of another time", json{{"createTime", at(-47).millisecondsSinceEpoch()}}, "L-w1,L-w2,M-w1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c->exec("DELETE FROM user_wrong_words");
    for (const auto& [user, word] : std::vector<std::pair<std::string, std::string>>{{"L", "w1"}, {"L", "w2"}, {"M", "w1"}})
      row(user, word, 1, true, at(1));
    runUntilComplete(dao().batchDeleteUserRecords("L", k.filters));
    // The inner query sorts first, so that the joined text has a stable order.
    EXPECT_EQ(scalar("SELECT group_concat(user_id || '-' || word_id) FROM (SELECT * FROM user_wrong_words "
                     "ORDER BY user_id, word_id)"),
              k.kept);
  }
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ UserWrongWordsDao不支持过滤字段: wrongCount"));
  // These deletes come from the server, so logging them would send them back as local changes.
  EXPECT_TRUE(changeLog().empty());
  EXPECT_EQ(syncRequests, 0);
}

}  // namespace
}  // namespace vokra
