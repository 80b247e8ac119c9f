#pragma once
// The app server's names of the synchronised tables, both ways, from the table registry.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

// The local name of a server table whose rows are dropped on arrival.
inline constexpr const char* kIgnoredTable = "IGNORED";

// Throws std::invalid_argument "不支持的本地表名: <name>" for a table that is not synchronised.
std::string localTableNameToRemote(std::string_view localName);
const std::map<std::string, std::string, std::less<>>& remoteTableNameToLocal();
const std::vector<std::string>& supportedRemoteTableNames();

}  // namespace vokra
