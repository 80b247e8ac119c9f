#pragma once
// The app's one connection to the socket server, shared by the screens that need live server events.
//
// A screen takes a reference with connect() while it is shown and gives it back with disconnect(); the
// first reference opens the socket, the last one closes it. Each reference is a token, so a holder can
// only give back its own: one that got none (guest, offline) or whose reference a reset dropped gives
// back nothing. While a reference is held a heartbeat goes out every 5 s and re-opens a lost
// connection. On every connect the logged-in user is announced. Everything runs on the main loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/socket_io/socket_environment.h"
#include "app/socket_io/socket_io_socket.h"
#include "engine/async/runtime.h"
#include "engine/lifetime.h"

namespace vokra {

// Told when the connection comes and goes (the game pages implement it).
class SocketStatusListener {
 public:
  virtual ~SocketStatusListener() = default;
  virtual void onConnected() = 0;
  virtual void onDisconnected() = 0;
};

// A holder's reference; empty when none was taken.
struct SocketReference {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

struct SocketClientTimings {
  std::chrono::milliseconds heartbeatInterval{5000};
  // Reconnection and connect time-out as the socket library has them by default.
  std::chrono::milliseconds reconnectionDelay{1000};
  std::chrono::milliseconds reconnectionDelayMax{5000};
  std::chrono::milliseconds connectTimeout{20000};
};

class SocketIoClient {
 public:
  using EventCallback = std::function<void(const std::string& event, const nlohmann::json& args)>;
  using CallbackId = std::uint64_t;

  // The server events handed on to the event callbacks.
  static constexpr const char* kInviteYouToGame = "inviteYouToGame";
  static constexpr const char* kPersistentMsgCount = "persistentMsgCount";

  explicit SocketIoClient(std::shared_ptr<SocketEnvironment> environment, SocketClientTimings timings = {});
  ~SocketIoClient();
  SocketIoClient(const SocketIoClient&) = delete;
  SocketIoClient& operator=(const SocketIoClient&) = delete;

  // The process's client over DefaultSocketEnvironment, created on first use; it resets itself when
  // the server profile is switched.
  static SocketIoClient& instance();

  // Takes one reference; an empty one for the guest, while offline and after dispose.
  Task<SocketReference> connect();
  // Gives the holder's reference back and empties it; stale or empty references change nothing.
  void disconnect(SocketReference& reference);
  // Tears the connection down (user switch, logout, profile switch); every reference is dropped and
  // the next connect builds a new socket with the then current address and headers.
  void reset();
  // Final shut-down: nothing is delivered or sent afterwards.
  void dispose();

  void addSocketStatusListener(SocketStatusListener* listener);
  void removeSocketStatusListener(SocketStatusListener* listener);
  // Returns 0 (and adds nothing) after dispose.
  CallbackId addSocketEventListener(EventCallback callback);
  void removeSocketEventListener(CallbackId id);

  void setInRussiaGame(bool inGame);
  bool inRussiaGame() const { return _inRussiaGame; }

  // Sends "reportUser" with the cached user's id when the socket is connected (never for the guest).
  void tryReportUserToSocketServer();

  // The underlying socket, for the game pages' own commands; null until the first connect.
  SocketIoSocket* socket() const { return _socket.get(); }
  bool isConnected() const { return _connected; }
  int referenceCount() const { return static_cast<int>(_references.size()); }
  bool isHeartbeatRunning() const { return _heartbeat.isActive(); }
  bool isDisposed() const { return _disposed; }

 private:
  void prepareSocket();
  void notifyStatus(void (SocketStatusListener::*call)());
  void startHeartbeat();
  void stopHeartbeat();
  // Stops the heartbeat, closes the socket and forgets the connection and its references.
  void tearDown();
  Task<void> heartbeatTick();
  bool isGuest() const;

  std::shared_ptr<SocketEnvironment> _env;
  SocketClientTimings _timings;
  std::unique_ptr<SocketIoSocket> _socket;
  std::vector<engine::Subscription> _socketSubscriptions;
  engine::Timer _heartbeat;
  bool _tickRunning = false;
  bool _connected = false;
  bool _disposed = false;
  bool _inRussiaGame = false;
  std::set<std::uint64_t> _references;
  std::uint64_t _nextReference = 1;
  std::vector<SocketStatusListener*> _statusListeners;
  std::vector<std::pair<CallbackId, EventCallback>> _eventCallbacks;
  CallbackId _nextCallback = 1;
  engine::Lifetime _lifetime;  // checked by coroutines after each co_await
};

}  // namespace vokra
