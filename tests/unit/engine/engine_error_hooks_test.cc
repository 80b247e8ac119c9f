/*
 * Checks where exceptions end up when no caller can catch them. Those escaping a main-loop
 * callback go first to the platform hook, and reach the uncaught-error handler only if that hook
 * returns false. Those thrown inside guardFrame become framework error details instead.
 */
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include "engine/binding.h"
#include "engine/error_hooks.h"
#include "tests/support/loop.h"

using namespace vokra::engine;
using namespace std::chrono_literals;

namespace {

TEST(EngineErrorHooks, ExceptionsEscapingMainLoopCallbacksReachThePlatformHook) {
  Binding::ensureInitialized();
  std::vector<std::string> platform, zone;
  // The hook captures this flag by reference, so changing it later switches the installed hook
  // from accepting to declining.
  bool handled = true;
  setPlatformErrorHook([&](std::exception_ptr e, const std::string& stack) {
    platform.push_back(describeError(e));
    EXPECT_FALSE(stack.empty());
    return handled;
  });
  setUncaughtErrorHandler([&](std::exception_ptr e, const std::string&) { zone.push_back(describeError(e)); });

  Glib::signal_timeout().connect_once([] { throw std::runtime_error("slot failed"); }, 1);
  vokra::engine::iterateUntil([&] { return !platform.empty(); }, 1s);
  EXPECT_EQ(platform, std::vector<std::string>{"slot failed"});
  EXPECT_TRUE(zone.empty());

  // A hook that declines passes the error on to the zone.
  handled = false;
  Glib::signal_idle().connect_once([] { throw std::logic_error("declined"); });
  vokra::engine::iterateUntil([&] { return !zone.empty(); }, 1s);
  EXPECT_EQ(zone, std::vector<std::string>{"declined"});

  // Both hooks are process-wide and refer to locals of this test, so they are cleared before those
  // go away.
  setPlatformErrorHook({});
  setUncaughtErrorHandler({});
}

TEST(EngineErrorHooks, GuardedFrameCallbacksBecomeFrameworkErrors) {
  std::vector<FrameworkErrorDetails> seen;
  setFrameworkErrorHook([&](const FrameworkErrorDetails& d) { seen.push_back(d); });
  guardFrame("while drawing the study card", [] { throw std::out_of_range("index 3"); });
  // A callback that does not throw reports nothing, hence the single entry.
  guardFrame("while drawing the list", [] {});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].exceptionText, "index 3");
  EXPECT_EQ(seen[0].context, "while drawing the study card");
  setFrameworkErrorHook({});
}

}  // namespace
