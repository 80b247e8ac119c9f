/*
 * Turns column descriptors into SQL text, binds and reads values through SQLiteCpp, and converts
 * rows to and from JSON, text and hashes. Position ties it together: cells[i], values()[i] and
 * columns[i] belong to the same column, and the SQL builders emit placeholders in that order so
 * that the binders can count along. Inserts, replaces and updates go through verifyColumns(), a
 * statement text and then the binders, with storageValue() reducing each cell to what SQLite
 * holds; reads go through readStored() back to cells. BatchInserter uses the same insert text and
 * binding, but keeps its statements and works inside a savepoint.
 */
#include "app/db/table/table.h"
#include "app/util/text.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <unordered_map>

namespace vokra::db {

// Doubles a quotation mark inside the name, which is SQL's own escape: a"b becomes "a""b". Names
// with a dot, such as the result aliases made by columnsSql(), stay one identifier this way.
std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}


namespace {


// Doubles apostrophes, so it's becomes 'it''s'. It serves column defaults, which are part of the
// schema text and cannot be bound as parameters.
std::string sqlTextLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

const char* sqlTypeName(ColumnType t) {
  switch (t) {
    case ColumnType::text: return "TEXT";
    case ColumnType::real: return "REAL";
    case ColumnType::bytes: return "BLOB";
    case ColumnType::integer:
    case ColumnType::boolean:
    case ColumnType::dateTime: return "INTEGER";
  }
  return "TEXT";
}

// strftime gives text, hence the cast; the result is whole epoch seconds, the unit that
// storedSeconds() writes. SQLite requires the outer parentheses around a default that is an
// expression.
constexpr std::string_view kCurrentTimeSql = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// The result must be a complete SQL expression, because it is used both after DEFAULT in a column
// definition and on the right-hand side of an assignment in replaceValues().
std::string defaultSql(const DefaultValue& d) {
  switch (d.kind) {
    case DefaultValue::Kind::none: return {};
    case DefaultValue::Kind::now: return std::string(kCurrentTimeSql);
    case DefaultValue::Kind::constant:
      return d.isText ? sqlTextLiteral(d.text ? d.text : "") : std::to_string(d.number);
  }
  return {};
}

// A notNull dateTime column "update_time" with the default now becomes "update_time" INTEGER NOT
// NULL DEFAULT (CAST(...)).
std::string columnDefinition(const ColumnDef& c) {
  std::string out = quoteIdentifier(c.sqlName);
  out += ' ';
  out += sqlTypeName(c.type);
  out += c.nullable ? " NULL" : " NOT NULL";
  if (c.hasDefault()) {
    out += " DEFAULT ";
    out += defaultSql(c.defaultValue);
  }
  // SQLite has no boolean type, so the check keeps other integers out. NULL passes a CHECK, so a
  // nullable boolean column can still hold it.
  if (c.type == ColumnType::boolean) {
    out += " CHECK (" + quoteIdentifier(c.sqlName) + " IN (0, 1))";
  }
  return out;
}

// The text form of a double: always with a point or an exponent ("1.0", "0.4", "1e+21", "NaN").
std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  double a = std::fabs(d);
  // Zero needs its own test because it lies below the lower bound. 0.000001 is still written in
  // fixed form, while 1e21 is the first power of ten written with an exponent.
  bool fixed = a == 0 || (a >= 1e-6 && a < 1e21);
  auto res = fixed ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                   : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string out(buf, res.ptr);
  if (fixed) {
    // The shortest fixed form of a whole number has no point: 3 comes out as "3" and is completed
    // to "3.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  // "1.5e-07" -> "1.5e-7"
  auto e = out.find('e');
  std::string mant = out.substr(0, e);
  std::string exp = out.substr(e + 1);
  // to_chars writes a sign and at least two digits in the exponent, so exp[0] is the sign and the
  // rest is digits; "1e+21" splits into "1", '+' and "21".
  char sign = exp[0];
  std::string digits = exp.substr(1);
  while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return mant + "e" + sign + digits;
}

std::string bytesText(const Bytes& b) {
  std::string out = "[";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(b[i]);
  }
  out += ']';
  return out;
}

constexpr std::string_view kSecretText = "***";

// Date-times are held in microseconds; beyond these bounds that would overflow.
constexpr std::int64_t kMaxEpochSeconds = 8'000'000'000'000LL;
// The bound in seconds is 8e18 microseconds, under the 64-bit limit of about 9.22e18; in
// milliseconds it is 8e15.
constexpr std::int64_t kMaxEpochMillis = kMaxEpochSeconds * 1000;

// A local date-time from epoch milliseconds; `error` makes the exception for a value out of range.
template <class MakeError>
DateTime dateTimeFromMillis(std::int64_t ms, MakeError error) {
  if (auto d = dateTimeOfJsonMillis(ms)) return *d;
  throw error();
}

// Milliseconds since the epoch, truncated toward zero.
std::int64_t truncatedMillis(const DateTime& d) { return d.microsecondsSinceEpoch() / 1000; }

