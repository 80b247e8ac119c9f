// The hidden gesture of the progress bar on a fake clock.

#include "app/page/kivo/models/progress_tap_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Owns a fake clock and a rule whose callbacks write into the lists beside it. The rule is
// declared last because it is built on the clock, and it is therefore destroyed first. The
// callbacks hold this, so a recorder must stay where it was created.
struct Recorder {
  test::FakeScheduler clock;
  std::vector<std::string> events;
  std::vector<std::int64_t> counts;
  ProgressTapRule rule{clock, {.openDebugOverlay = [this] { events.push_back("debug"); },
                               .toggleFps = [this] { events.push_back("fps"); },
                               .countChanged = [this](std::int64_t c) { counts.push_back(c); }}};
  // Taps with the given pauses before each (the first pause comes before the first tap), then waits.
  void play(const std::vector<int>& pausesMs, int tailMs = 1000) {
    for (int p : pausesMs) {
      // Time moves before the tap, so a window that ends within the pause closes first. That is
      // why a pause of 300 ms starts a new run while 299 ms continues the old one.
      clock.advance(std::chrono::milliseconds(p));
      rule.tap();
    }
    // The default tail is longer than the 300 ms window, so the last run is settled before the
    // checks.
    clock.advance(std::chrono::milliseconds(tailMs));
  }
};

TEST(ProgressTapRule, TapRunsOpenTheOverlayToggleFpsOrDoNothing) {
  // A fifth tap opens the overlay and starts the count again, so seven taps are five plus a pair
  // and ten are two full runs. A run that ends in quiet with exactly two taps toggles the FPS
  // display, and one, three or four do nothing.
  const struct {
    const char* name;
    std::vector<int> pauses;
    std::vector<std::string> events;
  } cases[] = {
      {"five quick taps", {0, 100, 100, 100, 100}, {"debug"}},
      {"five taps, each at the edge of the window", {0, 299, 299, 299, 299}, {"debug"}},
      {"two taps then quiet", {0, 200}, {"fps"}},
      {"one tap", {0}, {}},
      {"three taps", {0, 100, 100}, {}},
      {"four taps", {0, 100, 100, 100}, {}},
      {"a pause of 300 ms splits five taps into two and three", {0, 100, 300, 100, 100}, {"fps"}},
      {"two pairs toggle twice", {0, 100, 400, 100}, {"fps", "fps"}},
      {"seven quick taps: the overlay, then a pair", {0, 50, 50, 50, 50, 50, 50}, {"debug", "fps"}},
      {"ten quick taps open the overlay twice", {0, 10, 10, 10, 10, 10, 10, 10, 10, 10}, {"debug", "debug"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.play(c.pauses);
    EXPECT_EQ(r.events, c.events);
    EXPECT_EQ(r.rule.count(), 0);
    // No timer may be left behind once a run is over.
    EXPECT_EQ(r.clock.pending(), 0u);
  }
}

TEST(ProgressTapRule, TheCountIsReportedAndTheFpsToggleWaitsForTheQuiet) {
  Recorder r;
  r.rule.tap();
  r.clock.advance(100ms);
  r.rule.tap();
  EXPECT_EQ(r.rule.count(), 2);
  // Together with the 1 ms below this makes the full 300 ms since the second tap.
  r.clock.advance(299ms);
  EXPECT_TRUE(r.events.empty()) << "a third tap may still come";
  r.clock.advance(1ms);
  EXPECT_EQ(r.events, std::vector<std::string>{"fps"});
  EXPECT_EQ(r.counts, (std::vector<std::int64_t>{1, 2, 0}));

  r.counts.clear();
  // The clock stands still here, so the final 0 comes from the fifth tap and not from a timer.
  for (int i = 0; i < 5; ++i) r.rule.tap();
  EXPECT_EQ(r.events.back(), "debug");
  EXPECT_EQ(r.counts, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 0})) << "the fifth tap resets at once";
}

TEST(ProgressTapRule, ARuleGoneBeforeItsWindowEndsCallsNothing) {
  test::FakeScheduler clock;
  bool called = false;
  {
    ProgressTapRule rule(clock, {.openDebugOverlay = [&] { called = true; }, .toggleFps = [&] { called = true; }});
    rule.tap();
    rule.tap();
  }
  // Two taps would have toggled at 300 ms. The clock outlives the rule and runs past that point,
  // so a timer left in it would call into a destroyed object.
  clock.advance(1s);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vokra
