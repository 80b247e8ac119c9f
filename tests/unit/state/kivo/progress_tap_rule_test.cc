// The hidden gesture of the progress strip on a fake clock, with the count kept outside the rule as the
// session state keeps it.

#include "app/state/kivo/models/progress_tap_rule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_scheduler.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Member order matters here: the rule is built last and destroyed first, so the clock and the
// count it uses outlive it. Its callbacks capture this, so a Recorder must stay where it was
// created.
struct Recorder {
  test::FakeScheduler clock;
  std::int64_t count = 0;
  std::vector<std::int64_t> stored;
  std::vector<std::string> events;
  engine::Lifetime screen;
  ProgressTapRule rule{clock, {.read = [this] { return count; },
                               .store = [this](std::int64_t c) {
                                 count = c;
                                 stored.push_back(c);
                               }}};
  void tap() {
    // Each tap passes a fresh token of the screen's lifetime, which is how a timer that ends later
    // can tell whether the screen is still there.
    rule.tap({.mounted = screen.token(),
              .openDebugOverlay = [this] { events.push_back("debug"); },
              .toggleFps = [this] { events.push_back("fps"); }});
  }
  // Taps with the given pauses before each (the first pause comes before the first tap), then waits.
  void play(const std::vector<int>& pausesMs, int tailMs = 1000) {
    for (int p : pausesMs) {
      // Time moves before the tap, so a timer due at exactly this moment runs first. That is why a
      // pause of 300 ms ends a run while 299 ms continues it.
      clock.advance(std::chrono::milliseconds(p));
      tap();
    }
    // The tail is longer than the 300 ms window, so the last run is settled before the checks.
    clock.advance(std::chrono::milliseconds(tailMs));
  }
};

// Five taps act at once, whereas two act only after 300 ms of quiet. For 0, 100, 300, 100, 100 the
// window closes after the second tap and toggles fps, and the remaining three taps count as a run
// of their own that does nothing.
TEST(ProgressTapRule, TapRunsOpenTheOverlayToggleFpsOrDoNothing) {
  const struct {
    const char* name;
    std::vector<int> pauses;
    std::vector<std::string> events;
  } cases[] = {
      {"five quick taps", {0, 100, 100, 100, 100}, {"debug"}},
      {"five taps, each just inside the window", {0, 299, 299, 299, 299}, {"debug"}},
      {"two taps then quiet", {0, 200}, {"fps"}},
      {"one tap", {0}, {}},
      {"three taps", {0, 100, 100}, {}},
      {"four taps", {0, 100, 100, 100}, {}},
      {"a pause of 300 ms splits five taps into two and three", {0, 100, 300, 100, 100}, {"fps"}},
      {"two taps, a pause, two taps, a pause: on and off again", {0, 100, 400, 100}, {"fps", "fps"}},
      {"the sixth tap starts a new count: the overlay, then a pair", {0, 50, 50, 50, 50, 50, 50}, {"debug", "fps"}},
      {"ten quick taps open the overlay twice", {0, 10, 10, 10, 10, 10, 10, 10, 10, 10}, {"debug", "debug"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.play(c.pauses);
    EXPECT_EQ(r.events, c.events);
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(r.rule.pending());
    EXPECT_EQ(r.clock.pending(), 0u) << "at most one timer, and none once the run has ended";
  }
}

TEST(ProgressTapRule, TheCountIsStoredOnEveryTapAndTheToggleWaitsForTheQuiet) {
  Recorder r;
  r.tap();
  r.clock.advance(100ms);
  r.tap();
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.clock.pending(), 1u) << "the first tap's timer was cancelled";
  // The window is measured from the latest tap, so 299 ms after the second one it is still open,
  // although the first tap lies 399 ms back.
  r.clock.advance(299ms);
  EXPECT_TRUE(r.events.empty()) << "a third tap may still come";
  r.clock.advance(1ms);
  EXPECT_EQ(r.events, std::vector<std::string>{"fps"});
  EXPECT_EQ(r.stored, (std::vector<std::int64_t>{1, 2, 0}));

  r.stored.clear();
  for (int i = 0; i < 5; ++i) r.tap();
  EXPECT_EQ(r.events.back(), "debug");
  EXPECT_EQ(r.stored, (std::vector<std::int64_t>{1, 2, 3, 4, 0})) << "the fifth tap stores 0 at once";
  EXPECT_FALSE(r.rule.pending());
}

TEST(ProgressTapRule, TheStoredCountDecides) {
  {
    SCOPED_TRACE("a count of four stored before: one tap opens the overlay");
    Recorder r;
    // The rule keeps no count of its own: it reads 4 here, makes it 5 and opens the overlay.
    r.count = 4;
    r.tap();
    EXPECT_EQ(r.events, std::vector<std::string>{"debug"});
    EXPECT_EQ(r.count, 0);
  }
  {
    SCOPED_TRACE("a count reset to 1 meanwhile: the quiet after two taps toggles nothing");
    Recorder r;
    r.tap();
    r.tap();
    // The end of the window reads the count again instead of trusting the two taps it saw. It
    // finds 1, toggles nothing and still stores 0.
    r.count = 1;
    r.clock.advance(300ms);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.count, 0);
  }
}

TEST(ProgressTapRule, AQuietWindowEndingAfterTheScreenWentAwayDoesNothing) {
  Recorder r;
  r.tap();
  r.tap();
  r.screen.end();
  r.clock.advance(1s);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(r.stored, (std::vector<std::int64_t>{1, 2})) << "not even the reset reaches a gone screen";

  Recorder cancelled;
  cancelled.tap();
  cancelled.tap();
  // Cancelling drops the timer without settling the run, so the count stays at 2 and the next tap
  // would continue from there.
  cancelled.rule.cancel();
  cancelled.clock.advance(1s);
  EXPECT_TRUE(cancelled.events.empty());
  EXPECT_EQ(cancelled.count, 2);

  test::FakeScheduler clock;
  bool called = false;
  std::int64_t count = 0;
  {
    // The inner scope destroys the rule while its window is open, but the clock lives on. The
    // timer must go with the rule, or the advance below would run a callback into a destroyed
    // object.
    ProgressTapRule rule(clock, {.read = [&] { return count; }, .store = [&](std::int64_t c) { count = c; }});
    rule.tap({.toggleFps = [&] { called = true; }});
    rule.tap({.toggleFps = [&] { called = true; }});
  }
  clock.advance(1s);
  EXPECT_FALSE(called) << "the rule went with its engine";
}

}  // namespace
}  // namespace vokra
