// The golden-master run over a real database file, the real download and import of the common book,
// the real system sync against the model of the app server, and the real gzip copy. Every request
// must reach production: the active profile points at a closed port. Checked: the copy unpacks to
// the summarised file and a new installation starts from it; the refusals (no version, no common
// book), a failing step, a failing copy, "取消", a page closed mid-run, a busy checkpoint, the table
// counts, and "关闭 App".
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/golden_master/golden_master_tool_state.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/db/db.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "app/util/digest.h"
#include "tests/support/db_file_test.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/gzip_members.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeReply;
using test::runUntilComplete;
using Phase = GoldenMasterToolState::Phase;

constexpr int kCommonWords = 12;

// Production is the fake server; the active profile is a port nobody listens on. The switch is the
// app's own Config flag.
class ProductionOnlyEnvironment : public test::FakeServerEnvironment {
 public:
  explicit ProductionOnlyEnvironment(const test::FakeAppServer& server) : FakeServerEnvironment(server) {
    active = {"http://127.0.0.1:1", "http://127.0.0.1:1"};
  }
  bool forceProduction() const override { return Config::forceProd(); }
};

// The download dialog without a screen: the real download and import of each book, then "完成".
class HeadlessDownloadDialog : public DictDownloadDialogPort {
 public:
  bool isShowing() override { return otherDialogOpen; }
  Task<void> show(std::vector<DictVo> dicts, std::function<void()> onComplete) override {
    shown.push_back(dicts);
    for (const auto& d : dicts) co_await downloadADict(d, [](double) {});
    onComplete();
  }
  bool otherDialogOpen = false;
  std::vector<std::vector<DictVo>> shown;
};

using test::gzipMembers;

