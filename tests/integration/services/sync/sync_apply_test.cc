// Writing the server's side of a user-data sync into a real database file: progress, the version row
// and the core-book check of the one transaction, the learning day that never moves back, the
// server's bulk deletes, deletes that name their row by id, and what stays outside the database
// until the commit.

#include "app/services/sync/sync_apply.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/sync/sync_exceptions.h"
#include "engine/async/runtime.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;

const DateTime kMarch1 = DateTime::parse("2025-03-01T00:00:00");
const DateTime kMarch2 = DateTime::parse("2025-03-02T00:00:00");

// A minimal valid row. Its three times are all kMarch1, which the comparison of flat and completed
// records further down depends on.
LearningWord learningWord(const std::string& userId, const std::string& wordId, std::int64_t learnedTimes = 1) {
  LearningWord w;
  w.userId = userId;
  w.wordId = wordId;
  w.addDay = 1;
  w.addTime = kMarch1;
  w.learningOrder = 1;
  w.isTodayNewWord = false;
  w.learnedTimes = learnedTimes;
  w.createTime = kMarch1;
  w.updateTime = kMarch1;
  return w;
}

// Builds one entry as the server would send it. Its own version, 5, differs from the versions
// passed to apply(), so the tests can tell that the stored version comes from the call and not
// from an entry.
ChangeEntryPtr change(std::string table, std::string op, std::string recordId, std::string record) {
  // Braced initializers run from left to right, so the id is put together before op and recordId
  // are moved from. Moving .id below them would build it from emptied strings.
  return std::make_shared<ChangeEntry>(ChangeEntry{.id = "s-" + recordId + "-" + op,
                                                   .userId = "u1",
                                                   .version = 5,
                                                   .operate = std::move(op),
                                                   .tblName = std::move(table),
                                                   .recordId = std::move(recordId),
                                                   .record = std::move(record),
                                                   .createTime = kMarch2,
                                                   .updateTime = kMarch2});
}

// Runs the real apply against the test database with its collaborators replaced by lambdas that
// record into the members below. A test sets the failure switches, runs an apply, then reads the
// tables and the recorded calls.
class SyncApply : public test::DbFileTest {
 protected:
  void SetUp() override {
    test::DbFileTest::SetUp();
    // The logged-in user is process-wide, so it is cleared on both sides of a test.
    Global::loggedInUser.reset();
  }
  void TearDown() override {
    Global::loggedInUser.reset();
    test::DbFileTest::TearDown();
  }
  // The slices are copied here, so a test must set them before this call. The failure switches are
  // read through this when a callback runs and may change later.
  UserDataApply apply() {
    UserDataApply::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.progress = [this](std::int64_t done, std::int64_t total) {
      // Throws before recording, so the last recorded entry is the report before the failing one.
      // The default of -1 matches no row count.
      if (done == failAtProgress) throw std::runtime_error("磁盘已满");
      progress.emplace_back(done, total);
    };
    c.slices = slices;
    // Keeps just the sizes, in the order mastered, deleted, written; index 2 is therefore the
    // number of written learning words.
    c.mergeStudyCache = [this](const std::string&, const std::vector<std::string>& mastered,
                               const std::vector<std::string>& deleted, const std::vector<LearningWord>& written) {
      cacheMerges.push_back({mastered.size(), deleted.size(), written.size()});
    };
    c.replaceLoggedInUser = [](const User& user) { Global::loggedInUser = std::make_shared<User>(user); };
    c.validateCoreData = [this](std::string) -> Task<void> {
      // Counted before the throw, so a failed check counts as a run too.
      ++coreChecks;
      if (coreBooksMissing) throw CoreDataMissingException("核心数据丢失");
      // This co_return makes the lambda a coroutine, so the exception above is delivered through
      // the task and not thrown while the task is being created.
      co_return;
    };
    return UserDataApply(std::move(c));
  }
  UserDataApplyOutcome run(std::vector<ChangeEntryPtr> set, std::int64_t version = 9) {
    // A named local, because the coroutine works on this object and it has to live until the task
    // is complete.
    auto a = apply();
    return runUntilComplete(a.apply(std::move(set), version, "u1"));
  }
  MyDatabase& db() { return *MyDatabase::instance(); }
  void exec(const std::string& sql) { runUntilComplete(db().connection())->exec(sql); }
  void saveWord(const LearningWord& w) { runUntilComplete(db().dao<LearningWordsDao>().saveEntity(w, false)); }

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::vector<std::array<std::size_t, 3>> cacheMerges;
  int coreChecks = 0;
  bool coreBooksMissing = false;
  std::int64_t failAtProgress = -1;
  ApplySlices slices;
};

