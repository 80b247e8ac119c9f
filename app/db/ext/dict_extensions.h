#pragma once
// Rules of word books and of the words in a book: owners, reserved books, book order, positions.

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/tables/words.h"
#include "app/model/system_user.h"

namespace vokra {

// The two books every learner has once, recognised by owner and name together.
inline constexpr std::string_view kNewWordsBookName = "生词本";
inline constexpr std::string_view kMasteredBookName = "已掌握";

bool isReservedBookName(std::string_view name);
bool isReservedBook(const Dict& dict, std::string_view ownerId);

// The flags of a book whose dictionary resource leaves them out.
bool derivedEditable(std::string_view name, std::string_view ownerId);
bool derivedDeletable(std::string_view name, std::string_view ownerId);

// Completes a system-data record of a book before it is read: a missing or null "editable" becomes false,
// "deletable" false and "visible" true.
void fillMissingSystemDictFlags(nlohmann::json& record);

// Book order: unit, seq, create_time, word_id, all ascending (list orders "ORIGINAL" and "UNIT").
inline constexpr std::string_view kBookOrderSql = R"(ORDER BY "unit", "seq", "create_time", "word_id")";
bool bookOrderLess(const DictWord& a, const DictWord& b);
std::vector<DictWord> bookWordsInOrder(const DictWordsTable& table, std::string_view dictId);

// A book has units when any of its rows has a unit above 0.
bool bookHasUnits(const DictWordsTable& table, std::string_view dictId);

// The position for a word appended to the book: the highest position plus 1 (1 for an empty book).
std::int64_t nextBookPosition(const DictWordsTable& table, std::string_view dictId);

// Whether the book has a position of 0 or less, which the order repair mends.
bool bookNeedsOrderRepair(const DictWordsTable& table, std::string_view dictId);
// Renumbers the book's rows 1..n in their order by position, writing only the positions that differ;
// `onRenumbered` sees each changed row with its new position (inside the same savepoint). Returns the
// number of rows changed.
int repairBookOrder(const DictWordsTable& table, std::string_view dictId,
                    const std::function<void(const DictWord&)>& onRenumbered = {});

// Semantic positions: written 1..n for the given word order in one transaction, read back as word ids
// ascending by position, cleared all together.
void writeSemanticOrder(const DictWordsTable& table, std::string_view dictId, const std::vector<std::string>& wordIds);
std::vector<std::string> readSemanticOrder(const DictWordsTable& table, std::string_view dictId);
int clearSemanticOrder(const DictWordsTable& table, std::string_view dictId);

// The copy of a book-word row that the change log records: the semantic position is local and never
// travels.
DictWord changeLogCopy(DictWord row);

}  // namespace vokra
