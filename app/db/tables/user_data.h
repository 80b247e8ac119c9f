#pragma once
// The tables of the learner's own data and of the device's bookkeeping, as a set.

#include <string_view>
#include <vector>

#include "app/db/table/table.h"

namespace SQLite {
class Database;
}

namespace vokra {

// The nineteen tables, in schema order (app/db/table_registry.h).
const std::vector<const db::TableInfo*>& userDataTables();

// Creates every table and the indexes named with them on `db` (IF NOT EXISTS), inside the caller's
// transaction if any.
void createUserDataTables(SQLite::Database& db);

// Whether a table viewer must mask the values of a column (its declaration marks it secret, like the
// users table's password). Unknown tables and columns are not masked.
bool isMaskedColumn(std::string_view tableSqlName, std::string_view columnSqlName);

}  // namespace vokra
