/*
 * Follows errors from where they surface to the installed failure reporter. Uncaught errors of
 * timers and detached tasks go through the engine's hook to handleZoneError, while the platform
 * and framework handlers are called directly. A recording reporter keeps what arrives, which shows
 * what is reported, under which scene, and what is only logged or left out. The last two tests
 * cover the start-up timing text and the layout of log blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/global.h"
#include "app/startup/error_routing.h"
#include "app/services/failure_reporter.h"
#include "engine/async/runtime.h"
#include "engine/error_hooks.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace std::chrono_literals;

namespace {

struct Report {
  std::string details, kind, scene;
};

// Keeps each report in order of arrival. The two crash texts get different prefixes, so a test can
// see which of them a handler asked for.
class RecordingReporter : public FailureReporter {
 public:
  void reportClientFailure(const std::string& d, const std::string& k, const std::string& s) override {
    reports.push_back({d, k, s});
  }
  std::string sceneSummary() override { return summary; }
  std::string asyncCrashText(std::exception_ptr e, const std::string&) override {
    return "async:" + engine::describeError(e);
  }
  std::string frameworkCrashText(const engine::FrameworkErrorDetails& d) override { return "framework:" + d.exceptionText; }
  void setRouteLocationProvider(std::function<std::string()>) override {}

  std::vector<Report> reports;
  // Empty unless a test sets it, and then it ends up in the scene of platform and framework
  // errors.
  std::string summary;
};

class StartupErrors : public testing::Test {
 protected:
  void SetUp() override {
    FailureReporter::install(reporter);
    engine::setUncaughtErrorHandler(&handleZoneError);
    logs = Global::logger().listen([this](const LogEntry& e) { entries.push_back(e); });
  }
  // Both hooks are process-wide, so they are cleared before later cases run.
  void TearDown() override {
    FailureReporter::install(nullptr);
    engine::setUncaughtErrorHandler({});
  }
  std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
  std::vector<LogEntry> entries;
  // Declared after the entries its listener writes to, so it is destroyed before them.
  engine::Subscription logs;
};

// An image failure is recognised by its text. The frame message alone isn't enough for the input
// race: the context or the stack has to mention an entry widget, so the same message from
// StudyCard::draw stays `other`.
TEST(FrameworkErrorKinds, ImageFailuresAndTheInputRaceAreSortedOut) {
  using K = FrameworkErrorKind;
  struct Case {
    const char* exception;
    const char* stack;
    const char* context;
    K kind;
  } cases[] = {
      {"Exception: Invalid image data", "", "", K::imageLoad},
      {"Failed to decode image: truncated", "", "", K::imageLoad},
      {"Unrecognized image file format", "#3 gdk_pixbuf_loader_write", "", K::imageLoad},
      {"Build scheduled during frame", "", "while notifying GtkEntry listeners", K::knownInputRace},
      {"Build scheduled during frame", "#1 Gtk::Entry::on_changed", "", K::knownInputRace},
      {"Build scheduled during frame", "#1 StudyCard::draw", "", K::other},
      {"vector::_M_range_check", "", "", K::other},
  };
  for (const auto& c : cases) {
    engine::FrameworkErrorDetails d;
    d.exceptionText = c.exception;
    d.stack = c.stack;
    d.context = c.context;
    EXPECT_EQ(classifyFrameworkError(d), c.kind) << c.exception << " / " << c.stack;
  }
  // Without a location the scene is a general name; with one, the location follows a colon.
  EXPECT_EQ(platformErrorScene(""), "平台/异步错误");
  EXPECT_EQ(platformErrorScene("/kivo"), "异步错误:/kivo");
  EXPECT_EQ(frameworkErrorScene(""), "框架错误");
  EXPECT_EQ(frameworkErrorScene("/index"), "框架错误:/index");
}

// Yielding first makes the throw happen on a later turn of the loop, when the detaching caller has
// already gone on and can't catch it. The text is taken by value so that the suspended coroutine
// owns it.
Task<void> failLater(std::string text) {
  co_await engine::yieldToLoop();
  throw std::runtime_error(text);
}

TEST_F(StartupErrors, TimerAndDetachedTaskErrorsAreReportedOnceAsCrashes) {
  auto timer = engine::Timer::once(1ms, [] { throw std::runtime_error("timer exploded"); });
  engine::detach(failLater("task exploded"));
  test::iterateUntil([&] { return reporter->reports.size() >= 2; }, 2s);
  // Two reports are enough to end the wait above, so a duplicate gets 30 ms more to show up.
  test::iterateFor(30ms);
  ASSERT_EQ(reporter->reports.size(), 2u);
  for (const auto& r : reporter->reports) {
    EXPECT_EQ(r.kind, "CLIENT_CRASH");
    EXPECT_EQ(r.scene, "Zone 未捕获异常");
  }
  std::vector<std::string> firstLines;
  // Only the first line is compared, since more text may follow the error message. If there is no
  // line break, find gives npos and substr keeps the whole text.
  for (const auto& r : reporter->reports) firstLines.push_back(r.details.substr(0, r.details.find('\n')));
  // Timer and task may fail in either order, so the lines are sorted before they are compared.
  std::sort(firstLines.begin(), firstLines.end());
  EXPECT_EQ(firstLines, (std::vector<std::string>{"task exploded", "timer exploded"}));
  EXPECT_EQ(test::runUntilComplete([]() -> Task<int> { co_return 1; }()), 1);  // the loop goes on
}

// An error with this text counts as an interrupted sound load. It leaves an info line in the log
// and no crash report.
TEST_F(StartupErrors, InterruptedAudioLoadIsOnlyLogged) {
  engine::detach(failLater("the user aborted the download"));
  // A report that doesn't come can't be waited for, so the loop simply runs for a fixed time.
  test::iterateFor(20ms);
  EXPECT_TRUE(reporter->reports.empty());
  // Background work of earlier cases in this process may log too: look for this case's own line.
  const auto line = std::find_if(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.message.find("🔊 [SoundUtil]") != std::string::npos; });
  ASSERT_NE(line, entries.end());
  EXPECT_EQ(line->level, LogLevel::info);
}

// Three errors are handed in but two are reported: the image failure is left out. The handlers
// report before they return, so the reports can be checked by position without running the loop.
TEST_F(StartupErrors, PlatformAndFrameworkHooksUseTheSceneSummary) {
  reporter->summary = "/kivo";
  EXPECT_TRUE(handlePlatformError(std::make_exception_ptr(std::runtime_error("db closed")), "stack"));
  engine::FrameworkErrorDetails image;
  image.exceptionText = "Invalid image data";
  handleFrameworkError(image);
  engine::FrameworkErrorDetails other;
  other.exceptionText = "layout overflow";
  handleFrameworkError(other);
  ASSERT_EQ(reporter->reports.size(), 2u);
  EXPECT_EQ(reporter->reports[0].scene, "异步错误:/kivo");
  EXPECT_EQ(reporter->reports[0].details, "async:db closed");
  EXPECT_EQ(reporter->reports[1].scene, "框架错误:/kivo");
  EXPECT_EQ(reporter->reports[1].details, "framework:layout overflow");
}

TEST(StartupTiming, LinesAreCumulativeFromOneStart) {
  EXPECT_EQ(StartupClock::timingLine("Prefs.init", 12), "[启动耗时] Prefs.init: 12ms");
  StartupClock clock;
  clock.start();
  const auto a = clock.elapsedMs();
  const auto b = clock.elapsedMs();
  // Both readings may fall into the same millisecond, so equal values are allowed.
  EXPECT_LE(a, b);
  EXPECT_GE(a, 0);
}

// An info entry without error or stack gets the 80-column frame, and an error with a stack the
// 120-column one. Each line of a message with several lines gets its own border.
TEST(LoggerBlocks, WideBlocksForErrorsWithStacks) {
  LogEntry plain{LogLevel::info, "你好\nsecond line", "", ""};
  const auto narrow = Logger::format(plain, "2026-01-01 00:00:00.000");
  EXPECT_NE(narrow.find("│ 2026-01-01 00:00:00.000 [INFO]"), std::string::npos);
  EXPECT_NE(narrow.find("│ second line"), std::string::npos);
  LogEntry failed{LogLevel::error, "boom", "std::runtime_error", "#0 main"};
  const auto wide = Logger::format(failed, "t");
  auto firstLine = [](const std::string& s) { return s.substr(0, s.find('\n')); };
  // Box-drawing characters are three bytes each: 120 and 80 columns.
  EXPECT_EQ(firstLine(wide).size(), 120u * 3);
  EXPECT_EQ(firstLine(narrow).size(), 80u * 3);
  EXPECT_NE(wide.find("│ error: std::runtime_error"), std::string::npos);
}

}  // namespace
