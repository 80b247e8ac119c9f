#pragma once
// The administrator's read-only look into the app's database: the tables, then the first rows of one
// as text. Columns declared secret show "***" in place of any value; only the database's own table
// names are read, quoted as identifiers.

#include <memory>
#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

struct DbTableRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

class DbTableBrowser {
 public:
  static constexpr int kRowLimit = 500;
  static constexpr const char* kNullText = "NULL";
  static constexpr const char* kMaskedText = "***";

  explicit DbTableBrowser(std::shared_ptr<MyDatabase> db) : _db(std::move(db)) {}

  // The tables of the file, by name, without SQLite's own.
  Task<std::vector<std::string>> tableNames();
  // At most kRowLimit rows of `table` in storage order; a name that is not one of tableNames() fails
  // with std::invalid_argument.
  Task<DbTableRows> readTable(std::string table);

 private:
  std::shared_ptr<MyDatabase> _db;
};

}  // namespace vokra
