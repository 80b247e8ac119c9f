// The system health check's state over the real REST client and the fake admin server: the thirteen
// checks in order, the server's verdicts turned into issues, the learning-progress rows, the role
// refusal, the reachability probe (404, 503, an unanswering port, the active profile under forced
// production), the socket server through the real socket.io peer, the category repairs and the repair
// of one learning-progress row, a page closed during a run and a run that fails as a whole.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/system_health/system_health_check_state.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/api/api.h"
#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/sync/network_util.h"
#include "app/services/toast_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/admin/snack_bars.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/loop.h"
#include "tests/support/socket_peer.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using system_health::SystemHealthIssue;
using test::FakeReply;

// The connectivity service the tests steer. `kinds` is read each time the check asks, so a test
// can change it before or after the state is built. It starts as ethernet, which makes the network
// row pass unless a test says otherwise.
class SystemHealthNetwork : public ConnectivityService {
 public:
  std::vector<ConnectionKind> kinds{ConnectionKind::ethernet};
  Task<std::vector<ConnectionKind>> activeConnections() override { co_return kinds; }
};

// Builds the data part of a check's answer. With `isHealthy` empty the key is left out altogether,
// which is a different answer from false. Issues are numbered from 1, so `issues` = 2 gives
// 问题1/描述1 and 问题2/描述2. Their category is "server_own", which no test expects back: the state has
// to put the row's own category in its place.
json healthCheckAnswer(std::optional<bool> isHealthy, int issues, json errors = json::array()) {
  json list = json::array();
  for (int i = 0; i < issues; ++i)
    list.push_back({{"type", "问题" + std::to_string(i + 1)}, {"description", "描述" + std::to_string(i + 1)},
                    {"category", "server_own"}});
  json data = {{"issues", list}, {"errors", errors}};
  if (isHealthy) data["isHealthy"] = *isHealthy;
  return data;
}

// One learning-progress row as the server sends it. The spelling is derived from the word id, so
// "w" becomes "w-spell", and that is the text the repair's question and toasts quote. `progress`
// and `logs` are the "from" and "to" numbers of that question.
json progressRepairJson(const std::string& user, const std::string& word, bool canRepair, int progress = 5, int logs = 3) {
  return {{"userId", user}, {"wordId", word}, {"spell", word + "-spell"}, {"progress", progress},
          {"todayLogCount", logs}, {"trackLenMax", 4}, {"canRepair", canRepair}};
}

// Runs the state with the app's own wiring against the fake servers, and swaps in recorders for
// what a page would show. Questions go to `asked`, dialogs to `dialogs` and snack bars to
// `snacks`. Tests steer the answers through `gameUp`, `answerYes` and `recheck`, which the
// callbacks read when they are called, so they may be changed after `make()`.
class SystemHealthStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before `asUser`, which builds on `saved`. The session member already exists at
    // this point, so what is saved are the sources in force once the session is up.
    saved = DefaultApiEnvironment::sources();
    asUser(test::FakeAdminServer::kTestAdminId);
    auto u = std::make_shared<User>();
    u->id = test::FakeAdminServer::kTestAdminId;
    u->isAdmin = true;
    Global::loggedInUser = u;
    SnackBars::install(snacks);
  }
  // The sources, the snack bars and the logged-in user are process-wide, so a value left behind
  // would leak into the next test. This runs before the fixture's members are destroyed.
  void TearDown() override {
    DefaultApiEnvironment::installSources(saved);
    SnackBars::install(nullptr);
    Global::loggedInUser.reset();
  }
  // The user the requests name in "X-User-Id".
  void asUser(const std::string& id) {
    // Starts from the saved sources and not from the installed ones, so a second call replaces the
    // first user and keeps every other source unchanged.
    ApiSources sources = saved;
    sources.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
  }
  std::shared_ptr<SystemHealthCheckState> make() {
    // Only the dependencies set below are replaced; the others stay as the app wires them. The
    // callbacks capture the fixture and `network` is a plain pointer to a member, so the state
    // must not run after the test has ended.
    auto deps = systemHealthCheckAppDeps();
    deps.network = &network;
    // Stands in for the socket connection, so most tests need no socket peer and the game row
    // passes by default. `SystemHealthGameServerTest` puts the real probe back.
    deps.probeGameServer = [this]() -> Task<GameServerProbeOutcome> { co_return GameServerProbeOutcome{gameUp}; };
    // The number is how many issues are to be repaired, not how many categories: two image issues
    // are recorded as "确认修复 2".
    deps.confirmIssueFix = [this](int n) -> Task<bool> {
      asked.push_back("确认修复 " + std::to_string(n));
      co_return answerYes;
    };
    deps.confirmProgressRepair = [this](std::string question) -> Task<bool> {
      asked.push_back(question);
      co_return answerYes;
    };
    // Opening and closing go into the same list, with a leading slash for closing, so one
    // comparison checks both the texts and their order.
    deps.showFixProgress = [this] { dialogs.push_back("progress"); };
    deps.hideFixProgress = [this] { dialogs.push_back("/progress"); };
    deps.showFixDone = [this](std::string text) -> Task<bool> {
      dialogs.push_back("修复完成: " + text);
      // True stands for the user choosing "重新检查" in the dialog, which makes the state start
      // another run.
      co_return recheck;
    };
    deps.showFixFailed = [this](std::string text) -> Task<void> {
      dialogs.push_back("修复失败: " + text);
      co_return;
    };
    deps.closeDetails = [this] { dialogs.push_back("/details"); };
    return SystemHealthCheckState::create(std::move(deps));
  }
  // Builds a new state for every call, but the fake server's request log goes on growing, so
  // request counts in a test cover all of its runs.
  std::shared_ptr<SystemHealthCheckState> ran() {
    auto s = make();
    test::runUntilComplete(s->runSystemDiagnostic(), 20s);
    return s;
  }
  static std::vector<SystemHealthIssue> issuesOf(const SystemHealthCheckState& s, const std::string& category) {
    return s.issuesOf(category);
  }

  // The order of these members matters. `admin` and `session` are built on `server`, and `network`
  // on `connectivity`, so each must be declared after what it uses; destruction then goes the
  // other way round.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  ApiSources saved;
  std::shared_ptr<SystemHealthNetwork> connectivity = std::make_shared<SystemHealthNetwork>();
  NetworkUtil network{connectivity};
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  bool gameUp = true;
  bool answerYes = true;
  bool recheck = false;
  std::vector<std::string> asked, dialogs;
};

