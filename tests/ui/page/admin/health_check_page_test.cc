// The health check screen over a scripted checker, driven by real clicks: the first look, the live
// marks during a run, the automatic start, the issue sheet's repair of one item, the full repair's
// extra question, a run without a user and a screen closed during a run.
#include "app/page/admin/health_check/health_check_page.h"

#include <array>

#include <gtest/gtest.h>

#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/state/admin/snack_bars.h"
#include "app/widget/missing_meaning_guide.h"
#include "app/widget/router/router_view.h"
#include "app/services/toast_util.h"
#include "tests/support/scripted_health_checker.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
namespace cat = integrity_category;
using test::healthIssue;

// Drives the health check page in a real GTK window and reads the outcome back from named widgets.
// A scripted checker supplies the steps, issues and repair result, and it can hold a run at a
// chosen item until its gate completes, so a test can look at the screen mid-run. Tests script the
// checker first, then call show, then click. The checker, the snack bar recorder and the user id
// belong to the fixture and outlive the page, so they can still be examined or poked once the page
// is closed.
class HealthCheckPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(760, 880);
    SnackBars::install(snacks);
  }
  // The failure snapshot has to come first, while the page is still in the window. The recorder is
  // taken out last, after the settling time, so a message sent while the page closes still lands
  // in it.
  void TearDown() override {
    if (HasFailure()) {
      ui.snapshot(std::string("health-check-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    }
    closePage();
    test::settleWithin(50ms);
    SnackBars::install(nullptr);
  }
  HealthCheckPage& show(bool autoStart) {
    // The userId callback reads the fixture's user each time it is called, so a test without a
    // login must reset user before the run starts.
    HealthCheckState::Deps deps{.checker = checker, .userId = [this] { return user; }};
    page = Gtk::make_managed<HealthCheckPage>(autoStart, HealthCheckState::create(std::move(deps)));
    ui.root.pack_start(*page, true, true);
    page->show();
    screen.named("e2e_health_item_15");
    ui.settle();
    return *page;
  }
  // Clearing the pointer makes a second call harmless: a test may close the page itself and
  // TearDown calls this again.
  void closePage() {
    if (page) ui.discard(*page);
    page = nullptr;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // Each status has its own widget name, so itemShows(3, "running") looks for
  // e2e_health_item_3_running. A false answer means that mark is not there, not that the item is
  // missing.
  bool itemShows(int id, const char* status) {
    return ui.find("e2e_health_item_" + std::to_string(id) + "_" + status) != nullptr;
  }
  // Waits for a stored result as well as for the run to stop, because before the click the page is
  // not running either. A failed ASSERT here leaves only this helper; the calling test goes on.
  void runToEnd() {
    screen.click("e2e_health_run");
    ASSERT_TRUE(test::waitFor([&] { return page->state().lastResult() && !page->state().running(); }, 5s));
    ui.settle();
  }

  // Must stay above screen, whose initialiser takes ui.window; members are built in the order they
  // are declared.
  test::DialogTestWindow ui;
  // A control below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{}, .afterClick = test::AfterClick::briefly}};
  std::shared_ptr<test::ScriptedHealthChecker> checker = std::make_shared<test::ScriptedHealthChecker>();
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  std::optional<std::string> user = "u1";
  HealthCheckPage* page = nullptr;
};

TEST_F(HealthCheckPageTest, ARunMovesTheMarksAndEndsInTheSummary) {
  checker->result.issues = {healthIssue(cat::duplicateDictWord)};
  // The checker reports items 1 to 4 only. Later items get their marks from the final result,
  // which is what the checks on items 10 and 13 rely on.
  checker->steps = {1, 2, 3, 4};
  // Holds the run at item 3 until the gate completes, so the running state can be examined without
  // racing the checker.
  checker->pauseAfterFirstReportOf = 3;
  show(false);
  for (const auto& item : healthCheckItems()) EXPECT_TRUE(itemShows(item.id, "pending")) << item.id;
  EXPECT_EQ(label("e2e_health_run_label"), "开始检查");
  EXPECT_EQ(ui.find("e2e_health_summary_problems"), nullptr);
  EXPECT_EQ(ui.find("e2e_health_summary_ok"), nullptr);
  EXPECT_EQ(ui.find("e2e_health_autofix"), nullptr);
  EXPECT_TRUE(checker->checkedUsers.empty());

  screen.click("e2e_health_run");
  // With the run held at 3, all three marks are on screen at once: 2 has passed, 3 is running and
  // 4 is still pending.
  ASSERT_TRUE(test::waitFor([&] { return itemShows(3, "running"); }, 5s));
  EXPECT_TRUE(itemShows(2, "passed"));
  EXPECT_TRUE(itemShows(4, "pending"));
  EXPECT_EQ(label("e2e_health_run_label"), "正在全面自检中...");
  EXPECT_FALSE(screen.named("e2e_health_run").get_sensitive());

  checker->gate.complete(true);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_summary_problems") != nullptr; }, 5s));
  ui.settle();
  // The duplicate word issue belongs to item 13. The checker never reported that step, so the
  // failed mark comes from the issue in the result.
  EXPECT_TRUE(itemShows(13, "failed"));
  EXPECT_NE(ui.find("e2e_health_item_13_details"), nullptr);
  EXPECT_TRUE(itemShows(10, "passed"));  // never reported
  EXPECT_EQ(label("e2e_health_item_10_ok"), "正常");
  EXPECT_EQ(label("e2e_health_summary_title"), "发现 1 处状态异常");
  EXPECT_EQ(label("e2e_health_summary_subtitle"), "点击各项可查看详情或修复");
  EXPECT_EQ(label("e2e_health_run_label"), "重新检查");
  EXPECT_NE(ui.find("e2e_health_autofix"), nullptr);
  EXPECT_NE(ui.find("e2e_health_fix_all"), nullptr);
}

TEST_F(HealthCheckPageTest, AutoStartChecksWithoutAPress) {
  checker->pauseAfterFirstReportOf = 1;
  show(true);
  ASSERT_TRUE(test::waitFor([&] { return itemShows(1, "running"); }, 5s));
  // Comparing the whole list proves two things: the automatic start checked exactly once, and it
  // passed the current user's id.
  EXPECT_EQ(checker->checkedUsers, std::vector<std::string>{"u1"});
  checker->gate.complete(true);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_summary_ok") != nullptr; }, 5s));
  EXPECT_EQ(label("e2e_health_summary_title"), "所有项目检查正常");
  EXPECT_EQ(label("e2e_health_summary_subtitle"), "本地数据与网络状态健康");
  EXPECT_EQ(ui.find("e2e_health_fix_all"), nullptr);
  EXPECT_EQ(ui.find("e2e_health_autofix"), nullptr);
}

// The run button is the page's one action: on a 1280 × 720 window it lies whole inside the window, with
// the fifteen rows and, after a run, the summary above it; a click where it shows starts the check.
TEST_F(HealthCheckPageTest, OnA1280By720WindowTheRunButtonShowsWithoutScrolling) {
  // Replaces the size from SetUp before the page is built, so the page is laid out for this height
  // from the start.
  ui.window.resize(1280, 720);
  checker->result.issues = {healthIssue(cat::duplicateDictWord)};
  show(false);
  // Translates the button's top left corner into window coordinates and checks all four edges. A
  // button 40 high at y = 690 would end at 730 and fail against 720. The ASSERT leaves only the
  // lambda, and the trace tells the two calls apart.
  auto expectInside = [&](const char* when) {
    SCOPED_TRACE(when);
    Gtk::Widget& run = screen.named("e2e_health_run");
    int x = 0, y = 0;
    ASSERT_TRUE(run.translate_coordinates(ui.window, 0, 0, x, y));
    EXPECT_GE(y, 0);
    EXPECT_LE(y + run.get_allocated_height(), ui.window.get_allocated_height())
        << "the button lies at y = " << y << " in a window " << ui.window.get_allocated_height() << " high";
    EXPECT_GE(x, 0);
    EXPECT_LE(x + run.get_allocated_width(), ui.window.get_allocated_width());
  };
  // The bounds are measured against the window's actual height, so a window that stayed taller
  // than asked would let a button too low pass. This pins the height first.
  ASSERT_EQ(ui.window.get_allocated_height(), 720);
  expectInside("before a run");
  // screen.click would scroll a hidden button into view and so defeat the test, which is also why
  // runToEnd is not used here.
  test::clickOn(ui.window, screen.named("e2e_health_run"));  // where it shows, without scrolling
  ASSERT_TRUE(test::waitFor([&] { return page->state().lastResult() && !page->state().running(); }, 5s));
  ui.settle();
  ASSERT_NE(ui.find("e2e_health_summary_problems"), nullptr);
  expectInside("with the summary");
  EXPECT_EQ(label("e2e_health_run_label"), "重新检查");
  ui.snapshot("health-check-1280x720.png");
}

TEST_F(HealthCheckPageTest, OnA1280By720WindowTheSheetShowsItsRepairButtonWhole) {
  ui.window.resize(1280, 720);
  IntegrityIssue sequence = healthIssue(cat::dictWordSequence, "词典 7 序号不连续");
  sequence.logMessage = "dict=7 gaps=[12,13]";
  // Texts that wrap over several lines at the sheet's width.
  for (int i = 0; i < 12; ++i) sequence.description += "词典中的单词序号出现了断档，需要重新排列。";
  // A second issue of the same category puts two long entries on the sheet of item 1, which makes
  // it harder for the repair button to fit.
  IntegrityIssue second = healthIssue(cat::dictWordSequence, "词典 8 序号不连续");
  second.description = sequence.description;
  checker->result.issues = {sequence, second};
  show(false);
  runToEnd();
  screen.click("e2e_health_item_1_details");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_sheet_fix") != nullptr; }, 5s));
  ui.settle();
  ui.snapshot("health-check-sheet-1280x720.png");
  // Gives left, top, right and bottom in window coordinates, so index 1 is the top edge and index
  // 3 the bottom edge.
  auto rect = [&](const std::string& name) {
    Gtk::Widget& w = screen.named(name);
    int x = 0, y = 0;
    w.translate_coordinates(ui.window, 0, 0, x, y);
    return std::array<int, 4>{x, y, x + w.get_allocated_width(), y + w.get_allocated_height()};
  };
  const auto fix = rect("e2e_health_sheet_fix"), shown = rect("e2e_health_sheet_scroll");
  // The button must lie within the visible scroll area, and that area must end inside the window.
  // Either check alone would accept a button that is cut off.
  EXPECT_GE(fix[1], shown[1]);
  EXPECT_LE(fix[3], shown[3]) << "the button ends at " << fix[3] << ", the sheet shows down to " << shown[3];
  EXPECT_LE(shown[3], ui.window.get_allocated_height());
  test::clickOn(ui.window, screen.named("e2e_health_sheet_fix"));  // where it is, without scrolling
  // The confirmation appearing shows that the click really reached the button.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_confirm_ok") != nullptr; }, 5s));
}

TEST_F(HealthCheckPageTest, TheSheetOfItemOneRepairsOnlyItsIssues) {
  IntegrityIssue sequence = healthIssue(cat::dictWordSequence, "词典 7 序号不连续");
  sequence.logMessage = "dict=7 gaps=[12,13]";
  // Three issues of three categories, of which only the first belongs to item 1. The summary
  // therefore counts 3 while the sheet counts 1.
  checker->result.issues = {sequence, healthIssue(cat::duplicateDictWord), healthIssue(cat::dictWordCount)};
  checker->fix.fixed = {"词典 7 已重排"};
  show(false);
  runToEnd();
  EXPECT_EQ(label("e2e_health_summary_title"), "发现 3 处状态异常");

  screen.click("e2e_health_item_1_details");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_sheet_fix") != nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(label("e2e_health_sheet_title"), "您的词典单词序号连续性");
  EXPECT_EQ(label("e2e_health_sheet_count"), "发现 1 项具体异常");
  EXPECT_EQ(label("e2e_health_issue_0_title"), "词典 7 序号不连续");
  EXPECT_EQ(label("e2e_health_issue_0_log"), "dict=7 gaps=[12,13]");
  EXPECT_TRUE(dynamic_cast<Gtk::Label&>(screen.named("e2e_health_issue_0_log")).get_selectable());

  screen.click("e2e_health_sheet_fix");
  // Waits until the sheet is gone as well as the question shown, so the following checks and
  // clicks meet the dialog alone.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_confirm_ok") != nullptr && ui.find("e2e_health_sheet_fix") == nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(label("e2e_confirm_title"), "确认修复");
  EXPECT_EQ(label("e2e_confirm_text"), "确定要修复这 1 个问题吗？");
  {
    auto& ok = screen.named("e2e_confirm_ok");
    // Samples near the left edge at half height, to hit the button's fill rather than its centred
    // label or a rounded corner.
    EXPECT_EQ(test::pixelAt(ok, 6, ok.get_allocated_height() / 2), 0x10B981u) << "\"确定修复\" is green";
  }
  screen.click("e2e_confirm_ok");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_fix_done_ok") != nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(label("e2e_health_fix_done_text"), "已修复 1 个问题");
  // One call holding one issue, equal to the original in full, shows that the other two categories
  // were left out of this repair.
  ASSERT_EQ(checker->fixCalls.size(), 1u);
  ASSERT_EQ(checker->fixCalls[0].issues.size(), 1u);
  EXPECT_EQ(checker->fixCalls[0].issues[0], sequence);
  EXPECT_EQ(ui.find("e2e_health_fix_progress"), nullptr);
  screen.click("e2e_health_fix_done_ok");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_fix_done_ok") == nullptr; }, 5s));
  // A repair does not check again by itself: the count stays at the one run made before it, and
  // the old mark stays with it.
  EXPECT_EQ(checker->checkedUsers.size(), 1u);
  EXPECT_TRUE(itemShows(1, "failed"));  // until the next check
}

TEST_F(HealthCheckPageTest, AProgressRepairAsksAndCancelRepairsNothing) {
  checker->result.issues = {healthIssue(cat::studyProgressInconsistent)};
  show(false);
  runToEnd();
  screen.click("e2e_health_fix_all");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_confirm_cancel") != nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(label("e2e_confirm_title"), "确认修复学习进度");
  const std::string text = label("e2e_confirm_text");
  // rfind with position 0 gives 0 only when the text starts with this string, so this is a prefix
  // test. The middle of the message is left open and one later line is looked up separately.
  EXPECT_EQ(text.rfind("本次修复会调整\"今天的环节进度\"，把越过轨道长度上限的部分截断回上限：\n\n· 只调整", 0), 0u) << text;
  EXPECT_NE(text.find("· 修复前会先把问题现场上报服务端，便于我们追查根因。"), std::string::npos) << text;
  screen.click("e2e_confirm_cancel");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_confirm_cancel") == nullptr; }, 5s));
  ui.settle();
  EXPECT_TRUE(checker->fixCalls.empty());
  // Cancelling must give all three actions back; a button left disabled would leave the user stuck
  // on the page.
  EXPECT_TRUE(screen.named("e2e_health_fix_all").get_sensitive());
  EXPECT_TRUE(screen.named("e2e_health_autofix").get_sensitive());
  EXPECT_TRUE(screen.named("e2e_health_run").get_sensitive());
  EXPECT_TRUE(snacks->shown.empty());
}

TEST_F(HealthCheckPageTest, WithoutAUserTheRunReportsOneProblem) {
  user.reset();
  show(false);
  runToEnd();
  EXPECT_EQ(label("e2e_health_summary_title"), "发现 1 处状态异常");
  EXPECT_EQ(snacks->texts(), std::vector<std::string>{"诊断过程中出现错误: 用户未登录"});
  EXPECT_NE(ui.find("e2e_health_autofix"), nullptr);
  // The run ended before any item was reported, so the marks stay as they were, although the
  // summary counts the missing login as one problem.
  EXPECT_TRUE(itemShows(1, "pending"));
}

TEST_F(HealthCheckPageTest, ClosingDuringARunShowsNothingLater) {
  checker->result.issues = {healthIssue(cat::duplicateDictWord)};
  checker->pauseAfterFirstReportOf = 6;
  show(false);
  screen.click("e2e_health_run");
  // Waiting for the running mark makes sure the check is under way, and held, when the page
  // closes.
  ASSERT_TRUE(test::waitFor([&] { return itemShows(6, "running"); }, 5s));
  closePage();
  test::settleWithin(50ms);
  checker->gate.complete(true);
  // Sends one more report by hand after the gate is released, through the checker's own progress
  // callback. Both the resumed run and this late report must cope with the page being gone.
  checker->progress(14, "late", &checker->result);
  ui.settle();
  EXPECT_TRUE(snacks->shown.empty());
  EXPECT_EQ(ui.find("e2e_health_item_13_failed"), nullptr);
}

// The Me page's link opens the screen waiting for "开始检查"; the guide's button opens it checking at
// once (nobody is logged in here, so the run ends in its one counted problem without a press).
TEST_F(HealthCheckPageTest, TheMeLinkWaitsAndTheGuideStartsAtOnce) {
  registerHealthCheckPage();
  AppRouter& router = goRouter();
  RouterView view{router};
  ui.root.pack_start(view, true, true);
  view.show();
  // Stands in for the Me page and shows the guide at once, so both ways into the health check
  // start from the same bottom route.
  router.pushPage("me", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<MissingMeaningGuide>(std::string("apple"),
                                                                  MissingMeaningGuide::Actions{.onRetry = [] {}});
                  }));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_missing_meaning_guide") != nullptr; }, 5s));

  bool closed = false;
  // The callback writes to a local variable, so the test waits for closed after the pop before it
  // moves on.
  engine::startTask(MePageLinks::open(MePageLink::healthCheck, router), [&](std::exception_ptr) { closed = true; });
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_item_15_pending") != nullptr; }, 8s));
  ui.settle();
  EXPECT_EQ(router.top().path, "健康检查");
  for (const auto& item : healthCheckItems()) EXPECT_TRUE(itemShows(item.id, "pending")) << item.id;
  EXPECT_EQ(label("e2e_health_run_label"), "开始检查");
  EXPECT_EQ(ui.find("e2e_health_summary_problems"), nullptr);
  router.pop();
  ASSERT_TRUE(test::waitFor([&] { return closed; }, 5s));
  ui.settle();

  // Searches the widget tree depth first and returns the first match. The button is recognised by
  // its label, and the mapped check skips buttons on pages that are not showing. It is a
  // std::function because the lambda has to call itself.
  std::function<Gtk::Button*(Gtk::Widget&)> repairButton = [&](Gtk::Widget& w) -> Gtk::Button* {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_mapped() && b->get_label() == "修复数据（数据健康检查）")
      return b;
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (Gtk::Widget* child : c->get_children()) {
        if (auto* b = repairButton(*child)) return b;
      }
    }
    return nullptr;
  };
  Gtk::Button* repair = repairButton(ui.window);
  ASSERT_NE(repair, nullptr);
  test::clickOn(ui.window, *repair);
  // The run button is not touched here, so a summary can only come from the automatic start.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_health_summary_problems") != nullptr; }, 8s));
  ui.settle();
  EXPECT_EQ(router.top().path, "健康检查");
  EXPECT_EQ(label("e2e_health_summary_title"), "发现 1 处状态异常");
  EXPECT_EQ(snacks->texts(), std::vector<std::string>{"诊断过程中出现错误: 用户未登录"});

  router.pop();
  test::settleWithin(100ms);
  // The link and the guide's opener are static hooks that would carry over into later tests, so
  // both are emptied. The view is a local object and is discarded from the window before it goes
  // out of scope.
  MePageLinks::install(MePageLink::healthCheck, {});
  MissingMeaningGuide::setHealthCheckOpener({});
  ui.discard(view);
}

}  // namespace
}  // namespace vokra
