/*
 * Finds a word's meanings by trying ever wider sets of dictionaries and returning at the first set
 * that yields rows. lookupMeanings drives the steps; meaningsIn runs one step as a query, and
 * withBaseDicts widens a list before it is queried. Every step sorts by popularity and then rowid,
 * so equal popularity still gives a repeatable order.
 */
#include "app/db/ext/meaning_lookup.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "app/db/tables/words.h"

namespace vokra {

namespace {

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

db::Params textParams(const std::vector<std::string>& values) {
  db::Params p;
  p.reserve(values.size());
  for (const auto& v : values) p.emplace_back(v);
  return p;
}

// Starts with a space because it is appended directly to a WHERE clause.
constexpr std::string_view kMeaningOrder = " ORDER BY \"popularity\", rowid";

std::vector<MeaningItem> meaningsIn(const MeaningItemsTable& table, std::string_view wordId,
                                    const std::vector<std::string>& dictIds) {
  if (dictIds.empty()) return {};
  // The word id must come first: parameters are bound in the order of the markers, and "word_id"
  // precedes the IN list.
  db::Params params{wordId};
  for (auto& p : textParams(dictIds)) params.push_back(std::move(p));
  return table.select("WHERE \"word_id\" = ? AND \"dict_id\" IN (" + placeholders(dictIds.size()) + ")" +
                          std::string(kMeaningOrder),
                      params);
}

// The dictionaries together with their base dictionaries, each once.
std::vector<std::string> withBaseDicts(SQLite::Database& db, const std::vector<std::string>& dictIds) {
  std::vector<std::string> out = dictIds;
  if (dictIds.empty()) return out;
  // The widening goes one level: a base of a base is not followed. Dictionaries A and B that share
  // base C give A, B, C. The NOT NULL filter is what allows baseDictId to be read below without a
  // test.
  for (const Dict& d : DictsTable(db).select("WHERE \"id\" IN (" + placeholders(dictIds.size()) +
                                                 ") AND \"base_dict_id\" IS NOT NULL",
                                             textParams(dictIds))) {
    if (std::find(out.begin(), out.end(), *d.baseDictId) == out.end()) out.push_back(*d.baseDictId);
  }
  return out;
}

}  // namespace

std::vector<MeaningItem> lookupMeanings(SQLite::Database& db, std::string_view wordId, const MeaningScope& scope) {
  MeaningItemsTable table(db);
  auto commonMeanings = [&] {
    auto found = meaningsIn(table, wordId, {std::string(kCommonDictId)});
    // Cuts after sorting, so the lowest popularity values remain. Meanings from the other steps
    // are not cut.
    if (scope.displayLimit > 0 && found.size() > static_cast<std::size_t>(scope.displayLimit)) {
      found.resize(static_cast<std::size_t>(scope.displayLimit));
    }
    return found;
  };

  if (scope.dictIds.empty() && !scope.learnerDictIds) {
    auto found = commonMeanings();
    if (!found.empty()) return found;
    return table.select("WHERE \"word_id\" = ?" + std::string(kMeaningOrder), {wordId});
  }

  if (!scope.dictIds.empty()) {
    auto found = meaningsIn(table, wordId, scope.dictIds);
    if (!found.empty()) return found;
    auto widened = withBaseDicts(db, scope.dictIds);
    // The widened list starts as a copy of the named one, so equal sizes mean no base was added
    // and a second query would find nothing new.
    if (widened.size() > scope.dictIds.size()) {
      found = meaningsIn(table, wordId, widened);
      if (!found.empty()) return found;
    }
  }
  // A present but empty learner list finds nothing and falls through to the common meanings.
  if (scope.learnerDictIds) {
    auto found = meaningsIn(table, wordId, withBaseDicts(db, *scope.learnerDictIds));
    if (!found.empty()) return found;
  }
  return commonMeanings();
}

bool isSameMeaning(const MeaningItem& a, const MeaningItem& b) {
  // Compares content, not row identity: popularity plays no part.
  return a.wordId == b.wordId && a.ciXing == b.ciXing && a.meaning == b.meaning && a.dictId == b.dictId;
}

}  // namespace vokra
