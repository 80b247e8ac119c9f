// The user-data sync run against the model of the app server, on a real database file, with write
// and upload phases of the test's own (they deliver through the real upload call): what is asked of
// the server on a first run and on equal versions, the bookmark repair, table probing, the one retry
// after a version conflict, and an update made while the run waits on the network.

#include "app/services/sync/user_db_sync.h"

#include <gtest/gtest.h>

#include <map>

#include "app/api/api.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/db/table_registry.h"
#include "app/db/tables/change_log.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/services/sync/sync_log_service.h"
#include "engine/async/runtime.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;

// A linear search through the name pairs. A table without a pair keeps its local name, so it still
// goes up rather than being dropped.
std::string serverNameOf(const std::string& local) {
  for (const auto& [l, s] : localAndServerNames())
    if (l == local) return std::string(s);
  return local;
}

// Writes and uploads as the real phases will: the version stored with the apply, the upload through
// the app server's call, the entries read deleted once everything went up.
class DeliveringPhases : public UserDataSyncPhases {
 public:
  Task<std::vector<ChangeEntryPtr>> prepareUpload(std::vector<ChangeEntryPtr> set, std::string) override {
    sortByExecutionOrder(set);
    co_return set;
  }
  Task<UserDataApplyOutcome> applyRemote(std::vector<ChangeEntryPtr> set, std::int64_t version,
                                         std::string userId) override {
    // The entries are only noted here, in the order received, and not written to their tables. The
    // names are already local ones by now, as "learningWords lw9 INSERT" in the first-sync test
    // shows.
    for (const auto& e : set) applied.push_back(e->tblName + " " + e->recordId + " " + e->operate);
    co_await MyDatabase::instance()->dao<UserDbVersionsDao>().saveEntity(
        UserDbVersion{.userId = userId, .version = version, .createTime = DateTime::now(), .updateTime = DateTime::now()});
    co_return UserDataApplyOutcome{.applied = static_cast<std::int64_t>(set.size())};
  }
  Task<std::int64_t> upload(UserDataUpload up) override {
    auto db = MyDatabase::instance();
    // Dropped rows go before the call, so they are gone even if the upload is refused. The rows
    // that were read wait for the server's yes further down.
    co_await db->dao<UserDbLogsDao>().deleteUserDbLogsByIds(up.droppedIds);
    std::vector<UserDbLogDto> logs;
    for (const auto& e : up.entries)
      logs.push_back(UserDbLogDto{.id = e->id, .userId = e->userId, .version = e->version, .operate = e->operate,
                                  .tblName = serverNameOf(e->tblName), .recordId = e->recordId, .record = e->record,
                                  .createTime = e->createTime, .updateTime = e->updateTime});
    const auto answer = co_await SyncEndpoints(*Api::client()).syncUserDb(up.serverVersion, up.userId, logs);
    // The conflict has to be told apart first. The next line turns any other refusal into a normal
    // return with the old version, and then no second pass would follow.
    if (answer.code == "DB_VERSION_NOT_MATCH") throw DbVersionNotMatchException(answer.msg.value_or("mismatch"));
    // The read rows stay in the change log, so a later run can send them again.
    if (!answer.success || !answer.data) co_return up.serverVersion;
    co_await db->dao<UserDbVersionsDao>().saveEntity(UserDbVersion{
        .userId = up.userId, .version = *answer.data, .createTime = DateTime::now(), .updateTime = DateTime::now()});
    // Deletes by the ids that were read, not by user or record. A change logged while the upload
    // was under way has another id and survives for the next run.
    co_await db->dao<UserDbLogsDao>().deleteUserDbLogsByIds(up.readIds);
    co_return *answer.data;
  }
  std::vector<std::string> applied;
};

