// The remote AI runtime over the chat stream, the AI endpoints and the model metadata against the fake
// app server.
#include <gtest/gtest.h>

#include <regex>

#include "app/api/api.h"
#include "app/services/ai/ai_model_manager.h"
#include "app/services/ai/ai_runtime.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// One server-sent event: a data line with a JSON object, closed by a blank line. "Hel" becomes
// data: {"data":"Hel","success":true}.
std::string okEvent(const std::string& text) { return "data: " + json{{"success", true}, {"data", text}}.dump() + "\n\n"; }

// Pieces of 7 bytes cut through the middle of lines and even of multi-byte characters, so the
// reader has to put them together again before parsing.
FakeReply stream(std::string body) {
  return FakeReply::bytes(std::move(body), "text/event-stream").framed(FakeReply::Framing::chunked).inChunks(7, 2ms);
}

// The runtime asks for the client and the user through functions, so a test that changes userId
// affects the next task without building a new runtime.
class RemoteAi : public testing::Test {
 protected:
  FakeAppServer server;
  FakeServerSession session{server};
  std::optional<std::string> userId = "u1";
  RemoteAiRuntime runtime{{[] { return Api::rawClient(); }, [this] { return userId; }}};

  // Sends one question and blocks until the task has ended, which is why handing the callback a
  // bare pointer to the caller's vector is enough.
  AiResponse chat(const std::string& question, std::vector<std::string>* pieces = nullptr) {
    AiRequest r{AiTaskType::chat, {{"messages", {{{"role", "user"}, {"content", question}}}}}};
    if (pieces) r.onPartial = [pieces](const std::string& p) { pieces->push_back(p); };
    return runUntilComplete(runtime.runTask(std::move(r)), 5s);
  }
};

TEST_F(RemoteAi, PiecesArriveInOrderAndTheResultIsTheJoinedText) {
  // Between the two good events stand a comment, other fields, an empty data line, text that is
  // not JSON and a line ending in CRLF; at the end comes a number as data. None of these yields a
  // piece or fails the task.
  server.on("POST", "/ai/chatStream.do",
            stream(": keep-alive comment\n" + okEvent("Hel") + "event: piece\nid: 3\ndata:    \n" +
                   "data: not json\r\n" + okEvent("lo") + "data: {\"success\":true,\"data\":5}\n"));
  std::vector<std::string> pieces;
  std::vector<std::string> published;
  // The shared stream has to carry the same pieces as the callback of the request, in the same
  // order.
  auto sub = runtime.partialStream().listen([&](const AiPartial& p) { published.push_back(p.text); });
  const auto r = chat("hi", &pieces);
  ASSERT_TRUE(r.isOk) << r.error.value_or("");
  EXPECT_EQ(r.text, "Hello");
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_EQ(published, pieces);

  const auto req = *server.lastRequest();
  EXPECT_EQ(req.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
  EXPECT_EQ(req.formValue("userId"), "u1");
  const auto sent = json::parse(req.formValue("messagesJson").value_or("null"));
  // One message went in and two go out: the default system prompt is put in front when the request
  // brings none.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["role"], "system");
  EXPECT_EQ(sent[0]["content"], kAiDefaultChatPrompt);
  EXPECT_EQ(sent[1], (json{{"role", "user"}, {"content", "hi"}}));
}

TEST_F(RemoteAi, FailureEventsSettleTheResultOnce) {
  struct Case {
    std::string body;
    bool ok;
    std::string text;
  } cases[] = {
      {"", true, ""},  // no event at all: an empty answer
      {"data: {\"success\":false}\n" + okEvent("late"), false, "AI 服务异常"},
      {okEvent("a") + "data: {\"success\":false,\"msg\":\"额度已用完\"}\n" + "data: {\"success\":false,\"msg\":\"second\"}\n",
       false, "额度已用完"},
      {"data: {\"success\":\"yes\",\"data\":\"x\"}\n" + okEvent("b"), true, "b"},
  };
  // A failure without a message gets a standard text, and a later good event does not undo it. Of
  // two failures the first message counts. A "success" that is not a boolean makes the event be
  // skipped, so the answer is just "b".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.on("POST", "/ai/chatStream.do", stream(c.body));
    std::vector<std::string> pieces;
    const auto r = chat("q", &pieces);
    EXPECT_EQ(r.isOk, c.ok);
    // The "?" tells a missing text from an empty one: a stream without events must give "", not
    // nothing.
    EXPECT_EQ(c.ok ? r.text.value_or("?") : r.error.value_or("?"), c.text);
  }
  // Text after a failure event is still published.
  server.on("POST", "/ai/chatStream.do", stream("data: {\"success\":false}\n" + okEvent("late")));
  std::vector<std::string> pieces;
  chat("q", &pieces);
  EXPECT_EQ(pieces, std::vector<std::string>{"late"});
}

