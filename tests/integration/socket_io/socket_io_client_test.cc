/*
 * Drives the socket client against a peer server and checks both what the client reports and what
 * the peer recorded. Each test starts its own peer, while a fake environment supplies the address,
 * the user and the online state, which tests change under a live client. A connect hands out a
 * reference token, the heartbeat runs while references are held, and a heartbeat tick also reopens
 * a socket that the server has put out of its namespace. Tests wait with a bounded condition for
 * what must happen and iterate the loop for a fixed time for what must not.
 */
#include "app/socket_io/socket_io_client.h"

#include <gtest/gtest.h>

#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"
#include "tests/support/socket_peer.h"

using namespace vokra;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Turns the loop's time-out exception into false, so that a test can assert on the result and add
// its own message. Other exceptions still pass through.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 8s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

// Keeps the notices in order of arrival, so that tests can compare the whole sequence as well as
// count one kind.
struct RecordingListener : SocketStatusListener {
  std::vector<std::string> calls;
  void onConnected() override { calls.push_back("connected"); }
  void onDisconnected() override { calls.push_back("disconnected"); }
  int count(const std::string& what) const { return static_cast<int>(std::count(calls.begin(), calls.end(), what)); }
};

class SocketIoClientTest : public testing::Test {
 protected:
  void SetUp() override {
    VOKRA_REQUIRE_SOCKET_PEER();
    // peerEnv() is asked here and not in a constructor, where a derived fixture's override would
    // not be called yet.
    peer = std::make_unique<test::SocketPeer>(peerEnv());
    env = std::make_shared<test::FakeSocketEnvironment>(peer->url());
    client = std::make_unique<SocketIoClient>(env, timings);
    client->addSocketStatusListener(&listener);
  }
  virtual std::map<std::string, std::string> peerEnv() { return {}; }

  // Ends when the client has answered with a token, which says nothing about the connection: even
  // a server that is silent yields one. Tests that need the connection go on to wait for it.
  SocketReference connect() { return test::runUntilComplete(client->connect()); }
  size_t heartbeats() const { return peer->count("event", "heartBeat"); }
  // Waits for the server's record of the announcement too, since the client can count as connected
  // before that has arrived. One announcement is enough, so tests of a reconnection compare counts
  // instead.
  bool connectedOnce() {
    return waitFor([&] { return client->isConnected() && peer->count("event", "reportUser") >= 1; });
  }

  // The short values let ticks and reconnections happen several times within a test's waits. The
  // last one limits an attempt to connect, and the time-out test lowers it to 300 ms.
  SocketClientTimings timings{100ms, 50ms, 200ms, 5s};
  std::unique_ptr<test::SocketPeer> peer;
  std::shared_ptr<test::FakeSocketEnvironment> env;
  RecordingListener listener;
  // Declared last and therefore destroyed first, while the listener it was given by address, the
  // environment and the peer still exist.
  std::unique_ptr<SocketIoClient> client;
};

TEST_F(SocketIoClientTest, ConnectsToNamespaceAllOverWebSocketWithTheClientHeaders) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());

  const auto connections = peer->records("connection");
  ASSERT_EQ(connections.size(), 1u) << "no connection to any other namespace";
  const auto& c = connections[0];
  EXPECT_EQ(c["nsp"], "/all");
  EXPECT_EQ(c["transport"], "websocket");
  EXPECT_EQ(c["headers"]["x-qwnt-client"], "test-client-key-0123456789abc");
  EXPECT_EQ(c["headers"]["x-client-platform"], "Linux");
  EXPECT_EQ(c["headers"]["x-client-version"], "42");
  // A start over another transport with a later upgrade would show up in these records.
  for (const auto& e : peer->records("engine")) EXPECT_EQ(e["transport"], "websocket");

  const auto reports = peer->records("event", "reportUser");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["args"], json::array({"u1"}));
  EXPECT_EQ(listener.calls, std::vector<std::string>{"connected"});
}