// Watches one healthy run from two sides: the requests the server received and the changes a
// listener saw. Ten of the thirteen rows are server checks and one is the bare probe. The network
// and game rows are answered by the fixture, so they add no request to the list.
TEST_F(SystemHealthStateTest, OneRunSendsTheTenChecksInTableOrderThenTheBareProbe) {
  auto s = make();
  std::vector<std::string> seen;  // each change: the check that moved, and whether a result exists
  std::map<int, std::optional<SystemCheckStatus>> last;
  // Each notification compares every row with its last known status and records only real moves. A
  // row not seen before has an empty entry in `last`, so its first status counts as a move.
  auto sub = s->listen([&] {
    for (const auto& e : system_health::systemCheckTable()) {
      const auto now = s->status(e.id);
      if (now != last[e.id] && now)
        seen.push_back(std::to_string(e.id) + (*now == SystemCheckStatus::running ? " running" : " done"));
      // Stored even when the status is empty, so a row that was cleared and then runs again would
      // be recorded as a new move.
      last[e.id] = now;
    }
    // Not limited to the first time: every notification that finds a result adds an entry. The
    // single "result" expected below therefore also proves that nothing was announced after it.
    if (s->systemResult()) seen.push_back("result");
  });
  test::runUntilComplete(s->runSystemDiagnostic(), 20s);

  std::vector<std::string> paths;
  for (const auto& r : server.requests()) paths.push_back(r.path);
  std::vector<std::string> expected;
  for (HealthCheck c : kHealthChecks) expected.push_back(pathOf(c));
  expected.push_back("/getGameHallData.do");
  EXPECT_EQ(paths, expected);
  const auto probe = server.requestsTo("/getGameHallData.do");
  ASSERT_EQ(probe.size(), 1u);
  // The probe goes out without the REST client's headers, the user's id included. The ordinary
  // check a few lines down does carry "X-QWNT-CLIENT", which shows that the fake records such
  // headers and that their absence here means something.
  EXPECT_FALSE(probe[0].hasHeader("X-Client-Platform"));
  EXPECT_FALSE(probe[0].hasHeader("X-QWNT-CLIENT"));
  EXPECT_FALSE(probe[0].hasHeader("X-User-Id"));
  EXPECT_TRUE(server.requestsTo(pathOf(HealthCheck::systemDictIntegrity))[0].hasHeader("X-QWNT-CLIENT"));

  // Strictly one after another, and the result only at the end.
  std::vector<std::string> order;
  for (const auto& e : system_health::systemCheckTable()) {
    order.push_back(std::to_string(e.id) + " running");
    order.push_back(std::to_string(e.id) + " done");
  }
  order.push_back("result");
  EXPECT_EQ(seen, order);
  for (const auto& e : system_health::systemCheckTable()) EXPECT_EQ(s->status(e.id), SystemCheckStatus::passed) << e.id;
  ASSERT_TRUE(s->systemResult());
  EXPECT_TRUE(s->systemResult()->isHealthy());
  EXPECT_FALSE(s->isChecking());
  EXPECT_TRUE(s->autoFixableCategories().empty());
  EXPECT_TRUE(session.logged(LogLevel::debug, "系统词典完整性检查结果: isHealthy=true, issuesCount=0"));
  EXPECT_TRUE(session.logged(LogLevel::debug, "网络连接正常，连接类型: 以太网"));
}

