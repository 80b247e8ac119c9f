// The system health check screen over the real REST client and the fake admin server, driven by real
// clicks: the console's card opens it idle, a run shows "详情" and the wrench only at its end, the
// details dialog of a failed probe with its log and stack boxes and its category repair, the
// learning-progress rows with the repair of one row, the wrench's repair and recheck, the dark styles'
// texts, and the gate.
#include "app/page/admin/system_health_check/system_health_check_page.h"

#include <gtest/gtest.h>

#include "app/api/api_environment.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/sync/network_util.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/scoped_api_user.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;

// Runs the health check screen against a fake server whose answers decide which probes fail, with
// the network's state and the game server's reply supplied locally. Some tests go through the
// router and the admin registrations, as the app does, while show puts the page straight into the
// window with altered dependencies. Answers, held paths and connection kinds are set before the
// run that should meet them. Results are then read from named widgets, from the page's state and
// from the requests the server recorded. Navigator, snack bars, screen registrations and the
// logged-in user are global, so SetUp installs them and TearDown takes them away.
class ScreenNetwork : public ConnectivityService {
 public:
  // Wifi by default, so the network probe passes. It is read on each call, and a test that sets it
  // to none makes that probe fail.
  std::vector<ConnectionKind> kinds{ConnectionKind::wifi};
  Task<std::vector<ConnectionKind>> activeConnections() override { co_return kinds; }
};

// Builds the answer of one check. The health flag and the number of issues are independent, so the
// caller has to keep them consistent; with issues = 3 the types run from "缺图1" to "缺图3". The
// category "x" differs from the check's own on purpose of the repair test, where it must not reach
// the server.
json screenCheckAnswer(bool healthy, int issues) {
  // A default json value is null, so starting from an array keeps the field a list even when no
  // issue is added.
  json list = json::array();
  for (int i = 0; i < issues; ++i)
    list.push_back({{"type", "缺图" + std::to_string(i + 1)}, {"description", "单词没有配图"}, {"category", "x"}});
  return {{"isHealthy", healthy}, {"issues", list}, {"errors", json::array()}};
}

