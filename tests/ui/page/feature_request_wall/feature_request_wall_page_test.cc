// The feature request wall over the real REST client and the fake admin server, driven by real
// clicks and keys: voting with the memory per user and the server's refusal, a new request from the
// "已完成" tab, reports, and deletion by learners, staff and an admin the server does not know; and
// the light and dark pictures with the create dialog open.
#include "app/page/feature_request_wall/feature_request_wall_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/feature_request_wall/feature_request_wall_dialogs.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/startup/screen_wiring.h"
#include "app/widget/line_icon.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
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

// Builds one request in the shape the server sends. The id also feeds the description and the
// creator, so "r1" gives the content "描述 r1", the creator id "c-r1" and the nickname "小r1". The
// category is fixed to VOCABULARY, which the tests use when they need a category with no match.
json wallRequest(const std::string& id, const std::string& title, int votes, const std::string& time,
                 const std::string& status = "VOTING") {
  return {{"id", id},          {"title", title},      {"content", "描述 " + id}, {"status", status},
          {"category", "VOCABULARY"}, {"voteCount", votes}, {"createTime", time},
          {"creator", {{"id", "c-" + id}, {"nickName", "小" + id}}}};
}

// Each test logs a user in and then calls show(), which builds a page for whoever is logged in at
// that moment. Calling show() again stands for a new visit: the page is new, while the fake
// servers, the preferences and the recorded toasts carry on from before.
class FeatureRequestWallPageTest : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.set_default_size(760, 860);
    // r1 has more votes and r2 is newer, so sorting by votes and sorting by time give different
    // orders.
    admin.setFeatureRequests(json::array({wallRequest("r1", "单词乱序", 3, "2024-03-01T10:00:00"),
                                          wallRequest("r2", "夜间模式", 1, "2024-03-02T10:00:00")}));
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("wall-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    close();
    // The logged-in user is global, so it is cleared here to keep the next test from inheriting
    // it.
    Global::loggedInUser.reset();
  }
  // Replaces the global user with one that has only an id and the admin flag. The flag is what
  // this device believes. The server judges by the id it is sent, and the deletion test depends on
  // the two disagreeing.
  void logIn(const std::string& id, bool isAdmin = false) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = isAdmin;
    Global::loggedInUser = u;
  }
  FeatureRequestWallPage& show() {
    // Any earlier page goes first, so a second call never leaves two walls in the window with the
    // same widget names.
    close();
    auto deps = featureRequestWallAppDeps();
    // The app's own dependencies are used, with the real delete dialog set as the confirmation, so
    // deletion can be driven by clicks.
    deps.confirmDelete = &showDeleteFeatureRequestDialog;
    page = Gtk::make_managed<FeatureRequestWallPage>(FeatureRequestWallState::create(std::move(deps)));
    ui.root.pack_start(*page, true, true);
    page->show();
    // EXPECT is used because ASSERT returns without a value, which a function returning a
    // reference cannot do. A load that does not finish is therefore recorded and the test goes on.
    EXPECT_TRUE(test::waitFor([&] { return !page->state().loading(); }, 8s));
    ui.settle();
    test::focusWindow(ui.window);
    return *page;
  }
  void close() {
    // show() calls this before the first page exists, hence the check for null. The pointer is
    // cleared after the page is discarded so that nothing reaches a removed widget.
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }
  // The card showing `title`, as "e2e_feature_wall_card_<i>".
  std::string cardOf(const std::string& title) {
    for (int i = 0; i < 20; ++i) {
      const std::string name = "e2e_feature_wall_card_" + std::to_string(i);
      // Cards are numbered from 0 without gaps, so the first missing number means the end of the
      // list.
      if (!ui.find(name)) break;
      if (label(name + "_title") == title) return name;
    }
    // The failure is recorded without stopping the test, and the returned name belongs to no card.
    ADD_FAILURE() << "no card " << title;
    return "e2e_feature_wall_card_none";
  }
  // Toasts pile up over the whole test, across users and pages, so the expected lists and counts
  // include those from earlier steps.
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  // The icon drawn beside the label `name` (the face of a chip or pill).
  std::string iconBeside(const std::string& name) {
    // Goes up to the label's parent and returns the name of the first image among its children.
    // The result is empty when the label is missing or has no icon beside it.
    Gtk::Widget* l = ui.find(name);
    if (!l || !l->get_parent()) return "";
    for (auto* child : dynamic_cast<Gtk::Container*>(l->get_parent())->get_children())
      if (auto* image = dynamic_cast<Gtk::Image*>(child)) return shownIconName(*image);
    return "";
  }

  // The order of these members matters: `admin` and `session` are built from `server`, and
  // `screen` from the window of `ui`, so each must come after what it uses.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::PrefsHome prefs;
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  FeatureRequestWallPage* page = nullptr;
};