// Changes the answer of one check per case and leaves the others healthy, so every issue found
// must belong to that row.
TEST_F(SystemHealthStateTest, TheServersVerdictsBecomeIssuesOfTheRow) {
  struct Case {
    const char* name;
    HealthCheck check;
    const char* category;
    FakeReply reply;
    std::vector<std::pair<std::string, std::string>> issues;  // title, description
  };
  // An explicit verdict wins over the list: healthy with two issues gives none. Without a verdict,
  // listed issues count as a failure. An unhealthy verdict with no issues still needs something to
  // show, so the row's own title is used and the errors are joined by "；", as in "库缺失；超时". A
  // refusal carries the server's message after "API调用失败: ", and an answer without data leaves that
  // text with nothing behind it.
  const Case cases[] = {
      {"unhealthy with three issues", HealthCheck::userDictIntegrity, "user_dict_integrity",
       FakeReply::result(healthCheckAnswer(false, 3)),
       {{"问题1", "描述1"}, {"问题2", "描述2"}, {"问题3", "描述3"}}},
      {"issues without a verdict", HealthCheck::wordImageIntegrity, "word_image_integrity",
       FakeReply::result(healthCheckAnswer(std::nullopt, 2)), {{"问题1", "描述1"}, {"问题2", "描述2"}}},
      {"healthy despite listed issues", HealthCheck::dbVersionConsistency, "db_version",
       FakeReply::result(healthCheckAnswer(true, 2)), {}},
      {"unhealthy without issues, with errors", HealthCheck::sysDictMissingFallback, "sys_dict_missing_fallback",
       FakeReply::result(healthCheckAnswer(false, 0, json::array({"库缺失", "超时"}))),
       {{"系统底座缺失托底", "服务端判定不健康：库缺失；超时"}}},
      {"unhealthy without issues or errors", HealthCheck::commonDictIntegrity, "common_dict_integrity",
       FakeReply::result(healthCheckAnswer(false, 0)), {{"通用词典完整性", "服务端判定不健康"}}},
      {"refused", HealthCheck::sentenceAudioIntegrity, "sentence_audio_integrity",
       FakeReply::failedResult("ERROR", "boom"), {{"例句发音完整性", "API调用失败: boom"}}},
      {"no data", HealthCheck::missingUserDicts, "missing_user_dict", FakeReply::result(nullptr),
       {{"用户词书完整性", "API调用失败: "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setHealthCheckAnswer(pathOf(c.check), c.reply);
    auto s = ran();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& i : s->systemResult()->issues()) {
      EXPECT_EQ(i.category, c.category);
      // These are all answers the server gave, refusals included, so there is no thrown error and
      // no stack. The next test covers the calls that do throw.
      EXPECT_FALSE(i.stackTrace);
      got.emplace_back(i.title, i.description);
    }
    EXPECT_EQ(got, c.issues);
    int failed = 0;
    for (const auto& e : system_health::systemCheckTable())
      if (s->status(e.id) == SystemCheckStatus::failed) ++failed;
    // One row fails however many issues it has: the case with three issues still counts as 1, and
    // the healthy one as 0.
    EXPECT_EQ(failed, c.issues.empty() ? 0 : 1);
    if (!c.issues.empty()) {
      EXPECT_EQ(system_health::issueCountText(*s->systemResult()), "发现 " + std::to_string(c.issues.size()) + " 个问题");
    }
    // Takes the override away again. Otherwise the next case would also find this row's issues and
    // fail on their category.
    admin.setHealthCheckAnswer(pathOf(c.check), std::nullopt);
  }
}

// A call that throws becomes an issue of its row and does not end the run. The first reply is a
// plain 500. The second claims success, but its data holds only `isHealthy`, without the lists of
// issues and errors, and must end as an error rather than as a pass.
TEST_F(SystemHealthStateTest, ACallThatFailsKeepsItsErrorTextStackAndLogLine) {
  for (const FakeReply& reply : {FakeReply::withStatus(500), FakeReply::json({{"code", "SUCCESS"}, {"success", true}, {"data", {{"isHealthy", true}}}})}) {
    admin.setHealthCheckAnswer(pathOf(HealthCheck::systemDictIntegrity), reply);
    auto s = ran();
    const auto issues = issuesOf(*s, "system_dict_integrity");
    ASSERT_EQ(issues.size(), 1u);
    const auto& i = issues[0];
    EXPECT_EQ(i.title, "系统词典完整性");
    // `rfind(prefix, 0)` looks at position 0 only, so a result of 0 means "starts with". The rest
    // of the text depends on the error, so it is cut out here and then looked for again in the log
    // line, where it follows a different prefix.
    ASSERT_EQ(i.description.rfind("检查系统词典完整性时出错: ", 0), 0u) << i.description;
    const std::string text = i.description.substr(std::string("检查系统词典完整性时出错: ").size());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(i.logMessage, "系统词典完整性检查: " + text);
    ASSERT_TRUE(i.stackTrace);
    EXPECT_FALSE(i.stackTrace->empty());
    EXPECT_TRUE(session.logged(LogLevel::error, "检查系统词典完整性时出错: "));
    EXPECT_EQ(s->status(2), SystemCheckStatus::passed) << "the next check still ran";
  }
}

// This check differs from the others: its rows are repaired one at a time, so its category must
// not reach the bulk repair even though the row has failed.
TEST_F(SystemHealthStateTest, TheLearningProgressCheckKeepsItsRowsAndIsNeverRepairedInBulk) {
  json data = healthCheckAnswer(false, 1);
  data["repairs"] = json::array({progressRepairJson("u1", "w1", true), progressRepairJson("u2", "w2", false)});
  const std::string path = pathOf(HealthCheck::learningProgressConsistency);
  admin.setHealthCheckAnswer(path, FakeReply::result(data));
  auto s = ran();
  ASSERT_EQ(s->learningProgressRepairs().size(), 2u);
  EXPECT_EQ(s->learningProgressRepairs()[1].wordId, "w2");
  // The number is the row's id in the check table and not its position: there are thirteen rows,
  // yet this one is 14.
  EXPECT_EQ(s->status(14), SystemCheckStatus::failed);
  EXPECT_TRUE(s->autoFixableCategories().empty()) << "only the read-only check failed";
  auto details = s->details("learning_progress_inconsistent");
  ASSERT_TRUE(details);
  // When rows came with the answer, the details show them in a section of their own. That is why
  // there are no cards although one issue is listed.
  EXPECT_TRUE(details->progressSection);
  EXPECT_TRUE(details->cards.empty());
  EXPECT_TRUE(details->readonly);
  EXPECT_EQ(details->issues.size(), 1u);
  EXPECT_FALSE(s->details("word_image_integrity")) << "a check without issues opens nothing";

  // A healthy verdict still brings the rows; a failed call drops them and shows its card.
  data["isHealthy"] = true;
  admin.setHealthCheckAnswer(path, FakeReply::result(data));
  s = ran();
  EXPECT_EQ(s->learningProgressRepairs().size(), 2u);
  EXPECT_EQ(s->status(14), SystemCheckStatus::passed);
  // The call itself fails here, so no rows arrive. The details then fall back to an ordinary card
  // for the error, and they stay read-only, so the failure does not open a way to the bulk repair.
  admin.setHealthCheckAnswer(path, FakeReply::withStatus(503));
  s = ran();
  EXPECT_TRUE(s->learningProgressRepairs().empty());
  details = s->details("learning_progress_inconsistent");
  ASSERT_TRUE(details);
  EXPECT_FALSE(details->progressSection);
  EXPECT_EQ(details->cards.size(), 1u);
  EXPECT_TRUE(details->readonly);
}

// The role is judged per request, so the run goes through to its end and each server check reports
// its own refusal.
TEST_F(SystemHealthStateTest, ANonAdminsChecksAreRefusedRowByRow) {
  asUser("learner-5");
  auto s = ran();
  int refused = 0;
  for (const auto& i : s->systemResult()->issues()) {
    if (i.description == "API调用失败: 需要管理员权限") ++refused;
  }
  // Ten is the number of server checks. The other three rows, which are the probe, the network and
  // the game server, do not depend on the user's role.
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(s->status(9), SystemCheckStatus::passed) << "the probe asks nobody's role";
}

// The probe asks only whether the server answers. A 404 comes from a server that is up, so the row
// passes; a 503 fails it.
TEST_F(SystemHealthStateTest, TheProbeTakesAnyAnswerBelow500) {
  for (int status : {404, 503}) {
    SCOPED_TRACE(status);
    admin.setHallStatus(status);
    auto s = ran();
    const auto issues = issuesOf(*s, "backend_server");
    if (status < 500) {
      EXPECT_TRUE(issues.empty());
      EXPECT_EQ(s->status(9), SystemCheckStatus::passed);
      continue;
    }
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].title, "后端服务器连接失败");
    const std::string head = "无法连接到后端服务器: ";
    ASSERT_EQ(issues[0].description.rfind(head, 0), 0u);
    const std::string cut = issues[0].description.substr(head.size());
    // The limit of 50 counts characters, not bytes. `size()` would give a wrong figure for Chinese
    // text, where one character usually takes three bytes in UTF-8, hence the GLib function.
    EXPECT_LE(g_utf8_strlen(cut.c_str(), -1), 50);
    ASSERT_TRUE(issues[0].logMessage);
    const std::string whole = issues[0].logMessage->substr(std::string("后端服务器检查: ").size());
    EXPECT_EQ(whole.rfind(cut, 0), 0u) << "the log keeps the whole text: " << whole;
    // The cut is exact: an error text of 80 characters shows its first 50, and one of 30 is shown
    // whole. Checking the upper limit alone would also accept a text that was cut too short.
    EXPECT_EQ(g_utf8_strlen(cut.c_str(), -1), std::min<glong>(50, g_utf8_strlen(whole.c_str(), -1)));
    EXPECT_TRUE(issues[0].stackTrace);
    EXPECT_EQ(s->autoFixableCategories(), std::vector<std::string>{"backend_server"});
  }
}

