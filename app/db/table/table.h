#pragma once
// The typed table layer over SQLiteCpp.
//
// Every table is declared once, as an X-macro list of its columns (see declare.h). From that list come
// the row struct, its partial row ("companion"), the CREATE TABLE text, the reads from a statement, the
// bound writes, JSON and text forms and the integrity check. This header holds the untyped machinery
// that works on a table's metadata (TableInfo) and a row's cells, and the typed descriptor Table<Row>.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/table/column.h"
#include "app/db/table/savepoint.h"
#include "app/util/text.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace vokra::db {

// An SQL identifier in double quotes, inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

// ---- Table metadata -------------------------------------------------------------------------------

struct IndexDef {
  // schema: made with the table. query: one the hot queries need, also made (where the table can take
  // it) at the end of every upgrade, so that upgraded files have it too.
  enum class Use { schema, query };
  std::string name;
  std::vector<std::string> columns;  // SQL names, in index order
  Use use = Use::schema;
  // SQL over the table's columns that a row must meet to be in the index; empty for every row.
  std::string where = {};
};

// The table-level part of a declaration.
struct TableDefinition {
  const char* sqlName = nullptr;
  std::vector<const char*> primaryKey;   // SQL names, in key order
  std::vector<const char*> constraints;  // table-level constraints, verbatim ("UNIQUE (a, b)")
  std::vector<IndexDef> indexes;         // created together with the table
};

struct TableInfo {
  std::string sqlName;
  std::string rowTypeName;
  std::string companionTypeName;
  std::vector<ColumnDef> columns;       // table order = field order = JSON and text order
  std::vector<std::size_t> primaryKey;  // indices into columns, in key order
  std::vector<std::string> constraints;
  std::vector<IndexDef> indexes;
  bool readsJson = false;

  std::optional<std::size_t> indexOf(std::string_view sqlName) const;
  const ColumnDef& column(std::string_view sqlName) const;  // throws std::out_of_range
  bool isKeyColumn(std::size_t index) const;
};

// Checks the declaration (key columns exist, names unique) and builds the metadata.
TableInfo makeTableInfo(const char* rowTypeName, const char* companionTypeName,
                        std::vector<ColumnDef> columns, bool readsJson, TableDefinition definition);

// ---- Errors ---------------------------------------------------------------------------------------

class DataException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A write refused by the integrity check; nothing was written.
class InvalidDataException : public DataException {
 public:
  using DataException::DataException;
};
// A stored value that cannot be read into its field (NULL in a NOT NULL column, missing column, text
// that is not a number).
class RowReadException : public DataException {
 public:
  using DataException::DataException;
};
// A JSON object that cannot be read into a row.
class JsonRowException : public DataException {
 public:
  using DataException::DataException;
};

// ---- Values to write ------------------------------------------------------------------------------

// The columns a write carries: per column absent (nullopt), a present NULL, or a present value; plus the
// implicit row id of a partial row.
class ColumnValues {
 public:
  explicit ColumnValues(const TableInfo& table) : _table(&table), _values(table.columns.size()) {}

  const TableInfo& table() const { return *_table; }
  std::vector<std::optional<Cell>>& values() { return _values; }
  const std::vector<std::optional<Cell>>& values() const { return _values; }

  bool contains(std::string_view sqlName) const { return find(sqlName) != nullptr; }
  const Cell* find(std::string_view sqlName) const;
  std::size_t presentCount() const;

  std::optional<Cell> rowid;

  bool operator==(const ColumnValues& o) const { return _table == o._table && _values == o._values && rowid == o.rowid; }

 private:
  const TableInfo* _table;
  std::vector<std::optional<Cell>> _values;
};

// A row's columns to write. With nullToAbsent a NULL field is left out, else it is written as NULL.
ColumnValues rowColumns(const TableInfo& table, std::vector<Cell>&& cells, bool nullToAbsent);

// ---- Integrity check ------------------------------------------------------------------------------

inline constexpr std::string_view kNotNullableReason =
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.";
inline constexpr std::string_view kRequiredReason = "This value was required, but isn't present";

