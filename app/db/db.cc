#include "app/db/db.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/db/backups.h"
#include "app/db/db_notices.h"
#include "app/db/dao/local_exceptions_dao.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/ext/phrase_extensions.h"
#include "app/db/maintenance.h"
#include "app/db/migrator.h"
#include "app/db/schema_lifecycle.h"
#include "app/util/app_dirs.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

// The thread that loaded the app (the test binary's main thread in tests), until the app's entry
// claims it: the program loads the app library on another thread.
std::atomic<std::thread::id> gUiThread{std::this_thread::get_id()};

std::shared_ptr<MyDatabase>& sharedSlot() {
  static std::shared_ptr<MyDatabase> s;
  return s;
}

std::optional<std::string>& cachedPath() {
  static std::optional<std::string> p;
  return p;
}

// A lock held longer than this is another program's, not a moment's write of our own.
constexpr int kFirstLockProbeMs = 300;
// How long one wait for the lock lasts before the worker looks whether the open was abandoned.
constexpr int kLockPollMs = 1000;

bool isBusy(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Whether another connection holds the write lock of the file, waiting up to `waitMs` for it to go.
// Other failures are left to the open, which meets them with its own error.
bool writeLockHeld(const std::string& path, int waitMs) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  try {
    SQLite::Database probe(path, SQLite::OPEN_READWRITE);
    probe.exec("PRAGMA busy_timeout=" + std::to_string(waitMs));
    probe.exec("BEGIN IMMEDIATE");
    probe.exec("ROLLBACK");
  } catch (const SQLite::Exception& e) {
    return isBusy(e);
  }
  return false;
}

// Runs in a worker: opens the file once no other program holds its write lock, telling the learner
// the first time one does. Gives up only when the object is abandoned.
std::unique_ptr<SQLite::Database> openWhenWritable(const std::string& path, const std::atomic<bool>& abandoned) {
  bool told = false;
  for (int wait = kFirstLockProbeMs;; wait = kLockPollMs) {
    if (abandoned) throw std::logic_error("数据库已关闭");
    if (!writeLockHeld(path, wait)) {
      try {
        return MyDatabase::fileOpener(path)();
      } catch (const SQLite::Exception& e) {
        if (!isBusy(e)) throw;
        // Taken again between the look and the open: wait once more.
      }
    }
    if (!told) {
      told = true;
      DbNotices::current()->tellLearner(DbErrorKind::locked);
    }
  }
}

// The file side of a wipe, with no connection open on it: the file and its side files are moved aside
// (`keepCopy`) or deleted. When they cannot be, a copy is kept (`keepCopy`; without one nothing is
// wiped and this throws) and every table of the file is dropped instead, so that the next open creates
// the schema anew.
Task<void> clearDatabaseFile(const std::string& path, bool keepCopy) {
  std::exception_ptr removeFailure;
  try {
    if (DbBackups::anyExists(path)) {
      if (keepCopy) {
        const std::string dir = DbBackups::moveAside(path);
        appLogger().i("📦 已移走数据库文件: " + path + " → " + dir);
      } else {
        for (const auto& f : DbBackups::sideFiles(path)) fs::remove(f);
        appLogger().i("🗑️ 删除数据库文件: " + path);
      }
    }
  } catch (...) {
    removeFailure = std::current_exception();
  }
  if (!removeFailure) co_return;

  appLogger().w("删除数据库文件失败: " + engine::describeError(removeFailure) + "，尝试删除表...");
  if (keepCopy) {
    // Tables are dropped only once a copy of the learner's file exists; without one nothing is wiped.
    try {
      const std::string dir = DbBackups::copyAside(path);
      appLogger().i("📦 已复制数据库文件: " + path + " → " + dir);
    } catch (...) {
      appLogger().w("无法保存数据库副本，不删除任何数据: " + engine::describeError(std::current_exception()));
      throw;
    }
  }
  MyDatabase other(MyDatabase::fileOpener(path));
  try {
    SQLite::Database* c = co_await other.connection();
    Migrator(*c).dropAllTables();
    c->exec("PRAGMA user_version = 0");  // the next open creates the schema anew
  } catch (...) {
    appLogger().w("删除表也失败: " + engine::describeError(std::current_exception()));
  }
  other.close();
}

}  // namespace

