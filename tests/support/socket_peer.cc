/*
 * Runs a node script as a child process and talks to it in two ways: its standard output is a log
 * of JSON lines, and HTTP requests to its port control it. The constructor waits for the "PORT"
 * line, and every address is built from that number. Each query reads the whole log again, so
 * records accumulate over the life of the peer.
 */
#include "tests/support/socket_peer.h"

#include <glib.h>
#include <signal.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vokra::test {

namespace {
namespace fs = std::filesystem;

std::string peerDir() { return nodePackagesDir(); }

// Everything but unreserved ASCII is escaped, so JSON fits in a query value: ["a b"] becomes
// %5B%22a%20b%22%5D.
std::string escapeQuery(const std::string& text) {
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, false);
  std::string out = escaped;
  g_free(escaped);
  return out;
}
}  // namespace

std::string nodePackagesDir() {
  if (const char* dir = std::getenv("VOKRA_NODE_PEER_DIR")) return dir;
  // The path is resolved as text, so /out/bundle gives /out/node_peer even before either directory
  // exists.
  return (fs::path(VOKRA_BUNDLE_DIR) / ".." / "node_peer").lexically_normal().string();
}

std::optional<std::string> SocketPeer::unavailableReason() {
  char* node = g_find_program_in_path("node");
  const bool haveNode = node != nullptr;
  g_free(node);
  if (!haveNode) return "node is not installed; scripts/install-deps.sh installs nodejs and npm";
  if (!fs::exists(fs::path(peerDir()) / "node_modules" / "socket.io" / "package.json"))
    return "the npm socket.io server is missing from " + peerDir() +
           "; scripts/install-deps.sh installs it (it needs the npm registry)";
  return std::nullopt;
}

// Only the exact value "true" counts; CI=1 leaves the peer optional.
bool socketPeerRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

SocketPeer::SocketPeer(std::map<std::string, std::string> env) : SocketPeer("socket_peer.js", std::move(env)) {}

SocketPeer::SocketPeer(const std::string& script, std::map<std::string, std::string> env) {
  // Set last, so it replaces a NODE_PATH from the caller. The script lies in the source tree, away
  // from the packages it requires.
  env["NODE_PATH"] = peerDir() + "/node_modules";
  _process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"node", std::string(VOKRA_SOURCE_DIR) + "/tests/support/" + script}, env);
  if (!_process->waitForOutput("PORT ", std::chrono::seconds(15)))
    throw std::runtime_error("the socket peer did not start: " + _process->err());
  // The port line may still be arriving; wait for its end.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Parsing too early could cut the number short: "PORT 41" may be the start of "PORT 41873".
  while (_process->out().find('\n', _process->out().find("PORT ")) == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string text = _process->out();
  _port = std::stoi(text.substr(text.find("PORT ") + 5));
}

SocketPeer::~SocketPeer() {
  // A stopped process does not act on SIGTERM until it is continued, so a paused peer would use up
  // terminate()'s whole grace period.
  resume();
  _process->terminate();
}

// The negative id addresses the process group that ChildProcess gives its child, so processes
// started by node stop too.
void SocketPeer::pause() { kill(-_process->pid(), SIGSTOP); }
void SocketPeer::resume() { kill(-_process->pid(), SIGCONT); }

std::string SocketPeer::output() const { return _process->out(); }

std::string SocketPeer::url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/all"; }

std::vector<nlohmann::json> SocketPeer::records(const std::string& type, const std::string& event) const {
  std::vector<nlohmann::json> out;
  std::istringstream lines(_process->out());
  std::string line;
  while (std::getline(lines, line)) {
    // Skips plain lines such as the "PORT" line.
    if (line.empty() || line[0] != '{') continue;
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded()) continue;  // a line still being written
    // A record without the field counts as having an empty one, so it never matches a named type
    // or event.
    if (!type.empty() && record.value("type", "") != type) continue;
    if (!event.empty() && record.value("event", "") != event) continue;
    out.push_back(std::move(record));
  }
  return out;
}

// Blocks until the answer is complete. Only a failed transfer throws; an HTTP error status does
// not, and a body that is not JSON comes back as a discarded value.
nlohmann::json SocketPeer::control(const std::string& pathAndQuery) {
  SoupSession* session = soup_session_new();
  SoupMessage* msg = soup_message_new("GET", ("http://127.0.0.1:" + std::to_string(_port) + pathAndQuery).c_str());
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, msg, nullptr, &error);
  std::string text;
  if (body) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    text.assign(data ? data : "", size);
    g_bytes_unref(body);
  }
  // The message is copied before the error is freed, and the throw waits until everything is
  // released.
  const std::string failure = error ? error->message : "";
  if (error) g_error_free(error);
  g_object_unref(msg);
  g_object_unref(session);
  if (!failure.empty()) throw std::runtime_error("socket peer control failed: " + failure);
  return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json SocketPeer::emit(const std::string& event, const nlohmann::json& args) {
  return control("/emit?event=" + escapeQuery(event) + "&args=" + escapeQuery(args.dump()));
}

std::string SocketPeer::queryEscape(const std::string& text) { return escapeQuery(text); }

}  // namespace vokra::test