// "2024-05-01 08:30:00.000", three more digits with microseconds, "Z" for UTC.
std::string dateTimeText(const DateTime& d) {
  std::string s = d.toIso8601String();
  if (s.size() > 10 && s[10] == 'T') s[10] = ' ';
  return s;
}

std::string shownText(const ColumnDef& c, const Cell& cell) {
  // A NULL in a secret column is still shown as null, so the text tells whether a value is set
  // without showing it.
  if (c.isSecret() && !isNull(cell)) return std::string(kSecretText);
  return cellText(cell);
}

// The running seed is shifted and mixed in at each step, so the same cells in another order
// generally give another hash.
void hashCombine(std::size_t& seed, std::size_t v) {
  seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashCell(const Cell& c) {
  // Starting from the variant's index sets cells of different types apart even when their contents
  // hash alike, and it is all that a NULL contributes.
  std::size_t h = c.index();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
        } else if constexpr (std::is_same_v<V, DateTime>) {
          hashCombine(h, std::hash<std::int64_t>()(v.microsecondsSinceEpoch()));
          // Equality of DateTime includes the zone flag, so the hash takes it in as well.
          hashCombine(h, v.isUtc() ? 1 : 0);
        } else if constexpr (std::is_same_v<V, Bytes>) {
          // The standard library has no hash for a byte vector, so the bytes are viewed as
          // characters, without a copy.
          hashCombine(h, std::hash<std::string_view>()(
                             std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
        } else {
          hashCombine(h, std::hash<V>()(v));
        }
      },
      c);
  return h;
}

// ---- reading stored values ----

std::string describeColumn(const TableInfo& t, const ColumnDef& c) {
  // Names both sides of the mapping for error messages, as in DictWord.dictId
  // (dict_words.dict_id).
  return t.rowTypeName + "." + c.fieldName + " (" + t.sqlName + "." + c.sqlName + ")";
}

std::int64_t readInteger(const SQLite::Column& col, const TableInfo& t, const ColumnDef& c) {
  // SQLite may hold another type than the column declares, so the stored type decides how the
  // value is read. NULL must have been dealt with before, as readStored() does; here it would fall
  // into the default branch.
  switch (col.getType()) {
    case SQLITE_INTEGER: return col.getInt64();
    case SQLITE_FLOAT: {
      // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2. The upper bound is
      // exclusive because 2^63 does not fit in 64 signed bits while -2^63 does, and the negated
      // test also catches NaN. Casting a value outside these bounds would be undefined behaviour.
      double d = std::trunc(col.getDouble());
      if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) {
        throw RowReadException("Out-of-range number in " + describeColumn(t, c));
      }
      return static_cast<std::int64_t>(d);
    }
    case SQLITE_TEXT: {
      std::string text = col.getString();
      const std::string trimmedText = text::trim(text);
      std::string_view s = trimmedText;
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      std::int64_t v = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), v);
      // Parsing must succeed and use up the whole text: "+42" gives 42, while "12a" stops early
      // and "99999999999999999999" overflows, and both are refused. The message quotes the text as
      // stored, before trimming.
      if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        throw RowReadException("Invalid integer \"" + text + "\" in " + describeColumn(t, c));
      }
      return v;
    }
    default: throw RowReadException("A blob cannot be read as a number in " + describeColumn(t, c));
  }
}

double readReal(const SQLite::Column& col, const TableInfo& t, const ColumnDef& c) {
  switch (col.getType()) {
    // Integers beyond 2^53 may be rounded here, as a double has only 53 bits of precision.
    case SQLITE_INTEGER: return static_cast<double>(col.getInt64());
    case SQLITE_FLOAT: return col.getDouble();
    case SQLITE_TEXT: {
      std::string text = col.getString();
      const std::string trimmedText = text::trim(text);
      std::string_view s = trimmedText;
      double v = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), v);
      // As in readInteger(), a number followed by other characters is an error and not a partial
      // result.
      if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        throw RowReadException("Invalid number \"" + text + "\" in " + describeColumn(t, c));
      }
      return v;
    }
    default: throw RowReadException("A blob cannot be read as a number in " + describeColumn(t, c));
  }
}

// A text read as bytes gives one byte per character code (the low eight bits).
Bytes textAsBytes(std::string_view s) {
  Bytes out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The leading bits give the length of a UTF-8 sequence: 110xxxxx starts two bytes, 1110xxxx
    // three and 11110xxx four. A stray continuation byte gives 0 and, like a sequence cut off by
    // the end of the text, is copied as it is.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len <= 1 || i + len > s.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the first byte, 0x1F for a length of two. The bytes C3 A9
    // give 3, then (3 << 6) | 0x29 = 0xE9, so the two bytes become the single byte E9.
    std::uint32_t cp = b & (0xFF >> (len + 1));
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb >> 6) != 0x2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cb & 0x3F);
    }
    if (!ok) {
      // Only the first byte of a malformed sequence is consumed; the loop then looks afresh at the
      // next one, so a valid character right after it is still decoded.
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(cp & 0xFF));
    i += len;
  }
  return out;
}