TEST_F(FeatureRequestWallPageTest, AVoteCountsOnceAndIsRememberedPerUser) {
  logIn("u1");
  show();
  const std::string card = cardOf("单词乱序");
  EXPECT_EQ(label(card + "_vote_label"), "投票");
  EXPECT_EQ(label(card + "_vote_count"), "3");
  // The pill's thumb, the hot sort's flame and the voting chip's ballot box.
  EXPECT_EQ(iconBeside(card + "_vote_label"), "thumb_up_outlined");
  EXPECT_EQ(iconBeside("e2e_feature_wall_sort_label"), "local_fire_department");
  EXPECT_EQ(iconBeside(card + "_status"), "how_to_vote");
  screen.click(card + "_vote");
  // The vote is answered asynchronously, so the test waits for the label to change. The card is
  // looked up by its title again each time, because its number depends on the current order.
  ASSERT_TRUE(test::waitFor([&] { return label(cardOf("单词乱序") + "_vote_label") == "已投"; }, 5s));
  EXPECT_EQ(label(cardOf("单词乱序") + "_vote_count"), "4");
  EXPECT_EQ(iconBeside(cardOf("单词乱序") + "_vote_label"), "thumb_up") << "filled once voted";
  const auto votes = server.requestsTo("/voteFeatureRequest.do");
  ASSERT_EQ(votes.size(), 1u);
  EXPECT_EQ(votes[0].formValue("requestId"), "r1");
  EXPECT_EQ(votes[0].formValue("userId"), "u1");
  // The single request is the load made by show(). The count went from 3 to 4 on the page itself.
  EXPECT_EQ(server.requestsTo("/getAllFeatureRequests.do").size(), 1u) << "the count rises without a reload";
  // The key ends with the user's id and the value lists the ids voted for, which is what keeps one
  // learner's votes apart from another's.
  EXPECT_EQ(Prefs::getStringList("voted_feature_requests_u1"), std::optional<Strings>(Strings{"r1"}));
  EXPECT_EQ(toasts(ToastType::success), Strings{"投票成功"});

  // The second click is answered from the remembered list, so the learner gets a notice while the
  // number of vote requests stays at 1.
  screen.click(cardOf("单词乱序") + "_vote");
  EXPECT_EQ(toasts(ToastType::info), Strings{"您已经为此需求投过票了"});
  EXPECT_EQ(server.requestsTo("/voteFeatureRequest.do").size(), 1u) << "a known vote sends nothing";

  // Another learner on the same device has not voted.
  logIn("u2");
  // The new page belongs to u2, and the vote was stored under u1's key, so the pill offers a vote
  // again.
  show();
  EXPECT_EQ(label(cardOf("单词乱序") + "_vote_label"), "投票");
}

TEST_F(FeatureRequestWallPageTest, TheServersRefusalOfASecondVoteIsRemembered) {
  logIn("u1");
  show();
  screen.click(cardOf("夜间模式") + "_vote");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::success).empty(); }, 5s));
  // As on another device: the server knows the vote, this device does not.
  EXPECT_TRUE(test::runUntilComplete(Prefs::write("voted_feature_requests_u1", Strings{})));
  // The new page reads the emptied list, so it offers the vote, but the count comes from the
  // server and already includes the first one: 1 + 1 = 2.
  show();
  const std::string card = cardOf("夜间模式");
  EXPECT_EQ(label(card + "_vote_label"), "投票");
  EXPECT_EQ(label(card + "_vote_count"), "2");
  // With nothing remembered the click does reach the server, which refuses it. The learner must
  // see the same notice as for a known vote and not an error.
  screen.click(card + "_vote");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::info).empty(); }, 5s));
  ui.settle();
  EXPECT_EQ(toasts(ToastType::info), Strings{"您已经为此需求投过票了"});
  // After the refusal the pill turns to voted, the count stays at 2 and r2 is back in the stored
  // list, so the next click needs no request.
  EXPECT_EQ(label(cardOf("夜间模式") + "_vote_label"), "已投");
  EXPECT_EQ(label(cardOf("夜间模式") + "_vote_count"), "2");
  EXPECT_EQ(Prefs::getStringList("voted_feature_requests_u1"), std::optional<Strings>(Strings{"r2"}));
  EXPECT_TRUE(toasts(ToastType::error).empty());
}

