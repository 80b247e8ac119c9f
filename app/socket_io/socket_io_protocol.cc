/*
 * Translates between the text on the wire and typed packets for both protocol layers, and turns a
 * server address into the WebSocket URL and namespace. Incoming text is decoded in two steps:
 * decodeEnginePacket takes off the outer type character, and decodeSocketPacket parses what a
 * message packet carries and checks its payload against the type. Bad input ends in
 * SocketProtocolError, so a caller has one exception to catch. The functions keep no state between
 * calls.
 */
#include "app/socket_io/socket_io_protocol.h"
#include "app/util/bounded_json.h"

#include <array>
#include <cctype>

namespace vokra {

namespace {

using json = nlohmann::json;

std::string dumpJson(const json& value) {
  // Text the server sent may hold invalid UTF-8; replace rather than throw while echoing it back.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json parseJson(std::string_view text, const char* what) {
  json value = boundedJson::parseOrDiscarded(text);
  // The parser marks bad text with a discarded value; it becomes an exception here so that it
  // cannot pass for a payload.
  if (value.is_discarded()) throw SocketProtocolError(std::string("invalid JSON in ") + what);
  return value;
}

// These names stand for the connection's own life cycle, so a server event using one could be
// mistaken for it.
bool isReservedEventName(const std::string& name) {
  static constexpr std::array<std::string_view, 6> kReserved = {
      "connect", "connect_error", "disconnect", "disconnecting", "newListener", "removeListener"};
  for (auto r : kReserved)
    if (name == r) return true;
  return false;
}

// Callers rely on this check: after it an event's first element can be read as a string, and an
// ack or connectError packet surely has data.
void checkPayload(const SocketPacket& p) {
  const auto& d = p.data;
  bool ok = false;
  switch (p.type) {
    case SocketPacketType::connect: ok = !d || d->is_object(); break;
    case SocketPacketType::disconnect: ok = !d; break;
    case SocketPacketType::connectError: ok = d && (d->is_string() || d->is_object()); break;
    case SocketPacketType::event:
    case SocketPacketType::binaryEvent:
      // The order matters: each test makes the next one valid, since element 0 may be read only
      // from a non-empty array.
      ok = d && d->is_array() && !d->empty() && (*d)[0].is_string() &&
           !isReservedEventName((*d)[0].get<std::string>());
      break;
    case SocketPacketType::ack:
    case SocketPacketType::binaryAck: ok = d && d->is_array(); break;
  }
  if (!ok) throw SocketProtocolError("payload not allowed for packet type " + std::to_string(int(p.type)));
}

bool isBinary(SocketPacketType t) { return t == SocketPacketType::binaryEvent || t == SocketPacketType::binaryAck; }

// Reads a run of digits at `pos` (at most 15, so the value fits); nullopt when there is none.
std::optional<std::int64_t> readNumber(std::string_view s, size_t& pos) {
  const size_t start = pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && pos - start < 15) ++pos;
  // With 16 digits the first 15 are read and pos stays on the last, which lets the caller notice
  // the excess.
  if (pos == start) return std::nullopt;
  return std::stoll(std::string(s.substr(start, pos - start)));
}

}  // namespace

std::string encodeEnginePacket(const EnginePacket& packet) {
  // The enum's values are the wire characters themselves, so a message packet with data 2["hi"]
  // becomes 42["hi"].
  return std::string(1, static_cast<char>(packet.type)) + packet.data;
}

EnginePacket decodeEnginePacket(std::string_view frame) {
  if (frame.empty()) throw SocketProtocolError("empty Engine.IO frame");
  const char t = frame[0];
  if (t < '0' || t > '6') throw SocketProtocolError(std::string("unknown Engine.IO packet type '") + t + "'");
  return {static_cast<EnginePacketType>(t), std::string(frame.substr(1))};
}

EngineHandshake parseEngineHandshake(std::string_view text) {
  const json j = parseJson(text, "open packet");
  if (!j.is_object() || !j.contains("sid") || !j["sid"].is_string())
    throw SocketProtocolError("open packet without a session id");
  EngineHandshake h;
  h.sid = j["sid"].get<std::string>();
  // A missing key keeps the default from EngineHandshake, while a present one must be a positive
  // whole number: 0, -5 and 2.5 all throw.
  auto millis = [&](const char* key, std::chrono::milliseconds fallback) {
    if (!j.contains(key)) return fallback;
    if (!j[key].is_number_unsigned() && !j[key].is_number_integer())
      throw SocketProtocolError(std::string("open packet: ") + key + " is not a number");
    const auto v = j[key].get<std::int64_t>();
    if (v <= 0) throw SocketProtocolError(std::string("open packet: ") + key + " is not positive");
    return std::chrono::milliseconds(v);
  };
  h.pingInterval = millis("pingInterval", h.pingInterval);
  h.pingTimeout = millis("pingTimeout", h.pingTimeout);
  // Unlike the timings, a maxPayload of another type is ignored and the default stays.
  if (j.contains("maxPayload") && j["maxPayload"].is_number_integer()) h.maxPayload = j["maxPayload"].get<std::int64_t>();
  return h;
}

