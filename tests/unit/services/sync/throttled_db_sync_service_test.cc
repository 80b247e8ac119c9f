// The sync scheduler on a fake clock: when runs start, what happens to requests during a run, while
// suspended and at a reset, how waiters learn how their run ended, and what a failure changes.

#include "app/services/sync/throttled_db_sync_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "app/global.h"
#include "app/services/sync/core_data_dialog.h"
#include "app/api/http_types.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/util/completion.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

constexpr std::int64_t kS = 1000;  // ms

// Start times on the fake clock. The throttle measures by AppClock, which also moves with the real
// clock while a test runs, so a throttled start may come earlier on the fake clock by as much real time
// as the test took (a slow, sanitized build takes more than a few milliseconds), never later.
class RealElapsed {
 public:
  // Reads the steady clock, so a change of the system time can't make the span jump or go
  // negative. Fractions of a millisecond are dropped.
  std::int64_t ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start).count();
  }

 private:
  // Counting begins when the object is made, so it has to be made before the service whose starts
  // it is to excuse.
  std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

// Compares start times with a margin of 50 ms late and 50 ms plus the real time early. With 30 ms
// of real time, an expected 600200 accepts 600120 to 600250. The ASSERT on the count leaves only
// this function, and the calling test goes on.
void expectStarts(const std::vector<std::int64_t>& actual, const std::vector<std::int64_t>& expected,
                  const RealElapsed& elapsed) {
  ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
  // Read after the runs have happened, so it covers at least the real time that passed while they
  // were being scheduled.
  const std::int64_t early = 50 + elapsed.ms();
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_GE(actual[i], expected[i] - early) << "run " << i;
    EXPECT_LE(actual[i], expected[i] + 50) << "run " << i;
  }
}

// Drives one service on a manual clock: a request only sets a timer, and at() lets it fire. The
// service's callbacks lead back into the fixture, where fakeRun plays the driver and `connected`,
// `failure` and `gate` decide how an attempt goes. Logs, dialogs and uncaught errors are collected
// for the tests to look at.
class ThrottledSync : public testing::Test {
 protected:
  // Both callbacks write into members, which are all constructed by the time this body runs.
  ThrottledSync() {
    logSubscription = Global::logger().listen([this](const LogEntry& e) { logs.push_back(e.message); });
    engine::setUncaughtErrorHandler([this](std::exception_ptr e, const std::string&) { uncaught.push_back(e); });
  }
  // The handler is global and holds `this`, so it has to be taken out before the fixture is gone.
  ~ThrottledSync() override { engine::setUncaughtErrorHandler({}); }

  // Declared ahead of the other members so that its count starts before the service exists.
  const RealElapsed elapsed;

