// The cloud-sync screen's state over a sync history kept in memory: the texts of durations, times and
// run states, loading on every status change, busy, the manual sync offline and online (with the
// success toast only for a run this press started), and deleting.

#include "app/state/sync_log_viewer/sync_log_viewer_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/sync/sync_log_service.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;

// Keeps the history as one JSON text, as the service stores it. No value means that no row exists
// yet, which differs from a stored "[]". `reads` lets a test see that a reload really went to the
// store.
class MemorySyncLogStore final : public SyncLogStore {
 public:
  std::optional<std::string> value;
  int reads = 0;
  Task<std::optional<std::string>> read() override {
    ++reads;
    co_return value;
  }
  Task<void> write(std::string v) override {
    value = std::move(v);
    co_return;
  }
  // Unlike write, this must not create the row, so it throws when there is none.
  Task<void> overwriteExisting(std::string v) override {
    if (!value) throw std::runtime_error("no row");
    value = std::move(v);
    co_return;
  }
};

// A closed run: the end time and the stored duration agree at 1200 ms. Tests that need an open run
// clear endTime afterwards.
SyncLog finishedRun(const std::string& id, const DateTime& start, bool success,
                    std::optional<std::string> message = std::nullopt) {
  SyncLog log;
  log.id = id;
  log.startTime = start;
  log.endTime = start.add(1200ms);
  log.durationMs = 1200;
  log.success = success;
  log.errorMessage = std::move(message);
  return log;
}

TEST(SyncLogViewerTexts, DurationsAndTimes) {
  struct Case {
    std::optional<std::int64_t> ms;
    const char* text;
  };
  // Below 1000 the value stays in milliseconds, from there on it is seconds with two decimals.
  // There is no form for minutes: 61005 ms is still written in seconds.
  for (const Case& c : std::vector<Case>{{std::nullopt, "-"},
                                         {0, "0ms"},
                                         {999, "999ms"},
                                         {1000, "1.00s"},
                                         {1500, "1.50s"},
                                         {1234, "1.23s"},
                                         {61005, "61.01s"}}) {
    EXPECT_EQ(formatSyncDuration(c.ms), c.text) << (c.ms ? std::to_string(*c.ms) : "absent");
  }
  // The 870 ms are cut off, not rounded up to 08:05:10.
  const DateTime morning = DateTime::local(2025, 3, 7, 8, 5, 9, 870);
  EXPECT_EQ(formatSyncShortTime(morning), "08:05:09");
  EXPECT_EQ(formatSyncDateTime(morning), "2025-03-07 08:05:09");
  EXPECT_EQ(formatSyncDateTime(DateTime::local(2024, 12, 31, 23, 59, 59)), "2024-12-31 23:59:59");
  EXPECT_EQ(formatSyncOperations({{"insert", 3}, {"update", 1}}), "INSERT: 3 · UPDATE: 1");
}

