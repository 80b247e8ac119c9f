/*
 * Checks when and to whom EventBus delivers: publishing only queues an event, and the main loop
 * later hands it to those who were subscribed at the publish and still are. A table wraps every
 * tested channel in the same shape, with its payload reduced to text, so two tests can run the
 * same steps over all of them. The last test uses a single channel to pin the order of queued
 * events. The bus is static and shared by the tests, so each one keeps its subscription handles in
 * locals and runs the loop before it checks.
 */
#include "app/event/events.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/loop.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

// Lets every pending main-loop delivery run.
void settle() { test::iterateFor(20ms); }

// Publishes one event of a channel and subscribes to it, whatever its payload.
struct ChannelCase {
  const char* name;
  std::function<engine::Subscription(std::function<void(std::string)>)> subscribe;  // hands on a payload text
  std::function<void()> publish;
  std::string payload;
};

std::vector<ChannelCase> channels() {
  auto text = [](const std::optional<std::string>& s) { return s.value_or("<none>"); };
  return {
      {"new wrong word", [](auto f) { return EventBus::onNewWrongWord([f](const NewWrongWordEvent& e) { f(e.wordId); }); },
       [] { EventBus::publishNewWrongWord({"w1"}); }, "w1"},
      {"today's plan finished",
       [](auto f) { return EventBus::onTodayStudyPlanFinished([f](const TodayStudyPlanFinishedEvent&) { f(""); }); },
       [] { EventBus::publishTodayStudyPlanFinished(); }, ""},
      {"dictionary download completed",
       [](auto f) { return EventBus::onDictDownloadCompleted([f](const DictDownloadCompletedEvent&) { f(""); }); },
       [] { EventBus::publishDictDownloadCompleted(); }, ""},
      {"today's study list changed",
       [](auto f) {
         return EventBus::onTodayStudyListChanged([f](const TodayStudyListChangedEvent& e) {
           // Compares addresses, not contents: the listener must receive the shared instance
           // itself, and a copy would hand on "a copy" and fail against the empty payload.
           f(&e == &TodayStudyListChangedEvent::instance ? "" : "a copy");
         });
       },
       [] { EventBus::publishTodayStudyListChanged(); }, ""},
      {"learning dictionary changed",
       [](auto f) { return EventBus::onLearningDictChanged([f](const LearningDictChangedEvent&) { f(""); }); },
       [] { EventBus::publishLearningDictChanged(); }, ""},
      {"word mastered",
       [text](auto f) { return EventBus::onWordMastered([f, text](const WordMasteredEvent& e) { f(text(e.wordId)); }); },
       [] { EventBus::publishWordMastered({"w2"}); }, "w2"},
      {"selection mastered",
       [text](auto f) { return EventBus::onWordMastered([f, text](const WordMasteredEvent& e) { f(text(e.wordId)); }); },
       [] { EventBus::publishWordMastered({std::nullopt}); }, "<none>"},
      {"word un-mastered",
       [text](auto f) {
         return EventBus::onWordUnMastered([f, text](const WordUnMasteredEvent& e) { f(text(e.wordId)); });
       },
       [] { EventBus::publishWordUnMastered({"w3"}); }, "w3"},
      {"word deleted from a word list",
       [](auto f) {
         return EventBus::onWordDeletedFromWordList([f](const WordDeletedFromWordListEvent& e) { f(e.wordId); });
       },
       [] { EventBus::publishWordDeletedFromWordList({"w4"}); }, "w4"},
      {"dictionary words changed",
       [](auto f) { return EventBus::onDictWordsChanged([f](const DictWordsChangedEvent&) { f(""); }); },
       [] { EventBus::publishDictWordsChanged(); }, ""},
  };
}

TEST(EventBus, TwoSubscribersGetEveryEventOnceAfterPublishReturns) {
  for (const auto& c : channels()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    auto first = c.subscribe([&](std::string p) { got.push_back("first:" + p); });
    auto second = c.subscribe([&](std::string p) { got.push_back("second:" + p); });
    c.publish();
    // A listener called synchronously would already have filled the list here.
    EXPECT_TRUE(got.empty()) << "delivered inside publish";
    settle();
    EXPECT_EQ(got, (std::vector<std::string>{"first:" + c.payload, "second:" + c.payload}));
    // A second run of the loop would reveal an event that stays queued and is delivered again.
    settle();
    EXPECT_EQ(got.size(), 2u);
  }
}

TEST(EventBus, LateSubscribersAndCancelledOnesGetNothing) {
  for (const auto& c : channels()) {
    SCOPED_TRACE(c.name);
    // If this event were kept for later subscribers, early would end at 2 instead of 1.
    c.publish();  // nobody listens: dropped, no error
    settle();
    int early = 0, late = 0, cancelled = 0;
    auto keep = c.subscribe([&](std::string) { ++early; });
    auto gone = c.subscribe([&](std::string) { ++cancelled; });
    c.publish();
    // Cancelling must also hold for an event that is already queued.
    gone.reset();  // cancelled before delivery
    auto after = c.subscribe([&](std::string) { ++late; });  // subscribed after the publish
    settle();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(late, 0);
  }
}

TEST(EventBus, EventsArriveInPublishingOrder) {
  std::vector<std::string> got;
  auto sub = EventBus::onNewWrongWord([&](const NewWrongWordEvent& e) {
    got.push_back(e.wordId);
    // Published while "a" is being delivered, when "b" and "c" are already queued, so it lands
    // behind them. Its id differs from "a", which keeps the listener from publishing without end.
    if (e.wordId == "a") EventBus::publishNewWrongWord({"from listener"});
  });
  EventBus::publishNewWrongWord({"a"});
  EventBus::publishNewWrongWord({"b"});
  EventBus::publishNewWrongWord({"c"});
  settle();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "from listener"}));
}

}  // namespace
