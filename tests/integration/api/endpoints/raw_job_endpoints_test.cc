// The raw paths of the AI batch jobs: each request's method, path and query fields in order, with no
// body and no content type; the base read at every call; answers that are not a JSON object fail.
#include "app/api/endpoints/admin_job_endpoints.h"

#include <gtest/gtest.h>

#include "tests/support/endpoint_table.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::EndpointCase;
using test::FakeReply;
using nlohmann::json;

// Checks the batch job calls, which hand back the server's JSON as it came, against one or two
// local fake servers. The first test runs a table of calls and then looks through the recorded
// requests for headers. The second switches to production between two calls on one object, and the
// third feeds in answers the calls must refuse. The session is built from the server and points
// the endpoints at it, so the server has to be declared first.
class RawJobEndpointsTest : public testing::Test {
 protected:
  test::FakeAppServer server;
  test::FakeServerSession session{server};
};

// The query fields are compared in the order the rows list them, for instance userId, fixUk,
// fixUs, with the flags written as "false" and "true". The last row passes no user, and the userId
// field is then left out entirely.
TEST_F(RawJobEndpointsTest, EveryJobPathSendsItsQueryFieldsInOrderWithoutABody) {
  const AdminJobEndpoints jobs;
  const std::optional<std::string> user = "u1";
  // Wraps a task that returns JSON as the void coroutine a table row takes. The task can only be
  // moved, while std::function needs something it can copy, so the task sits behind a shared
  // pointer.
  auto call = [](Task<json> t) -> std::function<Task<void>()> {
    auto shared = std::make_shared<Task<json>>(std::move(t));
    return [shared]() -> Task<void> {
      // Awaiting moves the task out, so a row can be run only once.
      const auto answer = co_await std::move(*shared);
      EXPECT_TRUE(answer.is_object());
    };
  };
  const std::vector<EndpointCase> cases = {
      {"cigen start", call(jobs.startFullOptimize(user)), "POST", "/admin/cigen/startFullOptimize.do", {{"userId", "u1"}}},
      {"cigen status", call(jobs.status(AdminJob::cigenOptimize)), "GET", "/admin/cigen/batchOptimizeStatus.do", {}},
      {"cigen stop", call(jobs.stop(AdminJob::cigenOptimize, user)), "POST", "/admin/cigen/stopBatchOptimize.do",
       {{"userId", "u1"}}},
      {"review start", call(jobs.startBatchReview("12", user)), "POST", "/admin/image/startBatchReview.do",
       {{"dictId", "12"}, {"userId", "u1"}}},
      {"review status", call(jobs.status(AdminJob::imageReview)), "GET", "/admin/image/batchReviewStatus.do", {}},
      {"review stop", call(jobs.stop(AdminJob::imageReview, user)), "POST", "/admin/image/stopBatchReview.do",
       {{"userId", "u1"}}},
      {"fix start", call(jobs.startFix(user, false, true)), "POST", "/admin/pronunciation/startFix.do",
       {{"userId", "u1"}, {"fixUk", "false"}, {"fixUs", "true"}}},
      {"fix status", call(jobs.status(AdminJob::pronunciationFix)), "GET", "/admin/pronunciation/fixStatus.do", {}},
      {"fix stop", call(jobs.stop(AdminJob::pronunciationFix, user)), "POST", "/admin/pronunciation/stopFix.do",
       {{"userId", "u1"}}},
      {"core start", call(jobs.startCoreImageBatch(user)), "POST", "/admin/wordCoreImage/startBatch.do",
       {{"userId", "u1"}}},
      {"core status", call(jobs.status(AdminJob::wordCoreImage)), "GET", "/admin/wordCoreImage/status.do", {}},
      {"core stop", call(jobs.stop(AdminJob::wordCoreImage, user)), "POST", "/admin/wordCoreImage/stopBatch.do",
       {{"userId", "u1"}}},
      {"single word", call(jobs.processSingle("spring", user)), "POST", "/admin/wordCoreImage/processSingle.do",
       {{"spell", "spring"}, {"userId", "u1"}}},
      {"nobody logged in", call(jobs.stop(AdminJob::wordCoreImage, std::nullopt)), "POST",
       "/admin/wordCoreImage/stopBatch.do", {}},
  };
  test::expectEndpoints(server, cases);
  for (const auto& r : server.requests()) {
    SCOPED_TRACE(r.target);
    // The text after << is evaluated only when the check fails, which means the header exists, so
    // it can be dereferenced there.
    EXPECT_FALSE(r.header("Content-Type")) << "no form content type: " << *r.header("Content-Type");
    EXPECT_TRUE(r.hasHeader("X-QWNT-CLIENT")) << "through the shared pipeline";
  }
}

TEST_F(RawJobEndpointsTest, TheBaseIsReadAtEveryCall) {
  test::FakeAppServer production;
  // The /p prefix gives the production base a path of its own, so the test also shows that the
  // prefix is kept in front of the job path.
  session.env().production.serviceUrl = production.baseUrl() + "/p";
  const std::string path = "/admin/image/batchReviewStatus.do";
  server.on("GET", path, FakeReply::result(nullptr));
  production.on("GET", "/p" + path, FakeReply::result(nullptr));
  // One object serves both calls. If it stored the base when constructed, the second request would
  // reach the first server and the counts at the end would be 2 and 0.
  const AdminJobEndpoints jobs;
  EXPECT_EQ(AdminJobEndpoints::baseUrl(), server.baseUrl());
  test::runUntilComplete(jobs.status(AdminJob::imageReview));
  session.env().forceProd = true;
  EXPECT_EQ(AdminJobEndpoints::baseUrl(), production.baseUrl() + "/p");
  test::runUntilComplete(jobs.status(AdminJob::imageReview));
  EXPECT_EQ(server.requestsTo(path).size(), 1u);
  EXPECT_EQ(production.requestsTo("/p" + path).size(), 1u);
}

TEST_F(RawJobEndpointsTest, AnAnswerThatIsNoObjectFails) {
  const std::string path = "/admin/cigen/batchOptimizeStatus.do";
  const AdminJobEndpoints jobs;
  // Three kinds of refusal: valid JSON of the wrong type, text that is no JSON, and an HTTP error
  // status. They need not raise the same exception type, so the check accepts any.
  for (auto reply : {FakeReply::json(json::array({1})), FakeReply::bytes("not json", "text/plain"),
                     FakeReply::withStatus(404)}) {
    SCOPED_TRACE(reply.body);
    server.on("GET", path, reply);
    EXPECT_ANY_THROW(test::runUntilComplete(jobs.status(AdminJob::cigenOptimize)));
  }
}

}  // namespace
}  // namespace vokra
