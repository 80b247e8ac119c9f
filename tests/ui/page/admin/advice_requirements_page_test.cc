// The support desk's requirement view over the real REST client and the fake admin server, driven by
// clicks: the chip loads the list, the cards of both sources with their badges and texts, the wall
// request's dialog, the empty hint, a refused advice list, and an advice card that opens its
// learner's conversation at the tagged message.
#include "app/page/admin/feedback_management/advice_requirements_view.h"

#include <gtest/gtest.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/feedback_management/advice_conversation_view.h"
#include "app/page/admin/feedback_management/cleanup_dialog.h"
#include "app/page/admin/feedback_management/feedback_management_widget.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/widget/word_image_picture.h"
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
using test::FakeReply;
using Strings = std::vector<std::string>;

// Each test fills the fake server first, then builds the desk, clicks the requirements chip and
// reads the cards back through their widget names. The fixture owns the servers, the window and
// the logged-in admin, and its helpers depend on order: the page must be shown before the chip is
// chosen, and the chip before a card is tapped. All seeded times count minutes from one local
// start, 09:00 on 20 November 2026, so card order and displayed times can be worked out by hand.
std::int64_t deskReqStartMs() { return DateTime::local(2026, 11, 20, 9, 0).millisecondsSinceEpoch(); }

// The id is repeated in the content, so a card reading "消息 m2" can be traced to its message. The
// tag key is left out entirely for an untagged message.
json deskReqMsg(const std::string& id, const std::string& user, const std::string& nick, int minute, bool tagged) {
  json m = {{"id", id},
            {"content", "消息 " + id},
            {"msgType", "Advice"},
            {"fromUser", {{"id", user}, {"userName", user}, {"nickName", nick}}},
            {"toUser", {{"id", "15118"}, {"userName", "sys"}}},
            {"createTime", deskReqStartMs() + minute * 60000},
            {"viewed", true}};
  if (tagged) m["tag"] = "需求";
  return m;
}

// Keys in extra are merged over the id and the time, so an empty object gives a request with no
// title, content, status or votes.
json deskReqWall(const std::string& id, int minute, json extra) {
  json w = {{"id", id}, {"createTime", deskReqStartMs() + minute * 60000}};
  w.update(extra);
  return w;
}

class DeskRequirementsPageTest : public testing::Test {
 protected:
  void SetUp() override {
    auto u = std::make_shared<User>();
    u->id = test::FakeAdminServer::kTestAdminId;
    u->isAdmin = true;
    Global::loggedInUser = u;
  }
  void TearDown() override {
    // The failure picture has to be taken while the page still exists, so it comes before the
    // destroy call.
    if (HasFailure())
      ui.snapshot(std::string("desk-req-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    // The pointer is still null when a test ends before showDesk has run.
    if (page) gtk_widget_destroy(GTK_WIDGET(page->gobj()));
    // Work still queued in the main loop gets to run before the logged-in user is cleared.
    test::settleWithin(100ms);
    Global::loggedInUser.reset();
    WordImagePicture::clearCache();
  }
  // The page pointer set here is what chooseRequirements and the conversation test read, so this
  // comes first in each test. Waiting for the sessions keeps their load from overlapping the chip
  // click.
  void showDesk() {
    page = Gtk::make_managed<FeedbackManagementWidget>(
        std::make_shared<FeedbackManagementState>(feedbackManagementAppDeps(&askCleanupDays)));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return !page->state().sessionsLoading(); }, 10s);
    ui.settle();
  }
  void chooseRequirements() {
    test::clickOn(ui.window, screen.named("e2e_feedback_views_chip_requirements"));
    test::iterateUntil([&] { return !page->state().requirements().loading(); }, 10s);
    ui.settle();
  }
  // A card's tap reaches its list, which holds the window.
  void tapCard(int index) {
    // Indexes count from zero in display order, so 4 is the last of five cards.
    Gtk::Widget& row = screen.named("e2e_requirement_" + std::to_string(index));
    Gtk::Widget& list = screen.named("e2e_requirements_list");
    int x = 0, y = 0;
    // The row's centre is converted to list coordinates because the click is sent to the list. A
    // row 60 pixels high that starts 240 below the list's top gives y = 270. A failed assertion
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(row.translate_coordinates(list, row.get_allocated_width() / 2, row.get_allocated_height() / 2, x, y));
    test::clickOn(ui.window, list, x, y);
    ui.settle();
  }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  // Declaration order matters: admin and session take a reference to server, and screen takes the
  // window of ui, so each is built after what it uses and destroyed before it.
  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  FeedbackManagementWidget* page = nullptr;
};

