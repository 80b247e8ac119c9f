#pragma once
// An SQL IN list whose values are bound: "?, ?, ?" for three values, with the values as parameters.

#include <string>
#include <vector>

#include "app/db/table/table.h"

namespace vokra {

inline std::string inListPlaceholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

inline db::Params inListParams(const std::vector<std::string>& values) { return db::Params(values.begin(), values.end()); }

}  // namespace vokra
