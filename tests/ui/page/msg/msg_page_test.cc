// The messages page over the fake app server, driven by clicks and key presses: a guest's empty page
// and login prompt, screenshots picked through the source sheet and shrunk by the real codec, a typed
// message with line breaks and the glide to the new message, a conversation of 9999 messages built
// only where it is seen, and the look of a conversation with a quote, pictures and an unread reply.
#include "app/page/msg/msg_page.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>

#include "app/page/msg/msg_rows.h"
#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/widget/advice/image_shrink_gtk.h"
#include "tests/integration/services/user/user_test_base.h"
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

// The fake server answers by path, so these must match the app's requests letter for letter, odd
// spelling included.
constexpr const char* kMsgScreenListPath = "/getLastestMsgsBetweenUserAndSys.do";
constexpr const char* kMsgScreenSendPath = "/sendAdvice.do";
constexpr const char* kMsgScreenUploadPath = "/uploadImg.do";

// Read when used: the test environment fixes the time zone after static initialisation.
std::int64_t msgScreenStartMs() { return DateTime::local(2026, 12, 1, 9, 0).millisecondsSinceEpoch(); }

json msgScreenPerson(const std::string& id, const std::string& name) { return {{"id", id}, {"userName", name}}; }

// One message as the server lists it. A reply swaps sender and receiver and changes the type;
// otherwise it goes from u1 to sys. The minute counts from 09:00, so 20 shows as 09:20. Messages
// count as read unless viewed is false.
json msgScreenJson(const std::string& id, int minute, bool reply, const std::string& content, bool viewed = true) {
  return {{"id", id},
          {"content", content},
          {"msgType", reply ? "AdviceReply" : "Advice"},
          {"fromUser", reply ? msgScreenPerson("15118", "sys") : msgScreenPerson("u1", "u1")},
          {"toUser", reply ? msgScreenPerson("u1", "u1") : msgScreenPerson("15118", "sys")},
          {"createTime", msgScreenStartMs() + minute * 60000},
          {"viewed", viewed}};
}

// Every third message is a reply, those with i % 3 == 2, and they lie one minute apart. With 30
// messages that makes 20 from the learner and 10 replies; the last of 9999, number 9998, is a
// reply too.
json msgScreenConversation(int n) {
  json all = json::array();
  for (int i = 0; i < n; ++i)
    all.push_back(msgScreenJson("m" + std::to_string(i), i, i % 3 == 2, "第 " + std::to_string(i) + " 条：单词的发音和释义"));
  return all;
}

