/*
 * Expands the macro list of tables once into a vector of entries and answers each lookup from it.
 * The set of one kind, the search by SQL name or by table info and the pairs of local and server
 * names all walk that vector, so they share its schema order. The vector and the lists derived
 * from it are function statics, filled on first use and not changed afterwards, so the references
 * and pointers handed out stay valid.
 */
#include "app/db/table_registry.h"

#include "app/db/tables/catalogue.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/cigens.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/images.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/local_data.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/phrases.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/sys_data.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/votes.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"

namespace vokra {

namespace {

constexpr bool flag(std::string_view token) { return token == "yes"; }

}  // namespace

const std::vector<TableEntry>& schemaTables() {
  static const std::vector<TableEntry> entries = [] {
    std::vector<TableEntry> out;
// The # operator turns the list's bare words into text, so a getter name doubles as the table's
// local name. For example, the row for words gives getter "words", sync name "words" and server
// name "word", while synonyms, marked no, gets an empty sync name.
#define VOKRA_DB_TABLE_ENTRY(GETTER, ROW, KIND, SYNCED, SERVER, BACKFILL)                         \
  out.push_back({#GETTER, TableEntry::Kind::KIND, ROW::tableInfo().sqlName, flag(#SYNCED) ? #GETTER : "", \
                 SERVER, flag(#BACKFILL), &ROW::tableInfo()});
    VOKRA_DB_TABLES(VOKRA_DB_TABLE_ENTRY)
#undef VOKRA_DB_TABLE_ENTRY
    return out;
  }();
  return entries;
}

// Both lists are filled on the first call, whichever kind is asked for, and later calls just pick
// one.
const std::vector<const db::TableInfo*>& tablesOf(TableEntry::Kind kind) {
  auto collect = [](TableEntry::Kind k) {
    std::vector<const db::TableInfo*> out;
    for (const auto& e : schemaTables()) {
      if (e.kind == k) out.push_back(e.info);
    }
    return out;
  };
  static const std::vector<const db::TableInfo*> content = collect(TableEntry::Kind::content);
  static const std::vector<const db::TableInfo*> user = collect(TableEntry::Kind::user);
  return kind == TableEntry::Kind::content ? content : user;
}

// Matches the exact SQL name, not the getter: "dict_groups" finds an entry, "dictGroups" gives
// null.
const TableEntry* tableBySqlName(std::string_view sqlName) {
  for (const auto& e : schemaTables()) {
    if (e.sqlName == sqlName) return &e;
  }
  return nullptr;
}

// Compares addresses, so a copy of a table's info is not found even when its contents are equal.
const TableEntry* tableOf(const db::TableInfo& info) {
  for (const auto& e : schemaTables()) {
    if (e.info == &info) return &e;
  }
  return nullptr;
}

const std::vector<std::pair<std::string_view, std::string_view>>& localAndServerNames() {
  static const std::vector<std::pair<std::string_view, std::string_view>> names = [] {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const auto& e : schemaTables()) {
      if (!e.serverName.empty()) out.emplace_back(e.getter, e.serverName);
    }
    // Added by hand because the table list has no entry of this name; the loop above could not
    // produce it.
    out.emplace_back("masteredWords", "mastered_word");
    return out;
  }();
  return names;
}

}  // namespace vokra