  // Moves the clock to `ms` (absolute), running what falls due on the way.
  void at(std::int64_t ms) {
    // The fake clock can't go back. A time in the past fails the test and leaves the clock where
    // it is.
    ASSERT_GE(ms, clock.nowMs());
    // advance takes a distance, not a time: at(400) after at(200) moves the clock by 200.
    clock.advance(ms - clock.nowMs());
  }
  // Stands in for the driver's run. The start is noted first, so a run that is held or fails still
  // counts as started. A failure is thrown after the gate, at the end of the run, and is cleared
  // as it is thrown, so only one run fails per setting.
  Task<void> fakeRun() {
    runs.push_back(clock.nowMs());
    if (gate) co_await gate->wait();
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
  // Counts log entries that contain the text; an entry that contains it twice counts once.
  long linesContaining(const std::string& text) const {
    return std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Starts requestSyncAndWait; the result lands in `out` when it completes.
  void startWait(std::optional<SyncResult>& out, bool immediate = true) {
    // The service and `out` are passed as parameters instead of captures. The lambda is a
    // temporary that is gone when this statement ends, while the coroutine may still be waiting,
    // and parameters live on in its frame. `out` is a reference, so the caller's variable must
    // outlive the wait.
    engine::startTask(
        [](ThrottledDbSyncService& s, std::optional<SyncResult>& out, bool immediate) -> Task<void> {
          // Until this assignment `out` is empty, which is how the tests tell a pending waiter
          // from a released one.
          out = co_await s.requestSyncAndWait(immediate);
        }(service, out, immediate),
        [](std::exception_ptr e) { EXPECT_FALSE(e) << "a waiter saw an error"; });
  }

  test::ManualScheduler clock;
  std::vector<std::int64_t> runs;  // start times of the driver's runs
  bool connected = true;
  std::exception_ptr failure;                 // what the next run fails with
  std::optional<Completion<bool>> gate;       // while set, a run lasts until it completes
  std::vector<CoreDataDialogContent> dialogs;
  std::vector<std::exception_ptr> uncaught;
  std::vector<std::string> logs;
  engine::Subscription logSubscription;
  // Declared last, so the clock and the state its callbacks use exist before it and are destroyed
  // after it.
  ThrottledDbSyncService service{{.scheduler = &clock,
                                  .runSync = [this] { return fakeRun(); },
                                  .isConnected = [this]() -> Task<bool> { co_return connected; },
                                  .showCoreDataDialog = [this](const CoreDataDialogContent& c) { dialogs.push_back(c); }}};
};

// An ordinary request waits 200 ms, or until 600 s after the last start if that is later; an
// immediate one waits 50 ms whatever the last start was. After a start at 200, a request at 100200
// therefore runs at 600200. One at 600100 would have 100 ms of the window left, but still waits
// its 200 ms and runs at 600300.
TEST_F(ThrottledSync, RunsStartAfterTheDelayAndOrdinaryOnesAtMostOncePerWindow) {
  struct Request {
    std::int64_t at;
    bool immediate = false;
    std::string failWith = {};  // the run this request starts fails with this text
  };
  // The expected starts are absolute times on the case's own clock. For the network failure the
  // wait shrinks to 570 s, counted from the failed start at 200, which gives 570200 instead of
  // 600200.
  struct Case {
    const char* name;
    std::vector<Request> requests;
    std::vector<std::int64_t> runs;
  };
  const std::vector<Case> cases = {
      {"a first request runs 200 ms later; one 10 ms later joins it", {{0}, {10}}, {200}},
      {"100 s after the last start the run waits out the window: 500 s", {{0}, {200 + 100 * kS}}, {200, 600200}},
      {"599.9 s after the last start it still waits 200 ms, not 100 ms", {{0}, {200 + 599900}}, {200, 200 + 600100}},
      {"an immediate request during a 500 s wait starts after 50 ms and replaces it",
       {{0}, {200 + 100 * kS}, {300 * kS, true}},
       {200, 300 * kS + 50}},
      {"an immediate request is never throttled", {{0, true}, {1000, true}}, {50, 1050}},
      {"a network failure at T: the next ordinary run no earlier than T + 570 s",
       {{0, false, "Connection timed out"}, {10 * kS}},
       {200, 200 + 570 * kS}},
      {"any other failure keeps the whole window", {{0, false, "database is locked"}, {10 * kS}}, {200, 600200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's member of the same name. Each case has a new clock and service, so no
    // throttle window carries over, and only the real time of this case widens the margin.
    const RealElapsed elapsed;
    test::ManualScheduler caseClock;
    std::vector<std::int64_t> started;
    std::string nextFailure;
    ThrottledDbSyncService s({.scheduler = &caseClock,
                              .runSync = [&]() -> Task<void> {
                                // Noted before the throw, because a failing run is also a start
                                // that the next request is measured against.
                                started.push_back(caseClock.nowMs());
                                // Emptied as it is thrown, so the run after it succeeds. As the
                                // function is a coroutine, the exception ends up in the task and
                                // not in the caller of runSync.
                                if (!nextFailure.empty()) throw std::runtime_error(std::exchange(nextFailure, ""));
                                co_return;
                              },
                              .isConnected = []() -> Task<bool> { co_return true; },
                              .showCoreDataDialog = {}});
    for (const auto& r : c.requests) {
      // Request times are absolute and must be in ascending order. Runs that fall due on the way
      // start before the request is made.
      caseClock.advance(r.at - caseClock.nowMs());
      // Takes effect when the run starts, not now, so it belongs to whichever run comes next.
      if (!r.failWith.empty()) nextFailure = r.failWith;
      s.requestSync(r.immediate);
    }
    // Goes well past the last expected start, 600300, so a run too many would show up as an extra
    // entry.
    caseClock.advance(2000 * kS);
    expectStarts(started, c.runs, elapsed);
  }
}

// The second request, at 10, neither moves the run nor adds one: it still starts at 200. The count
// in the log line includes the request that scheduled the run.
TEST_F(ThrottledSync, AnOrdinaryRequestDuringAScheduledRunIsIgnoredWithItsCount) {
  service.requestSync();
  at(10);
  service.requestSync();
  EXPECT_EQ(linesContaining("⏳ 同步任务已安排，忽略此次请求 (请求计数: 2)"), 1);
  at(10 * kS);
  // Compared exactly, since a first run has no earlier start to be throttled by and so does not
  // depend on the real clock.
  EXPECT_EQ(runs, (std::vector<std::int64_t>{200}));
  EXPECT_FALSE(service.isScheduled());
}

// The first run starts at 200 and is held by the gate. The ordinary request made meanwhile leaves
// no trace, while the two immediate ones, at 200 and 400, together lead to a single rerun.
TEST_F(ThrottledSync, DuringARunOrdinaryRequestsAreIgnoredAndAnImmediateOneRunsOnceMoreThrottled) {
  // Set before the request, so that the run finds it and stays open until the test completes it.
  gate.emplace();
  std::optional<SyncResult> early, during;
  startWait(early, false);
  at(200);
  ASSERT_TRUE(service.isRunning());
  service.requestSync();
  startWait(during);  // immediate: its timer fires while the run executes
  at(400);
  service.requestSync(true);
  at(1000);
  // By now the immediate timers, due 50 ms after their requests, have passed without starting a
  // second run beside the first.
  EXPECT_EQ(runs.size(), 1u);
  gate->complete(true);
  // Cleared so that the rerun does not stop at the gate. The checks that follow come without
  // moving the clock, so completing the gate must itself finish the run and release the waiters.
  gate.reset();
  // Both waiters are released by the run that was executing, before the rerun.
  ASSERT_TRUE(early && during);
  EXPECT_EQ(early->outcome, SyncOutcome::success);
  EXPECT_EQ(during->outcome, SyncOutcome::success);
  EXPECT_TRUE(service.isScheduled()) << "the rerun is scheduled";
  at(2000 * kS);
  expectStarts(runs, {200, 200 + 600 * kS}, elapsed);  // the rerun is an ordinary, throttled request
}

// Suspensions are counted: two suspends need two resumes. Requests made in between are folded into
// one run that the last resume schedules, 200 ms after it, even though one of them was immediate.
TEST_F(ThrottledSync, WhileSuspendedNothingRunsAndTheLastResumeSchedulesOneRun) {
  service.requestSync();  // scheduled before the suspension: dropped, not remembered
  service.suspend();
  service.suspend();
  service.requestSync();
  // Brings the count from 2 to 1, so the service is still suspended and nothing may be scheduled
  // yet.
  service.resume();
  at(10 * kS);
  EXPECT_TRUE(runs.empty());
  std::optional<SyncResult> waited;
  startWait(waited);
  ASSERT_TRUE(waited.has_value()) << "a wait while suspended completes at once";
  EXPECT_EQ(waited->outcome, SyncOutcome::suspended);
  EXPECT_EQ(service.suspendCount(), 1);

  service.resume();
  // One millisecond before the run is due, to show that the delay counts from the resume and not
  // from the earlier requests.
  at(10 * kS + 199);
  EXPECT_TRUE(runs.empty());
  at(10 * kS + 200);
  EXPECT_EQ(runs, (std::vector<std::int64_t>{10 * kS + 200}));
  at(100 * kS);
  EXPECT_EQ(runs.size(), 1u) << "one run for all requests made while suspended";

  // Without a request while suspended, a resume schedules nothing, and the dropped run's waiter is let go.
  std::optional<SyncResult> dropped;
  startWait(dropped, false);
  // Drops the run scheduled just before and completes its waiter at once, without any step of the
  // clock.
  service.suspend();
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->outcome, SyncOutcome::suspended);
  service.resume();
  // Past the end of the 600 s window that began at 10200, so even a throttled leftover would have
  // started by now.
  at(2000 * kS);
  EXPECT_EQ(runs.size(), 1u);
}

// Each wait is immediate and so ends 50 ms after it is made, which is why small steps of the clock
// are enough and the window does not matter here.
TEST_F(ThrottledSync, WaitersLearnHowTheirRunEnded) {
  std::optional<SyncResult> first;
  startWait(first);
  at(50);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->outcome, SyncOutcome::success);

  // Kept to show that an attempt without a connection leaves the time of the last start alone.
  const auto firstStart = service.lastStart();
  connected = false;
  std::optional<SyncResult> offline;
  startWait(offline);
  at(100);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->outcome, SyncOutcome::noConnection);
  EXPECT_EQ(service.lastStart(), firstStart);
  connected = true;

  failure = std::make_exception_ptr(std::runtime_error("服务器返回错误"));
  std::optional<SyncResult> failed;
  startWait(failed);
  at(200);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->outcome, SyncOutcome::failed);
  EXPECT_EQ(failed->error, "服务器返回错误");
  EXPECT_TRUE(uncaught.empty()) << "an ordinary failure is swallowed";
  EXPECT_EQ(runs.size(), 2u) << "the offline attempt never reached the driver";
}

