#pragma once
// Reading and writing the fields of the dictionary-content transfer objects. Decoding walks a simdjson
// On-Demand value once, field by field, so that a resource of tens of megabytes is read without a
// tree in memory. Only source files include this header (simdjson is heavy).

#include <simdjson.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/dict_res/dict_res.h"
#include "app/api/dict_res/dto_declare.h"
#include "app/api/result.h"

namespace vokra::dictres {

using JsonValue = simdjson::ondemand::value;

// JsonDecodeError "<what>: <problem>".
[[noreturn]] void fail(std::string_view what, std::string_view problem);
[[noreturn]] void fail(std::string_view what, simdjson::error_code error);
// "<dto>.<key>".
std::string fieldName(const char* dto, std::string_view key);

simdjson::ondemand::json_type typeOf(JsonValue& v, std::string_view what);
// A member's key, read in place unless it holds escapes.
std::string_view keyOf(simdjson::simdjson_result<simdjson::ondemand::field>& field, std::string_view what);
simdjson::ondemand::object objectOf(JsonValue& v, std::string_view what);
bool isNull(JsonValue& v, std::string_view what);

// While one lives on a thread, a text field longer than its cap is refused there (DictResRejected)
// before it is copied. Without one, fields are not capped.
class FieldLimit {
 public:
  explicit FieldLimit(std::size_t maxBytes);
  ~FieldLimit();
  FieldLimit(const FieldLimit&) = delete;
  FieldLimit& operator=(const FieldLimit&) = delete;

 private:
  std::size_t _previous;
};

// Each reader stores the value and returns true, or returns false for a null (which leaves the field
// as it is, and an optional field absent). A value of another kind fails.
bool readField(JsonValue& v, std::string& out, const char* dto, std::string_view key);
bool readField(JsonValue& v, bool& out, const char* dto, std::string_view key);
bool readField(JsonValue& v, std::int64_t& out, const char* dto, std::string_view key);
bool readField(JsonValue& v, DateTime& out, const char* dto, std::string_view key);
template <class T>
bool readField(JsonValue& v, std::optional<T>& out, const char* dto, std::string_view key) {
  T value = vo::initial<T>();
  if (!readField(v, value, dto, key)) {
    out.reset();
  } else {
    out = std::move(value);
  }
  return true;
}

// Field values in their JSON form: date-times as ISO-8601 text, absent values as null.
inline nlohmann::ordered_json jsonValue(const std::string& v) { return v; }
inline nlohmann::ordered_json jsonValue(bool v) { return v; }
inline nlohmann::ordered_json jsonValue(std::int64_t v) { return v; }
inline nlohmann::ordered_json jsonValue(const DateTime& v) { return v.toIso8601String(); }
template <class T>
nlohmann::ordered_json jsonValue(const std::vector<T>& v) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& e : v) out.push_back(e.toJson());
  return out;
}
template <class T>
nlohmann::ordered_json jsonValue(const std::optional<T>& v) {
  return v ? jsonValue(*v) : nlohmann::ordered_json();
}

// ---- fill rules, run after the fields are read and before the required ones are checked

// A missing or null "updateTime" is the "createTime".
struct FillUpdateTime {
  template <class Dto, class Seen>
  static void apply(Dto& out, Seen& seen) {
    if (!seen.updateTime && seen.createTime) {
      out.updateTime = out.createTime;
      seen.updateTime = true;
    }
  }
};
// A missing or null "createTime" is now, then the general rule.
struct FillCreateTimeNow {
  template <class Dto, class Seen>
  static void apply(Dto& out, Seen& seen) {
    if (!seen.createTime) {
      out.createTime = DateTime::now();
      seen.createTime = true;
    }
    FillUpdateTime::apply(out, seen);
  }
};
struct NoFill {
  template <class Dto, class Seen>
  static void apply(Dto&, Seen&) {}
};

// The decoder of each transfer object (defined by VOKRA_DICT_RES_DEFINE_DTO, and by hand for DictRes
// and UserBaseDataVo).
template <class T>
T decode(JsonValue v);

// The resource; after each list, `passed` (when given) learns how far into the text decoding has got.
DictRes decodeDictRes(JsonValue v, const std::function<void(const char*)>& passed);

