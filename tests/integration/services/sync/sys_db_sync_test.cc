// The system-dictionary stage against the model of the app server, on a real database file: what
// the log request asks for, progress and the stored version, the table actions that are easy to get
// wrong, a log that fails on its own, derived books, records changed twice in one batch, and the
// stage inside a driver run (history, the version header, the byte counter).

#include "app/services/sync/sys_db_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/sync_wiring_scope.h"

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/sys_data_extensions.h"
#include "app/services/session_state.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/socket_io/socket_environment.h"
#include "app/startup/api_wiring.h"
#include "app/startup/sync_wiring.h"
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
using WriteProgress = std::pair<std::int64_t, std::int64_t>;
using Query = std::vector<std::pair<std::string, std::string>>;

// The spelling is derived from the id, so records with different ids never share one.
json wordRecord(const std::string& id) {
  return {{"id", id}, {"spell", "s" + id}, {"popularity", 1}, {"createTime", 1700000000000}};
}
// A link record has no id of its own; the logs name it by book and word, as in d1_w1.
json dictWordRecord(const std::string& dictId, const std::string& wordId, int seq) {
  return {{"dictId", dictId}, {"wordId", wordId}, {"seq", seq}, {"unit", 0}, {"createTime", 1700000000000}};
}

// Fixture for the system-data stage run on its own, outside the driver. The stage keeps the app's
// collaborators except for those that count downloads and set the slices, which lead to members
// here. What a run did is then read from four places: the tables, the stored version, the requests
// the server got and the progress events.
class SysSync : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // The subscription is kept in a member so that listening lasts for the whole test. Progress of
    // other stages is left out, which lets a test compare the list exactly.
    progressSubscription = SyncStatus::instance().progress.listen([this](const SyncProgress& p) {
      if (p.stage == "WRITING SYSTEM DATA") writing.emplace_back(p.done, p.total);
    });
  }

  // Builds a new stage on each call and copies slices into it, so a test must set slices before
  // calling this. The callbacks write to the fixture, which has to outlive the stage.
  SysDbSync sync() {
    auto c = SysDbSync::appCollaborators();
    // Downloads add up over all runs of a test, while the details are replaced by each report.
    c.addDownloadCount = [this](std::int64_t n) { downloaded += n; };
    c.addDownloadDetails = [this](const SyncDetails& d) { details = d; };
    c.slices = slices;
    return SysDbSync(std::move(c));
  }
  // Gives nullopt when the run went through and the message when the server refused a request.
  // Other failures come out as exceptions.
  std::optional<std::string> run() {
    auto s = sync();
    return runUntilComplete(s.syncSysDb());
  }
  std::int64_t localVersion() {
    auto db = MyDatabase::instance();
    return localSysDbVersion(*runUntilComplete(db->connection()));
  }
  // Read through a connection of its own, as sqlite3 would see the file.
  std::string onFile(const std::string& sql) {
    // A second connection sees only committed data, so a value read here has really left the
    // stage's transaction.
    SQLite::Database file(path(), SQLite::OPEN_READONLY);
    return scalar(file, sql);
  }
  std::vector<Query> logQueries() {
    std::vector<Query> out;
    for (const auto& r : server.requestsTo("/getSysDbLogs.do")) out.push_back(r.query);
    return out;
  }

  test::FakeSyncServer model{server};
  std::int64_t downloaded = 0;
  SyncDetails details;
  // The count of (table, operation) in the details; -1 when the table is not listed at all.
  std::int64_t counted(const std::string& table, const std::string& op) const {
    for (const auto& [name, ops] : details) {
      if (name != table) continue;
      for (const auto& [o, n] : ops)
        if (o == op) return n;
      // A listed table without this operation counts 0, which keeps it apart from a table that is
      // not listed.
      return 0;
    }
    return -1;
  }
  std::vector<WriteProgress> writing;
  engine::Subscription progressSubscription;
  ApplySlices slices;
};