// What the schema lifecycle may do with the connection of an object being opened.
class MyDatabase::Opening final : public OpeningConnection {
 public:
  explicit Opening(MyDatabase& database) : _database(database) {}
  SQLite::Database& db() override { return *_database._db; }
  void closeFile() override {
    _database._owned.reset();
    _database._db = nullptr;
  }
  void reopenFile() override {
    _database._owned = _database._opener();
    _database._db = _database._owned.get();
  }

 private:
  MyDatabase& _database;
};

// ---- construction and the shared object -----------------------------------------------------------

MyDatabase::Opener MyDatabase::fileOpener(std::string path) {
  return [path] {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // A connection is used by one thread at a time (the UI thread's, or a worker's own), so SQLite
    // need not lock it around every call.
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    try {
      // The wait first: switching the journal needs the file's lock, which another process may hold.
      db->exec("PRAGMA busy_timeout=" + std::to_string(kBusyTimeoutMs) + ";");
      db->exec("PRAGMA journal_mode=WAL;");
      // With the log, a commit need not wait for the disk: the file stays whole through a crash of the
      // program or of the machine, which at worst forgets the last commits before a power loss.
      db->exec("PRAGMA synchronous=NORMAL;");
      // A book of 100,000 words walked in one list order reads most of the file: the default 2 MB page
      // cache would read its pages again and again.
      db->exec("PRAGMA cache_size=-32768;");
    } catch (...) {
      std::rethrow_exception(withSystemErrno(std::current_exception(), db->getHandle()));
    }
    return db;
  };
}

MyDatabase::MyDatabase(Opener opener) : _opener(std::move(opener)) {}

MyDatabase::MyDatabase(SQLite::Database& borrowed) : _db(&borrowed), _borrowed(true) {}

MyDatabase::~MyDatabase() { close(); }

std::shared_ptr<MyDatabase> MyDatabase::instance() {
  auto& s = sharedSlot();
  if (!s) s = constructDb();
  return s;
}

bool MyDatabase::hasInstance() { return static_cast<bool>(sharedSlot()); }

std::shared_ptr<MyDatabase> MyDatabase::constructDb() {
  // The path is resolved at the first statement, not here: creating the object touches nothing.
  auto db = std::make_shared<MyDatabase>([] { return fileOpener(dbFilePath())(); });
  db->_openInWorker = true;
  return db;
}

void MyDatabase::closeDatabase() {
  auto s = std::exchange(sharedSlot(), nullptr);
  if (s) s->close();
}

std::string MyDatabase::dbFilePath() {
  auto& p = cachedPath();
  if (!p) p = (fs::path(AppDirs::documents()) / kFileName).string();
  return *p;
}

void MyDatabase::forgetFilePath() { cachedPath().reset(); }

Task<std::string> MyDatabase::getDbFilePath() { co_return dbFilePath(); }

bool MyDatabase::onUiThread() { return std::this_thread::get_id() == gUiThread.load(); }

void MyDatabase::claimUiThread() { gUiThread.store(std::this_thread::get_id()); }

std::uint64_t MyDatabase::rowWrites(const std::string& table) const {
  auto it = _rowWrites.find(table);
  return it == _rowWrites.end() ? 0 : it->second;
}

bool MyDatabase::isOpen() const { return _db != nullptr && !_opening && !_openError; }

int MyDatabase::lastSystemErrno() const { return _db ? sqlite3_system_errno(_db->getHandle()) : 0; }

