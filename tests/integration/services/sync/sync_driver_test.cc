// The sync driver over a real database file and the fake app server: which runs leave a history
// entry, what the guest skips (also when the guest is logged out while the run is under way), the
// counts and versions a finished run records, and how a failing stage is recorded, reported and
// handed back.

#include "app/services/sync/sync_driver.h"

#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/sys_db_version_dao.h"
#include "app/db/db.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/user_sync.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/sync_upload.h"
#include "app/services/sync/user_db_sync.h"
#include "app/util/completion.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/loop.h"
#include "tests/support/user_sync_collaborators.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::runUntilComplete;

class SyncRun : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // The default answer; the user stage adds this 42 to the upload count, so it reappears as
    // `uploadCount` in a finished log.
    server.on("GET", "/getUserDbVersion.do", FakeReply::result(42));
    stageSubscription = SyncStatus::instance().progress.listen([this](const SyncProgress& p) { stages.push_back(p.stage); });
    // Both stages are coroutines that reach the fixture through the closure's captured `this`, so
    // closure and fixture must live until the run has ended.
    driver.setSystemStage([this](SyncDriver& d) -> Task<void> {
      ++systemRuns;
      d.addDownloadCount(3);
      d.addDownloadDetails({{"words", {{"INSERT", 3}}}});
      // The run is counted before this wait, so a test can see that the stage was entered while it
      // is held here. Without a gate the stage finishes at once.
      if (systemGate) co_await systemGate->wait();
    });
    driver.setUserStage([this](SyncDriver& d, std::string userId) -> Task<void> {
      userStageUsers.push_back(userId);
      // A time-out or an error status surfaces here as an exception, so those cases need no
      // `userFailure`.
      const auto version = co_await SyncEndpoints(*Api::client()).getUserDbVersion(userId);
      if (userFailure) std::rethrow_exception(userFailure);
      d.addUploadCount(version.data.value_or(0));
      // Two calls name the same table, which shows that details are summed per operation rather
      // than replaced: UPDATE 1 + 2 = 3, INSERT 1.
      d.addUploadDetails({{"learningWords", {{"UPDATE", 1}}}});
      d.addUploadDetails({{"learningWords", {{"UPDATE", 2}, {"INSERT", 1}}}, {"dakas", {{"INSERT", 1}}}});
    });
  }

  // Starts from the app's collaborators and replaces those a test has to control. The lambdas read
  // `online` and `user` when called, so a test may change them after the driver is built.
  SyncDriver::Collaborators collaborators() {
    auto c = SyncDriver::appCollaborators();
    c.isConnected = [this]() -> Task<bool> { co_return online; };
    c.refreshLoggedInUser = [this]() -> Task<std::optional<std::string>> { co_return user; };
    c.currentUserId = [this] { return user; };
    c.appVersion = [] { return std::optional<std::string>("2.1.0"); };
    c.history = &history;
    return c;
  }
  std::vector<SyncLog> entries() { return runUntilComplete(history.getAllLogs()); }
  // The sync's own reports; a report that an earlier test queued may still reach this test's server.
  std::vector<test::RecordedRequest> reportsSent() const {
    std::vector<test::RecordedRequest> out;
    // Matching the common prefix catches both CLIENT_SYNC_ERROR and CLIENT_SYNC_NETWORK_JITTER;
    // the exact kind is checked by the test.
    for (auto& r : server.requestsTo("/reportSysError.do"))
      if (r.body.find("errorType=CLIENT_SYNC") != std::string::npos) out.push_back(r);
    return out;
  }

  bool online = true;
  std::optional<std::string> user = "u1";
  int systemRuns = 0;
  std::vector<std::string> userStageUsers;
  std::exception_ptr userFailure;
  // Empty means the system stage does not wait; a test that wants a run held open must fill it
  // before starting the run.
  std::optional<Completion<bool>> systemGate;
  std::vector<std::string> stages;
  engine::Subscription stageSubscription;
  // The store gets a function that looks up the database, not the database itself, because this
  // member is built before SetUp runs.
  SyncLogService history{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  // Declared after `history`, so it is destroyed first and its pointer to the history does not
  // outlive the target.
  SyncDriver driver{collaborators()};
};

