/*
 * Lists the tables of the SQLite file and turns the first rows of a chosen one into display text.
 * A read matches the requested name against that list before building its query, since SQL has no
 * placeholder for a table name. Which columns to mask is settled once per column, ahead of the row
 * loop.
 */
#include "app/state/me/db_table_browser.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <stdexcept>

#include "app/db/db.h"
#include "app/db/table/table.h"
#include "app/db/tables/user_data.h"

namespace vokra {

Task<std::vector<std::string>> DbTableBrowser::tableNames() {
  SQLite::Database* c = co_await _db->connection();
  SQLite::Statement st(*c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> names;
  while (st.executeStep()) names.push_back(st.getColumn(0).getString());
  co_return names;
}

Task<DbTableRows> DbTableBrowser::readTable(std::string table) {
  const auto names = co_await tableNames();
  if (std::find(names.begin(), names.end(), table) == names.end())
    throw std::invalid_argument("no such table: " + table);
  SQLite::Database* c = co_await _db->connection();
  SQLite::Statement st(*c, "SELECT * FROM " + db::quoteIdentifier(table) + " LIMIT " + std::to_string(kRowLimit));
  DbTableRows out;
  const int n = st.getColumnCount();
  std::vector<bool> masked;
  for (int i = 0; i < n; ++i) {
    out.columns.emplace_back(st.getColumnName(i));
    masked.push_back(isMaskedColumn(table, out.columns.back()));
  }
  while (st.executeStep()) {
    std::vector<std::string> row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) {
      const SQLite::Column col = st.getColumn(i);
      // NULL is tested before the mask, so a secret column without a value shows NULL. Blobs give
      // just their size: 16 bytes read as "<16 bytes>".
      if (col.isNull()) {
        row.emplace_back(kNullText);
      } else if (masked[i]) {
        row.emplace_back(kMaskedText);
      } else if (col.isBlob()) {
        row.push_back("<" + std::to_string(col.getBytes()) + " bytes>");
      } else {
        row.push_back(col.getString());
      }
    }
    out.rows.push_back(std::move(row));
  }
  co_return out;
}

}  // namespace vokra