// Event "hi" with argument 1, namespace "/all" and id 7 gives 2/all,7["hi",1]; in the namespace
// "/" it is 27["hi",1].
std::string encodeSocketPacket(const SocketPacket& packet) {
  std::string out = std::to_string(static_cast<int>(packet.type));
  if (isBinary(packet.type)) out += std::to_string(packet.attachments) + "-";
  if (!packet.nsp.empty() && packet.nsp != "/") out += packet.nsp + ",";
  if (packet.id) out += std::to_string(*packet.id);
  if (packet.data) out += dumpJson(*packet.data);
  return out;
}

// Reads the parts from left to right with pos. For 2/all,7["hi",1] the type is 2, the comma at
// index 5 ends the namespace "/all", the id 7 is at index 6 and the JSON starts at index 7.
SocketPacket decodeSocketPacket(std::string_view s) {
  if (s.empty() || s[0] < '0' || s[0] > '6') throw SocketProtocolError("unknown Socket.IO packet type");
  SocketPacket p;
  p.type = static_cast<SocketPacketType>(s[0] - '0');
  size_t pos = 1;
  if (isBinary(p.type)) {
    const auto n = readNumber(s, pos);
    if (!n || pos >= s.size() || s[pos] != '-') throw SocketProtocolError("binary packet without attachment count");
    p.attachments = static_cast<int>(*n);
    ++pos;
  }
  if (pos < s.size() && s[pos] == '/') {
    // The comma may be missing when nothing follows: 0/all is a connect packet whose namespace
    // runs to the end.
    const size_t comma = s.find(',', pos);
    const size_t end = comma == std::string_view::npos ? s.size() : comma;
    p.nsp = std::string(s.substr(pos, end - pos));
    pos = comma == std::string_view::npos ? s.size() : comma + 1;
  }
  // No packet type allows a bare number as payload, so a digit here belongs to an acknowledgement
  // id.
  if (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    p.id = readNumber(s, pos);
    if (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])))
      throw SocketProtocolError("acknowledgement id too long");
  }
  if (pos < s.size()) p.data = parseJson(s.substr(pos), "Socket.IO packet");
  checkPayload(p);
  return p;
}

SocketPacket makeEventPacket(std::string nsp, const std::string& event, const nlohmann::json& args,
                             std::optional<std::int64_t> ackId) {
  json data = json::array({event});
  // An array is spread into separate arguments: [1,2] for "move" gives ["move",1,2], while {"a":1}
  // gives ["move",{"a":1}]. To send an array as one argument, wrap it in another array.
  if (args.is_array()) {
    for (const auto& a : args) data.push_back(a);
  } else {
    data.push_back(args);
  }
  return {SocketPacketType::event, std::move(nsp), ackId, std::move(data), 0};
}

SocketAddress parseSocketAddress(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) throw SocketProtocolError("socket address without a scheme");
  std::string scheme(url.substr(0, sep));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string wsScheme;
  if (scheme == "http" || scheme == "ws") wsScheme = "ws";
  else if (scheme == "https" || scheme == "wss") wsScheme = "wss";
  else throw SocketProtocolError("unsupported socket address scheme: " + scheme);

  std::string_view rest = url.substr(sep + 3);
  // The host ends at the first of the three marks, so host?x=1 also works and gets the namespace
  // "/".
  const size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    throw SocketProtocolError("socket address without a plain host");
  rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
  // The fragment is cut off before the query is looked for, so a question mark inside it does not
  // count.
  rest = rest.substr(0, rest.find('#'));
  const size_t q = rest.find('?');
  std::string path(rest.substr(0, q));
  const std::string_view query = q == std::string_view::npos ? std::string_view{} : rest.substr(q + 1);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";

  std::string engine = wsScheme + "://" + std::string(authority) + "/socket.io/?EIO=4&transport=websocket";
  if (!query.empty()) engine += "&" + std::string(query);
  return {std::move(engine), std::move(path)};
}

}  // namespace vokra