TEST_F(DeskRequirementsPageTest, TheChipLoadsBothSourcesNewestFirstWithTheirBadgesAndTheWallDialog) {
  admin.addAdviceMessage(deskReqMsg("m1", "u1", "小明", 10, true));
  admin.addAdviceMessage(deskReqMsg("m2", "u2", "小红", 30, true));
  // This untagged message at minute 31 would sit between w1 and m2 if it were listed; the five
  // expected cards leave it out.
  admin.addAdviceMessage(deskReqMsg("m3", "u2", "小红", 31, false));
  // By minute the cards run w1 (40), m2 (30), w2 (20), m1 (10), w3 (5), which mixes the two
  // sources.
  admin.setFeatureRequests(json::array({
      deskReqWall("w1", 40, {{"title", "导出 PDF"}, {"voteCount", 1}, {"status", "COMPLETED"}}),
      deskReqWall("w2", 20, {{"content", std::string(50, 'a') + std::string(40, 'b')}, {"voteCount", 0}}),
      deskReqWall("w3", 5, json::object()),
  }));
  showDesk();
  EXPECT_TRUE(server.requestsTo("/getAdviceRequirements.do").empty()) << "not loaded when the page opens";
  chooseRequirements();
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_source"), (Strings{"需求墙", "客服会话", "需求墙", "客服会话", "需求墙"}));
  // Only the three wall cards carry a status. w2 and w3 send none and read as open for voting.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_status"), (Strings{"已完成", "投票中", "投票中"}));
  // One vote shows a label; zero votes on w2 and a missing count on w3 show nothing.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_votes"), Strings{"1 票"});
  // w2 has no title, so its content is used: 90 characters are cut to 80, the 50 a's and 30 of the
  // b's, plus an ellipsis.
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_text"),
            (Strings{"导出 PDF", "消息 m2", std::string(50, 'a') + std::string(30, 'b') + "…", "消息 m1", ""}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_user"), (Strings{"未知用户", "小红", "未知用户", "小明", "未知用户"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_link"),
            (Strings{"去需求墙处理 ›", "回到那条消息 ›", "去需求墙处理 ›", "回到那条消息 ›", "去需求墙处理 ›"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_time")[0], "11-20 09:40");
  ui.snapshot("desk-requirements.png");

  // The last card is w3, whose missing title and content bring out the dialog's two fallback
  // texts.
  tapCard(4);
  EXPECT_EQ(test::labelText(ui.window, "e2e_wall_request_title"), "需求");
  EXPECT_EQ(test::labelText(ui.window, "e2e_wall_request_content"), "（无详细描述）");
  EXPECT_EQ(test::labelText(ui.window, "e2e_wall_request_note"), "这条来自需求墙，请在「需求墙管理」里改状态与查看投票。");
  ui.snapshot("desk-wall-request.png");
  test::clickOn(ui.window, screen.named("e2e_wall_request_ok"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_wall_request_dialog"), nullptr);
}

TEST_F(DeskRequirementsPageTest, NoRequirementsShowTheLampAndTheHint) {
  showDesk();
  chooseRequirements();
  EXPECT_EQ(test::labelText(ui.window, "e2e_requirements_empty_title"), "还没有标记需求");
  EXPECT_EQ(test::labelText(ui.window, "e2e_requirements_empty_hint"),
            "在会话详情里点消息旁的灯图标（或长按消息）即可标为需求");
  ui.snapshot("desk-requirements-empty.png");
}

TEST_F(DeskRequirementsPageTest, ARefusedAdviceListShowsItsToastAndTheWallCards) {
  // The refusal covers the advice source alone, so the wall cards must still appear, ordered by
  // minutes 3, 2, 1.
  admin.setAdviceRequirementsAnswer(FakeReply::failedResult("FAIL", "x"));
  admin.setFeatureRequests(json::array({deskReqWall("w1", 1, {{"title", "一"}}), deskReqWall("w2", 2, {{"title", "二"}}),
                                        deskReqWall("w3", 3, {{"title", "三"}})}));
  showDesk();
  chooseRequirements();
  EXPECT_EQ(toasts(ToastType::error), Strings{"x"});
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_requirement_text"), (Strings{"三", "二", "一"}));
}

TEST_F(DeskRequirementsPageTest, AnAdviceCardOpensTheLearnersConversationAtItsMessage) {
  // Only m12 is tagged, which makes it card 0, and it lies mid-conversation, so landing on the
  // first or last message would not pass.
  for (int i = 0; i < 30; ++i) admin.addAdviceMessage(deskReqMsg("m" + std::to_string(i), "u7", "小李", i, i == 12));
  showDesk();  // the learner has no session in the list
  chooseRequirements();
  tapCard(0);
  // Both conditions are needed: the view has to switch to the detail, and the conversation has to
  // finish loading before its rows can be looked up.
  test::iterateUntil([&] { return page->state().view() == AdviceView::detail && !page->state().conversation().loading(); },
                     10s);
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_conversation_title"), "与 小李 的对话");
  auto* view = dynamic_cast<AdviceConversationView*>(&screen.named("e2e_conversation_page"));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->rowOf("m12"), nullptr);
  EXPECT_TRUE(view->rowOf("m12")->get_style_context()->has_class("vokra-desk-row-highlight"));
  ui.snapshot("desk-requirement-located.png");

  test::clickOn(ui.window, screen.named("e2e_conversation_back"));
  ui.settle();
  // The conversation was opened from the requirements, yet back does not return there.
  EXPECT_EQ(page->state().view(), AdviceView::sessions) << "back leads to the sessions";
}

}  // namespace
}  // namespace vokra
