// The staff pages of the feature request wall, opened from the admin console's cards over the real
// REST client and the fake admin server and driven by real clicks: the requests of every status in
// the server's order, the status dialog's check mark and a change of the current status, deletion
// after the dialog (a tap outside deletes nothing), the report cards with and without their request,
// deleting a reported request, the gate, and both pages in the midnight style.
#include "app/page/admin/feature_request_management/feature_request_management_widget.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/admin_page.h"
#include "app/page/admin/admin_screens.h"
#include "app/page/admin/feature_request_report_management/feature_request_report_management_widget.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/toast_util.h"
#include "app/state/admin/snack_bars.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Strings = std::vector<std::string>;

// The other texts derive from the id: r2 gets the description "描述 r2", the creator id "c-r2" and
// the nickname "小r2". Tests compare against these, so a change here changes their expectations.
json pageRequest(const std::string& id, std::optional<std::string> status, const std::string& title) {
  json r = {{"id", id},
            {"title", title},
            {"content", "描述 " + id},
            {"voteCount", 2},
            {"createTime", "2024-03-01T10:00:00"},
            {"creator", {{"id", "c-" + id}, {"nickName", "小" + id}}}};
  // Without a status the key is left out altogether, not set to null.
  if (status) r["status"] = *status;
  return r;
}

// Keeps a source ready at the toolkit's redraw priority while it lives, as a window does whose frames
// take longer to paint than the frame interval: whatever waits at a lower priority never runs.
class BusyRedraw {
 public:
  // GLib runs ready sources of the most urgent priority first, and a lower number is more urgent.
  // Redraw stands at 120 and default idle at 200, so this source, ready on every turn, starves
  // ordinary idle callbacks.
  BusyRedraw() : _id(g_idle_add_full(GDK_PRIORITY_REDRAW, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr)) {}
  // The callback never asks to be removed, so the id is still valid here. A copy would remove the
  // same source twice, hence the deleted copy operations.
  ~BusyRedraw() { g_source_remove(_id); }
  BusyRedraw(const BusyRedraw&) = delete;
  BusyRedraw& operator=(const BusyRedraw&) = delete;

 private:
  guint _id;
};

