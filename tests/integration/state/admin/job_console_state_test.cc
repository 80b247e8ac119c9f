// The batch-job consoles over the real HTTP pipeline and the fake admin server's job models: the base
// chosen at each call, the POSTs with their query fields only, polling from the open on to the close
// with recorded waits in place of the 2 s timer, the status kept through failed polls, the toasts of
// starts and stops for all four consoles, the id input, the accent switches, the single-word test and
// the server's refusal of a learner.
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/job_console/job_console_state.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/util/completion.h"
#include "tests/support/fake_admin_jobs.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using ConsoleFields = std::vector<std::pair<std::string, std::string>>;

// The fixture runs real JobConsoleState objects against an in-process server and replaces three of
// their dependencies: the endpoint factory, the loading wrapper and the wait between polls. A test
// steps a poll by completing the gate its current wait hangs on, so no real time passes between
// status requests. The counters and vectors filled by these replacements are shared by all
// consoles of one test, while the fakes record what reached the server.
class JobConsoleStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Production is a path prefix on the same fake server, so a test tells the two bases apart by
    // the request path alone.
    session.env().production.serviceUrl = test::FakeAdminJobs::productionBase(server);
    logIn(test::FakeAdminServer::kTestAdminId, true);
  }
  void TearDown() override {
    // Closing comes before releasing: a poll that resumed while its console was still open would
    // send another request and hang on a new gate.
    for (auto& s : made) s->close();
    releaseWaits();  // the closed polls end
  }
  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
    Global::currentUserId = id;
  }
  std::shared_ptr<JobConsoleState> make(AdminJob job) {
    auto d = jobConsoleAppDeps();
    // The state asks for its endpoints once per request, which makes this counter a count of
    // requests started, even of those that have not reached the server yet.
    d.endpoints = [this] {
      ++endpointUses;
      return AdminJobEndpoints();
    };
    // The call is passed through unchanged; only the fact that it was wrapped is recorded.
    d.withLoading = [this](Task<json> call) -> Task<json> {
      ++underLoading;
      co_return co_await std::move(call);
    };
    // Each wait between two status requests lasts until the test lets the next one through.
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      // All three vectors grow before the coroutine suspends, so a test that sees a new gate can
      // rely on its interval and request count being there too.
      waits.push_back(ms);
      usesAtWait.push_back(endpointUses);
      Completion<bool> gate;
      // The stored copy and the local gate share one completion, which is how completing the copy
      // from the test resumes this wait.
      gates.push_back(gate);
      co_await gate.wait();
    };
    made.push_back(JobConsoleState::create(job, std::move(d)));
    return made.back();
  }
  // Completed in order from a copy: a poll still open makes a new wait as it resumes.
  void releaseWaits() {
    const auto pending = gates;
    // Gates that a test has already completed are completed again here, and TearDown may repeat it
    // once more, so a second complete has to be harmless.
    for (auto g : pending) g.complete(true);
  }
  size_t requests(const std::string& path) { return server.requestsTo(path).size(); }
  // Waits until the path has had n requests in all.
  void waitForRequests(const std::string& path, size_t n) {
    // The wait ends at n or more, and the exact comparison after it then catches a surplus
    // request. A failed ASSERT leaves only this helper, so the calling test goes on.
    test::iterateUntil([&] { return requests(path) >= n; }, 5s);
    ASSERT_EQ(requests(path), n) << path;
  }
  // Waits on the stored status instead of the request count, because a counted request only shows
  // that the server received it, not that the state has handled the answer.
  void waitForStatus(const JobConsoleState& s, const std::function<bool(const std::optional<json>&)>& done) {
    test::iterateUntil([&] { return done(s.lastStatus()); }, 5s);
  }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }
  // The result is an ordered list of pairs, so comparisons also check the order of the fields and
  // would show a repeated one.
  static ConsoleFields fieldsOf(const test::RecordedRequest& r) { return ConsoleFields(r.query.begin(), r.query.end()); }

  // Each fake takes the one above it by reference, so this order of declaration matters. The
  // consoles are declared later and therefore go before the servers they talk to.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeAdminJobs jobs{admin};
  test::FakeServerSession session{server};
  std::vector<std::shared_ptr<JobConsoleState>> made;
  std::vector<std::chrono::milliseconds> waits;
  std::vector<int> usesAtWait;  // requests made when each wait began
  std::vector<Completion<bool>> gates;
  int endpointUses = 0;
  int underLoading = 0;
};