Cell readStored(const SQLite::Column& col, const TableInfo& t, const ColumnDef& c) {
  if (col.getType() == SQLITE_NULL) {
    // A database can hold NULL here in spite of the descriptor, for instance when its table was
    // created with other constraints; a field that cannot be empty must not be filled silently.
    if (!c.nullable) throw RowReadException("NULL in the NOT NULL column " + describeColumn(t, c));
    return Cell();
  }
  switch (c.type) {
    case ColumnType::text: return Cell(col.getString());
    case ColumnType::integer: return Cell(readInteger(col, t, c));
    case ColumnType::real: return Cell(readReal(col, t, c));
    // Any number other than zero counts as true, although the table's own check admits only 0 and
    // 1.
    case ColumnType::boolean: return Cell(readInteger(col, t, c) != 0);
    case ColumnType::dateTime: {
      const std::int64_t seconds = readInteger(col, t, c);
      auto outOfRange = [&] {
        return RowReadException("Out-of-range date-time " + std::to_string(seconds) + " in " + describeColumn(t, c));
      };
      // The bound has to be tested before the multiplication below, which could overflow for an
      // arbitrary stored integer.
      if (seconds > kMaxEpochSeconds || seconds < -kMaxEpochSeconds) throw outOfRange();
      // Only seconds are stored, so the value comes back as a local date-time: the instant
      // survives to the second, but a UTC flag does not.
      return Cell(dateTimeFromMillis(seconds * 1000, outOfRange));
    }
    case ColumnType::bytes: {
      if (col.getType() == SQLITE_BLOB) {
        auto* p = static_cast<const std::uint8_t*>(col.getBlob());
        return Cell(Bytes(p, p + col.getBytes()));
      }
      // A number stored in a bytes column also ends up here and is read through its decimal text.
      return Cell(textAsBytes(col.getString()));
    }
  }
  return Cell();
}

void bindValue(SQLite::Statement& stmt, int index, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          // Binding an index without a value binds NULL.
          stmt.bind(index);
        } else if constexpr (std::is_same_v<V, Bytes>) {
          static const std::uint8_t empty = 0;
          // A null pointer would bind NULL; an empty blob needs a valid one.
          stmt.bind(index, x.empty() ? static_cast<const void*>(&empty) : x.data(), static_cast<int>(x.size()));
        } else {
          stmt.bind(index, x);
        }
      },
      v.get());
}

// Binds just the present values in column order and then the rowid, matching the placeholders of
// insertSql() and of the SET part in updateValues(). Returns the next free index, from which the
// parameters of a WHERE part continue.
int bindColumns(SQLite::Statement& stmt, const ColumnValues& values, int index) {
  for (const auto& v : values.values()) {
    if (v) bindValue(stmt, index++, storageValue(*v));
  }
  if (values.rowid) bindValue(stmt, index++, storageValue(*values.rowid));
  return index;
}

// A blank condition gives no WHERE at all, so the statement then covers the whole table. Other
// text goes in unchanged, and its question marks are filled from the caller's Params.
std::string whereClause(std::string_view whereSql) {
  if (text::trim(whereSql).empty()) return {};
  return " WHERE " + std::string(whereSql);
}

// ---- JSON ----

template <class J>
std::vector<Cell> fromJsonImpl(const TableInfo& t, const J& object) {
  // Works for both the sorted and the insertion-ordered JSON type. Columns are looked up by field
  // name and not by SQL name, and keys that match no column are ignored.
  if (!object.is_object()) {
    throw JsonRowException(t.rowTypeName + ": expected a JSON object, got " + std::string(object.type_name()));
  }
  std::vector<Cell> cells;
  cells.reserve(t.columns.size());
  for (const ColumnDef& c : t.columns) {
    auto it = object.find(c.fieldName);
    if (it == object.end() || it->is_null()) {
      // A missing key and an explicit null are treated alike: NULL for a nullable column, an error
      // for the others. Column defaults are not applied here, so a notNull column needs its key
      // even when it has a default.
      if (!c.nullable) {
        throw JsonRowException(t.rowTypeName + "." + c.fieldName + ": a value is required, got " +
                               (it == object.end() ? "no key" : "null"));
      }
      cells.emplace_back();
      continue;
    }
    const J& v = *it;
    auto typeError = [&](const char* expected) {
      return JsonRowException(t.rowTypeName + "." + c.fieldName + ": expected " + expected + ", got " +
                              std::string(v.type_name()) + " " + v.dump());
    };
    switch (c.type) {
      case ColumnType::text:
        if (!v.is_string()) throw typeError("a string");
        cells.emplace_back(v.template get<std::string>());
        break;
      case ColumnType::integer:
        // Unsigned numbers are tested first because is_number_integer() is true for them too, and
        // one above 2^63 - 1 would wrap to a negative value when read as signed.
        if (v.is_number_unsigned()) {
          auto u = v.template get<std::uint64_t>();
          if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw typeError("a 64-bit integer");
          cells.emplace_back(static_cast<std::int64_t>(u));
        } else if (v.is_number_integer()) {
          cells.emplace_back(v.template get<std::int64_t>());
        } else {
          throw typeError("an integer");
        }
        break;
      case ColumnType::real:
        if (!v.is_number()) throw typeError("a number");
        cells.emplace_back(v.template get<double>());
        break;
      case ColumnType::boolean:
        if (!v.is_boolean()) throw typeError("true or false");
        cells.emplace_back(v.template get<bool>());
        break;
      case ColumnType::dateTime: {
        if (v.is_number_integer()) {
          auto outOfRange = [&] { return typeError("a date-time within the years 1 to 9999"); };
          // An unsigned value is compared before the signed read below, since wrapping could turn
          // a huge one into an acceptable negative number.
          if (v.is_number_unsigned() && v.template get<std::uint64_t>() > kMaxEpochMillis) throw outOfRange();
          cells.emplace_back(dateTimeFromMillis(v.template get<std::int64_t>(), outOfRange));
          break;
        }
        // A value that is neither an integer nor a string is tried through its JSON text, so true
        // or an object ends in the type error below.
        std::string text = v.is_string() ? v.template get<std::string>() : v.dump();
        auto d = DateTime::tryParse(text);
        if (!d) throw typeError("milliseconds since the epoch or an ISO-8601 date-time");
        cells.emplace_back(*d);
        break;
      }
      case ColumnType::bytes: {
        if (v.is_binary()) {
          const auto& bin = v.get_binary();
          cells.emplace_back(Bytes(bin.begin(), bin.end()));
          break;
        }
        if (!v.is_array()) throw typeError("an array of bytes");
        Bytes b;
        b.reserve(v.size());
        for (const auto& e : v) {
          if (!e.is_number_integer()) throw typeError("an array of integers 0 to 255");
          auto n = e.template get<std::int64_t>();
          // A huge unsigned element wraps to a negative number in the signed read, 2^64 - 1 to -1
          // for example, and is refused by the lower bound.
          if (n < 0 || n > 255) throw typeError("an array of integers 0 to 255");
          b.push_back(static_cast<std::uint8_t>(n));
        }
        cells.emplace_back(std::move(b));
        break;
      }
    }
  }
  return cells;
}

}  // namespace

