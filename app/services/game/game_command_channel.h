#pragma once
// What a game page says over the socket server's connection and how it listens, for both games.
//
// One channel per game page. Commands go out as "userCmd" with the envelope {"system": "russia", "cmd",
// "args"} (in that key order), fire-and-forget; while the socket is down they wait in the page's own
// queue and go out, in order, right after the next connect. The page's event handlers are installed
// on the socket once it exists (per name: every handler under it removed, then the page's own), each
// given the event's single argument and guarded: a handler that throws is logged and ignored, since
// server payloads are outside input. Everything runs on the main loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/socket_io/socket_io_client.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// What differs between the two games.
struct GameProfile {
  std::string gameType;       // last argument of the room-entry commands
  std::string noRoomToAvoid;  // ENTER_GAME_HALL's second argument when there is no room to avoid
  int cowDungFallback = 0;    // "noEnoughCowDung" without a number
  std::string forceCloseLogPrefix;  // followed by the reason
  std::function<std::string(const std::string& cmd)> gameNotInProgressLog;
  std::vector<std::string> events;  // handled server events, in registration order

  static const GameProfile& duel();   // the undersea duel, "russia"
  static const GameProfile& brick();  // the falling-brick game
};

class GameCommandChannel : public SocketStatusListener {
 public:
  using Handler = std::function<void(const nlohmann::json& payload)>;

  // `client` outlives the channel.
  GameCommandChannel(SocketIoClient& client, GameProfile profile);
  ~GameCommandChannel() override;
  GameCommandChannel(const GameCommandChannel&) = delete;
  GameCommandChannel& operator=(const GameCommandChannel&) = delete;

  // The page's handler of one of the profile's events (set before open; others are ignored).
  void setHandler(const std::string& event, Handler handler);
  // The same through one of the typed readers: a payload it gives none for is logged as a warning and
  // the handler is not called.
  template <class Read, class Fn>
  void setHandler(const std::string& event, Read read, Fn handle) {
    setHandler(event, Handler([event, read, handle](const nlohmann::json& payload) {
      auto value = read(payload);
      if (!value) return logMalformed(event, payload);
      handle(*value);
    }));
  }
  // Hands `payload` to the page's handler of `event` as the socket would (guarded the same way); for
  // tests that play the server without one.
  void dispatch(const std::string& event, const nlohmann::json& payload);
  static void logMalformed(const std::string& event, const nlohmann::json& payload);
  // Called after each (re)connect, once the queue is flushed, and on each disconnect.
  std::function<void()> whenConnected;
  std::function<void()> whenDisconnected;

  // Page entry: marks the client as in a game, listens to its status and takes a connection reference;
  // the handlers go onto the socket once it exists (at the first connect when there was none).
  Task<void> open();
  // Page exit, after the page stopped its ticker and sounds: the in-game mark, the status listener and
  // the handlers go, LEAVE_HALL is sent (queued, and lost with the page, when the socket is down) and
  // the reference is given back. Safe to call twice; the destructor calls it.
  void close();

  void sendUserCmd(const std::string& cmd, nlohmann::ordered_json args = nlohmann::ordered_json::array());
  // ENTER_GAME_HALL [hall, room to avoid, game type]; none: the profile's "no room" text.
  void enterGameHall(const std::string& hallId, std::optional<int> roomToAvoid);
  void joinRoomById(const std::string& hallId, const std::string& roomNumber);
  void createPrivateRoom(const std::string& hallId);

  // Empties the queue ("forceClose", "gameNotInProgress", a new game).
  void clearPending() { _pending.clear(); }
  const std::vector<nlohmann::ordered_json>& pending() const { return _pending; }
  const GameProfile& profile() const { return _profile; }
  bool handlersInstalled() const { return _installedOn != nullptr; }

  // SocketStatusListener
  void onConnected() override;
  void onDisconnected() override;

 private:
  bool socketConnected() const;
  void installHandlers();
  void removeHandlers();
  void flushPendingUserCmds();

  SocketIoClient& _client;
  GameProfile _profile;
  std::vector<std::pair<std::string, Handler>> _handlers;
  std::vector<nlohmann::ordered_json> _pending;
  SocketReference _reference;
  std::vector<engine::Subscription> _subscriptions;
  SocketIoSocket* _installedOn = nullptr;
  bool _opened = false;
  bool _closed = false;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