class SystemHealthPageTest : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(900, 860);
    // The navigator and the admin screens are in place before anything is pushed, since pushing
    // looks them up. The admin logs in last but still before a page is built, because the gate
    // goes by the current user.
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    SnackBars::install(snacks);
    ui.root.pack_start(view, true, true);
    view.show();
    logIn(test::FakeAdminServer::kTestAdminId, true);
  }
  // The snapshot comes first, while the window still shows what failed. The globals are cleared
  // last, after the pages that might use them are gone.
  void TearDown() override {
    if (HasFailure()) {
      ui.snapshot(std::string("system-health-") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    }
    if (page) ui.discard(*page);
    page = nullptr;
    // Leaves whatever pages a test pushed, so that they are dropped by the router before the
    // fixture's members are destroyed.
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The admin screens were registered with this fixture's router and overlay. The registry
    // outlives both, so each path gets an empty builder in their place.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"})
      ScreenRegistry::registerScreen(l, {});
    AdminScreens::registerScreen("SystemHealthCheckPage", {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }
  // Sets the local user and the API user together, so the permission gate and the REST client
  // agree on who is logged in. A second call replaces the first, which is how a test becomes a
  // non-admin.
  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
    apiUser.set(id);
  }
  // The page over the app's state, with this test's network and a socket server that answers.
  SystemHealthCheckPage& show() {
    // Starts from the app's own dependencies and swaps just two, so the remaining probes still go
    // through the REST client to the fake server.
    auto deps = systemHealthCheckAppDeps();
    deps.network = &network;
    deps.probeGameServer = []() -> Task<GameServerProbeOutcome> { co_return GameServerProbeOutcome{true}; };
    // The view and the page are packed into the same box and both expand; hiding the view gives
    // the page the full height.
    view.hide();
    page = Gtk::make_managed<SystemHealthCheckPage>(SystemHealthCheckState::create(std::move(deps)));
    ui.root.pack_start(*page, true, true);
    page->show();
    // Looking up row 10 makes sure that the list has been built before the test goes on.
    screen.named("e2e_system_check_10");
    ui.settle();
    return *page;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // The status is part of a marker widget's name: row 12 that failed is found as
  // "e2e_system_check_12_failed". A row in another state has no such widget.
  bool rowShows(int id, const char* status) {
    return ui.find("e2e_system_check_" + std::to_string(id) + "_" + status) != nullptr;
  }
  void runToEnd() {
    screen.click("e2e_system_health_run");
    // Both conditions are needed: a result may be there while a run is still marked as going on,
    // and an idle page has no result before its first run.
    ASSERT_TRUE(test::waitFor([&] { return page->state().systemResult() && !page->state().isChecking(); }, 15s));
    ui.settle();
  }
  // Counts runs by the requests for one check, which a run asks for once: one run gives 1, a
  // recheck makes it 2.
  size_t runsOnServer() { return server.requestsTo(pathOf(HealthCheck::systemDictIntegrity)).size(); }

  // Members are built top to bottom and destroyed in reverse, so what is referred to stands above
  // what refers to it: the server before its fakes, the router before the navigator and the view,
  // the connectivity before the network.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::ScopedApiUser apiUser;
  test::DialogTestWindow ui;
  // A control below the fold is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window, {.scroll = test::Scroll{}, .afterClick = test::AfterClick::briefly}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
  std::shared_ptr<ScreenNetwork> connectivity = std::make_shared<ScreenNetwork>();
  NetworkUtil network{connectivity};
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  SystemHealthCheckPage* page = nullptr;
};

TEST_F(SystemHealthPageTest, TheConsoleCardOpensThePageIdle) {
  router.push("/admin");
  ui.settle();
  auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(&screen.named("e2e_admin_scroll"));
  auto& card = screen.named("e2e_admin_card_12");
  int x = 0, y = 0;
  card.translate_coordinates(*scroll->get_child(), 0, 0, x, y);
  // Brings the card into the visible part with 12 pixels to spare above it. A card at y = 700
  // scrolls to 688, while one at y = 5 would give -7 and is held at 0.
  scroll->get_vadjustment()->set_value(std::max(0, y - 12));
  ui.settle();
  test::clickOn(ui.window, card);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_system_health_page") != nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(router.top().path, "系统健康检查");
  for (const auto& e : system_health::systemCheckTable()) EXPECT_TRUE(rowShows(e.id, "not_run")) << e.id;
  EXPECT_EQ(label("e2e_system_health_run_label"), "开始检查");
  EXPECT_EQ(label("e2e_system_check_11_title"), "底层通用0库缺漏托底");
  EXPECT_EQ(ui.find("e2e_system_health_autofix"), nullptr);
  EXPECT_EQ(ui.find("e2e_system_health_summary_ok"), nullptr);
  test::settleWithin(100ms);
  // The pause before this gives a request started by the opening time to arrive; an immediate
  // check could pass too early.
  EXPECT_TRUE(server.requestsTo(pathOf(HealthCheck::systemDictIntegrity)).empty()) << "opening starts nothing";
}

TEST_F(SystemHealthPageTest, DetailsAndTheWrenchAppearOnlyWhenTheRunHasEnded) {
  admin.setHealthCheckAnswer(pathOf(HealthCheck::wordImageIntegrity), FakeReply::result(screenCheckAnswer(false, 3)));
  // Holding this one answer stops the run at row 13, so the page can be examined halfway: row 12
  // already has its outcome and row 14 has not begun, because the checks go one after another.
  server.hold(pathOf(HealthCheck::sentenceAudioIntegrity));
  show();
  screen.click("e2e_system_health_run");
  ASSERT_TRUE(test::waitFor([&] { return rowShows(13, "running"); }, 10s));
  ui.settle();
  EXPECT_TRUE(rowShows(12, "failed"));
  EXPECT_TRUE(rowShows(14, "not_run"));
  EXPECT_EQ(ui.find("e2e_system_check_12_details"), nullptr) << "no 详情 while the run goes on";
  EXPECT_EQ(ui.find("e2e_system_health_autofix"), nullptr);
  EXPECT_EQ(label("e2e_system_health_run_label"), "检查中...");
  // The button cannot start a second run while the first is unfinished.
  EXPECT_FALSE(screen.named("e2e_system_health_run").get_sensitive());
  server.release(pathOf(HealthCheck::sentenceAudioIntegrity));

  // The details buttons and the wrench depend on the finished result, so the test waits for that
  // and not for the last row's marker.
  ASSERT_TRUE(test::waitFor([&] { return page->state().systemResult().has_value(); }, 15s));
  ui.settle();
  EXPECT_NE(ui.find("e2e_system_check_12_details"), nullptr);
  EXPECT_EQ(ui.find("e2e_system_check_1_details"), nullptr);
  // The summary counts issues, not failed checks: row 12 alone failed, with 3 issues in its
  // answer.
  EXPECT_EQ(label("e2e_system_health_summary_title"), "发现 3 个问题");
  EXPECT_EQ(label("e2e_system_health_summary_hint"), "请查看上述检查项了解详情");
  EXPECT_EQ(label("e2e_system_health_run_label"), "重新检查");
  auto& wrench = screen.named("e2e_system_health_autofix");
  EXPECT_EQ(wrench.get_tooltip_text(), "自动修复");
  EXPECT_TRUE(wrench.get_sensitive());
}

TEST_F(SystemHealthPageTest, AFailedProbesDetailsShowItsLogAndStackAndRepairItsCategory) {
  // The 503 makes the probe of row 9 fail, which yields an issue with a log and a stack, unlike
  // the issues listed in a check's answer.
  admin.setHallStatus(503);
  admin.setAutoFixAnswer(FakeReply::result({{"fixedCount", 0}, {"errors", json::array()}, {"fixed", json::array()}}));
  show();
  runToEnd();
  ASSERT_TRUE(rowShows(9, "failed"));
  screen.click("e2e_system_check_9_details");
  screen.named("e2e_system_details");
  ui.settle();
  EXPECT_EQ(label("e2e_system_details_title"), "后端服务器连通性");
  EXPECT_EQ(label("e2e_system_issue_0_title"), "后端服务器连接失败");
  // rfind with position 0 tests for a prefix. What follows it comes from the actual error and is
  // left open.
  EXPECT_EQ(label("e2e_system_issue_0_description").rfind("无法连接到后端服务器: ", 0), 0u);
  EXPECT_EQ(label("e2e_system_issue_0_log_text").rfind("后端服务器检查: ", 0), 0u);
  EXPECT_FALSE(label("e2e_system_issue_0_stack_text").empty());
  EXPECT_TRUE(ui.showsText("日志信息"));
  EXPECT_TRUE(ui.showsText("异常堆栈"));
  EXPECT_EQ(ui.find("e2e_system_details_readonly"), nullptr);

  screen.click("e2e_system_details_fix");
  screen.named("e2e_confirm_dialog");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_system_details"), nullptr) << "the details close before the question";
  EXPECT_EQ(label("e2e_confirm_title"), "确认修复");
  EXPECT_EQ(label("e2e_confirm_text"), "确定要修复这 1 个系统问题吗？");
  {
    // The pixel lies 6 in from the left edge at half height, where the background shows and the
    // label does not reach.
    auto& ok = screen.named("e2e_confirm_ok");
    EXPECT_EQ(test::pixelAt(ok, 6, ok.get_allocated_height() / 2), 0x4CAF50u) << "\"确定修复\" is green";
  }
  screen.click("e2e_confirm_ok");
  screen.named("e2e_system_fix_done");
  ui.settle();
  EXPECT_EQ(label("e2e_system_fix_done_text"), "没有需要修复的问题");
  EXPECT_EQ(ui.find("e2e_system_fix_progress"), nullptr);
  // One request with one category: the repair from the details covers just the check whose details
  // were open.
  EXPECT_EQ(admin.fixRequests(), (std::vector<std::vector<std::string>>{{"backend_server"}}));
  screen.click("e2e_system_fix_done_ok");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_system_fix_done"), nullptr);
  test::settleWithin(100ms);
  // Counted after a pause, so a run started by closing the dialog would have shown up as a second
  // request.
  EXPECT_EQ(runsOnServer(), 1u) << "确定 starts no new run";
}

TEST_F(SystemHealthPageTest, TheLearningProgressDetailsListTheRowsAndRepairOne) {
  // Builds one progress row. Without a nickname the field is left out entirely, and the heading
  // falls back to the user's id, "用户「u2」". A row that cannot be repaired also carries the reason
  // that the dialog prints.
  auto row = [](const char* user, const char* nick, const char* word, bool canRepair) {
    json r = {{"userId", user}, {"wordId", word}, {"spell", word}, {"progress", 5}, {"todayLogCount", 3},
              {"trackLenMax", 4}, {"canRepair", canRepair}, {"diagnosis", "进度超过轨道"}};
    if (nick) r["nickName"] = nick;
    if (!canRepair) r["repairBlockReason"] = "进度行仍在变化";
    return r;
  };
  json data = screenCheckAnswer(false, 1);
  // The rows of u1 are split around the one of u2, to show that the dialog groups by user: u1
  // heads 2 rows with 1 repairable, and the total is 2 users, 3 rows, 1 repairable.
  data["repairs"] = json::array({row("u1", "小红", "w", true), row("u2", nullptr, "x", false), row("u1", "小红", "y", false)});
  admin.setHealthCheckAnswer(pathOf(HealthCheck::learningProgressConsistency), FakeReply::result(data));
  // The server's answer carries the corrected progress of 3, which the toast sets against the old
  // 5.
  admin.setProgressRepairAnswer(FakeReply::result(
      {{"userId", "u1"}, {"wordId", "w"}, {"progress", 3}, {"todayLogCount", 3}, {"canRepair", false}}));
  show();
  runToEnd();
  // The wrench depends on there being a failed check that it can repair, not just on a failure.
  EXPECT_EQ(ui.find("e2e_system_health_autofix"), nullptr) << "only the read-only check failed";
  screen.click("e2e_system_check_14_details");
  screen.named("e2e_system_details");
  ui.settle();
  EXPECT_EQ(label("e2e_system_progress_heading"), "逐词明细（共 2 个用户 3 条，其中可修复 1 条）");
  EXPECT_EQ(label("e2e_system_progress_user_0_name"), "用户「小红」");
  EXPECT_EQ(label("e2e_system_progress_user_0_counts"), "2 条 · 可修复 1 条");
  EXPECT_EQ(label("e2e_system_progress_user_1_name"), "用户「u2」");
  EXPECT_EQ(label("e2e_system_progress_row_0_figures"), "今日进度 5 · 今日记录 3 条 · 轨道长度 4");
  EXPECT_NE(ui.find("e2e_system_progress_row_1_unrepairable"), nullptr);
  EXPECT_EQ(label("e2e_system_progress_row_1_blocked"), "进度行仍在变化");
  EXPECT_EQ(ui.find("e2e_system_issue_0"), nullptr) << "the rows take the cards' place";
  EXPECT_NE(ui.find("e2e_system_details_readonly"), nullptr);
  EXPECT_EQ(ui.find("e2e_system_details_fix"), nullptr);

  screen.click("e2e_system_progress_row_0_repair");
  screen.named("e2e_confirm_dialog");
  ui.settle();
  EXPECT_EQ(label("e2e_confirm_title"), "确认修复学习进度");
  // The new value of 3 matches the day's 3 records, not the track length of 4. The text is
  // compared up to that point and may go on.
  EXPECT_EQ(label("e2e_confirm_text").rfind("将把「w」今天的环节进度从 5 改为 3", 0), 0u);
  screen.click("e2e_confirm_ok");
  ASSERT_TRUE(test::waitFor([&] { return !session.toasts().shown.empty(); }, 10s));
  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"已修复「w」：5 → 3"});
  // A successful repair starts a second run without a click. The request count shows that it began
  // and the flag that it ended.
  ASSERT_TRUE(test::waitFor([&] { return runsOnServer() == 2 && !page->state().isChecking(); }, 15s));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_system_details"), nullptr) << "the details closed for the new run";
  ASSERT_EQ(admin.progressRepairs().size(), 1u);
  // The request names the admin who is logged in as the operator, not the learner u1 whose row is
  // changed.
  EXPECT_EQ(admin.progressRepairs()[0].operatorUserId, test::FakeAdminServer::kTestAdminId);
}