// The offline attempt falls due at 200 and ends without a start. Had it counted as one, the
// request at 10 s would have to wait until 600200; it runs at 10200 instead.
TEST_F(ThrottledSync, AnOfflineAttemptLeavesTheLastStartSoTheNextRequestIsNotThrottledByIt) {
  connected = false;
  service.requestSync();
  at(10 * kS);
  EXPECT_FALSE(service.lastStart().has_value());
  connected = true;
  service.requestSync();
  at(10 * kS + 200);
  EXPECT_EQ(runs, (std::vector<std::int64_t>{10 * kS + 200}));
}

// A reset does not cancel the run in progress. It fails the waiters it finds, and a waiter that
// joins afterwards is served by the end of that same run.
TEST_F(ThrottledSync, AResetDuringARunLetsItFinishAndItsEndReleasesLaterWaiters) {
  gate.emplace();
  std::optional<SyncResult> before, after;
  startWait(before);
  at(50);
  ASSERT_TRUE(service.isRunning());
  service.reset();
  ASSERT_TRUE(before) << "the reset releases the waiters it finds";
  EXPECT_EQ(before->outcome, SyncOutcome::failed);
  EXPECT_TRUE(service.isRunning());
  startWait(after);  // immediate, during the run: released when it ends
  // The immediate request's own timer, due at 100, has passed, yet its waiter stays pending
  // because the run is still held.
  at(500);
  EXPECT_FALSE(after);
  gate->complete(true);
  gate.reset();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->outcome, SyncOutcome::success);
}

