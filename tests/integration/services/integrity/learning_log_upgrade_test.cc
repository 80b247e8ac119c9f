// A file of schema 56 with duplicated learning logs, opened after the app's sync wiring: the upgrade
// removes the duplicates with the repair on its way to the current schema, and a repair that fails is
// logged, reported and does not stop the upgrade.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/sync_wiring_scope.h"

#include <memory>
#include <string>
#include <vector>

#include "app/api/api_environment.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/upgrade/schema_upgrades.h"
#include "app/global.h"
#include "app/services/client_error_reporter.h"
#include "app/services/session_state.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/socket_io/socket_environment.h"
#include "app/startup/sync_wiring.h"
#include "tests/support/db_fixtures.h"
#include "tests/support/db_wiring_scope.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace vokra::test;

// SetUp only writes the schema 56 file and its rows. The app's database is opened by open(), so a
// test can still change the file in between, as the failing repair does with its trigger.
class LearningLogUpgrade : public testing::Test {
 protected:
  void SetUp() override {
    // Reports are limited by a quota that outlives a single test, so it is cleared before the
    // failing repair expects its report to be sent.
    resetClientReportQuotaForTesting();
    server.on("POST", "/reportSysError.do", FakeReply::result(nullptr));
    syncWiring.emplace();
    writeFixtureDatabase(path(), 56);
    // This raw connection bypasses the app and closes when SetUp returns, so the rows go in
    // without any upgrade having run.
    SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
    // w1: three answers in one second, w2: two answers a minute apart.
    const char* rows[][3] = {{"L1", "w1", "1717207200"}, {"L2", "w1", "1717207200"}, {"L3", "w1", "1717207200"},
                             {"L4", "w2", "1717207200"}, {"L5", "w2", "1717207260"}};
    for (const auto& r : rows) {
      SQLite::Statement st(raw, "INSERT INTO learning_logs (id, user_id, word_id, rating, stability, difficulty, "
                                "elapsed_days, scheduled_days, create_time, update_time) "
                                "VALUES (?, 'u1', ?, 3, 2.0, 5.0, 0, 1, ?, ?)");
      st.bind(1, r[0]);
      st.bind(2, r[1]);
      st.bind(3, static_cast<std::int64_t>(std::stoll(r[2])));
      st.bind(4, static_cast<std::int64_t>(std::stoll(r[2])));
      st.exec();
    }
  }
  void TearDown() override {
    // The database is released before the sync wiring it was opened under, the reverse of the
    // order in which they were set up.
    database.reset();
    syncWiring.reset();
  }
  std::optional<test::ScopedSyncWiring> syncWiring;

  std::string path() const { return dir.file("db.sqlite"); }
  // The listener is registered before the connection is requested, because the upgrade runs while
  // the connection opens and its errors would otherwise be missed. The returned reference belongs
  // to the database member and is valid until TearDown resets it.
  SQLite::Database& open() {
    subscription = Global::logger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::error) errors.push_back(e.message);
    });
    database = std::make_unique<MyDatabase>(MyDatabase::fileOpener(path()));
    return *runUntilComplete(database->connection());
  }
  // The inner query sorts the rows before group_concat joins them, so the remaining logs can be
  // compared as one string.
  static std::string ids(SQLite::Database& db) {
    return db.execAndGet("SELECT group_concat(id, ',') FROM (SELECT id FROM learning_logs ORDER BY id)").getString();
  }

  PrefsHome prefsHome;
  ScopedDbWiring wiring;
  FakeAppServer server;
  FakeServerSession session{server};
  TempDir dir;
  std::unique_ptr<MyDatabase> database;
  std::vector<std::string> errors;
  // Declared after errors and therefore destroyed before it, so the vector its callback writes to
  // still exists at that point.
  engine::Subscription subscription;
};

// L1, L2 and L3 share word and second, so only L1 stays. L4 and L5 are 60 seconds apart and both
// stay. Each removed row must also leave a DELETE entry in the change log.
TEST_F(LearningLogUpgrade, TheUpgradePast56RemovesTheDuplicates) {
  SQLite::Database& db = open();
  EXPECT_EQ(userVersion(db), 63);
  EXPECT_EQ(ids(db), "L1,L4,L5");
  EXPECT_EQ(db.execAndGet("SELECT group_concat(record_id, ',') FROM user_db_logs WHERE operate = 'DELETE' AND "
                          "tbl_name = 'learningLogs'")
                .getString(),
            "L2,L3");
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(LearningLogUpgrade, AFailingRepairIsReportedAndTheUpgradeCompletes) {
  {
    SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
    // The trigger aborts any delete on learning_logs, and its text comes back in both the log
    // message and the report. The enclosing block closes this connection before the app opens the
    // file.
    raw.exec("CREATE TRIGGER refuse_log_delete BEFORE DELETE ON learning_logs "
             "BEGIN SELECT RAISE(ABORT, 'log delete refused'); END");
  }
  SQLite::Database& db = open();
  EXPECT_EQ(userVersion(db), 63);
  EXPECT_EQ(ids(db), "L1,L2,L3,L4,L5");
  // No change log entry may remain either, since all five rows are still there.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM user_db_logs").getInt(), 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "⚠️ [迁移 56→57] 重复计分修复失败，跳过本次清理并继续迁移: log delete refused");

  // The report travels over HTTP, so the loop has to run until the fake server has recorded it.
  iterateUntil([&] { return !server.requestsTo("/reportSysError.do").empty(); }, std::chrono::seconds(5));
  const auto sent = server.requestsTo("/reportSysError.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("errorType"), "CLIENT_DB_ERROR");
  EXPECT_EQ(sent[0].formValue("details"), "场景=重复计分修复失败(迁移 56→57)\nlog delete refused");
}

}  // namespace
}  // namespace vokra
