// The database file's lifecycle on real SQLite files in the test's private documents directory: the
// lazy open, creation, the atomic upgrade frame with injected steps and the rebuild into a new file,
// the repairs run at every open, nested transactions and a second process holding the write lock.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <thread>

#include "engine/async/runtime.h"

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/db/migrator.h"
#include "app/db/schema_lifecycle.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/words.h"
#include "app/services/analytics_util.h"
#include "app/util/app_dirs.h"
#include "app/services/client_error_reporter.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntilComplete;

class DbLifecycle : public test::DbFileTest {
 protected:
  // The injected steps are static state and would otherwise run in the upgrades of later tests.
  void TearDown() override {
    DbFileTest::TearDown();
    SchemaLifecycle::setUpgradeStepsForTesting(std::nullopt);
  }
};

TEST_F(DbLifecycle, FreshStartCreatesTheSchemaLazilyWithItsFirstRows) {
  auto a = MyDatabase::instance();
  EXPECT_EQ(a, MyDatabase::instance());
  EXPECT_FALSE(fs::exists(path())) << "creating the object must not touch the file";

  SQLite::Database* c = runUntilComplete(a->connection());
  EXPECT_TRUE(fs::exists(path()));
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), "63");
  EXPECT_EQ(scalar(*c, "PRAGMA journal_mode"), "wal");
  // In milliseconds; the test of the blocked write below measures this wait.
  EXPECT_EQ(scalar(*c, "PRAGMA busy_timeout"), "5000");

  // SQLite's own objects are filtered out by name. What remains is sorted into tables and
  // everything else, so a view or trigger would turn up among the indexes and fail the comparison.
  std::set<std::string> tables, indexes, expected;
  {
    SQLite::Statement t(*c, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (t.executeStep()) (t.getColumn(0).getString() == "table" ? tables : indexes).insert(t.getColumn(1).getString());
  }
  // The declarations are compared as a list, which fixes their order too. The file is compared
  // with them as a set, because the schema table need not keep that order.
  std::vector<std::string> order;
  for (const auto& e : MyDatabase::allSchemaEntities()) order.push_back(std::string(e.sqlName));
  EXPECT_EQ(order, (std::vector<std::string>{
                       "users", "local_params", "voted_sentences", "voted_word_images", "learning_dicts", "dicts",
                       "words", "user_db_logs", "user_db_versions", "dict_words", "word_images", "verb_tenses",
                       "synonyms", "similar_words", "cigens", "cigen_word_links", "meaning_items", "sentences",
                       "learning_words", "book_marks", "dict_groups", "group_and_dict_links", "user_study_steps",
                       "dakas", "user_opers", "user_cow_dung_logs", "user_pet_states", "user_wrong_words",
                       "sys_db_version", "local_exceptions", "learning_logs", "user_study_daily_stats",
                       "pca_projection_configs", "user_badges", "word_core_images", "word_phrases"}));
  expected.insert(order.begin(), order.end());
  EXPECT_EQ(tables, expected);
  // Named by hand, because the comparison further down takes its expectation from the declarations
  // and would not notice an index removed from them.
  for (const char* idx : {"idx_learning_words_user_stability", "idx_learning_words_user_learning_date",
                          "idx_learning_words_user_today_new", "idx_learning_words_add_time_stability",
                          "idx_meaning_items_word_dict", "idx_dict_words_dict_unit_seq", "idx_learning_dicts_user",
                          "idx_sentences_meaning_item", "idx_words_spell", "idx_learning_logs_user_time",
                          "idx_user_db_logs_user_tbl_record", "idx_word_images_word", "idx_cigen_word_links_word",
                          "idx_word_core_images_word"}) {
    EXPECT_TRUE(indexes.count(idx)) << idx;
  }
  std::set<std::string> declared;
  for (const auto& e : MyDatabase::allSchemaEntities()) {
    for (const auto& index : e.info->indexes) declared.insert(index.name);
  }
  EXPECT_EQ(indexes, declared) << "creation makes exactly the indexes the declarations name";
  EXPECT_EQ(scalar(*c, "SELECT group_concat(name || '=' || value, ',') FROM (SELECT * FROM local_params ORDER BY name)"),
            "audit_columns_backfilled_v42=true,isDarkMode=false");

  // After closing, the next object opens the file again.
  MyDatabase::closeDatabase();
  EXPECT_TRUE(a->isClosed());
  MyDatabase::closeDatabase();  // nothing to close: no effect
  // `a` is still held here, so the new object cannot reuse its address and the comparison is
  // sound.
  auto b = MyDatabase::instance();
  EXPECT_NE(a, b);
  EXPECT_EQ(scalar("SELECT count(*) FROM local_params"), "2");
  EXPECT_EQ(runUntilComplete(MyDatabase::getDbFilePath()), path());
}

