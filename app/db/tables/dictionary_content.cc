/*
 * Takes the content tables from the registry and creates them in its order, so a table listed
 * there as content needs no change here.
 */
#include "app/db/tables/dictionary_content.h"

#include <SQLiteCpp/Database.h>

#include "app/db/table_registry.h"

namespace vokra {

const std::vector<const db::TableInfo*>& dictionaryContentTables() {
  return tablesOf(TableEntry::Kind::content);
}

void createDictionaryContentTables(SQLite::Database& db) {
  for (const db::TableInfo* t : dictionaryContentTables()) {
    db::TableCore(db, *t, {}).createTable();
  }
}

}  // namespace vokra
