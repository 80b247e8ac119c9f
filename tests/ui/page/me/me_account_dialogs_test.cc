// The Me page's account dialogs over the page, a real database file and the fake app server, driven by
// clicks and key presses: the profile dialog with a new nick name and with a new address proven by its
// code, the avatar sheet with the real codec, the deletion's typed confirmation, the rebuild's cancel
// and failed wipe, and the dialogs' look in the light and the midnight theme.
#include "app/page/me/me_account_dialogs.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/api/config.h"
#include "app/db/dao/local_params_dao.h"
#include "app/page/me/avatar_codec_gtk.h"
#include "app/page/me/me_page.h"
#include "app/router/app_router.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/user/user_bo.h"
#include "app/state/me/profile_dialog_state.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Texts = std::vector<std::string>;

// An image file of one colour; BMP, which costs nothing to encode.
std::string accountBmp(int w, int h) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  // The pixbuf is made without an alpha channel, so the last byte of the fill value has no effect
  // on the saved image.
  gdk_pixbuf_fill(pixbuf, 0x1e88e5ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", nullptr, nullptr);
  // The length is passed because image data may contain zero bytes, which would end a plain C
  // string early. The string takes its own copy, so the GLib buffer can be freed right after.
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// The PNG's size, or 0 × 0 for anything else.
std::pair<int, int> accountPngSize(const std::string& bytes) {
  // The hex escape ends after 89 because P is no hex digit. Checking the signature first keeps a
  // BMP that was passed through unchanged from being measured as if it were a PNG.
  if (!bytes.starts_with("\x89PNG")) return {0, 0};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader and is null when nothing could be decoded, so both sizes are
  // read before the loader is released.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> wh = p ? std::pair{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : std::pair{0, 0};
  g_object_unref(loader);
  return wh;
}

// Sets up the account dialogs with a page, a database and a server that answer as in the app,
// while the image picker, the sync request and the countdown's clock are replaced by members the
// tests can read or set. A test logs a user in with learner(), calls showPage(), starts an action
// and then drives its dialog through the window. The page, its state and the actions all use
// objects of this fixture, so TearDown lets go of them first.
class MeAccountScreen : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    // The rank doubles as the load signal: showPage() waits until the page shows it as 87.5%.
    server.on("GET", "/getUserRank.do", FakeReply::result(87.5));
    server.on("GET", "/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", 0}}));
    socketEnv->online = false;
    // Reloads the user through the fixture's own bo and hands back the row then held by Global, or
    // nothing when either step fails. The hook is global and captures this, so TearDown has to
    // clear it before the fixture goes away.
    SessionHooks::fetchLoggedInUser = [this]() -> Task<std::optional<User>> {
      const auto result = co_await bo.getLoggedInUser();
      const auto row = Global::getLoggedInUser();
      if (!result.success || !row) co_return std::nullopt;
      co_return *row;
    };
  }
  void TearDown() override {
    // The picture has to be taken while the page is still in the window.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    // The loop runs once more after the page is gone, so that work already queued ends while the
    // actions and the state still exist. Only then are the actions dropped, then the state they
    // were created from.
    test::settleWithin(50ms);
    actions.reset();
    state.reset();
    SessionHooks::fetchLoggedInUser = {};
    test::UserFileTest::TearDown();
  }

  void learner() {
    auto u = userRow("u1");
    u.nickName = "小明";
    u.email = "a@b.cn";
    logIn(u);
  }
  // The Me page, loaded, with its account actions over the test window's dialog layer.
  void showPage(RebuildProcessFactory rebuild = nullptr) {
    auto pc = MePageState::Collaborators::app();
    // The page gets the fixture's services in place of the app's. Its own sync requests do
    // nothing, so syncs records only those made by the account actions below.
    pc.userBo = &bo;
    pc.syncLog = &syncLog;
    pc.requestSync = [] {};
    pc.requestSyncAndWait = []() -> Task<void> { co_return; };
    pc.socket = &socket;
    pc.downloadDialog = [] { return std::shared_ptr<DictDownloadDialogPort>(); };
    pc.tabs = &tabs;
    state = MePageState::create(std::move(pc));
    page = Gtk::make_managed<MePage>(state);
    ui.root.pack_start(*page, true, true);
    page->show();
    // A failed assertion here returns from showPage() alone and leaves actions unset. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, which ends the test before it uses them.
    ASSERT_TRUE(test::waitFor([&] { return test::labelText(ui.window, "e2e_me_rank") == "87.5%"; }, 8s, "the page's load"));

    auto c = MeAccountActions::Collaborators::app();
    c.userBo = &bo;
    // Each request is recorded by its kind. The tests also wait for the first entry as the sign
    // that a change has been saved.
    c.requestSync = [this](bool immediate) { syncs.push_back(immediate ? "immediate" : "throttled"); };
    // Stands in for the image picker: counts the call and returns what the test put in picked,
    // which is empty unless set.
    c.pickImage = [this](AvatarSource) -> Task<std::optional<PickedImageFile>> {
      ++picks;
      co_return picked;
    };
    c.go = [this](const std::string& location) { router.go(location); };
    c.scheduler = &clock;
    // The dialogs are placed over the same overlay that ui searches. A null factory is passed on
    // when a test does not supply its own rebuild process.
    actions = MeAccountDialogs::create(state, std::move(c), {.host = &ui.overlay, .rebuildProcess = std::move(rebuild)});
  }

  // A dialog once it has come in: clicks during its entry would land where the card is moving from.
  Gtk::Widget& opened(const std::string& name) {
    Gtk::Widget& w = screen.named(name);
    ui.settle();
    return w;
  }
  // The cast is to a reference, so a widget of that name which is no entry throws std::bad_cast
  // instead of giving a null pointer.
  Gtk::Entry& entry(const std::string& name) { return dynamic_cast<Gtk::Entry&>(screen.named(name)); }
  // A mapped button by its label.
  Gtk::Button* buttonLabelled(const std::string& label) {
    // The lambda calls itself for nested containers, which is why it is held in a std::function
    // with a spelled-out return type. The search goes depth first and stops at the first match;
    // unmapped buttons with the same label are passed over.
    std::function<Gtk::Button*(Gtk::Widget&)> search = [&](Gtk::Widget& w) -> Gtk::Button* {
      if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_mapped() && b->get_label() == label) return b;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (Gtk::Widget* child : c->get_children())
          if (auto* b = search(*child)) return b;
      return nullptr;
    };
    return search(ui.window);
  }
  void clickLabelled(const std::string& label) {
    Gtk::Button* b = nullptr;
    // The predicate stores the button as it finds it, so b is set once the wait succeeds. On a
    // time-out the assertion returns before b is used.
    ASSERT_TRUE(test::waitFor([&] { return (b = buttonLabelled(label)) != nullptr; }, 8s, label.c_str()));
    screen.drawn();
    test::clickOn(ui.window, *b);
    test::settleWithin(30ms);
  }
  // Clicks into the entry, empties it from its end and types `text`.
  void retype(const std::string& name, const std::string& text) {
    Gtk::Entry& e = entry(name);
    screen.drawn();
    test::focusWindow(ui.window);
    test::clickOn(ui.window, e);
    test::pressKey(ui.window, GDK_KEY_End);
    // The click may leave the cursor anywhere, hence the End key before this. The length counts
    // characters, not bytes, and is read once before the first key press: 小明 takes two backspaces.
    for (int i = static_cast<int>(e.get_text().length()); i > 0; --i) test::pressKey(ui.window, GDK_KEY_BackSpace);
    test::typeKeys(ui.window, text);
  }
  Texts toasts(ToastType type) { return session.toasts().texts(type); }
  bool toasted(ToastType type, const std::string& text) {
    for (const auto& t : toasts(type))
      if (t == text) return true;
    return false;
  }

  UserBo bo;
  SyncLogService syncLog{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  // Members are built in the order they are declared, so the environment has to stand before the
  // socket made from it, just as ui stands before the screen driver that takes its window.
  std::shared_ptr<test::FakeSocketEnvironment> socketEnv = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9");
  SocketIoClient socket{socketEnv};
  LiveTabStates tabs;
  test::FakeScheduler clock;
  AppRouter router;
  test::DialogTestWindow ui;
  // A click lands once what changed has its place (a row just shown has none yet).
  test::ScreenDriver screen{ui.window, {.find = 8s, .drawBeforeClick = true, .afterClick = test::AfterClick::briefly}};
  std::shared_ptr<MePageState> state;
  std::shared_ptr<MeAccountActions> actions;
  MePage* page = nullptr;
  Texts syncs;
  int picks = 0;
  std::optional<PickedImageFile> picked;
};

