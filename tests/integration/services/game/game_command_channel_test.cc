/*
 * Drives GameCommandChannel through a real SocketIoClient against a GamePeer server. Commands
 * travel from channel to client to peer, where the tests read them back; events sent with emitTo()
 * travel the other way into the handlers set on the channel. What the channel and client do in
 * between, such as queueing or dropping a payload, is seen in the captured log messages and in
 * pending(). Nothing moves unless the loop is run, so each step waits for a condition on either
 * side. Handlers are set before open(), and a test waits until the peer knows the user before it
 * addresses that user.
 */
#include "app/services/game/game_command_channel.h"

#include <gtest/gtest.h>

#include "app/services/game/game_payloads.h"
#include "app/util/logger.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/game_peer.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Turns the loop's timeout into false, so that ASSERT_TRUE reports the waiting line. Other
// exceptions pass through.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 8s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

// One learner's app: its own socket client logged in as `user`.
struct Player {
  // The environment is shared with the client, so a test can change it later, as the offline test
  // does with `online`. The login comes before the client is built.
  Player(const std::string& url, const std::string& user) : env(std::make_shared<test::FakeSocketEnvironment>(url)) {
    env->login(user);
    client = std::make_unique<SocketIoClient>(env, SocketClientTimings{5s, 50ms, 200ms, 5s});
  }
  std::shared_ptr<test::FakeSocketEnvironment> env;
  std::unique_ptr<SocketIoClient> client;
};

class GameCommandChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    VOKRA_REQUIRE_SOCKET_PEER();
    peer = std::make_unique<test::GamePeer>();
    // Listening starts before a test creates its client, so messages from the very first
    // connection attempt are kept too. Other levels are dropped.
    logSub = appLogger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
      if (e.level == LogLevel::debug) debugs.push_back(e.message);
    });
  }
  // Only constructs the channel. A test can set handlers or queue commands before open() starts
  // the work.
  std::unique_ptr<GameCommandChannel> openChannel(Player& p, const GameProfile& profile = GameProfile::duel()) {
    auto channel = std::make_unique<GameCommandChannel>(*p.client, profile);
    return channel;
  }
  void open(GameCommandChannel& c) { test::runUntilComplete(c.open()); }
  // The client's own state is not enough: drop() and emitTo() address a user by name, so the peer
  // must also have received reportUser with that name.
  bool connected(Player& p, const std::string& user) {
    return waitUntil([&] {
      if (!p.client->isConnected()) return false;
      for (const auto& r : peer->records("event", "reportUser"))
        if (r["args"][0] == user) return true;
      return false;
    });
  }
  // Counts messages, not occurrences; a part of the message is enough to match.
  size_t warningsContaining(const std::string& text) const {
    return std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) { return w.find(text) != std::string::npos; });
  }

  std::unique_ptr<test::GamePeer> peer;
  std::vector<std::string> warnings, debugs;
  // Declared last and so destroyed first: the listener writes into the two vectors above, which
  // must outlive it.
  engine::Subscription logSub;
};

TEST_F(GameCommandChannelTest, EnvelopeKeepsItsKeyOrderAndARoomCommandBeforeTheFirstConnectArrivesAfterIt) {
  Player p(peer->url(), "u1");
  auto channel = openChannel(p);
  // The task is held while the command is sent, so the command finds no connection and has to be
  // queued.
  auto opening = channel->open();
  channel->enterGameHall("h1", std::nullopt);  // the page is faster than the connection
  EXPECT_EQ(channel->pending().size(), 1u);
  EXPECT_EQ(warningsContaining("SocketIoClient: 连接已断开，指令[ENTER_GAME_HALL]排队等待重连补发"), 1u);
  test::runUntilComplete(std::move(opening));
  ASSERT_TRUE(waitUntil([&] { return peer->commands("u1").size() == 1; }));
  EXPECT_TRUE(channel->pending().empty());
  // A missing room number is sent as an empty text, not left out, so the game's name keeps its
  // third place.
  EXPECT_EQ(peer->commands("u1")[0], json({{"system", "russia"}, {"cmd", "ENTER_GAME_HALL"}, {"args", {"h1", "", "russia"}}}));
  // json objects sort their keys, so the comparison above cannot see the order on the wire. The
  // raw text can.
  const std::string raw = peer->output();
  EXPECT_NE(raw.find(R"({"system":"russia","cmd":"ENTER_GAME_HALL","args":["h1","","russia"]})"), std::string::npos)
      << "keys in the order system, cmd, args";
  ASSERT_TRUE(waitUntil([&] { return !peer->sentTo("u1", "enterWait").empty(); })) << "the reply reaches the peer's room";
}