TEST_F(DbLifecycle, AWriteBlockedByAnotherProcessFailsAfterTheBusyTimeoutAndTheFileSurvives) {
  auto db = MyDatabase::instance();
  // This write also opens the database before the lock is taken. Otherwise the test would measure
  // a blocked open and not a blocked write.
  runUntilComplete(db->localParamsDao().setValue("before", "1"));
  // BEGIN IMMEDIATE takes the write lock at once. It is held for 10 s, longer than both the 5 s
  // timeout and the upper bound of 9 s, so the write cannot succeed by outwaiting it.
  test::ChildProcess holder({"sqlite3", path(), "BEGIN IMMEDIATE;", ".shell echo locked", ".shell sleep 10", "COMMIT;"});
  ASSERT_TRUE(holder.waitForOutput("locked", 5s)) << holder.err();

  const auto start = std::chrono::steady_clock::now();
  std::optional<int> code;
  try {
    runUntilComplete(db->localParamsDao().setValue("blocked", "1"), 20s);
  } catch (const SQLite::Exception& e) {
    // SQLite's extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff gives 5, which is SQLITE_BUSY.
    code = e.getErrorCode() & 0xff;
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(code, SQLITE_BUSY);
  // The lower bound shows that the timeout was really waited out. The upper one leaves room for a
  // slow machine but not for a second timeout, which would take 10 s.
  EXPECT_GE(waited, 4500ms);
  EXPECT_LT(waited, 9000ms);
  holder.terminate();

  MyDatabase::closeDatabase();
  EXPECT_EQ(scalar("PRAGMA user_version"), "63");
  // The blocked write failed for good: it is not carried out later, once the lock is gone.
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM local_params WHERE name IN ('before', 'blocked')"), "before");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
}

// ---- the upgrade frame, driven by injected steps

std::vector<std::string>& ran() {
  // A static list can be reached by steps that capture nothing. Captures would live in the lambda
  // object and not in the coroutine's frame, so they could be gone when a step resumes. It
  // outlives a test, so tests that read it clear it first.
  static std::vector<std::string> v;
  return v;
}

TEST_F(DbLifecycle, UpgradeRunsTheStepsAboveTheStoredVersionAndAnExistingColumnCountsAsAdded) {
  // Leaves a file at version 60 without the column. Step 50 is not above 60 and is skipped, step
  // 61 adds the column, and step 63 finds it there and goes on without an error.
  prepareFile(
      "INSERT INTO local_params (name, value, update_time) VALUES ('keep', 'me', 1);"
      "ALTER TABLE words DROP COLUMN en_definition; PRAGMA user_version = 60;");
  ran().clear();
  SchemaLifecycle::setUpgradeStepsForTesting(std::vector<UpgradeStep>{
      {50, "old", [](Migrator&, MyDatabase&) -> Task<void> {
         ran().push_back("old");
         co_return;
       }},
      {61, "add", [](Migrator& m, MyDatabase&) -> Task<void> {
         ran().push_back(m.addColumn(Word::tableInfo(), "en_definition") ? "added" : "existed");
         co_return;
       }},
      {63, "again", [](Migrator& m, MyDatabase&) -> Task<void> {
         // An upgrade that ran halfway before, or a file restored from a newer copy.
         ran().push_back(m.addColumn(Word::tableInfo(), "en_definition") ? "added" : "existed");
         co_return;
       }},
  });
  // This query opens the database and so runs the upgrade; the list below would be empty before
  // it.
  EXPECT_EQ(scalar("PRAGMA user_version"), "63");
  EXPECT_EQ(ran(), (std::vector<std::string>{"added", "existed"}));
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'keep'"), "me");
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('words') WHERE name = 'en_definition'"), "1");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());

  // A version above the current one runs no step and is set back.
  ran().clear();
  // An object opens its file once, so it takes a close and a new object to see the changed
  // version. The raw connection that sets 70 is a temporary and is closed again before the next
  // open.
  MyDatabase::closeDatabase();
  { SQLite::Database(path(), SQLite::OPEN_READWRITE).exec("PRAGMA user_version = 70"); }
  EXPECT_EQ(scalar("PRAGMA user_version"), "63");
  EXPECT_TRUE(ran().empty());
}

TEST_F(DbLifecycle, AFailedUpgradeIsRolledBackAndTheFileMovedAsideBeforeANewSchemaIsCreated) {
  // From version 55 both steps are due. The first writes a row and the second fails, so the row
  // shows whether the steps share one transaction.
  SchemaLifecycle::setUpgradeStepsForTesting(std::vector<UpgradeStep>{
      {56, "writes", [](Migrator& m, MyDatabase&) -> Task<void> {
         m.exec("INSERT INTO local_params (name, value, update_time) VALUES ('half', 'done', 1)");
         co_return;
       }},
      {57, "fails", [](Migrator&, MyDatabase&) -> Task<void> {
         throw std::runtime_error("step exploded");
         // Never reached, but it makes the lambda a coroutine, so the exception travels through
         // the awaited Task and is not thrown by the call itself.
         co_return;
       }},
  });
  std::vector<std::pair<std::string, AnalyticsParams>> events;
  AnalyticsUtil::setSink([&](const std::string& e, const AnalyticsParams& p) { events.emplace_back(e, p); });
  // One round more than the three copies that are kept, so the last one has to push out the
  // oldest.
  for (int round = 1; round <= 4; ++round) {
    // Sets the version back to 55 so that the upgrade fails again. The row can be inserted anew in
    // each round because the rebuild before it left it behind in the copy.
    prepareFile("INSERT INTO local_params (name, value, update_time) VALUES ('keep', 'me', 1); PRAGMA user_version = 55;");
    SQLite::Database* c = runUntilComplete(MyDatabase::instance()->connection());
    if (round == 1) EXPECT_TRUE(session.toasts().shown.empty()) << "toasts wait until the open has returned";
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), "63");
    // The new file has neither the learner's row nor the half-done one, while the first rows of a
    // new schema are there.
    EXPECT_EQ(scalar(*c, "SELECT count(*) FROM local_params WHERE name IN ('keep', 'half')"), "0");
    EXPECT_EQ(scalar(*c, "SELECT value FROM local_params WHERE name = 'isDarkMode'"), "false");
    // The copy, the report and the toasts are checked once; the later rounds serve the limit on
    // copies and the count of events.
    if (round == 1) {
      auto folders = MyDatabase::backupFolders();
      ASSERT_EQ(folders.size(), 1u);
      SQLite::Database old(folders[0] + "/db.sqlite", SQLite::OPEN_READONLY);
      EXPECT_EQ(scalar(old, "SELECT value FROM local_params WHERE name = 'keep'"), "me");
      EXPECT_EQ(scalar(old, "SELECT count(*) FROM local_params WHERE name = 'half'"), "0") << "the step was rolled back";
      // The copy still carries the old version, so the rollback was complete before the file was
      // moved.
      EXPECT_EQ(scalar(old, "PRAGMA user_version"), "55");

      auto sent = reports(1);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], "场景=升级失败删库重建\n版本 55 → 63\n错误=std::runtime_error: step exploded\n客户端版本=null");
      // The toasts come through the loop after the open has returned, so the loop has to run until
      // both are there.
      test::iterateUntil([&] { return session.toasts().shown.size() >= 2; }, 2s);
      EXPECT_EQ(session.toasts().texts(ToastType::info), std::vector<std::string>{"数据库升级失败，正在重建本地数据库..."});
      EXPECT_EQ(session.toasts().texts(ToastType::success),
                std::vector<std::string>{"本地数据库重建完成，请重新登录以同步数据"});
    }
    // Lets the next round prepare the file and open it with a new object.
    MyDatabase::closeDatabase();
  }
  // Four rounds made four copies, and three are left.
  EXPECT_EQ(MyDatabase::backupFolders().size(), 3u) << "only the three newest copies are kept";
  // The sink refers to the local `events`, so it goes before the test ends.
  AnalyticsUtil::setSink({});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "db_upgrade_failed");
  // The versions are numbers and the other values are text. With no version source set, the app
  // version is the word "null".
  EXPECT_EQ(events[0].second, (AnalyticsParams{{"from_version", std::int64_t{55}},
                                               {"to_version", std::int64_t{63}},
                                               {"app_version", std::string("null")},
                                               {"error_type", std::string("std::runtime_error")},
                                               {"error", std::string("step exploded")}}));
}