TEST_F(SystemHealthPageTest, TheWrenchRepairsWithoutAskingAndRechecksOnRequest) {
  admin.setHealthCheckAnswer(pathOf(HealthCheck::wordImageIntegrity), FakeReply::result(screenCheckAnswer(false, 1)));
  admin.setAutoFixAnswer(FakeReply::result({{"fixedCount", 2}, {"errors", json::array()}, {"fixed", json::array({"a", "b"})}}));
  // Set before the run, so that the network probe fails along with the image check and the wrench
  // has two categories to send.
  connectivity->kinds = {ConnectionKind::none};
  show();
  runToEnd();
  screen.click("e2e_system_health_autofix");
  screen.named("e2e_system_fix_done");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_confirm_dialog"), nullptr);
  EXPECT_EQ(label("e2e_system_fix_done_text"), "已修复 2 个问题");
  // Both failed checks travel in a single request, under the checks' own categories; the "x"
  // inside the image issue is not used.
  EXPECT_EQ(admin.fixRequests(),
            (std::vector<std::vector<std::string>>{{"word_image_integrity", "network_connectivity"}}));
  screen.click("e2e_system_fix_done_recheck");
  ASSERT_TRUE(test::waitFor([&] { return runsOnServer() == 2 && !page->state().isChecking(); }, 15s));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_system_fix_done"), nullptr);
  // The fake server and the connection still give the same answers after the repair, so the
  // recheck finds 1 + 1 = 2 issues again. The number comes from the new run, not from the repair's
  // fixedCount.
  EXPECT_EQ(label("e2e_system_health_summary_title"), "发现 2 个问题");
}

