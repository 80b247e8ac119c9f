#pragma once
// The one guard of a unit of work on a connection. Inside an open transaction it is a savepoint, so a
// failure undoes exactly its own work and the caller keeps the rest; outside one it opens the
// transaction itself. It rolls back unless committed, and leaves alone a connection that SQLite has
// already taken out of its transaction (a failed COMMIT, a full disk).
//
// ScopedTransaction (repairs, upgrade steps, tools), ScopedSavepoint (groups of writes) and the
// asynchronous MyDatabase::transaction are this guard.

#include <memory>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
class Statement;
}

namespace vokra::db {

// Whether a transaction is open on the connection.
bool inTransaction(SQLite::Database& db);

class SavepointGuard {
 public:
  // How the guard begins when no transaction is open: BEGIN IMMEDIATE takes the write lock at once,
  // so a busy file fails before any work; a deferred savepoint takes it at the first write.
  enum class Outer { immediate, deferred };

  SavepointGuard(SQLite::Database& db, std::string_view name, Outer outer);
  SavepointGuard(SavepointGuard&& other) noexcept;
  SavepointGuard& operator=(SavepointGuard&&) = delete;
  ~SavepointGuard();

  void commit();
  void rollback() noexcept;
  // The connection is gone (its database was closed under the work): nothing is left to end.
  void abandon() noexcept { _done = true; }

 private:
  SQLite::Database* _db;
  std::string _savepoint;  // empty: the guard's own BEGIN IMMEDIATE transaction
  bool _done = false;
};

// A savepoint for a group of writes: inside the caller's transaction when there is one, else a deferred
// transaction of its own.
class ScopedSavepoint : public SavepointGuard {
 public:
  ScopedSavepoint(SQLite::Database& db, std::string_view name) : SavepointGuard(db, name, Outer::deferred) {}
  void release() { commit(); }
};

// The savepoint of one unit of work after another on a connection (each change-log entry of a batch),
// under one name whose statements are prepared once. Each scope ends before the next begins; as with
// ScopedSavepoint, a scope outside a transaction is a transaction of its own.
class RepeatedSavepoint {
 public:
  RepeatedSavepoint(SQLite::Database& db, std::string_view name);
  ~RepeatedSavepoint();
  RepeatedSavepoint(const RepeatedSavepoint&) = delete;
  RepeatedSavepoint& operator=(const RepeatedSavepoint&) = delete;

  class Scope {
   public:
    explicit Scope(RepeatedSavepoint& owner);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    void release();

   private:
    RepeatedSavepoint& _owner;
    bool _done = false;
  };
  Scope begin() { return Scope(*this); }

 private:
  SQLite::Statement& ready(std::unique_ptr<SQLite::Statement>& slot, const char* verb);

  SQLite::Database& _db;
  std::string _name;
  std::unique_ptr<SQLite::Statement> _open, _release, _rollbackTo;
};

}  // namespace vokra::db

namespace vokra {

// A synchronous transaction: BEGIN IMMEDIATE, or a savepoint inside an open transaction.
class ScopedTransaction : public db::SavepointGuard {
 public:
  explicit ScopedTransaction(SQLite::Database& db) : SavepointGuard(db, "vokra_tx", Outer::immediate) {}
};

}  // namespace vokra