TEST_F(DbLifecycle, AnUpgradeThatMeetsALockedFileFailsTheOpenAndLeavesTheFileAlone) {
  SchemaLifecycle::setUpgradeStepsForTesting(std::vector<UpgradeStep>{
      {57, "locked", [](Migrator&, MyDatabase&) -> Task<void> {
         // The error is made by hand, with no real lock on the file: the busy code alone has to
         // decide that the file is left in place. Compare the step above, whose runtime_error
         // leads to a rebuild.
         throw SQLite::Exception("database is locked", SQLITE_BUSY);
         co_return;
       }},
  });
  prepareFile("INSERT INTO local_params (name, value, update_time) VALUES ('keep', 'me', 1); PRAGMA user_version = 55;");
  auto db = MyDatabase::instance();
  EXPECT_THROW(runUntilComplete(db->connection()), SQLite::Exception);
  // The second call must neither try again nor return a connection. Another attempt takes
  // closeDatabase() and a new object.
  EXPECT_THROW(runUntilComplete(db->connection()), SQLite::Exception) << "the failure is final for the object";
  MyDatabase::closeDatabase();

  // A raw connection is needed here, because a query through the database object would start the
  // upgrade again.
  SQLite::Database raw(path(), SQLite::OPEN_READONLY);
  EXPECT_EQ(scalar(raw, "PRAGMA user_version"), "55");
  EXPECT_EQ(scalar(raw, "SELECT value FROM local_params WHERE name = 'keep'"), "me");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
  EXPECT_FALSE(reported("升级失败删库重建"));
}

