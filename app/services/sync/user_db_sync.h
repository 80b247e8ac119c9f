#pragma once
// The user stage of a sync: the learner's own data in both directions. A run compares the version
// the device last applied with the server's, repairs what the server would refuse, downloads the
// server's changes since the local version and hands both sides to doSyncUserDb, which merges them
// (change_merge.h), writes the server's side in one transaction and uploads the device's side.
//
// The change-log entries a run reads are marked in flight at once (DbLogUtil::UploadInFlight) and
// stay marked until the run ends, so an UPDATE written while the run waits on the network becomes a
// new entry for the next run instead of being deleted with the one it would have rewritten.
//
// Writing the server's side and uploading are the two phases of UserDataSyncPhases. Until they are
// installed a run still checks, downloads and merges, but writes and deletes nothing and moves no
// version.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/sync_endpoints.h"
#include "app/db/tables/change_log.h"
#include "app/services/sync/change_merge.h"
#include "app/services/sync/sync_log.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class SyncDriver;

struct UserDataApplyOutcome {
  std::int64_t applied = 0;
  std::int64_t skipped = 0;  // server changes that could not be written
};

struct UserDataUpload {
  std::vector<ChangeEntryPtr> entries;  // as prepareUpload returned them
  std::vector<std::string> droppedIds;  // entries read at the start that the merge dropped
  std::vector<std::string> readIds;     // every entry read at the start of the run
  std::int64_t serverVersion = 0;  // the version the first batch builds on
  std::int64_t storedVersion = 0;  // the local version the apply stored
  std::string userId;
};

class UserDataSyncPhases {
 public:
  virtual ~UserDataSyncPhases() = default;
  // Before anything is written: completes the upload set (parent books), checks that it creates no
  // core or system book (SyncDataSecurityException) and puts it in execution order.
  virtual Task<std::vector<ChangeEntryPtr>> prepareUpload(std::vector<ChangeEntryPtr> uploadSet,
                                                          std::string userId) = 0;
  // One transaction: the apply set in execution order, `version` stored as the local version and the
  // core books checked (CoreDataMissingException rolls it all back).
  virtual Task<UserDataApplyOutcome> applyRemote(std::vector<ChangeEntryPtr> applySet, std::int64_t version,
                                                 std::string userId) = 0;
  // Deletes the dropped entries, uploads in batches (each storing the version it moved the device to,
  // sync_versions.h, and deleting its entries) and, when all went up, deletes every entry read.
  // Returns the last server version; DbVersionNotMatchException when the server moved. A batch the
  // server refuses ends the phase without an error: the run still succeeds and the rest waits.
  virtual Task<std::int64_t> upload(UserDataUpload upload) = 0;
};

// The process's phases; none until their module installs them.
void setUserDataSyncPhases(std::shared_ptr<UserDataSyncPhases> phases);
std::shared_ptr<UserDataSyncPhases> userDataSyncPhases();

class UserDbSync {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<SyncEndpoints()> endpoints;
    std::shared_ptr<UserDataSyncPhases> phases;  // none: nothing is written
    std::function<std::optional<std::vector<std::string>>(const std::string& key)> readStringList;
    std::function<Task<void>(std::string key, std::vector<std::string> value)> writeStringList;
    // Recomputes the user's check-in statistics.
    std::function<Task<void>(std::string userId)> updateDakaStats;
    // Records and reports a failure of doSyncUserDb as a database error.
    std::function<Task<void>(std::exception_ptr error, std::string scene)> handleDatabaseError;
    // The driver run's totals; empty outside a run.
    std::function<void(std::int64_t)> addUploadCount;
    std::function<void(std::int64_t)> addDownloadCount;
    std::function<void(const SyncDetails&)> addUploadDetails;
    std::function<void(const SyncDetails&)> addDownloadDetails;
  };

  static Collaborators appCollaborators();
  explicit UserDbSync(Collaborators collaborators);

  // One user-data sync. A call while another runs (process-wide) returns at once. A version conflict
  // is retried once from the start, under the same guard; any other failure is rethrown.
  Task<void> syncUserDb(std::string userId, bool retried = false);
  // Merges, writes the server's side, uploads the device's. The version stored goes no further than
  // the changes downloaded from `localVersion` reach. A failure is handled as a database error (scene
  // "doSyncUserDb") and rethrown.
  Task<void> doSyncUserDb(std::vector<UserDbLog> localChanges, std::vector<UserDbLogDto> remoteChanges,
                          std::int64_t localVersion, std::int64_t serverVersion, std::string userId);

  // CoreDataMissingException unless the user owns one "生词本" and one "已掌握" book.
  Task<void> validateCoreData(std::string userId);
  // Deletes bookmarks whose name is longer than 255 characters, with their pending change-log
  // entries. Never fails.
  Task<void> repairInvalidBookMarkNames(std::string userId);
  // Server names of the probed user tables that hold no row at all (any user's) and were not asked
  // for before, in probing order.
  Task<std::vector<std::string>> findMissingUserTables(std::string userId);

  // The user's change log in its order (oldest first), read a slice of rows at a time with the loop
  // let run between slices: after an import or a backfill it holds tens of thousands of rows.
  static Task<std::vector<UserDbLog>> readPendingLogs(MyDatabase& db, std::string userId);

  static std::string probedTablesKey(const std::string& userId) { return "probed_missing_user_tables_" + userId; }
  // (server name, local name) of the tables probed for emptiness, in probing order.
  static const std::vector<std::pair<std::string, std::string>>& probedTables();

 private:
  Task<void> runOnce(const std::string& userId);

  Collaborators _c;
};

// Installs the process's user-data sync as the driver's user stage.
void installUserDbSyncStage(SyncDriver& driver);

}  // namespace vokra