// The REST client and the probe choose their address differently under forced production. The test
// tells them apart by giving the active profile a port that never answers.
TEST_F(SystemHealthStateTest, TheProbeAsksTheActiveProfileEvenUnderForcedProductionAndGivesUpAfterFiveSeconds) {
  test::UnansweredPort port;
  // The REST client goes to production (the fake); the probe to the active profile, which hangs.
  session.env().forceProd = true;
  session.env().active.serviceUrl = port.baseUrl();
  // The environment was changed just above, so the REST clients are reset to make the checks of
  // this run use the new settings and not a client from before.
  Api::resetClients();
  auto s = make();
  const auto started = std::chrono::steady_clock::now();
  test::runUntilComplete(s->runSystemDiagnostic(), 40s);
  const auto took = std::chrono::steady_clock::now() - started;
  // The window sits around the five-second limit. The lower bound, with half a second to spare,
  // shows that the probe really waited; the upper one leaves time for the other checks and would
  // catch a much longer timeout.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 12s);
  // The fake plays production here. It got no probe but did get the server checks, so the two
  // really went to different addresses.
  EXPECT_TRUE(server.requestsTo("/getGameHallData.do").empty());
  EXPECT_EQ(server.requestsTo(pathOf(HealthCheck::systemDictIntegrity)).size(), 1u);
  const auto issues = issuesOf(*s, "backend_server");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_NE(issues[0].logMessage->find("connection timeout"), std::string::npos) << *issues[0].logMessage;
  EXPECT_EQ(s->systemResult()->issues().size(), 1u) << "the server checks all passed";
}