TEST_F(MeAccountScreen, ATypedNickNameIsSavedAtOnceAndTheUserReplaced) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  // The action is detached so that the test can go on and operate the dialog instead of waiting
  // for it to close.
  engine::detach(actions->showUpdateUserInfoDlg());
  opened("e2e_profile_dialog");
  EXPECT_TRUE(ui.find("dismiss_update_user_info"));
  EXPECT_EQ(entry("e2e_profile_email").get_text(), "a@b.cn");
  EXPECT_EQ(ui.find("e2e_profile_code_button"), nullptr) << "no code for the address the account has";
  EXPECT_EQ(ui.find("e2e_profile_code"), nullptr);

  retype("e2e_profile_nickname", "Mia Li");
  // The typed text reaches the page's state before anything is saved.
  EXPECT_EQ(state->nickNameText(), "Mia Li");
  screen.click("e2e_profile_save");
  ASSERT_TRUE(test::waitFor([&] { return !syncs.empty(); }, 8s, "the saved change"));
  EXPECT_EQ(ui.find("e2e_profile_dialog"), nullptr);
  EXPECT_EQ(toasts(ToastType::info), Texts{"修改成功"});
  EXPECT_EQ(syncs, Texts{"immediate"});
  // The nick name change leaves a single entry in the change log, an update of this user's row.
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1");
  EXPECT_EQ(scalar("SELECT nick_name FROM users WHERE id = 'u1'"), "Mia Li");
  // The page is waited for separately, since its label need not have changed yet when the sync is
  // requested.
  ASSERT_TRUE(test::waitFor([&] { return test::labelText(ui.window, "e2e_me_name") == "Mia Li"; }, 8s, "the page's new name"));
}

