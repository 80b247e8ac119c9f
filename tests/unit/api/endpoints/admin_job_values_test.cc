// The values around the administration's server jobs: job states, the AI import request and polling.
#include <gtest/gtest.h>

#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/health_check_endpoints.h"
#include "app/api/job_poll.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

TEST(HealthValues, RowsRoundTripWithEveryKeyInOrder) {
  // Three keys are given, and progress arrives as the real number 7.0 but is kept and written as
  // the integer 7.
  const auto row = LearningProgressRepairItemVo::fromJson(json{{"userId", "u"}, {"wordId", "w"}, {"progress", 7.0}});
  EXPECT_EQ(row.progress, 7);
  // Compared as text because comparing nlohmann objects would not notice a different key order.
  // Members that were never set are written as null instead of being left out.
  EXPECT_EQ(row.toJson().dump(),
            R"({"userId":"u","nickName":null,"wordId":"w","spell":null,"progress":7,"todayLogCount":null,)"
            R"("trackLenMax":null,"canRepair":null,"repairBlockReason":null,"diagnosis":null,"clientVersion":null})");
  // An empty list and a missing one stay apart: issues comes back as [], repairs as null.
  const auto check = SystemHealthCheckResult::fromJson(json{{"issues", json::array()}, {"errors", {"e"}}});
  EXPECT_EQ(check.toJson().dump(), R"({"isHealthy":null,"issues":[],"errors":["e"],"repairs":null})");
  // Repeated categories are reported once, so a, b, a gives a, b.
  EXPECT_EQ(issueCategories({{"t", "d", "a"}, {"t", "d", "b"}, {"t", "d", "a"}}), (std::vector<std::string>{"a", "b"}));
}

TEST(ImportValues, TheAiImportRequestCarriesItsConfigurationAsText) {
  DictImportRequest r;
  r.dictName = "  医学词汇 ";
  r.domain = " 医学";
  r.ttsVoices = {"v1", "v2"};
  // The blank line is dropped and the last one trimmed, which leaves the two words expected below.
  r.lines = {"1|heart|心脏", "  ", " 1|lung "};
  const auto body = r.toRequest().json;
  EXPECT_EQ(body["ownerId"], "15118");
  EXPECT_EQ(body["fileName"], "词书导入: 医学词汇");
  // The configuration is JSON text inside a JSON string, so it has to be parsed a second time
  // before its members can be read.
  ASSERT_TRUE(body["config"].is_string());
  const auto config = json::parse(body["config"].get<std::string>());
  EXPECT_EQ(config["isSystemImport"], true);
  EXPECT_EQ(config["dictId"], "");
  EXPECT_EQ(config["dictName"], "医学词汇");
  EXPECT_EQ(config["domain"], "医学");
  // The voices are joined into one string with a comma and no space, while words stays an array.
  EXPECT_EQ(config["ttsVoices"], "v1,v2");
  EXPECT_EQ(config["words"], (json{"1|heart|心脏", "1|lung"}));
  // An unset list of halls is sent as null, which differs from an empty array.
  EXPECT_TRUE(config["targetGameHallIds"].is_null());
  for (const char* s : {"COMPLETED", "FAILED", "SKIPPED", "CANCELED"}) EXPECT_TRUE(isFinalImportStatus(s)) << s;
  // An empty status counts as unfinished, just like the two running states.
  for (const char* s : {"PENDING", "RUNNING", ""}) EXPECT_FALSE(isFinalImportStatus(s)) << s;
}

