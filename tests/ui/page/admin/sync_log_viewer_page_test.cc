// The cloud-sync screen over the sync history of a real database file, driven by real clicks and
// drags: the status card and the cards of each kind of run, the detail sheet, deletion by a drag,
// the clear-all dialog, and "立即同步" offline, during a sync started elsewhere and while suspended.
#include "app/page/admin/sync_log_viewer/sync_log_viewer_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/db.h"
#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/services/sync/sync_log_service.h"
#include "app/util/app_clock.h"
#include "app/widget/router/router_view.h"
#include "tests/support/db_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;

// Stores sync runs as JSON in the local_params row "sync_logs", builds the page over a real
// SyncLogService on the same database, and compares labels, toasts and that row after clicks and
// drags. A test that wants cards on the first load calls seed before show. The connection check
// and the sync request are replaced by small coroutines that read the fixture's online and outcome
// fields when they are called, so a test can still change them once the page is up. Loading and
// saving are asynchronous, so the tests wait for a condition before they compare.
SyncLog storedRun(const std::string& id, const DateTime& start) {
  SyncLog log;
  log.id = id;
  log.startTime = start;
  log.endTime = start.add(1500ms);
  // The duration is stored apart from the end time, and the card prints the stored figure: the run
  // whose durationMs is set to 999 reads "999ms" although its end stays 1500 ms after its start.
  log.durationMs = 1500;
  return log;
}

class SyncLogViewerPageTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    ui.window.set_default_size(760, 820);
  }
  // The order matters. The failure snapshot needs the page still in the window, the page goes
  // before the service it points to, and the short settle lets leftover callbacks run before
  // DbFileTest closes down beneath them.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("sync-log-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    // The clock offset is static and outlives the fixture, so it is put back to zero for the tests
    // that follow.
    AppClock::setOffsetForTesting({});
    DbFileTest::TearDown();
  }
  // Replaces the whole stored history with the given runs, in the given order. The tests pass the
  // oldest run first and find the newest as card 0: {sys, down, warning} is drawn as warning,
  // down, sys.
  void seed(const std::vector<SyncLog>& logs) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& l : logs) list.push_back(l.toJson());
    runUntilComplete(localParamsSyncLogStore([] { return MyDatabase::instance(); })->write(list.dump()));
  }
  SyncLogViewerPage& show() {
    // The state keeps a raw pointer to the service and lambdas that capture this, so the page must
    // be discarded while the fixture is still alive.
    SyncLogViewerState::Deps deps{
        .service = &service,
        .isConnected = [this]() -> Task<bool> { co_return online; },
        .requestSyncAndWait = [this]() -> Task<SyncResult> {
          // Counted before the outcome is handed back, so a test can tell a request that was made
          // from one that was skipped, whatever the result.
          ++requests;
          co_return SyncResult{.outcome = outcome};
        },
    };
    // The container owns the managed widget; the member is a plain pointer for the tests' use and
    // must be cleared once the page is discarded.
    page = Gtk::make_managed<SyncLogViewerPage>(SyncLogViewerState::create(std::move(deps)));
    ui.root.pack_start(*page, true, true);
    page->show();
    waitLoaded();
    return *page;
  }
  // Waits for both signs, the state no longer loading and the status card present, because the
  // flag alone does not show that the widgets have been built. A failed ASSERT returns from this
  // function only, and the caller goes on.
  void waitLoaded() {
    ASSERT_TRUE(test::waitFor([&] { return !page->state().loading() && ui.find("e2e_sync_status_card"); }, 8s));
    ui.settle();
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // Opens the sheet of card `index` by a tap.
  void openSheet(int index) {
    screen.click("e2e_sync_log_" + std::to_string(index));
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_sync_sheet_title") != nullptr; }, 5s));
    ui.settle();
  }
  // Reads the row straight from the database, past the service and the page, so it shows what was
  // really saved. The row must exist and hold valid JSON, as parse throws otherwise; call it after
  // seed.
  nlohmann::json stored() { return nlohmann::json::parse(scalar("SELECT value FROM local_params WHERE name = 'sync_logs'")); }
  std::vector<std::string> toasts(ToastType type) { return session.toasts().texts(type); }

  test::DialogTestWindow ui;
  // A control below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{}, .afterClick = test::AfterClick::briefly}};
  // The store is given a function instead of the database itself, because this member is
  // initialised before SetUp has run and the database is to be looked up later.
  SyncLogService service{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  SyncLogViewerPage* page = nullptr;
  bool online = true;
  SyncOutcome outcome = SyncOutcome::success;
  int requests = 0;
};

// Nothing is seeded here. The page must cope with a history that has no runs, and it offers no
// clear-all button while there is nothing to clear.
TEST_F(SyncLogViewerPageTest, AnEmptyHistory) {
  show();
  EXPECT_EQ(label("e2e_sync_status_title"), "尚未同步");
  EXPECT_EQ(label("e2e_sync_status_subtitle"), "保持手机与平板等多设备学习数据一致");
  EXPECT_EQ(label("e2e_sync_log_count"), "共 0 条");
  EXPECT_TRUE(ui.showsText("暂无云同步日志"));
  EXPECT_TRUE(ui.showsText("点击上方“立即同步”发起初次同步"));
  EXPECT_EQ(ui.find("e2e_sync_log_clear_all"), nullptr);
  EXPECT_EQ(label("e2e_sync_now_label"), "立即同步");
  auto accessible = screen.named("e2e_sync_now").get_accessible();
  ASSERT_TRUE(accessible);
  EXPECT_EQ(accessible->get_role(), Atk::ROLE_PUSH_BUTTON);
}

TEST_F(SyncLogViewerPageTest, AWarningOnTopAndTheCardsOfEachKind) {
  // A fixed local time makes the printed texts exact: the newest run starts two hours after
  // 08:05:09, hence "10:05:09" in the status card.
  const DateTime t = DateTime::local(2025, 3, 7, 8, 5, 9);
  SyncLog warning = storedRun("warn", t.add(2h));
  // Success is not set here, yet the card reads "同步异常" in amber, while the run with "HTTP 502" in
  // the next test reads "同步失败". The message is what sets the two apart.
  warning.errorMessage = "表 words 下次同步时自动修复";
  SyncLog down = storedRun("down", t.add(1h));
  down.success = true;
  down.downloadCount = 5;
  // Just under a second, to take the other duration format: 999 prints as "999ms", while the
  // warning's 1500 prints as "1.50s".
  down.durationMs = 999;
  SyncLog sys = storedRun("sys", t);
  sys.success = true;
  // Only the system version is set. The card prints the other one, "v0", and the sheet prints both
  // as "0  /  7"; the run before it has neither version and shows no version label.
  sys.sysDbVersion = 7;
  seed({sys, down, warning});
  show();

  EXPECT_EQ(label("e2e_sync_status_title"), "上次同步异常");
  EXPECT_NE(ui.find("e2e_sync_status_icon_failed"), nullptr) << "the red crossed-out cloud";
  EXPECT_EQ(label("e2e_sync_status_subtitle"), "上次同步 10:05:09 · 耗时 1.50s");
  EXPECT_EQ(label("e2e_sync_log_count"), "共 3 条");

  EXPECT_EQ(label("e2e_sync_log_0_label"), "同步异常");
  EXPECT_EQ(test::colourOf(screen.named("e2e_sync_log_0_label")), "#f59e0b");
  EXPECT_EQ(label("e2e_sync_log_0_message"), "表 words 下次同步时自动修复");
  EXPECT_EQ(ui.find("e2e_sync_log_0_counts"), nullptr) << "never for a run that failed";

  EXPECT_EQ(label("e2e_sync_log_1_label"), "同步成功");
  EXPECT_EQ(test::colourOf(screen.named("e2e_sync_log_1_label")), "#10b981");
  // One count above zero is enough to show both, so the zero upload is printed too. The run "sys"
  // has neither and gets no counts label.
  EXPECT_EQ(label("e2e_sync_log_1_counts"), "↑0  ↓5");
  EXPECT_EQ(label("e2e_sync_log_1_duration"), "999ms");
  EXPECT_EQ(ui.find("e2e_sync_log_1_version"), nullptr);

  EXPECT_EQ(label("e2e_sync_log_2_time"), "2025-03-07 08:05:09");
  EXPECT_EQ(label("e2e_sync_log_2_version"), "v0");
  EXPECT_EQ(ui.find("e2e_sync_log_2_counts"), nullptr) << "neither count";

  openSheet(2);
  EXPECT_EQ(label("e2e_sync_sheet_title"), "同步详情");
  EXPECT_EQ(label("e2e_sync_sheet_badge"), "正常完成");
  EXPECT_EQ(label("e2e_sync_sheet_row_version_value"), "0  /  7");
  EXPECT_EQ(label("e2e_sync_sheet_row_id_value"), "sys");
  // The end is 08:05:09 plus 1.5 s; the half second is cut off, not rounded up.
  EXPECT_EQ(label("e2e_sync_sheet_row_end_value"), "2025-03-07 08:05:10");
  EXPECT_EQ(ui.find("e2e_sync_sheet_error"), nullptr);
}

TEST_F(SyncLogViewerPageTest, TheSheetOfARunWithDetailsAndAMessage) {
  SyncLog run = storedRun("r1", DateTime::local(2025, 3, 7, 9, 0, 0));
  run.errorMessage = "HTTP 502";
  run.uploadCount = 4;
  // Kept different from the details below, which add up to 3 changes (1 delete and 2 inserts). The
  // sheet must print the stored count of 1, not a sum of its own.
  run.downloadCount = 1;
  run.uploadDetails = SyncDetails{{"user_words", {{"insert", 3}, {"update", 1}}}};
  run.downloadDetails = SyncDetails{{"user_dicts", {{"delete", 1}}}, {"user_words", {{"insert", 2}}}};
  run.userId = "u1";
  run.appVersion = "2.3.0";
  run.dbVersion = 12;
  seed({run});
  show();
  openSheet(0);
  ui.snapshot("sync-log-sheet.png");
  EXPECT_EQ(label("e2e_sync_sheet_title"), "同步失败");
  EXPECT_EQ(label("e2e_sync_sheet_badge"), "连接中断");
  EXPECT_EQ(label("e2e_sync_sheet_up_value"), "4");
  EXPECT_EQ(label("e2e_sync_sheet_down_value"), "1");
  EXPECT_EQ(label("e2e_sync_sheet_row_app_value"), "2.3.0");
  EXPECT_EQ(label("e2e_sync_sheet_row_user_value"), "u1");
  EXPECT_EQ(label("e2e_sync_sheet_row_version_value"), "12  /  0");
  EXPECT_EQ(label("e2e_sync_sheet_upload_tables"), "1 个表");
  EXPECT_EQ(label("e2e_sync_sheet_upload_chip_0"), "INSERT: 3 · UPDATE: 1");
  EXPECT_EQ(label("e2e_sync_sheet_download_tables"), "2 个表");
  EXPECT_EQ(label("e2e_sync_sheet_error_text"), "HTTP 502");

  // The sheet's delete button closes it and deletes the run.
  screen.click("e2e_sync_sheet_delete");
  // The saved row and the redrawn list change at different moments, so both are awaited; checking
  // right after the click would race with the deletion.
  ASSERT_TRUE(test::waitFor([&] { return stored().empty() && ui.find("e2e_sync_log_empty"); }, 5s));
  EXPECT_EQ(ui.find("e2e_sync_sheet_title"), nullptr);
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"删除成功"});
}

