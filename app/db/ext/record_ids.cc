/*
 * Cuts two-part record ids into owned strings without checking that the halves name existing rows.
 */
#include "app/db/ext/record_ids.h"

#include <vector>

namespace vokra {

std::optional<std::pair<std::string, std::string>> splitGroupDictLinkRecordId(std::string_view recordId) {
  const char sep = recordId.find('_') != std::string_view::npos ? '_' : '-';
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = recordId.find(sep, start);
    parts.push_back(recordId.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  // "a_b-c" gives "a" and "b-c", but "a-b-c" has three parts and is refused. Empty parts count
  // too, so "_b" gives "" and "b".
  if (parts.size() != 2) return std::nullopt;
  return std::pair<std::string, std::string>(parts[0], parts[1]);
}

std::optional<std::pair<std::string, std::string>> splitCigenWordLinkRecordId(std::string_view recordId) {
  size_t at = recordId.rfind('_');
  // "a_b_c" gives "a_b" and "c".
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::pair<std::string, std::string>(recordId.substr(0, at), recordId.substr(at + 1));
}

}  // namespace vokra