// The word ids are distinct, so n entries give n rows.
std::vector<ChangeEntryPtr> learningWordInserts(int n) {
  std::vector<ChangeEntryPtr> set;
  for (int i = 0; i < n; ++i)
    set.push_back(change("learningWords", "INSERT", "u1-w" + std::to_string(i),
                         learningWord("u1", "w" + std::to_string(i)).toJson().dump()));
  return set;
}

TEST_F(SyncApply, ALargeApplyLetsTheLoopRunBetweenSlicesAndStaysOneTransaction) {
  constexpr int kRows = 2000;
  // 2000 rows at no more than 100 a slice make at least 20 slices, and the pause after a slice
  // gives the timer below its chance to run.
  slices = ApplySlices{.maxRows = 100, .maxTime = std::chrono::milliseconds(1000), .pause = std::chrono::milliseconds(1)};
  // Another source of the loop: what it sees while the apply runs, and a read it starts then.
  std::vector<std::int64_t> seenDone;
  // Empty until the read is started, "" while it is waiting, and the count once it has run.
  std::optional<std::string> readMidway;
  bool applyDone = false;
  auto ticks = engine::Timer::periodic(std::chrono::milliseconds(1), [&] {
    // Before the first report there is nothing to see, and ticks after the end would say nothing
    // about the middle of the apply.
    if (progress.empty() || applyDone) return;
    seenDone.push_back(progress.back().first);
    // A count above 0 means that at least 200 rows are in the open transaction, so the read really
    // is asked for in the middle.
    if (seenDone.back() > 0 && !readMidway) {
      // Set before the task starts, so that later ticks do not start a second read.
      readMidway = "";
      // The lambda captures nothing and takes what it needs as parameters. The lambda object is
      // gone when this statement ends, while parameters are kept in the coroutine's frame;
      // captures would dangle after the first suspension.
      engine::startTask([](MyDatabase& db, std::optional<std::string>& out) -> Task<void> {
        out = test::DbFileTest::scalar(*co_await db.connection(), "SELECT COUNT(*) FROM learning_words");
      }(db(), readMidway), [](std::exception_ptr e) { EXPECT_FALSE(e); });
    }
  });
  auto a = apply();
  engine::startTask([](UserDataApply& a, bool& done) -> Task<void> {
    co_await a.apply(learningWordInserts(kRows), 9, "u1");
    done = true;
  }(a, applyDone), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // Waits for both tasks, since the read can get the connection only after the apply has let go of
  // it. The time limit keeps a hang from blocking the run.
  test::iterateUntil([&] { return applyDone && readMidway && !readMidway->empty(); }, std::chrono::seconds(20));
  // The callback holds references to locals and to progress, which the second half of the test
  // clears and fills again.
  ticks.cancel();

  // The reports are 0, 200 and so on up to 1800. The full 2000 is not reported.
  ASSERT_EQ(progress.size(), 10u);  // every 200 rows
  EXPECT_TRUE(std::any_of(seenDone.begin(), seenDone.end(), [](std::int64_t d) { return d > 0 && d < 1800; }))
      << "the loop ran in the middle of the apply";
  // Asked for in the middle, the read waited for the transaction: inside it, it would have seen a part.
  EXPECT_EQ(readMidway, std::to_string(kRows));
  const std::string autoCheckpoint = scalar("PRAGMA wal_autocheckpoint");
  EXPECT_NE(autoCheckpoint, "0") << "the automatic checkpoint is back after the apply";

  // A failure in the middle of the next apply leaves none of it.
  exec("DELETE FROM learning_words");
  // Cleared so that the last entry checked below belongs to the second apply.
  progress.clear();
  // The reports 0 to 1000 are recorded and the one at 1200 throws, with more than a thousand rows
  // already written.
  failAtProgress = 1200;
  auto b = apply();
  EXPECT_THROW(runUntilComplete(b.apply(learningWordInserts(kRows), 10, "u1")), std::runtime_error);
  EXPECT_EQ(progress.back().first, 1000);
  // The table was emptied before this apply, so 0 means that its rows were rolled back.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_words"), "0");
  {
    // The slices' pages reached the log before the failure, uncommitted: another reader sees none either.
    SQLite::Database other(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(test::DbFileTest::scalar(other, "SELECT COUNT(*) FROM learning_words"), "0");
  }
  // The 9 comes from the first apply; the 10 of the failed one went with its transaction.
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "9");
  EXPECT_EQ(cacheMerges.size(), 1u) << "only the committed apply reached the study cache";
  EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), autoCheckpoint);
}