TEST_F(RemoteAi, ABrokenStreamEndsTheTaskWithAnError) {
  const std::string body = okEvent("part") + okEvent("never");
  FakeReply cut = FakeReply::bytes(body, "text/event-stream");
  // Cuts the connection right behind the first event, so "part" arrives whole and "never" is not
  // sent.
  cut.dropAfter = okEvent("part").size();
  server.on("POST", "/ai/chatStream.do", cut);
  std::vector<std::string> pieces;
  auto r = chat("q", &pieces);
  EXPECT_FALSE(r.isOk);
  // Just the prefix is compared, as the rest describes the transport error.
  EXPECT_EQ(r.error.value_or("").rfind("流出错了: ", 0), 0u) << r.error.value_or("");
  EXPECT_EQ(pieces, std::vector<std::string>{"part"});

  // The bytes ff and fe cannot occur in UTF-8. Unlike a line that is merely not JSON, they end the
  // stream with an error, so "after" is no longer delivered.
  server.on("POST", "/ai/chatStream.do", stream(okEvent("ok") + "data: {\"success\":true,\"data\":\"\xff\xfe\"}\n" + okEvent("after")));
  pieces.clear();
  r = chat("q", &pieces);
  EXPECT_FALSE(r.isOk);
  EXPECT_EQ(r.error.value_or("").rfind("流出错了: ", 0), 0u);
  EXPECT_EQ(pieces, std::vector<std::string>{"ok"});
}

TEST_F(RemoteAi, FailuresBeforeTheStreamAreErrorResults) {
  // A bad status ends in an error result and a log entry; nothing is thrown to the caller.
  server.on("POST", "/ai/chatStream.do", FakeReply::withStatus(502, "bad gateway"));
  auto r = chat("q");
  EXPECT_FALSE(r.isOk);
  EXPECT_FALSE(r.error.value_or("").empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "远程 AI 流式请求失败: "));

  // The request count is taken before the call so the check does not depend on what was sent
  // earlier in the test.
  userId.reset();
  const auto before = server.requests().size();
  r = chat("q");
  EXPECT_FALSE(r.isOk);
  EXPECT_EQ(server.requests().size(), before);  // nothing sent without a user
}

TEST_F(RemoteAi, TwoTasksAtOnceKeepTheirOwnPieces) {
  // Builds the answer from the question, so each stream is recognisable. The question is the last
  // message, behind the system prompt.
  server.on("POST", "/ai/chatStream.do", [](const RecordedRequest& req) {
    const auto messages = json::parse(req.formValue("messagesJson").value_or("[]"));
    const std::string q = messages.back()["content"];
    std::string body;
    for (int i = 0; i < 4; ++i) body += okEvent(q + std::to_string(i));
    // Four events of 36 bytes make 144 bytes, sent as 8 chunks with pauses of 5 ms. That stretches
    // each reply enough for the two streams to overlap.
    return FakeReply::bytes(body, "text/event-stream").framed(FakeReply::Framing::chunked).inChunks(20, 5ms);
  });
  std::vector<std::string> a, b;
  std::vector<std::uint64_t> tags;
  auto sub = runtime.partialStream().listen([&](const AiPartial& p) { tags.push_back(p.taskId); });
  // The 11 here and the 22 below are the task ids that come back in each published piece.
  AiRequest ra{AiTaskType::chat, {{"messages", {{{"role", "user"}, {"content", "A"}}}}}, 11,
               [&](const std::string& p) { a.push_back(p); }};
  AiRequest rb{AiTaskType::chat, {{"messages", {{{"role", "user"}, {"content", "B"}}}}}, 22,
               [&](const std::string& p) { b.push_back(p); }};
  std::vector<Task<AiResponse>> tasks;
  tasks.push_back(runtime.runTask(std::move(ra)));
  tasks.push_back(runtime.runTask(std::move(rb)));
  // Both tasks run at once, and the results keep the order of the vector whichever ends first.
  const auto results = runUntilComplete(engine::whenAll(std::move(tasks)), 5s);
  EXPECT_EQ(results[0].text, "A0A1A2A3");
  EXPECT_EQ(results[1].text, "B0B1B2B3");
  EXPECT_EQ(a, (std::vector<std::string>{"A0", "A1", "A2", "A3"}));
  EXPECT_EQ(b, (std::vector<std::string>{"B0", "B1", "B2", "B3"}));
  // The shared stream mixes the pieces of both tasks, and the id is what tells them apart: four
  // for each.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 11u), 4);
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 22u), 4);
}