class GoldenMasterRun : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    ApiEnvironment::install(env);
    Api::resetClients();
    DictDownloadDialogPort::install(dialog);
    const std::string res = gzip(test::envelopeText(test::sampleDictRes({.words = kCommonWords}, "0")));
    for (const char* p : {"/res/getSysDictResById.do", "/res/getUserDictResById.do"})
      server.on("GET", p, FakeReply::bytes(res));
    model.addSysLogsFromFixture("sys_base.json");
    // Something of the learner's that the wipe must take away.
    exec("CREATE TABLE learner_marker (x)");
  }
  void TearDown() override {
    ThrottledDbSyncService::instance().reset();  // a successful run leaves sync suspended
    Config::setForceProd(false);
    Api::resetClients();
    DictDownloadDialogPort::install(nullptr);
    DbFileTest::TearDown();
  }
  void exec(const std::string& sql) { runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
  std::shared_ptr<GoldenMasterToolState> makeState(bool answer = true) {
    auto deps = goldenMasterToolAppDeps();
    deps.confirm = [this, answer]() -> Task<bool> {
      ++confirmations;
      co_return answer;
    };
    deps.exitApp = [this] { ++exits; };
    state = GoldenMasterToolState::create(std::move(deps));
    return state;
  }
  void run() { runUntilComplete(state->startProcessing(), 60s * test::kSanitizerSlowdown); }
  std::vector<std::string> toasts() { return session.toasts().texts(); }
  bool markerKept() { return scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'learner_marker'") == "1"; }
  // The state after a refusal or a failure: idle, production off, sync running again, no copy.
  void expectStoppedCleanly() {
    EXPECT_EQ(state->phase(), Phase::idle);
    EXPECT_TRUE(state->statusText().empty());
    EXPECT_FALSE(Config::forceProd());
    EXPECT_EQ(ThrottledDbSyncService::instance().suspendCount(), 0);
    EXPECT_FALSE(state->summary());
    EXPECT_FALSE(fs::exists(path() + ".gz"));
  }

  std::shared_ptr<ProductionOnlyEnvironment> env = std::make_shared<ProductionOnlyEnvironment>(server);
  std::shared_ptr<HeadlessDownloadDialog> dialog = std::make_shared<HeadlessDownloadDialog>();
  test::FakeSyncServer model{server};
  std::shared_ptr<GoldenMasterToolState> state;
  int confirmations = 0;
  int exits = 0;
};

TEST_F(GoldenMasterRun, TheCopyUnpacksToTheSummarisedFileAndANewInstallationStartsFromIt) {
  const auto backupsBefore = MyDatabase::backupFolders().size();
  makeState();
  std::vector<std::string> statuses;
  auto sub = state->listen([&] {
    if (state->processing() && (statuses.empty() || statuses.back() != state->statusText()))
      statuses.push_back(state->statusText());
  });
  run();

  ASSERT_EQ(state->phase(), Phase::done) << testing::PrintToString(toasts());
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "正在初始化...", "正在清空并重建数据库...", "正在切换至生产环境...", "准备下载通用词典...",
                          "正在同步最新系统数据与版本号 (sys_db_version)...", "正在压缩数据库 (VACUUM)...",
                          "正在进行黄金母版健康自检 (Health Check)...", "正在获取数据库统计信息...",
                          "正在自动生成 Gzip 压缩包..."}));
  // After success production stays on and sync stays suspended: the installation is spent.
  EXPECT_TRUE(Config::forceProd());
  EXPECT_EQ(ThrottledDbSyncService::instance().suspendCount(), 1);
  EXPECT_FALSE(markerKept());
  EXPECT_EQ(MyDatabase::backupFolders().size(), backupsBefore + 1) << "the old file is kept aside";
  ASSERT_EQ(dialog->shown.size(), 1u);
  ASSERT_EQ(dialog->shown[0].size(), 1u);
  EXPECT_EQ(dialog->shown[0][0].id, "0");
  EXPECT_EQ(dialog->shown[0][0].name, "通用词典");
  EXPECT_FALSE(server.requestsTo("/getSysDbLogs.do").empty()) << "the system data came from production";
  EXPECT_TRUE(toasts().empty()) << toasts().front();

  const auto& summary = *state->summary();
  EXPECT_EQ(summary.schemaVersion, 63);
  EXPECT_EQ(summary.sysDbVersion, model.sysVersion());
  EXPECT_GE(summary.sysDbVersion, 1);
  EXPECT_EQ(summary.dbPath, path());
  std::vector<std::string> names;
  for (const auto& t : summary.tables) names.push_back(t.name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "dict_words"), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("sqlite_", 0) == 0; }), 0);
  EXPECT_EQ(summary.nonEmptyTables, std::count_if(summary.tables.begin(), summary.tables.end(),
                                                  [](const auto& t) { return t.rows > 0; }));
  EXPECT_GT(summary.nonEmptyTables, 3);
  EXPECT_EQ(state->healthStatus(), std::optional<std::string>(GoldenMasterToolState::healthText(state->problems().size())));

  // The copy: one member, unpacking to the file whose digest the summary shows.
  const auto& gz = *state->gzipExport();
  EXPECT_EQ(gz.path, path() + ".gz");
  const std::string packed = files::readFile(gz.path);
  EXPECT_EQ(gzipMembers(packed), 1);
  EXPECT_EQ(gz.sha256, sha256Hex(packed));
  const std::string unpacked = gunzip(packed);
  EXPECT_EQ(sha256Hex(unpacked), summary.dbSha256);
  EXPECT_EQ(sha256Hex(files::readFile(path())), summary.dbSha256) << "nothing wrote after the summary";
  EXPECT_TRUE(session.logged(LogLevel::info, "  - 压缩包 SHA-256: " + gz.sha256));

  // Alone in a folder of its own, without side files, the file holds everything.
  test::TempDir alone;
  test::writeFile(alone.file("master.sqlite"), unpacked);
  {
    SQLite::Database copy(alone.file("master.sqlite"), SQLite::OPEN_READWRITE);
    EXPECT_EQ(scalar(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_GE(std::stoll(scalar(copy, "SELECT version FROM sys_db_version WHERE id = 'singleton'")), 1);
    EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM dict_words WHERE dict_id = '0'"), std::to_string(kCommonWords));
    EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM dicts WHERE id = '0'"), "1");
  }

  // A new installation: no database file, the copy as the prepopulated asset.
  test::writeFile(alone.file("initial.sqlite.gz"), packed);
  MyDatabase::closeDatabase();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path() + suffix);
  runUntilComplete(MyDatabase::initPrepopulatedDb(alone.file("initial.sqlite.gz")));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = '0'"), std::to_string(kCommonWords));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE id = '0'"), "1");

  // Done is final: no second run, and "关闭 App" closes.
  runUntilComplete(state->startProcessing());
  EXPECT_EQ(confirmations, 1);
  state->closeApp();
  EXPECT_EQ(exits, 1);
}