TEST_F(SyncApply, PublishesEvery200RowsAndStoresTheVersionEvenWhenEmpty) {
  std::vector<ChangeEntryPtr> set;
  for (int i = 0; i < 450; ++i) {
    const auto w = learningWord("u1", "w" + std::to_string(i));
    set.push_back(change("learningWords", "INSERT", "u1-w" + std::to_string(i), w.toJson().dump()));
  }
  const auto outcome = run(std::move(set));
  EXPECT_EQ(outcome.applied, 450);
  EXPECT_EQ(outcome.skipped, 0);
  // A report is made at row 0 and at each multiple of 200 below the total, so the last one is 400
  // and not 450.
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 450}, {200, 450}, {400, 450}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_words"), "450");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0") << "nothing replayed is logged for upload";
  ASSERT_EQ(cacheMerges.size(), 1u);
  EXPECT_EQ(cacheMerges[0][2], 450u);

  // An empty set still stores its version and still runs the core-book check, which brings the
  // count to two.
  run({}, 12);
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "12");
  EXPECT_EQ(coreChecks, 2);
}

TEST_F(SyncApply, AMissingCoreBookRollsEverythingBackAndTouchesNoCache) {
  auto w = learningWord("u1", "w1");
  User user;
  user.id = "u1";
  user.userName = "服务端的名字";
  Global::loggedInUser = std::make_shared<User>(user);
  // The shared pointer holds a copy, so this changes the logged-in user alone, and the record sent
  // below keeps the server's name.
  Global::loggedInUser->userName = "本地的名字";
  coreBooksMissing = true;
  auto a = apply();
  EXPECT_THROW(runUntilComplete(a.apply({change("learningWords", "INSERT", "u1-w1", w.toJson().dump()),
                                         change("users", "UPDATE", "u1", user.toJson().dump())},
                                        9, "u1")),
               CoreDataMissingException);
  // The check fails after the rows are written but inside the transaction, so the word, the user
  // and the version row all disappear together.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_words"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM users"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_versions"), "0");
  EXPECT_TRUE(cacheMerges.empty());
  // The logged-in user is outside the database and no rollback would restore it, so it may be
  // replaced only after the commit.
  EXPECT_EQ(Global::loggedInUser->userName, "本地的名字");

  coreBooksMissing = false;
  run({change("users", "UPDATE", "u1", user.toJson().dump())});
  EXPECT_EQ(Global::loggedInUser->userName, "服务端的名字") << "replaced once committed";
}

TEST_F(SyncApply, AUserRowFromAnEarlierDayKeepsTheStoredLearningDay) {
  User stored;
  stored.id = "u1";
  stored.userName = "甲";
  stored.lastLearningDate = DateTime::parse("2025-03-02T12:00:00");
  runUntilComplete(db().dao<UsersDao>().saveUser(stored, false));
  // A copy that differs in the name and the day alone. The name must arrive while the day stays at
  // 2 March, so the row is merged by field and not refused as a whole.
  User incoming = stored;
  incoming.userName = "乙";
  incoming.lastLearningDate = DateTime::parse("2025-03-01T12:00:00");
  run({change("users", "UPDATE", "u1", incoming.toJson().dump())});
  const auto now = runUntilComplete(db().dao<UsersDao>().getUserById("u1"));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->userName, "乙");
  ASSERT_TRUE(now->lastLearningDate);
  EXPECT_EQ(*now->lastLearningDate, *stored.lastLearningDate);
  EXPECT_TRUE(session.logged(LogLevel::warning, "保留本地业务日"));
}

TEST_F(SyncApply, BulkDeletesOfLearningWordsNarrowByTheirFilters) {
  struct Case {
    const char* name;
    // Sent as the entry's record, with an empty record id. The filters name no learner: the
    // deletes are limited to the user of the sync.
    std::string filters;
    const char* left;
  } cases[] = {
      {"one word", R"({"wordId":"w1"})", "u1-w2,u2-w1"},
      {"null: all of the learner's", "null", "u2-w1"},
      {"empty object: all of the learner's", "{}", "u2-w1"},
      {"not an object: nothing", "[1,2]", "u1-w1,u1-w2,u2-w1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM learning_words");
    // u2 has the same word id as u1, so a delete that forgot the user would take this row too.
    for (const auto& [u, w] : {std::pair{"u1", "w1"}, {"u1", "w2"}, {"u2", "w1"}}) saveWord(learningWord(u, w));
    const auto outcome = run({change("learningWords", "BATCH_DELETE", "", c.filters)});
    // The entry counts as applied even in the last case, where no row is removed.
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_EQ(scalar("SELECT group_concat(user_id || '-' || word_id) FROM "
                     "(SELECT * FROM learning_words ORDER BY user_id, word_id)"),
              c.left);
  }
}

