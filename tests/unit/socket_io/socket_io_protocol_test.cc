/*
 * Pins the text form of the two packet layers, the address mapping and the reconnection delay. A
 * socket packet is a type digit, an attachment count with a dash for binary packets, a namespace
 * with a comma unless it is the main one, an ack id if there is one, and JSON. An engine packet
 * puts one more digit in front of that text. Input that breaks these rules has to end in
 * SocketProtocolError, so callers have one exception type to handle.
 */
#include "app/socket_io/socket_io_protocol.h"

#include <gtest/gtest.h>

#include "app/socket_io/socket_io_socket.h"

using namespace vokra;
using json = nlohmann::json;

namespace {

// One text and the packet it stands for, used in both directions. The last value of the packet is
// its attachment count: "51-/all,…" is type 5 with 1 attachment.
struct PacketCase {
  const char* name;
  std::string text;
  SocketPacket packet;
};

TEST(SocketIoProtocol, PacketsEncodeAndDecodeBothWays) {
  // In nlohmann JSON a braced list of pairs that start with text becomes an object, so
  // json{{"sid", "abc"}} is {"sid":"abc"}. Argument lists are spelled with json::array so that
  // they stay arrays.
  const std::vector<PacketCase> cases = {
      {"connect to a namespace", "0/all,", {SocketPacketType::connect, "/all", std::nullopt, std::nullopt, 0}},
      {"connect accepted", R"(0/all,{"sid":"abc"})",
       {SocketPacketType::connect, "/all", std::nullopt, json{{"sid", "abc"}}, 0}},
      {"main namespace is left out", "0", {SocketPacketType::connect, "/", std::nullopt, std::nullopt, 0}},
      {"disconnect", "1/all,", {SocketPacketType::disconnect, "/all", std::nullopt, std::nullopt, 0}},
      {"event with text", R"(2/all,["heartBeat",""])",
       {SocketPacketType::event, "/all", std::nullopt, json::array({"heartBeat", ""}), 0}},
      {"event asking for an ack", R"(2/all,12["reportUser","u1"])",
       {SocketPacketType::event, "/all", 12, json::array({"reportUser", "u1"}), 0}},
      {"event on the main namespace", R"(2["persistentMsgCount",7])",
       {SocketPacketType::event, "/", std::nullopt, json::array({"persistentMsgCount", 7}), 0}},
      {"ack", R"(3/all,12[{"ok":true}])", {SocketPacketType::ack, "/all", 12, json::array({json{{"ok", true}}}), 0}},
      {"connect error", R"(4/all,{"message":"Not authorized"})",
       {SocketPacketType::connectError, "/all", std::nullopt, json{{"message", "Not authorized"}}, 0}},
      {"binary event header", R"(51-/all,["file",{"_placeholder":true,"num":0}])",
       {SocketPacketType::binaryEvent, "/all", std::nullopt,
        json::array({"file", json{{"_placeholder", true}, {"num", 0}}}), 1}},
      {"Chinese text stays UTF-8", R"(2/all,["chat","你好"])",
       {SocketPacketType::event, "/all", std::nullopt, json::array({"chat", "你好"}), 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text has to be exactly what the encoder writes, since it is compared as well as parsed.
    // The main namespace is therefore "0" and not "0/,".
    EXPECT_EQ(encodeSocketPacket(c.packet), c.text);
    EXPECT_EQ(decodeSocketPacket(c.text), c.packet);
  }
}

// The exception type matters as much as the refusal: an error of the JSON library or of number
// parsing must not escape in its own type. The long ack id is past a signed 64-bit integer, 1e400
// is past the largest double (about 1.8e308), and the 100,000 nested arrays have to be refused
// without exhausting the stack.
TEST(SocketIoProtocol, MalformedPacketsAreRefused) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"unknown type", "9"},
      {"bad JSON", R"(2/all,["a",)"},
      {"event without a name", R"(2/all,[])"},
      {"event name not text", R"(2/all,[1,2])"},
      {"event payload not an array", R"(2/all,{"a":1})"},
      {"reserved event name", R"(2/all,["disconnect"])"},
      {"disconnect with payload", R"(1/all,{"a":1})"},
      {"connect with an array", R"(0/all,[1])"},
      {"connect error without payload", "4/all,"},
      {"ack without arguments", "3/all,5"},
      {"binary without attachment count", R"(5/all,["a"])"},
      {"ack id too long", R"(3/all,12345678901234567890[1])"},
      {"payload nested past any reader", R"(2/all,["a",)" + std::string(100'000, '[') + std::string(100'000, ']') + "]"},
      {"number past a double", R"(2/all,["a",1e400])"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(decodeSocketPacket(text), SocketProtocolError);
  }
}

// The first digit is the engine type and the rest is passed on untouched. In "42/all,["a"]" the 4
// is an engine message and the 2 begins a socket event; "40/all," likewise carries a connect. An
// empty text has no type digit, and 7 is not a known one.
TEST(SocketIoProtocol, EnginePackets) {
  EXPECT_EQ(encodeEnginePacket({EnginePacketType::pong, ""}), "3");
  EXPECT_EQ(encodeEnginePacket({EnginePacketType::message, R"(2/all,["a"])"}), R"(42/all,["a"])");
  EXPECT_EQ(decodeEnginePacket("2"), (EnginePacket{EnginePacketType::ping, ""}));
  EXPECT_EQ(decodeEnginePacket("40/all,"), (EnginePacket{EnginePacketType::message, "0/all,"}));
  EXPECT_THROW(decodeEnginePacket(""), SocketProtocolError);
  EXPECT_THROW(decodeEnginePacket("7x"), SocketProtocolError);

  const auto h = parseEngineHandshake(
      R"({"sid":"s1","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000000})");
  EXPECT_EQ(h.sid, "s1");
  EXPECT_EQ(h.pingInterval.count(), 300);
  EXPECT_EQ(h.pingTimeout.count(), 200);
  EXPECT_EQ(h.maxPayload, 1000000);
  // In order: an array where an object is needed, an object without a session id, an interval
  // given as text, a timeout of zero, and text that isn't JSON.
  for (const char* bad : {"[]", R"({"pingInterval":1})", R"({"sid":"s","pingInterval":"x"})",
                          R"({"sid":"s","pingTimeout":0})", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseEngineHandshake(bad), SocketProtocolError);
  }
}

// An array is spread into the arguments after the event name, while a single value such as 5
// becomes the only argument. An empty array leaves just the name. The optional last parameter is
// the ack id, written between the namespace and the payload.
TEST(SocketIoProtocol, EventPacketsCarryTheArgumentList) {
  EXPECT_EQ(encodeSocketPacket(makeEventPacket("/all", "heartBeat", json::array({""}))), R"(2/all,["heartBeat",""])");
  EXPECT_EQ(encodeSocketPacket(makeEventPacket("/all", "move", json::array({1, "a"}), 3)), R"(2/all,3["move",1,"a"])");
  EXPECT_EQ(encodeSocketPacket(makeEventPacket("/all", "one", 5)), R"(2/all,["one",5])");
  EXPECT_EQ(encodeSocketPacket(makeEventPacket("/all", "none", json::array())), R"(2/all,["none"])");
}

// The path of the address names the namespace and isn't part of the endpoint, which is /socket.io/
// in each row. http turns into ws and https into wss, the port is kept, a trailing slash is
// dropped, and a query of the address goes after the two fixed parameters.
TEST(SocketIoProtocol, AddressesMapToTheEngineEndpointAndNamespace) {
  const std::vector<std::tuple<const char*, const char*, SocketAddress>> cases = {
      {"production", "https://app.test/all", {"wss://app.test/socket.io/?EIO=4&transport=websocket", "/all"}},
      {"development port", "http://10.0.0.1:9191/all",
       {"ws://10.0.0.1:9191/socket.io/?EIO=4&transport=websocket", "/all"}},
      {"no path", "http://host", {"ws://host/socket.io/?EIO=4&transport=websocket", "/"}},
      {"trailing slash", "https://host/all/", {"wss://host/socket.io/?EIO=4&transport=websocket", "/all"}},
      {"query kept", "http://host/all?x=1", {"ws://host/socket.io/?EIO=4&transport=websocket&x=1", "/all"}},
      {"IPv6", "http://[::1]:9191/all", {"ws://[::1]:9191/socket.io/?EIO=4&transport=websocket", "/all"}},
  };
  for (const auto& [name, url, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parseSocketAddress(url), expected);
  }
  // Refused for a missing scheme, a scheme other than http or https, an empty host, and user
  // information before the host.
  for (const char* bad : {"host/all", "ftp://host/all", "http:///all", "http://user@host/all"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseSocketAddress(bad), SocketProtocolError);
  }
}

// The arguments are the attempt counted from 0, the base, the maximum, the jitter share and a
// random number from 0 up to 1. The delay doubles with each attempt: attempt 2 gives 1000 * 4 =
// 4000 ms, and attempt 3 would give 8000 ms but is held at 5000 ms.
TEST(SocketIoProtocol, ReconnectionBackoffGrowsToItsMaximumWithJitter) {
  using std::chrono::milliseconds;
  const milliseconds base{1000}, max{5000};
  // Without jitter: 1 s, 2 s, 4 s, then the maximum.
  EXPECT_EQ(reconnectionBackoff(0, base, max, 0, 0.3), milliseconds(1000));
  EXPECT_EQ(reconnectionBackoff(1, base, max, 0, 0.3), milliseconds(2000));
  EXPECT_EQ(reconnectionBackoff(2, base, max, 0, 0.3), milliseconds(4000));
  EXPECT_EQ(reconnectionBackoff(3, base, max, 0, 0.3), milliseconds(5000));
  // Doubling 500 times goes far beyond any integer type, so the limit has to hold without an
  // overflow on the way.
  EXPECT_EQ(reconnectionBackoff(500, base, max, 0, 0.3), milliseconds(5000));
  // With jitter 0.5 the delay moves by up to half of itself, either way, and never past the maximum.
  EXPECT_EQ(reconnectionBackoff(0, base, max, 0.5, 0.0), milliseconds(1000));
  EXPECT_EQ(reconnectionBackoff(0, base, max, 0.5, 0.4), milliseconds(800));   // even tenth: shorter
  EXPECT_EQ(reconnectionBackoff(0, base, max, 0.5, 0.3), milliseconds(1150));  // odd tenth: longer
  // The ninth tenth is odd and lengthens the delay, so the maximum has to be applied after the
  // jitter too.
  EXPECT_EQ(reconnectionBackoff(3, base, max, 0.5, 0.99), milliseconds(5000));
}

}  // namespace