class UserSync : public test::DbFileTest {
 protected:
  UserDbSync sync() {
    UserDbSync::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.endpoints = [] { return SyncEndpoints(*Api::client()); };
    c.phases = phases;
    c.readStringList = [this](const std::string& key) -> std::optional<std::vector<std::string>> {
      auto it = prefs.find(key);
      // An unknown key gives nullopt and not an empty list, so the code under test can tell "never
      // stored" from "stored empty".
      if (it == prefs.end()) return std::nullopt;
      return it->second;
    };
    c.writeStringList = [this](std::string key, std::vector<std::string> value) -> Task<void> {
      prefs[key] = std::move(value);
      co_return;
    };
    // Fails in every test, so each run that passes also shows that this step cannot fail a sync.
    // The body has no co_await or co_return, so it is no coroutine: the exception leaves the call
    // itself, before there is a Task to await.
    c.updateDakaStats = [](std::string) -> Task<void> { throw std::runtime_error("统计失败"); };
    c.handleDatabaseError = [this](std::exception_ptr, std::string scene) -> Task<void> {
      handledScenes.push_back(scene);
      co_return;
    };
    return UserDbSync(std::move(c));
  }
  void run() {
    auto s = sync();
    runUntilComplete(s.syncUserDb("u1"));
  }
  SQLite::Database& conn() { return *runUntilComplete(MyDatabase::instance()->connection()); }
  void exec(const std::string& sql) { conn().exec(sql); }
  void log(const std::string& op, const std::string& table, const std::string& id, const json& record) {
    DbLogUtil::logOperation(conn(), "u1", op, table, id, record);
  }
  // A learner who has synced before owns both core books; the run checks them once a version is stored.
  void haveCoreBooks() {
    exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
         "editable, deletable, create_time, update_time) VALUES "
         "('raw', '生词本', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200), "
         "('mastered', '已掌握', 'u1', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200)");
  }
  // Sets the same version on the device and in the model, so a run starts with nothing to fetch
  // unless something else calls for it.
  void haveVersionAndCoreBooks(std::int64_t version) {
    haveCoreBooks();
    exec("INSERT INTO user_db_versions (user_id, version, create_time, update_time) VALUES ('u1', " +
         std::to_string(version) + ", 1709251200, 1709251200)");
    model.setUserVersion("u1", version);
  }
  // Gives one element per log request, so comparing the list also checks how many requests were
  // made. "?" marks a parameter that was not sent, as opposed to one sent empty.
  std::vector<std::string> logQuery(const char* key) {
    std::vector<std::string> out;
    for (const auto& r : server.requestsTo("/getUserDbLogsFromVersion.do")) out.push_back(r.queryValue(key).value_or("?"));
    return out;
  }
  // Stores every probed table as already asked for. Without this the empty tables of a fresh
  // database would cause a log request even on equal versions.
  void probeNothing() {
    std::vector<std::string> all;
    for (const auto& [server, local] : UserDbSync::probedTables()) all.push_back(server);
    prefs[UserDbSync::probedTablesKey("u1")] = all;
  }

  // `server` comes from the base class and is therefore built before the model that uses it.
  test::FakeSyncServer model{server};
  std::shared_ptr<DeliveringPhases> phases = std::make_shared<DeliveringPhases>();
  std::map<std::string, std::vector<std::string>> prefs;
  std::vector<std::string> handledScenes;
};

TEST_F(UserSync, AFirstSyncChecksNoBooksProbesNothingAndFetchesFromZero) {
  model.addUserLog("u1", "INSERT", "learning_word", "lw9", {{"id", "lw9"}});
  model.addUserLog("u1", "INSERT", "word_shortdesc_chinese", "x1", {{"id", "x1"}});
  model.addUserLog("u1", "INSERT", "no_such_table", "n1", {{"id", "n1"}});
  // No core books on the device: a check would fail the run.
  EXPECT_NO_THROW(run());
  EXPECT_EQ(logQuery("fromVersion"), (std::vector<std::string>{"0"}));
  // The parameter is sent but empty: the tables are empty too, yet a fetch from version 0 has no
  // need to name them.
  EXPECT_EQ(logQuery("missingTables"), (std::vector<std::string>{""}));
  // The unknown server table is left out, the ignored one stays under its marker.
  EXPECT_EQ(phases->applied, (std::vector<std::string>{"learningWords lw9 INSERT", "IGNORED x1 INSERT"}));
  EXPECT_TRUE(prefs.empty());
  // Three entries were added to the model, so the version is 3; the entry for the unknown table
  // counts although it was not applied.
  EXPECT_EQ(scalar("SELECT version FROM user_db_versions WHERE user_id = 'u1'"), "3");
  // A failed check-in recount is only logged.
  EXPECT_TRUE(session.logged(LogLevel::error, "纠正打卡天数统计失败"));
}

