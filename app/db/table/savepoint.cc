/*
 * Opens, commits and undoes units of work with SQLite transactions and savepoints. SavepointGuard
 * issues its statements directly, while RepeatedSavepoint keeps three prepared ones that its
 * scopes reuse in turn. Both undo in the destructor unless marked done, and both first ask SQLite
 * whether a transaction is still open.
 */
#include "app/db/table/savepoint.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>

#include "app/db/table/table.h"
#include "app/util/errors.h"

namespace vokra::db {

namespace {

// Savepoint names are unique in the process, so that a rollback never reaches another guard's savepoint
// (the import worker's connection counts from the same number).
std::string uniqueName(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + "_" + std::to_string(++counter);
}

}  // namespace

// SQLite turns autocommit off for as long as a transaction or an outermost savepoint is open.
bool inTransaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

SavepointGuard::SavepointGuard(SQLite::Database& db, std::string_view name, Outer outer) : _db(&db) {
  if (outer == Outer::immediate && !inTransaction(db)) {
    db.exec("BEGIN IMMEDIATE");
    return;
  }
  _savepoint = quoteIdentifier(uniqueName(name));
  db.exec("SAVEPOINT " + _savepoint);
}

SavepointGuard::SavepointGuard(SavepointGuard&& other) noexcept
    : _db(other._db), _savepoint(std::move(other._savepoint)), _done(other._done) {
  // Keeps the moved-from guard's destructor from rolling back work that now belongs to this one.
  other._done = true;
}

SavepointGuard::~SavepointGuard() {
  if (!_done) rollback();
}

void SavepointGuard::commit() {
  // If this throws, _done stays false and the destructor still rolls back.
  _db->exec(_savepoint.empty() ? std::string("COMMIT") : "RELEASE " + _savepoint);
  _done = true;
}

void SavepointGuard::rollback() noexcept {
  _done = true;
  try {
    if (!inTransaction(*_db)) return;
    if (_savepoint.empty()) {
      _db->exec("ROLLBACK");
    } else {
      _db->exec("ROLLBACK TO " + _savepoint);
      // ROLLBACK TO undoes the work but leaves the savepoint on the stack; without the release, an
      // outermost one would keep its transaction open.
      _db->exec("RELEASE " + _savepoint);
    }
  } catch (...) {
    logDropped("nothing is left to undo that SQLite has not undone itself");
  }
}

RepeatedSavepoint::RepeatedSavepoint(SQLite::Database& db, std::string_view name)
    : _db(db), _name(quoteIdentifier(uniqueName(name))) {}

RepeatedSavepoint::~RepeatedSavepoint() = default;

SQLite::Statement& RepeatedSavepoint::ready(std::unique_ptr<SQLite::Statement>& slot, const char* verb) {
  if (!slot) slot = std::make_unique<SQLite::Statement>(_db, verb + _name);
  // A statement that has run must be reset before it can run again; tryReset() does not throw for
  // an error left by the last run.
  slot->tryReset();
  return *slot;
}

RepeatedSavepoint::Scope::Scope(RepeatedSavepoint& owner) : _owner(owner) {
  owner.ready(owner._open, "SAVEPOINT ").exec();
}

void RepeatedSavepoint::Scope::release() {
  _owner.ready(_owner._release, "RELEASE ").exec();
  _done = true;
}

RepeatedSavepoint::Scope::~Scope() {
  if (_done) return;
  try {
    if (!inTransaction(_owner._db)) return;
    _owner.ready(_owner._rollbackTo, "ROLLBACK TO ").exec();
    _owner.ready(_owner._release, "RELEASE ").exec();
  } catch (...) {
    logDropped("nothing is left to undo that SQLite has not undone itself");
  }
}

}  // namespace vokra::db
