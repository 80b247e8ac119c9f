// The support desk's conversation over the real REST client and the fake admin server's message store,
// driven by clicks, long presses and key presses: a session card opens the learner's messages and
// marks them viewed (the card's badge gone on the way back), bubbles with quotes, screenshots, tags
// and the lamp, the action sheet, replies with screenshots picked through the source sheet and shrunk
// by the real codec, a located message tinted for 3 s, and a page closed while its answer is held.
#include "app/page/admin/feedback_management/advice_conversation_view.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <random>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/admin/feedback_management/advice_conversation_rows.h"
#include "app/page/admin/feedback_management/cleanup_dialog.h"
#include "app/page/admin/feedback_management/feedback_management_widget.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/widget/advice/image_shrink_gtk.h"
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
using Fields = std::vector<std::pair<std::string, std::string>>;

// These texts are compared with the paths the server recorded, so their spelling, "Lastest"
// included, has to stay as it is.
constexpr const char* kDeskConvList = "/getLastestMsgsBetweenUserAndSys.do";
constexpr const char* kDeskConvReply = "/replyAdvice.do";
constexpr const char* kDeskConvTag = "/setMsgTag.do";

// Read when used: the test environment fixes the time zone after static initialisation.
std::int64_t deskConvStartMs() { return DateTime::local(2026, 12, 1, 9, 0).millisecondsSinceEpoch(); }

// The `reply` flag sets both the type and the direction: the learner and the desk change places as
// sender and receiver. `minute` counts from 09:00, so minute 1 is shown as 09:01. A message counts
// as viewed unless the caller says otherwise, which keeps it out of the mark-viewed call.
json deskConvMsg(const std::string& id, int minute, bool reply, const std::string& content, bool viewed = true) {
  const json learner = {{"id", "u1"}, {"userName", "xm"}, {"nickName", "小明"}};
  const json desk = {{"id", "15118"}, {"userName", "sys"}};
  return {{"id", id},
          {"content", content},
          {"msgType", reply ? "AdviceReply" : "Advice"},
          {"fromUser", reply ? desk : learner},
          {"toUser", reply ? learner : desk},
          {"createTime", deskConvStartMs() + minute * 60000},
          {"viewed", viewed}};
}

// Only the unread count varies, since it is what the badge shows. The other totals are fixed and
// need not match the messages a test adds.
json deskConvSession(std::int64_t unread) {
  return {{"userId", "u1"},    {"userName", "xm"},       {"nickName", "小明"}, {"unviewedCount", unread},
          {"totalCount", 4},   {"requirementCount", 0},  {"lastContent", "hi"}, {"lastMsgType", "Advice"}};
}

