#pragma once
// Maintenance of the one database file: the prepopulated file put in place before the first open, the
// integrity check after the first frame (a repair in place, or the file replaced when it is unreadable
// or lacks its core table). Every error path keeps a copy of the learner's file (app/db/backups.h).
// The database owns the file and its shared object (app/db/db.h); maintenance reaches them only
// through what the database hands in.

#include <functional>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

// What maintenance needs of the shared database and its file.
struct DbFileAccess {
  std::function<std::string()> filePath;  // resolved when asked
  int busyTimeoutMs = 0;                  // how long a connection of its own waits for another's lock
  // The shared database's connection, opened on first use (the schema brought up to date).
  std::function<Task<SQLite::Database*>()> connection;
  // Runs `work` in a transaction of the shared database.
  std::function<Task<void>(std::function<Task<void>()> work)> transaction;
  // Closes and forgets the shared database.
  std::function<void()> closeShared;
  // Wipes the shared database, keeping a copy, and opens the prepopulated one in its place.
  std::function<Task<void>()> rebuildShared;
};

class DbMaintenance {
 public:
  static constexpr const char* kAssetPath = "assets/db/initial.sqlite.gz";

  explicit DbMaintenance(DbFileAccess file) : _file(std::move(file)) {}

  // Puts the prepopulated database in place when there is no usable database file: none, one of at
  // most a header, one without a SQLite header (kept aside), or the empty schema a start made after
  // the deploy failed. The file is written beside and renamed into place, so a full disk leaves none.
  // Never fails.
  Task<void> initPrepopulatedDb(std::optional<std::string> assetFile = std::nullopt);
  // Starts initPrepopulatedDb without waiting, so that the first screen is built while the file is
  // written. Until it ends, an open of the shared database and the integrity check wait for it.
  void startPrepopulatedDb(std::optional<std::string> assetFile = std::nullopt);
  // Resolves at once when no deploy started by startPrepopulatedDb is running, else when it ends.
  static Task<void> prepopulatedDbReady();
  // Probes the shared database, repairs missing audit columns in place, and replaces an unreadable
  // file or one without its core table with the prepopulated one. A file another program holds is
  // waited for by the open; one still busy, full or unreadable after it is reported and left for the
  // next open. Never fails.
  Task<void> ensureDatabaseIntegrity();
  // SQLite's quick check of the shared file, on a connection of its own in a worker, after the first
  // frame. Damage is logged and reported, and the learner is told once; the file stays where it is.
  Task<void> quickCheck();
  // Starts it without waiting.
  void startQuickCheck();
  // SQLite's quick check on that connection: "ok", or what it found, one finding a line (at most 20).
  // A file too damaged to be checked throws SQLite's corruption error.
  static std::string quickCheckFindings(SQLite::Database& db);

  // Adds create_time and update_time where missing and repairs their empty values, on every table.
  static void manuallyAddAuditColumns(SQLite::Database& db);

 private:
  DbFileAccess _file;
};

}  // namespace vokra
