/*
 * Checks the platform answers given on Linux, the wrapper that starts an action behind a
 * permission request, and the analytics routines. The platform checks read fixed answers or flip a
 * process-wide switch and put it back. The permission tests count how often an action starts and
 * finishes, with a gate that holds one half way. The analytics tests install a sink that collects
 * events and compare the parameters that reach it.
 */
#include "app/services/platform_utils.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <coroutine>

#include "app/services/analytics_util.h"
#include "app/services/permission_util.h"
#include "tests/support/loop.h"
#include "tests/support/test_capabilities.h"

using namespace vokra;

namespace {

TEST(PlatformUtils, LinuxAnswers) {
  EXPECT_EQ(PlatformUtils::platformLabel(), "Linux");
  EXPECT_FALSE(PlatformUtils::isTtsSupported());
  EXPECT_FALSE(PlatformUtils::isAsrSupported());
  EXPECT_TRUE(PlatformUtils::isDesktop());
  EXPECT_FALSE(PlatformUtils::isZhuoyiTong());
  EXPECT_TRUE(PlatformUtils::isK12VisibleVendor());
  EXPECT_EQ(getClientType(), ClientType::linux);
  EXPECT_EQ(toString(getClientType()), "ClientType.linux");
  EXPECT_EQ(clientTypeName(getClientType()), "linux");
  // Has to complete without an error although there is no Android device to ask.
  test::runUntilComplete(PlatformUtils::initAndroidDeviceInfo());
}

// The test programs' switch: speech is recognised exactly while a switch lives, nested ones included.
TEST(PlatformUtils, SpeechRecognitionSwitchOfTheTestPrograms) {
  EXPECT_FALSE(PlatformUtils::isAsrSupported());
  {
    test::ScopedSpeechRecognition on;
    EXPECT_TRUE(PlatformUtils::isAsrSupported());
    {
      test::ScopedSpeechRecognition again;
      EXPECT_TRUE(PlatformUtils::isAsrSupported());
    }
    EXPECT_TRUE(PlatformUtils::isAsrSupported()) << "the outer switch still lives";
  }
  EXPECT_FALSE(PlatformUtils::isAsrSupported());
}

TEST(PlatformUtils, IsUnitTestFollowsTheTestRunnersVariable) {
  const char* old = std::getenv(PlatformUtils::kTestEnvironmentVariable);
  // Copied before the variable changes, because unsetenv and setenv may invalidate the pointer.
  // Afterwards old is only tested for null, to tell an absent variable from an empty one.
  const std::string saved = old ? old : "";
  unsetenv(PlatformUtils::kTestEnvironmentVariable);
  EXPECT_FALSE(PlatformUtils::isUnitTest());
  setenv(PlatformUtils::kTestEnvironmentVariable, "", 1);  // present, even empty
  EXPECT_TRUE(PlatformUtils::isUnitTest());
  if (old) setenv(PlatformUtils::kTestEnvironmentVariable, saved.c_str(), 1);
  else unsetenv(PlatformUtils::kTestEnvironmentVariable);
}

TEST(PermissionUtil, RunsAPlainActionOnceAtTheCall) {
  int calls = 0;
  // The action runs inside the call itself, so dropping the task would not undo it and awaiting it
  // does not run it again.
  auto task = PermissionUtil::requestWithRationale([&] { ++calls; });
  EXPECT_EQ(calls, 1);  // before anyone awaits
  test::runUntilComplete(std::move(task));
  EXPECT_EQ(calls, 1);
}

// A gate an asynchronous action waits on until the test opens it.
struct Gate {
  // Holds a single handle, so only one coroutine can wait at a time; a second would overwrite the
  // first.
  std::coroutine_handle<> waiter;
  // Never ready, so an await always suspends, and the action cannot finish before the test resumes
  // it.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter = h; }
  void await_resume() const noexcept {}
};

// The coroutine keeps references, so the gate and both counters must outlive it while it is
// suspended. One counter moves before the gate and one after, which shows how far it got.
Task<void> gatedAction(Gate& gate, int& started, int& finished) {
  ++started;
  co_await gate;
  ++finished;
}

TEST(PermissionUtil, StartsAnAsynchronousActionWithoutWaitingForIt) {
  Gate gate;
  int started = 0, finished = 0;
  auto action = [&] { return gatedAction(gate, started, finished); };
  // The wrapper's task is gone after this statement, yet the suspended action must stay alive on
  // its own, or the resume below would touch a destroyed frame.
  test::runUntilComplete(PermissionUtil::requestWithRationale(action));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 0);  // completed while the action still waits
  ASSERT_TRUE(gate.waiter);
  // Runs the rest of the action right here, before resume() returns.
  gate.waiter.resume();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
}

