// The AI tab's conversation over the real remote runtime and HTTP pipeline, against event streams of
// the fake app server: what reaches the server, the streamed answer, a stream that fails, and two
// pages streaming at once.

#include <gtest/gtest.h>

#include "app/api/api.h"
#include "app/services/ai/ai_runtime.h"
#include "app/state/word_detail/ai_chat_state.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One successful event in the server's JSON envelope. Dumping escapes line breaks, so a piece with
// a newline in its text still fits on one data line.
SseEvent piece(const std::string& text) { return {"", json{{"success", true}, {"data", text}}.dump()}; }

class AiChatStream : public testing::Test {
 protected:
  // Requests still running use the service and the server, so they are given up to ten seconds per
  // page to end before the members go. The second loop turns a request that hangs into a failure.
  void TearDown() override {
    for (auto& s : states) iterateUntil([&] { return s->requestsInFlight() == 0; }, 10s);
    for (auto& s : states) EXPECT_EQ(s->requestsInFlight(), 0);
  }
  // The page is also kept in the fixture, so it outlives the test body and TearDown can look at
  // its requests.
  std::shared_ptr<AiChatState> page() {
    auto s = std::make_shared<AiChatState>(AiChatState::Deps{.aiService = [this] { return &service; }});
    states.push_back(s);
    return s;
  }
  static std::shared_ptr<WordVo> word(const std::string& spell) {
    auto w = std::make_shared<WordVo>();
    w->spell = spell;
    MeaningItemVo m;
    m.ciXing = "adj.";
    m.meaning = "乐观的";
    w->meaningItems = std::vector<MeaningItemVo>{m};
    return w;
  }
  // The task is not awaited; passing the page along keeps it alive until the task has ended.
  static void explain(const std::shared_ptr<AiChatState>& s, const std::string& spell) {
    engine::detachKeepingAlive(s->prefetchAiExplanation(word(spell)), s);
  }
  // Gives false after ten seconds of loading, so that a stuck stream fails the caller's assertion
  // and does not hang the test.
  static bool idle(const std::shared_ptr<AiChatState>& s) {
    iterateUntil([&] { return !s->isAiLoading(); }, 10s);
    return !s->isAiLoading();
  }
  // Requests are numbered from the start of the test, failed rounds included. A missing form value
  // becomes JSON null, whose size is 0, so the caller's size check fails.
  json sentMessages(std::size_t i) const {
    return json::parse(server.requestsTo("/ai/chatStream.do").at(i).formValue("messagesJson").value_or("null"));
  }

  // Members are destroyed in reverse order, so the pages go before the service they point to, and
  // the server goes last.
  FakeAppServer server;
  FakeServerSession session{server};
  AiService service{std::make_shared<RemoteAiRuntime>(
      RemoteAiRuntime::Sources{[] { return Api::rawClient(); }, [] { return std::optional<std::string>("u1"); }})};
  std::vector<std::shared_ptr<AiChatState>> states;
};

TEST_F(AiChatStream, TheExplanationThenAQuickPromptReachTheServer) {
  // The thought is split over two events, so its closing tag arrives apart from the opening one.
  // The text before the tag does not show up in the answer.
  server.on("POST", "/ai/chatStream.do",
            FakeReply::sse({piece("前言<think>想"), piece("一想</think>"), piece("**乐观**的意思"),
                            piece("\n[它和optimistic有什么区别？](suggest:x)")},
                           5ms));
  auto s = page();
  explain(s, "optimistic");
  ASSERT_TRUE(idle(s));
  ASSERT_EQ(s->chatMessages().size(), 1u);
  EXPECT_EQ(s->chatMessages()[0].content, "**乐观**的意思\n[它和optimistic有什么区别？](suggest:x)");
  EXPECT_EQ(s->chatMessages()[0].thought, "想一想");
  EXPECT_EQ(s->suggestions(0), std::vector<std::string>{"它和optimistic有什么区别？"});
  // The request carries a user message that the chat does not show: the page holds one message,
  // the answer.
  const json first = sentMessages(0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1]["role"], "user");
  EXPECT_NE(first[1]["content"].get<std::string>().find("optimistic"), std::string::npos);

  server.on("POST", "/ai/chatStream.do", FakeReply::sse({piece("辨析")}));
  // The symbol in front of the prompt is for the button; the question below is sent without it.
  s->sendQuickPrompt("⚠️ 常见易错辨析");
  // The request count is awaited first, because an idle page alone would not prove that a second
  // request went out.
  iterateUntil([&] { return server.requestsTo("/ai/chatStream.do").size() == 2; }, 10s);
  ASSERT_TRUE(idle(s));
  const json second = sentMessages(1);
  ASSERT_EQ(second.size(), 3u);  // the system prompt, the explanation, the question
  EXPECT_EQ(second[0]["role"], "system");
  EXPECT_EQ(second[2], (json{{"role", "user"}, {"content", "常见易错辨析"}}));
  EXPECT_FALSE(s->showQuickPrompts());
  EXPECT_EQ(s->chatMessages().back().content, "辨析");
}

