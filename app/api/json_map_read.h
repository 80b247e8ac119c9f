#pragma once
// Lenient readers of the raw status maps the administration endpoints answer: a value of the wrong
// kind, or a missing one, gives the default instead of an error.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vokra::JsonMapRead {

// Any JSON number, truncated towards zero (3.9 → 3, −2.5 → −2); else `fallback`.
std::int64_t truncatedInteger(const nlohmann::json& map, std::string_view key, std::int64_t fallback = 0);
// A string; else `fallback`.
std::string text(const nlohmann::json& map, std::string_view key, std::string fallback = {});
// Only the boolean true is true (not 1, not "true").
bool isTrue(const nlohmann::json& map, std::string_view key);
// An array; else an empty array.
nlohmann::json list(const nlohmann::json& map, std::string_view key);

}  // namespace vokra::JsonMapRead
