/*
 * Covers three pieces of user feedback: the frame-rate estimate, the loading overlay and the toast
 * entry animation. The estimate is a smoothed average moved by frame timings and overwritten by
 * long gaps between loop heartbeats. The overlay tests run the loading service on a hand-advanced
 * clock with a presenter that records its calls, so time limits are checked to the millisecond
 * without waiting. The estimate is static and carries over between tests, so each test sets it
 * before relying on it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/services/loading_service.h"
#include "app/services/performance_watchdog.h"
#include "app/services/toast_util.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

TEST(PerformanceWatchdogEstimate, FrameTimesMoveTheEstimateAndStallsOverrideIt) {
  struct Case {
    double before;
    long long frameUs;
    double after;
  } cases[] = {
      {60.0, 0, 60.0},          // 0 ms counts as 16.6 ms: 60*0.95 + 60.24*0.05 = 60.01 -> 60.0
      {50.0, 0, 50.5},          // towards 60.2
      {60.0, 5000, 63.0},       // 200/s clamped to 120
      {60.0, 16999, 60.1},      // truncated to 16 ms: 62.5 -> 60.125 -> 60.1
      {61.0, 2000000, 58.0},    // 0.5/s clamped to 1
  };
  // The new value is 95 % of the old plus 5 % of the frame's rate, rounded to one decimal. From
  // 50: 47.5 + 3.01 = 50.51, so 50.5; 5 ms gives 57 + 6 = 63; 2 s gives 57.95 + 0.05 = 58.
  for (const auto& c : cases) {
    PerformanceWatchdog::currentFps.set(c.before);
    PerformanceWatchdog::onFrameTimings({{1000000, 1000000 + c.frameUs}});
    EXPECT_DOUBLE_EQ(PerformanceWatchdog::currentFps.get(), c.after) << c.frameUs;
  }

  int notified = 0;
  auto sub = PerformanceWatchdog::currentFps.listen([&](const double&) { ++notified; });
  // The table left the estimate at 58.0, so this set is itself a change and may notify; the
  // counter is cleared only afterwards.
  PerformanceWatchdog::currentFps.set(60.0);
  notified = 0;
  PerformanceWatchdog::onFrameTimings({{0, 0}, {0, 0}});  // rounds back to 60.0: no change, no notice
  EXPECT_EQ(notified, 0);
  // A gap of 80 ms does not count as a stall. One of 200 ms replaces the estimate outright with
  // 1000 / 200 = 5, with no smoothing.
  PerformanceWatchdog::onHeartbeatGap(80);
  EXPECT_DOUBLE_EQ(PerformanceWatchdog::currentFps.get(), 60.0);
  PerformanceWatchdog::onHeartbeatGap(200);
  EXPECT_DOUBLE_EQ(PerformanceWatchdog::currentFps.get(), 5.0);
  PerformanceWatchdog::onHeartbeatGap(3000);
  EXPECT_DOUBLE_EQ(PerformanceWatchdog::currentFps.get(), 1.0);  // at least 1
  // One notice for 60 to 5 and one for 5 to 1.
  EXPECT_EQ(notified, 2);

  // Toggling twice leaves the shared setting as it was found.
  const bool shown = PerformanceWatchdog::showFpsOverlay.get();
  PerformanceWatchdog::toggleFpsOverlay();
  PerformanceWatchdog::toggleFpsOverlay();
  EXPECT_EQ(PerformanceWatchdog::showFpsOverlay.get(), shown);
}

TEST(PerformanceWatchdogHeartbeat, ABlockedLoopLowersTheEstimate) {
  PerformanceWatchdog::init();
  PerformanceWatchdog::currentFps.set(60.0);
  // The stall under test: for about 200 ms the loop is never free, one 20 ms job after the other.
  engine::Timer busy;
  busy = engine::Timer::periodic(1ms, [&] {
    std::this_thread::sleep_for(20ms);
    if (busy.tick() >= 10) busy.cancel();
  });
  double lowest = 60.0;
  // Keeps the minimum, since frames or later heartbeats may already have changed the estimate when
  // the condition is checked.
  auto sub = PerformanceWatchdog::currentFps.listen([&](const double& v) { lowest = std::min(lowest, v); });
  // By the 1000 / gap rule, a value under 12 takes a gap of more than about 83 ms, so a single 20
  // ms job would not be enough.
  test::iterateUntil([&] { return !busy.isActive() && lowest < 12.0; }, 3s);
  EXPECT_GE(lowest, 1.0);
}

// Stands in for the screen. While ready is false an insert is refused and leaves no trace in the
// call list.
class RecordingOverlay : public LoadingOverlayPresenter {
 public:
  bool insert(const std::string& text, const LoadingStyle&) override {
    if (!ready) return false;
    calls.push_back("insert:" + text);
    return true;
  }
  void update(const std::string& text) override { calls.push_back("update:" + text); }
  void remove() override { calls.push_back("remove"); }
  bool ready = true;
  std::vector<std::string> calls;
};

class Loading : public testing::Test {
 protected:
  void SetUp() override { service.setPresenter(overlay); }
  // Declared before the service, which is built on it, so it is also destroyed after it.
  test::FakeScheduler clock;
  LoadingService service{clock};
  std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>();
};

TEST_F(Loading, ShowTwiceDismissOnce) {
  test::runUntilComplete(service.dismiss());  // nothing shown: nothing happens
  test::runUntilComplete(service.show("保存中"));
  test::runUntilComplete(service.show("同步中"));
  EXPECT_EQ(service.loadingText(), "同步中");
  // Shows are not counted: the second one only replaced the text, and a single dismiss ends both.
  // The first dismiss, with nothing shown, adds no "remove" to the list.
  test::runUntilComplete(service.dismiss());
  EXPECT_FALSE(service.showing());
  EXPECT_EQ(overlay->calls, (std::vector<std::string>{"insert:保存中", "update:同步中", "remove"}));
}

TEST_F(Loading, SafetyTimerHidesTheOverlayWhileTheActionGoesOn) {
  Completion<int> slow;
  // Both lambdas are named locals because their coroutines read the captures through the lambda
  // object, which has to outlive the running task.
  auto slowAction = [&]() -> Task<int> { co_return co_await slow.wait(); };
  std::optional<int> result;
  auto run = [&]() -> Task<void> { result = co_await LoadingUtils::withApiLoading(slowAction(), "loading...", service); };
  engine::startTask(run(), [](std::exception_ptr e) { EXPECT_FALSE(e); });
  // The limit runs from the moment the overlay is shown, so the clock may not be advanced before
  // that.
  test::iterateUntil([&] { return service.showing(); }, 1s);
  // One millisecond short of the 20,000 ms limit; the next step of 1 ms reaches it.
  clock.advance(std::chrono::milliseconds(19999));
  EXPECT_TRUE(service.showing());
  clock.advance(1ms);
  EXPECT_FALSE(service.showing()) << "hidden while the action goes on";
  slow.complete(42);
  test::iterateUntil([&] { return result.has_value(); }, 1s);
  EXPECT_EQ(result, 42);
  // A single "remove": the dismissal after the action ends finds nothing shown and does not reach
  // the presenter again.
  EXPECT_EQ(overlay->calls, (std::vector<std::string>{"insert:loading...", "remove"}));
}

TEST_F(Loading, FailingActionLosesItsOverlayFirstAndKeepsItsError) {
  auto failing = []() -> Task<void> {
    // Suspends once, so the error arrives after the action has really gone to the loop and not on
    // its first step.
    co_await engine::yieldToLoop();
    throw std::invalid_argument("bad book");
  };
  EXPECT_THROW(test::runUntilComplete(LoadingUtils::withApiLoading(failing(), "x", service)), std::invalid_argument);
  EXPECT_FALSE(service.showing());
  EXPECT_EQ(overlay->calls.back(), "remove");
  EXPECT_EQ(test::runUntilComplete(LoadingUtils::withoutApiLoading([]() -> Task<int> { co_return 3; }())), 3);
}

TEST_F(Loading, NoPlaceToInsertStillRunsStateAndTimer) {
  overlay->ready = false;
  service.setMaxDisplay(10ms);
  test::runUntilComplete(service.show("x"));
  EXPECT_TRUE(service.showing());
  // The service counts as showing even though nothing is on screen, and the timer still ends that
  // state; with no overlay inserted, no "remove" is sent.
  EXPECT_FALSE(service.overlayInserted());
  clock.advance(10ms);
  EXPECT_FALSE(service.showing());
  EXPECT_TRUE(overlay->calls.empty());
}

TEST(ToastEntry, SlidesFromAboveAndGrowsToFullSize) {
  auto start = toastTransition(0.0, true);
  EXPECT_DOUBLE_EQ(start.offsetFraction, -0.12);
  EXPECT_DOUBLE_EQ(start.scale, 0.97);
  auto mid = toastTransition(0.5, false);
  // The remaining distance is (1 - 0.5)³ = 0.125 of 0.12, which is 0.015. The flag picks the side:
  // true starts at a negative offset, false at a positive one.
  EXPECT_NEAR(mid.offsetFraction, 0.12 * 0.125, 1e-12);  // ease-out cubic: 87.5 % done at half time
  auto end = toastTransition(1.0, true);
  EXPECT_DOUBLE_EQ(end.offsetFraction, 0.0);
  EXPECT_DOUBLE_EQ(end.scale, 1.0);
}

}  // namespace