// An image file of one colour; BMP, which costs nothing to encode.
std::string msgScreenBmp(int w, int h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pixbuf, 0x2e7d32ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", nullptr, nullptr);
  // The size is passed because BMP data contains zero bytes, which would end a plain C string
  // early.
  std::string out(buffer, size);
  // The caller owns both the saved buffer and the pixbuf, and each has its own way of being
  // released.
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// Decodes the bytes to learn the picture's real width and height, whatever its file name says.
// Bytes that are no picture give 0 x 0, which matches no expected size.
std::pair<int, int> msgScreenPictureSize(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader still owns this pixbuf, so its size has to be read before the loader is released.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> wh = p ? std::pair{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : std::pair{0, 0};
  g_object_unref(loader);
  return wh;
}

// Stands in for the system's file dialog: each gallery pick takes the next prepared answer, in
// order, and a pick with none left returns no pictures. Taking a photo gives nothing.
class MsgScreenPicker : public AdviceImagePicker {
 public:
  Task<std::optional<PickedImage>> takePhoto() override { co_return std::nullopt; }
  // The limit passed in is ignored, so this picker never shortens an answer; keeping to the
  // maximum is left to the code that calls it.
  Task<std::vector<PickedImage>> pickImages(std::size_t) override {
    std::vector<PickedImage> next;
    if (!answers.empty()) {
      next = std::move(answers.front());
      answers.erase(answers.begin());
    }
    co_return next;
  }
  // One outer entry per pick, holding the pictures chosen in that pick.
  std::vector<std::vector<PickedImage>> answers;
};

// The sheet is a window of its own, so it is looked for among the toplevels and not inside the
// page's window. A hidden one counts as closed, and null means that none is open.
Gtk::Window* openMsgSourceSheet() {
  for (auto* w : Gtk::Window::list_toplevels())
    if (w->get_name() == "e2e_advice_source_sheet" && w->get_visible()) return w;
  return nullptr;
}

// Runs the real page against the fake server. A test logs in and sets the server's answers first,
// then calls show(), which waits for the first load; after that it drives the page by clicks and
// keys. Only navigation, the picker and the address of pictures are replaced.
class MsgScreen : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    // Defaults for a page with no messages. A test that needs something else registers the same
    // path again, and the later answer counts.
    server.on("GET", kMsgScreenListPath, FakeReply::json(json::array()));
    server.on("PUT", "/setMsgsAsViewed.do", FakeReply::result(true));
    server.on("POST", kMsgScreenSendPath, FakeReply::result(nullptr));
    // Numbers the files in the order they arrive, shot-1.png, shot-2.png and so on, so a test can
    // tell from a name which upload it came from.
    server.on("POST", kMsgScreenUploadPath, [this](const test::RecordedRequest&) {
      return FakeReply::result("shot-" + std::to_string(++uploads) + ".png");
    });
  }
  void TearDown() override {
    // Taken before the page is closed, while there is still something to see.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    closePage();
    // Closing the page can still send a request, such as the one that marks messages as read, so
    // it gets a moment before the base class takes its setup down.
    test::settleWithin(50ms);
    test::UserFileTest::TearDown();
  }

  void loggedInAs(const std::string& id) {
    auto u = userRow(id);
    // The page takes the first character of this name as the letter on the learner's avatar, which
    // the conversation test checks.
    u.nickName = "小明";
    logIn(u);
  }
  MsgPageState::Collaborators collaborators() {
    // Starts from the app's own set and replaces three entries, so everything else behaves as it
    // does in the app.
    auto c = MsgPageState::Collaborators::app();
    // Only records the location; no router runs here, so the page stays open after a push.
    c.push = [this](const std::string& location) { pushes.push_back(location); };
    c.pickAndUpload = [this](std::size_t pending, AdviceImageSource source, std::string userId) {
      auto images = AdviceImages::appCollaborators();
      images.picker = picker;
      // The real shrinking stays in use, so the sizes the upload test finds are those the app
      // would send.
      images.shrink = &shrinkImageToPng;
      return AdviceImages::pickAndUpload(pending, source, std::move(userId), std::move(images));
    };
    c.imageBaseUrl = [this] { return server.baseUrl() + "/"; };
    return c;
  }
  // As the router closes a page.
  void closePage() {
    // The page is managed by its container, so it is destroyed through GTK and not deleted.
    // Clearing the pointer lets TearDown call this again after a test has closed the page itself.
    if (page) gtk_widget_destroy(GTK_WIDGET(page->gobj()));
    page = nullptr;
  }
  MsgPage& show() {
    page = Gtk::make_managed<MsgPage>(MsgPageState::create(collaborators()),
                                      MsgPage::Options{.assetsDir = VOKRA_BUNDLE_DIR "/assets"});
    ui.root.pack_start(*page, true, true);
    page->show();
    // Loading starts with the page, so the answers for the list have to be registered before
    // show() is called.
    test::waitFor([&] { return page->state().loaded(); }, 10s, "the first load");
    ui.settle();
    // Typed keys reach the field only while this window is the active one.
    test::focusWindow(ui.window);
    return *page;
  }
  // The pick button, then "从相册选择" in the sheet, then the upload's end.
  void pickFromGallery() {
    screen.click("e2e_msg_pick");
    test::waitFor([] { return openMsgSourceSheet() != nullptr; }, 5s, "the source sheet");
    Gtk::Window* sheet = openMsgSourceSheet();
    ASSERT_TRUE(sheet);
    Gtk::Widget* gallery = test::findWidget(*sheet, "e2e_advice_source_gallery");
    ASSERT_TRUE(gallery);
    test::clickOn(*sheet, *gallery);
    // The sheet closes before the upload is over, so waiting for the sheet alone would let a test
    // look at the pending pictures too early.
    test::waitFor([&] { return openMsgSourceSheet() == nullptr && !page->state().picking(); }, 10s, "the end of the pick");
    ui.settle();
  }
  std::string fieldText() { return static_cast<Gtk::TextView&>(screen.named("e2e_msg_field")).get_buffer()->get_text(); }
  Strings toasts(ToastType type) { return session.toasts().texts(type); }

  test::DialogTestWindow ui;
  // The driver does not wait after a click, so each test waits for the effect it expects or
  // settles the window itself. It refers to ui.window and so is declared after ui.
  test::ScreenDriver screen{ui.window, {.afterClick = test::AfterClick::nothing}};
  MsgPage* page = nullptr;
  // Shared with the collaborators handed to each pick, so the test can refill the answers while
  // the page keeps using the same picker.
  std::shared_ptr<MsgScreenPicker> picker = std::make_shared<MsgScreenPicker>();
  Strings pushes;
  // Atomic, so the server's handler can add to it while the test reads it.
  std::atomic<int> uploads{0};
};