TEST(SyncLogViewerTexts, ARunsStateIsTestedInOrder) {
  const DateTime t = DateTime::local(2025, 3, 7, 8, 0, 0);
  SyncLog open = finishedRun("a", t, true);
  open.endTime.reset();  // an open run reads as running even when marked successful
  // Carries the text that marks a warning, yet success is tested before the message, so it stays a
  // success.
  const SyncLog ok = finishedRun("b", t, true, "下次同步时自动修复");
  // The phrase stands at the end of a longer message, so it has to be searched for and not
  // compared as a whole.
  const SyncLog warning = finishedRun("c", t, false, "部分表下次同步时自动修复");
  const SyncLog failure = finishedRun("d", t, false, "连接超时");
  // A failed run without any message must be read as a plain failure.
  const SyncLog bare = finishedRun("e", t, false);
  struct Case {
    const SyncLog* log;
    SyncLogKind kind;
    std::optional<uint32_t> colour;
    const char* label;
    const char* sheetTitle;
    const char* badge;
  };
  for (const Case& c : std::vector<Case>{
           {&open, SyncLogKind::running, std::nullopt, "同步中...", "同步中...", "进行中"},
           {&ok, SyncLogKind::success, 0xFF10B981, "同步成功", "同步详情", "正常完成"},
           {&warning, SyncLogKind::warning, 0xFFF59E0B, "同步异常", "同步异常", "部分告警"},
           {&failure, SyncLogKind::failure, 0xFFEF4444, "同步失败", "同步失败", "连接中断"},
           {&bare, SyncLogKind::failure, 0xFFEF4444, "同步失败", "同步失败", "连接中断"},
       }) {
    SCOPED_TRACE(c.log->id);
    const SyncLogKind kind = syncLogKindOf(*c.log);
    EXPECT_EQ(kind, c.kind);
    const auto look = syncLogLookOf(kind);
    EXPECT_EQ(look.colour.has_value(), c.colour.has_value());
    // A running entry has no colour of its own, so both optionals are checked before they are
    // read.
    if (c.colour && look.colour) EXPECT_EQ(look.colour->argb, *c.colour);
    EXPECT_STREQ(look.label, c.label);
    EXPECT_STREQ(syncLogSheetTitleOf(kind).title, c.sheetTitle);
    EXPECT_STREQ(syncLogSheetTitleOf(kind).badge, c.badge);
  }
}

class SyncLogViewer : public testing::Test {
 protected:
  // The installed toasts and the clock offset are shared by the whole process. TearDown puts both
  // back so that nothing carries over into the next test, and first tells the state that its page
  // has gone.
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    if (state) state->pageGone();
    ToastUtil::install(nullptr);
    AppClock::setOffsetForTesting({});
  }
  // Writes the text straight into the store, past the service, so no status change is sent. It
  // therefore has to run before open(), whose first load picks it up.
  void seed(const std::vector<SyncLog>& logs) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& l : logs) list.push_back(l.toJson());
    store->value = list.dump();
  }
  // Builds the state over the fixture's flags and returns once the first load is done. The fakes
  // read the flags when they are called, so a test may still change `confirmAnswer` after opening.
  SyncLogViewerState& open() {
    SyncLogViewerState::Deps deps{
        .service = &service,
        .isConnected = [this]() -> Task<bool> { co_return online; },
        .requestSyncAndWait = [this]() -> Task<SyncResult> {
          ++requests;
          // Recording a run and reporting an outcome are set separately, so a test can have a
          // success reported without a run, or a recorded run reported as failed.
          if (runOnRequest) {
            const auto id = co_await service.startSync("u1", "2.0.0");
            co_await service.completeSync(id, {.uploadCount = 2});
          }
          if (throwOnRequest) throw std::runtime_error("scheduler gone");
          co_return SyncResult{.outcome = outcome};
        },
        .confirmClearAll = [this]() -> Task<bool> { co_return confirmAnswer; },
    };
    state = SyncLogViewerState::create(std::move(deps));
    state->start();
    test::iterateUntil([&] { return !state->loading(); }, 5s);
    return *state;
  }
  // Gives pending reloads time to finish, and unwanted ones time to show up, where there is no
  // single condition to wait for.
  void settle() { test::iterateFor(50ms); }

  std::shared_ptr<MemorySyncLogStore> store = std::make_shared<MemorySyncLogStore>();
  // The state holds a plain pointer to this service. Members are destroyed in reverse order, so
  // `state`, declared further down, lets go of its reference first.
  SyncLogService service{store};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<SyncLogViewerState> state;
  bool online = true;
  bool runOnRequest = false;
  bool throwOnRequest = false;
  bool confirmAnswer = false;
  SyncOutcome outcome = SyncOutcome::success;
  int requests = 0;
};