struct VerificationIssue {
  std::string field;
  std::string reason;
  bool operator==(const VerificationIssue&) const = default;
};

struct VerificationResult {
  std::vector<VerificationIssue> issues;
  bool isValid() const { return issues.empty(); }
  // "Sorry, <item> cannot be used for that because: \n• field: reason\n…"
  std::string message(std::string_view itemText) const;
  void throwIfInvalid(std::string_view itemText) const;
};

VerificationResult verifyColumns(const ColumnValues& values, bool isInserting);

// ---- Query parameters -----------------------------------------------------------------------------

// A value bound to a "?" of a statement, stored as the table layer stores it: booleans 1/0, date-times in
// epoch seconds.
class SqlValue {
 public:
  using Variant = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(std::nullopt_t) {}
  SqlValue(bool b) : _v(std::int64_t{b ? 1 : 0}) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  SqlValue(I i) : _v(static_cast<std::int64_t>(i)) {}
  SqlValue(double d) : _v(d) {}
  SqlValue(const char* s) : _v(std::string(s)) {}
  SqlValue(std::string s) : _v(std::move(s)) {}
  SqlValue(std::string_view s) : _v(std::string(s)) {}
  SqlValue(const DateTime& d);
  SqlValue(Bytes b) : _v(std::move(b)) {}
  template <class T>
  SqlValue(const std::optional<T>& o) {
    if (o) *this = SqlValue(*o);
  }

  const Variant& get() const { return _v; }
  bool operator==(const SqlValue&) const = default;

 private:
  Variant _v;
};
using Params = std::vector<SqlValue>;

// Whole epoch seconds of a date-time: its milliseconds divided by 1000, truncated toward zero.
std::int64_t storedSeconds(const DateTime& d);
// How a cell is written to SQLite.
SqlValue storageValue(const Cell& cell);
void bindParams(SQLite::Statement& stmt, const Params& params, int firstIndex = 1);

// Typed text for a LIKE pattern, and the clause after `LIKE ?` (app/util/text.h).
using text::escapeLike;
using text::kLikeEscapeClause;

// ---- Conversions of a row's cells -----------------------------------------------------------------

// The SQL of CREATE TABLE for the table under `name`, and of its indexes.
std::string createTableSql(const TableInfo& table, std::string_view name);
// One column's definition as CREATE TABLE writes it ("name" TYPE [NOT] NULL [DEFAULT …]); also what
// ALTER TABLE … ADD COLUMN takes.
std::string columnDefinitionSql(const ColumnDef& column);
std::vector<std::string> createIndexSql(const TableInfo& table);
std::string createIndexSql(const TableInfo& table, const IndexDef& index);

std::string cellText(const Cell& cell);
std::string rowText(const TableInfo& table, const std::vector<Cell>& cells);
std::string companionText(const ColumnValues& values);
std::size_t hashCells(const std::vector<Cell>& cells);
std::size_t hashColumnValues(const ColumnValues& values);

nlohmann::ordered_json cellsToJson(const TableInfo& table, const std::vector<Cell>& cells);
std::vector<Cell> cellsFromJson(const TableInfo& table, const nlohmann::json& object);
std::vector<Cell> cellsFromJson(const TableInfo& table, const nlohmann::ordered_json& object);
// The local date-time a JSON reader takes for epoch milliseconds; nullopt where it refuses them.
std::optional<DateTime> dateTimeOfJsonMillis(std::int64_t ms);

// ---- Untyped descriptor ---------------------------------------------------------------------------

enum class InsertMode {
  insert,           // plain INSERT; a key conflict fails
  insertOrReplace,  // INSERT OR REPLACE: the whole row is replaced
  insertOrUpdate,   // INSERT … ON CONFLICT(key) DO UPDATE: columns left out keep their stored values
};

class TableCore {
 public:
  TableCore(SQLite::Database& db, const TableInfo& info, std::string alias);

  SQLite::Database& database() const { return *_db; }
  const TableInfo& info() const { return *_info; }
  const std::string& actualTableName() const { return _info->sqlName; }
  const std::string& aliasedName() const { return _alias.empty() ? _info->sqlName : _alias; }
  bool hasAlias() const { return !_alias.empty(); }

