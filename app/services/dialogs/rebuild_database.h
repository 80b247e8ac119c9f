#pragma once
// Rebuilding the local data from the server's copy: first a sync that backs every local change up,
// then the wipe of the database file. The wipe follows only a backup that reported success; after a
// failed backup the learner decides between cancelling (nothing is deleted) and wiping anyway.
// The dialogs around it are app/widget/rebuild_database_dialog.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/sync/sync_status.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class RebuildStepStatus { pending, processing, completed, error };

class RebuildDatabaseProcess : public std::enable_shared_from_this<RebuildDatabaseProcess> {
 public:
  using Backup = std::function<Task<SyncResult>()>;
  // `keepCopy`: move the old file to the backup folder instead of deleting it.
  using Wipe = std::function<Task<void>(bool keepCopy)>;

  // The installed sync (immediate) and the shared database's wipe.
  static std::shared_ptr<RebuildDatabaseProcess> create();
  static std::shared_ptr<RebuildDatabaseProcess> create(Backup backup, Wipe wipe,
                                                        std::chrono::milliseconds pause = std::chrono::milliseconds(500),
                                                        Scheduler& scheduler = Scheduler::mainLoop());

  RebuildStepStatus backupStatus() const { return _backupStatus; }
  RebuildStepStatus wipeStatus() const { return _wipeStatus; }
  const std::optional<std::string>& errorMessage() const { return _errorMessage; }

  enum class Buttons { none, cancelOrIgnore, done };
  Buttons buttons() const;
  // What "完成" closes the dialog with.
  bool wiped() const { return _wipeStatus == RebuildStepStatus::completed; }

  // Backup, pause, wipe. Runs to its end whoever still watches.
  void start();
  // "忽略并清空" after a failed backup: wipe at once, keeping a copy of the file because its changes
  // never reached the server.
  void ignoreBackupAndWipe();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  RebuildDatabaseProcess(Backup backup, Wipe wipe, std::chrono::milliseconds pause, Scheduler& scheduler);
  static Task<void> run(std::shared_ptr<RebuildDatabaseProcess> self);
  static Task<void> wipe(std::shared_ptr<RebuildDatabaseProcess> self, bool keepCopy);

  Backup _backup;
  Wipe _wipe;
  std::chrono::milliseconds _pause;
  Scheduler& _scheduler;
  RebuildStepStatus _backupStatus = RebuildStepStatus::processing;
  RebuildStepStatus _wipeStatus = RebuildStepStatus::pending;
  std::optional<std::string> _errorMessage;
  bool _started = false;
  engine::Signal<> _changed;
};

}  // namespace vokra
