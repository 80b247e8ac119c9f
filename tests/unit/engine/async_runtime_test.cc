#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/async/runtime.h"
#include "tests/support/loop.h"

using namespace vokra::engine;
using namespace std::chrono_literals;

namespace {

class AsyncRuntime : public testing::Test {
 protected:
  void SetUp() override {
    setUncaughtErrorHandler([this](std::exception_ptr e, const std::string&) {
      uncaught.push_back(describeError(e));
    });
  }
  void TearDown() override { setUncaughtErrorHandler({}); }
  std::vector<std::string> uncaught;
};

Task<int> answer(int v) { co_return v; }

Task<int> sumOf(int a, int b) {
  int x = co_await answer(a);
  int y = co_await answer(b);
  co_return x + y;
}

Task<void> failing(std::string text) {
  co_await yieldToLoop();
  throw std::runtime_error(text);
}

TEST_F(AsyncRuntime, NestedTasksReturnValuesAndErrors) {
  EXPECT_EQ(runUntilComplete(sumOf(2, 3)), 5);
  EXPECT_THROW(runUntilComplete(failing("boom")), std::runtime_error);
  EXPECT_TRUE(uncaught.empty());
}

TEST_F(AsyncRuntime, BackgroundWorkResumesOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id workerThread;
  auto task = [&]() -> Task<std::thread::id> {
    int v = co_await runInBackground([&] {
      workerThread = std::this_thread::get_id();
      return 41;
    });
    EXPECT_EQ(v, 41);
    co_return std::this_thread::get_id();
  };
  EXPECT_EQ(runUntilComplete(task()), mainThread);
  EXPECT_NE(workerThread, mainThread);

  auto throwing = []() -> Task<void> {
    co_await runInBackground([] { throw std::logic_error("worker failed"); });
  };
  try {
    runUntilComplete(throwing());
    FAIL() << "expected the worker's error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "worker failed");
  }
}

TEST_F(AsyncRuntime, BackgroundWorkOwnsItsCapturesOnce) {
  // Captures that own memory must be destroyed exactly once (a double free aborts the test).
  std::string path(200, 'x');
  auto shared = std::make_shared<int>(5);
  auto work = [path, shared] { return path.size() + static_cast<size_t>(*shared); };
  EXPECT_EQ(runUntilComplete(runInBackground(work)), 205u);
  EXPECT_EQ(shared.use_count(), 2);  // the test's copy in `work` and its own

  // The same with the lambda as a temporary inside the co_await expression.
  auto task = [](std::string text, std::shared_ptr<int> n) -> Task<size_t> {
    co_return co_await runInBackground([text, n] { return text.size() + static_cast<size_t>(*n); });
  };
  EXPECT_EQ(runUntilComplete(task(path, shared)), 205u);
  EXPECT_EQ(shared.use_count(), 2);
}

TEST_F(AsyncRuntime, TimerKeepsTickingWhileBackgroundWorkBlocks) {
  int ticks = 0;
  auto timer = Timer::periodic(10ms, [&] { ++ticks; });
  runUntilComplete(runInBackground([] { std::this_thread::sleep_for(150ms); }));
  EXPECT_GE(ticks, 5);
}

TEST_F(AsyncRuntime, ErrorsOfTimersAndDetachedTasksReachTheHandlerOnce) {
  auto timer = Timer::once(1ms, [] { throw std::runtime_error("timer failed"); });
  detach(failing("detached failed"));
  vokra::engine::iterateUntil([&] { return uncaught.size() >= 2; }, 2s);
  iterateFor(30ms);  // nothing more arrives
  std::sort(uncaught.begin(), uncaught.end());
  EXPECT_EQ(uncaught, (std::vector<std::string>{"detached failed", "timer failed"}));
  // The loop still runs after both.
  EXPECT_EQ(runUntilComplete(answer(7)), 7);
}

TEST_F(AsyncRuntime, PeriodicTimerStopsWhenCancelledOrDestroyed) {
  int ticks = 0;
  {
    auto timer = Timer::periodic(5ms, [&] { ++ticks; });
    vokra::engine::iterateUntil([&] { return ticks >= 3; }, 1s);
    EXPECT_TRUE(timer.isActive());
  }
  const int seen = ticks;
  iterateFor(30ms);
  EXPECT_EQ(ticks, seen);

  Timer selfCancelling;
  selfCancelling = Timer::periodic(5ms, [&] {
    if (++ticks == seen + 2) selfCancelling.cancel();
  });
  iterateFor(50ms);
  EXPECT_EQ(ticks, seen + 2);
  EXPECT_FALSE(selfCancelling.isActive());
}

TEST_F(AsyncRuntime, WhenAllRunsConcurrentlyAndKeepsOrder) {
  auto slow = [](int v, int ms) -> Task<int> {
    co_await delay(std::chrono::milliseconds(ms));
    co_return v;
  };
  std::vector<Task<int>> tasks;
  tasks.push_back(slow(1, 60));
  tasks.push_back(slow(2, 60));
  tasks.push_back(slow(3, 60));
  const auto start = std::chrono::steady_clock::now();
  auto results = runUntilComplete(whenAll(std::move(tasks)));
  EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 170ms);  // not one after the other