// Two connects bring the count to 2 and each token gives one back. The step to 1 leaves everything
// running; the step to 0 stops the heartbeat and closes the socket.
TEST_F(SocketIoClientTest, HeartbeatRunsWhileAnyHolderRemainsAndStopsWithTheLast) {
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(client->referenceCount(), 2);
  ASSERT_TRUE(connectedOnce());
  ASSERT_TRUE(waitFor([&] { return heartbeats() >= 2; }));
  EXPECT_EQ(peer->records("event", "heartBeat")[0]["args"], json::array({""}));

  client->disconnect(first);
  EXPECT_FALSE(first) << "the token is used up";
  EXPECT_EQ(client->referenceCount(), 1);
  EXPECT_TRUE(client->isHeartbeatRunning());
  const size_t before = heartbeats();
  // Two more beats are asked for, since one may already have been on its way when the first holder
  // left.
  ASSERT_TRUE(waitFor([&] { return heartbeats() >= before + 2; })) << "heartbeats go on for the other holder";
  EXPECT_EQ(peer->count("connection"), 1u) << "both holders share one connection";

  client->disconnect(first);  // the same holder again: nothing changes
  EXPECT_EQ(client->referenceCount(), 1);

  client->disconnect(second);
  EXPECT_EQ(client->referenceCount(), 0);
  EXPECT_FALSE(client->isHeartbeatRunning());
  EXPECT_FALSE(client->isConnected());
  ASSERT_TRUE(waitFor([&] { return peer->count("disconnect") == 1; }));
  EXPECT_EQ(peer->records("disconnect")[0]["reason"], "client namespace disconnect");
  // Counted once the server has seen the leave: beats sent before it on the same connection have
  // arrived by then, so the number must stay as it is.
  const size_t after = heartbeats();
  test::iterateFor(400ms);
  EXPECT_EQ(heartbeats(), after);
  EXPECT_EQ(peer->count("connection"), 1u) << "the closed socket stays closed";
}

TEST_F(SocketIoClientTest, HeartbeatPausesWhileTheDeviceIsOffline) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(waitFor([&] { return heartbeats() >= 2; }));
  env->online = false;
  // Waiting on the number of checks instead of a fixed time makes sure that the offline state was
  // really looked at before the beats are counted.
  const int checks = env->onlineChecks;
  ASSERT_TRUE(waitFor([&] { return env->onlineChecks >= checks + 2; }));  // a tick that saw the device offline
  test::iterateFor(150ms);  // a heartbeat sent just before reaches the server
  const size_t offline = heartbeats();
  test::iterateFor(400ms);
  EXPECT_EQ(heartbeats(), offline);
  env->online = true;
  // Nothing calls connect() again, so the ticks must have gone on while the device was offline.
  ASSERT_TRUE(waitFor([&] { return heartbeats() >= offline + 2; }));
}

TEST_F(SocketIoClientTest, ServerDropReconnectsAndAnnouncesTheUserAgain) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());
  // "kick" leaves the namespace from the server side (only the heartbeat re-opens); "close" cuts the
  // transport (the socket's own reconnection re-opens).
  for (const char* mode : {"kick", "close"}) {
    SCOPED_TRACE(mode);
    const int connectedBefore = listener.count("connected");
    const size_t reportsBefore = peer->count("event", "reportUser");
    peer->control(std::string("/drop?mode=") + mode);
    // The client starts with one connected notice, and each finished round adds one of both kinds.
    // Equal counts therefore mean that this drop was noticed: 1 and 1 in the kick round, 2 and 2
    // in the close round.
    ASSERT_TRUE(waitFor([&] { return listener.count("disconnected") == connectedBefore; }));
    ASSERT_TRUE(waitFor([&] { return listener.count("connected") == connectedBefore + 1; }));
    EXPECT_TRUE(client->isConnected());
    ASSERT_TRUE(waitFor([&] { return peer->count("event", "reportUser") == reportsBefore + 1; }));
  }
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"connected", "disconnected", "connected", "disconnected",
                                                       "connected"}));
  // The first connection and one for each of the two drops.
  EXPECT_EQ(peer->count("connection"), 3u);
}

TEST_F(SocketIoClientTest, TheTickThatReopensTheSocketBeatsAsItConnects) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());
  peer->control("/drop?mode=kick");  // a server-side leave: only a heartbeat tick reopens
  ASSERT_TRUE(waitFor([&] { return peer->count("connection") == 2 && peer->count("event", "reportUser") == 2; }));
  const auto reopened = peer->records("connection").back()["id"];
  std::vector<std::string> events;
  // The peer's records still hold the events of the first connection, so the new ones are picked
  // by the id of the reopened connection.
  for (const auto& e : peer->records("event"))
    if (e["id"] == reopened) events.push_back(e["event"]);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "heartBeat") << "the reopening tick's beat goes out on connecting, before any later tick";
}