struct Event {
  std::string name;
  AnalyticsParams params;
};

class Analytics : public testing::Test {
 protected:
  void SetUp() override {
    AnalyticsUtil::setSink([this](const std::string& n, const AnalyticsParams& p) { events.push_back({n, p}); });
  }
  // The sink is process-wide and captures this fixture, so it must be removed before the fixture
  // is destroyed.
  void TearDown() override { AnalyticsUtil::setSink({}); }
  std::vector<Event> events;
};

TEST_F(Analytics, RoutinesCarryTheirParameters) {
  AnalyticsUtil::trackLogin("guest", true);
  AnalyticsUtil::trackLogin("email", false);
  AnalyticsUtil::trackFinishDaka(120, 7);
  AnalyticsUtil::trackMasteredRevokedByRating(1.0);
  AnalyticsUtil::trackMasteredRevokedByRating(0.25);
  AnalyticsUtil::trackStudyQuitEarly(3, 17);
  // The comparison covers types as well as values: counts travel as 64-bit integers, while a
  // stability is text that keeps its decimal, "1.0" and not "1".
  const std::vector<AnalyticsParams> expected = {
      {{"method", std::string("guest")}, {"is_new", std::string("true")}},  // texts, not booleans
      {{"method", std::string("email")}, {"is_new", std::string("false")}},
      {{"cow_dung", std::int64_t{120}}, {"streak_days", std::int64_t{7}}},
      {{"stability", std::string("1.0")}},
      {{"stability", std::string("0.25")}},
      {{"words_learned", std::int64_t{3}}, {"words_remaining", std::int64_t{17}}},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i].params, expected[i]) << events[i].name;
  // Both logins are the same event and differ only in their parameters.
  EXPECT_EQ(events[0].name, events[1].name);
}

TEST_F(Analytics, StartStudyCarriesTheLocalHourAsText) {
  auto hourNow = [] {
    GDateTime* now = g_date_time_new_now_local();
    const int h = g_date_time_get_hour(now);
    g_date_time_unref(now);
    return std::to_string(h);
  };
  // The hour is read before and after the call, so the test also holds when the hour changes in
  // between, say from 9 to 10.
  const std::string before = hourNow();
  AnalyticsUtil::trackStartStudy();
  const std::string after = hourNow();
  ASSERT_EQ(events.size(), 1u);
  const auto& hour = std::get<std::string>(events[0].params.at("time_of_day"));
  EXPECT_TRUE(hour == before || hour == after) << hour;
}

TEST_F(Analytics, ASinkThatThrowsOrNoSinkAtAllIsHarmless) {
  // An error in the sink must not reach the code that reports an event.
  AnalyticsUtil::setSink([](const std::string&, const AnalyticsParams&) { throw std::runtime_error("sink down"); });
  EXPECT_NO_THROW(AnalyticsUtil::trackLogin("guest", true));
  AnalyticsUtil::setSink({});
  EXPECT_NO_THROW(AnalyticsUtil::logEvent("db_upgrade_failed", {{"from", std::int64_t{62}}}));
}

}  // namespace
