// The probes of the health check against the fake app server and the real socket.io peer: answers
// below 500 are reachable, an error status, a closed or unanswering port is an issue with the text
// cut to 50 characters; the socket probe gives back only its own reference; speech is absent. An
// offline device gets the four issues.

#include "app/services/integrity/service_probes.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/global.h"
#include "app/services/sync/network_util.h"
#include "app/socket_io/socket_io_client.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"
#include "tests/support/socket_peer.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::runUntilComplete;
namespace cat = integrity_category;

// The text after `head` in the only issue, checked to start with `head` and to hold 50 characters or fewer.
std::string probeIssueTail(const IntegrityCheckResult& r, const std::string& head) {
  // These are EXPECT checks because ASSERT cannot be used in a function that returns a value.
  // Without an issue the helper returns an empty string instead of indexing an empty vector.
  EXPECT_EQ(r.issues.size(), 1u);
  if (r.issues.empty()) return {};
  const std::string& d = r.issues[0].description;
  EXPECT_EQ(d.rfind(head, 0), 0u) << d;
  // The offset is capped at the description's length, because substr throws when it starts past
  // the end. A description shorter than the head thus gives an empty tail and a failed prefix
  // check.
  const std::string tail = d.substr(std::min(head.size(), d.size()));
  // The limit counts characters, not bytes: 50 Chinese characters take 150 bytes in UTF-8 and
  // still pass.
  EXPECT_LE(g_utf8_strlen(tail.c_str(), -1), 50) << tail;
  return tail;
}

// A base URL whose port nobody listens on any more: connecting is refused at once.
std::string closedPortUrl() {
  test::FakeAppServer gone;
  // The returned string is built before the local server is destroyed, so the URL outlives the
  // listener it names.
  return gone.baseUrl();
}

class FixedConnectivity : public ConnectivityService {
 public:
  explicit FixedConnectivity(std::vector<ConnectionKind> kinds) : _kinds(std::move(kinds)) {}
  // Each call returns a copy of the list given at construction, so repeated queries get the same
  // answer.
  Task<std::vector<ConnectionKind>> activeConnections() override { co_return _kinds; }

 private:
  std::vector<ConnectionKind> _kinds;
};

// A timer that cannot be set: the probe fails after it took its reference.
class BrokenScheduler final : public Scheduler {
 public:
  ScheduledCall callAfter(std::chrono::milliseconds, std::function<void()>) override {
    // The exception leaves the call itself and no timer is created. Its text is expected again at
    // the end of the issue's description.
    throw std::runtime_error("定时器不可用");
  }
};

TEST(ServiceProbes, TheBackendIsReachableBelowStatus500) {
  test::FakeAppServer server;
  struct Case {
    int status;
    bool issue;
  };
  // The cases lie on both sides of the limit: 404 is still an answer from a reachable server,
  // while 503 counts as a failure.
  for (const Case c : {Case{200, false}, Case{404, false}, Case{503, true}}) {
    SCOPED_TRACE(c.status);
    server.on("GET", "/getGameHallData.do", [&](const test::RecordedRequest&) { return FakeReply::withStatus(c.status); });
    IntegrityCheckResult r;
    runUntilComplete(probeBackendServer(r, server.baseUrl()));
    // This has to be an ASSERT, because the lines below index the first issue.
    ASSERT_EQ(r.hasIssue(cat::backendServer), c.issue);
    EXPECT_TRUE(r.errors.empty());
    if (!c.issue) continue;
    EXPECT_EQ(r.issues[0].title, "后端服务器连接失败");
    // Only the checks inside the helper matter here, so the returned tail is dropped.
    probeIssueTail(r, "无法连接到后端服务器: ");
  }
  // The probe sends none of the app's own headers.
  for (const auto& req : server.requestsTo("/getGameHallData.do")) EXPECT_FALSE(req.header("X-Client-Platform"));
}

TEST(ServiceProbes, AnUnansweringPortIsGivenUpAfterTheFiveSecondConnectTimeout) {
  test::UnansweredPort port;
  IntegrityCheckResult r;
  const auto started = std::chrono::steady_clock::now();
  // The 30 s limit lies well above the 9 s bound below, so a probe that gives up too late fails on
  // its measured time and not on the wait.
  runUntilComplete(probeBackendServer(r, port.baseUrl()), 30s);
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound rules out a connection refused at once, and the upper bound leaves room for a
  // slow machine around the five seconds.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 9s);
  ASSERT_TRUE(r.hasIssue(cat::backendServer));
  EXPECT_TRUE(r.errors.empty());
  const std::string tail = probeIssueTail(r, "无法连接到后端服务器: ");
  // The text tells a timeout apart from other ways of failing to connect.
  EXPECT_NE(tail.find("connection timeout"), std::string::npos) << tail;
}

