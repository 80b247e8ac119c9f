#pragma once
// The system stage of a sync: the published dictionary content arrives from the server's versioned
// change log and is applied here, one way only. The device keeps the last applied version in
// sys_db_version; a run downloads the logs after it, applies them in one transaction and stores the
// server's version, no further than the logs it received reach (sync_versions.h). When the versions agree but whole system tables are empty, the server is asked to
// send those tables again.
//
// Applying is idempotent (every action is an upsert or a delete by key), so a run that fails before
// the version is stored simply downloads the same logs next time. A log that fails on its own is
// logged and skipped; the version still moves past it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/api/endpoints/sync_endpoints.h"
#include "app/services/sync/apply_slices.h"
#include "app/services/sync/sync_log.h"
#include "engine/async/task.h"

namespace vokra {

class LocalEmbeddingCache;
class MyDatabase;
class SyncDriver;

class SysDbSync {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<SyncEndpoints()> endpoints;
    // The embedding cache words go to; null for none.
    std::function<LocalEmbeddingCache*()> embeddingCache;
    std::function<Task<void>()> reloadProjection;
    // Drops a book's word order (memory and stored copy) after its membership changed.
    std::function<void(const std::string& dictId, MyDatabase& db)> clearWordOrder;
    // Rebuilds a derived book from its base book.
    std::function<Task<void>(std::string derivedDictId, std::string baseDictId)> rebuildDerivedDict;
    // What a run adds to the driver's counters; none outside a driver run.
    std::function<void(std::int64_t)> addDownloadCount;
    std::function<void(const SyncDetails&)> addDownloadDetails;
    ApplySlices slices;
  };

  // Over the shared database, the shared REST client and the app's word domain.
  static Collaborators appCollaborators();
  explicit SysDbSync(Collaborators collaborators);

  // One system sync. A refused version or log request leaves everything as it was and comes back as
  // its text ("获取系统数据版本失败: <msg>" / "获取系统数据日志失败: <msg>"); none when the server
  // answered. Any other failure (transport, database, an answer without data) is thrown.
  Task<std::optional<std::string>> syncSysDb();

  // Server names of the system tables that are empty on this device, in the order the server is told.
  Task<std::vector<std::string>> findMissingSystemTables();

  // The order logs are applied in: of the logs naming one record only the last counts; then rows are
  // created parents first and removed children first, every DELETE after every other operation,
  // equal keys in the server's order.
  static std::vector<SysDbLogDto> sortLogs(std::vector<SysDbLogDto> logs);

  // Applies the sorted logs in one transaction, written in slices with the loop running between them
  // (apply_slices.h), reporting (applied, total) after the logs at index 0, 50, 100, … and after the
  // last; then clears, recounts and rebuilds the books the logs changed.
  Task<void> applySysDbLogs(std::vector<SysDbLogDto> logs,
                            std::function<void(std::int64_t done, std::int64_t total)> progress);

 private:
  struct BookChanges {
    std::set<std::string> changed;
    std::set<std::string> recount;
  };
  Task<void> afterCommit(MyDatabase& db, const BookChanges& books);

  Collaborators _c;
};

// Installs the process's system sync as the driver's system stage. A refused request shows only in
// the log: the run goes on with the user data and ends as a success.
void installSysDbSyncStage(SyncDriver& driver);

}  // namespace vokra