TEST_F(GameCommandChannelTest, CommandsSentWhileDisconnectedGoOutInOrderAfterTheReconnect) {
  Player p(peer->url(), "u1");
  auto channel = openChannel(p, GameProfile::brick());
  int reconnects = 0;
  channel->whenConnected = [&] { ++reconnects; };
  open(*channel);
  ASSERT_TRUE(connected(p, "u1"));
  channel->createPrivateRoom("h1");
  ASSERT_TRUE(waitUntil([&] { return peer->commands("u1").size() == 1; }));
  // The profile supplies the game's name: "brick" here, where the duel profile sends "russia".
  EXPECT_EQ(peer->commands("u1")[0]["args"], json({"h1", "brick"}));

  peer->drop("u1");
  // Commands must wait until the client has noticed the loss; sent earlier, they might not be
  // queued.
  ASSERT_TRUE(waitUntil([&] { return !p.client->isConnected(); }));
  channel->sendUserCmd("START_EXERCISE");
  channel->sendUserCmd("GET_WORD_PACK", {0});
  channel->sendUserCmd("ANSWER", {0, "true", "apple"});
  EXPECT_EQ(channel->pending().size(), 3u);
  // Taken after the drop, so that earlier connections do not count as the reconnect.
  const int before = reconnects;
  ASSERT_TRUE(waitUntil([&] { return reconnects == before + 1; }));
  EXPECT_TRUE(channel->pending().empty());
  EXPECT_EQ(std::count(debugs.begin(), debugs.end(), "SocketIoClient: 重连后补发 3 条排队指令"), 1);
  // One command from before the drop and the three queued ones.
  ASSERT_TRUE(waitUntil([&] { return peer->commands("u1").size() == 4; }));
  EXPECT_EQ(peer->commandNames("u1"), (std::vector<std::string>{"CREATE_PRIVATE_ROOM", "START_EXERCISE", "GET_WORD_PACK", "ANSWER"}));
  // Argument types survive the queue: 0 stays a number and "true" stays a text.
  EXPECT_EQ(peer->commands("u1")[3]["args"], json({0, "true", "apple"}));
  ASSERT_TRUE(waitUntil([&] { return !peer->sentTo("u1", "wordPack").empty(); }));
  EXPECT_EQ(peer->sentTo("u1", "wordPack")[0]["args"][0][1].size(), 20u);
}

