/*
 * Turns list descriptions and sort codes into the SQL text the word lists run on, and finds rows
 * whose word is missing. Conditions and keys are pasted into queries as text, while values go in
 * as bound parameters. A book's sort code becomes an enum, then an ORDER BY text, and its key list
 * is cut from that same text, so the two cannot drift apart.
 */
#include "app/services/word/word_list_sql.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/util/text.h"

namespace vokra::list_sql {

std::unordered_set<std::string> wordlessIds(SQLite::Database& c, std::string_view table, std::string_view where,
                                            const db::Params& params) {
  // `where` is joined by AND without parentheses, so a top-level OR in it must bring its own.
  SQLite::Statement st(c, "SELECT word_id FROM " + std::string(table) + " WHERE " + std::string(where) +
                              " AND NOT " + std::string(kWordExists));
  db::bindParams(st, params);
  std::unordered_set<std::string> out;
  while (st.executeStep()) out.insert(st.getColumn(0).getString());
  return out;
}

std::string andWhere(const LearningList& list) {
  return list.where.empty() ? std::string() : " AND " + std::string(list.where);
}

std::string qualifiedKeys(const LearningList& list, std::string_view alias) {
  std::string out;
  std::string_view rest = list.keys;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    if (!out.empty()) out += ", ";
    // With alias "lw", "add_time, word_id" becomes "lw.add_time, lw.word_id"; at the last key
    // `comma` is npos and substr takes the whole rest.
    out += std::string(alias) + "." + text::trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

BookSort bookSortOf(const std::optional<std::string>& code) {
  if (!code) return BookSort::unit;
  if (*code == "ALPHABETICAL") return BookSort::alphabetical;
  if (*code == "RANDOM") return BookSort::random;
  if (*code == "SEMANTIC") return BookSort::semantic;
  return BookSort::unit;
}

std::string_view bookOrderBy(BookSort sort) {
  switch (sort) {
    case BookSort::alphabetical:
      return "ORDER BY w.spell, dw.word_id";
    case BookSort::random:
      // Sorted by id rather than by SQL's RANDOM(), so successive pages cut from one fixed order.
      return "ORDER BY w.id";
    case BookSort::semantic:
      return "";
    case BookSort::unit:
      break;
  }
  return "ORDER BY dw.unit, dw.seq, dw.create_time, dw.word_id";
}

std::vector<std::string> bookOrderKeys(BookSort sort) {
  std::string_view rest = bookOrderBy(sort);
  std::vector<std::string> out;
  if (rest.empty()) return out;
  // Relies on each non-empty order starting with exactly this prefix.
  rest.remove_prefix(std::string_view("ORDER BY ").size());
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    out.push_back(text::trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

}  // namespace vokra::list_sql