  // Creates the table under aliasedName(); the normal descriptor also creates the table's indexes.
  std::string createTableSql() const;
  void createTable() const;

  // The select list: "c1", "c2" … or, prefixed, "alias"."c1" AS "alias.c1", … for joined reads.
  std::string columnsSql(bool prefixed = false) const;
  // `FROM` target: "table" or "table" AS "alias".
  std::string fromSql() const;

  // Reads the row at the statement's current result row, each column under its SQL name (with the
  // prefix and a point when given).
  std::vector<Cell> readCells(SQLite::Statement& stmt, std::string_view prefix) const;
  // The same in two steps, for many rows of one statement: where each column is in the result (-1 when
  // it is not), then the reads.
  std::vector<int> resultIndices(SQLite::Statement& stmt, std::string_view prefix) const;
  std::vector<Cell> readCellsWith(SQLite::Statement& stmt, const std::vector<int>& indices) const;
  // Reads the row from consecutive result columns starting at `first`, in column order.
  std::vector<Cell> readCellsAt(SQLite::Statement& stmt, int first) const;

  std::int64_t insertValues(const ColumnValues& values, InsertMode mode,
                            const std::function<std::string()>& describe) const;
  bool replaceValues(const ColumnValues& values, const std::function<std::string()>& describe) const;
  int updateValues(const ColumnValues& values, std::string_view whereSql, const Params& params,
                   const std::function<std::string()>& describe) const;
  int deleteWhere(std::string_view whereSql, const Params& params) const;
  void selectCells(std::string_view tailSql, const Params& params,
                   const std::function<void(std::vector<Cell>&&)>& each) const;
  std::int64_t count(std::string_view whereSql, const Params& params) const;

  std::string insertSql(const ColumnValues& values, InsertMode mode) const;

 private:
  SQLite::Database* _db;
  const TableInfo* _info;
  std::string _alias;
};

// Writes many rows with one prepared statement per set of written columns, inside a savepoint (so inside
// the caller's transaction when there is one). Rolls back unless commit() was called.
class BatchInserter {
 public:
  BatchInserter(const TableCore& table, InsertMode mode);
  ~BatchInserter();
  BatchInserter(const BatchInserter&) = delete;
  BatchInserter& operator=(const BatchInserter&) = delete;

  void add(const ColumnValues& values, const std::function<std::string()>& describe);
  void commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

// ---- Typed descriptor -----------------------------------------------------------------------------

template <class R>
concept TableRow = requires(const R& r, std::vector<Cell>&& cells) {
  { R::tableInfo() } -> std::same_as<const TableInfo&>;
  { r.toCells() } -> std::same_as<std::vector<Cell>>;
  { R::fromCells(std::move(cells)) } -> std::same_as<R>;
  typename R::CompanionType;
};

template <class C>
concept TableCompanion = requires(const C& c) {
  typename C::RowType;
  { c.toColumns() } -> std::same_as<ColumnValues>;
};

// The descriptor of one table on one connection (`DictWordsTable` is Table<DictWord>).
template <TableRow Row>
class Table {
 public:
  using Companion = typename Row::CompanionType;

  explicit Table(SQLite::Database& db) : _core(db, Row::tableInfo(), {}) {}
  Table(SQLite::Database& db, std::string alias) : _core(db, Row::tableInfo(), std::move(alias)) {}

  const TableCore& core() const { return _core; }
  SQLite::Database& database() const { return _core.database(); }
  static const TableInfo& info() { return Row::tableInfo(); }
  const std::string& actualTableName() const { return _core.actualTableName(); }
  const std::string& aliasedName() const { return _core.aliasedName(); }
  Table createAlias(std::string alias) const { return Table(_core.database(), std::move(alias)); }

  std::string createTableSql() const { return _core.createTableSql(); }
  void createTable() const { _core.createTable(); }
  std::string columnsSql(bool prefixed = false) const { return _core.columnsSql(prefixed); }

