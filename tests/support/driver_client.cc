/*
 * Talks to a running program over a Unix stream socket, one JSON object per line each way. The
 * constructor connects, and requests then go through ask(), which sends a line and blocks until
 * the answering line arrives. A missing connection, a failed send or an absent reply comes back as
 * an object with "ok" false.
 */
#include "tests/support/driver_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vokra::test {

using nlohmann::json;
using namespace std::chrono_literals;

DriverClient::DriverClient(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const auto until = std::chrono::steady_clock::now() + 30s * kSanitizerSlowdown;
  // Retries while the program may not be listening yet, with a fresh socket each time. After the
  // deadline _fd stays -1, which ask() reports as "not connected".
  while (std::chrono::steady_clock::now() < until) {
    _fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
    close(_fd);
    _fd = -1;
    std::this_thread::sleep_for(100ms);
  }
}

DriverClient::~DriverClient() {
  if (_fd >= 0) close(_fd);
}

json DriverClient::ask(const json& request) {
  if (_fd < 0) return {{"ok", false}, {"error", "not connected"}};
  const std::string line = request.dump() + "\n";
  // A program that has gone must not take the test down with a broken pipe.
  if (send(_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
    return {{"ok", false}, {"error", "the program has gone"}};
  std::string reply;
  char c;
  pollfd p{_fd, POLLIN, 0};
  // The timeout applies to each byte, not to the whole reply. Reading single bytes stops exactly
  // at the newline and consumes nothing beyond it.
  while (poll(&p, 1, 10000 * kSanitizerSlowdown) == 1 && read(_fd, &c, 1) == 1) {
    if (c == '\n') return json::parse(reply);
    reply += c;
  }
  return {{"ok", false}, {"error", "no reply"}};
}

std::string DriverClient::location() {
  const json route = data("route");
  return route.is_object() ? route.value("location", "") : "";
}

json DriverClient::find(const json& what) {
  json request = what;
  request["cmd"] = "find";
  return ask(request);
}

json DriverClient::textsOf(const json& what) {
  const json found = find(what);
  // An error reply has no "shown", so it gives an empty array, just like something that is not
  // shown.
  return found.value("shown", false) ? found.value("texts", json::array()) : json::array();
}

std::string DriverClient::snapshot(const std::string& name) {
  const std::string path = kRunSnapshots + name;
  ask({{"cmd", "snapshot"}, {"path", path}});
  return path;
}

std::string tail(const std::string& out) { return out.size() > 6000 ? out.substr(out.size() - 6000) : out; }

}  // namespace vokra::test
