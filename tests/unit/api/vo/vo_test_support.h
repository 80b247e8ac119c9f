#pragma once
// Shared helpers of the value-object tests: JSON text in, the keys a writer emits.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vokra::test {

inline nlohmann::json js(const char* text) { return nlohmann::json::parse(text); }

// The keys of a written object, in the order written.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A written object compared with JSON text, ignoring key order.
inline nlohmann::json plain(const nlohmann::ordered_json& written) { return nlohmann::json::parse(written.dump()); }

// Whether `written` holds every value of `source`: the same scalars, arrays of the same length, and
// objects with at least the source's keys (a writer adds the absent fields as null).
inline bool holds(const nlohmann::json& written, const nlohmann::json& source, std::string path = "$") {
  if (source.is_object()) {
    if (!written.is_object()) return false;
    for (auto it = source.begin(); it != source.end(); ++it) {
      if (!written.contains(it.key()) || !holds(written[it.key()], *it, path + "." + it.key())) {
        ADD_FAILURE() << "differs at " << path << "." << it.key();
        return false;
      }
    }
    return true;
  }
  if (source.is_array()) {
    if (!written.is_array() || written.size() != source.size()) return false;
    for (size_t i = 0; i < source.size(); ++i)
      if (!holds(written[i], source[i], path + "[" + std::to_string(i) + "]")) return false;
    return true;
  }
  return written == source;
}

}  // namespace vokra::test
