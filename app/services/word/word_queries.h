#pragma once
// Reads of the word domain over lists of ids of any length: one statement per chunk of ids, so that no
// statement exceeds SQLite's limit on bound variables.

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/db/ext/sql_lists.h"
#include "app/db/table/table.h"

namespace vokra::word_queries {

// Meanings in the order of their popularity (rowid breaks ties).
inline constexpr std::string_view kByPopularity = "ORDER BY \"popularity\", rowid";

// Rows whose `column` is one of `ids`, further narrowed by `where` (with its `params`, which come before
// the ids) and in the `order` given ("ORDER BY …", applied within each chunk). Nothing for no ids.
template <class Row>
std::vector<Row> selectIn(const db::Table<Row>& table, std::string_view column, const std::vector<std::string>& ids,
                          std::string_view where = {}, const db::Params& params = {}, std::string_view order = {}) {
  std::vector<Row> out;
  db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    std::string tail = "WHERE ";
    if (!where.empty()) tail += std::string(where) + " AND ";
    tail += db::quoteIdentifier(column) + " IN (" + db::placeholders(chunk.size()) + ") " + std::string(order);
    db::Params all = params;
    for (const auto& id : chunk) all.emplace_back(id);
    auto rows = table.select(tail, all);
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  });
  return out;
}

// The spellings of the words with these ids, by id; words without a row are left out. Only the two
// columns are read: a whole words row carries texts and an embedding that a grouping never uses.
template <class Map>
void spellingsOf(SQLite::Database& c, const std::vector<std::string>& ids, Map& out) {
  db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    SQLite::Statement st(c, R"(SELECT "id", "spell" FROM "words" WHERE "id" IN ()" + db::placeholders(chunk.size()) + ")");
    db::bindParams(st, db::paramsOf(chunk));
    while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getString();
  });
}

}  // namespace vokra::word_queries
