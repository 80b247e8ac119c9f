#pragma once
// The sync history: one SyncLog per run of the sync driver, at most 100, kept as one JSON array in
// the local parameter "sync_logs", and the status notifier the Me page and the log viewer show.
//
// Every operation reads the whole list, changes it and writes it back. They run one after another
// through one queue, so a delete from the log viewer and a run's save that overlap never lose each
// other's change. No operation fails: errors are logged and the stored history stays as it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "app/services/sync/sync_log.h"
#include "app/util/completion.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;

// Where the history's text lives.
class SyncLogStore {
 public:
  virtual ~SyncLogStore() = default;
  // The stored text; none when there is no row.
  virtual Task<std::optional<std::string>> read() = 0;
  // Inserts the row (with its description) or rewrites its value and update time.
  virtual Task<void> write(std::string value) = 0;
  // Rewrites the value of the row; fails when there is none.
  virtual Task<void> overwriteExisting(std::string value) = 0;
};

// The "sync_logs" row of the shared database's local_params.
std::shared_ptr<SyncLogStore> localParamsSyncLogStore(std::function<std::shared_ptr<MyDatabase>()> database);

struct SyncCompletion {
  std::int64_t uploadCount = 0;
  std::int64_t downloadCount = 0;
  std::optional<SyncDetails> uploadDetails;
  std::optional<SyncDetails> downloadDetails;
  std::optional<std::int64_t> dbVersion;
  std::optional<std::int64_t> sysDbVersion;
};

class SyncLogService {
 public:
  static constexpr std::size_t kMaxLogs = 100;
  static constexpr const char* kInterruptedMessage = "同步意外中断（应用关闭或异常退出）";

  // Over the shared database.
  static SyncLogService& instance();
  explicit SyncLogService(std::shared_ptr<SyncLogStore> store);

  // Opens a log (start now by the app clock) and sets the status to syncing; returns its id.
  Task<std::string> startSync(std::optional<std::string> userId, std::optional<std::string> appVersion);
  Task<void> completeSync(std::string id, SyncCompletion completion);
  Task<void> failSync(std::string id, std::string errorMessage);

  // Every stored log in stored order; logs open two whole minutes or more are closed as interrupted.
  Task<std::vector<SyncLog>> getAllLogs();
  // At most 100, newest start first.
  Task<std::vector<SyncLog>> getRecentLogs();
  Task<std::optional<SyncLog>> getLastFinishedSyncLog();
  Task<void> deleteLog(std::string id);
  // Writes "[]" into the existing row; without a row nothing is written.
  Task<void> clearAllLogs();

  // Syncing stays; otherwise idle or failed by the last finished log.
  Task<SyncRunStatus> refreshSyncStatus();
  bool isSyncing() const { return status.get() == SyncRunStatus::syncing; }

  engine::Observable<SyncRunStatus> status{SyncRunStatus::idle};

 private:
  // Waits for the operations queued before, then holds the queue until the returned turn is released.
  class Turn;
  Task<Turn> takeTurn();
  // Closes the open log `id` (ended now), with `fill` adding the outcome; a failure is logged after `failureText`.
  Task<void> closeLog(const std::string& id, bool success, std::function<void(SyncLog&)> fill, const char* failureText);
  // Unqueued steps for use inside a turn.
  Task<std::vector<SyncLog>> readLogs();
  Task<void> saveLogs(const std::vector<SyncLog>& logs);

  std::shared_ptr<SyncLogStore> _store;
  std::optional<Completion<bool>> _tail;
};

}  // namespace vokra