void MyDatabase::close() {
  if (_closed) return;
  _closed = true;
  *_abandonOpen = true;
  _daos.clear();
  _tables.clear();
  if (!_borrowed) _owned.reset();
  _db = nullptr;
}

LocalParamsDao& MyDatabase::localParamsDao() { return dao<LocalParamsDao>(); }
LocalExceptionsDao& MyDatabase::localExceptionsDao() { return dao<LocalExceptionsDao>(); }

SQLite::Database& MyDatabase::openConnection() {
  if (!isOpen()) throw std::logic_error("数据库尚未打开: 先等待 connection()");
  return *_db;
}

Task<std::vector<WordPhrase>> MyDatabase::getWordPhrasesByWordId(std::string wordId) {
  co_await connection();
  co_return wordPhrasesByWordId(table<WordPhrase>(), wordId);
}

// ---- opening --------------------------------------------------------------------------------------

struct OpenWaiter {
  MyDatabase* db;
  bool await_ready() const noexcept { return !db->_opening; }
  void await_suspend(std::coroutine_handle<> h) { db->_openWaiters.push_back([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

struct SliceWaiter {
  MyDatabase* db;
  bool await_ready() const noexcept { return db->_sliceHolds == 0; }
  void await_suspend(std::coroutine_handle<> h) { db->_sliceWaiters.push_back([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

MyDatabase::SliceHold::~SliceHold() {
  if (_held) --_db._sliceHolds;
  if (_db._sliceHolds > 0) return;
  for (auto& w : std::exchange(_db._sliceWaiters, {}))
    engine::detail::postToContext(engine::detail::captureMainContext(), std::move(w));
}

Task<void> MyDatabase::SliceHold::letLoopRun(std::chrono::milliseconds pause) {
  struct Release {
    SliceHold& hold;
    ~Release() {
      hold._held = false;
      --hold._db._sliceHolds;
    }
  };
  // The slice's changed pages go to the log now, a slice's worth at a time, instead of all at the commit.
  if (_db._db) sqlite3_db_cacheflush(_db._db->getHandle());
  _held = true;
  ++_db._sliceHolds;
  Release release{*this};
  co_await engine::delay(pause);
}

Task<SQLite::Database*> MyDatabase::connection() {
  if (_sliceHolds > 0) {
    SliceWaiter waiter{this};  // named: see runInBackground
    co_await waiter;
  }
  if (_closed) throw std::logic_error("数据库已关闭");
  if (_openError) std::rethrow_exception(_openError);
  if (_db && !_opening) co_return _db;
  if (_opening) {
    OpenWaiter waiter{this};  // named: see runInBackground
    co_await waiter;
    if (_closed) throw std::logic_error("数据库已关闭");
    if (_openError) std::rethrow_exception(_openError);
    co_return _db;
  }
  co_await openNow();
  co_return _db;
}

Task<std::unique_ptr<SQLite::Database>> MyDatabase::openInWorker() {
  const std::string path = dbFilePath();  // resolved here: the cached path belongs to the UI thread
  auto abandoned = _abandonOpen;
  auto db = co_await engine::runInBackground([path, abandoned] { return openWhenWritable(path, *abandoned); });
  if (_closed) throw std::logic_error("数据库已关闭");
  co_return db;
}

Task<void> MyDatabase::openNow() {
  _opening = true;
  // The object stays while a worker opens its file, even when its owners let go meanwhile.
  const auto keep = weak_from_this().lock();
  std::exception_ptr failure;
  try {
    if (!_borrowed) co_await DbMaintenance::prepopulatedDbReady();  // the file it opens may be being written
    _owned = _openInWorker ? co_await openInWorker() : _opener();
    _db = _owned.get();
    // SQLite opens a file it may not write read-only without a word; every write would fail later.
    if (sqlite3_db_readonly(_db->getHandle(), "main") == 1) {
      appLogger().w("数据库文件只读，学习记录将无法保存: " + _db->getFilename());
      DbNotices::current()->tellLearner(DbErrorKind::readOnly);
    }
    sqlite3_update_hook(
        _db->getHandle(),
        [](void* self, int, const char*, const char* table, sqlite3_int64) {
          ++static_cast<MyDatabase*>(self)->_rowWrites[table];
        },
        this);
    Opening opening(*this);
    co_await SchemaLifecycle::run(opening);
  } catch (...) {
    failure = withSystemErrno(std::current_exception(), _db ? _db->getHandle() : nullptr);
  }
  if (failure) {
    _openError = failure;
    _owned.reset();
    _db = nullptr;
  }
  _opening = false;
  // The statement that caused the open goes first, then the waiting ones in the order they came: an
  // open in a worker must not turn the order of the loop's writes around.
  for (auto& w : std::exchange(_openWaiters, {}))
    engine::detail::postToContext(engine::detail::captureMainContext(), std::move(w));
  if (failure) std::rethrow_exception(failure);
}

// ---- transactions ----------------------------------------------------------------------------------

Task<db::SavepointGuard> MyDatabase::beginTransaction() {
  SQLite::Database* db = co_await connection();
  co_return db::SavepointGuard(*db, "vokra_tx", db::SavepointGuard::Outer::immediate);
}

void MyDatabase::commitTransaction(db::SavepointGuard& guard) {
  openConnection();  // a database closed under the work commits nothing
  guard.commit();
}

void MyDatabase::rollbackTransaction(db::SavepointGuard& guard) noexcept {
  if (_db) {
    guard.rollback();
  } else {
    guard.abandon();  // the connection is gone, and its transaction with it
  }
}

// ---- maintenance -----------------------------------------------------------------------------------

DbMaintenance& MyDatabase::maintenance() {
  static DbMaintenance m(DbFileAccess{
      .filePath = [] { return dbFilePath(); },
      .busyTimeoutMs = kBusyTimeoutMs,
      .connection = []() -> Task<SQLite::Database*> {
        auto db = instance();
        co_return co_await db->connection();
      },
      .transaction = [](std::function<Task<void>()> work) -> Task<void> {
        auto db = instance();
        co_await db->transaction(std::move(work));
      },
      .closeShared = [] { closeDatabase(); },
      .rebuildShared = []() -> Task<void> {
        auto db = instance();
        co_await db->wipeAllTables(true, /*withCatalogue=*/true);
      },
  });
  return m;
}

Task<void> MyDatabase::initPrepopulatedDb(std::optional<std::string> assetFile) {
  return maintenance().initPrepopulatedDb(std::move(assetFile));
}

Task<void> MyDatabase::ensureDatabaseIntegrity() { return maintenance().ensureDatabaseIntegrity(); }

std::vector<std::string> MyDatabase::backupFolders() { return DbBackups::backupFolders(); }

Task<void> MyDatabase::wipeAllTables(bool keepCopy, bool withCatalogue) {
  if (!onUiThread() || _borrowed) throw std::logic_error("只有界面线程上的共享数据库可以重建");
  // Keeps this object alive while the shared slot lets go of it.
  std::shared_ptr<MyDatabase> keep;
  try {
    appLogger().i("开始重建数据库");
    const bool wasShared = sharedSlot().get() == this;
    if (wasShared) keep = std::exchange(sharedSlot(), nullptr);
    close();

    const std::string path = dbFilePath();
    co_await clearDatabaseFile(path, keepCopy);
    if (withCatalogue) co_await maintenance().initPrepopulatedDb();

    auto fresh = constructDb();
    if (wasShared) sharedSlot() = fresh;
    SQLite::Database* c = co_await fresh->connection();
    c->exec("SELECT 1");
    appLogger().i("数据库重建完成: " + path);
  } catch (...) {
    appLogger().e("❌ 重建数据库失败: " + engine::describeError(std::current_exception()), std::current_exception());
    throw;
  }
}

}  // namespace vokra