TEST_F(SystemHealthPageTest, TheDarkStylesDrawTheTextsWhite) {
  show();
  EXPECT_NE(test::colourOf(screen.named("e2e_system_check_1_title")), "#ffffff");
  // The style is changed while the page is showing, so this also proves that existing labels are
  // recoloured without reopening the page.
  DarkMode::instance().setThemeStyle(AppThemeStyle::twilight);
  ui.settle();
  EXPECT_EQ(test::colourOf(screen.named("e2e_system_check_1_title")), "#ffffff");
  EXPECT_EQ(test::colourOf(screen.named("e2e_system_health_intro")), "#ffffff");
  // A style that is not dark must take the white away again; otherwise the labels would follow the
  // change in one direction only.
  DarkMode::instance().setThemeStyle(AppThemeStyle::emerald);
  ui.settle();
  EXPECT_NE(test::colourOf(screen.named("e2e_system_check_1_title")), "#ffffff");
}

TEST_F(SystemHealthPageTest, ANonAdminGetsTheNoPermissionPage) {
  // Replaces the admin from SetUp. The page is then pushed through its registered builder, without
  // the console, so the gate has to work for a direct opening too.
  logIn("learner-1", false);
  router.pushPage("系统健康检查", AdminScreens::builderFor("SystemHealthCheckPage", "系统健康检查"));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_admin_no_permission_title"), "无权限访问");
  EXPECT_EQ(ui.find("e2e_system_health_page"), nullptr);
  test::settleWithin(100ms);
  // Zero requests after the pause shows that the refusal happens before the page asks the server
  // for anything.
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace vokra
