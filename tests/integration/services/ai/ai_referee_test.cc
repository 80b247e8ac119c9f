// The AI referee over the app's REST pipeline against the fake app server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <nlohmann/json.hpp>

#include "app/services/ai/ai_referee_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A loopback port nobody listens on.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind lets the system pick a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // Reads back the port the system picked, in network byte order, hence the ntohs at the end.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The referee gets its timer from the fake scheduler, so its timeout passes when a test advances
// the clock and not in real time. The referee is declared last because it uses the scheduler and
// the log.
class AiRefereeOverHttp : public testing::Test {
 protected:
  test::FakeAppServer server;
  test::FakeServerSession session{server};
  test::FakeScheduler scheduler;
  Logger log{false};
  AiRefereeUtil referee{&AiRefereeUtil::apiChat, scheduler, log};

  // Fixes the word, its dictionary meaning and the user, leaving the spoken answer as the thing
  // that varies.
  WordMeaningVerdict meaning(const std::string& answer, std::optional<std::vector<std::string>> candidates = {}) {
    return test::runUntilComplete(referee.judgeWordMeaning("n. 工资；薪水", "salary", "u1", answer, std::move(candidates)), 5s);
  }
};

TEST_F(AiRefereeOverHttp, SendsTheConversationAsAFormAndReadsTheReply) {
  // The verdict sits in a code fence after some prose: it is picked out of there, while
  // rawResponse keeps the whole text.
  server.on("POST", "/ai/chat.do", test::FakeReply::result("判定如下：\n```json\n{\"isCorrect\": true}\n```"));
  const auto english =
      test::runUntilComplete(referee.judgeWordEnglish({"beside"}, "prep. 在旁边", "beside", "u9", "be side"), 5s);
  EXPECT_TRUE(english.isCorrect);
  EXPECT_FALSE(english.unavailableReason);
  EXPECT_EQ(english.rawResponse, "判定如下：\n```json\n{\"isCorrect\": true}\n```");

  const auto req = *server.lastRequest();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/ai/chat.do");
  // A match at position 0 means "starts with", so a charset after the type does no harm.
  EXPECT_EQ(req.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
  EXPECT_EQ(req.formValue("userId"), "u9");
  // The ordered type keeps the keys as they were sent; plain json would sort "content" before
  // "role" and the check of the first key would be pointless. A missing field parses as null,
  // whose size of 0 fails the next check.
  const auto sent = nlohmann::ordered_json::parse(req.formValue("messagesJson").value_or("null"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].begin().key(), "role") << "keys in the order role, content";
  EXPECT_EQ(sent[0]["role"], "system");
  EXPECT_EQ(sent[0]["content"], AiRefereeUtil::kWordEnglishPrompt);
  EXPECT_EQ(sent[1]["role"], "user");
  EXPECT_EQ(sent[1]["content"],
            "Target English Word: beside\nDictionary Chinese Meanings: prep. 在旁边\n"
            "User's Speech-to-Text Input: be side\nASR Candidate List: be side\n")
      << "one candidate: line 4 repeats the answer";
}

TEST_F(AiRefereeOverHttp, RepliesOfEveryShape) {
  struct Case {
    const char* reply;
    WordMeaningVerdict expected;
  };
  // An object in the middle of prose is found; the text "true" in place of a boolean counts as an
  // unreadable verdict, not as a yes; fields missing from the object keep plain defaults.
  const Case cases[] = {
      {"我认为 {\"isCorrect\": true, \"intendedMeaning\": \"工资\"} 以上。", {.intendedMeaning = "工资", .isCorrect = true}},
      {"{\"isCorrect\":\"true\"}", {.explanation = "解析裁判结果失败"}},
      {"{\"isCorrect\": false}", {.explanation = ""}},
      {"{\"isCorrect\": false, \"confusedWord\": \"celery\"}", {.confusedWord = "celery"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    server.on("POST", "/ai/chat.do", test::FakeReply::result(c.reply));
    // A copy, because the raw reply belongs to the expected verdict as well and the table is
    // const.
    WordMeaningVerdict expected = c.expected;
    expected.rawResponse = c.reply;
    EXPECT_EQ(meaning("公子"), expected);
  }
}

TEST_F(AiRefereeOverHttp, AServerFailureCarriesItsMessage) {
  server.on("POST", "/ai/chat.do", test::FakeReply::failedResult("E1", "X"));
  const auto v = meaning("工资");
  EXPECT_FALSE(v.isCorrect);
  // The server's message is both the reason and the explanation shown, and there is no raw
  // response since no answer was given.
  EXPECT_EQ(v.unavailableReason, "X");
  EXPECT_EQ(v.explanation, "X");
  EXPECT_FALSE(v.rawResponse);
}

TEST_F(AiRefereeOverHttp, AReplyHeldTwelveSecondsTimesOutAfterTen) {
  // Lets the test free the held reply early, so the handler does not really sit out its 12 s. A
  // shared future can be copied along with the handler.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server.on("POST", "/ai/chat.do", [released](const test::RecordedRequest&) {
    released.wait_for(12s);
    return test::FakeReply::result("{\"isCorrect\": true}");
  });
  auto verdict = std::make_shared<std::optional<SentenceVerdict>>();
  // The task and the result slot are passed as parameters because these are kept in the coroutine
  // frame, whereas captures would be lost with the temporary lambda.
  engine::startTask([](Task<SentenceVerdict> t, std::shared_ptr<std::optional<SentenceVerdict>> out) -> Task<void> {
    *out = co_await std::move(t);
  }(referee.judgeSentenceTranslation("ChSentence2En", "He came.", "他来了。", "u1", "he come"), verdict),
                    [](std::exception_ptr) {});
  // The clock is moved only after the request has reached the server, so the timeout hits a call
  // that is truly waiting for its reply.
  test::iterateUntil([&] { return server.requestCount() == 1; }, 5s);
  test::iterateFor(50ms);
  EXPECT_FALSE(*verdict);
  // The timeout settles the verdict within this call; the loop is not run again before the check.
  scheduler.advance(10s);
  ASSERT_TRUE(*verdict);
  EXPECT_EQ((*verdict)->unavailableReason, "AI裁判响应超时");
  EXPECT_FALSE((*verdict)->isCorrect);
  // The request was not cancelled: it still completes, and nobody minds.
  release.set_value();
  test::iterateFor(200ms);
  // The late reply says true, yet the verdict already given stands.
  EXPECT_EQ((*verdict)->unavailableReason, "AI裁判响应超时");
}

TEST_F(AiRefereeOverHttp, ARefusedConnectionAsksToTryAgain) {
  session.env().active.serviceUrl = "http://127.0.0.1:" + std::to_string(closedPort());
  const auto v = meaning("工资");
  EXPECT_EQ(v.unavailableReason, "AI 裁判请求异常，请重试");
  EXPECT_FALSE(v.isCorrect);
  // The fake server saw nothing, so the failure came from the connection itself.
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
