#pragma once
// The one editor of the schema: what creation, the upgrade steps and the repairs change tables with.
// It works on the connection being opened (or repaired) and takes every table's current definition
// from its declaration (app/db/tables/). Data statements of a step go through `database()`.

#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace vokra {

namespace db {
struct TableInfo;
}

class Migrator {
 public:
  explicit Migrator(SQLite::Database& db) : _db(&db) {}
  SQLite::Database& database() const { return *_db; }

  void exec(const std::string& sql) const;
  bool hasTable(std::string_view table) const;
  std::vector<std::string> columnNames(std::string_view table) const;
  bool hasColumn(std::string_view table, std::string_view column) const;

  // CREATE TABLE IF NOT EXISTS with the table's current definition, and its declared indexes.
  void createTable(const db::TableInfo& table) const;
  // The declared indexes that the hot queries need, on every table that can take them: an old table
  // that cannot take one goes on without it (logged).
  void ensureQueryIndexes() const;
  // Adds one column with its current definition, or with a step's own `statement`. A column that is
  // already there counts as added (an upgrade that ran halfway once, or a file restored from a newer
  // copy, must not abort): returns false then, true when the column was added.
  bool addColumn(const db::TableInfo& table, std::string_view column) const;
  bool addColumn(std::string_view table, std::string_view column, const std::string& statement) const;
  void dropColumn(std::string_view table, std::string_view column) const;
  // Rebuilds a table to its current definition: the current columns are copied by name (the others
  // are gone afterwards), and the old table's indexes and triggers come back, except indexes over a
  // column that no longer exists.
  void rebuildTable(const db::TableInfo& table) const;
  // Drops every table of the connection, in one savepoint (inside the caller's transaction when there
  // is one).
  void dropAllTables() const;

 private:
  SQLite::Database* _db;
};

}  // namespace vokra