// ---- TableInfo ----

std::optional<std::size_t> TableInfo::indexOf(std::string_view name) const {
  // Compares SQL names exactly, case included, and the position found is valid for cells and
  // ColumnValues too.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (name == columns[i].sqlName) return i;
  }
  return std::nullopt;
}

const ColumnDef& TableInfo::column(std::string_view name) const {
  auto i = indexOf(name);
  if (!i) throw std::out_of_range("No column " + std::string(name) + " in " + sqlName);
  return columns[*i];
}

bool TableInfo::isKeyColumn(std::size_t index) const {
  for (auto k : primaryKey) {
    if (k == index) return true;
  }
  return false;
}

// Checks the declaration once, so later code can use the stored key positions without further
// tests. A mistake here is one in the program and not in the data, hence logic_error.
TableInfo makeTableInfo(const char* rowTypeName, const char* companionTypeName, std::vector<ColumnDef> columns,
                        bool readsJson, TableDefinition definition) {
  TableInfo t;
  if (!definition.sqlName) throw std::logic_error(std::string(rowTypeName) + ": table without SQL name");
  t.sqlName = definition.sqlName;
  t.rowTypeName = rowTypeName;
  t.companionTypeName = companionTypeName;
  t.columns = std::move(columns);
  t.readsJson = readsJson;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(t.columns[i].sqlName) == t.columns[j].sqlName) {
        throw std::logic_error(t.sqlName + ": column " + t.columns[i].sqlName + " declared twice");
      }
    }
  }
  for (const char* k : definition.primaryKey) {
    auto i = t.indexOf(k);
    if (!i) throw std::logic_error(t.sqlName + ": key column " + k + " is not a column");
    // Keys are kept as column positions in the order of the definition, which may differ from the
    // column order; PRIMARY KEY and ON CONFLICT list them in that order.
    t.primaryKey.push_back(*i);
  }
  for (const char* c : definition.constraints) t.constraints.emplace_back(c);
  for (auto& idx : definition.indexes) {
    for (const auto& c : idx.columns) {
      if (!t.indexOf(c)) throw std::logic_error(t.sqlName + ": index column " + c + " is not a column");
    }
  }
  t.indexes = std::move(definition.indexes);
  return t;
}

// ---- ColumnValues ----

const Cell* ColumnValues::find(std::string_view sqlName) const {
  auto i = _table->indexOf(sqlName);
  // Returns nullptr both for an unknown column and for an absent value. A value that is present
  // but NULL gives a pointer to an empty cell, and the pointer lasts only as long as these values
  // do.
  if (!i || !_values[*i]) return nullptr;
  return &*_values[*i];
}

std::size_t ColumnValues::presentCount() const {
  std::size_t n = 0;
  for (const auto& v : _values) n += v.has_value();
  return n;
}

ColumnValues rowColumns(const TableInfo& table, std::vector<Cell>&& cells, bool nullToAbsent) {
  ColumnValues out(table);
  for (std::size_t i = 0; i < cells.size() && i < table.columns.size(); ++i) {
    // Only nullable fields can hold NULL; a row always carries its NOT NULL fields.
    if (isNull(cells[i]) && nullToAbsent) continue;
    out.values()[i] = std::move(cells[i]);
  }
  return out;
}

