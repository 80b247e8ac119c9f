/*
 * Treats the registry's user tables as one set: lists them, creates them, and looks up which
 * columns are secret.
 */
#include "app/db/tables/user_data.h"

#include <SQLiteCpp/Database.h>

#include "app/db/table_registry.h"

namespace vokra {

const std::vector<const db::TableInfo*>& userDataTables() {
  return tablesOf(TableEntry::Kind::user);
}

void createUserDataTables(SQLite::Database& db) {
  for (const db::TableInfo* t : userDataTables()) {
    // Tables are created in registry order.
    db::TableCore(db, *t, {}).createTable();
  }
}

bool isMaskedColumn(std::string_view tableSqlName, std::string_view columnSqlName) {
  const TableEntry* table = tableBySqlName(tableSqlName);
  if (!table) return false;
  auto i = table->info->indexOf(columnSqlName);
  // The first test asks whether the column was found, so a column at position 0 still counts.
  return i && table->info->columns[*i].isSecret();
}

}  // namespace vokra