// An image file: one colour, or noise that no compression shrinks below a megabyte.
std::string deskConvBmp(int w, int h, bool noise) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  if (noise) {
    // The fixed seed gives the same noise in each run, so the outcome of the shrinking does not
    // vary.
    std::mt19937 random(7);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The inner loop covers the three bytes of each pixel, and the stride skips any padding at the
    // end of a row.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) pixels[y * stride + x] = static_cast<guchar>(random());
  } else {
    gdk_pixbuf_fill(pixbuf, 0x1e88e5ff);
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", nullptr, nullptr);
  // The size is passed along because image data contains zero bytes, at which a plain C string
  // would end. The copy is made before the library's buffer is freed.
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// This picker answers from a script: each call to pickImages() uses up one batch of `answers`, and
// an empty script acts like a user who chose nothing.
class DeskConvPicker : public AdviceImagePicker {
 public:
  Task<std::optional<PickedImage>> takePhoto() override { co_return std::nullopt; }
  Task<std::vector<PickedImage>> pickImages(std::size_t maxCount) override {
    std::vector<PickedImage> next;
    if (!answers.empty()) {
      next = std::move(answers.front());
      answers.erase(answers.begin());
    }
    // A batch is cut to the number the caller still has room for, so the picker never returns more
    // than it was asked for.
    if (next.size() > maxCount) next.resize(maxCount);
    co_return next;
  }
  std::vector<std::vector<PickedImage>> answers;
};

Gtk::Window* deskConvSourceSheet() {
  // The source sheet is a toplevel window of its own and not a child of the desk's window, so it
  // is looked for among all toplevels. A hidden one does not count.
  for (auto* w : Gtk::Window::list_toplevels())
    if (w->get_name() == "e2e_advice_source_sheet" && w->get_visible()) return w;
  return nullptr;
}

class DeskConversationPageTest : public testing::Test {
 protected:
  void SetUp() override { logIn(test::FakeAdminServer::kTestAdminId, true); }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string("desk-conv-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    // The page goes first, while the servers and the user still exist, and the pause then lets
    // work that was already queued run out.
    closePage();
    test::settleWithin(100ms);
    Global::loggedInUser.reset();
    // The picture cache outlives a test, so it is emptied to keep one case's screenshots from
    // being shown in the next.
    WordImagePicture::clearCache();
  }
  void logIn(const std::string& id, bool admin) {
    auto u = std::make_shared<User>();
    u->id = id;
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // The desk page as its card pushes it, with the test's picker and the fake's image address.
  FeedbackManagementWidget& showDesk() {
    // The app's own wiring is kept except for two entries, so the requests, dialogs and toasts are
    // the real ones. Both replacements capture the fixture, which therefore has to outlive the
    // page.
    auto deps = feedbackManagementAppDeps(&askCleanupDays);
    deps.conversation.pickAndUpload = [this](std::size_t existing, AdviceImageSource source, std::string userId) {
      auto images = AdviceImages::appCollaborators();
      // Only the picker is scripted here. The shrinking is the real codec and the upload goes
      // through the app's collaborators to the fake server.
      images.picker = picker;
      images.shrink = &shrinkImageToPng;
      return AdviceImages::pickAndUpload(existing, source, std::move(userId), std::move(images));
    };
    deps.conversation.imageUrl = [this](std::string_view name) { return server.baseUrl() + "/img/" + std::string(name); };
    page = Gtk::make_managed<FeedbackManagementWidget>(std::make_shared<FeedbackManagementState>(std::move(deps)));
    ui.root.pack_start(*page, true, true);
    page->show();
    // The sessions are loaded asynchronously, and the cards a test taps exist only once that is
    // done.
    test::iterateUntil([&] { return !page->state().sessionsLoading(); }, 10s);
    ui.settle();
    // Typed keys need a focused window, so the focus is taken here once for the whole case.
    test::focusWindow(ui.window);
    return *page;
  }
  // A tap on the first session card; the press and release reach the list, which holds the window.
  void tapFirstCard() {
    Gtk::Widget& row = screen.named("e2e_session_0");
    Gtk::Widget& list = screen.named("e2e_feedback_sessions");
    int x = 0, y = 0;
    // The middle of the card is converted to the list's coordinates, because the click is sent to
    // the list and not to the row.
    ASSERT_TRUE(row.translate_coordinates(list, row.get_allocated_width() / 2, row.get_allocated_height() / 2, x, y));
    test::clickOn(ui.window, list, x, y);
  }
  // A tap on the learner's card, then the messages and the mark-viewed call.
  AdviceConversationView& openFirstCard() {
    tapFirstCard();
    // view() is null until the conversation is on screen, so it is tested first. The loading flag
    // then tells when the messages are there.
    test::iterateUntil([&] { return view() && !conv().loading(); }, 10s);
    ui.settle();
    return *view();
  }
  void closePage() {
    // Destroying the widget also takes it out of the window. The pointer is cleared so that
    // TearDown can call this again after a test that closed the page itself.
    if (page) gtk_widget_destroy(GTK_WIDGET(page->gobj()));
    page = nullptr;
  }
  AdviceConversationView* view() { return dynamic_cast<AdviceConversationView*>(ui.find("e2e_conversation_page")); }
  AdviceConversation& conv() { return page->state().conversation(); }
  Gtk::Widget& inRow(const std::string& msgId, const std::string& name) {
    Gtk::ListBoxRow* row = view()->rowOf(msgId);
    Gtk::Widget* w = row ? test::findWidget(*row, name) : nullptr;
    // An ASSERT cannot be used in a function that returns a reference, so a missing widget throws,
    // and the test framework reports that as a failure.
    if (!w) throw std::runtime_error("no " + name + " in the row of " + msgId);
    return *w;
  }
  // A press held until the action sheet is up, then the release.
  void longPress(Gtk::Widget& target) {
    const int x = target.get_allocated_width() / 2, y = target.get_allocated_height() / 2;
    // The path has a single point, so nothing is dragged. The callback keeps the button down until
    // the sheet appears, which is what turns the press into a long one.
    test::dragOn(ui.window, target, {{x, y}}, 1, [&](std::size_t i) {
      if (i == 0) test::iterateUntil([&] { return ui.find("e2e_desk_actions") != nullptr; }, 5s);
    });
    ui.settle();
  }
  void pickFromGallery() {
    screen.click("e2e_reply_pick");
    test::iterateUntil([] { return deskConvSourceSheet() != nullptr; }, 5s);
    Gtk::Window* sheet = deskConvSourceSheet();
    ASSERT_TRUE(sheet);
    Gtk::Widget* gallery = test::findWidget(*sheet, "e2e_advice_source_gallery");
    ASSERT_TRUE(gallery);
    // Both counts are noted before the click, because the pick may end in an upload or in an error
    // toast. The wait below accepts either, so the helper serves accepted and refused pictures
    // alike.
    const int before = admin.uploads();
    const auto errors = toasts(ToastType::error).size();
    test::clickOn(*sheet, *gallery);
    test::iterateUntil([&] { return deskConvSourceSheet() == nullptr; }, 5s);
    test::iterateUntil([&] { return admin.uploads() > before || toasts(ToastType::error).size() > errors; }, 15s);
    ui.settle();
  }
  std::string fieldText() { return static_cast<Gtk::TextView&>(screen.named("e2e_reply_field")).get_buffer()->get_text(); }
  static bool tinted(Gtk::Widget& row) { return row.get_style_context()->has_class("vokra-desk-row-highlight"); }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }
  std::vector<test::RecordedRequest> requests(const char* path) { return server.requestsTo(path); }

  test::FakeAppServer server;
  test::FakeAdminServer admin{server};
  test::FakeServerSession session{server};
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  FeedbackManagementWidget* page = nullptr;
  std::shared_ptr<DeskConvPicker> picker = std::make_shared<DeskConvPicker>();
};

TEST_F(DeskConversationPageTest, ACardOpensTheConversationMarksItViewedAndTheBadgeIsGoneOnTheWayBack) {
  // The picture's address is set up before the conversation opens, since the tile asks for it as
  // soon as it is shown.
  server.on("GET", "/img/shot-a.png", FakeReply::bytes(test::solidPng(300, 200, 0x43a047ff), "image/png"));
  admin.setAdviceSessions(json::array({deskConvSession(2)}));
  admin.addAdviceMessage(deskConvMsg("m1", 1, false, "单词发音不对", false));
  auto quoting = deskConvMsg("r2", 2, true, "已修复，谢谢反馈");
  quoting["quotedMsgId"] = "m1";
  quoting["quotedMsgType"] = "Advice";
  quoting["quotedContent"] = "单词发音不对";
  admin.addAdviceMessage(quoting);
  // The screenshot list travels inside the content, after a marker. The bubble must show only the
  // words before it, and the names in the brackets become picture tiles.
  auto tagged = deskConvMsg("m3", 3, false, "能加个夜间模式吗【报错图片】[\"shot-a.png\"]", false);
  tagged["tag"] = "需求";
  admin.addAdviceMessage(tagged);
  auto lost = deskConvMsg("m4", 4, false, "还有这个");
  // The quoted id belongs to no stored message and no quoted text is sent with it, which is the
  // case shown as "原消息已删除".
  lost["quotedMsgId"] = "gone";
  admin.addAdviceMessage(lost);
  showDesk();
  ASSERT_EQ(test::labelTexts(ui.window, "e2e_session_unread"), Strings{"2"});
  auto& v = openFirstCard();

  ASSERT_EQ(requests(kDeskConvList).size(), 1u);
  EXPECT_EQ(requests(kDeskConvList)[0].target, "/getLastestMsgsBetweenUserAndSys.do?user=u1&msgCount=200");
  test::iterateUntil([&] { return !requests("/setMsgsAsViewed.do").empty(); }, 5s);
  const auto viewed = requests("/setMsgsAsViewed.do");
  ASSERT_EQ(viewed.size(), 1u);
  // Only m1 and m3 were added as not viewed, so only their ids are sent. The reply and m4 are left
  // out.
  EXPECT_EQ(viewed[0].formFields(), (Fields{{"msgIds", "m1"}, {"msgIds", "m3"}, {"userId", "15118"}}));
  EXPECT_EQ(test::labelText(ui.window, "e2e_conversation_title"), "与 小明 的对话");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_text"), (Strings{"单词发音不对", "已修复，谢谢反馈", "能加个夜间模式吗", "还有这个"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_quote_text"), (Strings{"用户：单词发音不对", "原消息已删除"}));
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_tag"), Strings{"需求"});
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_time")[0], "2026-12-01 09:01");
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_user_initial").size(), 3u);
  EXPECT_EQ(test::findWidget(*v.rowOf("r2"), "e2e_desk_lamp"), nullptr) << "a reply has no lamp";
  EXPECT_NE(test::findWidget(*v.rowOf("r2"), "e2e_desk_admin_avatar"), nullptr);
  EXPECT_NE(test::findWidget(*v.rowOf("m3"), "e2e_desk_lamp_on"), nullptr);
  EXPECT_NE(test::findWidget(*v.rowOf("m1"), "e2e_desk_lamp_off"), nullptr);
  // The reply stands on the right, the learner's messages on the left.
  int lx = 0, ly = 0, rx = 0, ry = 0;
  inRow("m1", "e2e_desk_bubble").translate_coordinates(ui.window, 0, 0, lx, ly);
  inRow("r2", "e2e_desk_bubble").translate_coordinates(ui.window, 0, 0, rx, ry);
  EXPECT_LT(lx, 100);
  EXPECT_GT(rx, 300);
  auto* tile = dynamic_cast<WordImagePicture*>(&inRow("m3", "e2e_desk_image_tile"));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->get_allocated_width(), 140);
  test::iterateUntil([&] { return tile->state() != WordImagePicture::State::loading; }, 5s);
  EXPECT_EQ(tile->state(), WordImagePicture::State::loaded);
  // The list glides to its end after opening. Waiting until it rests keeps the rows still for the
  // picture and for the click that follows.
  test::iterateUntil([&] { return v.distanceToEnd() <= 1 && !v.gliding(); }, 5s);
  ui.settle();
  ui.snapshot("desk-conversation.png");

  screen.click(inRow("m3", "e2e_desk_image_0"));
  EXPECT_NE(ui.find("e2e_msg_image_preview"), nullptr) << "a tap opens the picture large";
  ui.snapshot("desk-conversation-preview.png");
  test::clickOn(ui.window, screen.named("e2e_msg_image_preview"), 3, 3);  // beside the picture
  ui.settle();
  EXPECT_EQ(ui.find("e2e_msg_image_preview"), nullptr);

  screen.click("e2e_conversation_back");
  EXPECT_EQ(page->state().view(), AdviceView::sessions);
  // Going back fetches the sessions a second time. The fake was told of the viewed messages, so
  // the count of 2 it started with no longer produces a badge.
  test::iterateUntil([&] { return requests("/getAdviceSessions.do").size() == 2; }, 5s);
  ui.settle();
  EXPECT_TRUE(test::labelTexts(ui.window, "e2e_session_unread").empty()) << "the learner's messages are viewed now";
}