TEST_F(MeAccountScreen, ANewAddressNeedsTheCodeTheServerSent) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  server.on("POST", "/sendEmailCode.do", FakeReply::result(nullptr));
  // The server rejects the code at first. The same route gets an accepting reply further down, for
  // the second try.
  server.on("POST", "/verifyEmailCode.do", FakeReply::failedResult("ERROR", "验证码不正确"));
  engine::detach(actions->showUpdateUserInfoDlg());
  opened("e2e_profile_dialog");
  retype("e2e_profile_email", "new @x.cn");
  EXPECT_EQ(entry("e2e_profile_email").get_text(), "new@x.cn") << "a blank never reaches the field";
  screen.click("e2e_profile_code_button");
  ASSERT_TRUE(test::waitFor([&] { return test::labelText(ui.window, "e2e_profile_code_label") == "60s"; }, 8s, "the code"));
  EXPECT_TRUE(toasted(ToastType::info, "验证码已发送"));
  EXPECT_FALSE(screen.named("e2e_profile_code_button").get_sensitive());
  EXPECT_EQ(server.requestsTo("/sendEmailCode.do").at(0).formValue("email"), "new@x.cn");
  // The countdown runs on the fake clock, so it goes from 60s to 59s only because of this step,
  // and the label can be read without waiting.
  clock.advance(1s);
  EXPECT_EQ(test::labelText(ui.window, "e2e_profile_code_label"), "59s");

  // The code field is still empty here, so this save meets the demand for a code. The next one
  // sends a code and shows the server's own message, and the differing texts tell the two refusals
  // apart.
  screen.click("e2e_profile_save");
  ASSERT_TRUE(test::waitFor([&] { return toasted(ToastType::error, "需要输入验证码验证新邮箱"); }, 8s, "the refusal"));
  retype("e2e_profile_code", "123456");
  screen.click("e2e_profile_save");
  ASSERT_TRUE(test::waitFor([&] { return toasted(ToastType::error, "验证码不正确"); }, 8s, "the wrong code"));
  EXPECT_TRUE(ui.find("e2e_profile_dialog")) << "a wrong code keeps the dialog";
  EXPECT_EQ(entry("e2e_profile_code").get_text(), "123456");

  server.on("POST", "/verifyEmailCode.do", FakeReply::result(true));
  // The code is not typed again: the one kept in the field after the refusal is sent a second
  // time.
  screen.click("e2e_profile_save");
  ASSERT_TRUE(test::waitFor([&] { return !syncs.empty(); }, 8s, "the saved address"));
  EXPECT_EQ(ui.find("e2e_profile_dialog"), nullptr);
  EXPECT_EQ(clock.pending(), 0u) << "the countdown stopped with the dialog";
  EXPECT_EQ(scalar("SELECT email FROM users WHERE id = 'u1'"), "new@x.cn");
  // The rejected attempt is in the list too, so the last request is the one that was accepted.
  EXPECT_EQ(server.requestsTo("/verifyEmailCode.do").back().formValue("code"), "123456");
}

