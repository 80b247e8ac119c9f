#include "app/db/migrator.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "app/db/table/table.h"
#include "app/db/table_registry.h"
#include "app/util/logger.h"
#include "engine/async/task.h"

namespace vokra {

void Migrator::exec(const std::string& sql) const { _db->exec(sql); }

bool Migrator::hasTable(std::string_view table) const {
  SQLite::Statement st(*_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, std::string(table));
  return st.executeStep();
}

std::vector<std::string> Migrator::columnNames(std::string_view table) const {
  SQLite::Statement st(*_db, "SELECT name FROM pragma_table_info(?)");
  st.bind(1, std::string(table));
  std::vector<std::string> out;
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

bool Migrator::hasColumn(std::string_view table, std::string_view column) const {
  auto names = columnNames(table);
  return std::find(names.begin(), names.end(), column) != names.end();
}

void Migrator::createTable(const db::TableInfo& table) const { db::TableCore(*_db, table, {}).createTable(); }

void Migrator::ensureQueryIndexes() const {
  for (const auto& entry : schemaTables()) {
    for (const auto& index : entry.info->indexes) {
      if (index.use != db::IndexDef::Use::query) continue;
      // Caught per index, so that one that cannot be created does not keep the following ones from
      // being tried.
      try {
        _db->exec(db::createIndexSql(*entry.info, index));
      } catch (...) {
        appLogger().w("创建索引失败: " + index.name + ": " + engine::describeError(std::current_exception()));
      }
    }
  }
}

bool Migrator::addColumn(const db::TableInfo& table, std::string_view column) const {
  return addColumn(table.sqlName, column,
                   "ALTER TABLE " + db::quoteIdentifier(table.sqlName) + " ADD COLUMN " +
                       db::columnDefinitionSql(table.column(column)));
}

bool Migrator::addColumn(std::string_view table, std::string_view column, const std::string& statement) const {
  if (hasColumn(table, column)) {
    appLogger().d("列已存在，视为已添加: " + std::string(table) + "." + std::string(column));
    return false;
  }
  _db->exec(statement);
  return true;
}

void Migrator::dropColumn(std::string_view table, std::string_view column) const {
  _db->exec("ALTER TABLE " + std::string(table) + " DROP COLUMN " + std::string(column));
}

// Creates the new table under a temporary name, copies, drops the old one and renames. It opens no
// transaction, so the steps stand or fall together only inside the caller's.
void Migrator::rebuildTable(const db::TableInfo& info) const {
  const std::string& table = info.sqlName;
  const auto oldColumns = columnNames(table);

  struct Dependent {
    std::string name;
    std::string sql;
    bool keep;
  };
  // Read before the drop, because DROP TABLE takes indexes and triggers with it. Entries without
  // sql are the automatic indexes of UNIQUE and PRIMARY KEY constraints, which CREATE TABLE makes
  // again.
  std::vector<Dependent> dependents;
  {
    SQLite::Statement q(*_db,
                        "SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                        "AND sql IS NOT NULL");
    q.bind(1, table);
    while (q.executeStep()) {
      dependents.push_back({q.getColumn(1).getString(), q.getColumn(2).getString(), q.getColumn(0).getString() == "trigger"});
    }
  }
  for (auto& d : dependents) {
    if (d.keep) continue;  // triggers
    bool allThere = true;
    SQLite::Statement q(*_db, "SELECT name FROM pragma_index_info(?)");
    q.bind(1, d.name);
    while (q.executeStep()) {
      // The name is NULL for an indexed expression, so such an index is dropped too. One absent
      // column is enough: an index over (a, b) goes when only b has left.
      if (q.getColumn(0).isNull() || info.indexOf(q.getColumn(0).getString()) == std::nullopt) allThere = false;
    }
    d.keep = allThere;
    if (!allThere) appLogger().w("重建 " + table + " 时舍弃索引 " + d.name + "（其列已不在当前定义中）");
  }

  const std::string tmp = table + "_rebuild_new";
  // A rebuild cut short may have left this table behind, and the CREATE below would then fail or
  // meet old rows.
  _db->exec("DROP TABLE IF EXISTS " + db::quoteIdentifier(tmp));
  _db->exec(db::createTableSql(info, tmp));
  std::string cols;
  // Only columns on both sides are copied. With old a, b, c and current a, c, d the list is a, c:
  // b is lost and d takes its default.
  for (const auto& c : info.columns) {
    if (std::find(oldColumns.begin(), oldColumns.end(), c.sqlName) == oldColumns.end()) continue;
    if (!cols.empty()) cols += ", ";
    cols += db::quoteIdentifier(c.sqlName);
  }
  _db->exec("INSERT INTO " + db::quoteIdentifier(tmp) + " (" + cols + ") SELECT " + cols + " FROM " +
            db::quoteIdentifier(table));
  _db->exec("DROP TABLE " + db::quoteIdentifier(table));
  _db->exec("ALTER TABLE " + db::quoteIdentifier(tmp) + " RENAME TO " + db::quoteIdentifier(table));
  // Must follow the rename, since the saved statements name the table by its final name.
  for (const auto& d : dependents) {
    if (d.keep) _db->exec(d.sql);
  }
}

void Migrator::dropAllTables() const {
  // Collected first, so that no SELECT on sqlite_master is still open while tables are dropped.
  // SQLite's own sqlite_ tables cannot be dropped and are left out.
  std::vector<std::string> names;
  {
    SQLite::Statement st(*_db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    while (st.executeStep()) names.push_back(st.getColumn(0).getString());
  }
  ScopedTransaction tx(*_db);
  _db->exec("PRAGMA foreign_keys = OFF");
  for (const auto& name : names) {
    _db->exec("DROP TABLE IF EXISTS " + db::quoteIdentifier(name));
    appLogger().d("🗑️ 删除表: " + name);
  }
  _db->exec("PRAGMA foreign_keys = ON");
  tx.commit();
}

}  // namespace vokra
