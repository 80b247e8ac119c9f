/*
 * Runs one Socket.IO connection over a libsoup WebSocket, with retries, acknowledgements and
 * buffering of events. connect() starts an upgrade in open(); onUpgraded wires up the WebSocket,
 * the server's open packet makes the client ask for its namespace, and onNamespaceJoined marks it
 * connected and flushes the buffer. Incoming text runs through onFrame and onSocketFrame to
 * dispatchEvent or an acknowledgement handler. Lost connections and failed attempts meet in
 * onTransportClosed, which tells the listeners and may schedule a retry that calls open() again.
 * Listeners may disconnect or destroy the socket while they run, so state is set before emitting
 * and checked again where work follows.
 */
#include "app/socket_io/socket_io_socket.h"

#include <gmodule.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <type_traits>

#include "app/socket_io/socket_io_protocol.h"
#include "engine/async/runtime.h"

namespace vokra {

using json = nlohmann::json;

// Doubles the delay per attempt, then moves it up or down at random. With base 1000, attempt 2,
// jitter 0.5 and random 0.25, ms is 4000 and the deviation 500; floor(2.5) is even, so the result
// is 3500. With random 0.75 the deviation is 1500 and 7 is odd, so 5500 is cut to a max of 5000.
std::chrono::milliseconds reconnectionBackoff(int attempt, std::chrono::milliseconds base,
                                              std::chrono::milliseconds max, double jitter, double random) {
  double ms = static_cast<double>(base.count()) * std::pow(2.0, std::min(attempt, 30));
  if (jitter > 0) {
    const double deviation = std::floor(random * jitter * ms);
    ms = (static_cast<int>(std::floor(random * 10)) & 1) == 0 ? ms - deviation : ms + deviation;
  }
  // The cap comes after the jitter, so max is a true upper limit, and before the cast, so the
  // number fits the integer.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, static_cast<double>(max.count()))));
}

namespace {

// libsoup is loaded when the first socket opens rather than with the app library: it and the Kerberos
// and TLS libraries it pulls in cost time at load, on the way to the first frame.
struct LibSoup {
  // decltype takes each pointer's type from libsoup's header without referring to the function
  // itself, so the app needs no link to the library.
  decltype(&::soup_message_get_request_headers) message_get_request_headers;
  decltype(&::soup_message_headers_replace) message_headers_replace;
  decltype(&::soup_message_new) message_new;
  decltype(&::soup_session_new) session_new;
  decltype(&::soup_session_websocket_connect_async) session_websocket_connect_async;
  decltype(&::soup_session_websocket_connect_finish) session_websocket_connect_finish;
  decltype(&::soup_websocket_connection_close) websocket_connection_close;
  decltype(&::soup_websocket_connection_get_state) websocket_connection_get_state;
  decltype(&::soup_websocket_connection_send_text) websocket_connection_send_text;
  decltype(&::soup_websocket_connection_set_keepalive_interval) websocket_connection_set_keepalive_interval;
  decltype(&::soup_websocket_connection_set_max_incoming_payload_size) websocket_connection_set_max_incoming_payload_size;
};

// Opened through GModule, not a bare dlopen: libsoup's initialiser asks GModule itself, under the
// loader's lock, while the audio player's threads load GStreamer plugins through GModule, which takes
// GModule's lock and then the loader's. Taking them in that same order here keeps a socket's first
// open from waiting for ever on a plugin load that waits on it.
LibSoup loadLibSoup() {
  constexpr const char* kSoname = "libsoup-3.0.so.0";
  GModule* library = g_module_open(kSoname, G_MODULE_BIND_LOCAL);  // never closed
  if (!library) throw std::runtime_error(std::string("无法加载 ") + kSoname + ": " + g_module_error());
  LibSoup lib{};
  auto bind = [library](auto& fn, const char* name) {
    gpointer address = nullptr;
    // A symbol can be found and still have a null address, so both are tested before the pointer
    // is used.
    if (!g_module_symbol(library, name, &address) || !address)
      throw std::runtime_error(std::string(kSoname) + " 缺少函数 " + name);
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(address);
  };
// Each member is named after its function without the "soup_" prefix.
#define BIND(member) bind(lib.member, "soup_" #member)
  // BIND(session_new) fills lib.session_new from "soup_session_new". A function added to LibSoup
  // needs its line here too, or its pointer stays null.
  BIND(message_get_request_headers);
  BIND(message_headers_replace);
  BIND(message_new);
  BIND(session_new);
  BIND(session_websocket_connect_async);
  BIND(session_websocket_connect_finish);
  BIND(websocket_connection_close);
  BIND(websocket_connection_get_state);
  BIND(websocket_connection_send_text);
  BIND(websocket_connection_set_keepalive_interval);
  BIND(websocket_connection_set_max_incoming_payload_size);
#undef BIND
  return lib;
}

// Throws std::runtime_error when the library or one of its functions is missing.
const LibSoup& soup() {
  // If loading throws, the static stays uninitialised and the next call tries again. open() makes
  // the first call inside a try block; the later uses depend on a session or WebSocket that exists
  // only after loading succeeded.
  static const LibSoup lib = loadLibSoup();
  return lib;
}

// libsoup speaks http(s) in the upgrade request; the WebSocket schemes map onto them.
std::string upgradeUrl(const std::string& engineUrl) {
  if (engineUrl.rfind("wss://", 0) == 0) return "https://" + engineUrl.substr(6);
  if (engineUrl.rfind("ws://", 0) == 0) return "http://" + engineUrl.substr(5);
  return engineUrl;
}

// Lets a closing WebSocket finish its close handshake (and flush what was queued) before it goes.
void unrefWhenClosed(SoupWebsocketConnection* ws, gpointer) { g_object_unref(ws); }

// In bytes, 16 MiB; libsoup fails the connection when a message is larger than the limit set on
// it.
constexpr guint64 kMaxIncomingPayload = 16 * 1024 * 1024;

}  // namespace

// The socket's state, held by shared_ptr so that timers and the pending upgrade can refer to it
// weakly. A successful attempt goes from closed through opening (upgrade sent) and handshaking
// (WebSocket up, namespace not joined yet) to connected.
struct SocketIoSocket::Impl : std::enable_shared_from_this<Impl> {
  enum class State { closed, opening, handshaking, connected };