TEST_F(SyncLogViewerPageTest, ADragTowardsTheStartEdgeDeletesTheRun) {
  const DateTime t = AppClock::now().subtract(1h);
  SyncLog a = storedRun("keep", t);
  a.success = true;
  // One minute later than "keep", which makes it card 0, the one dragged below.
  SyncLog b = storedRun("gone", t.add(1min));
  b.success = true;
  seed({a, b});
  show();
  // The reference is used for both drags, so it relies on the first one leaving the card in place.
  // After the second drag the card is deleted and the reference must not be touched.
  auto& card = screen.named("e2e_sync_log_0");
  const int w = card.get_allocated_width();
  const int y = card.get_allocated_height() / 2;
  // Towards the end edge: nothing.
  test::dragOn(ui.window, card, {{w / 4, y}, {w / 2, y}, {w - 10, y}});
  ui.settle();
  EXPECT_EQ(stored().size(), 2u);
  // Towards the start edge, the red panel shows while the card is held.
  bool panelShown = false;
  // The points share one height, so the movement is purely horizontal. The panel is looked up
  // inside the callback because it belongs to the gesture, and the gesture is over once dragOn
  // returns.
  test::dragOn(ui.window, card, {{w - 20, y}, {w - 80, y}, {w / 2, y}, {20, y}}, 1, [&](std::size_t i) {
    if (i == 2) panelShown = ui.find("e2e_sync_log_0_delete_panel") != nullptr && ui.showsText("删除");
  });
  EXPECT_TRUE(panelShown);
  // Waits for the database, the loading flag and the page's own list together, so that neither a
  // half-finished reload nor a stale list passes.
  ASSERT_TRUE(test::waitFor([&] { return stored().size() == 1 && !page->state().loading() && page->state().logs().size() == 1; }, 5s));
  EXPECT_EQ(stored()[0]["id"], "keep");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"删除成功"});
}

