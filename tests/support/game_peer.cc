/*
 * Reads and steers the game peer through SocketPeer: the queries filter the records it has
 * gathered, and the commands go out as control paths whose values are escaped for the query
 * string.
 */
#include "tests/support/game_peer.h"

namespace vokra::test {

std::vector<nlohmann::json> GamePeer::commands(const std::string& user) const {
  std::vector<nlohmann::json> out;
  for (auto& r : records("event", "userCmd")) {
    if (!user.empty() && r["user"] != user) continue;
    // The envelope is the event's first argument; an event that came without arguments is passed
    // over.
    if (r["args"].is_array() && !r["args"].empty()) out.push_back(r["args"][0]);
  }
  return out;
}

std::vector<std::string> GamePeer::commandNames(const std::string& user) const {
  std::vector<std::string> out;
  // A command without "cmd" gives an empty name, so the names stay in step with commands().
  for (const auto& c : commands(user)) out.push_back(c.value("cmd", ""));
  return out;
}

std::vector<nlohmann::json> GamePeer::sentTo(const std::string& user, const std::string& event) const {
  std::vector<nlohmann::json> out;
  for (auto& r : records("sent", event))
    if (r["to"] == user) out.push_back(r);
  return out;
}

nlohmann::json GamePeer::emitTo(const std::string& user, const std::string& event, const nlohmann::json& args) {
  return control("/emitTo?user=" + queryEscape(user) + "&event=" + queryEscape(event) + "&args=" + queryEscape(args.dump()));
}

nlohmann::json GamePeer::drop(const std::string& user) { return control("/drop?user=" + queryEscape(user)); }

}  // namespace vokra::test
