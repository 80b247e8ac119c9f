#pragma once
// Sending the device's side of a user-data sync. Before anything is written the upload set gets the
// books its records depend on (a guest's book becomes the learner's), is refused when it would
// create a core or system book, and is put in execution order. After the server's side has been
// applied the records go up in bounded batches, one after the other; each accepted batch moves the
// local version to the server's answer (no further than one batch can move it, sync_versions.h) and
// removes its entries from the change log in one transaction, so a run that stops halfway leaves
// exactly the rest for the next run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/services/sync/change_merge.h"
#include "app/services/sync/user_db_sync.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

// One change as the server takes it: its change-log id and its JSON text.
struct UploadRecord {
  std::string id;
  std::string json;
};

inline constexpr std::size_t kUploadBatchMaxBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kUploadBatchMaxRecords = 3000;

class UserDataUploader {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    // POST "/syncUserDb2Back.do" with the JSON array `body`.
    std::function<Task<Result<std::int64_t>>(std::int64_t expectedVersion, std::string userId, std::string body)>
        post;
    // Publishes "UPLOADING CHANGES" with records uploaded of the total.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
  };

  static Collaborators appCollaborators();
  explicit UserDataUploader(Collaborators collaborators);

  // Adds an INSERT of every book the set's dicts, dictWords and learningDicts entries name, when it
  // is the learner's or a guest's (re-owned to the learner) and not a core or system book; then
  // drops later duplicates by table, record and operation.
  Task<void> ensureParentDictsLogs(std::vector<ChangeEntryPtr>& uploadSet, std::string userId);
  // SyncDataSecurityException for an INSERT of a "生词本" or "已掌握" book or of a system book.
  static void checkSecurity(const std::vector<ChangeEntryPtr>& uploadSet);
  // The entries as the server takes them, in the given order: server table names, times as UTC
  // ISO-8601 text with milliseconds, keys in the server's order.
  static std::vector<UploadRecord> toUploadRecords(const std::vector<ChangeEntryPtr>& entries);
  // Batches of at most kUploadBatchMaxBytes of JSON (brackets and commas counted) and
  // kUploadBatchMaxRecords records; a larger record goes alone.
  static std::vector<std::vector<UploadRecord>> splitLogsForUpload(const std::vector<UploadRecord>& records);

  // The upload phase: deletes the dropped entries, posts the batches and, when all were accepted,
  // deletes every entry read. Returns the last server version. A version conflict throws
  // DbVersionNotMatchException; a refused batch ends the phase without an error (logged only).
  Task<std::int64_t> upload(UserDataUpload upload);

 private:
  Collaborators _c;
};

// The writing and uploading phases over the shared database and REST client.
std::shared_ptr<UserDataSyncPhases> makeAppUserDataSyncPhases();

}  // namespace vokra