TEST_F(SocketIoClientTest, ServerEventsReachTheCallbacksUntilDispose) {
  std::vector<std::string> got;
  // The letter in front of each entry shows which callback ran, so got also proves the order of
  // the calls.
  client->addSocketEventListener([&](const std::string& e, const json& args) { got.push_back("a:" + e + args.dump()); });
  const auto second =
      client->addSocketEventListener([&](const std::string& e, const json& args) { got.push_back("b:" + e + args.dump()); });
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());

  // Goes out before the expected event on the same connection; if it were passed on, it would fill
  // got first and fail the comparison.
  peer->emit("somethingElse", json::array({1}));  // not for the callbacks
  peer->emit("persistentMsgCount", json::array({7}));
  ASSERT_TRUE(waitFor([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<std::string>{"a:persistentMsgCount[7]", "b:persistentMsgCount[7]"}));

  client->removeSocketEventListener(second);
  peer->emit("inviteYouToGame", json::array({json{{"from", "u9"}}, "battle"}));
  ASSERT_TRUE(waitFor([&] { return got.size() == 3; }));
  EXPECT_EQ(got.back(), R"(a:inviteYouToGame[{"from":"u9"},"battle"])");

  client->dispose();
  EXPECT_EQ(client->socket(), nullptr);
  EXPECT_FALSE(client->isConnected());
  // The id 0 means that nothing was registered.
  EXPECT_EQ(client->addSocketEventListener([&](const std::string&, const json&) { got.push_back("late"); }), 0u);
  ASSERT_TRUE(waitFor([&] { return peer->count("disconnect") == 1; }));
  peer->emit("persistentMsgCount", json::array({8}));
  test::iterateFor(300ms);
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(listener.calls, std::vector<std::string>{"connected"}) << "no disconnect notice after dispose";
  EXPECT_FALSE(test::runUntilComplete(client->connect())) << "a disposed client opens nothing";
  const size_t beats = heartbeats();
  test::iterateFor(300ms);
  EXPECT_EQ(heartbeats(), beats);
  EXPECT_EQ(peer->count("connection"), 1u);
}

TEST_F(SocketIoClientTest, GuestAndOfflineMakeNoConnection) {
  env->login("guest");
  auto guest = connect();
  EXPECT_FALSE(guest);
  EXPECT_EQ(client->socket(), nullptr);
  env->login("u1");
  env->online = false;
  auto offline = connect();
  EXPECT_FALSE(offline);
  EXPECT_EQ(client->referenceCount(), 0);
  test::iterateFor(300ms);
  // An engine record would appear even if no namespace were joined, so zero rules out a bare
  // transport as well.
  EXPECT_EQ(peer->count("engine"), 0u);
  EXPECT_EQ(client->socket(), nullptr);
}

TEST_F(SocketIoClientTest, OnlyTheHolderItselfGivesAReferenceBack) {
  auto held = connect();
  ASSERT_TRUE(connectedOnce());
  env->online = false;
  auto offline = connect();  // got no reference
  client->disconnect(offline);
  EXPECT_EQ(client->referenceCount(), 1) << "someone else's reference survives";
  EXPECT_TRUE(client->isHeartbeatRunning());
  env->online = true;

  // A reset drops every reference: the old holder's later disconnect changes nothing, and the next
  // connect opens a fresh socket that announces the new user.
  client->reset();
  EXPECT_EQ(client->referenceCount(), 0);
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(client->socket(), nullptr);
  ASSERT_TRUE(waitFor([&] { return peer->count("disconnect") == 1; }));
  env->login("u2");
  // The returned token is dropped at once, yet the count below is 1: a reference ends with
  // disconnect or reset, not with the lifetime of its token.
  ASSERT_TRUE(connect());
  // If the old token still counted, this call would take the new holder's reference and bring the
  // count to 0.
  client->disconnect(held);
  EXPECT_EQ(client->referenceCount(), 1);
  ASSERT_TRUE(waitFor([&] { return peer->count("event", "reportUser") == 2; }));
  EXPECT_EQ(peer->records("event", "reportUser")[1]["args"], json::array({"u2"}));
  EXPECT_EQ(peer->count("connection"), 2u);
}

TEST_F(SocketIoClientTest, GamesEmitAndListenOnTheSameSocket) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());
  auto* socket = client->socket();
  ASSERT_NE(socket, nullptr);

  std::vector<json> started;
  // The handler gets the event's arguments as one array, so at(0) is room1. It answers only if an
  // acknowledgement was asked for, as ack can be empty.
  auto sub = socket->on("battleStart", [&](const json& args, const SocketIoSocket::Ack& ack) {
    started.push_back(args);
    if (ack) ack(json::array({"ready", args.at(0)}));
  });
  // The encoded part is the JSON array of the event's arguments, with room1 as its one element.
  peer->control("/emitWithAck?event=battleStart&args=%5B%22room1%22%5D");
  ASSERT_TRUE(waitFor([&] { return peer->count("ack") == 1; }));
  EXPECT_EQ(started, std::vector<json>{json::array({"room1"})});
  EXPECT_EQ(peer->records("ack")[0]["reply"], json::array({"ready", "room1"}));

  std::optional<json> reply;
  socket->emit("move", json::array({3, "left"}), [&](const json& args) { reply = args; });
  ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
  // The peer answers with an object around the arguments it received, so the values have made the
  // trip in both directions.
  EXPECT_EQ(*reply, json::array({json{{"echo", json::array({3, "left"})}}}));
  EXPECT_EQ(peer->records("event", "move")[0]["args"], json::array({3, "left"}));
}

