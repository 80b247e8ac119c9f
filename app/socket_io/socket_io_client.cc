/*
 * Shares one SocketIoSocket among holders of references and keeps it alive with a heartbeat.
 * connect() checks the session and the network, builds the socket if there is none and hands out a
 * reference; the first reference opens the connection and starts the timer. Signals from the
 * socket update the connected flag and are passed on to the status listeners and event callbacks.
 * tearDown() is the common end for reset(), dispose() and the destructor, but only dispose() also
 * drops the listeners and blocks later use.
 */
#include "app/socket_io/socket_io_client.h"

#include <algorithm>

#include "app/api/config.h"
#include "app/model/guest_user.h"
#include "app/util/logger.h"

namespace vokra {

namespace {
Logger& log() { return appLogger(); }
}  // namespace

SocketIoClient::SocketIoClient(std::shared_ptr<SocketEnvironment> environment, SocketClientTimings timings)
    : _env(std::move(environment)), _timings(timings) {}

SocketIoClient::~SocketIoClient() { tearDown(); }

SocketIoClient& SocketIoClient::instance() {
  // The client is allocated once and not deleted, so the raw pointer held by the profile
  // subscription stays valid until the process ends.
  static SocketIoClient* client = [] {
    auto* c = new SocketIoClient(std::make_shared<DefaultSocketEnvironment>());
    static const engine::Subscription onSwitch =
        Config::profileSwitched().listen([c](const std::string&) { c->reset(); });
    return c;
  }();
  return *client;
}

bool SocketIoClient::isGuest() const {
  const auto id = _env->currentUserId();
  return id && *id == kGuestUserId;
}

Task<SocketReference> SocketIoClient::connect() {
  if (_disposed) co_return SocketReference{};
  if (isGuest()) {
    log().i("SocketIoClient: 访客用户，不连接 Socket 服务器");
    co_return SocketReference{};
  }
  // The client may be destroyed or disposed while the network check runs, so the token is tested
  // before any member is read again.
  const auto alive = _lifetime.token();
  const bool online = co_await _env->isOnline();
  if (!alive || _disposed) co_return SocketReference{};
  if (!online) {
    log().i("SocketIoClient: 网络不可用，不连接 Socket 服务器");
    co_return SocketReference{};
  }
  prepareSocket();
  const SocketReference reference{_nextReference++};
  _references.insert(reference.id);
  log().i("SocketIoClient: 连接请求，引用计数: " + std::to_string(referenceCount()));
  // Counted after the insert, so when several calls wait on the network check together, the first
  // to resume opens the socket and the others just add references.
  if (referenceCount() == 1) {
    _socket->connect();
    startHeartbeat();
  }
  co_return reference;
}

void SocketIoClient::disconnect(SocketReference& reference) {
  // The holder's id is zeroed first, so a second call with the same reference stops here. Ids are
  // not reused after a reset, so an old one cannot release a newer holder's reference.
  const auto id = std::exchange(reference.id, 0);
  if (id == 0 || _references.erase(id) == 0) return;
  log().i("SocketIoClient: 断开请求，引用计数: " + std::to_string(referenceCount()));
  if (_references.empty()) {
    stopHeartbeat();
    // The socket object is kept, so the next first reference reopens it with the same address and
    // headers; reset() is what makes them be read again.
    if (_socket) _socket->disconnect();
    _connected = false;
  }
}

void SocketIoClient::prepareSocket() {
  if (_socket) return;
  SocketIoOptions options;
  options.url = _env->serverUrl();
  options.headers = _env->connectionHeaders();
  options.reconnectionDelay = _timings.reconnectionDelay;
  options.reconnectionDelayMax = _timings.reconnectionDelayMax;
  options.timeout = _timings.connectTimeout;
  _socket = std::make_unique<SocketIoSocket>(options);
  auto& s = *_socket;
  auto& subs = _socketSubscriptions;
  subs.push_back(s.connectErrorSignal().listen([](const std::string& e) { log().w("SocketIoClient: 连接失败: " + e); }));
  subs.push_back(s.errorSignal().listen([](const std::string& e) { log().w("SocketIoClient: 连接错误: " + e); }));
  subs.push_back(s.connectTimeoutSignal().listen([] { log().w("SocketIoClient: 连接超时"); }));
  subs.push_back(s.reconnectFailedSignal().listen([] { log().w("SocketIoClient: 重连失败"); }));
  subs.push_back(s.reconnectErrorSignal().listen([](const std::string& e) { log().w("SocketIoClient: 重连错误: " + e); }));
  subs.push_back(s.connectedSignal().listen([this] {
    if (_disposed) return;
    // The user is reported before the listeners run, so whatever they send on connecting reaches
    // the server after the report.
    tryReportUserToSocketServer();
    _connected = true;
    log().i("SocketIoClient: 已连接");
    notifyStatus(&SocketStatusListener::onConnected);
  }));
  subs.push_back(s.disconnectedSignal().listen([this](const std::string& reason) {
    if (_disposed) return;
    _connected = false;
    log().w("SocketIoClient: 连接断开: " + reason);
    notifyStatus(&SocketStatusListener::onDisconnected);
  }));
  for (const char* event : {kInviteYouToGame, kPersistentMsgCount}) {
    subs.push_back(s.on(event, [this, name = std::string(event)](const nlohmann::json& args, const SocketIoSocket::Ack&) {
      if (_disposed) return;
      // Iterates over a copy because a callback may add or remove entries; one removed during the
      // round is still called this time.
      const auto callbacks = _eventCallbacks;
      for (const auto& [id, cb] : callbacks) cb(name, args);
    }));
  }
}

void SocketIoClient::notifyStatus(void (SocketStatusListener::*call)()) {
  // In the order they were added; one removed by an earlier listener is skipped.
  const auto listeners = _statusListeners;
  // The copy keeps the loop valid while listeners change the list; one added during the round
  // first hears the next change.
  for (auto* l : listeners)
    if (std::find(_statusListeners.begin(), _statusListeners.end(), l) != _statusListeners.end()) (l->*call)();
}

void SocketIoClient::startHeartbeat() {
  if (_heartbeat.isActive()) return;
  _heartbeat = engine::Timer::periodic(_timings.heartbeatInterval, [this] {
    if (_disposed) {
      _heartbeat.cancel();
      return;
    }
    // A network check slower than the interval would otherwise let ticks pile up, so a beat is
    // skipped while the last one still waits.
    if (_references.empty() || _tickRunning) return;
    engine::detach(heartbeatTick());
  });
}

void SocketIoClient::stopHeartbeat() { _heartbeat.cancel(); }

Task<void> SocketIoClient::heartbeatTick() {
  _tickRunning = true;
  const auto alive = _lifetime.token();
  const bool online = co_await _env->isOnline();
  if (!alive) co_return;
  _tickRunning = false;
  if (_disposed || _references.empty() || !_socket) co_return;
  if (!online) {
    log().i("SocketIoClient: 心跳: 网络不可用");
    co_return;
  }
  if (!_socket->connected()) {
    log().i("SocketIoClient: 心跳: 未连接，重新连接");
    // Has no effect while an attempt is running or a retry is waiting; it matters after the server
    // ended the connection, when the socket does not retry by itself.
    _socket->connect();
  }
  // While the socket (re)opens the beat waits in its buffer and goes out as soon as it is connected.
  _socket->emit("heartBeat", nlohmann::json::array({""}));
}

void SocketIoClient::tryReportUserToSocketServer() {
  if (_disposed || isGuest()) return;
  const auto userId = _env->loggedInUserId();
  if (!userId || !_socket || !_socket->connected()) return;
  _socket->emit("reportUser", nlohmann::json::array({*userId}));
}

void SocketIoClient::tearDown() {
  stopHeartbeat();
  // Subscriptions go before the socket, and the socket's destructor emits no disconnect, so status
  // listeners are not told of a teardown.
  _socketSubscriptions.clear();
  _socket.reset();  // closes the connection
  _connected = false;
  _references.clear();
}

void SocketIoClient::reset() {
  // References and the heartbeat exist only once a socket was built, so without one there is
  // nothing to drop. Listeners and callbacks survive a reset.
  if (!_socket) return;
  tearDown();
  log().i("SocketIoClient: 已重置");
}

void SocketIoClient::dispose() {
  if (_disposed) return;
  _disposed = true;
  tearDown();
  _statusListeners.clear();
  _eventCallbacks.clear();
  _inRussiaGame = false;
}

// The pointer is not owned: a listener has to remove itself before it is destroyed. Adding it
// twice still gives one call per change.
void SocketIoClient::addSocketStatusListener(SocketStatusListener* listener) {
  if (_disposed || !listener) return;
  if (std::find(_statusListeners.begin(), _statusListeners.end(), listener) == _statusListeners.end())
    _statusListeners.push_back(listener);
}

void SocketIoClient::removeSocketStatusListener(SocketStatusListener* listener) {
  std::erase(_statusListeners, listener);
}

SocketIoClient::CallbackId SocketIoClient::addSocketEventListener(EventCallback callback) {
  if (_disposed || !callback) return 0;
  const CallbackId id = _nextCallback++;
  _eventCallbacks.emplace_back(id, std::move(callback));
  return id;
}

void SocketIoClient::removeSocketEventListener(CallbackId id) {
  std::erase_if(_eventCallbacks, [id](const auto& entry) { return entry.first == id; });
}

void SocketIoClient::setInRussiaGame(bool inGame) {
  _inRussiaGame = inGame;
  log().i(std::string("SocketIoClient: 设置russia游戏状态: ") + (inGame ? "true" : "false"));
}

}  // namespace vokra
