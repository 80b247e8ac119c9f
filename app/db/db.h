#pragma once
// The app's one SQLite database: the shared object, the lazily opened connection, the schema lifecycle
// (creation at the current version, the atomic upgrade with rebuild on failure, the repairs run at every
// open), transactions that nest as savepoints, the integrity check, the prepopulated file and the wipe.
//
// Every statement of the app runs on the UI thread's main loop; a worker (the dictionary import) builds
// its own object over its own connection. Statements reach the connection through `connection()`,
// which opens the file at its first use and makes every later caller wait for that open.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/db/table/table.h"
#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

class MyDatabase;
class LocalParamsDao;
class LocalExceptionsDao;
struct WordPhrase;

// One table of the schema, in schema order.
struct SchemaEntity {
  std::string name;
  const db::TableInfo* info;
};

// What creation, upgrade steps and repairs work with: the connection being opened.
class Migrator {
 public:
  explicit Migrator(SQLite::Database& db) : _db(&db) {}
  SQLite::Database& database() const { return *_db; }

  void exec(const std::string& sql) const;
  bool hasTable(std::string_view table) const;
  std::vector<std::string> columnNames(std::string_view table) const;
  bool hasColumn(std::string_view table, std::string_view column) const;
  // CREATE TABLE IF NOT EXISTS with the table's current definition (and its declared indexes).
  void createTable(const db::TableInfo& table) const;
  // Adds one column with its current definition. A column that is already there counts as added (an
  // upgrade that ran halfway once, or a file restored from a newer copy, must not abort): returns false
  // then, true when the column was added.
  bool addColumn(const db::TableInfo& table, std::string_view column) const;
  void dropTable(std::string_view table) const;

 private:
  SQLite::Database* _db;
};

// One upgrade step: it runs when the stored version is below `below`. Steps run in ascending order
// inside the single upgrade transaction; a step that throws aborts the whole upgrade.
struct UpgradeStep {
  int below;
  const char* name;
  Task<void> (*run)(Migrator& migrator, MyDatabase& database);
};

// A synchronous transaction for repairs and steps: BEGIN IMMEDIATE, or a savepoint inside an open
// transaction. Rolled back unless committed.
class ScopedTransaction {
 public:
  explicit ScopedTransaction(SQLite::Database& db);
  ~ScopedTransaction();
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;
  void commit();

 private:
  SQLite::Database& _db;
  std::string _savepoint;
  bool _done = false;
};

namespace detail {
template <class T>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
  using type = T;
};
}  // namespace detail

class MyDatabase : public std::enable_shared_from_this<MyDatabase> {
 public:
  static constexpr int kSchemaVersion = 63;
  static constexpr const char* kFileName = "db.sqlite";
  static constexpr std::int64_t kAuditDefault = 946656000;  // 2000-01-01 00:00 at UTC+8
  static constexpr int kBusyTimeoutMs = 5000;
  static constexpr int kKeptBackups = 3;
  static constexpr const char* kBackupDirName = "db_backups";
  static constexpr const char* kAssetPath = "assets/db/initial.sqlite.gz";
  static constexpr const char* kAuditMarker = "audit_columns_backfilled_v42";

  // Opens a native connection on `path` with write-ahead logging and the busy timeout.
  using Opener = std::function<std::unique_ptr<SQLite::Database>()>;
  static Opener fileOpener(std::string path);

  // Over a connection opened on first use by `opener`.
  explicit MyDatabase(Opener opener);
  // Over a connection that is open and whose schema is being brought up to date (the body of an
  // upgrade): no lifecycle, and closing leaves the connection alone.
  explicit MyDatabase(SQLite::Database& borrowed);
  ~MyDatabase();
  MyDatabase(const MyDatabase&) = delete;
  MyDatabase& operator=(const MyDatabase&) = delete;

  // --- the shared object and the file
  // The shared object, created (without touching the file) when there is none.
  static std::shared_ptr<MyDatabase> instance();
  // Whether a shared object exists now.
  static bool hasInstance();
  // A new object over the documents directory's "db.sqlite", opened lazily.
  static std::shared_ptr<MyDatabase> constructDb();
  // Closes and forgets the shared object; nothing without one.
  static void closeDatabase();
  // The documents directory joined with "db.sqlite"; computed once per process.
  static Task<std::string> getDbFilePath();
  static std::string dbFilePath();

  // --- the connection
  // The open connection; the first call opens the file and runs the schema lifecycle, later callers
  // wait for that. A failed open is final for this object: every call fails with the same error.
  Task<SQLite::Database*> connection();
  bool isOpen() const;
  bool isClosed() const { return _closed; }
  void close();

  // Runs `fn(args...)` in a transaction: BEGIN IMMEDIATE … COMMIT, or a savepoint when a transaction is
  // open already. A failure rolls back exactly this level's work and is rethrown, so a caller that
  // catches an inner failure keeps its own work. The body must await only database work: a suspension
  // on anything else would let other statements of the loop into the transaction.
  template <class F, class... Args>
  auto transaction(F fn, Args... args) -> decltype(fn(args...)) {
    auto scope = co_await beginTransaction();
    try {
      if constexpr (std::is_void_v<typename detail::TaskValue<decltype(fn(args...))>::type>) {
        co_await fn(args...);
        commitTransaction(scope);
        co_return;
      } else {
        auto result = co_await fn(args...);
        commitTransaction(scope);
        co_return result;
      }
    } catch (...) {
      rollbackTransaction(scope);
      throw;
    }
  }