TEST_F(MsgScreen, AGuestSeesTheEmptyPageAndIsAskedToLogInBeforeSending) {
  loggedInAs("guest");
  show();
  EXPECT_EQ(ui.find("e2e_msg_loading"), nullptr);
  EXPECT_EQ(test::labelText(screen.named("e2e_msg_empty"), "e2e_msg_empty_title"), "还没有消息");
  EXPECT_EQ(test::labelText(screen.named("e2e_msg_empty"), "e2e_msg_empty_text"), "留下你的宝贵建议，我们会认真对待");
  EXPECT_EQ(test::labelText(*page, "e2e_page_title"), "意见建议");
  EXPECT_NE(ui.find("e2e_msg_hint"), nullptr) << "输入您的意见建议...";

  screen.click("e2e_msg_field");
  test::typeKeys(ui.window, "hello");
  EXPECT_EQ(fieldText(), "hello");
  EXPECT_EQ(ui.find("e2e_msg_hint"), nullptr);
  screen.click("e2e_msg_send");
  Gtk::Widget& prompt = screen.named("e2e_msg_login_prompt");
  ui.settle();  // the card has stopped moving in
  EXPECT_EQ(test::labelText(prompt, "e2e_msg_login_title"), "温馨提示");
  EXPECT_EQ(test::labelText(prompt, "e2e_msg_login_text"),
            "当前处于游客模式，登录后方可提交意见并接收客服回复。\n\n是否前往登录？");
  ui.snapshot("msg-guest-prompt.png");
  screen.click("e2e_msg_login_go");
  test::waitFor([&] { return !pushes.empty(); }, 5s, "the push of /login");
  ui.settle();  // the closed prompt's layer leaves the window with the next frame
  // Compares the whole list, so a second push would fail as well as a wrong one.
  EXPECT_EQ(pushes, Strings{"/login"});
  EXPECT_EQ(fieldText(), "hello") << "the text stays";

  screen.click("e2e_msg_pick");
  test::waitFor([&] { return !toasts(ToastType::info).empty(); }, 5s, "the info toast");
  EXPECT_EQ(toasts(ToastType::info), Strings{"登录后才能发送截图"});
  EXPECT_EQ(openMsgSourceSheet(), nullptr);
  // Counts every path: for a guest the page must not even ask for the list of messages.
  EXPECT_EQ(server.requestCount(), 0u);
}