TEST_F(GameCommandChannelTest, OpeningTwiceLeavesOneHandlerPerNameAndClosingSendsLeaveHall) {
  Player p(peer->url(), "u1");
  std::vector<std::string> calls;
  auto first = openChannel(p);
  first->setHandler("roomId", [&](const json&) { calls.push_back("first"); });
  open(*first);
  ASSERT_TRUE(connected(p, "u1"));
  auto second = openChannel(p);
  second->setHandler("roomId", [&](const json&) { calls.push_back("second"); });
  open(*second);
  // Both channels share one client, and each open one holds a reference to it.
  EXPECT_EQ(p.client->referenceCount(), 2);
  peer->emitTo("u1", "roomId", {101});
  ASSERT_TRUE(waitUntil([&] { return !calls.empty(); }));
  // Time for a second handler to run as well; without it, a double delivery would go unnoticed.
  test::iterateFor(100ms);
  EXPECT_EQ(calls, std::vector<std::string>{"second"});

  EXPECT_TRUE(p.client->inRussiaGame());
  // Closing sends LEAVE_HALL, ends the game state and gives back one reference. The connection
  // stays up for the first channel.
  second->close();
  EXPECT_FALSE(p.client->inRussiaGame());
  EXPECT_EQ(p.client->referenceCount(), 1);
  ASSERT_TRUE(waitUntil([&] { return peer->commandNames("u1") == std::vector<std::string>{"LEAVE_HALL"}; }));
  EXPECT_EQ(peer->commands("u1")[0]["args"], json::array());
  // The first channel is still open, but its replaced handler does not come back.
  peer->emitTo("u1", "roomId", {102});
  test::iterateFor(150ms);
  EXPECT_EQ(calls.size(), 1u) << "no handler is left after closing";

  first.reset();  // the destructor closes; the last reference takes the connection down
  EXPECT_EQ(p.client->referenceCount(), 0);
  ASSERT_TRUE(waitUntil([&] { return peer->commandNames("u1").size() == 2 && peer->count("disconnect") == 1; }));
}

TEST_F(GameCommandChannelTest, OfflineEntryQueuesAndInstallsHandlersAtTheFirstConnect) {
  Player p(peer->url(), "u1");
  p.env->online = false;
  auto channel = openChannel(p);
  int rooms = 0;
  channel->setHandler("roomId", [](const json& v) { return game::readRoomId(v, false); }, [&](int) { ++rooms; });
  open(*channel);
  // open() finishes even when offline: it leaves no socket, and so nothing to install handlers on
  // yet.
  EXPECT_EQ(p.client->socket(), nullptr);
  EXPECT_FALSE(channel->handlersInstalled());
  channel->enterGameHall("h1", 7);
  p.env->online = true;
  auto other = test::runUntilComplete(p.client->connect());  // another screen brings the connection up
  // One reply proves two things: the queued command went out, and the handler was in place in time
  // for the answer.
  ASSERT_TRUE(waitUntil([&] { return rooms == 1; }));
  EXPECT_TRUE(channel->handlersInstalled());
  EXPECT_EQ(peer->commands("u1")[0]["args"], json({"h1", "7", "russia"}));
  channel->close();
  p.client->disconnect(other);
}

