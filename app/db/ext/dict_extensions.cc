/*
 * Decides who may edit or delete a word book and keeps two separate numberings of a book's rows:
 * "seq", the book position, and "semantic_seq", an optional second order. Positions come from
 * nextBookPosition for an appended word and from repairBookOrder, which bookNeedsOrderRepair calls
 * for when a position is 0 or less. Both multi-row writers open a savepoint first and release it
 * after the last row, so their updates count as one step.
 */
#include "app/db/ext/dict_extensions.h"

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>
#include <tuple>

namespace vokra {

bool isReservedBookName(std::string_view name) { return name == kNewWordsBookName || name == kMasteredBookName; }

bool isReservedBook(const Dict& dict, std::string_view ownerId) {
  return dict.ownerId == ownerId && isReservedBookName(dict.name);
}

bool derivedEditable(std::string_view name, std::string_view ownerId) {
  // The name is tested before the owner, so this book stays editable even when the system user
  // owns it.
  if (name == kNewWordsBookName) return true;
  return ownerId != kSystemUserId;
}

bool derivedDeletable(std::string_view name, std::string_view ownerId) {
  // A reserved name blocks deletion whoever the owner is: a learner's own kMasteredBookName book
  // is editable but not deletable.
  if (isReservedBookName(name)) return false;
  return ownerId != kSystemUserId;
}

void fillMissingSystemDictFlags(nlohmann::json& record) {
  if (!record.is_object()) return;
  auto fill = [&](const char* key, bool value) {
    auto it = record.find(key);
    // An explicit false or true in the record is kept; indexing with the key adds a missing entry
    // or overwrites a null.
    if (it == record.end() || it->is_null()) record[key] = value;
  };
  fill("editable", false);
  fill("deletable", false);
  fill("visible", true);
}

bool bookOrderLess(const DictWord& a, const DictWord& b) {
  // Must stay in step with kBookOrderSql. The tuples hold references, also to the temporary
  // microsecond counts, so they may not outlive this one expression.
  return std::forward_as_tuple(a.unit, a.seq, a.createTime.microsecondsSinceEpoch(), a.wordId) <
         std::forward_as_tuple(b.unit, b.seq, b.createTime.microsecondsSinceEpoch(), b.wordId);
}

std::vector<DictWord> bookWordsInOrder(const DictWordsTable& table, std::string_view dictId) {
  return table.select("WHERE \"dict_id\" = ? " + std::string(kBookOrderSql), {dictId});
}

bool bookHasUnits(const DictWordsTable& table, std::string_view dictId) {
  return table.count("\"dict_id\" = ? AND \"unit\" > 0", {dictId}) > 0;
}

std::int64_t nextBookPosition(const DictWordsTable& table, std::string_view dictId) {
  auto last = table.selectFirst("WHERE \"dict_id\" = ? ORDER BY \"seq\" DESC", {dictId});
  // Gaps are not filled: positions 1, 2 and 7 give 8.
  return last ? last->seq + 1 : 1;
}

bool bookNeedsOrderRepair(const DictWordsTable& table, std::string_view dictId) {
  // Gaps and duplicates such as 1, 1, 3 do not count here, although a repair would renumber them
  // too.
  return table.count("\"dict_id\" = ? AND \"seq\" <= 0", {dictId}) > 0;
}

int repairBookOrder(const DictWordsTable& table, std::string_view dictId,
                    const std::function<void(const DictWord&)>& onRenumbered) {
  db::ScopedSavepoint savepoint(table.database(), "vokra_order_repair");
  // The rowid settles equal positions, so 0, 0, 3 becomes 1, 2, 3 with two rows changed and the
  // third skipped. The rows are loaded before the first update, so renumbering cannot disturb the
  // walk.
  auto rows = table.select("WHERE \"dict_id\" = ? ORDER BY \"seq\", rowid", {dictId});
  int changed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto position = static_cast<std::int64_t>(i + 1);
    if (rows[i].seq == position) continue;
    changed += table.update(DictWordsCompanion{.seq = position}, "\"dict_id\" = ? AND \"word_id\" = ?",
                            {rows[i].dictId, rows[i].wordId});
    if (onRenumbered) {
      // The row was read before the update, so it needs the new position before the callback sees
      // it.
      rows[i].seq = position;
      onRenumbered(rows[i]);
    }
  }
  savepoint.release();
  return changed;
}

void writeSemanticOrder(const DictWordsTable& table, std::string_view dictId, const std::vector<std::string>& wordIds) {
  db::ScopedSavepoint savepoint(table.database(), "vokra_semantic_order");
  for (std::size_t i = 0; i < wordIds.size(); ++i) {
    // Numbers follow the list, not the rows: an id that is not in the book leaves its number
    // unused. Words of the book that the list omits keep their earlier semantic position, and an
    // id listed twice ends with the later one.
    table.update(DictWordsCompanion{.semanticSeq = static_cast<std::int64_t>(i + 1)},
                 "\"dict_id\" = ? AND \"word_id\" = ?", {dictId, wordIds[i]});
  }
  savepoint.release();
}

std::vector<std::string> readSemanticOrder(const DictWordsTable& table, std::string_view dictId) {
  std::vector<std::string> out;
  for (auto& row : table.select("WHERE \"dict_id\" = ? AND \"semantic_seq\" IS NOT NULL ORDER BY \"semantic_seq\"",
                                {dictId})) {
    out.push_back(std::move(row.wordId));
  }
  return out;
}

int clearSemanticOrder(const DictWordsTable& table, std::string_view dictId) {
  // Rows without a position are left alone: a book cleared again (each slice of an import) writes nothing.
  return table.update(DictWordsCompanion{.semanticSeq = db::null}, "\"dict_id\" = ? AND \"semantic_seq\" IS NOT NULL",
                      {dictId});
}

DictWord changeLogCopy(DictWord row) {
  // The row is taken by value, so the caller's row keeps its semantic position.
  row.semanticSeq.reset();
  return row;
}

}  // namespace vokra