TEST_F(GoldenMasterRun, ARefusedVersionRequestRefusesTheMasterAndGivesEverythingBack) {
  makeState();
  model.scriptNext("/getSysDbVersion.do", FakeReply::failedResult("SYS_ERROR", "版本服务不可用"));
  run();
  expectStoppedCleanly();
  EXPECT_EQ(toasts(), std::vector<std::string>{GoldenMasterToolState::kRefusedNoSysDbVersion});
  EXPECT_TRUE(session.logged(LogLevel::error, "缺少 sys_db_version，已拒绝导出母版库"));
  // The check ran and its findings stay readable.
  const auto& problems = state->problems();
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      "[系统数据版本未初始化] sys_db_version 为空或版本 <= 0，会导致客户端全量拉取系统同步日志并重复更新"),
            problems.end());
  EXPECT_EQ(state->healthStatus(), GoldenMasterToolState::healthText(problems.size()));
  // The refused run can be started again.
  run();
  EXPECT_EQ(state->phase(), Phase::done);
}

TEST_F(GoldenMasterRun, WithoutTheCommonBookTheMasterIsRefused) {
  struct Case {
    const char* name;
    bool otherDialogOpen;
    int wordsServed;
  };
  for (const Case c : {Case{"another download dialog on screen", true, kCommonWords}, Case{"an empty common book", false, 0}}) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    server.clearRequests();
    dialog->otherDialogOpen = c.otherDialogOpen;
    dialog->shown.clear();
    const std::string res = gzip(test::envelopeText(test::sampleDictRes({.words = c.wordsServed}, "0")));
    server.on("GET", "/res/getSysDictResById.do", FakeReply::bytes(res));
    makeState();
    run();
    expectStoppedCleanly();
    EXPECT_EQ(dialog->shown.size(), c.otherDialogOpen ? 0u : 1u);
    EXPECT_EQ(toasts(), std::vector<std::string>{GoldenMasterToolState::kRefusedNoCommonDict});
    EXPECT_TRUE(server.requestsTo("/getSysDbVersion.do").empty()) << "nothing more after the refusal";
  }
}

TEST_F(GoldenMasterRun, AFailingStepEndsTheRunWithItsError) {
  makeState();
  model.scriptNext("/getSysDbVersion.do", FakeReply::withStatus(500, "boom"));
  run();
  expectStoppedCleanly();
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0].rfind("制作失败: ", 0), 0u) << toasts()[0];
  EXPECT_TRUE(session.logged(LogLevel::error, "制作黄金母版失败: "));
}

TEST_F(GoldenMasterRun, ACopyThatCannotBeWrittenStillEndsDoneWithoutIt) {
  fs::create_directories(path() + ".gz/occupied");  // a folder where the copy would go
  makeState();
  run();
  EXPECT_EQ(state->phase(), Phase::done);
  EXPECT_FALSE(state->gzipExport());
  ASSERT_TRUE(state->summary());
  EXPECT_EQ(state->summary()->dbSha256, sha256Hex(files::readFile(path())));
  EXPECT_TRUE(session.logged(LogLevel::error, "❌ 自动生成 Gzip 压缩包失败: "));
  EXPECT_TRUE(toasts().empty());
  fs::remove_all(path() + ".gz");
}

TEST_F(GoldenMasterRun, CancelLeavesTheFileTheSwitchAndSyncAlone) {
  makeState(false);
  const std::string before = sha256Hex(files::readFile(path()));
  run();
  EXPECT_EQ(confirmations, 1);
  EXPECT_EQ(state->phase(), Phase::idle);
  EXPECT_TRUE(markerKept());
  EXPECT_EQ(sha256Hex(files::readFile(path())), before);
  EXPECT_FALSE(Config::forceProd());
  EXPECT_EQ(ThrottledDbSyncService::instance().suspendCount(), 0);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GoldenMasterRun, APageClosedDuringTheRunSkipsTheDownloadAndShowsNothing) {
  auto deps = goldenMasterToolAppDeps();
  std::weak_ptr<GoldenMasterToolState> weak;
  deps.confirm = [&weak]() -> Task<bool> {
    if (auto s = weak.lock()) s->pageGone();  // the operator leaves as the run starts
    co_return true;
  };
  state = GoldenMasterToolState::create(std::move(deps));
  weak = state;
  // A page that is gone before the answer stops the run there; one gone just after goes on.
  run();
  EXPECT_EQ(state->phase(), Phase::idle);
  EXPECT_TRUE(markerKept()) << "gone before the answer: nothing ran";

  auto going = goldenMasterToolAppDeps();
  going.confirm = []() -> Task<bool> { co_return true; };
  state = GoldenMasterToolState::create(std::move(going));
  auto sub = state->listen([&] {
    if (state->statusText() == "正在清空并重建数据库...") state->pageGone();
  });
  run();
  expectStoppedCleanly();
  EXPECT_FALSE(markerKept()) << "the run went on without the page";
  EXPECT_TRUE(dialog->shown.empty());
  EXPECT_TRUE(toasts().empty());
  EXPECT_TRUE(session.logged(LogLevel::error, GoldenMasterToolState::kRefusedNoCommonDict));
}

