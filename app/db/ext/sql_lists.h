#pragma once
// Lists of values bound into "IN (?, ?, …)": the markers, the parameters, and lists cut into chunks so
// that no statement exceeds SQLite's limit on bound variables.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/db/table/table.h"

namespace vokra::db {

// Ids per statement for lists of unbounded length (far below SQLite's variable limit).
inline constexpr std::size_t kIdsPerStatement = 400;

// "?, ?, ?" for n values.
std::string placeholders(std::size_t n);

template <class T>
Params paramsOf(const std::vector<T>& values) {
  Params out;
  out.reserve(values.size());
  for (const auto& v : values) out.emplace_back(v);
  return out;
}

// Calls `fn` with consecutive slices of `values` of at most `size` elements; none for an empty list.
template <class T, class F>
void forEachChunk(const std::vector<T>& values, std::size_t size, F&& fn) {
  for (std::size_t at = 0; at < values.size(); at += size) {
    const std::size_t end = std::min(values.size(), at + size);
    fn(std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(at),
                      values.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

}  // namespace vokra::db
