// The user-data sync with the app's own write and upload phases, against the model of the app server
// on a real database file: the books uploaded records depend on, the refusal to create a core book,
// and a batch the server refuses in the middle of an upload; what the learner and the error reports
// see of those failures.

#include "app/services/sync/sync_upload.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "app/api/api.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/services/sync/core_data_dialog.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "engine/async/runtime.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"
#include "tests/support/user_sync_collaborators.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;

// Fixture for the user-data sync. A test either awaits sync().syncUserDb("u1") itself, where a
// failure reaches the test as an exception, or goes through driver.syncDb(), whose user stage runs
// the same sync and which also leaves a history entry. Local changes are seeded as rows of the
// change log, server changes through the model, and both ends are then read back: the tables with
// scalar(), the requests with server and model.
class UserUpload : public test::DbFileTest {
 protected:
  void SetUp() override {
    test::DbFileTest::SetUp();
    // Both books go in by plain SQL and leave no row in the change log, so the upload counts below
    // contain just what a test logs itself.
    exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
         "editable, deletable, create_time, update_time) VALUES "
         "('raw', '生词本', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200), "
         "('mastered', '已掌握', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200)");
    // The sync object is a local of the coroutine, so it stays alive across the co_await until the
    // stage has finished.
    driver.setUserStage([this](SyncDriver&, std::string userId) -> Task<void> {
      auto s = sync();
      co_await s.syncUserDb(std::move(userId));
    });
  }
  UserDbSync sync() { return UserDbSync(test::appUserSyncCollaborators()); }
  // The handle that connection() yields is dropped here, so the reference is good only while
  // MyDatabase keeps the connection open.
  SQLite::Database& conn() { return *runUntilComplete(MyDatabase::instance()->connection()); }
  void exec(const std::string& sql) { conn().exec(sql); }
  // Writes only the change log, not the table named in it. Table names are the local ones:
  // dictWords here goes up as dict_word.
  void log(const std::string& op, const std::string& table, const std::string& id, const json& record) {
    DbLogUtil::logOperation(conn(), "u1", op, table, id, record);
  }
  // Starts from the app's own collaborators and replaces those that depend on the device or the
  // login, so a run is always online, as u1. The history is the fixture's, so a test can read the
  // entry a run left.
  SyncDriver::Collaborators driverCollaborators() {
    auto c = SyncDriver::appCollaborators();
    c.isConnected = []() -> Task<bool> { co_return true; };
    c.refreshLoggedInUser = []() -> Task<std::optional<std::string>> { co_return "u1"; };
    c.currentUserId = [] { return std::optional<std::string>("u1"); };
    c.appVersion = [] { return std::optional<std::string>("2.1.0"); };
    c.history = &history;
    return c;
  }

  // The sync's own failure reports; one that an earlier test queued may still reach this server.
  std::vector<test::RecordedRequest> syncReports() const {
    std::vector<test::RecordedRequest> out;
    // The request body is matched as encoded form text, which keeps reports of other error types
    // out of the result.
    for (auto& r : server.requestsTo("/reportSysError.do"))
      if (r.body.find("errorType=CLIENT_SYNC") != std::string::npos) out.push_back(r);
    return out;
  }

  test::FakeSyncServer model{server};
  // Must stay declared before the driver: members are built in order, and driverCollaborators()
  // takes the address of this object while the driver is being built.
  SyncLogService history{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  SyncDriver driver{driverCollaborators()};
};

TEST_F(UserUpload, AGuestsBookIsReownedAndGoesUpBeforeItsWords) {
  // The book belongs to the guest and has no change log row. Its entry in the upload must
  // therefore be made by the sync.
  exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
       "editable, deletable, create_time, update_time) VALUES "
       "('g1', '我的书', 'guest', 1, 0, 1, 1, 0, 1, 1, 1709251200, 1709251200)");
  log("INSERT", "dictWords", "g1-w1", {{"dictId", "g1"}, {"wordId", "w1"}, {"seq", 1}, {"unit", 0}});
  auto s = sync();
  runUntilComplete(s.syncUserDb("u1"));
  EXPECT_EQ(scalar("SELECT owner_id FROM dicts WHERE id = 'g1'"), "u1");
  ASSERT_EQ(model.uploads("u1").size(), 1u);
  const json batch = model.uploads("u1")[0];
  // One logged change became two records: the added book, then the word. The book must come first
  // because the word refers to it by dictId.
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["tblName"], "dict");
  EXPECT_EQ(batch[0]["operate"], "INSERT");
  EXPECT_EQ(batch[0]["recordId"], "g1");
  // The record travels as a JSON string inside the JSON batch, hence the second parse. The new
  // owner in it shows that the book was re-owned before its record was built.
  EXPECT_EQ(json::parse(batch[0]["record"].get<std::string>())["ownerId"], "u1");
  EXPECT_EQ(batch[1]["tblName"], "dict_word");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "1");
}