  SocketIoOptions options;
  std::optional<SocketAddress> address;
  // Why the address could not be parsed; kept until open() because no listener can be attached
  // during construction.
  std::string addressError;
  SoupSession* session = nullptr;
  SoupWebsocketConnection* ws = nullptr;
  GCancellable* cancellable = nullptr;
  State state = State::closed;
  // True from connect() until disconnect(), a refusal or goodbye from the server, an unusable
  // address or library, or the last allowed retry. Retries happen only while it is set.
  bool wanted = false;
  // Set when a retry starts and cleared on joining; it decides whether a failure is reported as a
  // connect error or a reconnect error.
  bool reconnecting = false;
  // Set when the owning SocketIoSocket is destroyed; a callback that is still running may keep
  // this object alive a little longer.
  bool disposed = false;
  int attempts = 0;
  std::uint64_t openGeneration = 0;  // tells a late upgrade result of an abandoned attempt from the current one
  engine::Timer connectTimer;
  engine::Timer pingTimer;
  engine::Timer reconnectTimer;
  std::chrono::milliseconds pingWindow{45000};
  std::string sid;
  std::vector<std::string> sendBuffer;  // encoded event packets waiting for the connect
  std::int64_t nextAckId = 0;
  std::map<std::int64_t, AckHandler> acks;
  std::map<std::string, engine::Signal<const json&, const Ack&>> handlers;
  std::mt19937 rng{std::random_device{}()};