// Two rows fail for local reasons while the server checks still pass. The issues and the
// repairable categories both come in the order of the rows, network before game server.
TEST_F(SystemHealthStateTest, AnOfflineDeviceFailsTheNetworkRow) {
  connectivity->kinds = {ConnectionKind::none};
  gameUp = false;
  auto s = ran();
  std::vector<std::pair<std::string, std::string>> got;
  // Title and description are joined with a slash so that three values fit into a pair and one
  // comparison covers the whole list.
  for (const auto& i : s->systemResult()->issues()) got.emplace_back(i.category, i.title + "/" + i.description);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"network_connectivity", "网络不可用/设备未连接到网络或无法访问互联网"},
                     {"game_server", "游戏服务器连接失败/无法建立WebSocket连接到游戏服务器"}}));
  EXPECT_EQ(s->autoFixableCategories(), (std::vector<std::string>{"network_connectivity", "game_server"}));
}

// Puts the real game server probe back into the state, with its waiting time on a clock the test
// moves by hand. The other rows keep the answers of the base fixture.
class SystemHealthGameServerTest : public SystemHealthStateTest {
 protected:
  // Runs all checks with the game row on `client`, moving the fake clock over its 2 s.
  std::shared_ptr<SystemHealthCheckState> runWith(SocketIoClient& client, const std::function<bool()>& ready) {
    auto s = make();
    // Has to follow `make()`, which installs the stub driven by `gameUp`. `client` is captured by
    // reference, so it must live until the run is over.
    s->deps().probeGameServer = [&client, this]() { return probeGameServerConnection(client, clock); };
    bool done = false;
    engine::startTask(s->runSystemDiagnostic(), [&](std::exception_ptr) { done = true; });
    // The clock may move only once the probe has set its timer. If it moved earlier, the timer
    // would start afterwards with its full 2 s still ahead, and nothing would advance the clock
    // again. `done` is part of the condition for a run that ends without needing the timer.
    test::iterateUntil([&] { return done || (clock.pending() > 0 && ready()); }, 10s);
    clock.advance(2s);
    test::iterateUntil([&] { return done; }, 10s);
    return s;
  }
  test::FakeScheduler clock;
};