TEST_F(SysSync, WhatTheLogRequestAsksFor) {
  // Nothing held yet and nothing published: no logs are asked for, although every table is empty.
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(logQueries().empty());

  // Different versions: the request names no missing tables, although all are empty.
  model.addSysLogsFromFixture("sys_base.json");
  // The versions differ, 0 here and 1 on the server, and that alone leads to a request for
  // everything after 0.
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(logQueries(), (std::vector<Query>{{{"fromVersion", "0"}, {"missingTables", ""}}}));
  EXPECT_EQ(localVersion(), 1);
  EXPECT_EQ(downloaded, 16);
  // The ignored table is not in the details.
  EXPECT_EQ(counted("IGNORED", "INSERT"), -1);
  EXPECT_EQ(counted("word_shortdesc_chinese", "INSERT"), -1);
  // Details go by local table names: logs for dict_word are counted under dictWords.
  EXPECT_EQ(counted("dictWords", "INSERT"), 3);
  EXPECT_EQ(counted("words", "INSERT"), 3);

  // Equal versions 5 with only word phrases missing: they are asked for again.
  model.setSysVersion(4);
  model.addSysLog("INSERT", "word", "w5", wordRecord("w5"));
  run();
  EXPECT_EQ(localVersion(), 5);
  // Forgets the requests so far, so that the last run's query stands alone in the comparison.
  server.clearRequests();
  run();
  // Local and server version are both 5, so nothing new is expected and the request is made only
  // for the table that is still empty. At version 0 on both sides no such request was made.
  EXPECT_EQ(logQueries(), (std::vector<Query>{{{"fromVersion", "5"}, {"missingTables", "word_phrase"}}}));
}

TEST_F(SysSync, ProgressEveryFiftyLogsAndTheVersionAlsoForAnEmptyList) {
  json logs = json::array();
  for (int i = 0; i < 120; ++i) {
    const std::string id = "w" + std::to_string(i);
    logs.push_back({{"operate", "INSERT"}, {"tblName", "word"}, {"recordId", id}, {"record", wordRecord(id)}});
  }
  // The whole array is published as one version, however many logs it has.
  model.addSysLogs(logs);
  run();
  // A start event, then one at the first log and after every fifty more (1, 51, 101), and a last
  // one at the full count. The last is needed because 120 is not on that pattern.
  EXPECT_EQ(writing, (std::vector<WriteProgress>{{0, 120}, {1, 120}, {51, 120}, {101, 120}, {120, 120}}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), "120");

  // The server's version fell (its data was reset): stored, although no log came.
  writing.clear();
  // The local version is 1, so the two differ and logs are requested, but none come. The single
  // event 0 of 0 shows that the write step still ran.
  model.setSysVersion(0);
  run();
  EXPECT_EQ(localVersion(), 0);
  EXPECT_EQ(writing, (std::vector<WriteProgress>{{0, 0}}));
}

TEST_F(SysSync, AVersionAnswerFarAheadSkipsNothingPublishedBeforeTheNextRun) {
  model.addSysLog("INSERT", "word", "w1", wordRecord("w1"));
  // One log exists, but the version answer claims far more. The stage may store only what the
  // received logs bear out, here 1.
  model.scriptNext("/getSysDbVersion.do", FakeReply::result(1000000000));
  run();
  EXPECT_EQ(localVersion(), 1) << "no further than the logs received reach";
  // Also an empty list moves the version no further.
  model.scriptNext("/getSysDbVersion.do", FakeReply::result(1000000000));
  run();
  // A higher answer with no logs leaves the version alone, whereas the lower one in the test above
  // was taken over.
  EXPECT_EQ(localVersion(), 1);

  model.addSysLog("INSERT", "word", "w2", wordRecord("w2"));
  model.addSysLog("INSERT", "word", "w3", wordRecord("w3"));
  server.clearRequests();
  run();
  // The request starts at 1, so w2 and w3, published as versions 2 and 3, are both included.
  EXPECT_EQ(logQueries(), (std::vector<Query>{{{"fromVersion", "1"}, {"missingTables", ""}}}));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM words ORDER BY id)"), "w1,w2,w3");
  EXPECT_EQ(localVersion(), 3);
}

