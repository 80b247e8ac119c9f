// The golden-master screen in a router view over a real database file, with the download, the system
// sync and the check scripted: the explanation and the confirmation (real clicks; "取消" touches
// nothing), the steps under the spinner, the summary card with its rows, problems and tables in
// order, no back arrow and "关闭 App" once done, a refusal that brings the start button back, and
// the role gate of the route.
#include "app/page/admin/golden_master_tool/golden_master_tool_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/startup/admin_content_wiring.h"
#include "app/state/frame/page_navigator.h"
#include "app/util/completion.h"
#include "app/page/admin/admin_gate_page.h"
#include "app/widget/router/router_view.h"
#include "tests/support/db_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;

// Runs the tool's real steps on a temporary database file and replaces only the services set in
// registerScripted(). Those record their calls in the counters and lists below, and downloadGate
// lets a test stop the run in the middle.
class GoldenMasterToolPageTest : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    ui.window.set_default_size(900, 900);
    PageNavigator::install(navigator);
    ui.root.pack_start(view, true, true);
    view.show();
    // A table the app's schema does not know. Rebuilding the file drops it, so markerKept() tells
    // whether the local data was touched.
    exec("CREATE TABLE learner_marker (x)");
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string("golden-master-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    // Opens the gate in case a failed test left the run waiting at the download, so that the
    // coroutine can move on while the fixture still exists.
    downloadGate.complete(true);
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The registered builder captured this fixture, so it is replaced with an empty one before the
    // fixture goes away.
    ScreenRegistry::registerScreen("/golden_master", {});
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
    // Comes last, the reverse of SetUp, so the database outlives the page that works on it.
    DbFileTest::TearDown();
  }
  // Getting the connection is asynchronous, so the call runs the loop until it is there; the SQL
  // itself then runs at once.
  void exec(const std::string& sql) { runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
  void logIn(bool admin) {
    auto u = std::make_shared<User>();
    u->id = "15118";
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // The route over the app's services, with the server's side and the check scripted.
  void registerScripted() {
    // Uses the app's own registration for admin routes, so the role gate stays in force and only
    // the page behind it is scripted.
    registerAdminRoute("/golden_master", [this](const RoutePage&) -> Gtk::Widget* {
      auto deps = goldenMasterToolAppDeps();
      deps.suspendSync = [this] { ++suspends; };
      deps.resumeSync = [this] { ++resumes; };
      deps.setForceProd = [this](bool on) { forceProd.push_back(on); };
      // dicts is taken by value because the coroutine stops at the gate; its frame keeps the copy
      // while the caller moves on.
      deps.downloadDicts = [this](std::vector<DictVo> dicts) -> Task<bool> {
        co_await downloadGate.wait();
        // Writes the words w1 to w3 for the first dictionary, so dict_words is not empty when the
        // summary counts the tables. It needs at least one dictionary in the list.
        for (int i = 1; i <= 3; ++i)
          exec("INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) VALUES ('" + dicts[0].id +
               "', 'w" + std::to_string(i) + "', " + std::to_string(i) + ", 0, 1709251200, 1709251200)");
        co_return true;
      };
      deps.syncSysDb = [this]() -> Task<void> {
        // Version 7 is the number the summary shows later. Without this row the table stays empty,
        // and that is what makes the tool refuse the export.
        if (publishVersion)
          exec("INSERT INTO sys_db_version (id, version, create_time, update_time) VALUES ('singleton', 7, 1709251200, 1709251200)");
        co_return;
      };
      deps.performFullCheck = [this]() -> Task<IntegrityCheckResult> {
        // One error and one issue, which the page adds up to 2 problems. Without a published
        // version a third entry reports the missing version.
        IntegrityCheckResult r;
        r.addError("检查词典时出错: e1");
        r.addIssue("词典数量不匹配", "词典 \"A\" 记录数: 9", "dict_word_count");
        if (!publishVersion) r.addIssue("系统数据版本未初始化", "sys_db_version 为空", "sys_db_version_integrity");
        co_return r;
      };
      deps.errorToast = [this](const std::string& t) { toasts.push_back(t); };
      // Counted instead of carried out, since really exiting would end the test program.
      deps.exitApp = [this] { ++exits; };
      auto state = GoldenMasterToolState::create(std::move(deps));
      // Kept as a weak pointer, so the fixture can look at the state without keeping it alive
      // after its page is gone.
      shownState = state;
      return Gtk::make_managed<GoldenMasterToolPage>(state);
    });
  }
  void open() {
    router.push("/golden_master");
    ui.settle();
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // The rows of the summary share one widget name, so a single row has to be found by name and
  // text together. Walks the whole window and returns the last match, or null when there is none.
  Gtk::Widget* labelWithText(const std::string& name, const std::string& text) {
    Gtk::Widget* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && w.get_name() == name && l->get_text() == text) found = &w;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(ui.window);
    return found;
  }
  bool markerKept() { return scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'learner_marker'") == "1"; }
  // Clicks through the start button and the dialog, then returns without waiting; callers wait for
  // the step they need.
  void confirmRun() {
    screen.click("e2e_golden_master_start");
    screen.click("e2e_confirm_ok");
  }

  test::DialogTestWindow ui;
  // A control below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window,
                            {.scroll = test::Scroll{.in = {"e2e_golden_master_scroll"}, .edge = test::Scroll::Edge::top}}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
  Completion<bool> downloadGate;
  // Read when the sync step runs, so a test that wants the refusal clears it before starting the
  // run.
  bool publishVersion = true;
  int suspends = 0, resumes = 0, exits = 0;
  std::vector<bool> forceProd;
  std::vector<std::string> toasts;
  std::weak_ptr<GoldenMasterToolState> shownState;
};

TEST_F(GoldenMasterToolPageTest, TheStartAsksFirstAndCancelChangesNothing) {
  logIn(true);
  registerScripted();
  open();
  EXPECT_EQ(label("e2e_golden_master_title"), "黄金母版制作工具");
  EXPECT_EQ(label("e2e_golden_master_explanation"),
            "此工具将执行以下操作：\n1. 清空并重建本地数据库（所有本地数据将丢失）\n2. 切换至生产环境 API\n"
            "3. 下载最新的通用词典\n4. 同步最新系统数据与版本号 (sys_db_version)\n5. 执行压缩与健康自检\n\n"
            "制作完成后，请自行将黄金母版文件拷贝到app项目的assets/db目录下。");
  EXPECT_NE(ui.find("e2e_golden_master_icon_db"), nullptr);
  EXPECT_NE(ui.find("e2e_page_back"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_busy"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_close"), nullptr);
  ui.snapshot("golden-master-idle.png");

  screen.click("e2e_golden_master_start");
  EXPECT_EQ(label("e2e_confirm_title"), "由于涉及到清空数据，请再次确认");
  EXPECT_EQ(label("e2e_confirm_text"), "此操作将永久删除所有本地数据。您确定要继续吗？");
  auto& ok = dynamic_cast<Gtk::Button&>(screen.named("e2e_confirm_ok"));
  EXPECT_EQ(ok.get_label(), "确定制作");
  EXPECT_EQ(test::colourOf(*ok.get_child()), "#e53935") << "red text";
  // Samples a point 6 pixels from the left edge at half height, away from the text, and takes its
  // red channel. A fill in the text's red, #e53935, would give 0xe5 there, above the limit of
  // 0x80.
  EXPECT_LT(test::colourChannel(test::pixelAt(ok, 6, ok.get_allocated_height() / 2), 16), 0x80u) << "on no red fill";
  screen.click("e2e_confirm_cancel");
  EXPECT_EQ(ui.find("e2e_confirm_dialog"), nullptr);
  EXPECT_NE(ui.find("e2e_golden_master_start"), nullptr);
  // Cancelling leaves the file, the sync and the API choice alone; each of the three is checked.
  EXPECT_TRUE(markerKept());
  EXPECT_EQ(suspends, 0);
  EXPECT_TRUE(forceProd.empty());
}

TEST_F(GoldenMasterToolPageTest, ARunShowsItsStepsThenTheSummaryWithOnlyCloseApp) {
  logIn(true);
  registerScripted();
  open();
  confirmRun();
  // Held at the download: the spinner and the step, no start button.
  test::iterateUntil([&] { return label("e2e_golden_master_status") == "准备下载通用词典..."; }, 5s);
  EXPECT_NE(ui.find("e2e_golden_master_busy"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_start"), nullptr);
  // The gate is still closed, so the rebuild, the sync pause and the switch to production all
  // happened before the download.
  EXPECT_FALSE(markerKept()) << "the file was rebuilt";
  EXPECT_EQ(suspends, 1);
  EXPECT_EQ(forceProd, std::vector<bool>{true});

  downloadGate.complete(true);
  // A longer limit, because the steps after the download include real work on the file, such as
  // the compressed copy.
  test::iterateUntil([&] { return ui.find("e2e_golden_master_summary") != nullptr; }, 30s);
  ui.settle();
  ui.snapshot("golden-master-done.png");
  auto state = shownState.lock();
  // Stops the test here when the run did not finish, because the summary and the export read below
  // exist only after a completed run.
  ASSERT_TRUE(state && state->done());
  EXPECT_EQ(ui.find("e2e_golden_master_busy"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_start"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_explanation"), nullptr);
  EXPECT_EQ(ui.find("e2e_page_back"), nullptr) << "nothing to go back to after a master was made";
  EXPECT_NE(ui.find("e2e_golden_master_icon_done"), nullptr);

  const auto& summary = *state->summary();
  const auto& gz = *state->gzipExport();
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_golden_master_row_label"),
            (std::vector<std::string>{"数据库版本 (schemaVersion)", "系统数据版本 (sys_db_version)", "数据库路径", "SHA-256",
                                      "Gzip 压缩包路径", "Gzip 压缩包 SHA-256", "总表数", "非空表数", "健康自检状态"}));
  // "7" comes from the scripted sync. The hashes and table counts are taken from the state, so
  // this checks that the page shows what the run produced, not that the hashes are right.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_golden_master_row_value"),
            (std::vector<std::string>{"63", "7", path(), summary.dbSha256, path() + ".gz", gz.sha256,
                                      std::to_string(summary.tables.size()), std::to_string(summary.nonEmptyTables),
                                      "不健康 (发现 2 个完整性问题)"}));
  auto* health = labelWithText("e2e_golden_master_row_label", "健康自检状态");
  ASSERT_NE(health, nullptr);
  EXPECT_EQ(test::colourOf(*health), "#f44336");
  EXPECT_EQ(label("e2e_golden_master_problems_heading"), "数据完整性问题清单:");
  // Errors come first and have no heading; an issue puts its title in brackets before its text.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_golden_master_problem"),
            (std::vector<std::string>{"• 检查词典时出错: e1", "• [词典数量不匹配] 词典 \"A\" 记录数: 9"}));
  std::vector<std::string> names, counts;
  for (const auto& t : summary.tables) {
    names.push_back(t.name);
    counts.push_back(std::to_string(t.rows));
  }
  // Comparing whole lists checks the order of the table rows as well as their content.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_golden_master_table_name"), names);
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_golden_master_table_count"), counts);
  EXPECT_NE(std::find(names.begin(), names.end(), "dict_words"), names.end());

  screen.click("e2e_golden_master_close");
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(resumes, 0) << "sync stays suspended after a master was made";
  EXPECT_EQ(forceProd, std::vector<bool>{true});
}

TEST_F(GoldenMasterToolPageTest, ARefusalToastsAndBringsTheStartButtonBack) {
  logIn(true);
  publishVersion = false;
  // Opened before the run starts, so the download does not wait and the run goes straight on to
  // the missing version.
  downloadGate.complete(true);
  registerScripted();
  open();
  confirmRun();
  test::iterateUntil([&] { return !toasts.empty(); }, 30s);
  ui.settle();
  EXPECT_EQ(toasts, std::vector<std::string>{"缺少 sys_db_version，已拒绝导出母版库"});
  EXPECT_NE(ui.find("e2e_golden_master_start"), nullptr);
  EXPECT_NE(ui.find("e2e_page_back"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_busy"), nullptr);
  EXPECT_EQ(ui.find("e2e_golden_master_summary"), nullptr);
  // Production was switched on for the run and off again after the refusal, and sync resumed once.
  // A finished run does neither.
  EXPECT_EQ(forceProd, (std::vector<bool>{true, false}));
  EXPECT_EQ(resumes, 1);
}

TEST_F(GoldenMasterToolPageTest, ANonAdminGetsTheNoPermissionPageAndTheFileStays) {
  logIn(false);
  // Registers the app's real screen instead of the scripted one, so this checks the gate that the
  // shipped route uses.
  registerGoldenMasterToolScreen();
  open();
  EXPECT_EQ(label("e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_golden_master_page"), nullptr);
  EXPECT_TRUE(markerKept());
}

}  // namespace
}  // namespace vokra
