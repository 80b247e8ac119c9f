// The sync history in the local_params row "sync_logs" of a real database file: its bound, the
// closing of logs a run never finished, the status, and clearing.

#include "app/services/sync/sync_log_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/db.h"
#include "app/util/app_clock.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::runUntilComplete;

// Drives the history service on a database file and moves the app clock instead of waiting. Tests
// compare what the service returns with the JSON actually stored, which shows whether a change was
// saved or only computed while reading.
class SyncHistory : public test::DbFileTest {
 protected:
  void TearDown() override {
    // The offset is shared by the whole process, so a shift left in place would carry over into
    // later tests.
    AppClock::setOffsetForTesting({});
    DbFileTest::TearDown();
  }
  // Adds to the current offset, so successive shifts accumulate.
  void shiftClock(std::chrono::microseconds by) { AppClock::setOffsetForTesting(AppClock::offset() + by); }
  std::string start(const std::string& userId = "u1") { return runUntilComplete(service.startSync(userId, "2.1.0")); }
  std::vector<SyncLog> all() { return runUntilComplete(service.getAllLogs()); }
  // Bypasses the service and its clean-up of open logs, so it shows the row as last written.
  json stored() { return json::parse(scalar("SELECT value FROM local_params WHERE name = 'sync_logs'")); }

  SyncLogService service{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
};

TEST_F(SyncHistory, AtMostAHundredLogsAndTheOldestByStartGoes) {
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    ids.push_back(start());
    // Gives each log a distinct start, which makes "oldest" unambiguous. The hundred shifts add up
    // to 100 s, below the two minutes after which an open log is closed.
    shiftClock(1s);
  }
  auto logs = all();
  ASSERT_EQ(logs.size(), 100u);
  for (size_t i = 0; i < logs.size(); ++i) EXPECT_EQ(logs[i].id, ids[i]) << "insertion order up to 100";
  EXPECT_EQ(scalar("SELECT description FROM local_params WHERE name = 'sync_logs'"), "同步日志记录");

  const std::string newest = start();
  logs = all();
  ASSERT_EQ(logs.size(), 100u);
  EXPECT_EQ(logs.front().id, newest) << "trimmed lists are newest first";
  // Of 101 logs only `ids[0]` was dropped, so the second one started is now the oldest and stands
  // last.
  EXPECT_EQ(logs.back().id, ids[1]);
  EXPECT_TRUE(std::none_of(logs.begin(), logs.end(), [&](const SyncLog& l) { return l.id == ids[0]; }));
  // The newest log is still open, yet its object has 14 keys: a value not known yet keeps its key.
  EXPECT_EQ(stored()[0].size(), 14u);
}

TEST_F(SyncHistory, ALogOpenTwoWholeMinutesIsClosedAsInterrupted) {
  const std::string stale = start();
  shiftClock(1s);
  const std::string recent = start();
  // The stale log reaches 1 s + 1 min 59 s = 2:00, exactly the limit, which already counts. The
  // recent one has a second to spare for the time the test itself takes.
  shiftClock(2min - 1s);  // stale: open 2:00, recent: open 1:59

  const auto logs = all();
  ASSERT_EQ(logs.size(), 2u);
  const SyncLog& closed = logs[0];
  EXPECT_EQ(closed.id, stale);
  EXPECT_FALSE(closed.success);
  EXPECT_EQ(closed.errorMessage, "同步意外中断（应用关闭或异常退出）");
  // The true end is unknown, so a fixed 10 s is recorded, not the two minutes the log stood open;
  // `endTime` is set to match.
  EXPECT_EQ(closed.durationMs, 10000);
  EXPECT_EQ(closed.endTime, closed.startTime.add(10s));
  EXPECT_EQ(closed.userId, "u1");
  EXPECT_EQ(closed.appVersion, "2.1.0");
  EXPECT_FALSE(logs[1].endTime.has_value()) << "open for 1 min 59 s";
  // Reading the logs through `all()` also wrote the closed log back to the row.
  EXPECT_EQ(stored()[0]["errorMessage"], "同步意外中断（应用关闭或异常退出）") << "the closing is saved";
  EXPECT_TRUE(stored()[1]["endTime"].is_null());
}

