#pragma once
// Database files as older releases wrote them, for the upgrade tests.
//
// A fixture of version v starts from the current table declarations and undoes, newest first, every
// entry of the schema history whose version is above v: tables and columns added later are removed,
// the dropped ones put back with their old definitions, renamed columns get their old names.

#include <optional>
#include <string>
#include <vector>

#include "app/db/table/table.h"

namespace SQLite {
class Database;
}

namespace vokra::test {

struct SchemaChange {
  enum class Kind {
    createTable,   // `table` appeared at `version`
    dropTable,     // `table` was dropped at `version`; `old` is its CREATE TABLE
    addColumn,     // `column` appeared at `version`
    dropColumn,    // `column` was dropped at `version`; `old` is its definition after the name
    renameColumn,  // `column` got its name at `version`; `old` is the name before
    reshapeTable,  // `table` was recreated at `version`; `old` is the CREATE TABLE it had before
    createIndex,   // index `column` on `table` (columns in `old`) appeared at `version`
    dropIndex,     // index `column` on `table` (columns in `old`) was dropped at `version`
  };
  int version;  // the first version that has the change
  Kind kind;
  const char* table;
  const char* column = nullptr;
  const char* old = nullptr;
};

// What changed at which version, oldest first.
const std::vector<SchemaChange>& schemaHistory();

// Writes a database file of `version` (1 to 63) at `path`, with user_version set; no rows.
void writeFixtureDatabase(const std::string& path, int version);

// A row of realistic sample data. Only the columns the file's table has are written, so one sample
// serves every version; `from` and `until` bound the versions whose files hold the row at all.
struct SampleRow {
  const char* table;
  std::vector<std::pair<const char*, db::SqlValue>> values;
  int from = 1;
  int until = 64;  // exclusive
};
const std::vector<SampleRow>& sampleRows();

// Inserts the sample rows that a file of `version` can hold.
void fillSampleRows(SQLite::Database& db, int version);

// Schema inspection helpers shared by the tests.
bool tableExists(SQLite::Database& db, const std::string& table);
std::vector<std::string> tableColumns(SQLite::Database& db, const std::string& table);
std::vector<std::string> tableIndexes(SQLite::Database& db, const std::string& table);
std::vector<std::string> allTableNames(SQLite::Database& db);
int userVersion(SQLite::Database& db);

}  // namespace vokra::test