TEST_F(UserSync, EqualVersionsAskForLogsOnlyWithLocalChanges) {
  haveVersionAndCoreBooks(4);
  probeNothing();
  run();
  EXPECT_TRUE(server.requestsTo("/getUserDbLogsFromVersion.do").empty());
  EXPECT_TRUE(server.requestsTo("/syncUserDb2Back.do").empty());

  log("INSERT", "learningWords", "lw1", {{"id", "lw1"}, {"userId", "u1"}});
  run();
  // The versions are still equal at 4, so the pending row alone causes this request. The single
  // element also shows that the first run made none.
  EXPECT_EQ(logQuery("fromVersion"), (std::vector<std::string>{"4"}));
  ASSERT_EQ(model.uploads("u1").size(), 1u);
  EXPECT_EQ(model.uploads("u1")[0][0]["recordId"], "lw1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
}

// The stored version is what turns the book check on. The missing version request shows that the
// check comes before the first exchange with the server.
TEST_F(UserSync, MissingCoreBookFailsBeforeAnyServerCall) {
  haveVersionAndCoreBooks(2);
  exec("DELETE FROM dicts WHERE id = 'mastered'");
  auto s = sync();
  EXPECT_THROW(runUntilComplete(s.syncUserDb("u1")), CoreDataMissingException);
  EXPECT_TRUE(server.requestsTo("/getUserDbVersion.do").empty());
}

TEST_F(UserSync, OverLongBookmarkNamesGoWithTheirChangeLogRows) {
  std::string at255, at256;
  // Each of these characters takes three bytes in UTF-8, so the name that must stay has 765 bytes.
  // A limit counted in bytes would remove both bookmarks.
  for (int i = 0; i < 255; ++i) at255 += "词";  // characters, not bytes
  at256 = at255 + "x";
  for (const auto& [id, name] : {std::pair{"b255", at255}, {"b256", at256}}) {
    exec("INSERT INTO book_marks (id, user_id, book_mark_name, spell, position, sort_alg, create_time, update_time) "
         "VALUES ('" + std::string(id) + "', 'u1', '" + name + "', 'a', 0, 'ORIGINAL', 1709251200, 1709251200)");
    log("INSERT", "bookMarks", id, {{"id", id}});
  }
  // Now b256 has two rows in the change log and b255 one. Both rows of b256 must vanish, the
  // DELETE included, which leaves the batch of one checked below.
  log("DELETE", "bookMarks", "b256", {{"id", "b256"}});
  // No version is stored, so the run does not miss the core books.
  run();
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM book_marks"), "b255");
  ASSERT_EQ(model.uploads("u1").size(), 1u);
  const json batch = model.uploads("u1")[0];
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["recordId"], "b255");
}

// The versions are equal at 2, so only the probing can cause a log request. The row in user_opers
// belongs to u2 and still makes that table count as filled, which is why it is not among the ten
// names asked for.
TEST_F(UserSync, ProbesEmptyTablesOnceAndCountsOtherUsersRows) {
  haveVersionAndCoreBooks(2);
  exec("INSERT INTO user_opers (id, user_id, oper_type, oper_time, create_time, update_time) "
       "VALUES ('o1', 'u2', 'LOGIN', 1709251200, 1709251200, 1709251200)");
  run();
  EXPECT_EQ(logQuery("missingTables"),
            (std::vector<std::string>{"user_badge,user_pet_state,user_study_daily_stat,learning_dict,user_study_step,"
                                      "user_wrong_word,user_cow_dung_log,learning_log,learning_word,daka"}));
  // The ten names just asked for are now remembered. That is what keeps the second run from asking
  // again, though the tables are still empty.
  EXPECT_EQ(prefs[UserDbSync::probedTablesKey("u1")].size(), 10u);
  server.clearRequests();
  run();
  EXPECT_TRUE(server.requestsTo("/getUserDbLogsFromVersion.do").empty());
}

