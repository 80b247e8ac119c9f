/*
 * Checks how calls, events and value changes travel between parties that do not know each other
 * directly. A method call goes to the channel's handler, whose reply object may answer at once,
 * later or not at all, and the waiting coroutine resumes with a value or an exception. Events and
 * observable values are pushed to listeners for as long as their subscription lives, and lifetime
 * tokens tell holders whether their owner is still active.
 */
#include <gtest/gtest.h>

#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/observable.h"
#include "tests/support/loop.h"

using namespace vokra::engine;
using namespace std::chrono_literals;

namespace {

class Channels : public testing::Test {
 protected:
  // Handlers capture locals of the test body by reference, and those are gone by the time this
  // runs, so the handler must not stay installed.
  void TearDown() override { channel.setMethodCallHandler({}); }
  MethodChannel channel{"test/echo"};
};

TEST_F(Channels, CallWithoutHandlerFailsAsMissingPlugin) {
  MethodChannel ocr("vokra/ocr");
  try {
    runUntilComplete(ocr.invokeMethod("recognize", Json{{"path", "/tmp/x.png"}}));
    FAIL() << "expected MissingPluginException";
  } catch (const MissingPluginException& e) {
    EXPECT_EQ(e.channel(), "vokra/ocr");
    EXPECT_EQ(e.method(), "recognize");
    EXPECT_NE(std::string(e.what()).find("No implementation found for method recognize on channel vokra/ocr"),
              std::string::npos);
  }
}

TEST_F(Channels, HandlerAnswersNowOrLaterAndErrorsKeepTheirCode) {
  std::optional<MethodResult> later;
  channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    if (call.method == "echo") return result.success(call.arguments);
    // Moving the reply object out keeps it alive after the handler returns, so the call stays
    // open. The void cast is needed because emplace returns a reference while the other branches
    // return nothing.
    if (call.method == "later") return void(later.emplace(std::move(result)));
    if (call.method == "fail") return result.error("bad_input", "nope", Json{{"field", "x"}});
    if (call.method == "throw") throw std::runtime_error("handler crashed");
    if (call.method == "drop") return;  // the reply object goes away unanswered
    result.notImplemented();
  });

  EXPECT_EQ(runUntilComplete(channel.invokeMethod("echo", Json{{"a", 1}})), (Json{{"a", 1}}));

  bool done = false;
  Json answer;
  // Coroutine lambdas must not capture: the closure dies before the coroutine resumes.
  startTask([](const MethodChannel* ch, Json* out) -> Task<void> { *out = co_await ch->invokeMethod("later"); }(
                &channel, &answer),
            [&](std::exception_ptr) { done = true; });
  // Running the loop lets the call reach the handler, which fills in the reply object but must not
  // complete the call yet.
  iterateFor(10ms);
  EXPECT_FALSE(done);
  ASSERT_TRUE(later);
  later->success("late");
  vokra::engine::iterateUntil([&] { return done; }, 1s);
  EXPECT_EQ(answer, "late");

  try {
    runUntilComplete(channel.invokeMethod("fail"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "bad_input");
    EXPECT_EQ(e.message(), "nope");
    EXPECT_EQ(e.details()["field"], "x");
  }
  // A crashing handler and a dropped reply both end as PlatformException, so the caller never
  // hangs. An explicit notImplemented looks the same as having no handler.
  EXPECT_THROW(runUntilComplete(channel.invokeMethod("throw")), PlatformException);
  EXPECT_THROW(runUntilComplete(channel.invokeMethod("drop")), PlatformException);
  EXPECT_THROW(runUntilComplete(channel.invokeMethod("unknown")), MissingPluginException);
}

TEST(EventChannels, ListenersGetEventsUntilTheySubscriptionEnds) {
  EventChannel events("test/events");
  std::vector<Json> seen;
  auto sub = events.listen([&](const Json& e) { seen.push_back(e); });
  events.send(1);
  sub.reset();
  events.send(2);
  EXPECT_EQ(seen, std::vector<Json>{1});
}

TEST(ObservableValues, NotifyOnlyOnChangeAndAllowSelfRemoval) {
  Observable<int> value(0);
  std::vector<int> seen;
  Subscription selfRemoving;
  // The callback ends its own subscription during a notification. The second listener must still
  // get that same change, so removal may not disturb the delivery in progress.
  selfRemoving = value.listen([&](const int& v) {
    seen.push_back(v);
    selfRemoving.reset();
  });
  int other = 0;
  auto keep = value.listen([&](const int&) { ++other; });
  value.set(0);  // unchanged
  value.set(1);
  value.set(2);
  // Setting 0 notifies nobody, 1 reaches both listeners, and 2 reaches only the remaining one,
  // giving one entry here and a count of 2 below.
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_EQ(other, 2);
}

}  // namespace

#include "engine/lifetime.h"

namespace {
TEST(Lifetimes, TokensDieWithTheirOwnerOrAtEnd) {
  vokra::engine::Lifetime::Token early, late;
  {
    vokra::engine::Lifetime screen;
    early = screen.token();
    EXPECT_TRUE(early.alive());
    screen.end();
    EXPECT_FALSE(early.alive());
    // A token taken after end() starts out alive again; it dies when the owner is destroyed at the
    // end of the block.
    late = screen.token();
    EXPECT_TRUE(late);
  }
  EXPECT_FALSE(late);
}
}  // namespace