// Joins the version with the number of steps run at the moment the connection is handed over.
// "63/1" means that the upgrade was finished by then; a caller let in too early would see 0 steps.
Task<std::string> versionSeenByAnotherCaller(MyDatabase* db) {
  SQLite::Database* c = co_await db->connection();
  co_return DbLifecycle::scalar(*c, "PRAGMA user_version") + "/" + std::to_string(ran().size());
}

TEST_F(DbLifecycle, StatementsIssuedDuringALongOpenWaitForItAndUpgradedFilesGainTheQueryIndexes) {
  // Version 62 makes step 63 due. The dropped index is not restored by that step, so its return
  // shows what the upgrade frame itself adds.
  prepareFile("DROP INDEX idx_learning_logs_user_time; PRAGMA user_version = 62;");
  ran().clear();
  SchemaLifecycle::setUpgradeStepsForTesting(std::vector<UpgradeStep>{
      {63, "slow", [](Migrator&, MyDatabase&) -> Task<void> {
         // Without this pause the open could finish inside startTask, and the second caller would
         // have nothing to wait for.
         co_await engine::delay(5ms);  // the open yields to the loop
         ran().push_back("slow");
       }},
  });
  auto db = MyDatabase::instance();
  std::optional<std::string> seen;
  // The first task starts the open and the second asks for the connection while it is under way.
  // Their callbacks drop errors, so a failure shows up as `seen` staying empty.
  engine::startTask(db->connection(), [](std::exception_ptr) {});
  // The pointers are passed as parameters, which are copied into the coroutine's frame; captures
  // would be lost with the temporary lambda.
  engine::startTask([](MyDatabase* d, std::optional<std::string>* out) -> Task<void> {
    *out = co_await versionSeenByAnotherCaller(d);
  }(db.get(), &seen), [](std::exception_ptr) {});
  // The loop has not run since the tasks were started, so the delayed step cannot have finished
  // yet.
  EXPECT_FALSE(seen) << "the second caller waits for the open";
  test::iterateUntil([&] { return seen.has_value(); }, 5s);
  EXPECT_EQ(*seen, "63/1");
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'idx_learning_logs_user_time'"), "1");
}