// ---- integrity ----

std::string VerificationResult::message(std::string_view itemText) const {
  std::string out = "Sorry, ";
  out += itemText;
  out += " cannot be used for that because: \n";
  for (const auto& i : issues) {
    out += "\u2022 " + i.field + ": " + i.reason + "\n";
  }
  return out;
}

void VerificationResult::throwIfInvalid(std::string_view itemText) const {
  if (!isValid()) throw InvalidDataException(message(itemText));
}

// Gathers the problems of all columns instead of stopping at the first. An explicit NULL in a NOT
// NULL column is wrong for inserts and updates alike, while an absent value matters only on
// insert, as an update simply leaves that column alone.
VerificationResult verifyColumns(const ColumnValues& values, bool isInserting) {
  VerificationResult r;
  const TableInfo& t = values.table();
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const ColumnDef& c = t.columns[i];
    const auto& v = values.values()[i];
    if (v) {
      if (isNull(*v) && !c.nullable) r.issues.push_back({c.fieldName, std::string(kNotNullableReason)});
    } else if (isInserting && c.requiredOnInsert()) {
      r.issues.push_back({c.fieldName, std::string(kRequiredReason)});
    }
  }
  return r;
}

// ---- parameters ----

std::int64_t storedSeconds(const DateTime& d) { return d.microsecondsSinceEpoch() / 1000000; }

SqlValue::SqlValue(const DateTime& d) : _v(storedSeconds(d)) {}

// Bridges the types of a row and those SQLite can hold; a date-time turns into whole seconds here
// through the SqlValue constructor.
SqlValue storageValue(const Cell& cell) {
  return std::visit(
      [](const auto& v) -> SqlValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return SqlValue();
        } else {
          return SqlValue(v);
        }
      },
      cell);
}

// firstIndex counts from 1, as SQLite parameters do, so a caller with placeholders already bound
// passes the next free one.
void bindParams(SQLite::Statement& stmt, const Params& params, int firstIndex) {
  int i = firstIndex;
  for (const auto& p : params) bindValue(stmt, i++, p);
}

// ---- text and JSON forms ----

std::string columnDefinitionSql(const ColumnDef& column) { return columnDefinition(column); }

// The name is separate from the descriptor so that the same columns can be created under another
// name.
std::string createTableSql(const TableInfo& t, std::string_view name) {
  std::string out = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(name) + " (";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (i) out += ", ";
    out += columnDefinition(t.columns[i]);
  }
  if (!t.primaryKey.empty()) {
    out += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < t.primaryKey.size(); ++i) {
      if (i) out += ", ";
      out += quoteIdentifier(t.columns[t.primaryKey[i]].sqlName);
    }
    out += ')';
  }
  // Table constraints are complete SQL clauses and are added without quoting; SQL wants them after
  // the column definitions.
  for (const auto& c : t.constraints) out += ", " + c;
  out += ");";
  return out;
}

std::string createIndexSql(const TableInfo& t, const IndexDef& idx) {
  std::string s = "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(idx.name) + " ON " + quoteIdentifier(t.sqlName) + " (";
  for (std::size_t i = 0; i < idx.columns.size(); ++i) {
    if (i) s += ", ";
    s += quoteIdentifier(idx.columns[i]);
  }
  s += ")";
  // With a condition this is a partial index, which holds only the rows that meet it.
  if (!idx.where.empty()) s += " WHERE " + idx.where;
  return s + ";";
}

std::vector<std::string> createIndexSql(const TableInfo& t) {
  std::vector<std::string> out;
  for (const auto& idx : t.indexes) out.push_back(createIndexSql(t, idx));
  return out;
}

std::string cellText(const Cell& cell) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return doubleText(v);
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, DateTime>) {
          return dateTimeText(v);
        } else {
          return bytesText(v);
        }
      },
      cell);
}

std::string rowText(const TableInfo& t, const std::vector<Cell>& cells) {
  std::string out = t.rowTypeName + "(";
  // Both lengths bound the loop, so a vector that is too short gives a shorter text instead of a
  // read past its end.
  for (std::size_t i = 0; i < t.columns.size() && i < cells.size(); ++i) {
    if (i) out += ", ";
    out += t.columns[i].fieldName;
    out += ": ";
    out += shownText(t.columns[i], cells[i]);
  }
  out += ')';
  return out;
}

std::string companionText(const ColumnValues& values) {
  const TableInfo& t = values.table();
  auto valueText = [](const std::optional<Cell>& v, const ColumnDef* c) {
    // Keeps a field that was not given, Value.absent(), apart from one explicitly set to NULL,
    // Value(null).
    if (!v) return std::string("Value.absent()");
    return "Value(" + (c ? shownText(*c, *v) : cellText(*v)) + ")";
  };
  std::string out = t.companionTypeName + "(";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    out += t.columns[i].fieldName;
    out += ": ";
    out += valueText(values.values()[i], &t.columns[i]);
    out += ", ";
  }
  out += "rowid: " + valueText(values.rowid, nullptr) + ")";
  return out;
}