TEST_F(SysSync, ALargeApplyLetsTheLoopRunAndAFailureMidwayAppliesNothing) {
  // 400 logs at 40 rows each make ten slices. The time limit is set high so that the row limit
  // ends a slice, and the pause gives the 1 ms timer room to fire between two.
  slices = ApplySlices{.maxRows = 40, .maxTime = std::chrono::milliseconds(1000), .pause = std::chrono::milliseconds(1)};
  std::vector<SysDbLogDto> logs;
  for (int i = 0; i < 400; ++i) {
    const std::string id = "w" + std::to_string(i);
    logs.push_back(SysDbLogDto::fromJson(test::FakeSyncServer::sysLogJson(i + 1, 1, "INSERT", "word", id, wordRecord(id))));
  }
  std::int64_t done = 0;
  std::vector<std::int64_t> seen;  // what another source of the loop saw while the logs were applied
  // The timer writes to locals by reference, so it is cancelled before they go out of use.
  auto ticks = engine::Timer::periodic(1ms, [&] { seen.push_back(done); });
  auto s = sync();
  runUntilComplete(s.applySysDbLogs(logs, [&](std::int64_t d, std::int64_t) { done = d; }));
  ticks.cancel();
  EXPECT_EQ(done, 400);
  // Reports come at 1, 51 and so on up to 351, then 400. A value above 0 and below 351 was
  // therefore seen with at least one more report to come, in the middle of the work.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](std::int64_t d) { return d > 0 && d < 351; }));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), "400");

  // A failure in the middle leaves none of the logs.
  runUntilComplete(MyDatabase::instance()->connection())->exec("DELETE FROM words");
  auto failing = sync();
  EXPECT_THROW(runUntilComplete(failing.applySysDbLogs(logs,
                                                       [](std::int64_t d, std::int64_t) {
                                                         // The first report above 200 is 201, so the failure
                                                         // comes when several slices have already been
                                                         // written.
                                                         if (d > 200) throw std::runtime_error("磁盘已满");
                                                       })),
               std::runtime_error);
  // The slices share one transaction: pausing between them does not commit, and the exception
  // rolls back all of them.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), "0");
}

TEST_F(SysSync, LinkDeletesByRecordIdAndDictDefaults) {
  model.addSysLogsFromFixture("sys_base.json");
  // The three flags are joined into one text, so "100" reads visible 1, editable 0, deletable 0.
  run();
  // A book record without the three flags reads visible, neither editable nor deletable.
  EXPECT_EQ(onFile("SELECT visible || editable || deletable FROM dicts WHERE id = 'd1'"), "100");
  // This book's flags differ from the defaults in all three places, which shows that given values
  // are kept.
  EXPECT_EQ(onFile("SELECT visible || editable || deletable FROM dicts WHERE id = 'd2'"), "011");

  struct Case {
    const char* table;
    const char* recordId;
    const char* count;  // of the rows that should be gone, afterwards
    const char* expected;
  };
  // The separator depends on the table: an underscore for dict_word, a dash for
  // group_and_dict_link. So d1_w2 and g1-d1 delete their rows, while d1-w3 has the wrong separator
  // and _w1 has nothing before it, and those rows stay.
  const Case cases[] = {
      {"dict_word", "d1-w3", "SELECT COUNT(*) FROM dict_words WHERE dict_id = 'd1' AND word_id = 'w3'", "1"},
      {"dict_word", "d1_w2", "SELECT COUNT(*) FROM dict_words WHERE dict_id = 'd1' AND word_id = 'w2'", "0"},
      {"group_and_dict_link", "g1-d1", "SELECT COUNT(*) FROM group_and_dict_links", "0"},
      {"cigen_word_link", "_w1", "SELECT COUNT(*) FROM cigen_word_links", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.recordId);
    model.addSysLog("DELETE", c.table, c.recordId);
    // Each delete gets a run of its own, so a result belongs to one record id.
    run();
    EXPECT_EQ(onFile(c.count), c.expected);
  }
  // The book was recounted after its word left.
  EXPECT_EQ(onFile("SELECT word_count FROM dicts WHERE id = 'd1'"), "2");
}