TEST_F(MeAccountScreen, TheCancelledProfileDialogKeepsTheTypedTextForTheNextOpening) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  engine::detach(actions->showUpdateUserInfoDlg());
  opened("e2e_profile_dialog");
  retype("e2e_profile_email", "new@x.cn");
  // The returned widget is not needed. The lookup is there to require the code field, which a
  // changed address brings up.
  screen.named("e2e_profile_code");
  screen.click("e2e_dialog_close");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_profile_dialog") == nullptr; }, 8s, "the closed dialog"));
  EXPECT_EQ(scalar("SELECT email FROM users WHERE id = 'u1'"), "a@b.cn");
  engine::detach(actions->showUpdateUserInfoDlg());
  opened("e2e_profile_dialog");
  // The database still has the old address, so this text can only come from the draft that
  // outlived the first dialog.
  EXPECT_EQ(entry("e2e_profile_email").get_text(), "new@x.cn");
  screen.named("e2e_profile_code");
  retype("e2e_profile_email", "a@b.cn");
  // A field that should vanish cannot be looked up by name, so the loop gets a moment to apply the
  // change before its absence is checked.
  test::settleWithin(30ms);
  EXPECT_EQ(ui.find("e2e_profile_code"), nullptr) << "the account's own address again needs no code";
  screen.click("e2e_profile_cancel");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_profile_dialog") == nullptr; }, 8s, "the closed dialog"));
  EXPECT_TRUE(syncs.empty());
}

TEST_F(MeAccountScreen, TheDeletionNeedsTheTypedWordAndEndsOnTheLoginPage) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  // A second page goes on the stack, so that the canPop() check at the end shows the login page
  // replaced the stack and was not merely pushed.
  router.push("/index");
  server.on("DELETE", "/unRegister.do", FakeReply::result(true));
  engine::detach(actions->showUnRegisterDlg());
  opened("e2e_unregister_dialog");
  EXPECT_TRUE(ui.find("dismiss_unregister"));
  for (const char* typed : {"ok", "okay."}) {
    SCOPED_TRACE(typed);
    // Cleared on each round, so the exact comparison below sees this round's toast alone.
    session.toasts().shown.clear();
    retype("e2e_unregister_field", typed);
    screen.click("e2e_unregister_confirm");
    EXPECT_EQ(toasts(ToastType::error), Texts{"请输入 'okay' 以确认注销"});
    EXPECT_TRUE(ui.find("e2e_unregister_dialog"));
  }
  EXPECT_TRUE(server.requestsTo("/unRegister.do").empty());
  // Blanks around the word and capital letters are accepted, while the two near misses above were
  // not.
  retype("e2e_unregister_field", " OKAY ");
  screen.click("e2e_unregister_confirm");
  ASSERT_TRUE(test::waitFor([&] { return router.currentLocation() == "/login"; }, 8s, "the login page"));
  EXPECT_EQ(ui.find("e2e_unregister_dialog"), nullptr);
  EXPECT_FALSE(router.canPop()) << "no way back to the Me page";
  EXPECT_EQ(toasts(ToastType::info), Texts{"账户已注销"});
  // The remembered user id is gone from the preferences as well.
  EXPECT_FALSE(Prefs::read<std::string>(SessionState::kCurrentUserIdKey));
}

TEST_F(MeAccountScreen, ClosingTheDeletionDialogDeletesNothing) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  for (const char* close : {"e2e_dialog_close", "e2e_unregister_cancel"}) {
    SCOPED_TRACE(close);
    bool done = false;
    // The lambda captures nothing and takes its data as parameters, because parameters are copied
    // into the coroutine's frame while captures would die with the temporary lambda. The flag is
    // passed by address and has to outlive the task, which the wait at the end of each round
    // ensures.
    engine::detach([](std::shared_ptr<MeAccountActions> a, bool* done) -> Task<void> {
      co_await a->showUnRegisterDlg();
      *done = true;
    }(actions, &done));
    opened("e2e_unregister_dialog");
    // The right word is typed first, so that the way of closing alone decides that nothing is
    // deleted.
    retype("e2e_unregister_field", "okay");
    screen.click(close);
    ASSERT_TRUE(test::waitFor([&] { return done && ui.find("e2e_unregister_dialog") == nullptr; }, 8s, "the closed dialog"));
  }
  test::settleWithin(50ms);
  EXPECT_TRUE(server.requestsTo("/unRegister.do").empty());
  EXPECT_TRUE(session.toasts().shown.empty());
  EXPECT_EQ(router.currentLocation(), "/first");
}

