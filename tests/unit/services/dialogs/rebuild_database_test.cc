// The rebuild process: the wipe follows only a backup that reported success.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/dialogs/rebuild_database.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Status = RebuildStepStatus;
using Buttons = RebuildDatabaseProcess::Buttons;

// Keeps the process together with a log of its wipe calls. The wipe callback captures this, so the
// object must stay where it was built: a copied or moved RebuildRun would log into the old one.
struct RebuildRun {
  std::vector<bool> wipes;  // keepCopy of each wipe
  std::shared_ptr<RebuildDatabaseProcess> process;

  // Both callbacks are coroutine lambdas, whose frames read the captures through the closure. The
  // closures must therefore live as long as the tasks they return.
  RebuildRun(SyncResult backup, bool wipeFails = false) {
    process = RebuildDatabaseProcess::create(
        [backup]() -> Task<SyncResult> { co_return backup; },
        [this, wipeFails](bool keepCopy) -> Task<void> {
          // Logged before the throw, so a wipe that fails still leaves its entry.
          wipes.push_back(keepCopy);
          if (wipeFails) throw std::runtime_error("disk I/O error");
          co_return;
        },
        0ms);
  }
  // Any button ends the wait, whether the process finished or stopped at a failed backup. A second
  // call waits only if buttons() has gone back to none first.
  void settle() { test::iterateUntil([&] { return process->buttons() != Buttons::none; }, 2s); }
};

TEST(RebuildDatabase, ASuccessfulBackupThenDeletesTheFile) {
  RebuildRun run({SyncOutcome::success, ""});
  // The backup reads as processing even before start().
  EXPECT_EQ(run.process->backupStatus(), Status::processing);
  EXPECT_EQ(run.process->wipeStatus(), Status::pending);
  EXPECT_EQ(run.process->buttons(), Buttons::none);  // cannot be closed while running
  run.process->start();
  run.settle();
  EXPECT_EQ(run.process->backupStatus(), Status::completed);
  EXPECT_EQ(run.process->wipeStatus(), Status::completed);
  EXPECT_EQ(run.process->buttons(), Buttons::done);
  EXPECT_TRUE(run.process->wiped());
  EXPECT_EQ(run.process->errorMessage(), std::nullopt);
  // Exactly one wipe, with keepCopy false because the backup succeeded.
  EXPECT_EQ(run.wipes, std::vector<bool>{false});
}

TEST(RebuildDatabase, AFailedOrImpossibleBackupDeletesNothing) {
  struct Case {
    const char* name;
    SyncResult result;
    const char* message;
  } cases[] = {
      {"failure with a text", {SyncOutcome::failed, "HTTP 502"}, "备份失败: HTTP 502"},
      {"no connection", {SyncOutcome::noConnection, ""}, "备份失败: 网络未连接"},
      {"suspended by an import", {SyncOutcome::suspended, ""}, "备份失败: 同步暂停中（正在导入词书），请稍后再试"},
      {"success with an error text is still success", {SyncOutcome::success, "ignored"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RebuildRun run(c.result);
    run.process->start();
    run.settle();
    // A null message marks the row that must wipe: the outcome decides, not the text, so {success,
    // "ignored"} goes on.
    if (!c.message) {
      EXPECT_TRUE(run.process->wiped());
      continue;
    }
    EXPECT_EQ(run.process->backupStatus(), Status::error);
    EXPECT_EQ(run.process->wipeStatus(), Status::pending);
    EXPECT_EQ(run.process->errorMessage(), c.message);
    EXPECT_EQ(run.process->buttons(), Buttons::cancelOrIgnore);
    // Gives a wipe scheduled by mistake time to run. Without these extra turns the empty log would
    // prove little.
    test::iterateFor(20ms);
    EXPECT_TRUE(run.wipes.empty());
  }
}

TEST(RebuildDatabase, ABackupThatThrowsCountsAsFailed) {
  auto wiped = std::make_shared<int>(0);
  // The unreachable co_return makes the first lambda a coroutine, so the exception is stored in
  // its Task instead of leaving the call itself.
  auto process = RebuildDatabaseProcess::create(
      []() -> Task<SyncResult> { throw std::runtime_error("socket closed"); co_return SyncResult{}; },
      [wiped](bool) -> Task<void> { ++*wiped; co_return; }, 0ms);
  process->start();
  test::iterateUntil([&] { return process->buttons() != Buttons::none; }, 2s);
  EXPECT_EQ(process->errorMessage(), "备份失败: 网络异常，请检查网络连接") << "told as the error handler tells a network failure";
  EXPECT_EQ(*wiped, 0);
}

TEST(RebuildDatabase, IgnoringTheFailedBackupWipesAndKeepsACopy) {
  RebuildRun run({SyncOutcome::noConnection, ""});
  run.process->start();
  run.settle();
  std::vector<std::pair<Status, Status>> seen;
  auto sub = run.process->listen([&] { seen.emplace_back(run.process->backupStatus(), run.process->wipeStatus()); });
  run.process->ignoreBackupAndWipe();
  EXPECT_EQ(run.process->errorMessage(), std::nullopt);  // cleared at once
  run.settle();
  // The first notice already carries both new statuses, so a listener does not see the wipe
  // processing beside a backup still in error.
  EXPECT_EQ(seen.front(), std::make_pair(Status::completed, Status::processing));
  EXPECT_EQ(run.process->backupStatus(), Status::completed);  // shown completed although it failed
  EXPECT_EQ(run.process->buttons(), Buttons::done);
  EXPECT_TRUE(run.process->wiped());
  // keepCopy is true here, since no successful backup exists.
  EXPECT_EQ(run.wipes, std::vector<bool>{true});
  run.process->ignoreBackupAndWipe();  // no second wipe
  test::iterateFor(10ms);
  EXPECT_EQ(run.wipes.size(), 1u);
}

// The done button alone does not mean success; wiped() tells a failed wipe from a finished one.
TEST(RebuildDatabase, AFailedWipeEndsWithDoneAndFalse) {
  RebuildRun run({SyncOutcome::success, ""}, true);
  run.process->start();
  run.settle();
  EXPECT_EQ(run.process->wipeStatus(), Status::error);
  EXPECT_EQ(run.process->errorMessage(), "清空失败: disk I/O error");
  EXPECT_EQ(run.process->buttons(), Buttons::done);
  EXPECT_FALSE(run.process->wiped());
}

TEST(RebuildDatabase, WithoutAnInstalledSyncTheBackupCannotRun) {
  SyncRequester::install(nullptr);
  // With no requester installed the task must still complete, with a failure that has a text to
  // show.
  const SyncResult r = test::runUntilComplete(SyncRequester::requestAndWait(true));
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(describeSyncFailure(r).empty());
}

}  // namespace
}  // namespace vokra