std::size_t hashCells(const std::vector<Cell>& cells) {
  std::size_t h = cells.size();
  for (const auto& c : cells) hashCombine(h, hashCell(c));
  return h;
}

std::size_t hashColumnValues(const ColumnValues& values) {
  std::size_t h = values.values().size();
  // Adding one to a present cell keeps a cell that hashes to 0 from looking like an absent value.
  for (const auto& v : values.values()) hashCombine(h, v ? hashCell(*v) + 1 : 0);
  hashCombine(h, values.rowid ? hashCell(*values.rowid) + 1 : 0);
  return h;
}

// Keys are the field names in column order, the names cellsFromJson() looks up. Masking belongs to
// the text forms alone, so secret columns carry their real values here.
nlohmann::ordered_json cellsToJson(const TableInfo& t, const std::vector<Cell>& cells) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < t.columns.size() && i < cells.size(); ++i) {
    auto& slot = out[t.columns[i].fieldName];
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            slot = nullptr;
          } else if constexpr (std::is_same_v<V, DateTime>) {
            // JSON holds milliseconds where the database holds seconds; 1500 microseconds give 1.
            // The zone flag is not written.
            slot = truncatedMillis(v);
          } else if constexpr (std::is_same_v<V, Bytes>) {
            slot = nlohmann::ordered_json::array();
            for (auto b : v) slot.push_back(static_cast<int>(b));
          } else {
            slot = v;
          }
        },
        cells[i]);
  }
  return out;
}

