/*
 * Carries a game's commands out and its events in over a socket that other holders may share.
 * Opening registers for status changes, takes a connection reference and attaches the handlers;
 * each later connect attaches them again and sends the commands that queued up while offline.
 * Handlers are copied when attached, so they belong in place before opening. Closing undoes all
 * this and is final: a closed channel does not open again.
 */
#include "app/services/game/game_command_channel.h"

#include <algorithm>

#include "app/util/logger.h"

namespace vokra {

using ojson = nlohmann::ordered_json;

const GameProfile& GameProfile::duel() {
  static const GameProfile profile{
      "russia",
      "",
      20,
      "SocketIoClient: 连接被服务端关闭: ",
      [](const std::string& cmd) { return "SocketIoClient: 服务端已无本局对局，退出对战界面（触发指令[" + cmd + "]）"; },
      {"roomId", "enterWait", "enterReady", "enterRoom", "userGameInfo", "leaveRoom", "userStarted", "sysCmd",
       "wordPack", "gameNotInProgress", "forceClose", "opponentOffline", "opponentOnline", "stackSync",
       "gameResultNotice", "wordB", "giveProps", "propsUsed", "loser", "scoreAdjust", "scoreAdjustPublic",
       "noEnoughCowDung", "joinRoomFailed"}};
  return profile;
}

// Adds "wordCountSync" to the duel's events but lacks "userGameInfo", the opponent online/offline
// pair and both score adjustments; a handler set for one of those is dropped.
const GameProfile& GameProfile::brick() {
  static const GameProfile profile{
      "brick",
      "-1",
      10,
      "消砖块: 连接被服务端关闭: ",
      [](const std::string& cmd) { return "消砖块: 服务端已无本局对局（触发指令[" + cmd + "]），退出对战界面"; },
      {"roomId", "enterWait", "enterReady", "enterRoom", "userStarted", "sysCmd", "wordPack", "stackSync",
       "wordCountSync", "wordB", "gameResultNotice", "loser", "giveProps", "propsUsed", "gameNotInProgress",
       "forceClose", "noEnoughCowDung", "leaveRoom", "joinRoomFailed"}};
  return profile;
}

GameCommandChannel::GameCommandChannel(SocketIoClient& client, GameProfile profile)
    : _client(client), _profile(std::move(profile)) {}

GameCommandChannel::~GameCommandChannel() { close(); }

void GameCommandChannel::setHandler(const std::string& event, Handler handler) {
  // Attaching and detaching walk the profile's list alone, so a handler for an event outside it
  // would never be called by the socket.
  if (std::find(_profile.events.begin(), _profile.events.end(), event) == _profile.events.end()) return;
  auto it = std::find_if(_handlers.begin(), _handlers.end(), [&](const auto& h) { return h.first == event; });
  if (it != _handlers.end()) it->second = std::move(handler);
  else _handlers.emplace_back(event, std::move(handler));
}

void GameCommandChannel::logMalformed(const std::string& event, const nlohmann::json& payload) {
  // Invalid UTF-8 in the payload is replaced, since a strict dump would throw while logging.
  appLogger().w("游戏事件[" + event + "]格式不符，已忽略: " + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Runs the current handler by name without going through the socket; an event with no handler is
// ignored.
void GameCommandChannel::dispatch(const std::string& event, const nlohmann::json& payload) {
  auto it = std::find_if(_handlers.begin(), _handlers.end(), [&](const auto& h) { return h.first == event; });
  if (it == _handlers.end()) return;
  try {
    it->second(payload);
  } catch (const std::exception& e) {
    appLogger().w("游戏事件[" + event + "]处理异常，已忽略: " + e.what());
  }
}

Task<void> GameCommandChannel::open() {
  if (_opened || _closed) co_return;
  _opened = true;
  // Kept as a local because the channel may be destroyed during the await below, and the reference
  // must still be given back then.
  SocketIoClient& client = _client;
  const auto alive = _lifetime.token();
  client.setInRussiaGame(true);
  client.addSocketStatusListener(this);
  SocketReference reference = co_await client.connect();
  // The token is tested first: once the channel is gone, _closed may not be read.
  if (!alive || _closed) {
    client.disconnect(reference);  // the page went while the connection was asked for
    co_return;
  }
  _reference = reference;
  if (!client.socket()) co_return;  // offline or guest: installed at the first connect
  installHandlers();
  flushPendingUserCmds();  // the socket may already be connected for another holder
}

void GameCommandChannel::close() {
  // Closing a channel that was never opened only marks it, which makes a later open() return at
  // once.
  if (!_opened || _closed) {
    _closed = true;
    return;
  }
  // Set before the teardown so that status callbacks arriving during it do nothing.
  _closed = true;
  _client.setInRussiaGame(false);
  _client.removeSocketStatusListener(this);
  removeHandlers();
  // Goes out while the connection is still held; when offline it merely joins the queue cleared
  // next.
  sendUserCmd("LEAVE_HALL");
  _pending.clear();  // what could not go out dies with the page
  _client.disconnect(_reference);
}

bool GameCommandChannel::socketConnected() const {
  const auto* socket = _client.socket();
  return socket && socket->connected();
}

void GameCommandChannel::sendUserCmd(const std::string& cmd, ojson args) {
  ojson envelope = ojson::object();
  envelope["system"] = "russia";
  envelope["cmd"] = cmd;
  // A single value is wrapped, "x" becoming ["x"], while an array passes as it is, so the receiver
  // gets an array either way.
  envelope["args"] = args.is_array() ? std::move(args) : ojson::array({std::move(args)});
  if (socketConnected()) {
    _client.socket()->emitOrdered("userCmd", envelope);
    return;
  }
  _pending.push_back(std::move(envelope));
  appLogger().w("SocketIoClient: 连接已断开，指令[" + cmd + "]排队等待重连补发");
}

// The room goes as text, 7 as "7"; with none to avoid, the profile's own value fills the slot and
// the game type stays third.
void GameCommandChannel::enterGameHall(const std::string& hallId, std::optional<int> roomToAvoid) {
  sendUserCmd("ENTER_GAME_HALL", ojson::array({hallId, roomToAvoid ? std::to_string(*roomToAvoid) : _profile.noRoomToAvoid,
                                               _profile.gameType}));
}

void GameCommandChannel::joinRoomById(const std::string& hallId, const std::string& roomNumber) {
  sendUserCmd("JOIN_ROOM_BY_ID", ojson::array({hallId, roomNumber, _profile.gameType}));
}

void GameCommandChannel::createPrivateRoom(const std::string& hallId) {
  sendUserCmd("CREATE_PRIVATE_ROOM", ojson::array({hallId, _profile.gameType}));
}

void GameCommandChannel::flushPendingUserCmds() {
  if (_pending.empty() || !socketConnected()) return;
  // The queue is emptied before sending, so a command queued meanwhile lands in a fresh one and
  // cannot disturb this loop.
  const auto queued = std::exchange(_pending, {});
  appLogger().d("SocketIoClient: 重连后补发 " + std::to_string(queued.size()) + " 条排队指令");
  for (const auto& envelope : queued) _client.socket()->emitOrdered("userCmd", envelope);
}

void GameCommandChannel::installHandlers() {
  SocketIoSocket* socket = _client.socket();
  if (!socket) return;
  const auto alive = _lifetime.token();
  _subscriptions.clear();
  for (const auto& event : _profile.events) {
    // Both open() and onConnected() may install on the same socket; clearing the event first keeps
    // a handler from being attached twice.
    socket->off(event);
    auto it = std::find_if(_handlers.begin(), _handlers.end(), [&](const auto& h) { return h.first == event; });
    if (it == _handlers.end()) continue;
    _subscriptions.push_back(socket->on(event, [alive, event, handler = it->second](const nlohmann::json& args, const SocketIoSocket::Ack&) {
      if (!alive) return;
      // Handlers get the first argument only: [5, 6] gives 5, while an empty list or a non-array
      // gives null, which they must accept.
      const nlohmann::json payload = args.is_array() && !args.empty() ? args[0] : nlohmann::json();
      try {
        handler(payload);
      } catch (const std::exception& e) {
        appLogger().w("游戏事件[" + event + "]处理异常，已忽略: " + e.what());
      }
    }));
  }
  _installedOn = socket;
}

void GameCommandChannel::removeHandlers() {
  if (SocketIoSocket* socket = _client.socket())
    for (const auto& event : _profile.events) socket->off(event);
  _subscriptions.clear();
  _installedOn = nullptr;
}

// Handlers go on before the queue is sent, so replies find them, and the callback runs last, so
// commands it sends follow the queued ones.
void GameCommandChannel::onConnected() {
  if (_closed) return;
  installHandlers();  // the first connect after an offline entry, or a socket made anew after a reset
  flushPendingUserCmds();
  if (whenConnected) whenConnected();
}

void GameCommandChannel::onDisconnected() {
  if (!_closed && whenDisconnected) whenDisconnected();
}

}  // namespace vokra