TEST_F(DeskConversationPageTest, RepliesGoWithTheirScreenshotsAndQuoteAndEnterDoesNotSend) {
  server.on("GET", "/img/advice-1.png", FakeReply::bytes(test::solidPng(240, 160, 0x1e88e5ff), "image/png"));
  admin.setAdviceSessions(json::array({deskConvSession(0)}));
  admin.addAdviceMessage(deskConvMsg("m1", 1, false, "同步好像卡住了"));
  showDesk();
  auto& v = openFirstCard();

  screen.click("e2e_reply_field");
  test::typeKeys(ui.window, "   ");
  screen.click("e2e_reply_send");
  test::settleWithin(200ms);
  EXPECT_TRUE(requests(kDeskConvReply).empty()) << "blanks send nothing";

  // The braces hold one batch with one picture in it: 2400 by 1200 pixels of a single colour,
  // which shrinks easily.
  picker->answers = {{{deskConvBmp(2400, 1200, false), "wide.bmp"}}};
  pickFromGallery();
  ASSERT_EQ(conv().pendingImages().size(), 1u);
  EXPECT_NE(ui.find("e2e_reply_pending_0"), nullptr);
  ui.snapshot("desk-reply-pending.png");
  screen.click("e2e_reply_field");
  test::pressKey(ui.window, GDK_KEY_End);
  // The three blanks typed earlier are still in the field, because the refused send did not clear
  // it. They are removed so that the next reply has a picture and no text.
  for (int i = 0; i < 3; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  EXPECT_EQ(fieldText(), "");
  screen.click("e2e_reply_send");
  test::iterateUntil([&] { return requests(kDeskConvReply).size() == 1 && !conv().sending(); }, 10s);
  // A reply without text still needs content, so "【截图】" stands in for it, and the uploaded name
  // travels as a JSON list in its own field.
  EXPECT_EQ(requests(kDeskConvReply)[0].formFields(),
            (Fields{{"content", "【截图】"}, {"toUserId", "u1"}, {"adminUserId", test::FakeAdminServer::kTestAdminId},
                    {"imageFiles", "[\"advice-1.png\"]"}}));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_reply_pending"), nullptr) << "the strip goes after the reply";
  ASSERT_EQ(conv().messages().size(), 2u);

  longPress(inRow("m1", "e2e_desk_bubble"));
  EXPECT_NE(ui.find("e2e_desk_actions_quote"), nullptr);
  EXPECT_NE(ui.find("e2e_desk_actions_tag"), nullptr);
  EXPECT_NE(ui.find("e2e_desk_actions_delete"), nullptr);
  ui.snapshot("desk-actions.png");
  screen.click("e2e_desk_actions_quote");
  EXPECT_EQ(test::labelText(ui.window, "e2e_reply_target_text"), "正在回复：同步好像卡住了");
  EXPECT_EQ(test::labelText(ui.window, "e2e_reply_hint"), "回复选中的那条消息...");
  screen.click("e2e_reply_field");
  test::typeKeys(ui.window, "ok");
  test::pressKey(ui.window, GDK_KEY_Return);
  test::typeKeys(ui.window, "2");
  test::settleWithin(200ms);
  EXPECT_EQ(fieldText(), "ok\n2") << "Enter starts a new line";
  EXPECT_EQ(requests(kDeskConvReply).size(), 1u);
  ui.snapshot("desk-reply-quote.png");
  screen.click("e2e_reply_send");
  test::iterateUntil([&] { return requests(kDeskConvReply).size() == 2 && !conv().sending(); }, 10s);
  // This reply names the quoted message and has no picture field, which shows that the screenshot
  // of the first reply was not kept for the second.
  EXPECT_EQ(requests(kDeskConvReply)[1].formFields(),
            (Fields{{"content", "ok\n2"}, {"toUserId", "u1"}, {"adminUserId", test::FakeAdminServer::kTestAdminId},
                    {"replyToId", "m1"}}));
  ui.settle();
  EXPECT_EQ(fieldText(), "");
  EXPECT_EQ(ui.find("e2e_reply_target"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_reply_hint"), "回复这个用户...");
  test::iterateUntil([&] { return v.distanceToEnd() <= 1 && !v.gliding(); }, 5s);
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_quote_text"), Strings{"用户：同步好像卡住了"});

  // A staff reply's sheet offers only deletion; the press lands on its screenshot.
  ui.snapshot("desk-replies.png");
  longPress(inRow("reply-1", "e2e_desk_image_0"));
  EXPECT_EQ(ui.find("e2e_desk_actions_quote"), nullptr);
  EXPECT_EQ(ui.find("e2e_desk_actions_tag"), nullptr);
  screen.click("e2e_desk_actions_delete");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_title"), "删除消息");
  EXPECT_EQ(test::labelText(ui.window, "e2e_confirm_text"),
            "确定要删除该条消息吗？此操作不可撤销。如果它已经被回复引用，需要先删除引用它的回复。");
  screen.click("e2e_confirm_ok");
  // There were three messages, m1 and two replies, so two remain. The wait covers both the toast
  // and the shorter list.
  test::iterateUntil([&] { return !toasts(ToastType::success).empty() && conv().messages().size() == 2; }, 10s);
  EXPECT_EQ(toasts(ToastType::success), Strings{"删除成功"});
  EXPECT_EQ(requests("/deleteMsg.do").size(), 1u);
}

TEST_F(DeskConversationPageTest, AFourthScreenshotAndAnIncompressibleOneAreRefusedWithTheirTexts) {
  admin.setAdviceSessions(json::array({deskConvSession(0)}));
  admin.addAdviceMessage(deskConvMsg("m1", 1, false, "截图看这里"));
  showDesk();
  openFirstCard();
  // The noise takes 1400 x 1400 x 3 = 5880000 bytes uncompressed. Random bytes hardly compress, so
  // it stays above the 1 MB limit.
  picker->answers = {{{deskConvBmp(1400, 1400, true), "noise.bmp"}}};
  pickFromGallery();
  EXPECT_EQ(toasts(ToastType::error), Strings{"图片「noise.bmp」压缩后仍然超过 1MB，请换一张"});
  EXPECT_EQ(admin.uploads(), 0);
  // Three batches of two, one and one pictures: the first two picks reach the limit of three, and
  // the last pick is the one refused.
  picker->answers = {{{deskConvBmp(200, 100, false), "a.bmp"}, {deskConvBmp(200, 100, false), "b.bmp"}},
                     {{deskConvBmp(200, 100, false), "c.bmp"}},
                     {{deskConvBmp(200, 100, false), "d.bmp"}}};
  pickFromGallery();
  pickFromGallery();
  ASSERT_EQ(conv().pendingImages().size(), 3u);
  EXPECT_NE(ui.find("e2e_reply_pending_2"), nullptr);
  pickFromGallery();
  // The noise picture's error is still in the list, so the newest one is compared.
  EXPECT_EQ(toasts(ToastType::error).back(), "最多只能发 3 张截图");
  EXPECT_EQ(admin.uploads(), 3);
  // Removing the first picture moves the others down, so positions 0 and 1 stay and position 2
  // disappears.
  screen.click("e2e_reply_pending_remove_0");
  test::iterateUntil([&] { return conv().pendingImages().size() == 2; }, 5s);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_reply_pending_2"), nullptr);
}

TEST_F(DeskConversationPageTest, TheLampNeedsTheAdminRoleAndTogglesTheTag) {
  admin.addAdviceMessage(deskConvMsg("m1", 1, false, "希望支持导出"));
  logIn("learner-1", false);
  showDesk();
  AdviceSessionVo learner;
  learner.userId = "u1";
  learner.nickName = "小明";
  // No session list was set up for this case, so there is no card to tap and the conversation is
  // opened through the state.
  page->state().openConversation(learner);
  test::iterateUntil([&] { return view() && !conv().loading(); }, 10s);
  ui.settle();
  screen.click(inRow("m1", "e2e_desk_lamp"));
  test::iterateUntil([&] { return !toasts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(toasts(ToastType::error), Strings{"权限不足"});
  EXPECT_TRUE(requests(kDeskConvTag).empty());

  // The user changes while the same page stays open. The lamp works on the next tap, so the role
  // is read at each tap and not when the page is built.
  logIn(test::FakeAdminServer::kTestAdminId, true);
  screen.click(inRow("m1", "e2e_desk_lamp"));
  test::iterateUntil([&] { return requests(kDeskConvTag).size() == 1 && !toasts(ToastType::success).empty(); }, 5s);
  EXPECT_EQ(requests(kDeskConvTag)[0].formValue("tag"), "需求");
  ui.settle();
  EXPECT_NE(test::findWidget(*view()->rowOf("m1"), "e2e_desk_lamp_on"), nullptr);
  EXPECT_EQ(test::labelTexts(ui.window, "e2e_desk_tag"), Strings{"需求"});
  screen.click(inRow("m1", "e2e_desk_lamp"));
  test::iterateUntil([&] { return requests(kDeskConvTag).size() == 2 && toasts(ToastType::success).size() == 2; }, 5s);
  EXPECT_EQ(requests(kDeskConvTag)[1].formValue("tag"), std::nullopt) << "no tag field takes the tag off";
  EXPECT_EQ(toasts(ToastType::success), (Strings{"已标记为需求", "已取消需求标记"}));
  ui.settle();
  EXPECT_NE(test::findWidget(*view()->rowOf("m1"), "e2e_desk_lamp_off"), nullptr);
}

TEST_F(DeskConversationPageTest, ALocatedMessageIsTintedForThreeSecondsAndAnOlderOneEndsAtTheBottom) {
  for (int i = 0; i < 60; ++i)
    admin.addAdviceMessage(deskConvMsg("m" + std::to_string(i), i, i % 4 == 3, "第 " + std::to_string(i) + " 条"));
  showDesk();
  AdviceSessionVo learner;
  learner.userId = "u1";
  learner.nickName = "小明";
  auto& c = conv();
  // The clock starts before the conversation is opened, so the measured time includes the loading.
  // The tint can only begin later, and 2900 ms leaves 100 ms for timer tolerance.
  const auto located = std::chrono::steady_clock::now();
  // The opening is started without being awaited, so the test can watch the highlight come and go
  // while it runs the loop.
  engine::detach(c.openAt(learner, "m20"));
  test::iterateUntil([&] { return view() && c.highlighted() == "m20"; }, 10s);
  auto& v = *view();
  test::iterateUntil([&] { return v.rowOf("m20") && tinted(*v.rowOf("m20")); }, 5s);
  Gtk::ListBoxRow& row = *v.rowOf("m20");
  int x = 0, y = 0;
  // The 360 ms glide ends there, however slowly the machine paints.
  test::iterateUntil([&] {
    row.translate_coordinates(ui.window, 0, 0, x, y);
    return !v.gliding() && std::abs(y - 120) <= 8;
  }, 5s);
  EXPECT_NEAR(y, 120, 8) << "the message stands 120 pixels below the top";
  EXPECT_TRUE(tinted(row));
  ui.snapshot("desk-located-tinted.png");
  test::iterateUntil([&] { return !tinted(row); }, 10s);
  EXPECT_GE(std::chrono::steady_clock::now() - located, 2900ms);
  ui.settle();
  ui.snapshot("desk-located-plain.png");

  // No message has the id "older", so there is nothing to highlight. The user gets the notice, and
  // the list goes to its end as in an ordinary opening.
  test::runUntilComplete(c.load(*c.session(), std::string("older")));
  EXPECT_EQ(toasts(ToastType::info), Strings{AdviceConversation::kOlderThanLatest});
  test::iterateUntil([&] { return v.distanceToEnd() <= 1 && !v.gliding(); }, 5s);
  EXPECT_LE(v.distanceToEnd(), 1);
  EXPECT_FALSE(c.highlighted());
}

TEST_F(DeskConversationPageTest, ClosingThePageWhileTheConversationIsHeldLeavesNothingBehind) {
  admin.setAdviceSessions(json::array({deskConvSession(1)}));
  admin.addAdviceMessage(deskConvMsg("m1", 1, false, "hi", false));
  // The answer is held back before the page exists, so the conversation is sure to be still
  // loading when the page is closed.
  server.hold(kDeskConvList);
  showDesk();
  tapFirstCard();
  test::iterateUntil([&] { return !requests(kDeskConvList).empty(); }, 5s);
  EXPECT_NE(ui.find("e2e_conversation_loading"), nullptr);
  // The page owns its state through a shared pointer. This second owner keeps the state alive
  // after the page is destroyed, so that its messages can be read at the end.
  auto state = page->state().shared_from_this();
  closePage();
  // The answer is let go only after the page is gone. It must then cause no toast, mark nothing as
  // viewed and add no message to the state that is still held.
  server.release(kDeskConvList);
  test::settleWithin(500ms);
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_TRUE(requests("/setMsgsAsViewed.do").empty());
  EXPECT_TRUE(state->conversation().messages().empty());
}

}  // namespace
}  // namespace vokra