// These failures are treated differently from ordinary ones, which are swallowed: the user gets a
// dialog, the waiter a failed result, and the uncaught handler the error itself, just once.
TEST_F(ThrottledSync, ACoreDataFailureOpensTheDialogReleasesTheWaitersAndReachesTheUncaughtHandlerOnce) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string hintPart;
  };
  const std::vector<Case> cases = {
      {"missing core data", std::make_exception_ptr(CoreDataMissingException("核心词书缺失: dict-7")), "健康检查"},
      {"data security", std::make_exception_ptr(SyncDataSecurityException("禁止上传系统词书")), "清空本地数据重新登录"},
  };
  // Both cases share the fixture's service and clock, so the time has to keep growing from one to
  // the next.
  std::int64_t t = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.clear();
    uncaught.clear();
    failure = c.error;
    std::optional<SyncResult> waited;
    startWait(waited);
    // A step of 1000 s is longer than the throttle window, so any further run this case might
    // leave behind would start within it.
    t += 1000 * kS;
    at(t);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "核心数据异常");
    EXPECT_EQ(dialogs[0].message, engine::describeError(c.error));
    EXPECT_NE(dialogs[0].hint.find(c.hintPart), std::string::npos) << dialogs[0].hint;
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->outcome, SyncOutcome::failed);
    ASSERT_EQ(uncaught.size(), 1u);
    // Compares the pointers, so the handler must receive the very exception the run threw, not a
    // new one with the same text.
    EXPECT_EQ(uncaught[0], c.error);
    EXPECT_FALSE(service.isScheduled());
    EXPECT_FALSE(service.isRunning());
  }
}