// A query index declared after a file reached the current version is made when the app opens it, and
// the word-history read then takes it instead of scanning every answer of the learner.
TEST_F(DbLifecycle, AFileAtTheCurrentVersionGainsAQueryIndexDeclaredSince) {
  // The version is left as it is, so no upgrade runs and the index has to come from the work done
  // at every open.
  prepareFile("DROP INDEX idx_learning_logs_user_word;");
  auto db = MyDatabase::instance();
  SQLite::Database* c = test::runUntilComplete(db->connection());
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'idx_learning_logs_user_word'"), "1");
  // This asks for the plan without running the query. Column 3 holds the readable description of a
  // step, which names the index it uses.
  SQLite::Statement plan(*c, "EXPLAIN QUERY PLAN SELECT * FROM learning_logs WHERE user_id = 'u' AND word_id = 'w' "
                             "ORDER BY create_time DESC, rowid DESC");
  std::string steps;
  while (plan.executeStep()) steps += plan.getColumn(3).getString() + "\n";
  EXPECT_NE(steps.find("idx_learning_logs_user_word"), std::string::npos) << steps;
}

TEST_F(DbLifecycle, OffTheUiThreadAFailedUpgradeNeverReplacesTheFile) {
  // The same kind of failure that leads to a rebuild in the test above; here the thread is the
  // difference that counts.
  SchemaLifecycle::setUpgradeStepsForTesting(std::vector<UpgradeStep>{
      {57, "fails", [](Migrator&, MyDatabase&) -> Task<void> {
         throw std::runtime_error("step exploded");
         co_return;
       }},
  });
  prepareFile("PRAGMA user_version = 55;");
  std::exception_ptr failure;
  // The worker builds its own object and destroys it before the thread ends. No loop runs there,
  // so the task has to finish within startTask. Reading `failure` is sound after join().
  std::thread worker([&] {
    MyDatabase own(MyDatabase::fileOpener(path()));
    engine::startTask(own.connection(), [&](std::exception_ptr e) { failure = e; });
  });
  worker.join();
  ASSERT_TRUE(failure);
  // Read past the database object, which would start the upgrade again. Version 55 and the absence
  // of a copy show that the file was neither advanced nor moved.
  SQLite::Database raw(path(), SQLite::OPEN_READONLY);
  EXPECT_EQ(scalar(raw, "PRAGMA user_version"), "55");
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
}

// ---- transactions

Task<void> setParam(MyDatabase* db, std::string name) { co_await db->localParamsDao().setValue(name, "1"); }

// Writes before it fails, so that there is something to roll back.
Task<void> failingInner(MyDatabase* db) {
  co_await db->localParamsDao().setValue("inner", "1");
  throw std::runtime_error("inner failed");
}

// Writes before and after the failed inner transaction. The second write shows that the outer one
// is still open and usable once the error has been caught.
Task<void> outerCatchingInner(MyDatabase* db) {
  co_await db->localParamsDao().setValue("outer", "1");
  try {
    co_await db->transaction(&failingInner, db);
  } catch (const std::runtime_error&) {
  }
  co_await db->localParamsDao().setValue("after", "1");
}

// The inner transaction ends well, yet its row has to vanish with the outer one: finishing an
// inner transaction does not make its work final.
Task<void> outerFailingAfterInner(MyDatabase* db) {
  co_await db->localParamsDao().setValue("outer2", "1");
  co_await db->transaction(&setParam, db, std::string("inner2"));
  throw std::runtime_error("outer failed");
}