// A clicked field shows that it will take the keys by its outline in the primary colour, and keeps
// showing it while another window is active (the caret goes with the window's focus); a click on the
// pick button takes the focus and the outline away.
TEST_F(MsgScreen, AClickedFieldShowsItHoldsTheFocusUntilAnotherControlTakesIt) {
  loggedInAs("guest");
  show();
  Gtk::Widget& frame = screen.named("e2e_msg_field_frame");
  auto& field = screen.named("e2e_msg_field");
  // The alpha byte is cut off, because the pixel read back from the screen is compared by its red,
  // green and blue only.
  const unsigned primary = AppThemeConfig::of(DarkMode::instance().themeStyle()).primary.argb & 0xFFFFFF;
  // The middle of the frame's top edge, away from the caret and the hint.
  const auto edge = [&] {
    // Lets the window redraw first; otherwise the pixel could still show the state before the
    // click.
    ui.settle();
    return test::pixelAt(frame, frame.get_allocated_width() / 2, 0);
  };
  const unsigned unfocused = edge();
  // If the outline had the primary colour from the start, the checks after the click would pass
  // without the focus doing anything.
  ASSERT_FALSE(test::coloursNear(unfocused, primary));

  screen.click("e2e_msg_field");
  test::waitFor([&] { return field.is_focus(); }, 5s, "the field's focus");
  EXPECT_TRUE(test::coloursNear(edge(), primary)) << std::hex << edge();

  // Takes the active state away from the page's window. Inside that window the field remains the
  // focus widget, and the outline is meant to follow this and not the window's state.
  Gtk::Window other;
  other.set_default_size(80, 80);
  test::focusWindow(other);
  test::waitFor([&] { return !ui.window.has_toplevel_focus(); }, 5s, "another active window");
  EXPECT_TRUE(test::coloursNear(edge(), primary)) << "the mark stays while another window is active: " << std::hex << edge();
  other.hide();

  test::focusWindow(ui.window);
  // For a guest this button only brings up a message, so no sheet opens and the focus simply moves
  // from the field to the button.
  screen.click("e2e_msg_pick");
  test::waitFor([&] { return !field.is_focus(); }, 5s, "the focus leaving the field");
  EXPECT_EQ(edge(), unfocused);
}

// With the source sheet open, a click on the page outside it (here on the text field) closes it
// without a pick, wherever on the page the press lands.
TEST_F(MsgScreen, AClickOnThePageOutsideTheSourceSheetClosesIt) {
  loggedInAs("u1");
  show();
  // The field handles presses itself and the title is a plain label, so the two cover both kinds
  // of place. The second round also shows that the sheet can be opened again after being closed
  // this way.
  for (const char* outside : {"e2e_msg_field", "e2e_page_title"}) {
    SCOPED_TRACE(outside);
    screen.click("e2e_msg_pick");
    test::waitFor([] { return openMsgSourceSheet() != nullptr; }, 5s, "the source sheet");
    ui.settle();
    test::clickOn(ui.window, screen.named(outside));
    test::waitFor([&] { return openMsgSourceSheet() == nullptr && !page->state().picking(); }, 5s, "the sheet closing");
    EXPECT_EQ(uploads, 0) << "nothing was picked";
    EXPECT_TRUE(page->state().pendingImages().empty());
  }
}

