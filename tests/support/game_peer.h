#pragma once
// The game side of the socket server (tests/support/game_peer.js) as a real peer for the game pages:
// rooms of two, word packs from a fixture, props, settlements. Records: "event" (what a client sent,
// with its "user"), "sent" (what the server sent, "to" a user), "connection", "disconnect".

#include <map>
#include <string>
#include <vector>

#include "tests/support/socket_peer.h"

namespace vokra::test {

class GamePeer : public SocketPeer {
 public:
  // PEER_ROBOT=1 in `env` seats a robot beside a lone player.
  explicit GamePeer(std::map<std::string, std::string> env = {}) : SocketPeer("game_peer.js", std::move(env)) {}

  // The "userCmd" envelopes a user sent (every user when empty), in order.
  std::vector<nlohmann::json> commands(const std::string& user = {}) const;
  // The names of those commands.
  std::vector<std::string> commandNames(const std::string& user = {}) const;
  // What the server sent to a user, optionally only one event.
  std::vector<nlohmann::json> sentTo(const std::string& user, const std::string& event = {}) const;
  // Sends `event` with the argument list to the user's socket.
  nlohmann::json emitTo(const std::string& user, const std::string& event, const nlohmann::json& args);
  // Cuts the user's transport; the client reconnects on its own.
  nlohmann::json drop(const std::string& user);
};

}  // namespace vokra::test
