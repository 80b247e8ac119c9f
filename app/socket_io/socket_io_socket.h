#pragma once
// One Socket.IO connection to a namespace of a socket server, over a WebSocket on the GLib main loop.
//
// connect() opens the WebSocket, waits for the Engine.IO open packet, answers the server's pings and
// joins the namespace; the connected signal fires once the server accepts. While connect() is in force
// a lost connection (transport closed, ping time-out) is re-opened with a growing, jittered delay; a
// disconnect from the server's side or a refused namespace is not (the caller decides). Events emitted
// while not connected wait in a buffer and go out, in order, right after the next connect.
// Every signal and handler runs on the main loop; one may destroy the socket while it is being called.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/observable.h"

namespace vokra {

struct SocketIoOptions {
  std::string url;  // e.g. "https://host/all": the path is the namespace
  std::vector<std::pair<std::string, std::string>> headers;  // sent with the WebSocket upgrade
  bool reconnection = true;
  int reconnectionAttempts = -1;  // -1: no limit
  std::chrono::milliseconds reconnectionDelay{1000};
  std::chrono::milliseconds reconnectionDelayMax{5000};
  double randomizationFactor = 0.5;
  std::chrono::milliseconds timeout{20000};  // from opening until the namespace is joined
};

class SocketIoSocket {
 public:
  // Replies to an event the server sent with an acknowledgement id; empty when it asked for none.
  using Ack = std::function<void(const nlohmann::json& args)>;
  using EventHandler = std::function<void(const nlohmann::json& args, const Ack& ack)>;
  using AckHandler = std::function<void(const nlohmann::json& args)>;

  explicit SocketIoSocket(SocketIoOptions options);
  ~SocketIoSocket();
  SocketIoSocket(const SocketIoSocket&) = delete;
  SocketIoSocket& operator=(const SocketIoSocket&) = delete;

  // Opens the connection (and keeps it open) unless it is already open or opening.
  void connect();
  // Leaves the namespace, closes the connection and stops reconnecting. Fires `disconnected` with
  // "io client disconnect" when it was connected.
  void disconnect();

  // `args` is the argument list (an array; any other value is sent as the one argument).
  void emit(const std::string& event, const nlohmann::json& args = nlohmann::json::array(),
            AckHandler onAck = {});
  // The same without an acknowledgement, keeping the order of object keys as the caller built them.
  void emitOrdered(const std::string& event, const nlohmann::ordered_json& args);
  engine::Subscription on(const std::string& event, EventHandler handler);
  // Removes every handler of `event`, whoever registered it; their subscriptions become no-ops.
  void off(const std::string& event);

  bool connected() const;
  bool active() const;  // connect() is in force (connected, opening or waiting to reconnect)
  const std::string& id() const;  // the namespace session id while connected
  const SocketIoOptions& options() const;

  engine::Signal<>& connectedSignal();
  engine::Signal<const std::string&>& disconnectedSignal();    // reason
  engine::Signal<const std::string&>& connectErrorSignal();    // the first open failed or was refused
  engine::Signal<>& connectTimeoutSignal();                    // no connect within `timeout`
  engine::Signal<const std::string&>& errorSignal();           // protocol or transport errors
  engine::Signal<int>& reconnectAttemptSignal();               // attempt number, from 1
  engine::Signal<const std::string&>& reconnectErrorSignal();  // a reconnection attempt failed
  engine::Signal<>& reconnectFailedSignal();                   // attempts used up
  engine::Signal<>& reconnectedSignal();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

// The delay before reconnection attempt `attempt` (0-based): the base doubled per attempt up to the
// maximum, moved by up to `jitter` of itself either way; `random` is in [0, 1).
std::chrono::milliseconds reconnectionBackoff(int attempt, std::chrono::milliseconds base,
                                              std::chrono::milliseconds max, double jitter, double random);

}  // namespace vokra