TEST_F(MsgScreen, PickedScreenshotsAreShrunkUploadedAndSentWithTheMessage) {
  loggedInAs("u1");
  show();
  // One group for each call of pickFromGallery below: two pictures, then one, then the one that
  // goes over the limit.
  picker->answers = {{{msgScreenBmp(3000, 1500), "wide.bmp"}, {msgScreenBmp(1064, 1920), "tall.bmp"}}, {{msgScreenBmp(200, 100), "small.bmp"}},
                     {{msgScreenBmp(200, 100), "fourth.bmp"}}};
  pickFromGallery();
  auto sent = server.requestsTo(kMsgScreenUploadPath);
  ASSERT_EQ(sent.size(), 2u);
  // The longer side becomes 1080 and the other keeps the proportion: 1500 x 1080 / 3000 = 540, and
  // 1064 x 1080 / 1920 = 598.5, rounded to 599.
  const std::vector<std::pair<const char*, std::pair<int, int>>> expected = {{"wide.bmp", {1080, 540}},
                                                                             {"tall.bmp", {599, 1080}}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto* file = sent[i].part("file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename, expected[i].first);
    // Bytes 1 to 3 of a PNG file spell its name, so this shows the picture was encoded anew
    // although it keeps its .bmp file name.
    EXPECT_EQ(file->content.substr(1, 3), "PNG");
    EXPECT_EQ(msgScreenPictureSize(file->content), expected[i].second) << expected[i].first;
  }
  EXPECT_NE(ui.find("e2e_msg_pending_1"), nullptr);
  pickFromGallery();
  EXPECT_NE(ui.find("e2e_msg_pending_2"), nullptr);
  ui.snapshot("msg-pending-screenshots.png");

  // Three are pending already. The sheet still opens, and the refusal comes after the choice, as a
  // toast and without an upload.
  pickFromGallery();
  EXPECT_EQ(toasts(ToastType::error), Strings{"最多只能发 3 张截图"});
  EXPECT_EQ(uploads, 3);

  // Removes shot-1.png. The others move up one place, so the badge with index 2 disappears
  // although the picture it showed is still pending.
  screen.click("e2e_msg_pending_remove_0");
  test::waitFor([&] { return page->state().pendingImages().size() == 2; }, 5s, "the badge removal");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_msg_pending_2"), nullptr);

  screen.click("e2e_msg_send");
  // The server has the request before the page has dealt with the answer, so both are waited for.
  test::waitFor([&] { return server.requestsTo(kMsgScreenSendPath).size() == 1 && !page->state().sending(); }, 10s, "the send");
  // With no text typed, a fixed word stands in as the content. The files are sent as a JSON array
  // in the order in which they were left.
  EXPECT_EQ(server.requestsTo(kMsgScreenSendPath)[0].formFields(),
            (Fields{{"content", "【截图】"}, {"clientType", "linux"}, {"imageFiles", "[\"shot-2.png\",\"shot-3.png\"]"}}));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_msg_pending"), nullptr) << "the strip goes with the sent screenshots";
  EXPECT_EQ(toasts(ToastType::info), Strings{"发送成功"});
}

TEST_F(MsgScreen, EnterStartsANewLineAndASentMessageGlidesIntoView) {
  loggedInAs("u1");
  server.on("GET", kMsgScreenListPath, FakeReply::json(msgScreenConversation(30)));
  show();
  ASSERT_EQ(page->list().rowCount(), 30);
  EXPECT_LE(page->distanceToEnd(), 1) << "the conversation opens at its newest end";
  EXPECT_TRUE(page->list().isRealised(29));
  EXPECT_FALSE(page->list().isRealised(0));

  screen.click("e2e_msg_field");
  test::typeKeys(ui.window, "line1");
  test::pressKey(ui.window, GDK_KEY_Return);
  test::typeKeys(ui.window, "line2");
  EXPECT_EQ(fieldText(), "line1\nline2");
  // The delay keeps the page in its sending state long enough for the spinner and the disabled
  // buttons to be seen.
  server.on("POST", kMsgScreenSendPath, FakeReply::result(nullptr).after(200ms));
  auto longer = msgScreenConversation(30);
  longer.push_back(msgScreenJson("m30", 40, false, "line1\nline2"));
  // Set before the click, because the page fetches the list again after sending and must then find
  // the new message in it.
  server.on("GET", kMsgScreenListPath, FakeReply::json(longer));
  screen.click("e2e_msg_send");
  test::waitFor([&] { return ui.find("e2e_msg_sending") != nullptr; }, 5s, "the send spinner");
  EXPECT_FALSE(screen.named("e2e_msg_send").get_sensitive());
  EXPECT_FALSE(screen.named("e2e_msg_pick").get_sensitive());

  // The glide lasts only a moment, so it is remembered once seen. Waiting just for gliding() to be
  // false would succeed before the glide had begun.
  bool glided = false;
  test::waitFor([&] {
        glided = glided || page->gliding();
        return page->list().rowCount() == 31 && glided && !page->gliding();
      }, 10s, "the glide");
  ui.settle();
  EXPECT_LE(page->distanceToEnd(), 1);
  EXPECT_TRUE(page->list().isRealised(30));
  EXPECT_EQ(test::labelText(*page->list().rowWidget(30), "e2e_msg_text"), "line1\nline2");
  EXPECT_EQ(server.requestsTo(kMsgScreenSendPath)[0].formFields()[0], (std::pair<std::string, std::string>{"content", "line1\nline2"}));
  EXPECT_EQ(fieldText(), "");
  EXPECT_TRUE(screen.named("e2e_msg_send").get_sensitive());

  // Closing the page is what sends the read marking, in one request for all the messages shown.
  closePage();
  test::waitFor([&] { return !server.requestsTo("/setMsgsAsViewed.do").empty(); }, 5s, "the read marking");
  const auto marked = server.requestsTo("/setMsgsAsViewed.do");
  ASSERT_EQ(marked.size(), 1u);
  // 30 messages from the first load and the new one make 31 ids, and userId is the 32nd field.
  EXPECT_EQ(marked[0].formFields().size(), 32u) << "31 ids and the user";
  EXPECT_EQ(marked[0].formValue("userId"), "u1");
}

TEST_F(MsgScreen, NineThousandNineHundredNinetyNineMessagesAreBuiltOnlyWhereSeen) {
  loggedInAs("u1");
  server.on("GET", kMsgScreenListPath, FakeReply::json(msgScreenConversation(9999)));
  show();
  auto& list = page->list();
  ASSERT_EQ(list.rowCount(), 9999);
  EXPECT_LE(page->distanceToEnd(), 1);
  EXPECT_TRUE(list.isRealised(9998));
  EXPECT_FALSE(list.isRealised(0));
  // Only rows near the visible part get widgets, so the count has to stay small however long the
  // conversation is.
  EXPECT_LT(list.realisedCount(), 40);
  EXPECT_EQ(test::labelText(*list.rowWidget(9998), "e2e_msg_text"), "第 9998 条：单词的发音和释义");
  ui.snapshot("msg-9999.png");

  // After a jump far up, the rows at the old place must be given up again; otherwise the count
  // would grow with every place visited.
  list.jumpTo(5000, 0);
  ui.settle();
  EXPECT_TRUE(list.isRealised(5000));
  EXPECT_FALSE(list.isRealised(9998));
  EXPECT_LT(list.realisedCount(), 40);
}

TEST_F(MsgScreen, AConversationWithAQuotePicturesAndAnUnreadReply) {
  loggedInAs("u1");
  server.on("GET", "/word/screen-a.png", FakeReply::bytes(test::solidPng(320, 200, 0x42a5f5ff), "image/png"));
  server.on("GET", "/word/screen-b.png", FakeReply::bytes(test::solidPng(200, 320, 0xffa726ff), "image/png"));
  server.on("GET", "/avatar/staff.png", FakeReply::bytes(test::solidPng(64, 64, 0xab47bcff), "image/png"));
  // The text comes first, then a marker, then the names of the pictures as a JSON array. The
  // server has no answer for the third name, so that picture has to fail.
  auto mine = msgScreenJson("m1", 0, false, "背单词的时候发音按钮没有声音【报错图片】[\"screen-a.png\",\"screen-b.png\",\"missing.png\"]");
  auto autoReply = msgScreenJson("m2", 1, true, "您好，已收到您的反馈，我们会尽快处理。");
  auto staff = msgScreenJson("m3", 20, true, "已经修好了，请更新到最新版本再试试。", false);
  staff["fromUser"] = {{"id", "s7"}, {"userName", "staff"}, {"wechatAvatar", server.baseUrl() + "/avatar/staff.png"}};
  staff["quotedMsgId"] = "m1";
  staff["quotedMsgType"] = "Advice";
  // The quote carries the raw content, marker and names included; the page has to turn it into the
  // short form checked below.
  staff["quotedContent"] = mine["content"];
  // Listed out of order on purpose of the check below: the rows must come out by time, as mine
  // (minute 0), the automatic reply (1) and the staff reply (20).
  server.on("GET", kMsgScreenListPath, FakeReply::json({staff, mine, autoReply}));
  show();
  test::waitFor([&] {
        int loaded = 0;
        // Walks the whole widget tree; a std::function, because the lambda has to call itself. It
        // counts pictures that are no longer loading, so the missing one counts once it has
        // failed, and all three are reached.
        std::function<void(Gtk::Widget&)> count = [&](Gtk::Widget& w) {
          if (auto* p = dynamic_cast<WordImagePicture*>(&w); p && p->state() != WordImagePicture::State::loading) ++loaded;
          if (auto* c = dynamic_cast<Gtk::Container*>(&w))
            for (auto* child : c->get_children()) count(*child);
        };
        count(*page);
        return loaded == 3;
      }, 10s, "the pictures");
  ui.settle();
  auto& list = page->list();
  ASSERT_EQ(list.rowCount(), 3);
  Gtk::Widget& reply = *list.rowWidget(2);
  EXPECT_EQ(test::labelText(reply, "e2e_msg_quote_text"), "我：[图片] 背单词的时候发音按钮没有声音");
  EXPECT_EQ(test::labelText(reply, "e2e_msg_time"), "2026-12-01 09:20");
  EXPECT_NE(test::findWidget(reply, "e2e_msg_admin_avatar_unread"), nullptr);
  EXPECT_NE(test::findWidget(*list.rowWidget(1), "e2e_msg_admin_avatar"), nullptr) << "the auto reply was read";
  Gtk::Widget* avatar = test::findWidget(*list.rowWidget(0), "e2e_msg_user_avatar");
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(static_cast<MsgAvatar*>(avatar)->look().letter, "小");
  // The avatar arrives by a request of its own, which the wait for the three pictures does not
  // cover.
  test::waitFor([&] { return static_cast<MsgAvatar*>(test::findWidget(reply, "e2e_msg_admin_avatar_unread"))->showsPicture(); }, 5s, "the staff avatar");
  // The learner's bubble sits on the right, the replies on the left.
  int mineX = 0, replyX = 0, y = 0;
  // Gives the bubble's left edge in the page's coordinates, so that bubbles in different rows can
  // be compared. The y value is needed for the call but not used.
  test::findWidget(*list.rowWidget(0), "e2e_msg_bubble")->translate_coordinates(*page, 0, 0, mineX, y);
  test::findWidget(reply, "e2e_msg_bubble")->translate_coordinates(*page, 0, 0, replyX, y);
  EXPECT_GT(mineX, page->get_allocated_width() / 3);
  EXPECT_LT(replyX, page->get_allocated_width() / 5);
  ui.snapshot("msg-conversation.png");

  screen.click("e2e_msg_image_0");
  Gtk::Widget& preview = screen.named("e2e_msg_image_preview");
  ui.settle();
  EXPECT_EQ(static_cast<WordImagePicture&>(screen.named("e2e_msg_image_preview_picture")).url(),
            server.baseUrl() + "/word/screen-a.png");
  EXPECT_GT(preview.get_allocated_width(), page->get_allocated_width() - 40);
  ui.snapshot("msg-image-preview.png");
  // Clicks near the corner of the layer behind the preview, away from the picture in the middle.
  test::clickOn(ui.window, screen.named("dismiss_msg_image_preview"), 4, 4);
  test::waitFor([&] { return ui.find("e2e_msg_image_preview") == nullptr; }, 5s, "the preview to close");
}

}  // namespace
}  // namespace vokra
