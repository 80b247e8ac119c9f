#pragma once
// The answer envelope of the app server and the outcome of business operations, one page of a list,
// a pair of values and a free-form JSON object, with the decoders of an envelope's "data".

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vokra {

// A JSON value that does not have the shape its decoder requires.
class JsonDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
using JsonDecoder = std::function<T(const nlohmann::json&)>;
// For answers read with their object members in the order the server wrote them.
template <typename T>
using OrderedJsonDecoder = std::function<T(const nlohmann::ordered_json&)>;

// "null", "boolean", "integer", "double", "string", "array" or "object".
std::string jsonKindName(const nlohmann::json& value);

// ---- text forms ------------------------------------------------------------------------------------

std::string textOf(const std::string& v);
std::string textOf(const char* v);
std::string textOf(bool v);
std::string textOf(double v);
std::string textOf(const nlohmann::json& v);
template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
std::string textOf(T v) {
  return std::to_string(v);
}
template <typename T>
  requires requires(const T& t) {
    { t.toString() } -> std::convertible_to<std::string>;
  }
std::string textOf(const T& v) {
  return v.toString();
}
template <typename T>
std::string textOf(const std::optional<T>& v);
template <typename T>
std::string textOf(const std::vector<T>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += textOf(v[i]);
  }
  return out + "]";
}
template <typename T>
std::string textOf(const std::optional<T>& v) {
  return v ? textOf(*v) : std::string("null");
}

// ---- Result ----------------------------------------------------------------------------------------

namespace detail {
template <class J>
struct BasicEnvelope {
  std::string code;
  std::optional<std::string> msg;
  bool success = false;
  const J* data = nullptr;  // null when "data" is missing or JSON null
};
using Envelope = BasicEnvelope<nlohmann::json>;
Envelope readEnvelope(const nlohmann::json& json);
BasicEnvelope<nlohmann::ordered_json> readEnvelope(const nlohmann::ordered_json& json);
std::string envelopeText(const std::string& code, const std::optional<std::string>& msg, bool success,
                         const std::string& dataText);
}  // namespace detail

template <typename T = void>
struct Result {
  std::string code;
  std::optional<std::string> msg;
  bool success = false;
  std::optional<T> data;

  Result() = default;
  Result(std::string code, std::optional<std::string> msg, bool success, std::optional<T> data = std::nullopt)
      : code(std::move(code)), msg(std::move(msg)), success(success), data(std::move(data)) {}

  // The decoder is not called when "data" is null or missing.
  static Result fromJson(const nlohmann::json& json, const JsonDecoder<T>& decodeT) {
    auto env = detail::readEnvelope(json);
    Result r(std::move(env.code), std::move(env.msg), env.success);
    if (env.data) r.data.emplace(decodeT(*env.data));
    return r;
  }
  static Result fromOrderedJson(const nlohmann::ordered_json& json, const OrderedJsonDecoder<T>& decodeT) {
    auto env = detail::readEnvelope(json);
    Result r(std::move(env.code), std::move(env.msg), env.success);
    if (env.data) r.data.emplace(decodeT(*env.data));
    return r;
  }

  std::string toString() const { return detail::envelopeText(code, msg, success, textOf(data)); }
};

// An outcome without payload; "data" of the answer is ignored.
template <>
struct Result<void> {
  std::string code;
  std::optional<std::string> msg;
  bool success = false;

  Result() = default;
  Result(std::string code, std::optional<std::string> msg, bool success)
      : code(std::move(code)), msg(std::move(msg)), success(success) {}

  static Result fromJson(const nlohmann::json& json);
  std::string toString() const;
};

// ---- PagedResults ----------------------------------------------------------------------------------

template <typename T>
struct PagedResults {
  std::int64_t total = 0;  // all rows of the query, not only this page
  std::vector<T> rows;

  PagedResults() = default;
  explicit PagedResults(std::int64_t total, std::vector<T> rows = {}) : total(total), rows(std::move(rows)) {}

  static PagedResults fromJson(const nlohmann::json& json, const JsonDecoder<T>& decodeT);
  std::string toString() const { return "PagedResults{total: " + std::to_string(total) + ", rows: " + textOf(rows) + "}"; }
};

namespace detail {
std::int64_t readTotal(const nlohmann::json& json);
const nlohmann::json& readRows(const nlohmann::json& json);
}  // namespace detail

template <typename T>
PagedResults<T> PagedResults<T>::fromJson(const nlohmann::json& json, const JsonDecoder<T>& decodeT) {
  PagedResults page(detail::readTotal(json));
  const auto& rows = detail::readRows(json);
  page.rows.reserve(rows.size());
  for (const auto& row : rows) page.rows.push_back(decodeT(row));
  return page;
}

// ---- Pair ------------------------------------------------------------------------------------------