TEST_F(UserUpload, CreatingACoreBookStopsTheRunBeforeAnythingIsWritten) {
  // A server change is waiting too. If the check for core books came after the write phase, o9
  // would already be in user_opers when the run stops.
  model.addUserLog("u1", "INSERT", "user_oper", "o9",
                   {{"id", "o9"}, {"userId", "u1"}, {"operType", "LOGIN"}, {"operTime", 1709251200000},
                    {"createTime", 1709251200000}, {"updateTime", 1709251200000}});
  // A second book under the name of the existing raw, with a new id: the name is what gives it
  // away as a core book.
  log("INSERT", "dicts", "raw2", {{"id", "raw2"}, {"name", "生词本"}, {"ownerId", "u1"}});
  auto s = sync();
  try {
    runUntilComplete(s.syncUserDb("u1"));
    // Without this a run that returns normally would pass by the catch block unnoticed.
    ADD_FAILURE() << "the run went on";
  } catch (const SyncDataSecurityException& e) {
    EXPECT_NE(std::string(e.what()).find("名称=[生词本], 拥有者=[u1]"), std::string::npos);
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_opers"), "0");
  // No version row either, so the next run asks for the same server changes again.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_versions"), "0");
  EXPECT_TRUE(server.requestsTo("/syncUserDb2Back.do").empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "1") << "prepared again by the next run";
}

// Follows the refusal all the way up: the user stage throws, the driver records the run and passes
// the failure on, and the scheduler turns it into a failed result, one dialog and one uncaught
// error.
TEST_F(UserUpload, ACoreBookRefusedThroughTheSchedulerOpensTheCoreDataDialogOnce) {
  log("INSERT", "dicts", "raw2", {{"id", "raw2"}, {"name", "生词本"}, {"ownerId", "u1"}});
  std::vector<CoreDataDialogContent> dialogs;
  std::vector<std::exception_ptr> uncaught;
  // The handler is global and writes to a local vector. It is taken off again before the first
  // ASSERT, which could leave the test early.
  engine::setUncaughtErrorHandler([&](std::exception_ptr e, const std::string&) { uncaught.push_back(e); });
  test::ManualScheduler clock;
  // The scheduler's delays run on the manual clock, while the sync it starts does its database and
  // network work on the real loop.
  ThrottledDbSyncService scheduler{{.scheduler = &clock,
                                    .runSync = [this] { return driver.syncDb(); },
                                    .isConnected = []() -> Task<bool> { co_return true; },
                                    .showCoreDataDialog = [&](const CoreDataDialogContent& c) { dialogs.push_back(c); }}};
  std::optional<SyncResult> waited;
  // The lambda captures nothing and takes its objects as parameters: the closure is gone after
  // this statement, but the coroutine goes on and keeps its parameters in its own frame.
  engine::startTask([](ThrottledDbSyncService& s, std::optional<SyncResult>& out) -> Task<void> {
    out = co_await s.requestSyncAndWait(true);
  }(scheduler, waited), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // Moves the clock just far enough for the immediate run to start; the wait after it is in real
  // time.
  clock.advance(ThrottledDbSyncService::kImmediateDelay.count());
  test::iterateUntil([&] { return waited.has_value(); }, std::chrono::seconds(20));
  engine::setUncaughtErrorHandler({});

  EXPECT_EQ(waited->outcome, SyncOutcome::failed);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "核心数据异常");
  EXPECT_NE(dialogs[0].message.find("名称=[生词本], 拥有者=[u1]"), std::string::npos) << dialogs[0].message;
  EXPECT_NE(dialogs[0].hint.find("清空本地数据重新登录"), std::string::npos) << dialogs[0].hint;
  EXPECT_EQ(uncaught.size(), 1u);
  EXPECT_TRUE(server.requestsTo("/syncUserDb2Back.do").empty());
  const auto logs = runUntilComplete(history.getAllLogs());
  ASSERT_EQ(logs.size(), 1u);
  // A refused core book is a failed run in the history, unlike the refused batch in the next test.
  EXPECT_FALSE(logs[0].success);
}

TEST_F(UserUpload, ARefusedSecondOfThreeBatchesKeepsTheFirstAndTheRunStillSucceeds) {
  // Each record alone fills most of a batch.
  for (int i = 1; i <= 3; ++i)
    log("INSERT", "learningWords", "lw" + std::to_string(i),
        {{"id", "lw" + std::to_string(i)}, {"pad", std::string(1500000, 'x')}});
  // The hook sees every upload answer and replaces only the second, so the first batch is accepted
  // as usual.
  int posts = 0;
  model.shape("/syncUserDb2Back.do", [&posts](FakeReply& r) {
    if (++posts == 2) r = FakeReply::failedResult("PAYLOAD_TOO_LARGE", "请求过大");
  });
  runUntilComplete(driver.syncDb());
  EXPECT_EQ(server.requestsTo("/syncUserDb2Back.do").size(), 2u) << "the third batch waits";
  // Rows leave the change log batch by batch, after each acceptance. The inner SELECT fixes the
  // order in which group_concat sees the ids.
  EXPECT_EQ(scalar("SELECT group_concat(record_id) FROM (SELECT record_id FROM user_db_logs ORDER BY record_id)"),
            "lw2,lw3");
  // Only the accepted batch counts: 0 + 1 = 1, not 3.
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "1");
  // The failure shows only in the log: the history and the Me page see a successful run.
  const auto logs = runUntilComplete(history.getAllLogs());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].success);
  EXPECT_EQ(logs[0].errorMessage, std::nullopt);
  EXPECT_EQ(logs[0].dbVersion, 1);
  EXPECT_NE(history.status.get(), SyncRunStatus::failed);
  EXPECT_TRUE(syncReports().empty());
}