// One console makes both starts, with the production switch flipped in between. The counts per
// path show where each went: one start on the plain path, then one under the production prefix
// with the plain count still at 1.
TEST_F(JobConsoleStateTest, EachCallGoesToTheBaseInForceThenAsAPostWithItsQueryOnly) {
  const auto path = std::string(pathsOf(AdminJob::cigenOptimize).start);
  const auto prodPath = test::FakeAdminJobs::kProductionPrefix + path;
  auto s = make(AdminJob::cigenOptimize);
  test::runUntilComplete(s->start());
  EXPECT_EQ(requests(path), 1u);
  EXPECT_EQ(requests(prodPath), 0u);

  // The switch is read at the next call, without a new client.
  session.env().forceProd = true;
  // The first start's own status request must have picked its base before the switch, since
  // exactly one status request is expected under the production prefix at the end.
  test::runUntilComplete(s->start());
  ASSERT_EQ(requests(prodPath), 1u);
  EXPECT_EQ(requests(path), 1u);
  const auto sent = server.requestsTo(prodPath).back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(fieldsOf(sent), (ConsoleFields{{"userId", "admin-1"}}));
  EXPECT_TRUE(sent.body.empty());
  // The header is dereferenced only when the check fails, that is, when it exists, so the message
  // cannot read an empty optional.
  EXPECT_FALSE(sent.header("Content-Type")) << *sent.header("Content-Type");
  EXPECT_EQ(underLoading, 2) << "starts run under the loading overlay";
  // The follow-up status request goes to production too.
  waitForRequests(test::FakeAdminJobs::kProductionPrefix + std::string(pathsOf(AdminJob::cigenOptimize).status), 1);
}

// Three rounds are stepped by hand: an answer without a status, one that is running and one that
// is not. Each completed gate must give exactly one more request and one more wait, and the
// stopped job must not end the polling.
TEST_F(JobConsoleStateTest, PollingAsksAtOnceThenEveryIntervalRunningOrNotAndNothingAfterTheClose) {
  const std::string status = pathsOf(AdminJob::pronunciationFix).status;
  auto s = make(AdminJob::pronunciationFix);
  EXPECT_FALSE(s->lastStatus());
  s->open();
  waitForRequests(status, 1);
  // Once the gate exists the first answer has been handled and the poll is suspended, so the
  // status set next can only be seen by the second request.
  test::iterateUntil([&] { return gates.size() == 1; }, 5s);

  jobs.setStatus(AdminJob::pronunciationFix, json{{"isRunning", true}, {"currentIndex", 1}, {"totalIndices", 3}});
  gates.back().complete(true);
  waitForRequests(status, 2);
  waitForStatus(*s, [](const auto& st) { return st.has_value(); });
  EXPECT_TRUE(s->isRunning());

  test::iterateUntil([&] { return gates.size() == 2; }, 5s);
  jobs.setStatus(AdminJob::pronunciationFix, json{{"isRunning", false}});
  gates.back().complete(true);
  waitForRequests(status, 3);
  // The default of true keeps an answer that lacks the field from passing as stopped.
  waitForStatus(*s, [](const auto& st) { return st && !st->value("isRunning", true); });
  test::iterateUntil([&] { return gates.size() == 3; }, 5s);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, 2000ms));
  EXPECT_EQ(usesAtWait, (std::vector<int>{1, 2, 3})) << "a request before every wait, the first one at once";

  s->close();
  // Taken after the close, so any later rise can only come from the poll resuming.
  const int uses = endpointUses;
  // The third wait is still pending here. If the loop went on after it, it would ask for endpoints
  // a fourth time and add a fourth gate, and the two checks below look for exactly that.
  releaseWaits();
  EXPECT_EQ(endpointUses, uses) << "no request follows the close";
  EXPECT_EQ(gates.size(), 3u) << "the poll has ended";
}

