/*
 * Translates table names between the local database and the app server from the registry's pairs;
 * the reverse map and the sorted list drawn from it are built on first use and then shared.
 */
#include "app/db/server_table_names.h"

#include <algorithm>
#include <stdexcept>

#include "app/db/table_registry.h"

namespace vokra {

std::string localTableNameToRemote(std::string_view localName) {
  for (const auto& [local, remote] : localAndServerNames())
    if (local == localName) return std::string(remote);
  throw std::invalid_argument("不支持的本地表名: " + std::string(localName));
}

const std::map<std::string, std::string, std::less<>>& remoteTableNameToLocal() {
  static const std::map<std::string, std::string, std::less<>> map = [] {
    std::map<std::string, std::string, std::less<>> m;
    // A name already in the map is kept, so the first of two pairs with one remote name wins, and
    // the two entries added below never replace a registry pair.
    for (const auto& [local, remote] : localAndServerNames()) m.emplace(remote, local);
    m.emplace("users", "users");
    m.emplace("word_shortdesc_chinese", kIgnoredTable);
    return m;
  }();
  return map;
}

const std::vector<std::string>& supportedRemoteTableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [remote, local] : remoteTableNameToLocal())
      if (local != kIgnoredTable && remote != "users") out.push_back(remote);
    std::sort(out.begin(), out.end());  // byte order is code order for UTF-8
    return out;
  }();
  return names;
}

}  // namespace vokra