TEST_F(SyncLogViewerPageTest, TheClearAllDialog) {
  const DateTime t = AppClock::now().subtract(1h);
  seed({storedRun("a", t), storedRun("b", t.add(1min))});
  show();
  screen.click("e2e_sync_log_clear_all");
  auto& barrier = screen.named("dismiss_delete_logs_dialog");
  ui.settle();
  ui.snapshot("sync-log-clear-dialog.png");
  EXPECT_TRUE(ui.showsText("清空同步历史日志"));
  EXPECT_TRUE(ui.showsText("仅清理本地诊断快照，不影响学习数据"));
  EXPECT_LE(screen.named("e2e_clear_sync_logs_dialog").get_allocated_width(), 400);
  // A point in the barrier's corner, away from the dialog's box, which is at most 400 wide. This
  // tap must dismiss the question and leave both runs stored.
  test::clickOn(ui.window, barrier, 10, 10);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("dismiss_delete_logs_dialog") == nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(stored().size(), 2u);

  screen.click("e2e_sync_log_clear_all");
  screen.named("e2e_clear_sync_logs_confirm");
  ui.settle();
  screen.click("e2e_clear_sync_logs_confirm");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_sync_log_empty") != nullptr; }, 5s));
  // The raw text is compared to show that clearing keeps the row and writes an empty array, where
  // a removed row would read differently.
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'sync_logs'"), "[]");
  EXPECT_EQ(toasts(ToastType::success), std::vector<std::string>{"已删除所有同步日志"});
  EXPECT_EQ(ui.find("e2e_sync_log_clear_all"), nullptr);
}