// The console is never opened, so fetchStatus runs only where the test calls it and no poll
// interferes with the prepared answers.
TEST_F(JobConsoleStateTest, AFailedPollKeepsTheLastStatusAndASuccessWithoutDataClearsIt) {
  const auto job = AdminJob::imageReview;
  auto s = make(job);
  jobs.setStatus(job, json{{"deletedCount", 4}});
  test::runUntilComplete(s->fetchStatus());
  ASSERT_TRUE(s->lastStatus());
  // Four ways to fail: an HTTP error, a refusal, a body that is not an object, and a success given
  // as text. The last one carries a count of 9, so accepting it would change the stored 4 and show
  // up below.
  for (auto reply : {FakeReply::withStatus(500), FakeReply::failedResult("ERROR", "忙"), FakeReply::json(json::array()),
                     FakeReply::json(json{{"success", "true"}, {"data", json{{"deletedCount", 9}}}})}) {
    SCOPED_TRACE(reply.body);
    jobs.setStatusAnswer(job, reply);
    test::runUntilComplete(s->fetchStatus());
    ASSERT_TRUE(s->lastStatus());
    EXPECT_EQ(s->lastStatus()->value("deletedCount", 0), 4);
  }
  EXPECT_TRUE(toasts(ToastType::error).empty()) << "status failures are silent";
  // Taking the forced answer away lets the job model reply again, and with no status set it gives
  // a success without data.
  jobs.setStatusAnswer(job, std::nullopt);
  jobs.setStatus(job, std::nullopt);
  test::runUntilComplete(s->fetchStatus());
  EXPECT_FALSE(s->lastStatus()) << "a success without data makes the status none again";

  // After the close an answer changes nothing.
  jobs.setStatus(job, json{{"deletedCount", 1}});
  s->close();
  // The status was none before the close and the server now has a count of 1, so a late write
  // would be visible as a value.
  test::runUntilComplete(s->fetchStatus());
  EXPECT_FALSE(s->lastStatus());
}

// The same button is pressed in two states. With isRunning as the text "true" it sends a start;
// with the boolean true it sends a stop.
TEST_F(JobConsoleStateTest, OnlyTheBooleanTrueMakesTheMainButtonStop) {
  const auto job = AdminJob::cigenOptimize;
  auto s = make(job);
  jobs.setStatus(job, json{{"isRunning", "true"}});
  test::runUntilComplete(s->fetchStatus());
  EXPECT_FALSE(s->isRunning());
  test::runUntilComplete(s->pressMainButton());
  EXPECT_EQ(requests(pathsOf(job).start), 1u);
  EXPECT_EQ(requests(pathsOf(job).stop), 0u);

  jobs.setStatus(job, json{{"isRunning", true}});
  // The button decides from the stored status, not from the server, so the new status has to be
  // fetched before the press.
  test::runUntilComplete(s->fetchStatus());
  test::runUntilComplete(s->pressMainButton());
  EXPECT_EQ(requests(pathsOf(job).stop), 1u);
  EXPECT_EQ(fieldsOf(server.requestsTo(pathsOf(job).stop).back()), (ConsoleFields{{"userId", "admin-1"}}));
  EXPECT_TRUE(s->isRunning()) << "a stop changes nothing until a status answer says so";
}

// Every console goes through three starts and three stops: one pair that succeeds, one that is
// refused and one that throws. Only the first pair may be followed by status requests.
TEST_F(JobConsoleStateTest, StartsAndStopsToastTheirConsolesTexts) {
  // A refusal's toast is the console's own prefix plus the server's message, here "忙", which gives
  // for example "中止失败: 忙" for the stop of wordCoreImage.
  struct Case {
    AdminJob job;
    std::string started, startFailed, stopped, stopFailed;
  };
  const Case cases[] = {
      {AdminJob::cigenOptimize, "成功启动全量优化任务", "启动失败: 忙", "已发送停止指令", "停止失败: 忙"},
      {AdminJob::imageReview, "已开始审核词典 0", "启动失败: 忙", "已发送停止指令", "停止失败: 忙"},
      {AdminJob::pronunciationFix, "发音补齐任务已启动", "启动失败: 忙", "已发送停止指令", "停止失败: 忙"},
      {AdminJob::wordCoreImage, "成功启动全量批量提取与生图任务", "启动失败: 忙", "已发送平滑中止指令", "中止失败: 忙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.started);
    const auto& paths = pathsOf(c.job);
    auto s = make(c.job);
    // The toast record belongs to the session and outlives each case, so it is emptied to let the
    // checks compare whole lists.
    session.toasts().shown.clear();
    const size_t statusBefore = requests(paths.status);

    // All consoles get the id "0", but only the picture review's text shows it.
    test::runUntilComplete(s->start("0"));
    test::runUntilComplete(s->stop());
    EXPECT_EQ(toasts(ToastType::success), (std::vector<std::string>{c.started, c.stopped}));
    waitForRequests(paths.status, statusBefore + 2);  // one status request after each

    jobs.setAnswer(paths.start, FakeReply::failedResult("BUSY", "忙"));
    jobs.setAnswer(paths.stop, FakeReply::failedResult("BUSY", "忙"));
    test::runUntilComplete(s->start("0"));
    test::runUntilComplete(s->stop());
    // From here the calls fail by exception: an HTTP 500 for the start and a body that is not an
    // object for the stop. Both get the same prefix in every console, in place of the start or
    // stop wording.
    jobs.setAnswer(paths.start, FakeReply::withStatus(500));
    jobs.setAnswer(paths.stop, FakeReply::json(json::array()));
    test::runUntilComplete(s->start("0"));
    test::runUntilComplete(s->stop());
    // The errors stand in call order: refused start, refused stop, thrown start, thrown stop.
    const auto errors = toasts(ToastType::error);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], c.startFailed);
    EXPECT_EQ(errors[1], c.stopFailed);
    // Finding the prefix at position 0 means that the text starts with it; the rest is the error's
    // own text and is checked only for the status code.
    EXPECT_EQ(errors[2].rfind("请求异常: ", 0), 0u) << errors[2];
    EXPECT_NE(errors[2].find("500"), std::string::npos) << errors[2];
    EXPECT_EQ(errors[3].rfind("请求异常: ", 0), 0u) << errors[3];
    EXPECT_EQ(requests(paths.status), statusBefore + 2) << "no status request after a failure";
  }
}

