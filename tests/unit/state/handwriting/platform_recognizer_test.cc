// The board's recognizer over the platform channel: what it sends, what it gives back, and what the
// desktop, where nothing answers the channel, ends with.

#include <gtest/gtest.h>

#include <optional>

#include "app/state/handwriting/handwriting_recognizer.h"
#include "app/util/logger.h"
#include "engine/channel.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Sends requests through the process-wide platform recognizer and turns the event loop until an
// outcome arrives. One case leaves the channel without a handler, the other registers one in the
// test itself, which plays the native side. The outcome carries either a text or an error. This
// sample request leaves the area's height unset on purpose, so that an absent size can be followed
// to the channel.
HandwritingRequest twoPointRequest() {
  HandwritingRequest r;
  r.strokes = {{{1.5, 2, 1000}, {3, 4.25, 1016}}};
  r.language = "en-US";
  r.preContext = "ab";
  r.writingAreaWidth = 300;
  return r;
}

// The callback may come in a later turn of the loop, so the loop runs until it does, for at most 5
// s. An empty return means that no outcome came at all, which is different from an outcome without
// text.
std::optional<HandwritingOutcome> recognizeNow(HandwritingRequest r) {
  std::optional<HandwritingOutcome> out;
  HandwritingRecognizer::platform().recognize(std::move(r), [&](HandwritingOutcome o) { out = std::move(o); });
  test::iterateUntil([&] { return out.has_value(); }, 5s);
  return out;
}

TEST(PlatformRecognizerTest, WithoutANativeSideEveryRequestFailsAndPreparingOnlyLogs) {
  std::vector<std::string> logged;
  auto sub = appLogger().listen([&](const LogEntry& e) { logged.push_back(e.message); });
  HandwritingRecognizer::platform().prepareModel("zh-Hani");
  test::iterateUntil([&] { return !logged.empty(); }, 5s);
  ASSERT_EQ(logged.size(), 1u);
  // rfind from position 0 tests for a prefix; the reason after it is left open.
  EXPECT_EQ(logged[0].rfind("准备手写识别模型失败: ", 0), 0u) << logged[0];

  const auto outcome = recognizeNow(twoPointRequest());
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->text);
  EXPECT_FALSE(outcome->error.empty());
}

TEST(PlatformRecognizerTest, SendsTheStrokesAndGivesThePlatformsTextOrItsError) {
  engine::MethodChannel channel(OcrService::kChannel);
  nlohmann::json seen;
  std::string reply = "he11o";
  bool fail = false;
  channel.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
    seen = call.arguments;
    if (fail) {
      result.error("E", "no model");
    } else {
      result.success(reply);
    }
  });
  auto outcome = recognizeNow(twoPointRequest());
  ASSERT_TRUE(outcome && outcome->text);
  EXPECT_EQ(*outcome->text, "he11o") << "the board cleans the text, not the recognizer";
  EXPECT_EQ(seen["strokes"], nlohmann::json::parse(R"([[{"x":1.5,"y":2.0,"t":1000},{"x":3.0,"y":4.25,"t":1016}]])"));
  EXPECT_EQ(seen["preContext"], "ab");
  EXPECT_EQ(seen["writingAreaWidth"], 300.0);
  // The request set the width alone, and the missing height reads as null and not as 0.
  EXPECT_TRUE(seen["writingAreaHeight"].is_null());

  // The handler captures this flag by reference, so the same handler now answers with an error.
  fail = true;
  outcome = recognizeNow(twoPointRequest());
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->text);
  EXPECT_EQ(outcome->error, "手写识别失败: no model");
  // The handler refers to local variables of this case, so it is taken off the channel before they
  // go.
  channel.setMethodCallHandler({});
}

}  // namespace
}  // namespace vokra