TEST_F(RemoteAi, EndpointsSendTheirFormsAndDecodeTheirAnswers) {
  server.on("POST", "/ai/chat.do", FakeReply::result("好的"));
  server.on("POST", "/ai/generateAiShortStory.do",
            FakeReply::result({{"storyContent", "A cat."}, {"wordsHash", "h"}, {"enTtsEnabled", true}, {"cnTtsEnabled", true}}));
  server.on("GET", "/getHideAiContent.do", FakeReply::result(true));
  const AiEndpoints ai(*Api::client());

  const auto answer = runUntilComplete(ai.aiChat({{"system", "判题"}, {"user", "apple"}}, "u1"));
  EXPECT_EQ(answer.data, "好的");
  auto req = *server.lastRequest();
  // Compared as text, so the key order and the absence of spaces in the form field are checked as
  // well.
  EXPECT_EQ(req.formValue("messagesJson"), R"([{"role":"system","content":"判题"},{"role":"user","content":"apple"}])");
  EXPECT_EQ(req.formValue("userId"), "u1");

  const auto story = runUntilComplete(ai.generateAiShortStory({"cat", "sat"}, "u1"));
  ASSERT_TRUE(story.data);
  EXPECT_EQ(story.data->storyContent, "A cat.");
  req = *server.lastRequest();
  EXPECT_EQ(req.formValue("wordsJson"), R"(["cat","sat"])");

  EXPECT_EQ(runUntilComplete(ai.getHideAiContent()).data, true);
  // The text "yes" is not taken for a boolean; decoding throws.
  server.on("GET", "/getHideAiContent.do", FakeReply::result("yes"));
  EXPECT_THROW(runUntilComplete(ai.getHideAiContent()), JsonDecodeError);
}

TEST_F(RemoteAi, ModelMetadataOverHttpCarriesATimestamp) {
  TempDir dir;
  std::string url = server.baseUrl() + "/ai/models.json";
  // The address comes from a function, so the manager can be pointed at the fake server.
  AiModelManager manager({dir.file("ai_models"), [&] { return url; }});
  server.on("GET", "/ai/models.json", FakeReply::json({{"mobileLite", {{"sizeBytes", 1024}}}}));
  auto meta = runUntilComplete(manager.fetchRemoteMeta());
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta.at(AiModelProfile::mobileLite).sizeBytes, 1024);
  const auto req = *server.lastRequest();
  // Thirteen digits is the length of a present-day Unix time in milliseconds.
  EXPECT_TRUE(std::regex_match(req.queryValue("t").value_or(""), std::regex("[0-9]{13}")));
  EXPECT_FALSE(req.hasHeader("X-QWNT-CLIENT"));  // no app headers on the content server

  server.on("GET", "/ai/models.json", FakeReply::withStatus(404));
  // A missing list is no exception: the caller gets an empty map, and the status goes to the log.
  EXPECT_TRUE(runUntilComplete(manager.fetchRemoteMeta()).empty());
  EXPECT_TRUE(session.logged(LogLevel::warning, "获取 AI 模型元数据失败，状态码: 404"));
}

TEST(AiShell, UnloadingReportsTheMissingChannelAndLeavesANoopFallback) {
  std::vector<std::string> uncaught;
  // The handler is global and refers to the local vector, so it has to be reset before the test
  // ends.
  engine::setUncaughtErrorHandler(
      [&](std::exception_ptr e, const std::string&) { uncaught.push_back(engine::describeError(e)); });
  // Empty sources are enough, as no task is run here.
  AiService service(std::make_shared<RemoteAiRuntime>(RemoteAiRuntime::Sources{}));
  const auto before = service.fallbackRuntime();
  runUntilComplete(deinitializeAppleAiRuntime(service));
  // The error reaches the uncaught handler and not the awaited call, so the loop gets a little
  // time to deliver it.
  iterateFor(50ms);
  engine::setUncaughtErrorHandler({});
  EXPECT_EQ(uncaught.size(), 1u);
  EXPECT_NE(service.fallbackRuntime(), before);
  EXPECT_EQ(service.fallbackRuntime()->capabilityLevel(), AiCapabilityLevel::none);

  AiService quiet(std::make_shared<NoopAiRuntime>());
  uncaught.clear();
  engine::setUncaughtErrorHandler(
      [&](std::exception_ptr e, const std::string&) { uncaught.push_back(engine::describeError(e)); });
  runUntilComplete(deinitializeAppleAiRuntime(quiet));
  iterateFor(50ms);
  engine::setUncaughtErrorHandler({});
  EXPECT_TRUE(uncaught.empty());  // no capable runtime: the channel is not called
}

}  // namespace
