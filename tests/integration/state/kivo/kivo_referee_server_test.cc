// The meaning referee of a study session over the app's REST pipeline against the fake app server:
// a dictation answer that local matching rejects is sent at once and the server's verdict finishes it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/util/logger.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/meaning_items.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Checks the path of a typed meaning that local matching cannot accept: the session hands it to
// the real referee, which posts it to a fake server, and the verdict in the reply finishes the
// answer. The fixture points the session at this referee before opening it. The test then checks
// the state left by the verdict and the request that was sent.
class KivoRefereeOverHttp : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    test::useBundledPinyinReadings();
    referee = &real;
    stepOverride = ThreeGroupConfig{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
  }
  test::FakeAppServer server;
  test::FakeServerSession serverSession{server};
  Logger quiet{false};
  test::FakeScheduler refereeClock;  // the 10 s limit never runs out here
  // Declared last because it refers to the clock and the logger above; members are destroyed in
  // reverse order, so it goes before them.
  AiRefereeUtil real{&AiRefereeUtil::apiChat, refereeClock, quiet};
};

TEST_F(KivoRefereeOverHttp, AnAcceptedMeaningMatchesEveryPart) {
  server.on("POST", "/ai/chat.do", test::FakeReply::result("{\"isCorrect\": true, \"intendedMeaning\": \"苹果\"}"));
  auto word = wordResult("apple");
  // One item whose text has two parts divided by the full-width semicolon. The accepted verdict
  // marks both, giving the addresses {0, 0} and {0, 1}.
  word.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "苹果；苹果树")};
  auto& n = loaded({ok(word)});
  ASSERT_TRUE(n.state().isChineseDictation);
  n.meaningController().setText("水果");
  // The verdict arrives over HTTP after the submit, so the test waits for the finished state.
  drive(n.submitTypedMeaning());
  test::iterateUntil([&] { return n.state().hasFinishedAnswering; }, 5s);

  const auto& s = n.state();
  ASSERT_TRUE(s.hasFinishedAnswering);
  EXPECT_EQ(s.wordWrapper->matchedMeaningParts, (std::vector<MeaningPartAddress>{{0, 0}, {0, 1}}));
  EXPECT_EQ(s.wordWrapper->aiExplanation, "苹果");
  EXPECT_FALSE(s.isChineseDictation && s.showHandwritingBoard);
  // rfind with position 0 tests for a prefix; the text after it holds the answering time, which
  // varies.
  EXPECT_EQ(s.lastFsrsRatingReason.value_or("").rfind("AI裁判判定回答正确 (答题耗时: ", 0), 0u);
  EXPECT_EQ(n.aiRefereeCallCount(), 1);

  const auto request = server.lastRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "/ai/chat.do");
  EXPECT_EQ(request->formValue("userId"), "u1");
  // A missing field parses as JSON null, whose size is 0, so the size check fails instead of the
  // parser throwing.
  const auto sent = nlohmann::json::parse(request->formValue("messagesJson").value_or("null"));
  ASSERT_EQ(sent.size(), 2u);
  const std::string facts = sent[1]["content"];
  EXPECT_NE(facts.find("apple"), std::string::npos);
  EXPECT_NE(facts.find("水果"), std::string::npos);
}

}  // namespace
}  // namespace vokra
