/*
 * Builds the marker text for bound value lists; 0 gives an empty string.
 */
#include "app/db/ext/sql_lists.h"

namespace vokra::db {

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

}  // namespace vokra::db