// Both staff pages share this fixture, because a deletion on either goes to the same server path.
// The members are declared in the order they need each other: server before admin and session,
// router before navigator and view.
class FeatureRequestStaffPageTest : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.set_default_size(900, 900);
    // Installed before any page is opened, as the pages reach the router through this process-wide
    // navigator.
    PageNavigator::install(navigator);
    registerAdminPage(router, ui.overlay);
    ui.root.pack_start(view, true, true);
    view.show();
  }
  void TearDown() override {
    // Taken first, while the window still shows what failed.
    if (HasFailure())
      ui.snapshot(std::string("requests-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    router.go("/first");
    // Popped pages are destroyed when the transition ends; the view lets go of pages it still holds.
    test::iterateUntil([&] { return !view.transitionRunning(); }, std::chrono::seconds(5));
    test::settleWithin(300ms);
    // The builders from SetUp refer to this fixture's router and overlay but are kept in a static
    // registry, so empty ones replace them once the pages are gone.
    for (const char* l : {"/admin", "/golden_master", "/admin_image_review", "/page_viewer"}) ScreenRegistry::registerScreen(l, {});
    SnackBars::install(nullptr);
    PageNavigator::install(nullptr);
    Global::loggedInUser.reset();
  }
  void logIn(const std::string& id, bool isAdmin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
  }
  // As staff do: the console, then the card; returns once the first answer is shown.
  void openFromConsole(int card, const std::string& page, const std::string& spinner) {
    // Only the local user row is set. The id is the one the fake server knows as staff, and the
    // status change below is expected to send it as adminUserId.
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_" + std::to_string(card)));
    // The page is asked for first: before it opens there is no spinner either, and the second
    // condition alone would hold at once. A failure here leaves only this helper, as an ASSERT
    // does.
    ASSERT_TRUE(test::waitFor([&] { return ui.find(page) != nullptr && !ui.find(spinner); }, 8s));
    ui.settle();
    test::focusWindow(ui.window);
  }
  // The card numbers are positions on the console, so reordering its cards changes them here and
  // in the tests that click a card directly.
  void openRequests() { openFromConsole(1, "e2e_request_mgmt_page", "e2e_request_mgmt_loading"); }
  void openReports() { openFromConsole(2, "e2e_request_reports_page", "e2e_request_reports_loading"); }
  // A tap on the dialog's barrier, away from its card.
  void tapOutside(const std::string& barrier) {
    // The offset is measured from the barrier's own corner, and 10 by 10 keeps clear of the card.
    // The wait that follows makes sure that the next click does not land on the fading dialog.
    test::clickOn(ui.window, screen.named(barrier), 10, 10);
    ASSERT_TRUE(test::waitFor([&] { return ui.find(barrier) == nullptr; }, 8s));
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // The texts of the mapped labels named `suffix` on the cards "<prefix><i>".
  Strings column(const std::string& prefix, const std::string& suffix) {
    // Counts up from 0 and stops at the first number without a card, so the cards must be numbered
    // without gaps. With "e2e_request_card_" and "_title" it reads e2e_request_card_0_title, then
    // 1, and so on.
    Strings out;
    for (int i = 0; ui.find(prefix + std::to_string(i)); ++i) out.push_back(text(prefix + std::to_string(i) + suffix));
    return out;
  }
  int cards(const std::string& prefix) {
    int n = 0;
    while (ui.find(prefix + std::to_string(n))) ++n;
    return n;
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  // The number of list requests tells a change made in place from a reload: it stays at 1 after a
  // status change or a deletion on the requests page.
  size_t requestLists() { return server.requestsTo("/getAllFeatureRequests.do").size(); }
  size_t reportLists() { return server.requestsTo("/getAllFeatureRequestReports.do").size(); }
  // The colour of the card's top right corner, inside its rounding.
  unsigned cardPixel(const std::string& card) {
    auto& w = screen.named(card);
    int x = 0, y = 0;
    // The point is given in the card's coordinates and has to be moved into the window's, because
    // the pixel is read from the window.
    w.translate_coordinates(ui.window, w.get_allocated_width() - 20, 10, x, y);
    return test::pixelAt(ui.window, x, y);
  }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  // A control of a list is scrolled into view first, as a hand would.
  test::ScreenDriver screen{ui.window,
                            {.find = 8s,
                             .scroll = test::Scroll{.in = {"e2e_request_mgmt_scroll", "e2e_request_reports_scroll"},
                                                    .edge = test::Scroll::Edge::top}}};
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

TEST_F(FeatureRequestStaffPageTest, EveryStatusInTheServersOrderAndTheDialogMarksTheCurrentOne) {
  // One request for each known status, one without any and one with a status the page does not
  // know. Their order follows neither status nor title, so any sorting by the page would show.
  admin.setFeatureRequests(json::array({pageRequest("r1", "COMPLETED", "导出"), pageRequest("r2", std::nullopt, "夜间"),
                                        pageRequest("r3", "IN_PROGRESS", "听写"), pageRequest("r4", "REJECTED", "换肤"),
                                        pageRequest("r5", "VOTING", "排行"), pageRequest("r6", "WHATEVER", "未知")}));
  openRequests();
  EXPECT_EQ(router.top().path, "需求管理");
  EXPECT_EQ(test::labelText(screen.named("e2e_request_mgmt_page"), "e2e_app_bar_title"), "需求管理");
  EXPECT_EQ(column("e2e_request_card_", "_title"), (Strings{"导出", "夜间", "听写", "换肤", "排行", "未知"}));
  // A missing status reads the same as VOTING, while an unknown one is shown as the server wrote
  // it.
  EXPECT_EQ(column("e2e_request_card_", "_status_label"),
            (Strings{"已完成", "投票中", "开发中", "已拒绝", "投票中", "WHATEVER"}));
  // The colour follows the same rule: grey for the unknown status, the blue of voting for the
  // missing one.
  EXPECT_EQ(test::colourOf(screen.named("e2e_request_card_5_status_label")), "#9e9e9e");
  EXPECT_EQ(test::colourOf(screen.named("e2e_request_card_1_status_label")), "#2196f3");

  // No status: the check sits on 投票中, and choosing it still sends it.
  screen.click("e2e_request_card_1_status");
  screen.named("e2e_request_status_dialog");
  ui.settle();
  EXPECT_EQ(text("e2e_request_status_dialog_title"), "更改状态");
  EXPECT_NE(ui.find("e2e_request_status_VOTING_check"), nullptr);
  for (const char* other : {"IN_PROGRESS", "REJECTED", "COMPLETED"})
    EXPECT_EQ(ui.find(std::string("e2e_request_status_") + other + "_check"), nullptr) << other;
  // Choosing the status that already has the check is not skipped. For r2 this matters, as the
  // server holds no status for it yet.
  screen.click("e2e_request_status_VOTING");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::success).empty(); }, 8s));
  ui.settle();
  auto sent = server.requestsTo("/updateFeatureRequestStatus.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "PUT");
  // Card 1 is r2, the second in the server's order; the cards count from 0.
  EXPECT_EQ(sent[0].formValue("requestId"), "r2");
  EXPECT_EQ(sent[0].formValue("status"), "VOTING");
  EXPECT_EQ(sent[0].formValue("adminUserId"), "admin-1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"状态已更新"});
  EXPECT_EQ(text("e2e_request_card_1_status_label"), "投票中");

  // An unknown status marks nothing; 取消 sends nothing.
  screen.click("e2e_request_card_5_status");
  screen.named("e2e_request_status_dialog");
  ui.settle();
  for (const char* s : {"VOTING", "IN_PROGRESS", "REJECTED", "COMPLETED"})
    EXPECT_EQ(ui.find(std::string("e2e_request_status_") + s + "_check"), nullptr) << s;
  screen.click("e2e_request_status_cancel");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_request_status_dialog") == nullptr; }, 8s));
  // A tap outside neither.
  screen.click("e2e_request_card_3_status");
  screen.named("e2e_request_status_dialog");
  ui.settle();
  EXPECT_NE(ui.find("e2e_request_status_REJECTED_check"), nullptr);
  tapOutside("e2e_request_status_barrier");
  // Still the one request from the first dialog, after both the cancel button and the tap outside.
  EXPECT_EQ(server.requestsTo("/updateFeatureRequestStatus.do").size(), 1u);

  // Another status: the chip follows at once, without a list request.
  screen.click("e2e_request_card_2_status");
  screen.named("e2e_request_status_dialog");
  ui.settle();
  screen.click("e2e_request_status_COMPLETED");
  // The label is polled instead of the toast, since a success toast from the first change has
  // already been recorded.
  ASSERT_TRUE(test::waitFor([&] { return text("e2e_request_card_2_status_label") == "已完成"; }, 8s));
  EXPECT_EQ(server.requestsTo("/updateFeatureRequestStatus.do").size(), 2u);
  // The fake server's own record at index 2, which is r3, shows that the change arrived and was
  // not only drawn.
  EXPECT_EQ(admin.featureRequests()[2]["status"], "COMPLETED");
  EXPECT_EQ(requestLists(), 1u);
}

TEST_F(FeatureRequestStaffPageTest, TheCardsFallbacks) {
  // Has no title, content, votes or status, and its creator has a user name but no nickname.
  json bare = {{"id", "r1"}, {"createTime", "2024-12-31T23:30:00"}, {"creator", {{"id", "c1"}, {"userName", "bob"}}}};
  json full = pageRequest("r2", "VOTING", "生词本导出");
  admin.setFeatureRequests(json::array({bare, full}));
  openRequests();
  EXPECT_EQ(column("e2e_request_card_", "_title"), (Strings{"", "生词本导出"}));
  EXPECT_EQ(column("e2e_request_card_", "_creator"), (Strings{"匿名用户", "小r2"}));
  // The avatar falls back further than the name does: "bob" gives the letter B in upper case,
  // while the name beside it is 匿名用户. The user name itself is not shown.
  EXPECT_EQ(column("e2e_request_card_", "_avatar"), (Strings{"B", "小"}));
  EXPECT_EQ(column("e2e_request_card_", "_votes"), (Strings{"0", "2"}));
  // Half an hour before midnight on the last day of the year: a shift to a later time zone would
  // turn it into 2025-01-01.
  EXPECT_EQ(column("e2e_request_card_", "_date"), (Strings{"2024-12-31", "2024-03-01"}));
  EXPECT_EQ(column("e2e_request_card_", "_description"), (Strings{"", "描述 r2"}));
  EXPECT_TRUE(dynamic_cast<Gtk::Label&>(screen.named("e2e_request_card_1_description")).get_selectable());
}

TEST_F(FeatureRequestStaffPageTest, DeletingWaitsForTheDialogAndRefreshFetchesAgain) {
  admin.setFeatureRequests(json::array({pageRequest("r1", "VOTING", "导出"), pageRequest("r2", "VOTING", "夜间")}));
  openRequests();
  screen.click("e2e_request_card_0_delete");
  screen.named("e2e_request_delete_dialog");
  ui.settle();
  EXPECT_EQ(text("e2e_request_delete_dialog_title"), "确认删除");
  EXPECT_EQ(text("e2e_request_delete_text"),
            "确定要删除需求“导出”吗？删除后将同时删除相关的投票和举报记录，此操作不可恢复。");
  // Both ways out are tried, the tap outside and then the cancel button. The check that nothing
  // was sent comes after the two.
  tapOutside("e2e_request_delete_barrier");
  screen.click("e2e_request_card_0_delete");
  screen.named("e2e_request_delete_dialog");
  ui.settle();
  screen.click("e2e_request_delete_cancel");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_request_delete_dialog") == nullptr; }, 8s));
  EXPECT_TRUE(server.requestsTo("/deleteFeatureRequest.do").empty());
  EXPECT_EQ(cards("e2e_request_card_"), 2);

  screen.click("e2e_request_card_0_delete");
  screen.named("e2e_request_delete_dialog");
  ui.settle();
  screen.click("e2e_request_delete_confirm");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::success).empty(); }, 8s));
  ui.settle();
  EXPECT_EQ(toasts(ToastType::success), Strings{"删除成功"});
  ASSERT_EQ(server.requestsTo("/deleteFeatureRequest.do").size(), 1u);
  // The id travels in the query of the address here, while the status change sends its values as
  // form fields.
  EXPECT_EQ(server.requestsTo("/deleteFeatureRequest.do")[0].queryValue("requestId"), "r1");
  EXPECT_EQ(column("e2e_request_card_", "_title"), Strings{"夜间"});
  EXPECT_EQ(requestLists(), 1u) << "removed in place";

  // The refresh fetches again, without the spinner; the server's list now is empty.
  admin.setFeatureRequests(json::array());
  EXPECT_TRUE(screen.named("e2e_request_mgmt_refresh").get_sensitive());
  screen.click("e2e_request_mgmt_refresh");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_request_mgmt_empty") != nullptr; }, 8s));
  EXPECT_EQ(requestLists(), 2u);
  EXPECT_EQ(text("e2e_request_mgmt_empty_text"), "暂无需求");
  EXPECT_TRUE(toasts(ToastType::error).empty());
}