TEST_F(FeatureRequestWallPageTest, ANewRequestFromTheCompletedTab) {
  logIn("u1");
  show();
  // Both seeded requests are VOTING and VOCABULARY, so this tab with this category is empty. The
  // choices are made on purpose: later checks show which of them a new request resets and which it
  // leaves.
  screen.click("e2e_feature_wall_tab_3");
  screen.click("e2e_feature_wall_category_INTERACTION");
  EXPECT_TRUE(ui.find("e2e_feature_wall_empty") != nullptr);
  screen.click("e2e_feature_wall_create");
  screen.named("dismiss_create_dialog");
  ui.settle();

  // Spaces alone are no title: the dialog stays and nothing is sent.
  screen.typeInto("e2e_create_request_title", "   ");
  screen.click("e2e_create_request_submit");
  EXPECT_EQ(toasts(ToastType::info), Strings{"请填写需求标题"});
  EXPECT_NE(ui.find("dismiss_create_dialog"), nullptr);

  // The title ends with a space and the description has spaces on both sides, and the form values
  // below must arrive without them.
  screen.typeInto("e2e_create_request_title", "导出生词本 ");
  screen.typeInto("e2e_create_request_description", "  可以导出为表格  ");
  screen.click("e2e_create_request_category_INTERACTION");
  screen.click("e2e_create_request_submit");
  // The dialog closes only some time after the click, so its disappearance is the sign that the
  // submission has gone through.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("dismiss_create_dialog") == nullptr; }, 5s));
  ui.settle();
  const auto created = server.requestsTo("/createFeatureRequest.do");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].formValue("title"), "导出生词本");
  EXPECT_EQ(created[0].formValue("content"), "可以导出为表格");
  EXPECT_EQ(created[0].formValue("category"), "INTERACTION");
  EXPECT_EQ(created[0].formValue("userId"), "u1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"提交成功，感谢你的建议！"});
  // One load came from show() and the second follows the creation, unlike a vote, which does not
  // reload the list.
  EXPECT_EQ(server.requestsTo("/getAllFeatureRequests.do").size(), 2u);
  EXPECT_EQ(label("e2e_feature_wall_sort_label"), "最新");
  // The sort moves to newest and the category goes back to ALL, so neither can hide the request
  // just made.
  EXPECT_EQ(page->state().category(), "ALL");
  EXPECT_EQ(page->state().tab(), 3) << "the tab stays";

  // The new request is voting: it shows under the first tab, newest first.
  screen.click("e2e_feature_wall_tab_0");
  EXPECT_EQ(label("e2e_feature_wall_card_0_title"), "导出生词本");
  EXPECT_EQ(label("e2e_feature_wall_card_0_category"), "游戏互动");
}

TEST_F(FeatureRequestWallPageTest, AReportIsSentTrimmedAndClosesTheDialog) {
  logIn("u1");
  show();
  screen.click(cardOf("单词乱序") + "_report");
  screen.named("dismiss_report_dialog");
  ui.settle();
  EXPECT_EQ(label("e2e_report_request_title"), "单词乱序");
  // An empty reason is stopped on the device: the notice appears and the dialog stays open for
  // another try.
  screen.click("e2e_report_request_submit");
  EXPECT_EQ(toasts(ToastType::info), Strings{"请填写举报原因"});
  EXPECT_NE(ui.find("dismiss_report_dialog"), nullptr);
  screen.typeInto("e2e_report_request_reason", " 广告 ");
  screen.click("e2e_report_request_submit");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("dismiss_report_dialog") == nullptr; }, 5s));
  // The report is read from what the fake server stored, so this covers the trimming as well as
  // the ids that went with it.
  const auto reports = admin.featureRequestReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].requestId, "r1");
  EXPECT_EQ(reports[0].content, "广告");
  EXPECT_EQ(reports[0].userId, "u1");
  EXPECT_EQ(toasts(ToastType::success), Strings{"举报成功"});
}