  // --- schema
  static const std::vector<SchemaEntity>& allSchemaEntities();
  static const std::vector<SchemaEntity>& allTables() { return allSchemaEntities(); }

  // Table objects, created on first use; the connection must be open (await `connection()` first).
  template <class Row>
  const db::Table<Row>& table() {
    auto& slot = _tables[std::type_index(typeid(Row))];
    if (!slot) slot = std::make_shared<db::Table<Row>>(openConnection());
    return *static_cast<const db::Table<Row>*>(slot.get());
  }
  // DAOs, created on first use and kept for this object's life.
  template <class Dao>
  Dao& dao() {
    auto& slot = _daos[std::type_index(typeid(Dao))];
    if (!slot) slot = std::make_shared<Dao>(*this);
    return *static_cast<Dao*>(slot.get());
  }
  LocalParamsDao& localParamsDao();
  LocalExceptionsDao& localExceptionsDao();

  Task<std::vector<WordPhrase>> getWordPhrasesByWordId(std::string wordId);

  // --- maintenance
  // Puts the prepopulated database in place when there is no database file. Never fails.
  static Task<void> initPrepopulatedDb(std::optional<std::string> assetFile = std::nullopt);
  // Probes the shared object, repairs missing audit columns in place, and replaces an unreadable file
  // or one without its core table. Never fails.
  static Task<void> ensureDatabaseIntegrity();
  // Closes this object (forgetting it when it is the shared one) and opens a new, empty database in
  // place of the file. With `keepCopy` (every error path) the old file and its side files are moved
  // to the backup folder instead of being deleted. Refused off the UI thread.
  Task<void> wipeAllTables(bool keepCopy = true);

  // Drops every table of the open connection, inside the caller's transaction when there is one.
  static void _dropAllTables(SQLite::Database& db);
  // Adds create_time and update_time where missing and repairs their empty values, on every table.
  static void _manuallyAddAuditColumns(SQLite::Database& db);

  // --- lifecycle parts (also used by the upgrade steps)
  Task<void> migrateAtomically(int targetVersion, std::function<Task<void>(Migrator&, MyDatabase&)> body);
  static Task<void> _initializeDatabaseSchema(Migrator& m, MyDatabase& database);
  static void _createPerformanceIndexes(Migrator& m);
  static Task<void> _runUpgradeSteps(Migrator& m, MyDatabase& database, int from);
  static void _backfillAllAuditColumns(Migrator& m);
  static void _ensureUserStudyStepsHasScope(Migrator& m);
  static void _migrateFromV48ToV49UserStudyStepsThreeGroup(Migrator& m);
  static void _fixIllegalLearningWordDifficulty(Migrator& m);
  // An error's text, cut after 200 characters with "…".
  static std::string _briefError(std::string_view text);

  // The upgrade steps in force: the table of the upgrade-steps source unless a test put its own.
  static const std::vector<UpgradeStep>& upgradeSteps();
  static void setUpgradeStepsForTesting(std::optional<std::vector<UpgradeStep>> steps);

  // The app version text that reports quote; "null" until the splash page has set it.
  static void setAppVersionSource(std::function<std::optional<std::string>()> source);
  static std::string appVersionText();

  // Whether the calling thread is the UI thread (the thread that loaded the app). Only the UI thread
  // may wipe or rebuild the database file.
  static bool onUiThread();

  // Moves the file and its "-wal"/"-shm" side files into a new folder of the backup folder and keeps
  // only the newest copies; returns the folder. Throws when nothing could be moved.
  static std::string moveAside(const std::string& path);
  // Copies them instead (the file stays where it is).
  static std::string copyAside(const std::string& path);
  static std::vector<std::string> backupFolders();

 private:
  struct TransactionScope {
    bool nested = false;
    std::string savepoint;
  };
  Task<TransactionScope> beginTransaction();
  void commitTransaction(const TransactionScope& scope);
  void rollbackTransaction(const TransactionScope& scope) noexcept;

  SQLite::Database& openConnection();
  Task<void> openNow();
  Task<void> runLifecycle();
  Task<void> upgradeOrRebuild(int fromVersion);
  void beforeOpen();

  Opener _opener;
  std::unique_ptr<SQLite::Database> _owned;
  SQLite::Database* _db = nullptr;
  bool _borrowed = false;
  bool _opening = false;
  bool _closed = false;
  std::exception_ptr _openError;
  std::vector<std::function<void()>> _openWaiters;
  int _savepointCounter = 0;
  std::unordered_map<std::type_index, std::shared_ptr<void>> _tables;
  std::unordered_map<std::type_index, std::shared_ptr<void>> _daos;

  friend struct OpenWaiter;
};

// The SQLite result code of an error of the SQLite layer (its primary code), none for other errors.
std::optional<int> sqliteErrorCode(std::exception_ptr error);
// An error that says the file is not a database or is damaged: the only errors that justify replacing it.
bool isCorruptionError(std::exception_ptr error);
// The name of an error's run-time type ("SQLite::Exception", "std::runtime_error").
std::string errorTypeName(std::exception_ptr error);

}  // namespace vokra