// An id of spaces alone is trimmed to nothing and ends in an info toast without a request, while "
// 12 " is sent as "12".
TEST_F(JobConsoleStateTest, ThePictureReviewSendsTheTrimmedIdAndToastsTheServersText) {
  const auto& paths = pathsOf(AdminJob::imageReview);
  auto s = make(AdminJob::imageReview);
  test::runUntilComplete(s->start("   "));
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"请输入词典 ID"});
  EXPECT_TRUE(jobs.calls(paths.start).empty());

  test::runUntilComplete(s->start(" 12 "));
  ASSERT_EQ(jobs.calls(paths.start).size(), 1u);
  EXPECT_EQ(jobs.calls(paths.start)[0], (ConsoleFields{{"dictId", "12"}, {"userId", "admin-1"}}));
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"已开始审核词典 12"});

  // Without data in the answer there is no server text to show, so the console falls back to a
  // fixed text of its own.
  jobs.setAnswer(paths.start, FakeReply::result(nullptr));
  test::runUntilComplete(s->start("3"));
  EXPECT_EQ(toasts(ToastType::success).back(), "已启动后台审核任务");
}

// Both switches begin on and are turned off one after the other, so the three recorded starts read
// true/true, true/false and false/false for fixUk and fixUs. A switch that is off is sent as
// "false" and not left out.
TEST_F(JobConsoleStateTest, ThePronunciationStartSendsBothSwitchesEvenWhenOff) {
  const auto& paths = pathsOf(AdminJob::pronunciationFix);
  auto s = make(AdminJob::pronunciationFix);
  EXPECT_TRUE(s->fixUs());
  EXPECT_TRUE(s->fixUk());
  test::runUntilComplete(s->start());
  s->setFixUs(false);
  test::runUntilComplete(s->start());
  s->setFixUk(false);
  test::runUntilComplete(s->start());
  const auto calls = jobs.calls(paths.start);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (ConsoleFields{{"userId", "admin-1"}, {"fixUk", "true"}, {"fixUs", "true"}}));
  EXPECT_EQ(calls[1], (ConsoleFields{{"userId", "admin-1"}, {"fixUk", "true"}, {"fixUs", "false"}}));
  EXPECT_EQ(calls[2], (ConsoleFields{{"userId", "admin-1"}, {"fixUk", "false"}, {"fixUs", "false"}}));
}