// ---- the file work on its own ----------------------------------------------------------------------

class GoldenMasterFile : public test::DbFileTest {
 protected:
  void exec(const std::string& sql) { runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
};

TEST_F(GoldenMasterFile, EveryTableIsCountedOnItsOwnByName) {
  // A name that needs quoting, SQLite's own statistics table, and a table no statement can read.
  prepareFile(
      "CREATE TABLE \"we\"\"ird\" (x); INSERT INTO \"we\"\"ird\" VALUES (1), (2);"
      "CREATE INDEX weird_x ON \"we\"\"ird\" (x); ANALYZE;"
      "PRAGMA writable_schema = ON;"
      "INSERT INTO sqlite_master VALUES ('table', 'ghost', 'ghost', 0, 'CREATE VIRTUAL TABLE ghost USING no_such_module()');"
      "PRAGMA writable_schema = OFF;");
  auto db = MyDatabase::instance();
  const auto summary = runUntilComplete(golden_master::readSummary(*db, path()));
  EXPECT_EQ(summary.schemaVersion, 63);
  EXPECT_EQ(summary.sysDbVersion, 0) << "no sys_db_version row";
  EXPECT_EQ(summary.dbSha256, sha256Hex(files::readFile(path())));

  std::vector<std::string> names;
  for (const auto& t : summary.tables) names.push_back(t.name);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("sqlite_", 0) == 0; }), 0);
  auto rowsOf = [&](const std::string& name) {
    for (const auto& t : summary.tables)
      if (t.name == name) return t.rows;
    ADD_FAILURE() << "no table " << name;
    return std::int64_t{-2};
  };
  EXPECT_EQ(rowsOf("we\"ird"), 2);
  EXPECT_EQ(rowsOf("ghost"), -1);
  EXPECT_EQ(rowsOf("users"), 0);
  EXPECT_TRUE(session.logged(LogLevel::warning, "获取表 ghost 计数失败: "));
  const auto nonEmpty = std::count_if(summary.tables.begin(), summary.tables.end(), [](const auto& t) { return t.rows > 0; });
  EXPECT_EQ(summary.nonEmptyTables, nonEmpty);
  EXPECT_GE(nonEmpty, 1);

  // A file that cannot be read gives "计算失败" and the rest of the summary.
  const auto unreadable = runUntilComplete(golden_master::readSummary(*db, path() + ".missing"));
  EXPECT_EQ(unreadable.dbSha256, "计算失败");
  EXPECT_EQ(unreadable.tables.size(), summary.tables.size());
  EXPECT_TRUE(session.logged(LogLevel::error, "计算数据库 SHA-256 失败: "));
}

TEST_F(GoldenMasterFile, CompactionLeavesNothingInTheLogOrFailsWhenAReaderHoldsIt) {
  exec("CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
       "INSERT INTO filler SELECT randomblob(1000) FROM n");
  exec("DELETE FROM filler");
  auto db = MyDatabase::instance();
  runUntilComplete(golden_master::compact(*db));
  EXPECT_TRUE(walCheckpointed());

  // Another connection in the middle of a read keeps the log's frames: the copy would miss them.
  exec("INSERT INTO filler VALUES (1)");
  SQLite::Database reader(path(), SQLite::OPEN_READONLY);
  reader.exec("BEGIN");
  EXPECT_EQ(scalar(reader, "SELECT COUNT(*) FROM filler"), "1");
  exec("PRAGMA busy_timeout = 0");  // the check answers at once instead of waiting out the reader
  try {
    runUntilComplete(golden_master::compact(*db));
    ADD_FAILURE() << "a busy checkpoint passed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("检查点"), std::string::npos) << e.what();
  }
  reader.exec("COMMIT");
  exec("PRAGMA busy_timeout = 5000");
}

TEST(GoldenMasterExitDeathTest, CloseAppEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(goldenMasterToolAppDeps().exitApp(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vokra
