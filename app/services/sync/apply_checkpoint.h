#pragma once
// A large apply commits tens of megabytes of pages into the write-ahead log; the automatic
// checkpoint that follows such a commit copies them all into the database file on the loop. While a
// CheckpointAfterApply lives, the connection's automatic checkpoint is off; finish() runs the
// checkpoint on a worker over a connection of its own and turns the automatic one back on.
// Destroyed without finish() (a failed apply), it only turns it back on.

#include <memory>
#include <string>

#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

class MyDatabase;

class CheckpointAfterApply {
 public:
  // Nothing is held back for a database without a file.
  static Task<std::unique_ptr<CheckpointAfterApply>> hold(MyDatabase& db);
  ~CheckpointAfterApply();
  CheckpointAfterApply(const CheckpointAfterApply&) = delete;
  CheckpointAfterApply& operator=(const CheckpointAfterApply&) = delete;

  Task<void> finish();

 private:
  CheckpointAfterApply(MyDatabase& db, SQLite::Database& connection, std::string path, int autoPages);
  void restore() noexcept;

  MyDatabase& _db;
  SQLite::Database& _connection;
  std::string _path;
  int _autoPages;
  bool _restored = false;
};

}  // namespace vokra