// Puts the sync under the driver, which owns the retry after a version conflict. The driver's
// collaborators are the app's own except for connection, login, app version and history.
class UserSyncRun : public UserSync {
 protected:
  SyncDriver::Collaborators driverCollaborators() {
    auto c = SyncDriver::appCollaborators();
    c.isConnected = []() -> Task<bool> { co_return true; };
    c.refreshLoggedInUser = []() -> Task<std::optional<std::string>> { co_return "u1"; };
    c.currentUserId = [] { return std::optional<std::string>("u1"); };
    c.appVersion = [] { return std::optional<std::string>("2.1.0"); };
    c.history = &history;
    return c;
  }
  void SetUp() override {
    UserSync::SetUp();
    // Each pass calls this stage anew and gets its own UserDbSync. That object lives in the
    // coroutine's frame, so it lasts until the awaited sync is over.
    driver.setUserStage([this](SyncDriver&, std::string userId) -> Task<void> {
      auto s = sync();
      co_await s.syncUserDb(std::move(userId));
    });
  }
  // Declared before the driver, which is handed its address, so that it is destroyed after the
  // driver.
  SyncLogService history{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  SyncDriver driver{driverCollaborators()};
};

TEST_F(UserSyncRun, OneVersionConflictGivesOneFullSecondPassTwoFailTheRun) {
  // The first pass can store a version before its upload is refused, and the second pass then
  // checks the books.
  haveCoreBooks();
  log("INSERT", "learningWords", "lw1", {{"id", "lw1"}});
  model.scriptNext("/syncUserDb2Back.do", FakeReply::failedResult("DB_VERSION_NOT_MATCH", "版本已变化"));
  runUntilComplete(driver.syncDb());
  EXPECT_EQ(server.requestsTo("/getUserDbVersion.do").size(), 2u);
  EXPECT_EQ(server.requestsTo("/getUserDbLogsFromVersion.do").size(), 2u);
  // The scripted refusal stored nothing in the model, so of two attempts one batch counts.
  EXPECT_EQ(model.uploads("u1").size(), 1u);
  auto logs = runUntilComplete(history.getAllLogs());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].success);

  server.clearRequests();
  log("UPDATE", "learningWords", "lw1", {{"id", "lw1"}, {"n", 2}});
  model.scriptNext("/syncUserDb2Back.do", FakeReply::failedResult("DB_VERSION_NOT_MATCH", "版本已变化"));
  model.scriptNext("/syncUserDb2Back.do", FakeReply::failedResult("DB_VERSION_NOT_MATCH", "版本已变化"));
  EXPECT_THROW(runUntilComplete(driver.syncDb()), DbVersionNotMatchException);
  // Two passes and no third: the second conflict ends the run.
  EXPECT_EQ(server.requestsTo("/getUserDbVersion.do").size(), 2u);
  logs = runUntilComplete(history.getAllLogs());
  ASSERT_EQ(logs.size(), 2u);
  // Asks only that one of the two runs is marked failed, so the order of the history does not
  // matter.
  EXPECT_FALSE(logs[0].success && logs[1].success);
  // The list is not cleared between the runs: one conflict in the first and two in the second make
  // three.
  EXPECT_EQ(handledScenes, (std::vector<std::string>{"doSyncUserDb", "doSyncUserDb", "doSyncUserDb"}));
}