TEST_F(SysSync, AFailingLogIsSkippedAndTheVersionAdvances) {
  json bad = {{"id", "m9"}, {"wordId", "w5"}};  // no part of speech, no meaning
  // The bad log stands between two good ones: w5 shows that earlier work is kept, w6 that the run
  // goes on after the failure.
  model.addSysLogs(json::array({
      {{"operate", "INSERT"}, {"tblName", "word"}, {"recordId", "w5"}, {"record", wordRecord("w5")}},
      {{"operate", "INSERT"}, {"tblName", "meaning_item"}, {"recordId", "m9"}, {"record", bad}},
      {{"operate", "INSERT"}, {"tblName", "word"}, {"recordId", "w6"}, {"record", wordRecord("w6")}},
      {{"operate", "UPDATE"}, {"tblName", "unknown_table"}, {"recordId", "u1"}, {"record", json::object()}},
  }));
  // Skipped logs do not count as a failure of the run, so no message is returned.
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM words ORDER BY id)"), "w5,w6");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meaning_items"), "0");
  // The version moves past the failed log as well, so the next run does not ask for it again.
  EXPECT_EQ(localVersion(), 1);
  // A log that fails is an error in the app log; a table the app does not know is only a warning.
  EXPECT_TRUE(session.logged(LogLevel::error, "应用系统数据日志失败 - 表: meaning_item, ID: m9"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "未知的系统数据表: unknown_table"));
}

TEST_F(SysSync, AChangedBaseBookRebuildsItsDerivedBook) {
  model.addSysLogsFromFixture("sys_base.json");
  run();
  // MD5 of the spellings: dog 06d8…, apple 1f38…, cat d077….
  EXPECT_EQ(onFile("SELECT group_concat(word_id || ':' || seq) FROM "
                   "(SELECT word_id, seq FROM dict_words WHERE dict_id = 'd2' ORDER BY seq)"),
            "w3:1,w1:2,w2:3");
  EXPECT_TRUE(session.logged(LogLevel::info, "检测到词库 [d1] 有增删改，自动重构衍生软词书: d2"));
}