TEST_F(FeatureRequestWallPageTest, OnlyAdminsDelete) {
  logIn("u1");
  show();
  EXPECT_EQ(ui.find(cardOf("单词乱序") + "_delete"), nullptr) << "a learner sees no 删除";
  // A learner has no button to press, so the state is called directly. It must refuse by itself,
  // before any dialog opens.
  test::runUntilComplete(page->state().deleteRequest("r1"));
  EXPECT_EQ(toasts(ToastType::error), Strings{"权限不足"});
  EXPECT_EQ(ui.find("dismiss_delete_dialog"), nullptr);

  // An admin of this device the server does not count as staff.
  logIn("u9", true);
  show();
  screen.click(cardOf("单词乱序") + "_delete");
  screen.click("e2e_delete_request_confirm");
  // The toasts carry over, so the learner's refusal above is the first error and the server's
  // answer to u9 is the second.
  ASSERT_TRUE(test::waitFor([&] { return toasts(ToastType::error).size() == 2; }, 5s));
  EXPECT_EQ(toasts(ToastType::error).back(), "需要管理员权限");
  // The only deletion request is u9's, which also proves that the learner's attempt sent nothing.
  // Here the user travels in the query string and not in the form.
  ASSERT_EQ(server.requestsTo("/deleteFeatureRequest.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/deleteFeatureRequest.do")[0].queryValue("adminUserId"), "u9");

  // This id is the one the fake server accepts as an admin, so the device and the server now
  // agree.
  logIn(test::FakeAdminServer::kTestAdminId, true);
  show();
  const std::string card = cardOf("单词乱序");
  screen.click(card + "_delete");
  EXPECT_TRUE(ui.showsText("确定要删除需求“单词乱序”吗？删除后将同时删除相关的投票和举报记录。"));
  // The point (10, 10) lies near the corner of the barrier, away from the dialog in the middle, so
  // the tap counts as a cancel. The total stays at u9's one request.
  test::clickOn(ui.window, screen.named("dismiss_delete_dialog"), 10, 10);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("dismiss_delete_dialog") == nullptr; }, 5s));
  ui.settle();
  EXPECT_EQ(server.requestsTo("/deleteFeatureRequest.do").size(), 1u) << "a barrier tap sends nothing";

  screen.click(cardOf("单词乱序") + "_delete");
  screen.click("e2e_delete_request_confirm");
  ASSERT_TRUE(test::waitFor([&] { return !toasts(ToastType::success).empty(); }, 5s));
  ui.settle();
  EXPECT_EQ(toasts(ToastType::success), Strings{"需求已删除"});
  // One of the two seeded requests is left, and the remaining card moves up to number 0.
  EXPECT_EQ(admin.featureRequests().size(), 1u);
  EXPECT_EQ(label("e2e_feature_wall_card_0_title"), "夜间模式");
  EXPECT_EQ(ui.find("e2e_feature_wall_card_1"), nullptr);
}

TEST_F(FeatureRequestWallPageTest, LightAndDarkWithTheCreateDialog) {
  logIn("u1");
  std::vector<unsigned> cardPixels;
  for (auto style : {AppThemeStyle::emerald, AppThemeStyle::midnight}) {
    // The style is set before show(), so each round draws a page built under its own look.
    DarkMode::instance().setThemeStyle(style);
    show();
    auto& card = screen.named("e2e_feature_wall_card_0");
    int x = 0, y = 0;
    // The sample point is 30 pixels in from the card's right edge and 12 down from its top. It is
    // turned into window coordinates because the pixel is read from the window.
    card.translate_coordinates(ui.window, card.get_allocated_width() - 30, 12, x, y);
    cardPixels.push_back(test::pixelAt(ui.window, x, y));
    screen.click("e2e_feature_wall_create");
    screen.named("dismiss_create_dialog");
    ui.settle();
    // The window is 760 wide, so this shows that the dialog keeps its own limit of 390 and does
    // not stretch with the window.
    EXPECT_LE(screen.named("e2e_create_request_dialog").get_allocated_width(), 390);
    test::saveSnapshot(ui.window, style == AppThemeStyle::emerald ? "wall-create-light.png" : "wall-create-dark.png");
    test::pressKey(ui.window, GDK_KEY_Escape);
    // The dialog must be gone before the next round, which replaces the page underneath it.
    ASSERT_TRUE(test::waitFor([&] { return ui.find("dismiss_create_dialog") == nullptr; }, 5s));
  }
  // Adds the three channels, giving 0 to 765. The margin of 150 below therefore means a difference
  // of about 50 per channel on average.
  auto luminance = [](unsigned rgb) {
    return test::colourChannel(rgb, 16) + test::colourChannel(rgb, 8) + test::colourChannel(rgb, 0);
  };
  EXPECT_GT(luminance(cardPixels[0]), luminance(cardPixels[1]) + 150) << "the dark cards are darker";
}

}  // namespace
}  // namespace vokra
