#pragma once
// The app's one SQLite database: the shared object, the lazily opened connection, transactions that
// nest as savepoints, and the tables and DAOs of one connection.
//
// Every statement of the app runs on the UI thread's main loop; a worker (the dictionary import) builds
// its own object over its own connection. Statements reach the connection through `connection()`,
// which opens the file at its first use and makes every later caller wait for that open. What happens
// while the file is opened is app/db/schema_lifecycle.h; the maintenance of the file (prepopulated
// database, integrity check, wipe, backups) is app/db/maintenance.h.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/db/sqlite_errors.h"
#include "app/db/table/savepoint.h"
#include "app/db/table/table.h"
#include "app/db/table_registry.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/images.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/votes.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"
#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

class DbMaintenance;
class LocalParamsDao;
class LocalExceptionsDao;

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
  static constexpr int kBusyTimeoutMs = 5000;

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
  // A new object over the documents directory's "db.sqlite", opened lazily in a worker: while another
  // process holds the file's write lock the open waits there, the learner is told, and the UI thread
  // goes on (its statements wait for the open).
  static std::shared_ptr<MyDatabase> constructDb();
  // Closes and forgets the shared object; nothing without one.
  static void closeDatabase();
  // The documents directory joined with "db.sqlite"; computed once per process.
  static Task<std::string> getDbFilePath();
  static std::string dbFilePath();
  // The next dbFilePath() is computed again: the data directory moved (tests give each case its own).
  static void forgetFilePath();

  // Whether the calling thread is the UI thread (the thread that loaded the app). Only the UI thread
  // may wipe or rebuild the database file.
  static bool onUiThread();
  // Makes the calling thread the UI thread.
  static void claimUiThread();

  // --- the connection
  // The open connection; the first call opens the file and runs the schema lifecycle, later callers
  // wait for that. A failed open is final for this object: every call fails with the same error.
  Task<SQLite::Database*> connection();
  bool isOpen() const;
  bool isClosed() const { return _closed; }
  // The system error number of the connection's last failed I/O (sqlite3_system_errno); 0 without one.
  int lastSystemErrno() const;
  // Rows this object's connection has inserted, updated or deleted in `table` since it opened, rolled
  // back ones included; a table emptied by a bare DELETE is not counted (SQLite reports no rows then).
  // Caches over a table compare it to know whether they are still current.
  std::uint64_t rowWrites(const std::string& table) const;
  void close();

  // Runs `fn(args...)` in a transaction: BEGIN IMMEDIATE … COMMIT, or a savepoint when a transaction is
  // open already. A failure rolls back exactly this level's work and is rethrown, so a caller that
  // catches an inner failure keeps its own work. The body must await only database work: a suspension
  // on anything else would let other statements of the loop into the transaction.
  template <class F, class... Args>
  auto transaction(F fn, Args... args) -> decltype(fn(args...)) {
    db::SavepointGuard guard = co_await beginTransaction();
    try {
      if constexpr (std::is_void_v<typename detail::TaskValue<decltype(fn(args...))>::type>) {
        co_await fn(args...);
        commitTransaction(guard);
        co_return;
      } else {
        auto result = co_await fn(args...);
        commitTransaction(guard);
        co_return result;
      }
    } catch (...) {
      rollbackTransaction(guard);
      throw;
    }
  }

  // Lets the loop run (draw, take input) between the slices of one long transaction. While the
  // holder lets it run, work that asks for the connection waits until the hold ends, in the order it
  // came, so that none of it enters the transaction; during a slice the holder's own work asks
  // freely. Work that awaited the connection before and runs statements without asking again is not
  // held back.
  class SliceHold {
   public:
    explicit SliceHold(MyDatabase& db) : _db(db) {}
    ~SliceHold();
    SliceHold(const SliceHold&) = delete;
    SliceHold& operator=(const SliceHold&) = delete;
    // Writes the pages the slice changed to the log (uncommitted) and lets the loop run for about
    // `pause` (at least one turn of it).
    Task<void> letLoopRun(std::chrono::milliseconds pause);

   private:
    MyDatabase& _db;
    bool _held = false;
  };

  // --- tables and DAOs
  // The tables in schema order (app/db/table_registry.h).
  static const std::vector<TableEntry>& allSchemaEntities() { return schemaTables(); }

  // Table objects, created on first use; the connection must be open (await `connection()` first).
  template <class Row>
  const db::Table<Row>& table() {
    auto& slot = _tables[std::type_index(typeid(Row))];
    if (!slot) slot = std::make_shared<db::Table<Row>>(openConnection());
    return *static_cast<const db::Table<Row>*>(slot.get());
  }
#define VOKRA_MY_DATABASE_TABLE_GETTER(GETTER, ROW, ...) \
  const db::Table<ROW>& GETTER() { return table<ROW>(); }
  VOKRA_DB_TABLES(VOKRA_MY_DATABASE_TABLE_GETTER)
#undef VOKRA_MY_DATABASE_TABLE_GETTER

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

  // --- maintenance (app/db/maintenance.h)
  // The process's maintenance of the shared database's file, made on first use over this class's
  // shared object and file path.
  static DbMaintenance& maintenance();
  static Task<void> initPrepopulatedDb(std::optional<std::string> assetFile = std::nullopt);
  static Task<void> ensureDatabaseIntegrity();
  // Closes this object (forgetting it when it is the shared one) and opens a new, empty database in
  // place of the file. With `keepCopy` (every error path) the old file and its side files are moved
  // to the backup folder instead of being deleted. Refused off the UI thread.
  // With `withCatalogue` the new file is the prepopulated one (its word-book catalogue and sample book)
  // instead of an empty schema.
  Task<void> wipeAllTables(bool keepCopy = true, bool withCatalogue = false);
  // The copies of the database file that error paths kept, oldest first (app/db/backups.h).
  static std::vector<std::string> backupFolders();

 private:
  class Opening;

  Task<db::SavepointGuard> beginTransaction();
  void commitTransaction(db::SavepointGuard& guard);
  void rollbackTransaction(db::SavepointGuard& guard) noexcept;

  SQLite::Database& openConnection();
  Task<void> openNow();
  Task<std::unique_ptr<SQLite::Database>> openInWorker();

  Opener _opener;
  std::unique_ptr<SQLite::Database> _owned;
  SQLite::Database* _db = nullptr;
  bool _borrowed = false;
  bool _opening = false;
  bool _closed = false;
  bool _openInWorker = false;
  // Set when the object closes, so that a worker still waiting for the file gives up.
  std::shared_ptr<std::atomic<bool>> _abandonOpen = std::make_shared<std::atomic<bool>>(false);
  std::exception_ptr _openError;
  std::vector<std::function<void()>> _openWaiters;
  int _sliceHolds = 0;  // holders letting the loop run now
  std::vector<std::function<void()>> _sliceWaiters;
  std::unordered_map<std::type_index, std::shared_ptr<void>> _tables;
  std::unordered_map<std::type_index, std::shared_ptr<void>> _daos;
  std::unordered_map<std::string, std::uint64_t> _rowWrites;

  friend struct OpenWaiter;
  friend struct SliceWaiter;
};

}  // namespace vokra