TEST_F(GameCommandChannelTest, MalformedPayloadsOfEveryEventAreLoggedAndIgnored) {
  Player p(peer->url(), "u1");
  auto channel = openChannel(p);
  int handled = 0;
  // Generic, so that one counter serves every reader's result type. It runs only when the reader
  // returned a value.
  auto count = [&](const auto&) { ++handled; };
  using namespace game;
  const auto asText = [](const json& v) -> std::optional<std::string> { return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt; };
  // Accepts whatever arrives, for events whose payload is not looked at.
  const auto nothingRead = [](const json&) { return std::optional<bool>(true); };
  channel->setHandler("roomId", [](const json& v) { return readRoomId(v, false); }, count);
  channel->setHandler("enterWait", nothingRead, count);
  channel->setHandler("enterReady", nothingRead, count);
  channel->setHandler("enterRoom", readEnterRoom, count);
  channel->setHandler("userGameInfo", readUserGameInfo, count);
  channel->setHandler("leaveRoom", readLeaveRoom, count);
  channel->setHandler("userStarted", readUserId, count);
  channel->setHandler("sysCmd", readSysCmd, count);
  channel->setHandler("wordPack", readWordPack, count);
  channel->setHandler("gameNotInProgress", asText, count);
  channel->setHandler("forceClose", asText, count);
  channel->setHandler("opponentOffline", [](const json& v) { return payloadInt(v); }, count);
  channel->setHandler("opponentOnline", nothingRead, count);
  channel->setHandler("stackSync", readStackSync, count);
  channel->setHandler("gameResultNotice", asText, count);
  channel->setHandler("wordB", readWordB, count);
  channel->setHandler("giveProps", readGiveProps, count);
  channel->setHandler("propsUsed", readPropsUsed, count);
  channel->setHandler("loser", readUserId, count);
  channel->setHandler("scoreAdjust", readScoreAdjust, count);
  channel->setHandler("scoreAdjustPublic", readScoreAdjustPublic, count);
  channel->setHandler("noEnoughCowDung", [](const json& v) { return payloadInt(v); }, count);
  channel->setHandler("joinRoomFailed", asText, count);
  // A handler that throws is caught and logged, not let out of the socket callback.
  channel->setHandler("enterWait", [](const json&) { throw std::runtime_error("boom"); });
  open(*channel);
  ASSERT_TRUE(connected(p, "u1"));

  // These have no payload shape to violate, so the loop of bad payloads leaves them out.
  const std::vector<std::string> noShape = {"enterWait", "enterReady", "opponentOnline"};
  int sent = 0;
  for (const auto& event : GameProfile::duel().events) {
    if (std::find(noShape.begin(), noShape.end(), event) != noShape.end()) continue;
    for (const json& bad : {json::array({json({{"k", 1}})}), json::array({json::array()}), json::array({json({})})}) {
      peer->emitTo("u1", event, bad);
      ++sent;
    }
  }
  peer->emitTo("u1", "enterWait", json::array());
  ++sent;
  peer->emitTo("u1", "roomId", json::array({"12"}));  // a text for a number
  ++sent;
  peer->emitTo("u1", "roomId", json::array({12}));  // events arrive in order: this one comes last
  ASSERT_TRUE(waitUntil([&] { return handled > 0; }));
  EXPECT_EQ(handled, 1) << "no handler ran on a malformed payload";
  // All but one of the events sent are malformed: the enterWait one is readable but its handler
  // throws, which is logged under the other message below.
  EXPECT_EQ(warningsContaining("格式不符"), static_cast<size_t>(sent - 1));
  EXPECT_EQ(warningsContaining("游戏事件[enterWait]处理异常，已忽略: boom"), 1u);
  EXPECT_EQ(warningsContaining("解析 userGameInfo 异常"), 3u);
  EXPECT_TRUE(p.client->isConnected()) << "still alive and connected";
}

TEST_F(GameCommandChannelTest, TwoPlayersEnteringOneHallArePairedInOneRoom) {
  Player a(peer->url(), "u1");
  Player b(peer->url(), "u2");
  // Declared before the channels, so these outlive the handlers that write into them.
  struct Seen {
    std::optional<int> room;
    bool ready = false;
    std::optional<game::RoomPlayer> other;
  } seenA, seenB;
  auto wire = [](GameCommandChannel& c, Seen& seen) {
    c.setHandler("roomId", [](const json& v) { return game::readRoomId(v, false); }, [&](int r) { seen.room = r; });
    c.setHandler("enterReady", [&](const json&) { seen.ready = true; });
    c.setHandler("enterRoom", game::readEnterRoom, [&](const game::RoomPlayer& pl) { seen.other = pl; });
  };
  auto ca = openChannel(a);
  auto cb = openChannel(b);
  wire(*ca, seenA);
  wire(*cb, seenB);
  open(*ca);
  open(*cb);
  ASSERT_TRUE(connected(a, "u1") && connected(b, "u2"));
  ca->enterGameHall("h1", std::nullopt);
  // The first player must hold a room before the second enters, so that it is clear who waits and
  // who joins.
  ASSERT_TRUE(waitUntil([&] { return seenA.room.has_value(); }));
  cb->enterGameHall("h1", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return seenA.ready && seenB.ready && seenA.other && seenB.other; }));
  EXPECT_EQ(seenA.room, seenB.room);
  EXPECT_EQ(seenA.other->userId, "u2");
  EXPECT_EQ(seenB.other->userId, "u1");
  EXPECT_EQ(peer->sentTo("u1", "userGameInfo").size(), 2u);
}

}  // namespace