TEST_F(SyncHistory, CompletingAndFailingCloseTheLogAndSetTheStatus) {
  const std::string id = start();
  EXPECT_EQ(service.status.get(), SyncRunStatus::syncing);
  shiftClock(1500ms);
  runUntilComplete(service.completeSync(id, SyncCompletion{.uploadCount = 2,
                                                           .downloadCount = 9,
                                                           .uploadDetails = SyncDetails{{"learningWords", {{"UPDATE", 2}}}},
                                                           .dbVersion = 42,
                                                           .sysDbVersion = 7}));
  EXPECT_EQ(service.status.get(), SyncRunStatus::idle);
  auto done = all().at(0);
  EXPECT_TRUE(done.success);
  ASSERT_TRUE(done.endTime && done.durationMs);
  // The duration is the difference of the two stored times in whole milliseconds. It is at least
  // 1500 and may be more, since real time passes on top of the shift.
  EXPECT_EQ(*done.durationMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(done.endTime->difference(done.startTime)).count());
  EXPECT_GE(*done.durationMs, 1500);
  EXPECT_EQ(done.uploadCount, 2);
  EXPECT_EQ(done.downloadCount, 9);
  EXPECT_EQ(done.uploadDetails, (SyncDetails{{"learningWords", {{"UPDATE", 2}}}}));
  // A field left out of the completion stays empty rather than becoming an empty map.
  EXPECT_FALSE(done.downloadDetails.has_value());
  EXPECT_EQ(done.dbVersion, 42);
  EXPECT_EQ(done.sysDbVersion, 7);

  const json before = stored();
  runUntilComplete(service.failSync("no-such-id", "网络错误"));
  // The status turns to failed even though no log matched the id.
  EXPECT_EQ(service.status.get(), SyncRunStatus::failed);
  EXPECT_EQ(stored(), before) << "an unknown id changes nothing";

  // The status is worked out again from the stored logs, which replaces the failed state left by
  // the unknown id.
  EXPECT_EQ(runUntilComplete(service.refreshSyncStatus()), SyncRunStatus::idle) << "the last finished run succeeded";
  const std::string next = start();
  // Makes this log finish later than the successful one, so it is the last finished log.
  shiftClock(1s);
  runUntilComplete(service.failSync(next, "学习记录不一致，下次同步时自动修复"));
  auto failed = runUntilComplete(service.getLastFinishedSyncLog());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->id, next);
  EXPECT_TRUE(failed->isWarning());
  EXPECT_FALSE(failed->uploadCount.has_value());
  // Set by hand to the wrong value, so that a result of failed must come from the log and not from
  // the status left by `failSync`.
  service.status.set(SyncRunStatus::idle);
  EXPECT_EQ(runUntilComplete(service.refreshSyncStatus()), SyncRunStatus::failed) << "a warning is still a failure";
}

TEST_F(SyncHistory, ClearingNeedsTheRowAndDeletingRemovesOneLog) {
  // With no row to update, clearing writes nothing and logs an error; the caller sees no
  // exception.
  runUntilComplete(service.clearAllLogs());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_params WHERE name = 'sync_logs'"), "0") << "nothing written";
  EXPECT_TRUE(session.logged(LogLevel::error, "清空同步日志失败: "));

  const std::string a = start();
  const std::string b = start();
  runUntilComplete(service.deleteLog(a));
  ASSERT_EQ(all().size(), 1u);
  EXPECT_EQ(all()[0].id, b);
  runUntilComplete(service.clearAllLogs());
  // Clearing an existing row empties the list but keeps the row and its description.
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'sync_logs'"), "[]");
  EXPECT_EQ(scalar("SELECT description FROM local_params WHERE name = 'sync_logs'"), "同步日志记录");
}

TEST_F(SyncHistory, AValueThatCannotBeDecodedReadsAsEmptyAndTheNextRunReplacesIt) {
  // Written past the service, since the text is not valid JSON and the service would not produce
  // it.
  runUntilComplete(MyDatabase::instance()->connection())->exec(
      "INSERT INTO local_params (name, value) VALUES ('sync_logs', '{broken')");
  EXPECT_TRUE(all().empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "获取同步日志失败: "));
  // Starting a run does not fail on the unreadable value; it saves a new list holding just this
  // log.
  const std::string id = start();
  ASSERT_EQ(all().size(), 1u);
  EXPECT_EQ(all()[0].id, id);
}

}  // namespace
}  // namespace vokra
