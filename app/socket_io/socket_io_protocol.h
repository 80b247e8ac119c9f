#pragma once
// The wire format of the socket server: Engine.IO v4 packets carried one per WebSocket text frame, and
// inside their "message" packets the Socket.IO v5 packets (connect, events, acknowledgements).
// Pure text handling, so it is tested without a network or a main loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vokra {

// A frame or packet that does not follow the protocol.
class SocketProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class EnginePacketType : char {
  open = '0',
  close = '1',
  ping = '2',
  pong = '3',
  message = '4',
  upgrade = '5',
  noop = '6',
};

struct EnginePacket {
  EnginePacketType type;
  std::string data;
  bool operator==(const EnginePacket&) const = default;
};

std::string encodeEnginePacket(const EnginePacket& packet);
// Throws SocketProtocolError on an empty frame or an unknown type.
EnginePacket decodeEnginePacket(std::string_view frame);

// The payload of the server's open packet.
struct EngineHandshake {
  std::string sid;
  std::chrono::milliseconds pingInterval{25000};
  std::chrono::milliseconds pingTimeout{20000};
  std::int64_t maxPayload = 1000000;
};
// Throws SocketProtocolError when the text is not an object with a session id and numeric timings.
EngineHandshake parseEngineHandshake(std::string_view json);

enum class SocketPacketType {
  connect = 0,
  disconnect = 1,
  event = 2,
  ack = 3,
  connectError = 4,
  binaryEvent = 5,
  binaryAck = 6,
};

struct SocketPacket {
  SocketPacketType type = SocketPacketType::event;
  std::string nsp = "/";
  std::optional<std::int64_t> id;     // acknowledgement id
  std::optional<nlohmann::json> data;  // absent when the packet carries none
  int attachments = 0;                 // binary packets only
  bool operator==(const SocketPacket&) const = default;
};

// Text form "<type>[<attachments>-][<nsp>,][<id>][<json>]"; the namespace "/" is left out.
std::string encodeSocketPacket(const SocketPacket& packet);
// Throws SocketProtocolError on a malformed packet or a payload the packet type does not allow (an
// event must be a non-empty array whose first element is a name that is not reserved).
SocketPacket decodeSocketPacket(std::string_view text);

// An event packet: data ["<event>", args...].
SocketPacket makeEventPacket(std::string nsp, const std::string& event, const nlohmann::json& args,
                             std::optional<std::int64_t> ackId = std::nullopt);

// Where to open the WebSocket for a socket server address such as "https://host/all": the Engine.IO
// endpoint (scheme ws or wss, path "/socket.io/", EIO=4, WebSocket transport) and the namespace, which
// is the address's path ("/" when it has none).
struct SocketAddress {
  std::string engineUrl;
  std::string nsp;
  bool operator==(const SocketAddress&) const = default;
};
// Throws SocketProtocolError for anything but an http, https, ws or wss address with a host.
SocketAddress parseSocketAddress(std::string_view url);

}  // namespace vokra
