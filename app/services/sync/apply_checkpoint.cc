#include "app/services/sync/apply_checkpoint.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <map>

#include "app/db/db.h"
#include "app/global.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Holds may overlap (a sync's apply and a rebuild from the answer log): the first keeps the automatic
// checkpoint's size, and the last one to end puts it back.
struct LiveHolds {
  int count = 0;
  int autoPages = 0;
};
std::map<const SQLite::Database*, LiveHolds>& liveHolds() {
  static std::map<const SQLite::Database*, LiveHolds> holds;
  return holds;
}

}  // namespace

Task<std::unique_ptr<CheckpointAfterApply>> CheckpointAfterApply::hold(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  const char* file = sqlite3_db_filename(c->getHandle(), "main");
  if (!file || !*file) co_return nullptr;
  LiveHolds& live = liveHolds()[c];
  if (live.count == 0) {
    live.autoPages = c->execAndGet("PRAGMA wal_autocheckpoint").getInt();
    c->exec("PRAGMA wal_autocheckpoint=0");
  }
  ++live.count;
  const int pages = live.autoPages;
  co_return std::unique_ptr<CheckpointAfterApply>(new CheckpointAfterApply(db, *c, file, pages));
}

CheckpointAfterApply::CheckpointAfterApply(MyDatabase& db, SQLite::Database& connection, std::string path,
                                           int autoPages)
    : _db(db), _connection(connection), _path(std::move(path)), _autoPages(autoPages) {}

CheckpointAfterApply::~CheckpointAfterApply() { restore(); }

void CheckpointAfterApply::restore() noexcept {
  if (_restored) return;
  _restored = true;
  if (const auto it = liveHolds().find(&_connection); it != liveHolds().end() && --it->second.count > 0) return;
  liveHolds().erase(&_connection);
  if (!_db.isOpen()) return;  // a closed object never opens again: its connection is gone
  try {
    _connection.exec("PRAGMA wal_autocheckpoint=" + std::to_string(_autoPages));
  } catch (const std::exception& e) {
    Global::logger().w(std::string("恢复自动检查点失败: ") + e.what());
  }
}

Task<void> CheckpointAfterApply::finish() {
  std::exception_ptr failure;
  try {
    // Passive: it copies what no reader still needs and waits for no one.
    co_await engine::runInBackground([path = _path] {
      const auto connection = MyDatabase::fileOpener(path)();
      connection->exec("PRAGMA wal_checkpoint(PASSIVE)");
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Global::logger().w("同步后的检查点失败（下次写入时再做）: " + engine::describeError(failure));
  restore();
}

}  // namespace vokra