TEST_F(SyncLogViewerPageTest, SyncNowOfflineRecordsTheFailedAttempt) {
  seed({[] {
    SyncLog ok = storedRun("earlier", AppClock::now().subtract(1h));
    ok.success = true;
    return ok;
  }()});
  online = false;
  show();
  screen.click("e2e_sync_now");
  // The toast and the reload that brings in the new card are separate events, so the toast is
  // awaited first and the loaded list after it.
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::error).empty(); }, 5s));
  waitLoaded();
  EXPECT_EQ(toasts(ToastType::error), std::vector<std::string>{"网络不可用，本次同步未执行"});
  // The connection is asked first; when it is down, the sync itself is not requested, but the
  // attempt still enters the history as card 0, above "earlier".
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(label("e2e_sync_log_0_label"), "同步失败");
  EXPECT_EQ(label("e2e_sync_log_0_message"), "网络不可用，本次同步未执行");
  EXPECT_EQ(label("e2e_sync_status_title"), "上次同步异常");
  openSheet(0);
  // The recorded attempt carries no app version and no user, so the sheet leaves those rows out
  // instead of showing them blank. It does have an end time.
  EXPECT_EQ(ui.find("e2e_sync_sheet_row_app"), nullptr);
  EXPECT_EQ(ui.find("e2e_sync_sheet_row_user"), nullptr);
  EXPECT_NE(ui.find("e2e_sync_sheet_row_end"), nullptr);
}

TEST_F(SyncLogViewerPageTest, ASyncStartedElsewhereLeavesTheButtonWorking) {
  show();
  // Started on the service directly, behind the page's back. The page has to notice it by itself,
  // and the running log must not be mistaken for a sync begun with its own button.
  const auto id = runUntilComplete(service.startSync("u1", "2.0.0"));
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_sync_status_title") == "正在同步数据..."; }, 5s));
  waitLoaded();
  EXPECT_EQ(label("e2e_sync_now_label"), "立即同步");
  EXPECT_EQ(label("e2e_sync_log_0_label"), "同步中...");
  EXPECT_TRUE(screen.named("e2e_sync_now").get_sensitive());

  // Sync is suspended: the request completes at once and claims no success.
  outcome = SyncOutcome::suspended;
  screen.click("e2e_sync_now");
  // The counter rises as soon as the request starts, so the flag is needed as well to know that
  // the page has finished handling the answer.
  ASSERT_TRUE(test::waitFor([&] { return requests == 1 && !page->state().manualSyncing(); }, 5s));
  waitLoaded();
  EXPECT_EQ(toasts(ToastType::info), std::vector<std::string>{"正在同步..."});
  EXPECT_TRUE(toasts(ToastType::success).empty());

  // Ends the run that was started elsewhere, by its id. Card 0 changes from "同步中..." to its
  // counts, again without any action on the page.
  runUntilComplete(service.completeSync(id, {.downloadCount = 3}));
  ASSERT_TRUE(test::waitFor([&] { return label("e2e_sync_status_title") == "数据已是最新"; }, 5s));
  EXPECT_EQ(label("e2e_sync_log_0_counts"), "↑0  ↓3");
}

// The Me page's tile opens the screen through its link as a plain page; the link completes when the
// screen is closed.
TEST_F(SyncLogViewerPageTest, TheMePageLinkOpensTheScreen) {
  registerSyncLogViewerPage();
  AppRouter router;
  RouterView view{router};
  ui.root.pack_start(view, true, true);
  view.show();
  // A page underneath gives the later pop something to return to.
  router.pushPage("me", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* { return Gtk::make_managed<Gtk::Label>("me"); }));
  bool closed = false;
  // The callback runs when the link's task finishes, which the test takes as the sign that the
  // screen was closed. It writes to a local variable, so the test waits for it before going on.
  engine::startTask(MePageLinks::open(MePageLink::syncLogViewer, router), [&](std::exception_ptr) { closed = true; });
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_sync_log_page") && ui.find("e2e_sync_status_card"); }, 8s));
  EXPECT_EQ(router.top().path, "云同步");
  EXPECT_EQ(label("e2e_sync_status_title"), "尚未同步");
  router.pop();
  ASSERT_TRUE(test::waitFor([&] { return closed; }, 5s));
  // The link's opener is kept outside the fixture and would stay installed for later tests, so it
  // is replaced by an empty one.
  MePageLinks::install(MePageLink::syncLogViewer, {});
  // The view is a local that refers to the local router, and it sits in a window that outlives
  // both, so it is taken out before they are destroyed. The fixture's page member stays null in
  // this test.
  ui.discard(view);
}

}  // namespace
}  // namespace vokra