namespace detail {
template <typename T>
nlohmann::json toJsonValue(const T& v) {
  if constexpr (requires { v.toJson(); }) {
    return v.toJson();
  } else {
    return nlohmann::json(v);
  }
}
}  // namespace detail

template <typename A, typename B>
struct Pair {
  A first;
  B second;

  static Pair fromJson(const nlohmann::json& json, const JsonDecoder<A>& decodeA, const JsonDecoder<B>& decodeB) {
    static const nlohmann::json null;
    auto member = [&](const char* key) -> const nlohmann::json& {
      if (!json.is_object()) throw JsonDecodeError("Pair: expected an object, got " + jsonKindName(json));
      auto it = json.find(key);
      return it == json.end() ? null : *it;
    };
    return Pair{decodeA(member("first")), decodeB(member("second"))};
  }

  nlohmann::json toJson() const {
    return nlohmann::json{{"first", detail::toJsonValue(first)}, {"second", detail::toJsonValue(second)}};
  }

  std::string toString() const { return "Pair{first: " + textOf(first) + ", second: " + textOf(second) + "}"; }
};

// Pairs of different type arguments are never equal, even when their members compare equal.
template <typename A, typename B, typename C, typename D>
bool operator==(const Pair<A, B>& x, const Pair<C, D>& y) {
  if constexpr (std::is_same_v<A, C> && std::is_same_v<B, D>) {
    return x.first == y.first && x.second == y.second;
  } else {
    return false;
  }
}

// ---- JsonMap ---------------------------------------------------------------------------------------

struct JsonMap {
  nlohmann::json json = nlohmann::json::object();

  static JsonMap fromJson(const nlohmann::json& value) { return JsonMap{value}; }
  std::string toString() const { return json.dump(); }
  bool operator==(const JsonMap&) const = default;
};

// ---- decoders of "data" ----------------------------------------------------------------------------

struct Decode {
  // A JSON number written as an integer: 3 passes, 3.0 and 3e0 fail.
  static std::int64_t integer(const nlohmann::json& v);
  // A JSON number written with a fraction or an exponent.
  static double real(const nlohmann::json& v);
  static bool boolean(const nlohmann::json& v);
  static std::string text(const nlohmann::json& v);
  static nlohmann::json untyped(const nlohmann::json& v) { return v; }
  static Pair<std::int64_t, std::int64_t> intPair(const nlohmann::json& v);
  static JsonMap jsonMap(const nlohmann::json& v);
  // Throws unless the value is a JSON object; `what` names the expected type in the message.
  static void requireObject(const nlohmann::json& v, const char* what);

  // A value or transfer object with a static fromJson.
  template <typename T>
  static T object(const nlohmann::json& v) {
    requireObject(v, "object");
    try {
      return T::fromJson(v);
    } catch (const nlohmann::json::exception& e) {
      // A missing key or a wrong type inside the object is a shape error like any other.
      throw JsonDecodeError(e.what());
    }
  }
  template <typename T>
  static JsonDecoder<T> objectOf() {
    return [](const nlohmann::json& v) { return object<T>(v); };
  }

  // A list of objects; any non-array value gives an empty list.
  template <typename T>
  static JsonDecoder<std::vector<T>> listOf(JsonDecoder<T> element) {
    return [element = std::move(element)](const nlohmann::json& v) {
      std::vector<T> out;
      if (!v.is_array()) return out;
      out.reserve(v.size());
      for (const auto& e : v) {
        requireObject(e, "list element");
        out.push_back(element(e));
      }
      return out;
    };
  }

  // A list that must be a JSON array: anything else fails, as does any bad element.
  template <typename T>
  static JsonDecoder<std::vector<T>> arrayOf(JsonDecoder<T> element) {
    return [element = std::move(element)](const nlohmann::json& v) {
      if (!v.is_array()) throw JsonDecodeError("expected an array, got " + jsonKindName(v));
      std::vector<T> out;
      out.reserve(v.size());
      for (const auto& e : v) out.push_back(element(e));
      return out;
    };
  }

  // The same two for value or transfer objects with a static fromJson.
  template <typename T>
  static JsonDecoder<std::vector<T>> listOfObjects() {
    return listOf<T>(&object<T>);
  }
  template <typename T>
  static JsonDecoder<std::vector<T>> arrayOfObjects() {
    return arrayOf<T>(&object<T>);
  }

  template <typename T>
  static JsonDecoder<PagedResults<T>> paged(JsonDecoder<T> row) {
    return [row = std::move(row)](const nlohmann::json& v) {
      requireObject(v, "PagedResults");
      return PagedResults<T>::fromJson(v, row);
    };
  }
};

}  // namespace vokra

template <typename A, typename B>
struct std::hash<vokra::Pair<A, B>> {
  size_t operator()(const vokra::Pair<A, B>& p) const noexcept {
    return std::hash<A>{}(p.first) ^ std::hash<B>{}(p.second);
  }
};