  engine::Signal<> connectedSig;
  engine::Signal<const std::string&> disconnectedSig;
  engine::Signal<const std::string&> connectErrorSig;
  engine::Signal<> connectTimeoutSig;
  engine::Signal<const std::string&> errorSig;
  engine::Signal<int> reconnectAttemptSig;
  engine::Signal<const std::string&> reconnectErrorSig;
  engine::Signal<> reconnectFailedSig;
  engine::Signal<> reconnectedSig;

  explicit Impl(SocketIoOptions o) : options(std::move(o)) {
    try {
      address = parseSocketAddress(options.url);
    } catch (const SocketProtocolError& e) {
      addressError = e.what();
    }
  }
  ~Impl() {
    teardownTransport();
    g_clear_object(&session);
  }

  void connect() {
    // Does nothing while an attempt runs, the connection is up or a retry is waiting, so repeated
    // calls do not cut the backoff short.
    if (disposed || (wanted && (state != State::closed || reconnectTimer.isActive()))) return;
    wanted = true;
    attempts = 0;
    reconnecting = false;
    open();
  }

  void open() {
    if (!address) {
      wanted = false;
      connectErrorSig.emit(addressError);
      return;
    }
    try {
      // The session is made once and reused by later attempts.
      if (!session) session = soup().session_new();
    } catch (const std::exception& e) {
      wanted = false;
      connectErrorSig.emit(e.what());
      return;
    }
    state = State::opening;
    SoupMessage* msg = soup().message_new("GET", upgradeUrl(address->engineUrl).c_str());
    if (!msg) {
      state = State::closed;
      wanted = false;
      connectErrorSig.emit("invalid socket address: " + address->engineUrl);
      return;
    }
    SoupMessageHeaders* headers = soup().message_get_request_headers(msg);
    // Replace means that of two options with the same name the last one wins.
    for (const auto& [name, value] : options.headers) soup().message_headers_replace(headers, name.c_str(), value.c_str());
    cancellable = g_cancellable_new();
    std::weak_ptr<Impl> weak = weak_from_this();
    // Covers the upgrade and the handshake together, since it is cancelled only on joining the
    // namespace or on teardown.
    connectTimer = engine::Timer::once(options.timeout, [weak] {
      if (auto self = weak.lock()) {
        self->connectTimeoutSig.emit();
        // The time-out listener may have destroyed the socket, so this is checked before the
        // failure is handled and a retry planned.
        if (!self->disposed) self->onTransportClosed("timeout");
      }
    });
    // The PendingUpgrade belongs to the callback, which runs once even when the attempt is
    // cancelled and frees it there.
    soup().session_websocket_connect_async(session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable,
                                         &Impl::onUpgraded, new PendingUpgrade{weak, ++openGeneration});
    g_object_unref(msg);
  }

  struct PendingUpgrade {
    std::weak_ptr<Impl> impl;
    std::uint64_t generation;
  };

  static void onUpgraded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingUpgrade> pending(static_cast<PendingUpgrade*>(data));
    GError* error = nullptr;
    // The result is fetched before the checks, because a WebSocket or error that arrives too late
    // still has to be released.
    SoupWebsocketConnection* ws = soup().session_websocket_connect_finish(reinterpret_cast<SoupSession*>(source), result, &error);
    auto self = pending->impl.lock();
    // If disconnect() and connect() follow each other quickly, the state is opening again when the
    // first result arrives; its generation 1 against the current 2 shows that it is stale.
    if (!self || self->disposed || self->state != State::opening || pending->generation != self->openGeneration) {
      if (ws) g_object_unref(ws);
      if (error) g_error_free(error);
      return;
    }
    g_clear_object(&self->cancellable);
    if (!ws) {
      const std::string reason = error ? error->message : "WebSocket upgrade failed";
      if (error) g_error_free(error);
      self->onTransportClosed(reason);
      return;
    }
    self->ws = ws;
    soup().websocket_connection_set_max_incoming_payload_size(ws, kMaxIncomingPayload);
    // Zero turns off WebSocket-level pings; the Engine.IO ping timer watches the connection
    // instead.
    soup().websocket_connection_set_keepalive_interval(ws, 0);
    // The handlers get a raw pointer, which holds because teardownTransport, also run by the
    // destructor, disconnects them by that same pointer.
    g_signal_connect(ws, "message", G_CALLBACK(&Impl::onMessage), self.get());
    g_signal_connect(ws, "closed", G_CALLBACK(&Impl::onClosed), self.get());
    g_signal_connect(ws, "error", G_CALLBACK(&Impl::onError), self.get());
    self->state = State::handshaking;
  }

