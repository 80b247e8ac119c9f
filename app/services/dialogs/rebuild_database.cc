/*
 * Runs the backup and then the wipe as detached coroutines, signalling listeners after the
 * statuses and the error text are set. Each coroutine holds a shared pointer to the process, so it
 * lives until they end even when its dialog has let go. A failed backup ends the run with the wipe
 * still pending, and ignoreBackupAndWipe() can go on from there.
 */
#include "app/services/dialogs/rebuild_database.h"

#include "app/db/db.h"
#include "app/services/error_handler.h"
#include "app/util/completion.h"
#include "engine/async/runtime.h"

namespace vokra {

std::shared_ptr<RebuildDatabaseProcess> RebuildDatabaseProcess::create() {
  return create([] { return SyncRequester::requestAndWait(true); },
                [](bool keepCopy) { return MyDatabase::instance()->wipeAllTables(keepCopy); });
}

std::shared_ptr<RebuildDatabaseProcess> RebuildDatabaseProcess::create(Backup backup, Wipe wipe,
                                                                       std::chrono::milliseconds pause,
                                                                       Scheduler& scheduler) {
  return std::shared_ptr<RebuildDatabaseProcess>(
      new RebuildDatabaseProcess(std::move(backup), std::move(wipe), pause, scheduler));
}

RebuildDatabaseProcess::RebuildDatabaseProcess(Backup backup, Wipe wipe, std::chrono::milliseconds pause,
                                               Scheduler& scheduler)
    : _backup(std::move(backup)), _wipe(std::move(wipe)), _pause(pause), _scheduler(scheduler) {}

RebuildDatabaseProcess::Buttons RebuildDatabaseProcess::buttons() const {
  // A failed backup is tested first. Once the learner ignores it the backup counts as completed,
  // so no buttons show until the wipe ends.
  if (_backupStatus == RebuildStepStatus::error) return Buttons::cancelOrIgnore;
  if (_wipeStatus == RebuildStepStatus::completed || _wipeStatus == RebuildStepStatus::error) return Buttons::done;
  return Buttons::none;
}

void RebuildDatabaseProcess::start() {
  // The flag is set in the same step as it is read, so a second call starts no second run.
  if (std::exchange(_started, true)) return;
  engine::detach(run(shared_from_this()));
}

void RebuildDatabaseProcess::ignoreBackupAndWipe() {
  // The status changes right below, so a repeated call finds no error and cannot start another
  // wipe.
  if (_backupStatus != RebuildStepStatus::error) return;
  _backupStatus = RebuildStepStatus::completed;
  _wipeStatus = RebuildStepStatus::processing;
  _errorMessage.reset();
  _changed.emit();
  engine::detach(wipe(shared_from_this(), true));
}

Task<void> RebuildDatabaseProcess::run(std::shared_ptr<RebuildDatabaseProcess> self) {
  SyncResult result;
  try {
    result = co_await self->_backup();
  } catch (...) {
    // A thrown error becomes a failed result, so the branch below handles both kinds of failure.
    result = {SyncOutcome::failed, ErrorHandler::userMessageOf(std::current_exception())};
  }
  if (!result.ok()) {
    self->_backupStatus = RebuildStepStatus::error;
    self->_errorMessage = "备份失败: " + describeSyncFailure(result);
    self->_changed.emit();
    co_return;
  }
  self->_backupStatus = RebuildStepStatus::completed;
  self->_wipeStatus = RebuildStepStatus::processing;
  self->_changed.emit();
  // Listeners already see the wipe as processing during this pause, before any data is touched.
  co_await delayOn(self->_scheduler, self->_pause);
  co_await wipe(self, false);
}

Task<void> RebuildDatabaseProcess::wipe(std::shared_ptr<RebuildDatabaseProcess> self, bool keepCopy) {
  try {
    co_await self->_wipe(keepCopy);
    self->_wipeStatus = RebuildStepStatus::completed;
  } catch (...) {
    // The error ends here as a status and a message, because a detached coroutine has no caller to
    // catch it.
    self->_wipeStatus = RebuildStepStatus::error;
    self->_errorMessage = "清空失败: " + ErrorHandler::userMessageOf(std::current_exception());
  }
  self->_changed.emit();
}

}  // namespace vokra