TEST_F(SyncApply, DeletesThatNameTheirRowByDayOrByRecordId) {
  auto& stats = db().dao<UserStudyDailyStatsDao>();
  UserStudyDailyStat day1;
  day1.userId = "u1";
  day1.date = kMarch1;
  day1.studySeconds = 300;
  day1.reviewCount = 7;
  day1.dayStatus = "DONE";
  day1.createTime = kMarch1;
  day1.updateTime = kMarch1;
  // The two days differ in their date alone, so the row that is left shows whether the delete went
  // by day.
  UserStudyDailyStat day2 = day1;
  day2.date = kMarch2;
  runUntilComplete(stats.saveEntity(day1, false));
  runUntilComplete(stats.saveEntity(day2, false));

  UserStudyStep step;
  step.userId = "u1";
  step.scope = "DICT";
  step.group = "g1";
  step.studyStep = "SPELL";
  step.seq = 1;
  step.state = "DONE";
  runUntilComplete(db().dao<UserStudyStepsDao>().saveUserStudyStep(step, false));
  // Differs from the first step just in its name, the last part of the record id, so a delete by
  // scope and group alone would take both rows.
  UserStudyStep other = step;
  other.studyStep = "READ";
  runUntilComplete(db().dao<UserStudyStepsDao>().saveUserStudyStep(other, false));

  // The daily stat comes with its full record. The step comes with "null", so its key can be taken
  // only from the record id.
  const auto outcome =
      run({change("userStudyDailyStats", "DELETE", recordIdOf(day1), day1.toJson().dump()),
           change("userStudySteps", "DELETE", studyStepRecordId("u1", "DICT", "g1", "SPELL"), "null")});
  EXPECT_EQ(outcome.skipped, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_study_daily_stats"), "1");
  // The column holds seconds. The expected value goes through a query as well, so both sides are
  // compared as SQL text.
  EXPECT_EQ(scalar("SELECT date FROM user_study_daily_stats"), scalar("SELECT " + std::to_string(kMarch2.millisecondsSinceEpoch() / 1000)));
  EXPECT_EQ(scalar("SELECT group_concat(study_step) FROM user_study_steps"), "READ");
}

TEST_F(SyncApply, ARenumberedBookLinkArrivesAndUnplaceableRowsCountAsApplied) {
  DictWord link;
  link.dictId = "d1";
  link.wordId = "w1";
  link.seq = 3;
  link.unit = 0;
  link.semanticSeq = 8;
  link.createTime = kMarch1;
  link.updateTime = kMarch1;
  runUntilComplete(db().dao<DictWordsDao>().insertEntity(link, false, false));
  DictWord moved = link;
  moved.seq = 1;
  moved.unit = 2;
  // The record carries no semantic position, and the stored 8 has to survive: the expected 1/2/8
  // is the new seq and unit beside the old third value.
  moved.semanticSeq = std::nullopt;
  const auto outcome = run({change("dictWords", "UPDATE", "d1-w1", moved.toJson().dump()),
                            change("IGNORED", "INSERT", "x1", "{}"), change("sentences", "INSERT", "s1", "{}"),
                            change("learningWords", "INSERT", "bad", "not json")});
  // The link and the two entries for unsupported tables make three applied, the latter with a
  // warning each. The text that is not JSON is the one skipped.
  EXPECT_EQ(outcome.applied, 3);
  EXPECT_EQ(outcome.skipped, 1);
  EXPECT_EQ(scalar("SELECT seq || '/' || unit || '/' || semantic_seq FROM dict_words"), "1/2/8");
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ 不支持的表: IGNORED"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ 不支持的表: sentences"));
}

TEST_F(SyncApply, RecordsPastAnyReaderAreSkippedAlone) {
  // A word whose JSON carries one more member: nested a hundred thousand deep, or a number past a double.
  auto withMember = [](const LearningWord& w, const std::string& member) {
    std::string text = w.toJson().dump();
    // Cuts off the closing brace, appends the member and closes the object again. Working on the
    // text lets the record hold values that could not be built as a json object first.
    text.pop_back();
    return text + R"(,"extra":)" + member + "}";
  };
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // 1e400 is beyond the largest double, about 1.8e308. The valid record comes last, so its arrival
  // shows that the two failures before it did not end the run.
  const auto outcome = run({change("learningWords", "INSERT", "u1-w1", withMember(learningWord("u1", "w1"), deep)),
                            change("learningWords", "INSERT", "u1-w2", withMember(learningWord("u1", "w2"), "1e400")),
                            change("learningWords", "INSERT", "u1-w3", learningWord("u1", "w3").toJson().dump())});
  EXPECT_EQ(outcome.applied, 1);
  EXPECT_EQ(outcome.skipped, 2);
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM learning_words"), "w3");
}