TEST(DictImportRequestText, KeepsTheMembersInOrder) {
  DictImportRequest r;
  r.dictName = " 系统词典 ";
  r.ttsVoices = {"a", "b"};
  r.lines = {"1|apple", " ", "2|cat "};
  r.targetDictGroupId = "g1";
  r.targetGameHallIds = std::vector<std::string>{"h2", "h1"};
  r.description = " 说明 ";
  const std::string text = r.toRequestText();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The quote that ends the prefix shows config opening as a string.
  EXPECT_EQ(text.rfind(R"({"ownerId":"15118","fileName":"词书导入: 系统词典","config":")", 0), 0u) << text;

  // ordered_json keeps the keys as they stand in the text; plain json would sort them and hide a
  // wrong order.
  const auto body = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ownerId", "fileName", "config"}));
  const auto config = nlohmann::ordered_json::parse(body["config"].get<std::string>());
  keys.clear();
  for (auto it = config.begin(); it != config.end(); ++it) keys.push_back(it.key());
  // All fourteen keys are expected although this request sets only some of them, so unset members
  // still appear in the text.
  EXPECT_EQ(keys, (std::vector<std::string>{"isSystemImport", "dictId", "dictName", "domain", "ttsVoices", "words",
                                            "generateWordImage", "generateShuffledVersion", "targetDictGroupId",
                                            "targetGameHallIds", "sentenceRequirement", "voiceRequirement",
                                            "meaningRequirement", "description"}));
  EXPECT_EQ(config["words"], (nlohmann::ordered_json{"1|apple", "2|cat"}));
  // h2 stays ahead of h1: the halls keep the order given and are not sorted.
  EXPECT_EQ(config["targetGameHallIds"], (nlohmann::ordered_json{"h2", "h1"}));
  EXPECT_EQ(config["description"], "说明");
  // The sorted form carries the same values.
  EXPECT_EQ(r.toRequest().json, nlohmann::json::parse(text));
}

// A status source answering from a script; a thrown answer stands for a failed request.
struct ScriptedStatus {
  // Functions instead of ready results, so that a scripted exception is thrown at the moment of
  // the poll and not while the script is being built.
  std::vector<std::function<Result<SystemHealthFixResult>()>> answers;
  size_t asked = 0;
  Task<Result<SystemHealthFixResult>> operator()() {
    // The position moves on before the answer runs, so a throwing answer is still counted and the
    // next poll gets the following one. at throws if the script is asked past its end.
    co_return answers.at(asked++)();
  }
};

// Builds a successful answer. In these tests a fixedCount of 1 makes isContentJobRunning report a
// running job and 0 a finished one.
Result<SystemHealthFixResult> state(std::int64_t fixedCount, std::vector<std::string> fixed = {}) {
  return {"SUCCESS", std::nullopt, true, SystemHealthFixResult{fixedCount, {}, std::move(fixed)}};
}

TEST(JobPolling, StopsAtTheFirstFinishedAnswerAndSkipsFailedPolls) {
  auto script = std::make_shared<ScriptedStatus>();
  // Answers two to four carry no usable state and must not end the polling. The sixth is there to
  // be left unread: asking for it would raise asked to 6.
  script->answers = {
      [] { return state(1, {"进度 10%"}); },  // running, already with lines
      []() -> Result<SystemHealthFixResult> { throw std::runtime_error("network"); },
      [] { return Result<SystemHealthFixResult>("ERR", "busy", false); },
      [] { return Result<SystemHealthFixResult>("SUCCESS", std::nullopt, true); },  // no data
      [] { return state(0, {"完成 3 条"}); },  // no job runs any more: the final report
      [] { return state(0); },
  };
  std::vector<std::chrono::milliseconds> waits;
  int progress = 0;
  JobPoll<SystemHealthFixResult> poll;
  // The coroutine works on the shared script itself, so its position carries over from poll to
  // poll and the test can read asked afterwards.
  poll.status = [script] { return (*script)(); };
  poll.isDone = [](const SystemHealthFixResult& s) { return !isContentJobRunning(s); };
  poll.interval = pathsOf(ContentJob::regenerateAbbreviationSounds).pollInterval;
  poll.onProgress = [&](const SystemHealthFixResult&) { ++progress; };
  // Records the requested delay and completes at once, so the test checks the timing without
  // sleeping.
  poll.wait = [&](std::chrono::milliseconds ms) -> Task<void> {
    waits.push_back(ms);
    co_return;
  };
  const auto final = runUntilComplete(pollJob(poll));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->fixed, std::vector<std::string>{"完成 3 条"});
  EXPECT_EQ(script->asked, 5u);
  // Five polls have four waits between them, failed polls included: none before the first and none
  // after the last.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(4, 5s));
  // Progress is reported for the first answer and for the final one; the three failed polls in
  // between report nothing.
  EXPECT_EQ(progress, 2);
}

TEST(JobPolling, ACancelledPollEndsWithoutAResult) {
  CancelToken cancel;
  int asked = 0;
  JobPoll<SystemHealthFixResult> poll;
  poll.status = [&]() -> Task<Result<SystemHealthFixResult>> {
    ++asked;
    co_return state(1);
  };
  poll.isDone = [](const SystemHealthFixResult& s) { return !isContentJobRunning(s); };
  // The test cancels through its own token later, so this assignment has to leave both sharing one
  // cancellation state.
  poll.cancel = cancel;
  poll.wait = [&](std::chrono::milliseconds) -> Task<void> {
    if (asked == 3) cancel.cancel();  // the console closes while the job still runs
    co_return;
  };
  EXPECT_FALSE(runUntilComplete(pollJob(poll)));
  // The third wait cancels after the third ask, and the poll must notice this before asking a
  // fourth time.
  EXPECT_EQ(asked, 3);
}

TEST(JobPolling, AskingFirstAfterOneIntervalWaitsBeforeTheFirstPoll) {
  std::vector<std::string> events;
  JobPoll<SystemHealthFixResult> poll;
  poll.status = [&]() -> Task<Result<SystemHealthFixResult>> {
    events.push_back("ask");
    // The size already includes the "ask" just pushed. The first poll sees 2 events and answers
    // running, the second sees 4 and answers finished.
    co_return state(events.size() < 4 ? 1 : 0);
  };
  poll.isDone = [](const SystemHealthFixResult& s) { return !isContentJobRunning(s); };
  poll.interval = 2s;
  poll.firstAfterInterval = true;
  poll.wait = [&](std::chrono::milliseconds ms) -> Task<void> {
    events.push_back("wait " + std::to_string(ms.count()));
    co_return;
  };
  ASSERT_TRUE(runUntilComplete(pollJob(poll)));
  EXPECT_EQ(events, (std::vector<std::string>{"wait 2000", "ask", "wait 2000", "ask"}));
}

TEST(JobPolling, AnAnswerArrivingAfterTheCancellationIsDropped) {
  CancelToken cancel;
  int progress = 0;
  JobPoll<SystemHealthFixResult> poll;
  poll.status = [&]() -> Task<Result<SystemHealthFixResult>> {
    cancel.cancel();  // a new task was submitted while this answer was on its way
    // This answer says finished, so a poll that looked at the token only before asking would
    // return it as a result.
    co_return state(0);
  };
  poll.isDone = [](const SystemHealthFixResult& s) { return !isContentJobRunning(s); };
  poll.onProgress = [&](const SystemHealthFixResult&) { ++progress; };
  poll.cancel = cancel;
  poll.wait = [](std::chrono::milliseconds) -> Task<void> { co_return; };
  EXPECT_FALSE(runUntilComplete(pollJob(poll)));
  // The dropped answer must not reach the progress callback either.
  EXPECT_EQ(progress, 0);
}

}  // namespace