TEST(ServiceProbes, AnOfflineDeviceGetsTheFourIssuesWithoutTouchingTheSocket) {
  NetworkUtil network(std::make_shared<FixedConnectivity>(std::vector<ConnectionKind>{ConnectionKind::none}));
  auto env = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9/all");
  // The socket environment has its own online flag, separate from the connectivity list given to
  // NetworkUtil, so both have to be set for an offline device.
  env->online = false;
  SocketIoClient socket(env);
  test::FakeScheduler clock;

  IntegrityCheckResult r;
  runUntilComplete(probeNetworkConnectivity(r, network));
  runUntilComplete(probeBackendServer(r, closedPortUrl()));
  bool done = false;
  // The task is started without blocking, because a probe waiting on the fake clock could not
  // finish until this test moves it. The first wait ends when the probe is done or has set a
  // timer, so either course gets past the advance.
  engine::startTask(probeGameServer(r, socket, clock), [&](std::exception_ptr) { done = true; });
  test::iterateUntil([&] { return done || clock.pending() > 0; }, 5s);
  clock.advance(2s);
  test::iterateUntil([&] { return done; }, 5s);
  runUntilComplete(probeTtsFunctionality(r, [] { return false; }));

  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& i : r.issues) got.emplace_back(i.category, i.title);
  // All four probes append to the same result, so the expected list also fixes the order in which
  // they ran.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{cat::networkConnectivity, "网络不可用"},
                                                                   {cat::backendServer, "后端服务器连接失败"},
                                                                   {cat::gameServer, "游戏服务器连接失败"},
                                                                   {cat::localTts, "TTS不支持"}}));
  EXPECT_EQ(r.issues[0].description, "设备未连接到网络或无法访问互联网");
  EXPECT_EQ(r.issues[2].description, "无法建立WebSocket连接到游戏服务器");
  EXPECT_EQ(socket.socket(), nullptr) << "no socket is prepared while offline";
  EXPECT_EQ(socket.referenceCount(), 0);
  EXPECT_TRUE(r.errors.empty());

  // A fresh result is needed, since the first one already holds the network issue.
  IntegrityCheckResult online;
  NetworkUtil wired(std::make_shared<FixedConnectivity>(std::vector<ConnectionKind>{ConnectionKind::ethernet}));
  runUntilComplete(probeNetworkConnectivity(online, wired));
  EXPECT_FALSE(online.hasIssues());
}

