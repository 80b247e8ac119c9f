/*
 * Looks up a key in a JSON value and converts what it finds only when its kind fits; the readers
 * share one lookup, whose null stands for a missing key as well as for a map that is no object.
 */
#include "app/api/json_map_read.h"

#include <cmath>
#include <limits>

namespace vokra::JsonMapRead {
namespace {
// The pointer refers into `map`, so it is valid only while the map lives unchanged.
const nlohmann::json* member(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}
}  // namespace

std::int64_t truncatedInteger(const nlohmann::json& map, std::string_view key, std::int64_t fallback) {
  const auto* v = member(map, key);
  if (!v) return fallback;
  if (v->is_number_integer()) return v->is_number_unsigned() ? static_cast<std::int64_t>(v->get<std::uint64_t>()) : v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    // Casting a double outside the int64 range is undefined, so 1e19, NaN and infinity give the
    // fallback.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<std::int64_t>(d);
  }
  return fallback;
}

std::string text(const nlohmann::json& map, std::string_view key, std::string fallback) {
  const auto* v = member(map, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool isTrue(const nlohmann::json& map, std::string_view key) {
  const auto* v = member(map, key);
  return v && v->is_boolean() && v->get<bool>();
}

nlohmann::json list(const nlohmann::json& map, std::string_view key) {
  const auto* v = member(map, key);
  return v && v->is_array() ? *v : nlohmann::json::array();
}

}  // namespace vokra::JsonMapRead
