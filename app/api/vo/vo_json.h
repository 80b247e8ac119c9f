#pragma once
// The JSON form of the value and transfer objects. An object lists its fields once, as an X-macro of
// (name, presence, codec) entries, and that list gives the struct members, fromJson and toJson:
//
//   #define VOKRA_SYNONYM_VO_FIELDS(F)
//     F(meaningItem, Ptr, Obj<MeaningItemVo>)
//     F(wordId,      Req, Text)
//   struct SynonymVo { VOKRA_SYNONYM_VO_FIELDS(VOKRA_VO_MEMBER) VOKRA_VO_READER(SynonymVo) VOKRA_VO_WRITER };
//   VOKRA_VO_DEFINE_JSON(SynonymVo, VOKRA_SYNONYM_VO_FIELDS)          (in the source file)
//
// - The JSON key is the field name; keys that match no field are ignored when reading.
// - Presence: Req fails when the key is missing, null or of another type; Opt leaves a missing or null
//   value absent (std::optional); Ptr is Opt for a nested object held by std::shared_ptr (the objects
//   that nest their own kind); OrZero gives the type's zero for a missing or null value.
// - Codecs: Text and Bool demand their JSON type; Int accepts any JSON number and truncates it toward
//   zero; Real accepts any number; Date goes through CustomDateTimeConverter (ISO-8601 text or epoch
//   milliseconds); LocalDate reads the same and writes local time; IsoDate accepts ISO-8601 text only;
//   Obj<T> is T's own reader and writer; ListOf<T> a JSON array of T objects; Ints a JSON array of
//   integers. A list never reads a non-array.
// - toJson writes every listed field in list order, absent values as JSON null.
// Shape errors throw JsonDecodeError naming the object and the field; the date converter's own errors
// pass unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "app/util/custom_convert.h"
#include "app/util/date_time.h"
#include "app/util/json_numbers.h"

namespace vokra::vo {

using OutJson = nlohmann::ordered_json;

// Where a value was read, for error messages: "WordVo.spell".
struct Where {
  const char* object;
  const char* field;
};

[[noreturn]] void typeError(const Where& where, const char* expected, const std::string& kind,
                            const std::string& shown);

template <typename J>
[[noreturn]] void typeError(const Where& where, const char* expected, const J& got) {
  std::string shown = got.dump();
  if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
  typeError(where, expected, std::string(got.type_name()), shown);
}

// A whole object that is not a JSON object.
[[noreturn]] void notAnObject(const char* object, const std::string& kind);

template <typename J>
void requireObject(const J& json, const char* object) {
  if (!json.is_object()) notAnObject(object, json.type_name());
}

// The initial value of a required member before it is read.
template <typename T>
T initial() {
  if constexpr (std::is_same_v<T, DateTime>) {
    return DateTime::fromMicrosecondsSinceEpoch(0);
  } else {
    return T{};
  }
}

// ---- codecs: one non-null JSON value ----------------------------------------------------------------

struct Text {
  using type = std::string;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_string()) typeError(w, "text", v);
    return v.template get<std::string>();
  }
  static OutJson encode(const type& x) { return x; }
};

struct Bool {
  using type = bool;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_boolean()) typeError(w, "a boolean", v);
    return v.template get<bool>();
  }
  static OutJson encode(type x) { return x; }
};

struct Int {
  using type = std::int64_t;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_number()) typeError(w, "a number", v);
    const auto n = truncatedInteger(v);
    if (!n) typeError(w, "an integer in range", v);
    return *n;
  }
  static OutJson encode(type x) { return x; }
};

struct Real {
  using type = double;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_number()) typeError(w, "a number", v);
    return v.template get<double>();
  }
  static OutJson encode(type x) { return x; }
};

struct Date {
  using type = DateTime;
  template <typename J>
  static type decode(const J& v, const Where&) {
    if constexpr (std::is_same_v<J, nlohmann::json>) {
      return CustomDateTimeConverter::fromJson(v);
    } else {
      return CustomDateTimeConverter::fromJson(nlohmann::json(v));
    }
  }
  static OutJson encode(const type& x) { return CustomDateTimeConverter::toJson(x).template get<std::string>(); }
};

// Read like Date; written as local ISO-8601 text without a zone designator.
struct LocalDate {
  using type = DateTime;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    return Date::decode(v, w);
  }
  static OutJson encode(const type& x) { return x.toLocal().toIso8601String(); }
};

struct IsoDate {
  using type = DateTime;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_string()) typeError(w, "ISO-8601 text", v);
    return DateTime::parse(v.template get<std::string>());
  }
  static OutJson encode(const type& x) { return x.toIso8601String(); }
};

template <typename T>
struct Obj {
  using type = T;
  template <typename J>
  static type decode(const J& v, const Where&) {
    return T::fromJson(v);  // the nested reader checks that it is an object
  }
  static OutJson encode(const type& x) { return x.toJson(); }
};