// Only the text is judged, and upper or lower case makes no difference. A failed name lookup is
// about the network too, but has none of the words and so doesn't count.
TEST(ThrottledSyncNetworkText, TheFiveWordsInAnyCase) {
  for (const char* text : {"Network is unreachable", "CONNECTION reset", "Timeout was reached", "socket closed",
                           "HTTP 502"})
    EXPECT_TRUE(ThrottledDbSyncService::isNetworkFailureText(text)) << text;
  for (const char* text : {"database is locked", "核心词书缺失", "DNS lookup failed"})
    EXPECT_FALSE(ThrottledDbSyncService::isNetworkFailureText(text)) << text;
}

// The run's report and the scheduler's shortened wait judge one failure alike: whatever the scheduler
// takes for the network is reported as jitter.
TEST(SyncFailureKinds, WhatTheSchedulerWaitsLessAfterIsReportedAsJitter) {
  // Holds the two verdicts separately, as they may differ: a failed name lookup is reported as
  // jitter although the scheduler keeps its whole window.
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool schedulerNetwork;
    const char* kind;
  };
  // The messages of the server error and the cancelled request have none of the scheduler's words,
  // so their verdict depends on the full text describeError makes of an HttpError.
  auto http = [](HttpErrorKind kind, const char* message) {
    return std::make_exception_ptr(HttpError(kind, message, "http://127.0.0.1/getUserDbVersion.do"));
  };
  const Case cases[] = {
      {"a server error", http(HttpErrorKind::badResponse, "The server answered with status 500"), true,
       "CLIENT_SYNC_NETWORK_JITTER"},
      {"a cancelled request", http(HttpErrorKind::cancelled, "cancelled"), true, "CLIENT_SYNC_NETWORK_JITTER"},
      {"a time-out", http(HttpErrorKind::receiveTimeout, "No data was received for 150ms"), true,
       "CLIENT_SYNC_NETWORK_JITTER"},
      {"a refused socket", std::make_exception_ptr(std::system_error(ECONNREFUSED, std::system_category())), true,
       "CLIENT_SYNC_NETWORK_JITTER"},
      {"a name lookup", std::make_exception_ptr(std::runtime_error("DNS lookup failed")), false,
       "CLIENT_SYNC_NETWORK_JITTER"},
      {"a local failure", std::make_exception_ptr(std::runtime_error("本地数据损坏")), false, "CLIENT_SYNC_ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scheduler's verdict is taken on the described text, while the report's below is taken on
    // the exception itself.
    const bool schedulerNetwork = ThrottledDbSyncService::isNetworkFailureText(engine::describeError(c.error));
    EXPECT_EQ(schedulerNetwork, c.schedulerNetwork);
    EXPECT_EQ(SyncDriver::syncErrorTypeOf(c.error), c.kind);
    // The rule holds in one direction only: what the scheduler takes for the network must be
    // jitter, but not the reverse.
    if (schedulerNetwork) EXPECT_EQ(SyncDriver::syncErrorTypeOf(c.error), "CLIENT_SYNC_NETWORK_JITTER");
  }
}

}  // namespace
}  // namespace vokra