TEST_F(MeAccountScreen, AnAvatarPickedFromTheGalleryGoesUpAtThreeHundredPixels) {
  learner();
  ASSERT_NO_FATAL_FAILURE(showPage());
  server.on("POST", "/uploadImg.do", FakeReply::result("avatar/u1.png"));
  picked = PickedImageFile{"/home/u1/Pictures/holiday.bmp", accountBmp(1200, 900)};

  engine::detach(actions->pickAndUploadAvatar());
  opened("e2e_avatar_source_sheet");
  EXPECT_TRUE(ui.showsText("从相册选择"));
  auto& barrier = screen.named("dismiss_avatar_source");
  ui.tapAt(barrier, 10, 10);  // beside the sheet
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_avatar_source_sheet") == nullptr; }, 8s, "the closed sheet"));
  // Gives a pick that was started by mistake the time to show up in the count.
  test::settleWithin(30ms);
  EXPECT_EQ(picks, 0);

  engine::detach(actions->pickAndUploadAvatar());
  opened("e2e_avatar_source_sheet");
  screen.click("e2e_avatar_source_gallery");
  ASSERT_TRUE(test::waitFor([&] { return !syncs.empty(); }, 8s, "the stored avatar"));
  EXPECT_EQ(picks, 1);
  const auto uploads = server.requestsTo("/uploadImg.do");
  ASSERT_EQ(uploads.size(), 1u);
  const auto* upload = &uploads[0];
  ASSERT_TRUE(upload->part("file"));
  // The longer side is scaled from 1200 to 300, a quarter, and 900 becomes 225 by the same factor.
  EXPECT_EQ(accountPngSize(upload->part("file")->content), std::make_pair(300, 225));
  // The upload keeps the picked file's name, although its content is now a PNG.
  EXPECT_EQ(upload->part("file")->filename, "holiday.bmp");
  // The server answers with a relative path; the row and the state hold it with the image base
  // address in front.
  EXPECT_EQ(scalar("SELECT wechat_avatar FROM users WHERE id = 'u1'"), Config::imgBaseUrl() + "avatar/u1.png");
  EXPECT_EQ(state->user()->wechatAvatar, Config::imgBaseUrl() + "avatar/u1.png");
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST(MeAvatarCodec, TheLongerSideBecomesThreeHundredAndTheFileStaysWhenItIsNoImage) {
  struct Case {
    int w, h, outW, outH;
  };
  // Fractions are cut, not rounded: 333 × 300 / 1000 is 99.9 and gives 99. The last case shows
  // that smaller images are enlarged, here by 1.5 to 300 × 150.
  const Case cases[] = {{1200, 900, 300, 225}, {900, 1200, 225, 300}, {1000, 333, 300, 99}, {200, 100, 300, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(accountPngSize(encodeAvatarPng(accountBmp(c.w, c.h))), std::make_pair(c.outW, c.outH));
  }
  EXPECT_THROW(encodeAvatarPng("not an image"), std::exception);
  // The codec's exception does not get out of reencodeAvatar: the original bytes come back
  // together with a reason.
  const auto [bytes, why] = MeAccountActions::reencodeAvatar("not an image", &encodeAvatarPng);
  EXPECT_EQ(bytes, "not an image");
  EXPECT_TRUE(why);
}

TEST_F(MeAccountScreen, TheRebuildLeavesThePageWhenCancelledOrWhenTheWipeFails) {
  learner();
  int wipes = 0;
  ASSERT_NO_FATAL_FAILURE(showPage([&wipes] {
    // The sync step succeeds, so the process goes on to the wipe, which is counted and then fails.
    return RebuildDatabaseProcess::create([]() -> Task<SyncResult> { co_return SyncResult{SyncOutcome::success, ""}; },
                                          [&wipes](bool) -> Task<void> {
                                            ++wipes;
                                            throw std::runtime_error("disk I/O error");
                                            // Never reached, but it makes the lambda a coroutine.
                                            // Without it the exception would leave the call itself
                                            // instead of coming out where the task is awaited.
                                            co_return;
                                          },
                                          0ms);
  }));
  router.push("/index");
  bool done = false;
  const auto wipe = [&] {
    // The flag is shared by both runs, so it is reset before each one.
    done = false;
    engine::detach([](std::shared_ptr<MeAccountActions> a, bool* done) -> Task<void> {
      co_await a->wipeLocalDataAndRelogin();
      *done = true;
    }(actions, &done));
  };
  wipe();
  opened("e2e_rebuild_confirm_dialog");
  clickLabelled("取消");
  ASSERT_TRUE(test::waitFor([&] { return done; }, 8s, "the cancelled rebuild"));
  EXPECT_EQ(wipes, 0);

  wipe();
  opened("e2e_rebuild_confirm_dialog");
  clickLabelled("继续重建");
  opened("e2e_rebuild_progress_dialog");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_rebuild_error") != nullptr; }, 8s, "the failed wipe"));
  EXPECT_EQ(wipes, 1);
  // After a failure the progress dialog stays up with its error, and the action is finished by
  // this click.
  clickLabelled("完成");
  ASSERT_TRUE(test::waitFor([&] { return done; }, 8s, "the closed rebuild"));
  EXPECT_EQ(router.currentLocation(), "/index") << "a failed wipe keeps the page";
  // The two entries are the router's first page and the /index pushed above.
  EXPECT_EQ(router.stack().size(), 2u);
  EXPECT_TRUE(ui.find("e2e_me_page"));
}

// The three dialogs as the learner sees them, in the light and the midnight theme (PNGs under
// build/tests/).
TEST_F(MeAccountScreen, TheDialogsLook) {
  learner();
  for (const auto& [style, suffix] : {std::pair{AppThemeStyle::emerald, "light"}, std::pair{AppThemeStyle::midnight, "midnight"}}) {
    SCOPED_TRACE(suffix);
    DarkMode::instance().setThemeStyle(style);
    const bool dark = style == AppThemeStyle::midnight;
    // The dark setting is stored as well as the style, since the page's state is checked for it
    // after its load.
    test::runUntilComplete(MyDatabase::instance()->localParamsDao().setValue(LocalParamsDao::kIsDarkMode, dark ? "true" : "false"));
    // The page of the first round has to leave the window, or the lookups by name could find its
    // widgets instead of the new ones.
    if (page) ui.discard(*page);
    ASSERT_NO_FATAL_FAILURE(showPage());
    ASSERT_EQ(state->isDarkMode(), dark);

    engine::detach(actions->showUpdateUserInfoDlg());
    opened("e2e_profile_dialog");
    // A changed address brings up the code field, so the picture shows the dialog with all of its
    // fields.
    retype("e2e_profile_email", "new@x.cn");
    screen.named("e2e_profile_code");
    ui.settle();
    ui.snapshot(std::string("me-profile-dialog-") + suffix + ".png");
    const int width = screen.named("e2e_profile_dialog").get_allocated_width();
    EXPECT_LE(width, 360 + 2);
    screen.click("e2e_profile_cancel");
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_profile_dialog") == nullptr; }, 8s, "the closed dialog"));

    engine::detach(actions->showUnRegisterDlg());
    opened("e2e_unregister_dialog");
    retype("e2e_unregister_field", "okay");
    ui.settle();
    ui.snapshot(std::string("me-unregister-dialog-") + suffix + ".png");
    EXPECT_LE(screen.named("e2e_unregister_dialog").get_allocated_width(), 360 + 2);
    screen.click("e2e_unregister_cancel");
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_unregister_dialog") == nullptr; }, 8s, "the closed dialog"));

    engine::detach(actions->pickAndUploadAvatar());
    opened("e2e_avatar_source_sheet");
    ui.settle();
    ui.snapshot(std::string("me-avatar-sheet-") + suffix + ".png");
    ui.tapAt(screen.named("dismiss_avatar_source"), 10, 10);
    // Each dialog has to be gone before the next step, because the second round looks for the same
    // names again.
    ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_avatar_source_sheet") == nullptr; }, 8s, "the closed sheet"));
  }
}

}  // namespace
}  // namespace vokra
