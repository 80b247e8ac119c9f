#pragma once
// Declaring a table: one X-macro list of columns gives the row struct, its partial row and descriptor.
//
//   #define VOKRA_DICT_WORDS_COLUMNS(C)  (one entry a line, each line ending in a backslash)
//     C(dictId,      "dict_id",      text,     notNull,  none)
//     C(unit,        "unit",         integer,  notNull,  constant(0))
//     C(semanticSeq, "semantic_seq", integer,  nullable, none)
//     C(updateTime,  "update_time",  dateTime, notNull,  now)
//   VOKRA_DB_DECLARE_TABLE(DictWord, DictWordsCompanion, DictWordsTable, VOKRA_DICT_WORDS_COLUMNS, yes)
//
// Column entries: field name, SQL name, type (text, integer, real, boolean, dateTime, bytes), notNull or
// nullable, default (none, now, constant(v)), and optionally a flag (secret). The last argument of the
// declaration says whether the row can be read from JSON (yes/no). The matching VOKRA_DB_DEFINE_TABLE
// (define.h) in one source file adds the table-level part: SQL name, key, constraints, indexes.

#include "app/db/table/table.h"

#define VOKRA_DB_ROW_FIELD(F, S, T, N, D, ...)                                   \
  ::vokra::db::FieldT<::vokra::db::ColumnType::T, ::vokra::db::Nullability::N> F = \
      ::vokra::db::fieldDefault<::vokra::db::FieldT<::vokra::db::ColumnType::T, ::vokra::db::Nullability::N>>();

#define VOKRA_DB_COMPANION_FIELD(F, S, T, N, D, ...) \
  ::vokra::db::Value<::vokra::db::FieldOf<::vokra::db::ColumnType::T>::type> F{};

#define VOKRA_DB_JSON_READER_yes(RowT)                          \
  static RowT fromJson(const ::nlohmann::json& object);         \
  static RowT fromJson(const ::nlohmann::ordered_json& object);
#define VOKRA_DB_JSON_READER_no(RowT)

#define VOKRA_DB_DECLARE_TABLE(RowT, CompanionT, DescriptorT, COLUMNS, JSON) \
  struct CompanionT;                                                        \
  struct RowT {                                                             \
    COLUMNS(VOKRA_DB_ROW_FIELD)                                             \
    using CompanionType = CompanionT;                                       \
    static const ::vokra::db::TableInfo& tableInfo();                       \
    std::vector<::vokra::db::Cell> toCells() const;                         \
    static RowT fromCells(std::vector<::vokra::db::Cell>&& cells);          \
    ::vokra::db::ColumnValues toColumns(bool nullToAbsent) const;           \
    ::nlohmann::ordered_json toJson() const;                                \
    VOKRA_DB_JSON_READER_##JSON(RowT)                                       \
    std::string toString() const;                                           \
    std::size_t hash() const;                                               \
    bool operator==(const RowT&) const = default;                           \
  };                                                                        \
  struct CompanionT {                                                       \
    COLUMNS(VOKRA_DB_COMPANION_FIELD)                                       \
    ::vokra::db::Value<std::int64_t> rowid{};                               \
    using RowType = RowT;                                                   \
    ::vokra::db::ColumnValues toColumns(bool nullToAbsent = true) const;    \
    std::string toString() const;                                           \
    std::size_t hash() const;                                               \
    bool operator==(const CompanionT&) const = default;                     \
  };                                                                        \
  using DescriptorT = ::vokra::db::Table<RowT>;