TEST_F(SystemHealthGameServerTest, AnotherHoldersConnectionStaysOpenAndAPeerThatIsDownFailsTheRow) {
  VOKRA_REQUIRE_SOCKET_PEER();
  test::SocketPeer peer;
  auto env = std::make_shared<test::FakeSocketEnvironment>(peer.url());
  SocketIoClient client(env);
  // `game` stands for another user of the same client. It holds the one reference that must still
  // be there after the check.
  auto game = test::runUntilComplete(client.connect());
  test::iterateUntil([&] { return client.isConnected(); }, 8s);

  auto s = runWith(client, [] { return true; });
  EXPECT_EQ(s->status(10), SystemCheckStatus::passed);
  EXPECT_TRUE(s->issuesOf("game_server").empty());
  EXPECT_TRUE(client.isConnected());
  EXPECT_EQ(client.referenceCount(), 1) << "the check gave back its own reference only";
  client.disconnect(game);

  std::string downUrl;  // a port nobody listens on any more
  {
    // Started only to obtain an address that was just in use. The server is gone at the closing
    // brace, so a connection to `downUrl` finds nobody.
    test::FakeAppServer stopped;
    downUrl = stopped.baseUrl() + "/all";
  }
  auto downEnv = std::make_shared<test::FakeSocketEnvironment>(downUrl);
  SocketIoClient down(downEnv);
  auto failed = runWith(down, [] { return true; });
  const auto issues = failed->issuesOf("game_server");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].title, "游戏服务器连接失败");
  EXPECT_EQ(failed->status(10), SystemCheckStatus::failed);
  // The probe gives its reference back after a failure too. A count of 1 here would mean that a
  // failed check keeps the client in use.
  EXPECT_EQ(down.referenceCount(), 0);
}

// Three rows fail. The image row has two issues but is named once, the learning-progress row is
// left out because it is read-only, and the network row follows in table order.
TEST_F(SystemHealthStateTest, TheWrenchNamesEveryRepairableCategoryOnceInOrder) {
  admin.setHealthCheckAnswer(pathOf(HealthCheck::wordImageIntegrity), FakeReply::result(healthCheckAnswer(false, 2)));
  json lp = healthCheckAnswer(false, 1);
  admin.setHealthCheckAnswer(pathOf(HealthCheck::learningProgressConsistency), FakeReply::result(lp));
  connectivity->kinds = {ConnectionKind::none};
  auto s = ran();
  EXPECT_EQ(s->autoFixableCategories(), (std::vector<std::string>{"word_image_integrity", "network_connectivity"}));

  recheck = true;
  test::runUntilComplete(s->runAutoFix(), 20s);
  EXPECT_TRUE(asked.empty()) << "the wrench asks nothing";
  // All categories travel in one request, not in one request each.
  EXPECT_EQ(admin.fixRequests(), (std::vector<std::vector<std::string>>{{"word_image_integrity", "network_connectivity"}}));
  EXPECT_EQ(dialogs, (std::vector<std::string>{"progress", "/progress", "修复完成: 没有需要修复的问题"}));
  // "重新检查" starts a new run without waiting for it.
  EXPECT_TRUE(s->isChecking());
  test::iterateUntil([&] { return !s->isChecking(); }, 20s);
  // Two requests for the same check: one from `ran()` and one from the run that the dialog
  // started.
  EXPECT_EQ(server.requestsTo(pathOf(HealthCheck::systemDictIntegrity)).size(), 2u);
  EXPECT_TRUE(s->systemResult());
}