std::optional<DateTime> dateTimeOfJsonMillis(std::int64_t ms) {
  if (ms > kMaxEpochMillis || ms < -kMaxEpochMillis) return std::nullopt;
  try {
    return DateTime::fromMillisecondsSinceEpoch(ms, false);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

std::vector<Cell> cellsFromJson(const TableInfo& t, const nlohmann::json& object) {
  return fromJsonImpl(t, object);
}

std::vector<Cell> cellsFromJson(const TableInfo& t, const nlohmann::ordered_json& object) {
  return fromJsonImpl(t, object);
}

std::ostream& printText(std::ostream& os, const std::string& text) { return os << text; }

// ---- TableCore ----

TableCore::TableCore(SQLite::Database& db, const TableInfo& info, std::string alias)
    : _db(&db), _info(&info), _alias(std::move(alias)) {}

std::string TableCore::createTableSql() const { return db::createTableSql(*_info, aliasedName()); }

void TableCore::createTable() const {
  _db->exec(createTableSql());
  // An index name belongs to the whole schema, and createIndexSql() builds its statements for the
  // table's own name, so under an alias they would not touch the table just created.
  if (hasAlias()) return;
  for (const auto& s : createIndexSql(*_info)) _db->exec(s);
}

std::string TableCore::columnsSql(bool prefixed) const {
  std::string out;
  const std::string& name = aliasedName();
  for (std::size_t i = 0; i < _info->columns.size(); ++i) {
    if (i) out += ", ";
    const char* col = _info->columns[i].sqlName;
    if (prefixed) {
      // Under the alias w, the column dict_id becomes "w"."dict_id" AS "w.dict_id". That keeps
      // equal column names of joined tables apart, and resultIndices() finds them again with the
      // prefix w.
      out += quoteIdentifier(name) + "." + quoteIdentifier(col) + " AS " + quoteIdentifier(name + "." + col);
    } else {
      out += quoteIdentifier(col);
    }
  }
  return out;
}

std::string TableCore::fromSql() const {
  if (!hasAlias()) return quoteIdentifier(_info->sqlName);
  return quoteIdentifier(_info->sqlName) + " AS " + quoteIdentifier(_alias);
}

// Resolves names to result positions once for each statement, so that readCellsWith() can read
// many rows without comparing names again. When a name occurs twice in the result, the first one
// counts.
std::vector<int> TableCore::resultIndices(SQLite::Statement& stmt, std::string_view prefix) const {
  std::vector<int> out;
  out.reserve(_info->columns.size());
  for (const ColumnDef& c : _info->columns) {
    std::string name = prefix.empty() ? std::string(c.sqlName) : std::string(prefix) + "." + c.sqlName;
    int index = -1;
    for (int i = 0; i < stmt.getColumnCount(); ++i) {
      if (name == stmt.getColumnName(i)) {
        index = i;
        break;
      }
    }
    // A query may leave out a nullable column, which then reads as NULL through the index -1; a
    // required one has no value to fall back on.
    if (index < 0 && !c.nullable) {
      throw RowReadException("The result has no column " + name + " for " + describeColumn(*_info, c));
    }
    out.push_back(index);
  }
  return out;
}

std::vector<Cell> TableCore::readCellsWith(SQLite::Statement& stmt, const std::vector<int>& indices) const {
  std::vector<Cell> cells;
  cells.reserve(_info->columns.size());
  for (std::size_t k = 0; k < _info->columns.size(); ++k) {
    const int index = k < indices.size() ? indices[k] : -1;
    if (index < 0) {
      // resultIndices() only leaves nullable columns out.
      cells.emplace_back();
      continue;
    }
    cells.push_back(readStored(stmt.getColumn(index), *_info, _info->columns[k]));
  }
  return cells;
}

std::vector<Cell> TableCore::readCells(SQLite::Statement& stmt, std::string_view prefix) const {
  // Looks up the names on each call, so a loop over many rows does better with resultIndices()
  // once and then readCellsWith().
  return readCellsWith(stmt, resultIndices(stmt, prefix));
}

// Goes by position without comparing names, so the result must hold all the columns in descriptor
// order from first on, as columnsSql() lists them.
std::vector<Cell> TableCore::readCellsAt(SQLite::Statement& stmt, int first) const {
  std::vector<Cell> cells;
  cells.reserve(_info->columns.size());
  int i = first;
  for (const ColumnDef& c : _info->columns) cells.push_back(readStored(stmt.getColumn(i++), *_info, c));
  return cells;
}

std::string TableCore::insertSql(const ColumnValues& values, InsertMode mode) const {
  std::string cols;
  std::string marks;
  std::string updates;
  for (std::size_t i = 0; i < _info->columns.size(); ++i) {
    // Absent values are left out of the statement altogether, which lets the database apply its
    // own defaults; a present NULL is written as NULL.
    if (!values.values()[i]) continue;
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    std::string q = quoteIdentifier(_info->columns[i].sqlName);
    cols += q;
    marks += '?';
    if (!_info->isKeyColumn(i)) {
      if (!updates.empty()) updates += ", ";
      // The update part addresses the row that was to be inserted under SQLite's alias "excluded".
      updates += q + " = " + quoteIdentifier("excluded") + "." + q;
    }
  }
  if (values.rowid) {
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += "\"rowid\"";
    marks += '?';
  }
  // A replace deletes the conflicting row first, so its columns that are absent here fall back to
  // their defaults. The update form below keeps them as they were.
  std::string sql = mode == InsertMode::insertOrReplace ? "INSERT OR REPLACE INTO " : "INSERT INTO ";
  sql += quoteIdentifier(_info->sqlName);
  // SQL allows no empty column list, so an insert without values needs this form.
  if (cols.empty()) return sql + " DEFAULT VALUES";
  sql += " (" + cols + ") VALUES (" + marks + ")";
  // For a key dict_id and a column unit this adds ON CONFLICT ("dict_id") DO UPDATE SET "unit" =
  // "excluded"."unit". A table without a primary key gets a plain insert.
  if (mode == InsertMode::insertOrUpdate && !_info->primaryKey.empty()) {
    sql += " ON CONFLICT (";
    for (std::size_t k = 0; k < _info->primaryKey.size(); ++k) {
      if (k) sql += ", ";
      sql += quoteIdentifier(_info->columns[_info->primaryKey[k]].sqlName);
    }
    // When only key columns were given there is nothing to change, and an empty SET would be a
    // syntax error.
    sql += updates.empty() ? ") DO NOTHING" : ") DO UPDATE SET " + updates;
  }
  return sql;
}

std::int64_t TableCore::insertValues(const ColumnValues& values, InsertMode mode,
                                     const std::function<std::string()>& describe) const {
  auto check = verifyColumns(values, true);
  // The description is a callback because it is needed only for the error message; a valid row
  // never pays for building it.
  if (!check.isValid()) check.throwIfInvalid(describe());
  SQLite::Statement stmt(*_db, insertSql(values, mode));
  bindColumns(stmt, values, 1);
  stmt.exec();
  return _db->getLastInsertRowid();
}

// Finds the row by its key columns and sets the others, returning whether a row was there. It
// never inserts, and the values must pass the same check as those of a new row.
bool TableCore::replaceValues(const ColumnValues& values, const std::function<std::string()>& describe) const {
  auto check = verifyColumns(values, true);
  if (!check.isValid()) check.throwIfInvalid(describe());
  std::string sets;
  std::string where;
  Params setParams;
  Params keyParams;
  for (std::size_t i = 0; i < _info->columns.size(); ++i) {
    const ColumnDef& c = _info->columns[i];
    const auto& v = values.values()[i];
    if (_info->isKeyColumn(i)) {
      // A comparison with NULL is never true in SQL, so a NULL key could not match a row.
      if (!v || isNull(*v)) throw InvalidDataException(describe() + ": replace needs every key column");
      if (!where.empty()) where += " AND ";
      where += quoteIdentifier(c.sqlName) + " = ?";
      keyParams.push_back(storageValue(*v));
      continue;
    }
    if (v) {
      if (!sets.empty()) sets += ", ";
      sets += quoteIdentifier(c.sqlName) + " = ?";
      setParams.push_back(storageValue(*v));
    } else if (c.hasDefault()) {
      if (!sets.empty()) sets += ", ";
      // The default is written as SQL text without a placeholder, so it adds nothing to setParams
      // and does not shift the numbering below.
      sets += quoteIdentifier(c.sqlName) + " = " + defaultSql(c.defaultValue);
    }
  }
  if (where.empty()) throw InvalidDataException(_info->sqlName + ": replace needs a primary key");
  if (sets.empty()) return false;
  SQLite::Statement stmt(*_db, "UPDATE " + quoteIdentifier(_info->sqlName) + " SET " + sets + " WHERE " + where);
  bindParams(stmt, setParams, 1);
  // SET stands before WHERE in the text, so with three set values the key parameters start at
  // index 4.
  bindParams(stmt, keyParams, static_cast<int>(setParams.size()) + 1);
  return stmt.exec() > 0;
}

int TableCore::updateValues(const ColumnValues& values, std::string_view whereSql, const Params& params,
                            const std::function<std::string()>& describe) const {
  // Checked as an update: absent columns are allowed and keep their stored values.
  auto check = verifyColumns(values, false);
  if (!check.isValid()) check.throwIfInvalid(describe());
  std::string sets;
  for (std::size_t i = 0; i < _info->columns.size(); ++i) {
    if (!values.values()[i]) continue;
    if (!sets.empty()) sets += ", ";
    sets += quoteIdentifier(_info->columns[i].sqlName) + " = ?";
  }
  if (values.rowid) {
    if (!sets.empty()) sets += ", ";
    sets += "\"rowid\" = ?";
  }
  // No value is present, so no statement is run and no row counts as changed.
  if (sets.empty()) return 0;
  SQLite::Statement stmt(*_db, "UPDATE " + quoteIdentifier(_info->sqlName) + " SET " + sets + whereClause(whereSql));
  // The condition's parameters follow the new values, and bindColumns() knows where those ended.
  int next = bindColumns(stmt, values, 1);
  bindParams(stmt, params, next);
  return stmt.exec();
}

int TableCore::deleteWhere(std::string_view whereSql, const Params& params) const {
  SQLite::Statement stmt(*_db, "DELETE FROM " + quoteIdentifier(_info->sqlName) + whereClause(whereSql));
  bindParams(stmt, params, 1);
  return stmt.exec();
}

void TableCore::selectCells(std::string_view tailSql, const Params& params,
                            const std::function<void(std::vector<Cell>&&)>& each) const {
  // The tail is whatever follows FROM, such as a WHERE or ORDER BY clause with its keyword, unlike
  // the bare condition that count() takes. The callback runs while the statement is still
  // stepping, and it receives each row's cells as its own to move from.
  std::string sql = "SELECT " + columnsSql(false) + " FROM " + fromSql();
  if (!text::trim(tailSql).empty()) {
    sql += ' ';
    sql += tailSql;
  }
  SQLite::Statement stmt(*_db, sql);
  bindParams(stmt, params, 1);
  while (stmt.executeStep()) each(readCellsAt(stmt, 0));
}

std::int64_t TableCore::count(std::string_view whereSql, const Params& params) const {
  SQLite::Statement stmt(*_db, "SELECT COUNT(*) FROM " + fromSql() + whereClause(whereSql));
  bindParams(stmt, params, 1);
  // COUNT(*) without grouping gives exactly one row, even for an empty table, so the column can be
  // read after a single step.
  stmt.executeStep();
  return stmt.getColumn(0).getInt64();
}

// ---- batches ----

struct BatchInserter::Impl {
  const TableCore* table;
  InsertMode mode;
  // One prepared statement for each combination of present columns, under the mask that add()
  // builds.
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements;
  // Declared last and so destroyed first, which is why ~BatchInserter() has to clear the
  // statements by hand. Without commit() its destructor undoes the whole batch.
  ScopedSavepoint savepoint;
};

BatchInserter::BatchInserter(const TableCore& table, InsertMode mode)
    : _impl(new Impl{&table, mode, {}, ScopedSavepoint(table.database(), "vokra_batch")}) {}

BatchInserter::~BatchInserter() {
  // Statements are finalised before the savepoint is rolled back.
  _impl->statements.clear();
}

void BatchInserter::add(const ColumnValues& values, const std::function<std::string()>& describe) {
  auto check = verifyColumns(values, true);
  if (!check.isValid()) check.throwIfInvalid(describe());
  // One digit for each column and a last one for the rowid: four columns with the third absent and
  // no rowid give 11010. Equal masks mean equal SQL text, since table and mode are fixed for the
  // inserter.
  std::string mask;
  mask.reserve(values.values().size() + 1);
  for (const auto& v : values.values()) mask += v ? '1' : '0';
  mask += values.rowid ? '1' : '0';
  auto& slot = _impl->statements[mask];
  if (!slot) {
    slot = std::make_unique<SQLite::Statement>(_impl->table->database(),
                                               _impl->table->insertSql(values, _impl->mode));
  } else {
    // A row the statement refused leaves its error on it; that must not fail the next row.
    slot->tryReset();
  }
  // Resetting a statement keeps its old bindings, but the same mask fills the same placeholders,
  // so each of them is overwritten here.
  bindColumns(*slot, values, 1);
  slot->exec();
}

void BatchInserter::commit() {
  // Call this last: a row added afterwards would no longer be covered by the savepoint. If the
  // release throws, the guard stays open and its destructor rolls the batch back.
  _impl->statements.clear();
  _impl->savepoint.release();
}

}  // namespace vokra::db