template <typename C>
struct List {
  using type = std::vector<typename C::type>;
  template <typename J>
  static type decode(const J& v, const Where& w) {
    if (!v.is_array()) typeError(w, "an array", v);
    type out;
    out.reserve(v.size());
    for (const auto& e : v) {
      if (e.is_null()) typeError(w, "no null element", e);
      out.push_back(C::decode(e, w));
    }
    return out;
  }
  static OutJson encode(const type& xs) {
    OutJson out = OutJson::array();
    for (const auto& x : xs) out.push_back(C::encode(x));
    return out;
  }
};

template <typename T>
using ListOf = List<Obj<T>>;
using Ints = List<Int>;

// ---- presence: whether the key may be missing -------------------------------------------------------

template <typename C>
struct Req {
  using type = typename C::type;
  template <typename J>
  static void read(const J* v, const Where& w, type& out) {
    if (!v) typeError(w, "a value", J());
    out = C::decode(*v, w);
  }
  static OutJson write(const type& x) { return C::encode(x); }
};

template <typename C>
struct Opt {
  using type = std::optional<typename C::type>;
  template <typename J>
  static void read(const J* v, const Where& w, type& out) {
    if (v) out = C::decode(*v, w);
  }
  static OutJson write(const type& x) { return x ? C::encode(*x) : OutJson(); }
};

template <typename C>
struct OrZero {
  using type = typename C::type;
  template <typename J>
  static void read(const J* v, const Where& w, type& out) {
    out = v ? C::decode(*v, w) : type{};
  }
  static OutJson write(const type& x) { return C::encode(x); }
};

template <typename C>
struct Ptr;
template <typename T>
struct Ptr<Obj<T>> {
  using type = std::shared_ptr<T>;
  template <typename J>
  static void read(const J* v, const Where&, type& out) {
    if (v) out = std::make_shared<T>(T::fromJson(*v));
  }
  static OutJson write(const type& x) { return x ? x->toJson() : OutJson(); }
};

template <typename P>
using TypeOf = typename P::type;

// The value under `key`, or null when the key is missing or holds JSON null.
template <typename J>
const J* member(const J& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace vokra::vo

// ---- the macros over a field list -------------------------------------------------------------------

#define VOKRA_VO_FIELD_TYPE(P, C) ::vokra::vo::TypeOf<::vokra::vo::P<::vokra::vo::C>>

// Optional members start empty without naming a value of their type, so a list of a type declared
// later may be one (its destructor is not needed before that type is complete).
#define VOKRA_VO_MEMBER(name, P, C) VOKRA_VO_FIELD_TYPE(P, C) name VOKRA_VO_INIT_##P(P, C);
#define VOKRA_VO_INIT_Req(P, C) = ::vokra::vo::initial<VOKRA_VO_FIELD_TYPE(P, C)>()
#define VOKRA_VO_INIT_OrZero(P, C) = ::vokra::vo::initial<VOKRA_VO_FIELD_TYPE(P, C)>()
#define VOKRA_VO_INIT_Opt(P, C)
#define VOKRA_VO_INIT_Ptr(P, C)

#define VOKRA_VO_READER(T)                                    \
  static T fromJson(const ::nlohmann::json& json);            \
  static T fromJson(const ::nlohmann::ordered_json& json);

#define VOKRA_VO_WRITER ::nlohmann::ordered_json toJson() const;

#define VOKRA_VO_READ_FIELD(name, P, C) \
  ::vokra::vo::P<::vokra::vo::C>::read(::vokra::vo::member(json, #name), ::vokra::vo::Where{voName, #name}, out.name);

#define VOKRA_VO_WRITE_FIELD(name, P, C) out[#name] = ::vokra::vo::P<::vokra::vo::C>::write(name);

// `read<T>(json)`, the field reader of T, in the source file's unnamed namespace.
#define VOKRA_VO_DEFINE_READER(T, FIELDS)                                       \
  namespace {                                                                   \
  template <typename J>                                                         \
  T read##T(const J& json) {                                                    \
    static constexpr const char* voName = #T;                                   \
    ::vokra::vo::requireObject(json, voName);                                   \
    T out;                                                                      \
    FIELDS(VOKRA_VO_READ_FIELD)                                                 \
    return out;                                                                 \
  }                                                                             \
  }

#define VOKRA_VO_DEFINE_FROM_JSON(T, FIELDS)                                    \
  VOKRA_VO_DEFINE_READER(T, FIELDS)                                             \
  T T::fromJson(const ::nlohmann::json& json) { return read##T(json); }         \
  T T::fromJson(const ::nlohmann::ordered_json& json) { return read##T(json); }

#define VOKRA_VO_DEFINE_TO_JSON(T, FIELDS)                            \
  ::nlohmann::ordered_json T::toJson() const {                        \
    ::nlohmann::ordered_json out = ::nlohmann::ordered_json::object(); \
    FIELDS(VOKRA_VO_WRITE_FIELD)                                      \
    return out;                                                       \
  }

#define VOKRA_VO_DEFINE_JSON(T, FIELDS) \
  VOKRA_VO_DEFINE_FROM_JSON(T, FIELDS)  \
  VOKRA_VO_DEFINE_TO_JSON(T, FIELDS)