// The repair can end in three ways. An answer with data opens the done dialog, a refusal or an
// answer without data opens the failed dialog, and a call that throws shows a red snack bar and no
// closing dialog.
TEST_F(SystemHealthStateTest, TheRepairsAnswerEndsInItsDialogOrSnackBar) {
  admin.setHealthCheckAnswer(pathOf(HealthCheck::wordImageIntegrity), FakeReply::result(healthCheckAnswer(false, 1)));
  auto s = ran();
  struct Case {
    const char* name;
    FakeReply reply;
    std::string dialog;  // empty: a snack bar
  };
  const Case cases[] = {
      {"two fixed", FakeReply::result({{"fixedCount", 2}, {"errors", json::array()}, {"fixed", json::array({"a", "b"})}}),
       "修复完成: 已修复 2 个问题"},
      {"nothing fixed", FakeReply::result({{"fixedCount", 0}, {"errors", json::array()}, {"fixed", json::array()}}),
       "修复完成: 没有需要修复的问题"},
      {"no data", FakeReply::result(nullptr), "修复失败: 修复过程中出现未知错误"},
      {"refused", FakeReply::failedResult("ERROR", "正在执行"), "修复失败: 正在执行"},
      {"server error", FakeReply::withStatus(500), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin.setAutoFixAnswer(c.reply);
    // All cases share one state and one fixture, so both recorders are emptied first; otherwise
    // `dialogs[0]` would still belong to the case before.
    dialogs.clear();
    snacks->shown.clear();
    test::runUntilComplete(s->runAutoFix(), 10s);
    ASSERT_GE(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0], "progress");
    EXPECT_EQ(dialogs[1], "/progress") << "the progress closes first";
    if (!c.dialog.empty()) {
      EXPECT_EQ(dialogs.size(), 3u);
      EXPECT_EQ(dialogs.back(), c.dialog);
      EXPECT_TRUE(snacks->shown.empty());
      continue;
    }
    // Only the two progress entries are left, so the thrown error was not also reported in a
    // dialog.
    EXPECT_EQ(dialogs.size(), 2u);
    ASSERT_EQ(snacks->shown.size(), 1u);
    EXPECT_EQ(snacks->shown[0].text.rfind("修复过程中出现错误: ", 0), 0u) << snacks->shown[0].text;
    EXPECT_EQ(snacks->shown[0].background, SnackBars::kFailureColour);
  }
  EXPECT_FALSE(s->isChecking()) << "no dialog asked for another run";
}

// Unlike the wrench, a repair from the details asks first and takes only the issues it was given.
// The network row fails as well, to show that it is not pulled in.
TEST_F(SystemHealthStateTest, ADetailsRepairAsksFirstAndNamesItsOneCategory) {
  admin.setHealthCheckAnswer(pathOf(HealthCheck::wordImageIntegrity), FakeReply::result(healthCheckAnswer(false, 2)));
  connectivity->kinds = {ConnectionKind::none};
  auto s = ran();
  answerYes = false;
  test::runUntilComplete(s->fixSystemIssues(s->issuesOf("word_image_integrity")));
  EXPECT_EQ(asked, std::vector<std::string>{"确认修复 2"});
  EXPECT_TRUE(admin.fixRequests().empty());
  // A "no" stops before the progress dialog, so nothing opens and nothing is sent.
  EXPECT_TRUE(dialogs.empty());

  answerYes = true;
  test::runUntilComplete(s->fixSystemIssues(s->issuesOf("word_image_integrity")));
  EXPECT_EQ(admin.fixRequests(), (std::vector<std::vector<std::string>>{{"word_image_integrity"}}));
}