TEST_F(SysSync, TheLastLogOfARecordInABatchWins) {
  model.addSysLogsFromFixture("sys_base.json");
  run();
  struct Case {
    const char* name;
    std::vector<std::string> operations;
    const char* links;
  };
  // The link d1_w1 exists from the base data. The first case must end with it present again, and
  // the second starts from that row and must end without it.
  const Case cases[] = {
      {"delete then insert", {"DELETE", "INSERT"}, "1"},
      {"insert then delete", {"INSERT", "DELETE"}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json batch = json::array();
    for (const auto& op : c.operations)
      batch.push_back({{"operate", op}, {"tblName", "dict_word"}, {"recordId", "d1_w1"},
                       {"record", op == "DELETE" ? json() : dictWordRecord("d1", "w1", 7)}});
    // Both operations go out as one version, so they reach the stage in the same batch.
    model.addSysLogs(batch);
    run();
    EXPECT_EQ(onFile("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'd1' AND word_id = 'w1'"), c.links);
  }
}

TEST_F(SysSync, AnUpdateOfAnExistingLinkTakesTheServersOrderAndKeepsTheSemanticPosition) {
  model.addSysLogsFromFixture("sys_base.json");
  run();
  {
    // The inner block closes this writing connection before the stage starts, so it cannot hold a
    // lock on the file.
    SQLite::Database file(path(), SQLite::OPEN_READWRITE);
    file.exec("UPDATE dict_words SET semantic_seq = 4 WHERE dict_id = 'd1' AND word_id = 'w2'");
  }
  // The record has a new seq and unit but says nothing of the semantic position.
  json moved = dictWordRecord("d1", "w2", 9);
  moved["unit"] = 3;
  model.addSysLog("UPDATE", "dict_word", "d1_w2", moved);
  // The stage itself, without the word order's clean-up afterwards, so the stored position is seen.
  auto c = SysDbSync::appCollaborators();
  c.clearWordOrder = {};
  c.rebuildDerivedDict = {};
  SysDbSync stage(std::move(c));
  runUntilComplete(stage.syncSysDb());
  EXPECT_EQ(onFile("SELECT seq || ',' || unit || ',' || semantic_seq FROM dict_words "
                   "WHERE dict_id = 'd1' AND word_id = 'w2'"),
            "9,3,4");
}

TEST_F(SysSync, RefusedRequestsChangeNothing) {
  model.addSysLogsFromFixture("sys_base.json");
  struct Case {
    const char* path;
    const char* expected;
  };
  // The first case stops at the version request; the second gets a version and is refused at the
  // logs. Each has its own message in front of the server's text.
  for (const auto& c : {Case{"/getSysDbVersion.do", "获取系统数据版本失败: 维护中"},
                        Case{"/getSysDbLogs.do", "获取系统数据日志失败: 维护中"}}) {
    SCOPED_TRACE(c.path);
    model.scriptNext(c.path, FakeReply::failedResult("FAIL", "维护中"));
    EXPECT_EQ(run(), c.expected);
    // A version stored after a refusal would make the next run skip the logs it never got.
    EXPECT_EQ(localVersion(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), "0");
  }
  // An answer without data is a failure of the run.
  model.scriptNext("/getSysDbLogs.do", FakeReply::result(nullptr));
  auto s = sync();
  // A refusal is returned as text, but an answer that succeeds with null data is thrown.
  EXPECT_THROW(runUntilComplete(s.syncSysDb()), std::exception);
  EXPECT_EQ(localVersion(), 0);
}

// The stage as the app installs it, inside a driver run.
class SysSyncRun : public SysSync {
 protected:
  // The base comes first because it opens the database and the server. The version reader is set
  // after the wiring, and the stage is installed in the driver last.
  void SetUp() override {
    SysSync::SetUp();
    wiring.emplace();
    DefaultApiEnvironment::setSysDbVersionReader(appApiSources().sysDbVersion);
    installSysDbSyncStage(driver);
  }
  void TearDown() override {
    // Undone before the base takes the database away. The version reader is static and would
    // otherwise stay set for later tests.
    wiring.reset();
    DefaultApiEnvironment::setSysDbVersionReader({});
    SysSync::TearDown();
  }
  // Optional, so that it can be built in SetUp and dropped in TearDown rather than live as long as
  // the fixture.
  std::optional<test::ScopedSyncWiring> wiring;
  SyncDriver::Collaborators collaborators() {
    auto c = SyncDriver::appCollaborators();
    c.isConnected = []() -> Task<bool> { co_return true; };
    c.refreshLoggedInUser = []() -> Task<std::optional<std::string>> { co_return "guest"; };
    c.currentUserId = [] { return std::optional<std::string>("guest"); };
    c.appVersion = [] { return std::optional<std::string>("2.1.0"); };
    c.history = &history;
    return c;
  }
  std::vector<SyncLog> entries() { return runUntilComplete(history.getAllLogs()); }

  // Declared ahead of the driver, whose collaborators take its address during construction.
  SyncLogService history{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  SyncDriver driver{collaborators()};
};

// The sync answers are read by the app's real environment here, so that the byte counter reaches
// the sync status.
class ForwardingEnvironment : public test::FakeServerEnvironment {
 public:
  using FakeServerEnvironment::FakeServerEnvironment;
  // Calls both versions: the fake environment keeps its own handling, and the app's one raises the
  // receivedBytes that the test listens to.
  void addSyncReceivedBytes(std::int64_t bytes) override {
    FakeServerEnvironment::addSyncReceivedBytes(bytes);
    DefaultApiEnvironment::addSyncReceivedBytes(bytes);
  }
};

TEST_F(SysSyncRun, TheNextRequestCarriesTheStoredVersion) {
  // The fixture logs are published as the version after 11, so the run should store 12.
  model.setSysVersion(11);
  model.addSysLogsFromFixture("sys_base.json");
  runUntilComplete(driver.syncDb());
  const auto logs = entries();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].success);
  EXPECT_EQ(logs[0].sysDbVersion, 12);
  EXPECT_EQ(logs[0].downloadCount, 16);

  // Any request would do here; what matters is that it is sent after the run and so reads the
  // version just stored.
  runUntilComplete(SyncEndpoints(*Api::client()).getSysDbVersion());
  EXPECT_EQ(server.lastRequest()->header("X-Sys-Db-Version"), "12");
}