  static void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    // The shared pointer keeps this object alive to the end of the call, even if a listener
    // destroys the socket.
    auto self = static_cast<Impl*>(data)->shared_from_this();
    if (type != SOUP_WEBSOCKET_DATA_TEXT) {
      self->errorSig.emit("binary frames are not supported");
      return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    self->onFrame(std::string_view(bytes ? bytes : "", size));
  }

  static void onClosed(SoupWebsocketConnection*, gpointer data) {
    auto self = static_cast<Impl*>(data)->shared_from_this();
    // Reached only when the connection ends from outside: teardownTransport removes this handler
    // before it closes a WebSocket itself.
    self->onTransportClosed("transport close");
  }

  static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto self = static_cast<Impl*>(data)->shared_from_this();
    // Only reports; the state changes when the closed signal arrives.
    self->errorSig.emit(error ? error->message : "WebSocket error");
  }

  // Runs a decoder; a protocol error is reported and yields nothing.
  template <typename F>
  auto decodeOrReport(F decode) -> std::optional<decltype(decode())> {
    try {
      return decode();
    } catch (const SocketProtocolError& e) {
      errorSig.emit(e.what());
      return std::nullopt;
    }
  }

  void onFrame(std::string_view frame) {
    const auto packet = decodeOrReport([&] { return decodeEnginePacket(frame); });
    if (!packet) return;
    switch (packet->type) {
      case EnginePacketType::open: onEngineOpen(packet->data); break;
      // The server sends the pings in this protocol version. Each one is answered and starts the
      // waiting time anew; other traffic does not extend it.
      case EnginePacketType::ping:
        sendFrame({EnginePacketType::pong, ""});
        armPingTimer();
        break;
      case EnginePacketType::message: onSocketFrame(packet->data); break;
      case EnginePacketType::close: onTransportClosed("transport close"); break;
      default: break;
    }
  }

  void onEngineOpen(const std::string& data) {
    if (state != State::handshaking) return;
    const auto handshake = decodeOrReport([&] { return parseEngineHandshake(data); });
    if (!handshake) {
      onTransportClosed("parse error");
      return;
    }
    // The longest silence between pings that still counts as alive: 25000 + 20000 gives 45000 ms
    // with the defaults.
    pingWindow = handshake->pingInterval + handshake->pingTimeout;
    armPingTimer();
    // Asks to join the namespace, for "/all" with the frame 40/all, and the client counts as
    // connected only after the server's reply.
    sendPacket({SocketPacketType::connect, address->nsp, std::nullopt, std::nullopt, 0});
  }

  void armPingTimer() {
    std::weak_ptr<Impl> weak = weak_from_this();
    pingTimer = engine::Timer::once(pingWindow, [weak] {
      if (auto self = weak.lock()) self->onTransportClosed("ping timeout");
    });
  }

  void onSocketFrame(const std::string& text) {
    const auto decoded = decodeOrReport([&] { return decodeSocketPacket(text); });
    if (!decoded) return;
    const SocketPacket& p = *decoded;
    if (p.nsp != address->nsp) return;
    switch (p.type) {
      case SocketPacketType::connect: onNamespaceJoined(p); break;
      case SocketPacketType::connectError: {
        const json& d = *p.data;
        // The payload check admits a string or an object here. The reason is the string, else the
        // object's "message" text, else the whole object as JSON.
        const std::string message = d.is_string() ? d.get<std::string>()
                                    : d.contains("message") && d["message"].is_string() ? d["message"].get<std::string>()
                                                                                       : d.dump();
        // A refusal by the server is final: no retry is scheduled until connect() is called again.
        // The state is closed before the signal, so a listener may do that at once.
        wanted = false;
        teardownTransport();
        state = State::closed;
        connectErrorSig.emit(message);
        break;
      }
      case SocketPacketType::disconnect: {
        const bool wasConnected = state == State::connected;
        // The server ended the session on purpose, so this also stops the retries, unlike a lost
        // transport.
        wanted = false;
        teardownTransport();
        state = State::closed;
        if (wasConnected) disconnectedSig.emit("io server disconnect");
        break;
      }
      case SocketPacketType::event: dispatchEvent(p); break;
      case SocketPacketType::ack: {
        // An acknowledgement without an id, or with one no longer waited for, is ignored.
        auto it = p.id ? acks.find(*p.id) : acks.end();
        if (it == acks.end()) return;
        // Taken out of the map before the call, so it runs at most once and may itself emit with a
        // new acknowledgement.
        auto handler = std::move(it->second);
        acks.erase(it);
        if (handler) handler(*p.data);
        break;
      }
      default: errorSig.emit("binary packets are not supported"); break;
    }
  }

  void onNamespaceJoined(const SocketPacket& p) {
    if (state != State::handshaking) return;
    state = State::connected;
    sid = p.data && p.data->contains("sid") && (*p.data)["sid"].is_string() ? (*p.data)["sid"].get<std::string>() : "";
    connectTimer.cancel();
    // Remembered before the flag is cleared, to decide on the reconnected signal below.
    const bool wasReconnect = reconnecting;
    attempts = 0;
    reconnecting = false;
    // Buffered events go out before the connected signal, so they keep their place ahead of what
    // its listeners send.
    auto buffered = std::exchange(sendBuffer, {});
    for (const auto& text : buffered) sendFrame({EnginePacketType::message, text});
    auto self = shared_from_this();
    connectedSig.emit();
    if (wasReconnect && !disposed) reconnectedSig.emit();
  }

  void dispatchEvent(const SocketPacket& p) {
    const std::string name = (*p.data)[0].get<std::string>();
    json args = json::array();
    // The name is left out: ["move",1,2] reaches the handlers of "move" as [1,2].
    for (size_t i = 1; i < p.data->size(); ++i) args.push_back((*p.data)[i]);
    auto it = handlers.find(name);
    if (it == handlers.end()) return;
    // Stays empty when the server asked for no reply, so a handler has to test it before calling.
    Ack ack;
    if (p.id) {
      std::weak_ptr<Impl> weak = weak_from_this();
      // Shared by copies of ack, so only the first reply is sent, whichever handler gives it. A
      // reply of 5 is sent as [5], and an array goes as it is.
      auto sent = std::make_shared<bool>(false);
      ack = [weak, id = *p.id, sent](const json& reply) {
        auto self = weak.lock();
        if (!self || *sent || self->state != State::connected) return;
        *sent = true;
        self->sendPacket({SocketPacketType::ack, self->address->nsp, id,
                          reply.is_array() ? reply : json::array({reply}), 0});
      };
    }
    auto signal = it->second;  // a handler may remove itself or destroy the socket
    signal.emit(args, ack);
  }

  // The connection ended or could not be made: tell the listeners and, while wanted, try again.
  void onTransportClosed(const std::string& reason) {
    // One ending can be noticed twice, for example by a timer and by the closed signal; the second
    // report stops here.
    if (state == State::closed) return;
    auto self = shared_from_this();
    const bool wasConnected = state == State::connected;
    teardownTransport();
    // Closed before the signals, so a listener can call connect() straight away; the last line
    // then sees another state and plans no second attempt.
    state = State::closed;
    acks.clear();
    if (wasConnected) {
      disconnectedSig.emit(reason);
    } else if (reconnecting) {
      reconnectErrorSig.emit(reason);
    } else {
      connectErrorSig.emit(reason);
    }
    if (!disposed && wanted && options.reconnection && state == State::closed) scheduleReconnect();
  }

  void scheduleReconnect() {
    if (reconnectTimer.isActive()) return;
    // A negative limit means no limit. With a limit of 3, retries are planned at attempts 0, 1 and
    // 2, and the next failure gives up.
    if (options.reconnectionAttempts >= 0 && attempts >= options.reconnectionAttempts) {
      wanted = false;
      attempts = 0;
      reconnecting = false;
      reconnectFailedSig.emit();
      return;
    }
    const double random = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    const auto wait = reconnectionBackoff(attempts, options.reconnectionDelay, options.reconnectionDelayMax,
                                          options.randomizationFactor, random);
    // Raised after the delay is computed, so the first retry uses the plain base delay before
    // jitter and is announced as attempt 1.
    ++attempts;
    std::weak_ptr<Impl> weak = weak_from_this();
    reconnectTimer = engine::Timer::once(wait, [weak] {
      auto self = weak.lock();
      if (!self || self->disposed || !self->wanted || self->state != State::closed) return;
      self->reconnecting = true;
      self->reconnectAttemptSig.emit(self->attempts);
      // Tested again because the attempt listener may have disconnected, reconnected or destroyed
      // the socket.
      if (!self->disposed && self->wanted && self->state == State::closed) self->open();
    });
  }

  void disconnect() {
    wanted = false;
    reconnecting = false;
    reconnectTimer.cancel();
    const bool wasConnected = state == State::connected;
    // Has to go before the teardown, which gives up the WebSocket. Events still in sendBuffer are
    // kept for the next join.
    if (wasConnected) sendPacket({SocketPacketType::disconnect, address->nsp, std::nullopt, std::nullopt, 0});
    teardownTransport();
    state = State::closed;
    acks.clear();
    if (wasConnected) disconnectedSig.emit("io client disconnect");
  }

  void emit(const std::string& event, const json& args, AckHandler onAck) {
    if (disposed || !address) return;
    std::optional<std::int64_t> id;
    if (onAck) {
      // Ids start at 0, which is a real id; an event without a handler carries none at all.
      id = nextAckId++;
      acks.emplace(*id, std::move(onAck));
    }
    sendOrBuffer(encodeSocketPacket(makeEventPacket(address->nsp, event, args, id)));
  }

  void emitOrdered(const std::string& event, const nlohmann::ordered_json& args) {
    if (disposed || !address) return;
    // The prefix of an event packet without data, then the data with its keys in the caller's order.
    std::string text = encodeSocketPacket({SocketPacketType::event, address->nsp, std::nullopt, std::nullopt, 0});
    // Plain json sorts object keys by name, so {"b":1,"a":2} would be sent with a first;
    // ordered_json keeps b first.
    nlohmann::ordered_json data = nlohmann::ordered_json::array({event});
    if (args.is_array()) {
      for (const auto& a : args) data.push_back(a);
    } else {
      data.push_back(args);
    }
    text += data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    sendOrBuffer(std::move(text));
  }

  void sendOrBuffer(std::string text) {
    // An open WebSocket is not enough: events wait until the namespace is joined, through failed
    // attempts if need be.
    if (state == State::connected) sendFrame({EnginePacketType::message, text});
    else sendBuffer.push_back(std::move(text));
  }

  void off(const std::string& event) { handlers.erase(event); }

  // Goes past the buffer, as the connect packet must leave while the state is still handshaking.
  void sendPacket(const SocketPacket& packet) { sendFrame({EnginePacketType::message, encodeSocketPacket(packet)}); }

  void sendFrame(const EnginePacket& packet) {
    // A frame for a missing or closing WebSocket is dropped without notice.
    if (!ws || soup().websocket_connection_get_state(ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup().websocket_connection_send_text(ws, encodeEnginePacket(packet).c_str());
  }

  void teardownTransport() {
    // Ends the current attempt or connection and may be called repeatedly. It leaves state, wanted
    // and reconnectTimer alone, so callers set those themselves.
    connectTimer.cancel();
    pingTimer.cancel();
    if (cancellable) {
      // The pending upgrade still calls onUpgraded, which finds itself outdated and releases what
      // it was given.
      g_cancellable_cancel(cancellable);
      g_clear_object(&cancellable);
    }
    if (ws) {
      SoupWebsocketConnection* old = std::exchange(ws, nullptr);
      // Detached before closing, so the old WebSocket's closed signal cannot end a newer
      // connection.
      g_signal_handlers_disconnect_by_data(old, this);
      // Our reference passes to unrefWhenClosed, which lets the close handshake finish after this
      // object has moved on or gone.
      if (soup().websocket_connection_get_state(old) == SOUP_WEBSOCKET_STATE_OPEN) {
        g_signal_connect(old, "closed", G_CALLBACK(unrefWhenClosed), nullptr);
        soup().websocket_connection_close(old, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      } else if (soup().websocket_connection_get_state(old) == SOUP_WEBSOCKET_STATE_CLOSING) {
        g_signal_connect(old, "closed", G_CALLBACK(unrefWhenClosed), nullptr);
      } else {
        // Already closed, so no further closed signal would release it.
        g_object_unref(old);
      }
    }
    sid.clear();
  }
};

SocketIoSocket::SocketIoSocket(SocketIoOptions options) : _impl(std::make_shared<Impl>(std::move(options))) {}

// Ends without emitting a signal or sending a disconnect packet. The flags are set as well because
// a running callback can keep the Impl alive and looks at them afterwards.
SocketIoSocket::~SocketIoSocket() {
  _impl->disposed = true;
  _impl->wanted = false;
  _impl->reconnectTimer.cancel();
  _impl->teardownTransport();
  _impl->state = Impl::State::closed;
}

void SocketIoSocket::connect() { _impl->connect(); }
void SocketIoSocket::disconnect() { _impl->disconnect(); }

void SocketIoSocket::emit(const std::string& event, const json& args, AckHandler onAck) {
  _impl->emit(event, args, std::move(onAck));
}

void SocketIoSocket::emitOrdered(const std::string& event, const nlohmann::ordered_json& args) {
  _impl->emitOrdered(event, args);
}

void SocketIoSocket::off(const std::string& event) { _impl->off(event); }

engine::Subscription SocketIoSocket::on(const std::string& event, EventHandler handler) {
  // The first listener for a name creates its signal; off() erases that signal with all its
  // listeners.
  return _impl->handlers[event].listen(std::move(handler));
}

// True only once the namespace is joined, not as soon as the WebSocket is open.
bool SocketIoSocket::connected() const { return _impl->state == Impl::State::connected; }
// Also true while a retry is waiting, when connected() is false.
bool SocketIoSocket::active() const { return _impl->wanted; }
// Filled on joining if the server sent an id and emptied on teardown, so the referenced text
// changes with the connection.
const std::string& SocketIoSocket::id() const { return _impl->sid; }
const SocketIoOptions& SocketIoSocket::options() const { return _impl->options; }

engine::Signal<>& SocketIoSocket::connectedSignal() { return _impl->connectedSig; }
engine::Signal<const std::string&>& SocketIoSocket::disconnectedSignal() { return _impl->disconnectedSig; }
engine::Signal<const std::string&>& SocketIoSocket::connectErrorSignal() { return _impl->connectErrorSig; }
engine::Signal<>& SocketIoSocket::connectTimeoutSignal() { return _impl->connectTimeoutSig; }
engine::Signal<const std::string&>& SocketIoSocket::errorSignal() { return _impl->errorSig; }
engine::Signal<int>& SocketIoSocket::reconnectAttemptSignal() { return _impl->reconnectAttemptSig; }
engine::Signal<const std::string&>& SocketIoSocket::reconnectErrorSignal() { return _impl->reconnectErrorSig; }
engine::Signal<>& SocketIoSocket::reconnectFailedSignal() { return _impl->reconnectFailedSig; }
engine::Signal<>& SocketIoSocket::reconnectedSignal() { return _impl->reconnectedSig; }

}  // namespace vokra