// A server that pings every 100 ms and gives up after 200 ms without an answer.
class SocketIoClientFastPingTest : public SocketIoClientTest {
  std::map<std::string, std::string> peerEnv() override {
    return {{"PEER_PING_INTERVAL", "100"}, {"PEER_PING_TIMEOUT", "200"}};
  }
};

TEST_F(SocketIoClientFastPingTest, AnswersPingsSoTheServerKeepsTheConnection) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());
  // Four times the 300 ms after which a client that never answers would be given up, so a missing
  // answer would show as a disconnect.
  test::iterateFor(1200ms);
  EXPECT_EQ(peer->count("disconnect"), 0u);
  EXPECT_EQ(peer->count("connection"), 1u);
  EXPECT_EQ(listener.calls, std::vector<std::string>{"connected"});
}

TEST_F(SocketIoClientFastPingTest, ASilentServerCountsAsLostAndIsReopenedWhenItAnswersAgain) {
  ASSERT_TRUE(connect());
  ASSERT_TRUE(connectedOnce());
  std::vector<std::string> reasons;
  // The status listener's notice carries no reason, so the reason is taken from the socket itself.
  auto sub = client->socket()->disconnectedSignal().listen([&](const std::string& r) { reasons.push_back(r); });
  peer->pause();
  // No ping within interval + time-out (300 ms): the connection counts as lost.
  ASSERT_TRUE(waitFor([&] { return listener.count("disconnected") == 1; }, 3s));
  EXPECT_FALSE(client->isConnected());
  EXPECT_EQ(reasons, std::vector<std::string>{"ping timeout"});
  peer->resume();
  // No one calls connect() here; the client finds its way back by itself.
  ASSERT_TRUE(waitFor([&] { return listener.count("connected") == 2; }));
  ASSERT_TRUE(waitFor([&] { return peer->count("event", "reportUser") == 2; }));
}

TEST_F(SocketIoClientTest, AttemptsThatTimeOutAreAbandonedUntilTheServerAnswers) {
  // Replaces the client from SetUp before it was used, so the listener has to be added again. With
  // 300 ms instead of 5 s for an attempt, two time-outs fit into the wait below.
  client = std::make_unique<SocketIoClient>(env, SocketClientTimings{100ms, 50ms, 200ms, 300ms});
  client->addSocketStatusListener(&listener);
  peer->pause();
  ASSERT_TRUE(connect());
  std::vector<std::string> failures;
  auto onTimeout = client->socket()->connectTimeoutSignal().listen([&] { failures.push_back("timeout"); });
  ASSERT_TRUE(waitFor([&] { return failures.size() >= 2; }));
  EXPECT_TRUE(listener.calls.empty());
  peer->resume();
  ASSERT_TRUE(connectedOnce());
  // Leaves time for a late connection of an abandoned attempt to show up before the counts are
  // checked.
  test::iterateFor(300ms);
  EXPECT_EQ(listener.calls, std::vector<std::string>{"connected"});
  EXPECT_EQ(peer->count("connection"), 1u) << "only the last attempt joins the namespace";
  EXPECT_EQ(peer->count("event", "reportUser"), 1u);
}

TEST_F(SocketIoClientTest, ASocketReopenedAtOnceIgnoresItsAbandonedAttempt) {
  // A bare socket without the client around it, so that no heartbeat has a part in the result.
  SocketIoSocket socket({peer->url(), {}});
  std::vector<std::string> errors;
  auto onError = socket.connectErrorSignal().listen([&](const std::string& e) { errors.push_back(e); });
  socket.connect();
  socket.disconnect();  // abandons the upgrade under way
  socket.connect();
  ASSERT_TRUE(waitFor([&] { return socket.connected(); }));
  // The message after the expectation is built only when it fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

class SocketIoRefusingServerTest : public SocketIoClientTest {
  std::map<std::string, std::string> peerEnv() override { return {{"PEER_REFUSE", "1"}}; }
};

TEST_F(SocketIoRefusingServerTest, ARefusedNamespaceIsReportedAndNotRetriedBySocketItself) {
  SocketIoSocket socket({peer->url(), {}, true, -1, 20ms, 50ms});
  std::vector<std::string> errors;
  int attempts = 0;
  auto onError = socket.connectErrorSignal().listen([&](const std::string& e) { errors.push_back(e); });
  auto onAttempt = socket.reconnectAttemptSignal().listen([&](int) { ++attempts; });
  socket.connect();
  ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
  // Many times the 20 ms and 50 ms given to the socket, so a retry of its own would show in
  // attempts.
  test::iterateFor(300ms);
  EXPECT_EQ(errors, std::vector<std::string>{"Not authorized"});
  EXPECT_EQ(attempts, 0);
  EXPECT_FALSE(socket.connected());
  EXPECT_FALSE(socket.active());
}

}  // namespace