TEST_F(SysSyncRun, ARefusedAnswerShowsOnlyInTheLogAndTheRunSucceeds) {
  model.addSysLogsFromFixture("sys_base.json");
  for (const char* path : {"/getSysDbVersion.do", "/getSysDbLogs.do"}) {
    SCOPED_TRACE(path);
    model.scriptNext(path, FakeReply::failedResult("FAIL", "维护中"));
    EXPECT_NO_THROW(runUntilComplete(driver.syncDb()));
    // History entries pile up over the loop, and back() is the run that has just ended.
    const auto logs = entries();
    ASSERT_FALSE(logs.empty());
    EXPECT_TRUE(logs.back().success);
    EXPECT_EQ(logs.back().errorMessage, std::nullopt);
    EXPECT_EQ(logs.back().sysDbVersion, std::nullopt) << "nothing was stored";
    EXPECT_NE(history.status.get(), SyncRunStatus::failed) << "the Me page shows no failure";
  }
  EXPECT_TRUE(server.requestsTo("/reportSysError.do").empty());
  EXPECT_EQ(localVersion(), 0);

  // The next run, answered, applies what was refused.
  runUntilComplete(driver.syncDb());
  // The refusals left the version at 0, so this run asks from the start again and reaches 1.
  EXPECT_EQ(entries().back().sysDbVersion, 1);
}

TEST_F(SysSyncRun, AChunkedLogAnswerRaisesTheReceivedBytesStepByStep) {
  auto env = std::make_shared<ForwardingEnvironment>(server);
  ApiEnvironment::install(env);
  // Clients made before the install would go on using the earlier environment, so this has to
  // follow it.
  Api::resetClients();

  json logs = json::array();
  for (int i = 0; logs.dump().size() < 200 * 1024; ++i) {
    const std::string id = "w" + std::to_string(i);
    logs.push_back(test::FakeSyncServer::sysLogJson(i + 1, 1, "INSERT", "word", id, wordRecord(id)));
  }
  // The logs come only from the scripted answer, so the model's version is raised by hand. Without
  // it both sides would be at 0 and no logs would be requested.
  model.setSysVersion(1);
  FakeReply reply = FakeReply::result(logs);
  // Taken before the reply is moved into the script.
  const auto size = static_cast<std::int64_t>(reply.body.size());
  // A body of at least 200 KB in pieces of 60 KB makes four or more, with a delay between them so
  // that they arrive one by one.
  model.scriptNext("/getSysDbLogs.do", std::move(reply.inChunks(60 * 1024, 150ms)));

  std::vector<std::int64_t> seen;
  auto subscription = SyncStatus::instance().receivedBytes.listen([&](std::int64_t b) {
    // Zeros are left out, so that a reset of the counter does not break the rising order checked
    // below.
    if (b > 0) seen.push_back(b);
  });
  runUntilComplete(driver.syncDb());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The counter ends at exactly the size of the log answer, so no piece is lost or counted twice.
  EXPECT_EQ(seen.back(), size);
  EXPECT_EQ(localVersion(), 1);
}

}  // namespace
}  // namespace vokra