TEST_F(SyncRun, WithoutNetworkOrUserTheRunLeavesNoTrace) {
  struct Case {
    const char* name;
    bool online;
    std::optional<std::string> user;
  };
  for (const auto& c : {Case{"offline", false, "u1"}, Case{"nobody logged in", true, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    online = c.online;
    user = c.user;
    // Both cases share one fixture, so the list must start empty for each. `systemRuns` is not
    // reset because it has to stay 0 throughout.
    stages.clear();
    // A left-over value from earlier traffic; the check for 0 below would prove nothing if the
    // counter already stood at 0.
    SyncStatus::instance().receivedBytes.set(5000);
    EXPECT_NO_THROW(runUntilComplete(driver.syncDb()));
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(reportsSent().empty());
    EXPECT_EQ(systemRuns, 0);
    // The first stage is announced before the run gives up, and the empty stage is the reset of
    // the progress at the end.
    EXPECT_EQ(stages, (std::vector<std::string>{"CHECKING SYSTEM DATA", ""}));
    EXPECT_EQ(SyncStatus::instance().progress.get(), SyncProgress{});
    EXPECT_EQ(SyncStatus::instance().receivedBytes.get(), 0);
    EXPECT_FALSE(driver.isRunning());
  }
}

TEST_F(SyncRun, TheGuestSyncsSystemDataOnlyAndGetsAnEntry) {
  user = "guest";
  runUntilComplete(driver.syncDb());
  EXPECT_EQ(systemRuns, 1);
  // Two views of the same skip: the stage was not entered, and no version request went out.
  EXPECT_TRUE(userStageUsers.empty());
  EXPECT_TRUE(server.requestsTo("/getUserDbVersion.do").empty());
  const auto logs = entries();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(logs[0].success);
  EXPECT_EQ(logs[0].userId, "guest");
  EXPECT_EQ(logs[0].appVersion, "2.1.0");
  EXPECT_EQ(logs[0].downloadCount, 3);
  // Only the user stage deals with a user's data version, and no version row was stored for the
  // guest here.
  EXPECT_FALSE(logs[0].dbVersion.has_value());
  EXPECT_EQ(history.status.get(), SyncRunStatus::idle);
}

TEST_F(SyncRun, AFinishedRunRecordsTheStagesCountsAndTheStoredVersions) {
  auto db = MyDatabase::instance();
  const auto now = DateTime::now();
  runUntilComplete(db->dao<UserDbVersionsDao>().saveEntity(
      UserDbVersion{.userId = "u1", .version = 42, .createTime = now, .updateTime = now}));
  runUntilComplete(db->dao<SysDbVersionDao>().saveVersion(
      SysDbVersionData{.id = "singleton", .version = 7, .createTime = now, .updateTime = now}));
  runUntilComplete(driver.syncDb());
  EXPECT_EQ(userStageUsers, std::vector<std::string>{"u1"});
  const auto logs = entries();
  ASSERT_EQ(logs.size(), 1u);
  const SyncLog& log = logs[0];
  EXPECT_TRUE(log.success);
  EXPECT_EQ(log.uploadCount, 42);
  // The two reports for learningWords arrive merged, 1 + 2 = 3 updates, and dakas from the second
  // call stands beside them.
  EXPECT_EQ(log.uploadDetails, (SyncDetails{{"learningWords", {{"UPDATE", 3}, {"INSERT", 1}}}, {"dakas", {{"INSERT", 1}}}}));
  EXPECT_EQ(log.downloadDetails, (SyncDetails{{"words", {{"INSERT", 3}}}}));
  EXPECT_EQ(log.dbVersion, 42);
  EXPECT_EQ(log.sysDbVersion, 7);
  // Once the run is over the driver holds nothing of it, so a following run starts counting from
  // zero.
  EXPECT_FALSE(driver.currentLogId().has_value());
  EXPECT_EQ(driver.uploadCount(), 0) << "the counters are the run's own";
  EXPECT_FALSE(driver.uploadDetails().has_value());
  EXPECT_TRUE(reportsSent().empty());
}

TEST_F(SyncRun, AFailingStageMarksTheEntryReportsOnceAndReachesTheCaller) {
  struct Case {
    const char* name;
    bool timeOut;  // the user stage's request times out in the HTTP client
    bool serverError;  // the user stage's request is answered with status 500
    // Null when the request itself fails; otherwise the user stage throws it after a successful
    // answer.
    std::exception_ptr failure;
    const char* kind;
    const char* shown;  // what the history tells the learner; the report keeps the failure's text
  };
  const std::vector<Case> cases = {
      {"a curl time-out", true, false, nullptr, "CLIENT_SYNC_NETWORK_JITTER", "接收数据超时，请稍后重试"},
      {"a server error", false, true, nullptr, "CLIENT_SYNC_NETWORK_JITTER", "网络请求失败，请稍后重试"},
      {"a plain failure", false, false, std::make_exception_ptr(std::runtime_error("本地数据损坏")), "CLIENT_SYNC_ERROR",
       "本地数据损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one server, so both are emptied here; the counts of one
    // entry and one report below then belong to this case alone.
    runUntilComplete(history.clearAllLogs());
    server.clearRequests();
    userFailure = c.failure;
    // The reply takes 1500 ms, ten times the 150 ms limit, so the time-out case cannot be answered
    // in time. The 300 s limit keeps the other cases from timing out.
    session.env().httpTimeouts.receive = c.timeOut ? 150ms : 300s;
    server.on("GET", "/getUserDbVersion.do",
              c.timeOut       ? FakeReply::result(42).after(1500ms)
              : c.serverError ? FakeReply::withStatus(500, "{}")
                              : FakeReply::result(42));

    std::string text;
    try {
      runUntilComplete(driver.syncDb());
      // Records a failure without leaving the loop body, so the remaining checks still run, with
      // `text` empty.
      ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const std::exception& e) {
      text = e.what();
    }
    // The caller gets the technical text, while the history shows the learner a translated
    // sentence for the same failure.
    if (c.timeOut) EXPECT_NE(text.find("No data was received for 150ms"), std::string::npos) << text;
    if (c.serverError) EXPECT_NE(text.find("status 500"), std::string::npos) << text;
    const auto logs = entries();
    // Guards the `logs[0]` accesses below; when it fails, the test ends and the remaining cases
    // are not run.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_FALSE(logs[0].success);
    EXPECT_EQ(logs[0].errorMessage, c.shown);
    EXPECT_FALSE(logs[0].uploadCount.has_value());
    EXPECT_EQ(history.status.get(), SyncRunStatus::failed);
    const auto sent = reportsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].formValue("errorType"), c.kind);
    // The report carries exactly the text the caller caught, not the sentence shown in the
    // history.
    EXPECT_EQ(sent[0].formValue("details"), text);
    EXPECT_EQ(SyncStatus::instance().progress.get(), SyncProgress{});
    EXPECT_FALSE(driver.isRunning());
  }
}

TEST_F(SyncRun, ACallWhileARunExecutesReturnsAtOnce) {
  // Must exist before the run starts, because the system stage looks for it on entry.
  systemGate.emplace();
  bool firstDone = false;
  engine::startTask(driver.syncDb(), [&](std::exception_ptr e) {
    EXPECT_FALSE(e);
    firstDone = true;
  });
  // No loop iteration has been requested yet, so the driver has to count as running as soon as the
  // task is started.
  ASSERT_TRUE(driver.isRunning());
  // The second call completes while the first is still held at the gate; had it waited for the
  // first, this line could not finish.
  EXPECT_NO_THROW(runUntilComplete(driver.syncDb()));
  EXPECT_TRUE(driver.isRunning());
  systemGate->complete(true);
  test::iterateUntil([&] { return firstDone; }, 5s);
  ASSERT_TRUE(firstDone);
  // One stage run and one entry for two calls: the second did no work and left no history.
  EXPECT_EQ(systemRuns, 1);
  EXPECT_EQ(entries().size(), 1u);
}

// The start-up logs a guest out (a guest session never survives a restart) while the sync that the
// window's first focus asked for may be fetching system data with the guest as its user. The server
// knows an account of that id; what it holds must not reach the guest's rows on this device.
class GuestLoggedOutDuringARun : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    exec("INSERT INTO users (id, user_name, nick_name, game_score, daka_score, learned_days, words_per_day, "
         "daka_day_count, mastered_words_count, cow_dung, throw_dice_chance, continuous_daka_day_count, "
         "max_continuous_daka_day_count) VALUES ('guest', 'guest', '游客', 0, 0, 0, 20, 0, 0, 0, 0, 0, 0)");
    exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
         "editable, deletable, create_time, update_time) VALUES "
         "('g-raw', '生词本', 'guest', 1, 0, 1, 0, 0, 1, 0, 1709251200, 1709251200), "
         "('g-mastered', '已掌握', 'guest', 1, 0, 1, 0, 0, 0, 0, 1709251200, 1709251200), "
         "('book', '入门', '15118', 1, 1, 1, 2, 0, 0, 1, 1709251200, 1709251200)");
    // The row at stake. It has the same user and book as the server's DELETE below, so applying
    // that log would remove it.
    exec("INSERT INTO learning_dicts (user_id, dict_id, is_privileged, fetch_mastered, sort_alg, create_time, "
         "update_time) VALUES ('guest', 'book', 0, 0, 'ORIGINAL', 1709251200, 1709251200)");
    // The server's account "guest" says the book was given up.
    const DateTime at = DateTime::fromMicrosecondsSinceEpoch(1709251200000000, true);
    const LearningDict given{.userId = "guest", .dictId = "book", .isPrivileged = false, .fetchMastered = false,
                             .sortAlg = "ORIGINAL", .createTime = at, .updateTime = at};
    // The record id is derived from the same user and book as the local row, so the DELETE is
    // aimed at exactly that row.
    model.addUserLog("guest", "DELETE", "learning_dict", recordIdOf(given), given.toJson());
    driver.setSystemStage([this](SyncDriver&) -> Task<void> {
      // From here `currentUserId` returns nothing, although the run began with "guest" as its
      // user.
      current.reset();  // the start-up's logout of the guest, while system data is fetched
      co_return;
    });
    driver.setUserStage([](SyncDriver&, std::string userId) -> Task<void> {
      UserDbSync::Collaborators c = test::appUserSyncCollaborators();
      UserDbSync sync(std::move(c));
      co_await sync.syncUserDb(std::move(userId));
    });
  }
  void exec(const std::string& sql) { runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
  SyncDriver::Collaborators collaborators() {
    auto c = SyncDriver::appCollaborators();
    c.isConnected = []() -> Task<bool> { co_return true; };
    // Fixed, unlike `currentUserId` below, which reads `current` at each call. The difference lets
    // the run start as the guest and then find nobody logged in.
    c.refreshLoggedInUser = []() -> Task<std::optional<std::string>> { co_return "guest"; };
    c.currentUserId = [this] { return current; };
    c.appVersion = [] { return std::optional<std::string>("2.1.0"); };
    c.history = &history;
    return c;
  }

  std::optional<std::string> current = "guest";
  test::FakeSyncServer model{server};
  SyncLogService history{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  SyncDriver driver{collaborators()};
};

TEST_F(GuestLoggedOutDuringARun, KeepsTheGuestsBooksAndAsksNothingOfItsData) {
  runUntilComplete(driver.syncDb());
  // Joining all rows into one string checks both that the guest's book is still there and that no
  // other row was added.
  EXPECT_EQ(scalar("SELECT group_concat(user_id || ':' || dict_id) FROM learning_dicts"), "guest:book");
  EXPECT_TRUE(server.requestsTo("/getUserDbVersion.do").empty());
  EXPECT_TRUE(server.requestsTo("/getUserDbLogsFromVersion.do").empty());
  // No version was stored for any user, so the skipped stage left nothing behind in the database
  // either.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_versions"), "0");
}

}  // namespace
}  // namespace vokra