// A list of objects of one kind; null gives nothing.
template <class T>
std::optional<std::vector<T>> decodeList(JsonValue v, std::string_view what) {
  if (isNull(v, what)) return std::nullopt;
  simdjson::ondemand::array array;
  if (auto e = v.get_array().get(array)) fail(what, e);
  // Counted first, so that the list is allocated once at its size: growing it would hold two copies
  // of the largest list at the moment memory is fullest.
  std::size_t count = 0;
  if (auto e = array.count_elements().get(count)) fail(what, e);
  std::vector<T> out;
  out.reserve(count);
  for (auto element : array) {
    JsonValue item;
    if (auto e = element.get(item)) fail(what, e);
    out.push_back(decode<T>(item));
  }
  return out;
}
template <class T>
std::optional<T> decodeOptional(JsonValue v, std::string_view what) {
  if (isNull(v, what)) return std::nullopt;
  return decode<T>(v);
}

// Fails unless the document has been read to its end (nothing but white space after the value).
inline void expectEnd(simdjson::ondemand::document& doc, std::string_view what) {
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) fail(what, "trailing content after the value");
}

// A whole JSON text holding one value of T, nothing after it. The text needs SIMDJSON_PADDING bytes of
// capacity past its end.
template <class T>
T decodeDocument(simdjson::padded_string_view text, std::string_view what) {
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (auto e = parser.iterate(text).get(doc)) fail(what, e);
  JsonValue root;
  if (auto e = doc.get_value().get(root)) fail(what, e);
  T out = decode<T>(root);
  expectEnd(doc, what);
  return out;
}
// The same from a value held by nlohmann (the REST answers).
template <class T>
T decodeTree(const nlohmann::json& json, std::string_view what) {
  std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return decodeDocument<T>(simdjson::padded_string_view(text), what);
}

}  // namespace vokra::dictres

#define VOKRA_DICT_RES_SEEN(NAME, KIND, PRESENCE) bool NAME = false;

#define VOKRA_DICT_RES_READ(NAME, KIND, PRESENCE)                                                  \
  if (key == #NAME) {                                                                              \
    const bool present = ::vokra::dictres::readField(value, out.NAME, kDto, key);                  \
    seen.NAME = present || ::vokra::dictres::Presence::PRESENCE != ::vokra::dictres::Presence::required; \
    continue;                                                                                      \
  }

#define VOKRA_DICT_RES_CHECK(NAME, KIND, PRESENCE)                                            \
  if (::vokra::dictres::Presence::PRESENCE == ::vokra::dictres::Presence::required && !seen.NAME) \
    ::vokra::dictres::fail(::vokra::dictres::fieldName(kDto, #NAME), "required, but missing or null");

#define VOKRA_DICT_RES_WRITE(NAME, KIND, PRESENCE) out[#NAME] = ::vokra::dictres::jsonValue(NAME);

// Defines the decoder, fromJson and toJson of a transfer object declared in dict_res.h; used in
// namespace vokra.
#define VOKRA_DICT_RES_DEFINE_DTO(NAME, FIELDS, FILL)                                  \
  template <>                                                                          \
  NAME dictres::decode<NAME>(dictres::JsonValue v) {                                   \
    using namespace ::vokra::dictres;                                                  \
    static constexpr const char* kDto = #NAME;                                         \
    NAME out;                                                                          \
    struct {                                                                           \
      FIELDS(VOKRA_DICT_RES_SEEN)                                                      \
    } seen;                                                                            \
    for (auto field : objectOf(v, kDto)) {                                             \
      const std::string_view key = keyOf(field, kDto);                                 \
      JsonValue value;                                                                 \
      if (auto e = field.value().get(value)) fail(kDto, e);                            \
      FIELDS(VOKRA_DICT_RES_READ)                                                      \
    }                                                                                  \
    FILL::apply(out, seen);                                                            \
    FIELDS(VOKRA_DICT_RES_CHECK)                                                       \
    return out;                                                                        \
  }                                                                                    \
  NAME NAME::fromJson(const ::nlohmann::json& json) { return dictres::decodeTree<NAME>(json, #NAME); } \
  ::nlohmann::ordered_json NAME::toJson() const {                                      \
    auto out = ::nlohmann::ordered_json::object();                                     \
    FIELDS(VOKRA_DICT_RES_WRITE)                                                       \
    return out;                                                                        \
  }