TEST_F(UserSync, AnUpdateWhileTheRunWaitsGoesUpWithTheNextRun) {
  haveCoreBooks();
  log("INSERT", "learningWords", "lw1", {{"id", "lw1"}, {"n", 1}});
  // The delay keeps the run waiting on the network long enough for a change to be logged in the
  // meantime.
  model.shape("/getUserDbLogsFromVersion.do", [](FakeReply& r) { r.after(500ms); });
  // Must outlive the started task, which goes on using it while the loop turns below.
  auto s = sync();
  bool done = false;
  engine::startTask(s.syncUserDb("u1"), [&](std::exception_ptr) { done = true; });
  // Once this request has arrived, the run has already read its pending rows, as the upload with n
  // = 1 shows. The update that follows therefore comes too late for this run.
  test::iterateUntil([&] { return !server.requestsTo("/getUserDbLogsFromVersion.do").empty(); }, 10s);
  log("UPDATE", "learningWords", "lw1", {{"id", "lw1"}, {"n", 2}});
  test::iterateUntil([&] { return done; }, 10s);

  ASSERT_EQ(model.uploads("u1").size(), 1u);
  EXPECT_EQ(json::parse(model.uploads("u1")[0][0]["record"].get<std::string>())["n"], 1);
  // Both rows concern lw1, but only the INSERT was read and deleted.
  EXPECT_EQ(scalar("SELECT operate FROM user_db_logs WHERE record_id = 'lw1'"), "UPDATE");

  run();
  ASSERT_EQ(model.uploads("u1").size(), 2u);
  EXPECT_EQ(model.uploads("u1")[1][0]["operate"], "UPDATE");
  EXPECT_EQ(json::parse(model.uploads("u1")[1][0]["record"].get<std::string>())["n"], 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
}

// A change log of thousands is read in slices with the loop running between them, and comes out in the
// order of a single read: by time of writing, then by row, whatever order the rows were stored in.
TEST_F(UserSync, AChangeLogOfThousandsIsReadInItsOrderWithTheLoopRunningBetweenSlices) {
  constexpr int kRows = 4500;
  SQLite::Database& c = conn();
  {
    SQLite::Transaction t(c);
    SQLite::Statement insert(c, "INSERT INTO user_db_logs (id, operate, record_id, record, tbl_name, user_id, version, "
                                "create_time, update_time) VALUES (?, 'INSERT', ?, '{}', 'learningWords', ?, 0, ?, ?)");
    // The offset is a whole division: rows 4498 and 4499 get 0, rows 4495 to 4497 get 1, and row 0
    // gets 1500. The expected order therefore begins 4498, 4499, 4495, which neither a sort by row
    // nor a plain reversal gives.
    for (int i = 0; i < kRows; ++i) {
      // Times run backwards by row in steps of three rows, so that rows of one time are kept by rowid.
      const std::int64_t at = 1709251200 + (kRows - i) / 3;
      insert.bind(1, "l" + std::to_string(i));
      insert.bind(2, "r" + std::to_string(i));
      insert.bind(3, i % 10 == 0 ? "other" : "u1");
      insert.bind(4, at);
      insert.bind(5, at);
      insert.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
    }
    t.commit();
  }
  const std::vector<UserDbLog> single = pendingLogsOf(UserDbLogsTable(c), "u1");
  // Every tenth row belongs to another user, so 4500 - 450 = 4050 remain.
  ASSERT_EQ(single.size(), static_cast<std::size_t>(kRows - kRows / 10));

  int turns = 0;
  bool done = false;
  std::vector<UserDbLog> sliced;
  // The timer fires only when the loop gets control, so a read that never yielded would leave the
  // count at 0.
  auto ticks = engine::Timer::periodic(std::chrono::milliseconds(1), [&] {
    if (!done) ++turns;
  });
  // The results are passed as parameters and not captured. The closure is a temporary that is gone
  // after this statement, while the coroutine runs on; the references point to locals of the test.
  engine::startTask([](std::vector<UserDbLog>& out, bool& done) -> Task<void> {
    out = co_await UserDbSync::readPendingLogs(*MyDatabase::instance(), "u1");
    done = true;
  }(sliced, done), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  test::iterateUntil([&] { return done; }, 20s);
  ticks.cancel();

  ASSERT_EQ(sliced.size(), single.size());
  for (std::size_t i = 0; i < single.size(); ++i) ASSERT_EQ(sliced[i].id, single[i].id) << i;
  EXPECT_GT(turns, 0) << "the loop ran while the log was read";
}

}  // namespace
}  // namespace vokra
