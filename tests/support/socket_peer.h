#pragma once
// The npm socket.io server (tests/support/socket_peer.js) as a real peer for the socket client.
// Started with node on 127.0.0.1 with a free port and stopped when the object goes.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_env.h"

namespace vokra::test {

// Where scripts/install-deps.sh installs the tests' npm packages (VOKRA_NODE_PEER_DIR overrides it).
std::string nodePackagesDir();

class SocketPeer {
 public:
  // Why the peer cannot run here (node or the installed socket.io package missing); null when it can.
  static std::optional<std::string> unavailableReason();

  // `env` adds variables such as PEER_PING_INTERVAL. Throws when the server does not come up.
  explicit SocketPeer(std::map<std::string, std::string> env = {});
  virtual ~SocketPeer();

  int port() const { return _port; }
  // The address of namespace "/all", as a profile's "socketServerUrl" names it.
  std::string url() const;

  // Everything the server logged so far, optionally only records of one type (and one event name).
  std::vector<nlohmann::json> records(const std::string& type = {}, const std::string& event = {}) const;
  size_t count(const std::string& type, const std::string& event = {}) const { return records(type, event).size(); }

  // A control request ("/emit?...", "/drop?mode=close"); returns the server's JSON answer.
  nlohmann::json control(const std::string& pathAndQuery);
  // Stops and continues the server process: a stopped server neither pings nor answers.
  void pause();
  void resume();
  // Emits `event` with the argument list `args` to every client of "/all".
  nlohmann::json emit(const std::string& event, const nlohmann::json& args);

  // The raw output lines of the server process.
  std::string output() const;
  static std::string queryEscape(const std::string& text);

 protected:
  // Another script of tests/support on the same server package.
  SocketPeer(const std::string& script, std::map<std::string, std::string> env);

 private:
  std::unique_ptr<ChildProcess> _process;
  int _port = 0;
};

// Whether a missing peer fails the calling test rather than skipping it: a CI run must not pass with
// the socket and game cases left out.
bool socketPeerRequired();

// Skips the calling test when the peer cannot run (fails it when the peer is required).
#define VOKRA_REQUIRE_SOCKET_PEER()                                          \
  do {                                                                       \
    if (auto reason = ::vokra::test::SocketPeer::unavailableReason()) {      \
      if (::vokra::test::socketPeerRequired()) FAIL() << *reason;            \
      GTEST_SKIP() << *reason;                                               \
    }                                                                        \
  } while (0)

}  // namespace vokra::test