// Each case sends "  spring " and expects the trimmed word in the request, exactly one toast, and
// the testing flag off again, whichever way the call ended.
TEST_F(JobConsoleStateTest, TheSingleWordTestToastsItsVerdictAndAlwaysEndsTheTest) {
  const std::string path = test::FakeAdminJobs::kSingleWordPath;
  struct Case {
    const char* name;
    // Without a value the fake gives its own answer, an applicable word with a core image.
    std::optional<FakeReply> reply;
    ToastType type;
    std::string toast;  // a prefix for thrown errors
    bool statusAfter;
  };
  // The text "true" counts as not applicable. A refusal shows the server's message, whereas a
  // success without data and an HTTP error both take the exception path with its separate prefix.
  const Case cases[] = {
      {"applicable", std::nullopt, ToastType::success, "[spring] 适合提取！核心意象: spring 的核心意象", true},
      {"not applicable",
       FakeReply::result({{"isApplicable", false}, {"coreImage", ""}, {"notApplicableReason", "只有一个释义"}}),
       ToastType::info, "[spring] 判定不适合: 只有一个释义", true},
      {"a text true is not applicable", FakeReply::result({{"isApplicable", "true"}, {"notApplicableReason", "?"}}),
       ToastType::info, "[spring] 判定不适合: ?", true},
      {"refused", FakeReply::failedResult("ERROR", "模型繁忙"), ToastType::error, "处理失败: 模型繁忙", false},
      {"success without data", FakeReply::result(nullptr), ToastType::error, "测试异常: ", false},
      {"server error", FakeReply::withStatus(502), ToastType::error, "测试异常: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make(AdminJob::wordCoreImage);
    session.toasts().shown.clear();
    jobs.setSingleWordAnswer(c.reply);
    // The server and its records are shared by all cases, so counts are compared with what was
    // there before this one.
    const size_t calls = jobs.calls(path).size();
    const size_t statusBefore = requests(pathsOf(AdminJob::wordCoreImage).status);
    test::runUntilComplete(s->testSingleWord("  spring "));
    ASSERT_EQ(jobs.calls(path).size(), calls + 1);
    EXPECT_EQ(jobs.calls(path).back(), (ConsoleFields{{"spell", "spring"}, {"userId", "admin-1"}}));
    ASSERT_EQ(session.toasts().shown.size(), 1u);
    EXPECT_EQ(session.toasts().shown[0].type, c.type);
    EXPECT_EQ(session.toasts().shown[0].text.rfind(c.toast, 0), 0u) << session.toasts().shown[0].text;
    EXPECT_FALSE(s->testing());
    // The status request may reach the server after the word's own task has completed, so it is
    // waited for.
    if (c.statusAfter) waitForRequests(pathsOf(AdminJob::wordCoreImage).status, statusBefore + 1);
  }
}

TEST_F(JobConsoleStateTest, ABlankTestWordSendsNothingAndASecondPressWaitsForTheFirst) {
  const std::string path = test::FakeAdminJobs::kSingleWordPath;
  auto s = make(AdminJob::wordCoreImage);
  test::runUntilComplete(s->testSingleWord("   "));
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"请输入单词"});
  EXPECT_TRUE(jobs.calls(path).empty());

  // The delay keeps the first test in flight long enough for the second press to meet it.
  jobs.setSingleWordAnswer(FakeReply::result({{"isApplicable", true}, {"coreImage", "弹"}}).after(300ms));
  auto first = s->testSingleWord("spring");
  bool firstDone = false;
  engine::startTask(std::move(first), [&](std::exception_ptr) { firstDone = true; });
  // This holds right after the start, before the loop has run again, so a second press cannot slip
  // in ahead of the flag.
  EXPECT_TRUE(s->testing());
  // This press is dropped, not queued: it completes while the first is still running, and after
  // the first has ended the only recorded call is the one for "spring".
  test::runUntilComplete(s->testSingleWord("bank"));
  test::iterateUntil([&] { return firstDone; }, 5s);
  ASSERT_EQ(jobs.calls(path).size(), 1u);
  EXPECT_EQ(jobs.calls(path)[0][0].second, "spring");
  EXPECT_FALSE(s->testing());
}

// The client sends the start whoever is logged in; the refusal comes back as a failed result and
// so gets the console's ordinary start-failed prefix.
TEST_F(JobConsoleStateTest, ALearnersStartIsRefusedByTheServer) {
  logIn("learner-1", false);
  auto s = make(AdminJob::cigenOptimize);
  test::runUntilComplete(s->start());
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"启动失败: 需要管理员权限"});
  // The recorded calls hold only what passed the admin check, so the list stays empty although the
  // server did answer the request.
  EXPECT_TRUE(jobs.calls(pathsOf(AdminJob::cigenOptimize).start).empty());
}

// The answer is held back for 200 ms so that the close falls between the request and its answer.
// The user still learns that the job started, but the follow-up status request is left out.
TEST_F(JobConsoleStateTest, AStartAnsweredAfterTheCloseStillToastsButAsksNothingMore) {
  const auto& paths = pathsOf(AdminJob::cigenOptimize);
  jobs.setAnswer(paths.start, FakeReply::result(nullptr).after(200ms));
  auto s = make(AdminJob::cigenOptimize);
  bool done = false;
  engine::startTask(s->start(), [&](std::exception_ptr) { done = true; });
  s->close();
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"成功启动全量优化任务"});
  EXPECT_EQ(requests(paths.status), 0u);
}

}  // namespace
}  // namespace vokra