TEST_F(SyncApply, ARefusedRowFailsAloneAndABookmarkNameChangesHands) {
  // The database refuses one word; the words after it go through the same statement.
  exec("CREATE TRIGGER refuse_w2 BEFORE INSERT ON learning_words WHEN NEW.word_id = 'w2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  BookMark held;
  held.id = "bm1";
  held.userId = "u1";
  held.bookMarkName = "第一课";
  held.spell = "apple";
  held.position = 1;
  held.sortAlg = "ORIGINAL";
  held.createTime = kMarch1;
  held.updateTime = kMarch1;
  // Written as plain SQL, with times in seconds. The struct above mirrors this row and serves as
  // the template for the two records to come.
  exec("INSERT INTO book_marks (id, user_id, book_mark_name, spell, position, sort_alg, create_time, update_time) "
       "VALUES ('bm1', 'u1', '第一课', 'apple', 1, 'ORIGINAL', 1740787200, 1740787200)");
  // The same user and name under another id: bm2 takes the name over from bm1.
  BookMark renamed = held;
  renamed.id = "bm2";
  renamed.position = 7;
  BookMark next = held;
  next.id = "bm3";
  next.bookMarkName = "第二课";

  std::vector<ChangeEntryPtr> set;
  for (const char* w : {"w1", "w2", "w3", "w4"})
    set.push_back(change("learningWords", "INSERT", std::string("u1-") + w, learningWord("u1", w).toJson().dump()));
  set.push_back(change("bookMarks", "INSERT", "bm2", renamed.toJson().dump()));
  set.push_back(change("bookMarks", "INSERT", "bm3", next.toJson().dump()));
  const auto outcome = run(std::move(set));
  // Three words and two bookmarks are applied. RAISE(ABORT) undoes just the insert of w2, so the
  // transaction stays open for the entries after it.
  EXPECT_EQ(outcome.applied, 5);
  EXPECT_EQ(outcome.skipped, 1);
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM (SELECT word_id FROM learning_words ORDER BY word_id)"),
            "w1,w3,w4");
  // bm1 is gone, since its name now belongs to bm2. bm3 has position 1 because it was copied from
  // the old row.
  EXPECT_EQ(scalar("SELECT group_concat(id || ':' || book_mark_name || ':' || position) FROM "
                   "(SELECT * FROM book_marks ORDER BY id)"),
            "bm2:第一课:7,bm3:第二课:1");
}

// A record of plain values is read straight into its row; one the reader must complete or convert
// (no "updateTime", a date as text, no "seq") takes the general reader. Both land as the same row.
TEST_F(SyncApply, FlatRecordsAndRecordsToCompleteLandAlike) {
  // Lacks one field and gets a date as text, yet must end with the same three times as w1, all
  // kMarch1.
  json incomplete = learningWord("u1", "w2").toJson();
  incomplete.erase("updateTime");  // the creation time stands in
  incomplete["addTime"] = kMarch1.toIso8601String();
  DictWord link;
  link.dictId = "d1";
  link.wordId = "w1";
  link.seq = 1;
  link.unit = 0;
  link.createTime = kMarch1;
  link.updateTime = kMarch1;
  json unnumbered = link.toJson();
  // The word id changes so that this is a second link and not an overwrite of the first.
  unnumbered["wordId"] = "w2";
  unnumbered.erase("seq");  // the first place
  const auto outcome = run({change("learningWords", "INSERT", "u1-w1", learningWord("u1", "w1").toJson().dump()),
                            change("learningWords", "INSERT", "u1-w2", incomplete.dump()),
                            change("dictWords", "INSERT", "d1-w1", link.toJson().dump()),
                            change("dictWords", "INSERT", "d1-w2", unnumbered.dump())});
  EXPECT_EQ(outcome.applied, 4);
  // The first number counts the rows and the second the distinct combinations of values, so "2 1"
  // says that both rows arrived and agree.
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || count(DISTINCT add_time || '/' || create_time || '/' || update_time) "
                   "FROM learning_words"),
            "2 1");
  // The link sent with a number has seq 1, so the one without must have been given 1 as well.
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || count(DISTINCT seq || '/' || unit || '/' || create_time || '/' || "
                   "update_time) FROM dict_words"),
            "2 1");
}

}  // namespace
}  // namespace vokra