TEST_F(FeatureRequestStaffPageTest, AReportCardWithAndWithoutItsRequest) {
  const json r1 = pageRequest("r1", "VOTING", "导出");
  admin.setFeatureRequests(json::array({r1}));
  // Three reports with less and less in them: p1 is complete, p2 has no request and a reporter
  // without a name, p3 has only an id and a time.
  admin.addFeatureRequestReport({{"id", "p1"}, {"content", "广告"}, {"featureRequest", r1},
                                 {"reporter", {{"id", "u3"}, {"nickName", "小张"}}}, {"createTime", "2024-03-05T09:07:00"}});
  admin.addFeatureRequestReport({{"id", "p2"}, {"content", "重复的需求"}, {"reporter", {{"id", "u4"}}},
                                 {"createTime", "2024-03-06T18:30:00"}});
  admin.addFeatureRequestReport({{"id", "p3"}, {"createTime", "2024-03-07T00:00:00"}});
  openReports();
  EXPECT_EQ(router.top().path, "需求举报");  // the console card's title; the page has its own
  EXPECT_EQ(test::labelText(screen.named("e2e_request_reports_page"), "e2e_app_bar_title"), "需求墙举报管理");
  EXPECT_EQ(cards("e2e_report_card_"), 3);
  EXPECT_EQ(column("e2e_report_card_", "_reason"), (Strings{"广告", "重复的需求", ""}));
  // A reporter without a name and a missing reporter look the same, and with no name to take a
  // letter from the avatar shows a question mark.
  EXPECT_EQ(column("e2e_report_card_", "_reporter"), (Strings{"小张", "匿名用户", "匿名用户"}));
  EXPECT_EQ(column("e2e_report_card_", "_avatar"), (Strings{"小", "?", "?"}));
  EXPECT_EQ(column("e2e_report_card_", "_time"), (Strings{"2024-03-05 09:07", "2024-03-06 18:30", "2024-03-07 00:00"}));
  EXPECT_EQ(text("e2e_report_card_0_request_title"), "导出");
  EXPECT_EQ(text("e2e_report_card_0_request_description"), "描述 r1");
  EXPECT_NE(ui.find("e2e_report_card_0_delete"), nullptr);
  // Without its request a report offers nothing to delete, so the button is absent and not merely
  // disabled.
  for (const char* missing : {"e2e_report_card_1_request", "e2e_report_card_1_delete", "e2e_report_card_2_request"})
    EXPECT_EQ(ui.find(missing), nullptr) << missing;
  std::vector<std::string> shown;
  // Collects the texts inside card 1 alone. The heading 被举报的需求 stays although the request is
  // missing; only the delete label goes.
  test::DialogTestWindow::texts(screen.named("e2e_report_card_1"), shown);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "举报内容"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "被举报的需求"), shown.end());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "删除需求"), shown.end());
  EXPECT_FALSE(dynamic_cast<Gtk::Label&>(screen.named("e2e_report_card_0_reason")).get_selectable());
}