TEST_F(DbLifecycle, AnInnerFailureCaughtByTheCallerRollsBackOnlyTheInnerWork) {
  auto db = MyDatabase::instance();
  // Traced: "outer" stays, "inner" is undone and "after" stays. The second call then loses both
  // "outer2" and "inner2". Sorted by name, that leaves "after,outer".
  runUntilComplete(db->transaction(&outerCatchingInner, db.get()));
  EXPECT_THROW(runUntilComplete(db->transaction(&outerFailingAfterInner, db.get())), std::runtime_error);
  MyDatabase::closeDatabase();  // read what reached the file
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM (SELECT name FROM local_params WHERE name NOT IN "
                   "('isDarkMode', 'audit_columns_backfilled_v42') ORDER BY name)"),
            "after,outer");
}

// ---- repairs at every open

TEST_F(DbLifecycle, TheAuditBackfillRunsOncePerFileAndIsSkippedWithoutLocalParams) {
  // Removing the marker makes the backfill due again. The row holds two illegal times, a 0 and an
  // empty text, which is why the log speaks of 2 values.
  prepareFile(
      "DELETE FROM local_params WHERE name = 'audit_columns_backfilled_v42';"
      "INSERT INTO dict_groups (id, name, display_index, create_time, update_time) VALUES ('g', 'n', 0, 0, '');");
  EXPECT_EQ(scalar("SELECT create_time || ',' || update_time FROM dict_groups"), "946656000,946656000");
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'audit_columns_backfilled_v42'"), "true");
  EXPECT_TRUE(session.logged(LogLevel::info, "✅ 已修复全局 2 条审计字段异常值"));

  // With the marker set, a bad value stays until the marker is gone.
  MyDatabase::closeDatabase();
  { SQLite::Database(path(), SQLite::OPEN_READWRITE).exec("UPDATE dict_groups SET create_time = 0"); }
  // The marker was set by the open above, so this one does not look at the values, and the 0
  // remains.
  EXPECT_EQ(scalar("SELECT create_time FROM dict_groups"), "0");

  MyDatabase::closeDatabase();
  { SQLite::Database(path(), SQLite::OPEN_READWRITE).exec("DROP TABLE local_params"); }
  // Without the table there is nowhere to look up or store the marker. The open then skips the
  // backfill and does not create the table again, so the 0 is still there.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'local_params'"), "0");
  EXPECT_EQ(scalar("SELECT create_time FROM dict_groups"), "0");
}

TEST_F(DbLifecycle, StudyStepsWithoutScopeAreConvertedToThreeGroupsAtACurrentVersion) {
  // The old table has neither scope nor group. For u1 the inactive Word and the List step are
  // dropped. Of the rest by seq, the first, En2Ch, goes to "check", and Ch2En and EnSentence2Ch go
  // to both "correct" and "wrong", numbered from 0 again. u2 has nothing but List and gets no
  // rows. The row of the review table keeps its group, number and times under the scope "review".
  prepareFile(
      "DROP TABLE user_study_steps;"
      "CREATE TABLE user_study_steps (user_id TEXT, study_step TEXT, seq INTEGER, state TEXT, create_time INTEGER,"
      " update_time INTEGER);"
      "INSERT INTO user_study_steps VALUES ('u1', 'EnSentence2Ch', 3, 'Active', 10, 11), ('u1', 'List', 0, 'Active', 10, 11),"
      " ('u1', 'Ch2En', 2, 'Active', 10, 11), ('u1', 'En2Ch', 1, 'Active', 10, 11), ('u1', 'Word', 4, 'Inactive', 10, 11),"
      " ('u2', 'List', 0, 'Active', 10, NULL);"
      "CREATE TABLE user_review_study_steps (user_id TEXT, \"group\" TEXT, study_step TEXT, seq INTEGER, state TEXT,"
      " create_time INTEGER, update_time INTEGER);"
      "INSERT INTO user_review_study_steps VALUES ('u1', 'check', 'Ch2En', 0, 'Active', 20, 21);");
  auto* c = runUntilComplete(MyDatabase::instance()->connection());
  std::vector<std::string> rows;
  // Sorting by group last gives rows with the same number a fixed order, "correct" before "wrong".
  SQLite::Statement st(*c,
                       "SELECT user_id, scope, \"group\", study_step, seq, state, create_time, update_time FROM "
                       "user_study_steps ORDER BY scope, seq, \"group\"");
  while (st.executeStep()) {
    std::string r;
    // Joins the eight columns with bars, so one text comparison covers a whole row.
    for (int i = 0; i < 8; ++i) r += (i ? "|" : "") + st.getColumn(i).getString();
    rows.push_back(r);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "u1|new|check|En2Ch|0|Active|10|11",
                      "u1|new|correct|Ch2En|0|Active|10|11",
                      "u1|new|wrong|Ch2En|0|Active|10|11",
                      "u1|new|correct|EnSentence2Ch|1|Active|10|11",
                      "u1|new|wrong|EnSentence2Ch|1|Active|10|11",
                      "u1|review|check|Ch2En|0|Active|20|21",
                  }));
  // Neither the old table under its temporary name nor the merged review table may be left behind.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sqlite_master WHERE name IN ('user_study_steps_old', 'user_review_study_steps')"),
            "0");
}

