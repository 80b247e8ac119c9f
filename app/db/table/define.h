/*
 * Expands a table's column list several times to produce its descriptor, the conversions between
 * the row struct and a vector of cells, and the companion's conversion to column values. Each
 * expansion walks the list in the same order, so position i means the same column in the cells, in
 * the ColumnValues slots and in TableInfo. The JSON, text and hash forms start from toCells() or
 * toColumns() and leave the work to shared functions, and reading ends in fromCells().
 */
#pragma once
// The definitions behind VOKRA_DB_DECLARE_TABLE; used in exactly one source file per table:
//
//   VOKRA_DB_DEFINE_TABLE(DictWord, DictWordsCompanion, VOKRA_DICT_WORDS_COLUMNS, yes,
//                         .sqlName = "dict_words", .primaryKey = {"dict_id", "word_id"})

#include <nlohmann/json.hpp>

#include "app/db/table/declare.h"

// Type, nullability and default are looked up as names in vokra::db, so an unknown word in the
// list fails to compile. A sixth argument reaches the flags through __VA_OPT__: C(token, "token",
// text, nullable, none, secret) ends in 0u | ::vokra::db::flags::secret, while an entry without
// one keeps plain 0u. The trailing comma separates the entries of the braced list.
#define VOKRA_DB_COLUMN_DEF(F, S, T, N, D, ...)                                                \
  ::vokra::db::ColumnDef{S,                                                                    \
                         #F,                                                                   \
                         ::vokra::db::ColumnType::T,                                           \
                         ::vokra::db::Nullability::N == ::vokra::db::Nullability::nullable,    \
                         ::vokra::db::dflt::D,                                                 \
                         0u __VA_OPT__(| ::vokra::db::flags::__VA_ARGS__)},

// A list of four columns turns 0 COLUMNS(...) into 0 +1 +1 +1 +1, the constant 4.
#define VOKRA_DB_COUNT_COLUMN(F, ...) +1
#define VOKRA_DB_TO_CELL(F, ...) cells.push_back(::vokra::db::toCell(F));
// Needs locals named cells, i and row where it is expanded. The index advances once for each
// column, and the size check at the top of fromCells() keeps it within the vector.
#define VOKRA_DB_FROM_CELL(F, ...) ::vokra::db::fromCell(std::move(cells[i++]), row.F);
// Writes by position into the slots that ColumnValues made from the table's descriptor; the rowid
// has no slot and is set separately.
#define VOKRA_DB_COMPANION_TO_VALUE(F, ...) values.values()[i++] = ::vokra::db::toCell(F);

// The yes or no of the declaration is pasted onto this name, so another word there does not
// compile.
#define VOKRA_DB_JSON_FLAG_yes true
#define VOKRA_DB_JSON_FLAG_no false

// Both overloads pass through fromCells(), so a row from JSON is filled by the same positional
// code as a row from the database.
#define VOKRA_DB_JSON_READER_DEF_yes(RowT)                                       \
  RowT RowT::fromJson(const ::nlohmann::json& object) {                          \
    return fromCells(::vokra::db::cellsFromJson(tableInfo(), object));           \
  }                                                                              \
  RowT RowT::fromJson(const ::nlohmann::ordered_json& object) {                  \
    return fromCells(::vokra::db::cellsFromJson(tableInfo(), object));           \
  }
#define VOKRA_DB_JSON_READER_DEF_no(RowT)

// The trailing arguments are the designated initialisers of TableDefinition, passed on with their
// commas. The descriptor is built on the first call of tableInfo(), so a mistake that
// makeTableInfo() rejects shows up as an exception there and not at program start. JSON must match
// the word given to VOKRA_DB_DECLARE_TABLE, or fromJson() would be defined without a declaration
// or declared without a definition.
#define VOKRA_DB_DEFINE_TABLE(RowT, CompanionT, COLUMNS, JSON, ...)                                  \
  const ::vokra::db::TableInfo& RowT::tableInfo() {                                                  \
    /* Never destroyed: a background connection may still write while the process exits. */         \
    static const ::vokra::db::TableInfo& info = *new ::vokra::db::TableInfo(                          \
        ::vokra::db::makeTableInfo(#RowT, #CompanionT, {COLUMNS(VOKRA_DB_COLUMN_DEF)},               \
                                   VOKRA_DB_JSON_FLAG_##JSON, ::vokra::db::TableDefinition{__VA_ARGS__}));  \
    return info;                                                                                     \
  }                                                                                                  \
  std::vector<::vokra::db::Cell> RowT::toCells() const {                                            \
    std::vector<::vokra::db::Cell> cells;                                                            \
    cells.reserve(0 COLUMNS(VOKRA_DB_COUNT_COLUMN));                                                 \
    COLUMNS(VOKRA_DB_TO_CELL)                                                                        \
    return cells;                                                                                    \
  }                                                                                                  \
  RowT RowT::fromCells(std::vector<::vokra::db::Cell>&& cells) {                                    \
    if (cells.size() != (0 COLUMNS(VOKRA_DB_COUNT_COLUMN)))                                          \
      throw ::vokra::db::RowReadException(#RowT ": wrong number of values");                         \
    RowT row;                                                                                        \
    std::size_t i = 0;                                                                               \
    COLUMNS(VOKRA_DB_FROM_CELL)                                                                      \
    return row;                                                                                      \
  }                                                                                                  \
  ::vokra::db::ColumnValues RowT::toColumns(bool nullToAbsent) const {                              \
    return ::vokra::db::rowColumns(tableInfo(), toCells(), nullToAbsent);                           \
  }                                                                                                  \
  ::nlohmann::ordered_json RowT::toJson() const {                                                   \
    return ::vokra::db::cellsToJson(tableInfo(), toCells());                                         \
  }                                                                                                  \
  VOKRA_DB_JSON_READER_DEF_##JSON(RowT)                                                              \
  std::string RowT::toString() const { return ::vokra::db::rowText(tableInfo(), toCells()); }      \
  std::size_t RowT::hash() const { return ::vokra::db::hashCells(toCells()); }                      \
  ::vokra::db::ColumnValues CompanionT::toColumns(bool) const {                                     \
    ::vokra::db::ColumnValues values(RowT::tableInfo());                                            \
    std::size_t i = 0;                                                                               \
    COLUMNS(VOKRA_DB_COMPANION_TO_VALUE)                                                             \
    values.rowid = ::vokra::db::toCell(rowid);                                                       \
    return values;                                                                                   \
  }                                                                                                  \
  std::string CompanionT::toString() const { return ::vokra::db::companionText(toColumns()); }      \
  std::size_t CompanionT::hash() const { return ::vokra::db::hashColumnValues(toColumns()); }