TEST_F(SyncLogViewer, LoadsNewestFirstAndOnEveryStatusChange) {
  const DateTime t = AppClock::now().subtract(1h);
  // Seeded oldest first, so the order seen on the screen must come from sorting by start time or
  // reversing the stored list.
  seed({finishedRun("old", t, true), finishedRun("new", t.add(10min), false, "连接超时")});
  auto& s = open();
  ASSERT_EQ(s.logs().size(), 2u);
  EXPECT_EQ(s.newest()->id, "new");
  EXPECT_EQ(s.shownCount(), 2u);
  EXPECT_FALSE(s.busy());

  // A run started elsewhere: reloaded at its start (busy, open on top) and at its end.
  const int before = store->reads;
  // Goes to the service directly, past manualSync, as a background sync would. The state learns of
  // it through the status change alone.
  const auto id = runUntilComplete(service.startSync("u1", "2.0.0"));
  test::iterateUntil([&] { return !s.loading() && s.logs().size() == 3; }, 5s);
  EXPECT_GT(store->reads, before);
  // Busy follows from the open run in the list, while manualSyncing belongs to this screen's own
  // press and stays false.
  EXPECT_TRUE(s.busy());
  EXPECT_EQ(s.newest()->id, id);
  EXPECT_FALSE(s.manualSyncing()) << "a sync started elsewhere is not this screen's";
  runUntilComplete(service.completeSync(id, {}));
  test::iterateUntil([&] { return !s.loading() && s.newest()->endTime.has_value(); }, 5s);
  EXPECT_FALSE(s.busy());

  // Once the page has gone, status changes load nothing.
  int changes = 0;
  // The listener is added just before the page goes, so the count covers what happens afterwards.
  // The handle is kept in `sub` to hold the subscription until the end of the test.
  auto sub = s.listen([&] { ++changes; });
  s.pageGone();
  runUntilComplete(service.startSync("u1", "2.0.0"));
  settle();
  EXPECT_EQ(changes, 0);
  // The store now has a fourth run, but the state keeps the three it last loaded.
  EXPECT_EQ(s.logs().size(), 3u);
}

TEST_F(SyncLogViewer, OfflineRecordsAFailedRunWithoutUserOrVersion) {
  online = false;
  auto& s = open();
  // The store starts without a row, so the single entry found afterwards was written by this
  // press.
  runUntilComplete(s.manualSync());
  settle();
  ASSERT_EQ(s.logs().size(), 1u);
  const SyncLog& run = *s.newest();
  EXPECT_FALSE(run.success);
  EXPECT_TRUE(run.endTime.has_value());
  EXPECT_EQ(run.errorMessage, "网络不可用，本次同步未执行");
  EXPECT_FALSE(run.userId.has_value());
  EXPECT_FALSE(run.appVersion.has_value());
  // The connection is checked first: offline, the sync is not requested at all.
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"网络不可用，本次同步未执行"});
  EXPECT_FALSE(s.manualSyncing());
}