// Repairs one row and follows it through the question, the request, the toast, the closing details
// and the new run.
TEST_F(SystemHealthStateTest, ARowRepairPostsTheRowAndTheOperatorThenChecksAgain) {
  json data = healthCheckAnswer(false, 1);
  data["repairs"] = json::array({progressRepairJson("u1", "w", true, 5, 4)});
  admin.setHealthCheckAnswer(pathOf(HealthCheck::learningProgressConsistency), FakeReply::result(data));
  auto s = ran();
  // A copy, because the run after a successful repair fetches the list again and the row is still
  // needed for the later cases. `at(0)` throws if no row came, instead of reading past the end.
  const auto row = s->learningProgressRepairs().at(0);

  answerYes = false;
  test::runUntilComplete(s->repairLearningProgress(row));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("将把「w-spell」今天的环节进度从 5 改为 4（等于今天的评分流水条数）。\n\n", 0), 0u) << asked[0];
  EXPECT_TRUE(admin.progressRepairs().empty());

  answerYes = true;
  // The answer deliberately says 3 while the row promised 4. The toast "5 → 3" shows that the old
  // number comes from the row and the new one from the server.
  admin.setProgressRepairAnswer(FakeReply::result(progressRepairJson("u1", "w", false, 3, 3)));
  test::runUntilComplete(s->repairLearningProgress(row), 20s);
  ASSERT_EQ(admin.progressRepairs().size(), 1u);
  const auto sent = admin.progressRepairs()[0];
  EXPECT_EQ(sent.userId, "u1");
  EXPECT_EQ(sent.wordId, "w");
  EXPECT_EQ(sent.operatorUserId, test::FakeAdminServer::kTestAdminId);
  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"已修复「w-spell」：5 → 3"});
  EXPECT_EQ(dialogs, std::vector<std::string>{"/details"});
  EXPECT_EQ(server.requestsTo(pathOf(HealthCheck::systemDictIntegrity)).size(), 2u) << "every check ran again";
  EXPECT_FALSE(s->isChecking());
  EXPECT_TRUE(s->systemResult());

  struct Case {
    const char* name;
    FakeReply reply;
    ToastType type;
    std::string toast;  // its start
  };
  // Without data in the answer the toast falls back to the row's own log count, hence "5 → 4". A
  // refusal and a thrown error are worded differently: the first says that the repair was not
  // carried out, the second that it failed.
  const Case cases[] = {
      {"no data", FakeReply::result(nullptr), ToastType::success, "已修复「w-spell」：5 → 4"},
      {"refused", FakeReply::failedResult("ERROR", "进度行仍在变化"), ToastType::error, "修复未执行：进度行仍在变化"},
      {"server error", FakeReply::withStatus(500), ToastType::error, "修复失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    dialogs.clear();
    admin.setProgressRepairAnswer(c.reply);
    test::runUntilComplete(s->repairLearningProgress(row), 20s);
    const auto texts = session.toasts().texts(c.type);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(c.toast, 0), 0u) << texts[0];
    EXPECT_EQ(dialogs.empty(), c.type == ToastType::error) << "the details stay open after a failure";
  }
}

// Closes the page while the second check's answer is still on its way. The delay keeps that
// request open long enough to do so at a known point.
TEST_F(SystemHealthStateTest, APageClosedDuringARunStopsItAtTheNextStep) {
  admin.delayPath(pathOf(HealthCheck::userDictIntegrity), 300ms);
  auto s = make();
  int changes = 0;
  auto sub = s->listen([&] { ++changes; });
  bool done = false;
  engine::startTask(s->runSystemDiagnostic(), [&](std::exception_ptr) { done = true; });
  test::iterateUntil([&] { return s->status(2) == SystemCheckStatus::running; }, 5s);
  s->pageGone();
  const int before = changes;
  test::iterateUntil([&] { return done; }, 5s);
  // The delayed answer arrives after `pageGone()`, and no listener may hear of it. The next check
  // is not sent, and the early stop does not count as an error, so there is no snack bar.
  EXPECT_EQ(changes, before);
  EXPECT_FALSE(s->systemResult());
  EXPECT_TRUE(server.requestsTo(pathOf(HealthCheck::dbVersionConsistency)).empty());
  EXPECT_TRUE(snacks->shown.empty());
}

// An error outside the checks themselves, here from a listener, ends the whole run. It must not be
// taken for a failure of the row that was running at that moment.
TEST_F(SystemHealthStateTest, ARunThatFailsAsAWholeLeavesNoResultAndSaysSoInRed) {
  auto s = make();
  bool thrown = false;
  auto sub = s->listen([&] {
    if (!thrown && s->status(4) == SystemCheckStatus::running) {
      // Set before the throw so that the listener throws only once. The state notifies again while
      // it winds down, and a second error there would hide what is being tested.
      thrown = true;
      throw std::runtime_error("界面更新失败");
    }
  });
  test::runUntilComplete(s->runSystemDiagnostic(), 20s);
  EXPECT_TRUE(thrown);
  // The flag has to fall on this path as well, or the state would go on claiming that a check is
  // running.
  EXPECT_FALSE(s->isChecking());
  EXPECT_FALSE(s->systemResult());
  EXPECT_EQ(snacks->texts(), std::vector<std::string>{"系统诊断过程中出现错误: 界面更新失败"});
  ASSERT_FALSE(snacks->shown.empty());
  EXPECT_EQ(snacks->shown[0].background, SnackBars::kFailureColour);
}

}  // namespace
}  // namespace vokra