  std::vector<Task<void>> voids;
  voids.push_back(failing("first"));
  voids.push_back([]() -> Task<void> { co_return; }());
  EXPECT_THROW(runUntilComplete(whenAll(std::move(voids))), std::runtime_error);
  EXPECT_TRUE(runUntilComplete(whenAll(std::vector<Task<int>>{})).empty());
}

TEST_F(AsyncRuntime, RunUntilCompleteGivesUpAfterItsBound) {
  auto never = []() -> Task<void> { co_await delay(10s); };
  EXPECT_THROW(runUntilComplete(never(), 30ms), LoopTimeout);
}

}  // namespace

namespace {

// What a screen test's settle waits for, and that it returns as soon as nothing more can happen.
TEST_F(AsyncRuntime, SettlingRunsWhatIsDueWithinTheHorizonAndNoLonger) {
  // A context of the case's own: what earlier cases of the process left on the default one is not its.
  struct OwnContext {
    GMainContext* context = g_main_context_new();
    OwnContext() { g_main_context_push_thread_default(context); }
    ~OwnContext() {
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    }
  } own;
  using Clock = std::chrono::steady_clock;
  const auto elapsed = [](Clock::time_point since) { return Clock::now() - since; };
  {  // nothing pending: at rest at once
    const auto start = Clock::now();
    EXPECT_TRUE(settleWithin(5s));
    EXPECT_LT(elapsed(start), 2s);
  }
  {  // a timer due inside the horizon fires first; one due after it is left pending
    bool soon = false, late = false;
    auto a = Timer::once(40ms, [&] { soon = true; });
    auto b = Timer::once(60s, [&] { late = true; });
    const auto start = Clock::now();
    EXPECT_TRUE(settleWithin(5s));
    EXPECT_TRUE(soon);
    EXPECT_FALSE(late);
    EXPECT_GE(elapsed(start), 40ms);
    EXPECT_LT(elapsed(start), 2s);
  }
  {  // work on the pool is waited for, and so is the main-loop step it posts back
    bool resumed = false;
    detach([](bool& done) -> Task<void> {
      co_await runInBackground([] { std::this_thread::sleep_for(50ms); });  // a slow query
      done = true;
    }(resumed));
    EXPECT_TRUE(settleWithin(5s));
    EXPECT_TRUE(resumed);
  }
  {  // an endless timer keeps it busy to the end of the horizon
    int ticks = 0;
    auto timer = Timer::periodic(5ms, [&] { ++ticks; });
    const auto start = Clock::now();
    EXPECT_FALSE(settleWithin(100ms));
    EXPECT_GE(elapsed(start), 100ms);
    EXPECT_GT(ticks, 3);
  }
}

}  // namespace