// A backfill's worth of changes: read, sent and removed from the change log with frames drawn between
// the slices of each step, all of it sent in its order and none of it left behind.
TEST_F(UserUpload, ThousandsOfChangesGoUpInOrderAndLeaveTheLogWithTheLoopRunningMeanwhile) {
  constexpr int kChanges = 4500;  // two batches
  for (int i = 0; i < kChanges; ++i)
    log("INSERT", "userWrongWords", "ww" + std::to_string(i),
        {{"id", "ww" + std::to_string(i)}, {"userId", "u1"}, {"wordId", "w" + std::to_string(i)}});
  // What the loop sees while the sync works: a turn inside an open transaction is one between the
  // slices of a step that writes.
  int turnsInsideATransaction = 0;
  std::set<std::string> logsSeen;
  // The timer reads through the sync's own connection, which sees its uncommitted deletes; another
  // connection would see only whole batches.
  SQLite::Database& c = conn();
  auto ticks = engine::Timer::periodic(std::chrono::milliseconds(1), [&] {
    // SQLite turns autocommit off for as long as a transaction is open, so 0 means that this tick
    // fell inside one.
    if (sqlite3_get_autocommit(c.getHandle()) == 0) {
      ++turnsInsideATransaction;
      logsSeen.insert(test::DbFileTest::scalar(c, "SELECT COUNT(*) FROM user_db_logs"));
    }
  });
  // Thousands of rows through every step: a sanitized build takes tens of seconds.
  runUntilComplete(driver.syncDb(), std::chrono::seconds(120));
  ticks.cancel();

  const auto uploads = model.uploads("u1");
  ASSERT_EQ(uploads.size(), 2u);
  std::vector<std::string> sent;
  for (const auto& batch : uploads)
    for (const auto& record : batch) sent.push_back(record.value("recordId", ""));
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kChanges));
  // ASSERT rather than EXPECT, so that one shift in the order stops at the first wrong index
  // instead of printing thousands of failures.
  for (int i = 0; i < kChanges; ++i) ASSERT_EQ(sent[static_cast<std::size_t>(i)], "ww" + std::to_string(i)) << i;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "2");
  EXPECT_GT(turnsInsideATransaction, 0);
  // Between batches the log holds 4500, then 4500 - 3000 = 1500, then 0 rows. Any other count can
  // only be seen while a batch is partly removed.
  EXPECT_TRUE(std::any_of(logsSeen.begin(), logsSeen.end(), [](const std::string& n) {
    return n != std::to_string(kChanges) && n != std::to_string(kChanges - 3000) && n != "0";
  })) << "the loop ran while a batch's rows were being removed";
}

