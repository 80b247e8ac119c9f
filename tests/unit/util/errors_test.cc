/*
 * Tests the helpers that drop an error on purpose and leave a debug entry with the given reason
 * and the error's text. The fixture installs its own logger for the calling thread and collects
 * the entries in heard. Plain calls log at once, while detached tasks need the loop to run before
 * their entry appears.
 */
#include "app/util/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Hears the calling thread's log for the length of a case.
class DroppedErrors : public testing::Test {
 protected:
  DroppedErrors() { useThreadLogger(&_logger); }
  ~DroppedErrors() override { useThreadLogger(nullptr); }

  Logger _logger{false};
  std::vector<LogEntry> heard;
  // Declared after the logger and heard because members are built in this order, and the listener
  // uses both.
  engine::Subscription _sub = _logger.listen([this](const LogEntry& e) { heard.push_back(e); });
};

Task<void> failing() {
  // Goes back to the loop first, so the error is thrown after the code that detached the task has
  // moved on.
  co_await engine::yieldToLoop();
  throw std::runtime_error("player gone");
}

Task<void> succeeding(bool* ran) {
  co_await engine::yieldToLoop();
  *ran = true;
}

TEST_F(DroppedErrors, EachWayLogsTheReasonAndTheErrorAtDebugLevel) {
  try {
    throw std::runtime_error("disk full");
  } catch (...) {
    logDropped("a cache entry is rebuilt next time");
  }
  ignoreError("an icon that cannot load leaves the circle plain", [] { throw std::invalid_argument("no icon"); });
  ignoreError("never logged", [] {});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].level, LogLevel::debug);
  EXPECT_NE(heard[0].message.find("a cache entry is rebuilt next time"), std::string::npos);
  EXPECT_EQ(heard[0].error, "disk full");
  EXPECT_EQ(heard[1].level, LogLevel::debug);
  EXPECT_NE(heard[1].message.find("an icon that cannot load"), std::string::npos);
  EXPECT_EQ(heard[1].error, "no icon");
}

TEST_F(DroppedErrors, ADetachedTasksErrorIsLoggedInsteadOfReachingTheZone) {
  std::vector<std::string> zone;
  engine::setUncaughtErrorHandler(
      [&](std::exception_ptr e, const std::string&) { zone.push_back(engine::describeError(e)); });
  bool ran = false;
  detachIgnoringError("a sound that fails is skipped", failing());
  detachIgnoringError("never logged", succeeding(&ran));
  test::iterateUntil([&] { return ran && !heard.empty(); }, std::chrono::seconds(5));
  // The handler refers to the local zone vector, so it is removed before that vector goes out of
  // scope.
  engine::setUncaughtErrorHandler({});
  EXPECT_TRUE(zone.empty());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].level, LogLevel::debug);
  EXPECT_NE(heard[0].message.find("a sound that fails is skipped"), std::string::npos);
  EXPECT_EQ(heard[0].error, "player gone");
}

}  // namespace
}  // namespace vokra