TEST_F(AiChatStream, TwelveEarlierMessagesSendTheLastTen) {
  int n = 0;
  server.on("POST", "/ai/chatStream.do", [&n](const RecordedRequest&) { return FakeReply::sse({piece("a" + std::to_string(n++))}); });
  auto s = page();
  explain(s, "run");
  ASSERT_TRUE(idle(s));
  // The explanation gives one message and the five rounds two each: 1 + 5 * 2 = 11.
  for (int i = 1; i <= 5; ++i) {  // eleven messages
    s->send("q" + std::to_string(i));
    ASSERT_TRUE(idle(s));
  }
  // A failed round: its question counts, its empty answer is never sent.
  server.on("POST", "/ai/chatStream.do", FakeReply::sse({{"", json{{"success", false}, {"msg", "x"}}.dump()}}));
  s->send("q6");
  ASSERT_TRUE(idle(s));
  // The failed round adds its question and an empty answer: 11 + 2 = 13.
  ASSERT_EQ(s->chatMessages().size(), 13u);
  server.on("POST", "/ai/chatStream.do", FakeReply::sse({piece("a7")}));
  s->send("q7");
  ASSERT_TRUE(idle(s));
  // Request 0 is the explanation, 1 to 5 are q1 to q5, 6 is the failed q6 and 7 is q7.
  const json sent = sentMessages(7);
  ASSERT_EQ(sent.size(), 11u);  // the system prompt and ten
  // Without the empty answer the last ten are q2, a2, q3, a3, q4, a4, q5, a5, q6 and q7, so the
  // window starts at q2.
  EXPECT_EQ(sent[1], (json{{"role", "user"}, {"content", "q2"}}));
  EXPECT_EQ(sent[10], (json{{"role", "user"}, {"content", "q7"}}));
  for (const auto& m : sent) EXPECT_FALSE(m["content"].get<std::string>().empty()) << sent.dump();
}

TEST_F(AiChatStream, AFailingStreamShowsItsTextAndSendingWorksAgain) {
  server.on("POST", "/ai/chatStream.do",
            FakeReply::sse({piece("部分"), {"", json{{"success", false}, {"msg", "额度已用完"}}.dump()}}));
  auto s = page();
  explain(s, "run");
  ASSERT_TRUE(idle(s));
  EXPECT_EQ(s->aiError(), "额度已用完");
  // The text that came before the failure stays in the chat beside the error.
  EXPECT_EQ(s->chatMessages().back().content, "部分");
  server.on("POST", "/ai/chatStream.do", FakeReply::sse({piece("好")}));
  s->send("再试");
  ASSERT_TRUE(idle(s));
  EXPECT_FALSE(s->aiError());
  EXPECT_EQ(s->chatMessages().back().content, "好");
}

TEST_F(AiChatStream, TwoPagesStreamingAtOnceShowOnlyTheirOwnAnswers) {
  // The tag is taken from the last message of the request, so the answers do not depend on which
  // page's request arrives first.
  server.on("POST", "/ai/chatStream.do", [](const RecordedRequest& req) {
    const auto messages = json::parse(req.formValue("messagesJson").value_or("[]"));
    const std::string user = messages.back()["content"];
    const std::string tag = user.find("alpha") != std::string::npos ? "A" : "B";
    std::vector<SseEvent> events;
    for (int i = 0; i < 6; ++i) events.push_back(piece(tag + std::to_string(i)));
    return FakeReply::sse(std::move(events), 4ms);
  });
  auto a = page(), b = page();
  std::vector<std::string> seenA;
  // Notes the text at each change, since a piece of the other page's answer might show for a
  // moment and be gone from the final text.
  auto sub = a->listen([&] {
    if (!a->chatMessages().empty()) seenA.push_back(a->chatMessages().back().content);
  });
  explain(a, "alpha");
  explain(b, "beta");
  ASSERT_TRUE(idle(a));
  ASSERT_TRUE(idle(b));
  EXPECT_EQ(a->chatMessages().back().content, "A0A1A2A3A4A5");
  EXPECT_EQ(b->chatMessages().back().content, "B0B1B2B3B4B5");
  for (const auto& t : seenA) EXPECT_EQ(t.find('B'), std::string::npos) << t;
}

TEST_F(AiChatStream, ClosingThePageMidStreamLeavesNoErrorAndNoChange) {
  // The wide spacing leaves time to dispose the page between the first piece and the last.
  server.on("POST", "/ai/chatStream.do", FakeReply::sse({piece("a"), piece("b"), piece("c")}, 30ms));
  auto s = page();
  int changes = 0;
  auto sub = s->listen([&] { ++changes; });
  explain(s, "run");
  iterateUntil([&] { return !s->chatMessages().empty() && !s->chatMessages()[0].content.empty(); }, 10s);
  s->dispose();
  // Taken after the dispose, so a notification sent by the dispose itself does not count as a late
  // change.
  const int before = changes;
  const auto content = s->chatMessages()[0].content;
  // The stream has to end before the checks, or a change brought by a later piece could be missed.
  iterateUntil([&] { return s->requestsInFlight() == 0; }, 10s);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(s->chatMessages()[0].content, content);
  EXPECT_FALSE(s->aiError());
  EXPECT_FALSE(session.logged(LogLevel::error, "AI 请求失败"));
}

}  // namespace
}  // namespace vokra::test