class GameServerProbe : public testing::Test {
 protected:
  void SetUp() override {
    VOKRA_REQUIRE_SOCKET_PEER();
    peer = std::make_unique<test::SocketPeer>();
    env = std::make_shared<test::FakeSocketEnvironment>(peer->url());
    client = std::make_unique<SocketIoClient>(env);
  }
  // Starts the probe, moves the fake clock over its 2 s once it waits and `ready` holds, and runs it
  // to its end.
  IntegrityCheckResult probe(const std::function<bool()>& ready = [] { return true; }) {
    IntegrityCheckResult r;
    bool done = false;
    std::exception_ptr error;
    engine::startTask(probeGameServer(r, *client, clock), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
    // Moving the clock as soon as the timer is pending could end the probe's wait before the real
    // socket has connected, so `ready` must hold too.
    test::iterateUntil([&] { return done || (clock.pending() > 0 && ready()); }, 8s);
    clock.advance(2s);
    test::iterateUntil([&] { return done; }, 8s);
    // An exception from the probe is kept by the callback and thrown again here, so it fails the
    // test instead of being lost.
    if (error) std::rethrow_exception(error);
    return r;
  }

  test::FakeScheduler clock;
  // The order of these members matters at destruction: the client goes first, then the environment
  // it was given, then the peer it talks to.
  std::unique_ptr<test::SocketPeer> peer;
  std::shared_ptr<test::FakeSocketEnvironment> env;
  std::unique_ptr<SocketIoClient> client;
};

TEST_F(GameServerProbe, AConnectionHeldByAnotherScreenStaysOpen) {
  // This stands for the other screen: it takes one reference and keeps it in `game` until the
  // disconnect below.
  auto game = runUntilComplete(client->connect());
  ASSERT_TRUE(game);
  test::iterateUntil([&] { return client->isConnected(); }, 8s);

  const auto r = probe();
  EXPECT_FALSE(r.hasIssues());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(client->referenceCount(), 1) << "the probe gave back its own reference only";
  client->disconnect(game);
  EXPECT_FALSE(client->isConnected());
  // The server saw one connection and one close: the holder's, not the probe's.
  test::iterateUntil([&] { return peer->count("disconnect") >= 1; }, 8s);
  EXPECT_EQ(peer->count("disconnect"), 1u);
  EXPECT_EQ(peer->count("connection"), 1u) << "the open connection was reused";
}

TEST_F(GameServerProbe, AloneItOpensTheConnectionAndClosesItAgain) {
  // Nobody else holds a connection, so the clock may move only once the probe's own connection is
  // up.
  const auto r = probe([&] { return client->isConnected(); });
  EXPECT_FALSE(r.hasIssues());
  EXPECT_EQ(client->referenceCount(), 0);
  EXPECT_FALSE(client->isConnected());
  test::iterateUntil([&] { return peer->count("disconnect") == 1; }, 8s);
  EXPECT_EQ(peer->count("connection"), 1u);

  // The peer's counters keep running across probes, so a connection count that is still 1
  // afterwards shows that the guest's probe added none.
  env->login("guest");
  const auto guest = probe();
  ASSERT_EQ(guest.issues.size(), 1u);
  EXPECT_EQ(guest.issues[0].title, "游戏服务器连接失败");
  EXPECT_EQ(peer->count("connection"), 1u) << "the guest opens nothing";
}

TEST_F(GameServerProbe, AFailureAfterConnectingGivesTheReferenceBack) {
  auto game = runUntilComplete(client->connect());
  ASSERT_TRUE(game);
  test::iterateUntil([&] { return client->isConnected(); }, 8s);
  BrokenScheduler broken;
  IntegrityCheckResult r;
  // No clock has to be moved here, because setting the timer throws and the probe ends by itself.
  runUntilComplete(probeGameServer(r, *client, broken));
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].title, "游戏服务器检查失败");
  EXPECT_EQ(r.issues[0].description, "检查游戏服务器连接时出错: 定时器不可用");
  // The failure becomes an issue and not an error text, unlike the speech probe below, which puts
  // an exception into errors.
  EXPECT_TRUE(r.errors.empty());
  // One reference is left, the one held by `game`, so the probe returned its own although the
  // exception cut it short.
  EXPECT_EQ(client->referenceCount(), 1);
  EXPECT_TRUE(client->isConnected());
  client->disconnect(game);
}

TEST(ServiceProbes, WithoutLocalSpeechTheIssueIsRaisedAndAFailedQuestionIsAnErrorText) {
  struct Case {
    const char* name;
    std::function<bool()> isSupported;
    std::vector<std::string> issues, errors;
    size_t errorLogs;
  };
  // The three outcomes stay apart: no support is an issue, support gives nothing, and an exception
  // gives an error text and one log entry but no issue.
  const Case cases[] = {
      {"unsupported", [] { return false; }, {"TTS不支持"}, {}, 0},
      {"supported", [] { return true; }, {}, {}, 0},
      {"the platform fails", []() -> bool { throw std::runtime_error("语音引擎未响应"); }, {},
       {"检查本地TTS功能时出错: 语音引擎未响应"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t errorLogs = 0;
    auto subscription = Global::logger().listen([&](const LogEntry& e) {
      // The comparison adds 1 for an error with exactly this message and 0 for anything else, so
      // unrelated log entries do not disturb the count.
      errorLogs += e.level == LogLevel::error && e.message == "检查本地TTS功能时出错";
    });
    IntegrityCheckResult r;
    runUntilComplete(probeTtsFunctionality(r, c.isSupported));
    std::vector<std::string> titles;
    for (const auto& i : r.issues) titles.push_back(i.title);
    EXPECT_EQ(titles, c.issues);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(errorLogs, c.errorLogs);
  }
}

}  // namespace
}  // namespace vokra
