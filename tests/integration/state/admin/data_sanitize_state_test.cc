// The data sanitising console's state over the real REST client and the fake's content jobs, with
// recorded waits in place of the poll timers: each job's interval and its first wait before the first
// status request, one request at a time; the server's refusal of a learner; the check's issues.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/data_sanitize/data_sanitize_state.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_content_jobs.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Runs the sanitising state with the app's wiring, except for the poll timer and the start prompt,
// which make() replaces. logIn() has to come before make() in a test, as it sets both the user on
// the device and the user named in the requests; TearDown() undoes the two.
class DataSanitizeOnServerTest : public testing::Test {
 protected:
  void TearDown() override {
    if (saved) DefaultApiEnvironment::installSources(*saved);
    Global::loggedInUser.reset();
  }
  // Staff on this device; the requests name the user to the server.
  void logIn(const std::string& id) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = true;
    Global::loggedInUser = u;
    // Kept from the first login only. A second login would otherwise save the sources of the first
    // as the ones to restore.
    if (!saved) saved = DefaultApiEnvironment::sources();
    ApiSources sources = *saved;
    sources.currentUser = [id]() -> std::optional<RequestUser> { return RequestUser{id, std::nullopt, std::nullopt}; };
    DefaultApiEnvironment::installSources(sources);
  }
  std::optional<ApiSources> saved;  // as the session set them up
  // The replaced wait returns at once, so intervals of seconds cost no time. It notes the interval
  // asked for and how many status requests had arrived by then, which shows the order of waiting
  // and asking. The prompt before a start is answered with yes.
  std::shared_ptr<DataSanitizeState> make() {
    auto d = dataSanitizeAppDeps();
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      waits.push_back(ms);
      requestsAtWait.push_back(jobs.statusRequests(current));
      co_return;
    };
    d.confirmStart = [](const SanitizeJob&) -> Task<bool> { co_return true; };
    return DataSanitizeState::create(std::move(d));
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeContentJobs jobs{admin};
  test::FakeServerSession session{server};
  // The job whose status requests are counted at each wait; a test that runs another job has to
  // set it first.
  ContentJob current = ContentJob::sanitizeData;
  std::vector<std::chrono::milliseconds> waits;
  // Filled in step with waits: entry i is the number of status requests before wait i.
  std::vector<int> requestsAtWait;
};

TEST_F(DataSanitizeOnServerTest, EachJobIsPolledAtItsIntervalFromOneIntervalAfterTheStart) {
  logIn(test::FakeAdminServer::kTestAdminId);
  const std::pair<ContentJob, std::chrono::milliseconds> expected[] = {
      {ContentJob::sanitizeData, 3s},
      {ContentJob::sanitizeWordImages, 2s},
      {ContentJob::sanitizeMeaningSeparators, 3s},
      {ContentJob::regenerateAbbreviationSounds, 5s},
      {ContentJob::translateShortDescCn, 5s},
  };
  for (const auto& [job, interval] : expected) {
    SCOPED_TRACE(sanitizeJob(job).key);
    current = job;
    waits.clear();
    requestsAtWait.clear();
    // Two running answers and then the finished one make three status requests, each after its own
    // wait: wait, running, wait, running, wait, finished. Hence three intervals below and the
    // counts 0, 1, 2.
    jobs.setJob(job, {.runningAnswers = 2, .progress = {"进行中"}, .finalCount = 7, .report = {"共 7 条"}});
    auto s = make();
    test::runUntilComplete(s->runJob(job));
    // The polling can go on after runJob() has ended, so its end is awaited separately.
    test::iterateUntil([&] { return !s->job(job).polling; }, 10s);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{interval, interval, interval}));
    EXPECT_EQ(requestsAtWait, (std::vector<int>{0, 1, 2})) << "the first request waits one interval";
    EXPECT_EQ(jobs.statusRequests(job), 3);
    EXPECT_FALSE(jobs.statusOverlapped(job));
    ASSERT_TRUE(s->job(job).result);
    EXPECT_EQ(s->job(job).result->fixed, Strings{"共 7 条"});
    EXPECT_EQ(toasts(ToastType::success).back(), sanitizeJob(job).finishedToast);
    const auto startRequests = server.requestsTo(pathsOf(job).start);
    // Each job has its own start path, so one request is right even though the server keeps the
    // requests of the earlier rounds.
    ASSERT_EQ(startRequests.size(), 1u);
    EXPECT_EQ(startRequests[0].method, "POST");
    EXPECT_TRUE(startRequests[0].query.empty()) << "the translation's limit is never sent";
  }
}

TEST_F(DataSanitizeOnServerTest, TheServerRefusesALearnersStart) {
  // logIn() marks this user as staff on the device, so the refusal checked below has to come from
  // the server, which goes by the id in the request.
  logIn("learner-7");
  auto s = make();
  s->open();
  // Opening the page asks for the translation's status once; waiting for it keeps that request
  // apart from the start that follows.
  test::iterateUntil([&] { return server.requestsTo(pathsOf(ContentJob::translateShortDescCn).status).size() == 1; }, 5s);
  test::runUntilComplete(s->runJob(ContentJob::sanitizeWordImages));
  EXPECT_EQ(toasts(ToastType::error), Strings{"启动失败: 需要管理员权限"});
  EXPECT_FALSE(s->job(ContentJob::sanitizeWordImages).result) << "no card stays";
  EXPECT_FALSE(s->busy());
  EXPECT_EQ(jobs.starts(ContentJob::sanitizeWordImages), 0);
}

TEST_F(DataSanitizeOnServerTest, TheCheckKeepsTheIssuesInOrder) {
  logIn(test::FakeAdminServer::kTestAdminId);
  // The two issues differ in each field, so a swapped order would show in the entry at index 1.
  jobs.setCheckIssues(nlohmann::json::array(
      {{{"type", "音标"}, {"description", "含斜线"}, {"category", "a"}},
       {{"type", "释义"}, {"description", "末尾逗号"}, {"category", "b"}}}));
  auto s = make();
  test::runUntilComplete(s->runCheck());
  ASSERT_TRUE(s->checkResult());
  ASSERT_EQ(s->checkResult()->issues.size(), 2u);
  EXPECT_EQ(s->checkResult()->issues[1].type, "释义");
  // Found issues are reported as information; the scan itself succeeded.
  EXPECT_EQ(toasts(ToastType::info), Strings{"扫描完成，发现一些格式不规范的数据。"});
  EXPECT_EQ(server.requestsTo("/admin/checkDataSanitization.do").at(0).method, "POST");
}

}  // namespace
}  // namespace vokra
