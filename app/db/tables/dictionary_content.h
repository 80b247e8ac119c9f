#pragma once
// The tables of published dictionary content, as a set.

#include <vector>

#include "app/db/table/table.h"

namespace SQLite {
class Database;
}

namespace vokra {

// The seventeen tables, in schema order (app/db/table_registry.h).
const std::vector<const db::TableInfo*>& dictionaryContentTables();

// Creates every table and its indexes on `db` (IF NOT EXISTS), inside the caller's transaction if any.
void createDictionaryContentTables(SQLite::Database& db);

}  // namespace vokra
