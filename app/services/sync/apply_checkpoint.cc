#include "app/services/sync/apply_checkpoint.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "app/db/db.h"
#include "app/global.h"
#include "engine/async/runtime.h"

namespace vokra {

Task<std::unique_ptr<CheckpointAfterApply>> CheckpointAfterApply::hold(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  const char* file = sqlite3_db_filename(c->getHandle(), "main");
  if (!file || !*file) co_return nullptr;
  const int pages = c->execAndGet("PRAGMA wal_autocheckpoint").getInt();
  c->exec("PRAGMA wal_autocheckpoint=0");
  co_return std::unique_ptr<CheckpointAfterApply>(new CheckpointAfterApply(db, *c, file, pages));
}

CheckpointAfterApply::CheckpointAfterApply(MyDatabase& db, SQLite::Database& connection, std::string path,
                                           int autoPages)
    : _db(db), _connection(connection), _path(std::move(path)), _autoPages(autoPages) {}

CheckpointAfterApply::~CheckpointAfterApply() { restore(); }

void CheckpointAfterApply::restore() noexcept {
  if (_restored) return;
  _restored = true;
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
