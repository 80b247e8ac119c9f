// The health-check and content-job endpoints of the administration: the requests they send and the
// answers they decode.
#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/health_check_endpoints.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;

namespace {

// Has no repairs key, which the checks below tell apart from an empty list of repairs.
const json kCheck = {{"isHealthy", false},
                     {"issues", {{{"type", "缺词"}, {"description", "3 个词缺少释义"}, {"category", "MISSING_MEANING"}}}},
                     {"errors", json::array()}};
// The fraction is deliberate test input: the count must be read as 2, cut and not rounded to 3.
const json kFix = {{"fixedCount", 2.9}, {"errors", json::array()}, {"fixed", {"a", "b"}}};

// The order of the members matters: the session needs the server, and the client reference is
// taken only after the session is built.
class ContentJobEndpointsTest : public testing::Test {
 protected:
  FakeAppServer server;
  FakeServerSession session{server};
  const RestClient& client = *Api::client();
};

TEST_F(ContentJobEndpointsTest, HealthChecksSendWhatTheServerExpects) {
  const HealthCheckEndpoints health(client);
  std::vector<EndpointCase> cases;
  // Label and expected path both come from pathOf, so a check added to kHealthChecks gets its row
  // without a change here, provided it is a GET that answers in the same form.
  for (const auto check : kHealthChecks) {
    // The check is captured by value because the loop variable is gone when expectEndpoints runs
    // the row; health outlives the table and can be captured by reference.
    cases.push_back({pathOf(check),
                     [&health, check]() -> Task<void> {
                       const auto r = co_await health.check(check);
                       EXPECT_EQ(r.data->issues.at(0).category, "MISSING_MEANING");
                       EXPECT_EQ(r.data->isHealthy, false);
                       EXPECT_FALSE(r.data->repairs);
                     },
                     "GET", pathOf(check), {}, {}, std::nullopt, FakeReply::result(kCheck)});
  }
  // Kept out of the loop because it is expected as a POST, while the loop's rows are GETs.
  cases.push_back({"checkDataSanitization", [&]() -> Task<void> { co_await health.checkDataSanitization(); }, "POST",
                   "/admin/checkDataSanitization.do", {}, {}, std::nullopt, FakeReply::result(kCheck)});
  // The list of issue types is sent as a repeated form field, once per type and in the given
  // order, not as one JSON array.
  cases.push_back({"autoFixSystemIssues",
                   [&]() -> Task<void> {
                     const auto r = co_await health.autoFixSystemIssues({"a", "b"});
                     EXPECT_EQ(r.data->fixedCount, 2);
                     EXPECT_EQ(r.data->fixed, (std::vector<std::string>{"a", "b"}));
                   },
                   "POST", "/admin/autoFixSystemIssues.do", {}, {{"issueTypes", "a"}, {"issueTypes", "b"}}, kForm,
                   FakeReply::result(kFix)});
  // Without an operator the operatorUserId field is missing from the form, not sent empty. An
  // answer of just the two ids is enough to decode: spell and todayLogCount stay empty.
  cases.push_back({"repairLearningProgress without an operator",
                   [&]() -> Task<void> {
                     const auto r = co_await health.repairLearningProgress("u1", "w1", std::nullopt);
                     EXPECT_EQ(r.data->wordId, "w1");
                     EXPECT_FALSE(r.data->spell);
                     EXPECT_FALSE(r.data->todayLogCount);
                   },
                   "POST", "/admin/repairLearningProgress.do", {}, {{"userId", "u1"}, {"wordId", "w1"}}, kForm,
                   FakeReply::result({{"userId", "u1"}, {"wordId", "w1"}})});
  cases.push_back({"repairLearningProgress with an operator",
                   [&]() -> Task<void> { co_await health.repairLearningProgress("u1", "w1", "admin"); }, "POST",
                   "/admin/repairLearningProgress.do", {},
                   {{"userId", "u1"}, {"wordId", "w1"}, {"operatorUserId", "admin"}}, kForm,
                   FakeReply::result({{"userId", "u1"}, {"wordId", "w1"}})});
  expectEndpoints(server, cases);
}

TEST_F(ContentJobEndpointsTest, ContentJobsAndImportsSendWhatTheServerExpects) {
  const ContentJobEndpoints jobs(client);
  TempDir dir;
  // Four bytes are enough, as the checks below only compare the uploaded name and bytes. The file
  // must stay in place until expectEndpoints returns, because the upload rows run there; dir
  // therefore lives for the whole test.
  writeFile(dir.file("books.zip"), "PK\3\4");
  std::vector<EndpointCase> cases;
  // Each job adds two rows, a POST that starts it and a GET that asks for its status, so the five
  // jobs give ten. The job is captured by value, since the loop variable does not last until the
  // rows run.
  for (const auto job : {ContentJob::sanitizeData, ContentJob::sanitizeWordImages, ContentJob::sanitizeMeaningSeparators,
                         ContentJob::regenerateAbbreviationSounds, ContentJob::translateShortDescCn}) {
    cases.push_back({pathsOf(job).start, [&jobs, job]() -> Task<void> { co_await jobs.start(job); }, "POST",
                     pathsOf(job).start, {}, {}, std::nullopt, FakeReply::result(kFix)});
    cases.push_back({pathsOf(job).status,
                     [&jobs, job]() -> Task<void> { EXPECT_EQ((co_await jobs.status(job)).data->fixedCount, 2); },
                     "GET", pathsOf(job).status, {}, {}, std::nullopt, FakeReply::result(kFix)});
  }
  // The loop's start row for this job expects no query at all; with a limit, the number goes into
  // the query of the POST and there is still no body.
  cases.push_back({"translateShortDescCn with a limit", [&]() -> Task<void> { co_await jobs.translateShortDescCn(50); },
                   "POST", "/admin/translateShortDescCn.do", {{"limit", "50"}}, {}, std::nullopt,
                   FakeReply::result(kFix)});
  cases.push_back({"submitDictImportTask",
                   [&]() -> Task<void> {
                     // The answer's data is the task id itself as plain text, with no object
                     // around it.
                     EXPECT_EQ((co_await jobs.submitDictImportTask(JsonMap{{{"ownerId", "15118"}}})).data, "task-1");
                   },
                   "POST", "/import/submit", {}, {}, kJson, FakeReply::result("task-1")});
  cases.push_back({"getDictImportTaskStatus",
                   [&]() -> Task<void> {
                     const auto r = co_await jobs.getDictImportTaskStatus("t1");
                     EXPECT_EQ(importTaskStatus(*r.data), "RUNNING");
                   },
                   "GET", "/import/getTaskStatus", {{"taskId", "t1"}}, {}, std::nullopt,
                   FakeReply::result({{"status", "RUNNING"}})});
  // A null as data is a valid answer to a cancel and must not fail the call.
  cases.push_back({"cancelDictImportTask", [&]() -> Task<void> { co_await jobs.cancelDictImportTask("t1"); }, "POST",
                   "/import/cancel", {{"taskId", "t1"}}, {}, std::nullopt, FakeReply::result(nullptr)});
  // Absent defaults leave the query empty. The next row shows where a given group goes: into the
  // query, beside the multipart body that carries the file.
  cases.push_back({"submitBatchImportTask without defaults",
                   [&]() -> Task<void> { co_await jobs.submitBatchImportTask(dir.file("books.zip"), std::nullopt, std::nullopt); },
                   "POST", "/import/batch", {}, {}, kMultipart, FakeReply::result("已提交")});
  cases.push_back({"submitBatchImportTask with one group",
                   [&]() -> Task<void> {
                     co_await jobs.submitBatchImportTask(dir.file("books.zip"), std::vector<std::string>{"g"},
                                                         std::nullopt);
                   },
                   "POST", "/import/batch", {{"defaultDictGroupIds", "g"}}, {}, kMultipart, FakeReply::result("已提交")});
  // An empty object is accepted as "no batches" and gives data that is present but empty.
  cases.push_back({"getAllBatches",
                   [&]() -> Task<void> { EXPECT_TRUE((co_await jobs.getAllBatches()).data->empty()); }, "GET",
                   "/import/allBatches", {}, {}, std::nullopt, FakeReply::result(json::object())});
  cases.push_back({"cancelBatch", [&]() -> Task<void> { co_await jobs.cancelBatch("b1"); }, "POST",
                   "/import/cancelBatch", {{"batchId", "b1"}}, {}, std::nullopt, FakeReply::result("ok")});
  cases.push_back({"deleteBatch", [&]() -> Task<void> { co_await jobs.deleteBatch("b1"); }, "POST",
                   "/import/deleteBatch", {{"batchId", "b1"}}, {}, std::nullopt, FakeReply::result("ok")});
  expectEndpoints(server, cases);

  // Must follow expectEndpoints, which sends the requests. Both upload rows went to this path, and
  // the cancel and delete calls came after them, so lastRequest() would return a different
  // request.
  const auto upload = server.requestsTo("/import/batch").front();  // the first: without defaults
  // A missing part would be a null pointer in the lines below, so the test stops here.
  ASSERT_NE(upload.part("file"), nullptr);
  EXPECT_EQ(upload.part("file")->filename, "books.zip");
  EXPECT_EQ(upload.part("file")->content, std::string("PK\3\4"));
}

TEST_F(ContentJobEndpointsTest, AnswersOfTheWrongShapeFailWhole) {
  const HealthCheckEndpoints health(client);
  // Each case spoils one thing: a null or a text in place of a list, an issue without its
  // category, a repair row without its wordId. One bad entry inside a list is enough to refuse the
  // whole answer.
  struct Case {
    const char* name;
    json data;
  } cases[] = {
      {"null issues", {{"isHealthy", true}, {"issues", nullptr}, {"errors", json::array()}}},
      {"text where a list is required", {{"issues", json::array()}, {"errors", "boom"}}},
      {"a bad issue", {{"issues", {{{"type", "t"}, {"description", "d"}}}}, {"errors", json::array()}}},
      {"a repair row without wordId",
       {{"issues", json::array()}, {"errors", json::array()}, {"repairs", {{{"userId", "u"}}}}}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since the cases share the same expectation line.
    SCOPED_TRACE(c.name);
    // Sets the answer again for the same path on each turn, so each call must see the latest one.
    server.on("GET", pathOf(HealthCheck::learningProgressConsistency), FakeReply::result(c.data));
    EXPECT_THROW(runUntilComplete(health.checkLearningProgressConsistency()), JsonDecodeError);
  }
  // The counterpart to the cases above: a null is tolerated for isHealthy, though not for issues.
  server.on("GET", pathOf(HealthCheck::learningProgressConsistency),
            FakeReply::result({{"isHealthy", nullptr}, {"issues", json::array()}, {"errors", json::array()},
                               {"repairs", json::array()}}));
  const auto r = runUntilComplete(health.checkLearningProgressConsistency());
  EXPECT_FALSE(r.data->isHealthy);
  // An empty list of repairs stays distinct from a missing one: it is present here with no rows,
  // while kCheck, which lacks the key, left it unset.
  ASSERT_TRUE(r.data->repairs);
  EXPECT_TRUE(r.data->repairs->empty());

  // Both lists are there and valid, so the missing fixedCount is what makes this answer fail; the
  // count has no default of zero.
  server.on("POST", "/admin/autoFixSystemIssues.do", FakeReply::result({{"errors", json::array()}, {"fixed", json::array()}}));
  EXPECT_THROW(runUntilComplete(health.autoFixSystemIssues({})), JsonDecodeError);
}

}  // namespace