TEST_F(DbLifecycle, IllegalFsrsDifficultiesAreCorrectedAtOpen) {
  const std::string cols =
      "INSERT INTO learning_words (user_id, word_id, add_day, add_time, learning_order, is_today_new_word, learned_times,"
      " create_time, stability, difficulty, reps) VALUES ";
  // w1 and w4 have a high stability with a difficulty of 0.5 or none, and both get 5.0. w2 has no
  // stability, so its difficulty is cleared. w3 keeps 0.5 at a stability of 3.5, so a low
  // difficulty alone is not corrected. Where between 3.5 and 120 the line runs is not fixed here.
  prepareFile(cols + "('u', 'w1', 1, 1, 1, 0, 0, 1, 120.0, 0.5, 3), ('u', 'w2', 1, 1, 2, 0, 0, 1, NULL, 0.5, 0),"
                     " ('u', 'w3', 1, 1, 3, 0, 0, 1, 3.5, 0.5, 2), ('u', 'w4', 1, 1, 4, 0, 0, 1, 180.0, NULL, 1)");
  // A NULL is written as N, because joining it with || would make the whole entry NULL and
  // group_concat would leave the word out.
  EXPECT_EQ(scalar("SELECT group_concat(word_id || ':' || ifnull(stability, 'N') || ':' || ifnull(difficulty, 'N'), ' ')"
                   " FROM (SELECT * FROM learning_words ORDER BY word_id)"),
            "w1:120.0:5.0 w2:N:N w3:3.5:0.5 w4:180.0:5.0");
}

TEST(DbBriefError, CutsAfter200Characters) {
  const std::string exact(200, 'a');
  EXPECT_EQ(briefErrorText(exact), exact);
  // The limit itself is allowed: 200 characters stay as they are, and 201 become the first 200
  // plus the ellipsis.
  EXPECT_EQ(briefErrorText(exact + "b"), exact + "…");
  std::string chinese;
  for (int i = 0; i < 201; ++i) chinese += "错";
  // The character takes three bytes in UTF-8, so 200 of them are 600 of the 603 bytes. A cut at
  // byte 200 would also split a character, as 200 is not a multiple of three.
  EXPECT_EQ(briefErrorText(chinese), chinese.substr(0, 600) + "…") << "counted in characters, not bytes";
}

TEST_F(DbLifecycle, WordPhrasesComeInDisplayOrder) {
  auto db = MyDatabase::instance();
  auto* c = runUntilComplete(db->connection());
  // The ids and the inserts run against the display order, so sorting by either would put "second"
  // first. p3 has the lowest index but belongs to another word, so it would lead the list if the
  // filter failed.
  c->exec(
      "INSERT INTO word_phrases (id, word_id, phrase, source, display_index) VALUES ('p1', 'w', 'second', 's', 2),"
      " ('p2', 'w', 'first', 's', 1), ('p3', 'x', 'other', 's', 0)");
  auto phrases = runUntilComplete(db->getWordPhrasesByWordId("w"));
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0].phrase, "first");
  EXPECT_EQ(phrases[1].phrase, "second");
  // A word without phrases gives an empty list and no error.
  EXPECT_TRUE(runUntilComplete(db->getWordPhrasesByWordId("none")).empty());
}

}  // namespace
}  // namespace vokra
