#pragma once
// Column definitions and the values that travel between rows, SQLite and JSON.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/util/date_time.h"

namespace vokra::db {

using Bytes = std::vector<std::uint8_t>;

// The six logical column types. Storage: text TEXT, integer INTEGER, real REAL, boolean INTEGER 0/1,
// date-time INTEGER epoch seconds, bytes BLOB.
enum class ColumnType { text, integer, real, boolean, dateTime, bytes };

enum class Nullability { notNull, nullable };

// A column's default: none, a constant literal, or the current time in epoch seconds.
struct DefaultValue {
  enum class Kind { none, constant, now };
  Kind kind = Kind::none;
  bool isText = false;
  std::int64_t number = 0;
  const char* text = nullptr;
};

// The spellings used in table declarations: `none`, `now`, `constant(0)`, `constant("15118")`,
// `constant(false)`.
namespace dflt {
inline constexpr DefaultValue none{};
inline constexpr DefaultValue now{DefaultValue::Kind::now};
constexpr DefaultValue constant(int v) { return {DefaultValue::Kind::constant, false, v, nullptr}; }
constexpr DefaultValue constant(std::int64_t v) { return {DefaultValue::Kind::constant, false, v, nullptr}; }
constexpr DefaultValue constant(bool v) { return {DefaultValue::Kind::constant, false, v ? 1 : 0, nullptr}; }
constexpr DefaultValue constant(const char* v) { return {DefaultValue::Kind::constant, true, 0, v}; }
}  // namespace dflt

// Column options beyond type, nullability and default.
namespace flags {
// The value never appears in a row's text form (nor in validation messages); JSON keeps it.
inline constexpr unsigned secret = 1u << 0;
}  // namespace flags

struct ColumnDef {
  const char* sqlName;
  const char* fieldName;
  ColumnType type;
  bool nullable;
  DefaultValue defaultValue;
  unsigned flags = 0;

  bool hasDefault() const { return defaultValue.kind != DefaultValue::Kind::none; }
  // Exactly the NOT NULL columns without a default.
  bool requiredOnInsert() const { return !nullable && !hasDefault(); }
  bool isSecret() const { return (flags & flags::secret) != 0; }
};

// One logical value of a column; std::monostate is NULL.
using Cell = std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime, Bytes>;

inline bool isNull(const Cell& c) { return std::holds_alternative<std::monostate>(c); }

// The C++ type of a row field for a column type.
template <ColumnType T>
struct FieldOf;
template <>
struct FieldOf<ColumnType::text> { using type = std::string; };
template <>
struct FieldOf<ColumnType::integer> { using type = std::int64_t; };
template <>
struct FieldOf<ColumnType::real> { using type = double; };
template <>
struct FieldOf<ColumnType::boolean> { using type = bool; };
template <>
struct FieldOf<ColumnType::dateTime> { using type = DateTime; };
template <>
struct FieldOf<ColumnType::bytes> { using type = Bytes; };

template <ColumnType T, Nullability N>
using FieldT = std::conditional_t<N == Nullability::nullable, std::optional<typename FieldOf<T>::type>,
                                  typename FieldOf<T>::type>;

// The value a field holds before it is set: empty text, 0, false, the epoch, no bytes.
template <class T>
T fieldDefault() {
  if constexpr (std::is_same_v<T, DateTime>) {
    return DateTime::fromMicrosecondsSinceEpoch(0);
  } else {
    return T{};
  }
}

// Present null of a partial-row value: `.semanticSeq = db::null`.
struct NullValue {
  bool operator==(const NullValue&) const = default;
};
inline constexpr NullValue null{};

namespace detail {
template <class T, class U>
constexpr bool valueSource() {
  using V = std::remove_cvref_t<U>;
  if constexpr (std::is_same_v<T, bool>) {
    return std::is_same_v<V, bool>;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return std::is_integral_v<V> && !std::is_same_v<V, bool>;
  } else if constexpr (std::is_same_v<T, double>) {
    return std::is_arithmetic_v<V> && !std::is_same_v<V, bool>;
  } else {
    return std::is_constructible_v<T, U> && !std::is_same_v<V, NullValue> && !std::is_same_v<V, std::nullopt_t> &&
           !std::is_same_v<V, std::optional<T>>;
  }
}
// What a partial-row value accepts: no bool from numbers or text, no number from bool.
template <class T, class U>
concept ValueSource = valueSource<T, U>();
}  // namespace detail

// One value of a partial row: absent, present null, or present with a value.
template <class T>
class Value {
 public:
  Value() = default;  // absent
  Value(NullValue) : _state(State::null) {}
  Value(std::nullopt_t) : _state(State::null) {}
  template <class U>
    requires detail::ValueSource<T, U>
  Value(U&& v) : _state(State::value), _value(static_cast<T>(std::forward<U>(v))) {}
  Value(const std::optional<T>& v) : _state(v ? State::value : State::null), _value(v) {}

  static Value absent() { return Value(); }

  bool present() const { return _state != State::absent; }
  bool isNull() const { return _state == State::null; }
  bool hasValue() const { return _state == State::value; }
  // Call only when hasValue().
  const T& value() const { return *_value; }
  // The present value as an optional: nullopt for a present null.
  const std::optional<T>& get() const { return _value; }

  bool operator==(const Value& o) const { return _state == o._state && _value == o._value; }

 private:
  enum class State : std::uint8_t { absent, null, value };
  State _state = State::absent;
  std::optional<T> _value;
};

// Field <-> cell conversions used by the generated row code.
template <class T>
Cell toCell(const T& v) {
  return Cell(v);
}
template <class T>
Cell toCell(const std::optional<T>& v) {
  return v ? Cell(*v) : Cell();
}
template <class T>
std::optional<Cell> toCell(const Value<T>& v) {
  if (!v.present()) return std::nullopt;
  if (v.isNull()) return Cell();
  return Cell(v.value());
}

// The cell has already been converted to the column's type, or is NULL for a nullable column.
template <class T>
void fromCell(Cell&& c, T& out) {
  out = std::move(std::get<T>(c));
}
template <class T>
void fromCell(Cell&& c, std::optional<T>& out) {
  if (isNull(c)) {
    out.reset();
  } else {
    out = std::move(std::get<T>(c));
  }
}

}  // namespace vokra::db