TEST_F(SyncLogViewer, SyncSucceededOnlyForARunThisPressStarted) {
  struct Case {
    const char* name;
    bool runs;
    SyncOutcome outcome;
    bool throws;
    bool toast;
  };
  for (const Case& c : std::vector<Case>{
           {"a new successful run", true, SyncOutcome::success, false, true},
           {"suspended: completes at once, the stored success is older", false, SyncOutcome::suspended, false, false},
           {"reported success without a new run", false, SyncOutcome::success, false, false},
           {"a run that the requester reports failed", true, SyncOutcome::failed, false, false},
           {"the requester throws", false, SyncOutcome::success, true, false},
       }) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    // Each case starts with a stored success from five minutes ago. It is the entry a careless
    // check would take for the result of this press.
    seed({finishedRun("earlier", AppClock::now().subtract(5min), true)});
    runOnRequest = c.runs;
    outcome = c.outcome;
    throwOnRequest = c.throws;
    auto& s = open();
    // Moves the app clock on by one second between opening and pressing. The offset adds up over
    // the cases, but the seeded run is placed relative to the same clock and stays five minutes or
    // more in the past.
    AppClock::setOffsetForTesting(AppClock::offset() + 1s);
    runUntilComplete(s.manualSync());
    settle();
    EXPECT_EQ(requests, 1);
    requests = 0;
    EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"正在同步..."});
    // The toast needs both a new run and a reported success: a run with outcome failed gives none,
    // and neither does a success without a run. The "syncing" toast appears in all five cases.
    EXPECT_EQ(toasts->texts(ToastType::success).size(), c.toast ? 1u : 0u);
    if (c.toast) EXPECT_EQ(toasts->texts(ToastType::success)[0], "同步成功");
    EXPECT_FALSE(s.manualSyncing()) << "cleared in every case";
    EXPECT_FALSE(s.loading()) << "reloaded also after a throw";
    // The earlier run plus the new one, if the requester recorded any.
    EXPECT_EQ(s.logs().size(), c.runs ? 2u : 1u);
    // The next open() replaces the state, so this one is told first that its page has gone.
    s.pageGone();
  }
}

TEST_F(SyncLogViewer, APressWhileTheManualSyncRunsStartsNothing) {
  auto& s = open();
  // Holds the first sync open for as long as the test needs. The requester refers to it by
  // reference, so it is declared before the state is built and released before the test ends.
  Completion<bool> release;
  SyncLogViewerState::Deps deps{
      .service = &service,
      .isConnected = []() -> Task<bool> { co_return true; },
      .requestSyncAndWait = [&]() -> Task<SyncResult> {
        ++requests;
        co_await release.wait();
        co_return SyncResult{.outcome = SyncOutcome::success};
      },
  };
  s.pageGone();
  state = SyncLogViewerState::create(std::move(deps));
  state->start();
  test::iterateUntil([&] { return !state->loading(); }, 5s);
  // Starts the first press without waiting for it, as it cannot finish before `release` is
  // completed.
  engine::detach(state->manualSync());
  test::iterateUntil([&] { return state->manualSyncing(); }, 5s);
  EXPECT_TRUE(state->busy());
  // Has to return while the first is still held. If it made a request of its own, it would wait
  // for `release` too, which is completed only further down.
  runUntilComplete(state->manualSync());
  EXPECT_EQ(requests, 1);
  release.complete(true);
  test::iterateUntil([&] { return !state->manualSyncing(); }, 5s);
}

TEST_F(SyncLogViewer, DeletingOneAndClearingAll) {
  const DateTime t = AppClock::now().subtract(1h);
  seed({finishedRun("a", t, true), finishedRun("b", t.add(1min), true)});
  auto& s = open();
  // Deleting by id removes "a" and reloads the list; the later run "b" remains.
  runUntilComplete(s.deleteLog("a"));
  test::iterateUntil([&] { return !s.loading() && s.logs().size() == 1; }, 5s);
  EXPECT_EQ(s.newest()->id, "b");
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"删除成功"});

  confirmAnswer = false;
  runUntilComplete(s.deleteAllLogs());
  settle();
  EXPECT_EQ(s.logs().size(), 1u) << "declined: the history stays";
  // Checked in the store as well as on the screen, as a refused question must not have cleared the
  // saved history.
  EXPECT_NE(store->value, "[]");

  confirmAnswer = true;
  runUntilComplete(s.deleteAllLogs());
  test::iterateUntil([&] { return !s.loading() && s.logs().empty(); }, 5s);
  // Clearing leaves an empty array in the store and does not remove the value.
  EXPECT_EQ(store->value, "[]");
  EXPECT_EQ(s.shownCount(), 0u);
  // The first success toast came from deleting one run, so the latest one is compared here.
  EXPECT_EQ(toasts->texts(ToastType::success).back(), "已删除所有同步日志");
}

}  // namespace
}  // namespace vokra