  // A row from the statement's current result row, columns under their names (or "prefix.name").
  Row map(SQLite::Statement& stmt, std::string_view prefix = {}) const {
    return Row::fromCells(_core.readCells(stmt, prefix));
  }
  Row mapAt(SQLite::Statement& stmt, int firstColumn) const {
    return Row::fromCells(_core.readCellsAt(stmt, firstColumn));
  }
  // Reads rows of one statement under a prefix, finding the columns once.
  class Mapper {
   public:
    Mapper(const Table& table, SQLite::Statement& stmt, std::string_view prefix)
        : _core(&table._core), _indices(table._core.resultIndices(stmt, prefix)) {}
    Row operator()(SQLite::Statement& stmt) const { return Row::fromCells(_core->readCellsWith(stmt, _indices)); }

   private:
    const TableCore* _core;
    std::vector<int> _indices;
  };
  Mapper mapper(SQLite::Statement& stmt, std::string_view prefix = {}) const { return Mapper(*this, stmt, prefix); }

  VerificationResult validateIntegrity(const Row& row, bool isInserting) const {
    return verifyColumns(row.toColumns(true), isInserting);
  }
  VerificationResult validateIntegrity(const Companion& c, bool isInserting) const {
    return verifyColumns(c.toColumns(), isInserting);
  }

  // Returns the row id of the inserted row.
  std::int64_t insert(const Row& row, InsertMode mode = InsertMode::insert) const {
    return _core.insertValues(row.toColumns(true), mode, [&] { return row.toString(); });
  }
  std::int64_t insert(const Companion& c, InsertMode mode = InsertMode::insert) const {
    return _core.insertValues(c.toColumns(), mode, [&] { return c.toString(); });
  }
  void insertAll(const std::vector<Row>& rows, InsertMode mode = InsertMode::insert) const {
    BatchInserter batch(_core, mode);
    for (const Row& r : rows) batch.add(r.toColumns(true), [&] { return r.toString(); });
    batch.commit();
  }
  // Makes the stored row with the same key equal to `row`: NULL fields clear their columns. Returns
  // whether a row was changed.
  bool replace(const Row& row) const {
    return _core.replaceValues(row.toColumns(false), [&] { return row.toString(); });
  }
  // Writes the present values of `c` to the rows selected by `whereSql`; 0 without present values.
  int update(const Companion& c, std::string_view whereSql, const Params& params = {}) const {
    return _core.updateValues(c.toColumns(), whereSql, params, [&] { return c.toString(); });
  }
  int deleteWhere(std::string_view whereSql, const Params& params = {}) const {
    return _core.deleteWhere(whereSql, params);
  }

  // SELECT <columns> FROM <table> <tailSql>, e.g. tail "WHERE word_id = ? ORDER BY display_index".
  std::vector<Row> select(std::string_view tailSql = {}, const Params& params = {}) const {
    std::vector<Row> out;
    _core.selectCells(tailSql, params, [&](std::vector<Cell>&& c) { out.push_back(Row::fromCells(std::move(c))); });
    return out;
  }
  std::optional<Row> selectFirst(std::string_view tailSql = {}, const Params& params = {}) const {
    std::optional<Row> out;
    std::string tail(tailSql);
    tail += " LIMIT 1";
    _core.selectCells(tail, params, [&](std::vector<Cell>&& c) { out.emplace(Row::fromCells(std::move(c))); });
    return out;
  }
  std::int64_t count(std::string_view whereSql = {}, const Params& params = {}) const {
    return _core.count(whereSql, params);
  }

 private:
  TableCore _core;
};

std::ostream& printText(std::ostream& os, const std::string& text);

}  // namespace vokra::db

namespace vokra {
// Rows and partial rows print their text form (also in test failure messages).
template <class T>
  requires db::TableRow<T> || db::TableCompanion<T>
std::ostream& operator<<(std::ostream& os, const T& value) {
  return db::printText(os, value.toString());
}
}  // namespace vokra

template <class T>
  requires vokra::db::TableRow<T> || vokra::db::TableCompanion<T>
struct std::hash<T> {
  std::size_t operator()(const T& value) const { return value.hash(); }
};