TEST_F(UserUpload, TheBooksBehindThousandsOfBookWordChangesAreFoundWithTheLoopRunning) {
  exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
       "editable, deletable, create_time, update_time) VALUES "
       "('mine', '我的词书', 'u1', 1, 0, 1, 0, 0, 1, 1, 1709251200, 1709251200)");
  constexpr int kWords = 20000;  // what two imports of a 10,000-word book leave to upload
  // The set is built in memory and handed straight to the uploader, which changes it in place; the
  // change log table plays no part.
  std::vector<ChangeEntryPtr> set;
  for (int i = 0; i < kWords; ++i) {
    const std::string n = std::to_string(i);
    set.push_back(std::make_shared<ChangeEntry>(ChangeEntry{
        .id = "e" + n, .userId = "u1", .operate = "INSERT", .tblName = "dictWords", .recordId = "dw" + n,
        .record = json{{"id", "dw" + n}, {"dictId", "mine"}, {"wordId", "w" + n}}.dump()}));
  }
  set.push_back(set.front());  // the same change twice goes up once
  int turns = 0;
  auto ticks = engine::Timer::periodic(std::chrono::milliseconds(1), [&] { ++turns; });
  UserDataUploader uploader(UserDataUploader::appCollaborators());
  runUntilComplete(uploader.ensureParentDictsLogs(set, "u1"), std::chrono::seconds(60));
  ticks.cancel();
  // 20001 entries went in. Dropping the repeated one leaves 20000 and the added book makes 20001
  // again, so the size alone proves little and the next check counts the books.
  ASSERT_EQ(set.size(), static_cast<std::size_t>(kWords) + 1);
  EXPECT_EQ(std::count_if(set.begin(), set.end(), [](const ChangeEntryPtr& e) { return e->tblName == "dicts"; }), 1);
  // The book is appended at the end here; putting it ahead of its words in the batch is not this
  // step's work.
  EXPECT_EQ(set.back()->recordId, "mine");
  EXPECT_GT(turns, 0) << "the records were read while the loop stood still";
}

json learningLogRecord(const std::string& id) {
  return {{"id", id},        {"userId", "u1"},       {"wordId", "w-" + id},  {"rating", 3},
          {"stability", 1.5}, {"difficulty", 5.0},   {"elapsedDays", 1},     {"scheduledDays", 2},
          {"createTime", 1709251200000}, {"updateTime", 1709251200000}};
}

TEST_F(UserUpload, AnUploadAnswerFarAheadSkipsNothingTheOtherDevicePublished) {
  log("INSERT", "learningLogs", "mine", learningLogRecord("mine"));
  // The server takes the batch (its version becomes 1) but answers far ahead.
  model.shape("/syncUserDb2Back.do", [](FakeReply& r) { r = FakeReply::result(1000000000); });
  runUntilComplete(driver.syncDb());
  ASSERT_EQ(model.uploads("u1").size(), 1u);
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "1")
      << "one batch moves the version by one";

  // Another device publishes ten learning logs before the next run.
  model.shape("/syncUserDb2Back.do", [](FakeReply&) {});
  for (int i = 0; i < 10; ++i) model.addUserLog("u1", "INSERT", "learning_log", "other" + std::to_string(i),
                                                learningLogRecord("other" + std::to_string(i)));
  runUntilComplete(driver.syncDb());
  const auto asked = server.requestsTo("/getUserDbLogsFromVersion.do");
  ASSERT_FALSE(asked.empty());
  // Had the answered 1000000000 been stored, this request would start far beyond the other
  // device's versions 2 to 11 and all ten logs would be missed.
  EXPECT_EQ(asked.back().queryValue("fromVersion"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs WHERE id LIKE 'other%'"), "10");
  // The ten from the other device plus the learner's own.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_logs"), "11");
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "11");
  const auto logs = runUntilComplete(history.getAllLogs());
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_TRUE(logs[0].success && logs[1].success);
}

TEST_F(UserUpload, AVersionAnswerFarAheadSkipsNothingPublishedBeforeTheNextRun) {
  model.addUserLog("u1", "INSERT", "learning_log", "first", learningLogRecord("first"));
  // Only the next version answer is replaced; the second run gets the model's true version.
  model.scriptNext("/getUserDbVersion.do", FakeReply::result(1000000000));
  runUntilComplete(driver.syncDb());
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "1")
      << "no further than the changes received reach";

  model.addUserLog("u1", "INSERT", "learning_log", "second", learningLogRecord("second"));
  runUntilComplete(driver.syncDb());
  // Had the first run stored the answered version, the second log, published as version 2, would
  // lie behind it and never be fetched.
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM learning_logs ORDER BY id)"), "first,second");
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "2");
}

}  // namespace
}  // namespace vokra