TEST_F(FeatureRequestStaffPageTest, DeletingAReportedRequestTakesAllItsReports) {
  const json r1 = pageRequest("r1", "VOTING", "导出");
  const json r2 = pageRequest("r2", "VOTING", "夜间");
  admin.setFeatureRequests(json::array({r1, r2}));
  // Three reports of r1 and one of r2, so one deletion has to take three cards and leave the
  // fourth.
  for (const char* id : {"p1", "p2", "p3"})
    admin.addFeatureRequestReport({{"id", id}, {"content", std::string("理由 ") + id}, {"featureRequest", r1},
                                   {"createTime", "2024-03-05T09:07:00"}});
  admin.addFeatureRequestReport(
      {{"id", "p4"}, {"content", "理由 p4"}, {"featureRequest", r2}, {"createTime", "2024-03-05T09:07:00"}});
  openReports();
  ASSERT_EQ(cards("e2e_report_card_"), 4);

  // Card 1 is p2, the middle report of r1: the deletion starts from one report but is aimed at the
  // request behind it.
  screen.click("e2e_report_card_1_delete");
  screen.named("e2e_request_delete_dialog");
  ui.settle();
  // The question does not name the title here, unlike the one on the requests page.
  EXPECT_EQ(text("e2e_request_delete_text"), "确定要删除这个需求吗？删除后将同时删除相关的投票和举报记录，此操作不可恢复。");
  tapOutside("e2e_request_delete_barrier");
  EXPECT_TRUE(server.requestsTo("/deleteFeatureRequest.do").empty());
  EXPECT_EQ(cards("e2e_report_card_"), 4);

  screen.click("e2e_report_card_1_delete");
  screen.named("e2e_request_delete_dialog");
  ui.settle();
  screen.click("e2e_request_delete_confirm");
  // This page fetches its list again after a deletion, where the requests page removes the card in
  // place. Both conditions are needed: the second request may be recorded before its answer is
  // drawn.
  ASSERT_TRUE(test::waitFor([&] { return reportLists() == 2 && cards("e2e_report_card_") == 1; }, 8s));
  ui.settle();
  EXPECT_EQ(server.requestsTo("/deleteFeatureRequest.do").at(0).queryValue("requestId"), "r1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"删除成功"});
  EXPECT_EQ(column("e2e_report_card_", "_reason"), Strings{"理由 p4"});

  // The refresh is always there; with nothing left the page says so.
  admin.setFeatureRequests(json::array());
  // Sets the answer of the report list itself, so the refresh gets an empty array whatever reports
  // the fake server still holds.
  admin.setFeatureRequestReportsAnswer(test::FakeReply::json(json::array()));
  screen.click("e2e_request_reports_refresh");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_request_reports_empty") != nullptr; }, 8s));
  EXPECT_EQ(text("e2e_request_reports_empty_text"), "暂无举报");
}

// The answer is shown before the next frame, not when the main loop has nothing else to do: a
// window that is always due for a redraw (its spinner turning on a slow machine) still leaves it.
TEST_F(FeatureRequestStaffPageTest, BothListsShowWhileTheWindowKeepsRedrawing) {
  const json r1 = pageRequest("r1", "VOTING", "导出");
  admin.setFeatureRequests(json::array({r1}));
  admin.addFeatureRequestReport({{"id", "p1"}, {"content", "广告"}, {"featureRequest", r1}, {"createTime", "2024-03-05T09:07:00"}});
  struct Case {
    int card;
    const char *list, *page, *spinner, *firstCard;
  };
  // The two pages run one after the other in the same window, each with its own list path, spinner
  // and first card.
  for (const Case& c : {Case{1, "/getAllFeatureRequests.do", "e2e_request_mgmt_page", "e2e_request_mgmt_loading",
                             "e2e_request_card_0"},
                        Case{2, "/getAllFeatureRequestReports.do", "e2e_request_reports_page",
                             "e2e_request_reports_loading", "e2e_report_card_0"}}) {
    SCOPED_TRACE(c.page);
    // Held before the page opens. Otherwise the answer could be shown before the redraw source
    // exists, and the test would pass without trying anything.
    server.hold(c.list);  // the answer comes once the window is busy
    logIn(test::FakeAdminServer::kTestAdminId, true);
    router.push("/admin");
    ui.settle();
    test::clickOn(ui.window, screen.named("e2e_admin_card_" + std::to_string(c.card)));
    // Seeing the spinner shows that the page is open and still waiting for its list.
    ASSERT_TRUE(test::waitFor([&] { return ui.find(c.spinner) != nullptr; }, 8s));
    {
      // Lives exactly as long as the wait: started before the answer is released and removed at
      // the end of the block, also when the assertion leaves the test early.
      BusyRedraw busy;
      server.release(c.list);
      ASSERT_TRUE(test::waitFor([&] { return ui.find(c.firstCard) != nullptr && !ui.find(c.spinner); }, 8s));
    }
    EXPECT_EQ(server.requestsTo(c.list).size(), 1u);
    // Back to the first page, so that the second case opens the console anew.
    router.go("/first");
    ui.settle();
  }
}

TEST_F(FeatureRequestStaffPageTest, ALearnerMeetsTheGate) {
  logIn("u1", false);
  // This name hides the fixture's driver inside the loop: here it is the registered name of a
  // page, so widgets are looked up through ui.
  for (const char* screen : {"FeatureRequestManagementWidget", "FeatureRequestReportManagementWidget"}) {
    SCOPED_TRACE(screen);
    // The pages are pushed directly, past the console, so it is their own builder that has to show
    // the gate.
    router.pushPage("staff", std::any(AdminScreens::builderFor(screen, "staff")));
    ui.settle();
    EXPECT_NE(ui.find("e2e_admin_no_permission"), nullptr);
    router.pop();
    ui.settle();
  }
  // Checked after both pages: the gate stops them before a list is asked for, not after the
  // answer.
  EXPECT_EQ(requestLists(), 0u);
  EXPECT_EQ(reportLists(), 0u);
}

TEST_F(FeatureRequestStaffPageTest, BothPagesInTheMidnightStyle) {
  const json r1 = pageRequest("r1", "IN_PROGRESS", "单词乱序练习");
  json anonymous = pageRequest("r2", std::nullopt, "夜间模式");
  // Neither a status nor a creator, so the pictures include the fallbacks for both.
  anonymous.erase("creator");
  admin.setFeatureRequests(json::array({r1, anonymous, pageRequest("r3", "WHATEVER", "未知状态")}));
  admin.addFeatureRequestReport({{"id", "p1"}, {"content", "这是广告"}, {"featureRequest", r1},
                                 {"reporter", {{"id", "u3"}, {"nickName", "小张"}}}, {"createTime", "2024-03-05T09:07:00"}});
  admin.addFeatureRequestReport({{"id", "p2"}, {"content", "与已有需求重复"}, {"createTime", "2024-03-06T18:30:00"}});
  // Set before the pages are built, so they are drawn in this style from the start.
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  openRequests();
  // The window's pixel is compared as one number with two hex digits each for red, green and blue,
  // so this is a grey with 2D in all three.
  EXPECT_EQ(cardPixel("e2e_request_card_0"), 0x2D2D2Du);
  EXPECT_EQ(test::colourOf(screen.named("e2e_request_card_0_title")), "#ffffff");
  test::saveSnapshot(ui.window, "request-management-midnight.png");
  screen.click("e2e_request_card_1_status");
  screen.named("e2e_request_status_dialog");
  ui.settle();
  test::saveSnapshot(ui.window, "request-status-dialog-midnight.png");
  tapOutside("e2e_request_status_barrier");
  // Leads back to the console, where the next card can be clicked without logging in again.
  router.pop();
  ui.settle();

  test::clickOn(ui.window, screen.named("e2e_admin_card_2"));
  // Waits for the second card, because the pixel is read from that one, the report without a
  // request.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_report_card_1") != nullptr; }, 8s));
  ui.settle();
  EXPECT_EQ(cardPixel("e2e_report_card_1"), 0x2D2D2Du);
  test::saveSnapshot(ui.window, "request-reports-midnight.png");
}

}  // namespace
}  // namespace vokra
