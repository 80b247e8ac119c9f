// The Me page's account actions over a real database file and the fake app server, with scripted
// dialogs: the profile change with and without a new address, the avatar's upload and storage and its
// failures, the account deletion and the rebuild's way to "/login".
#include "app/state/me/me_account_actions.h"

#include <gtest/gtest.h>

#include "app/api/config.h"
#include "app/router/app_router.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/sync/sync_log_service.h"
#include "app/services/user/user_bo.h"
#include "app/state/me/me_page_state.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/fake_socket_environment.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;
using Texts = std::vector<std::string>;

// Builds a loaded Me page and the account actions on top of it, then runs profile, avatar,
// deletion and wipe against a fake server and a database file. Dialogs, image picker, encoder and
// sync are replaced by lambdas that follow the fixture's fields or record calls in them, so a case
// sets the fields, runs an action and reads rows, toasts, requests and routes. Some work continues
// after an action's task has ended; this helper waits for it and turns the loop's timeout into
// false, so that the assertion fails in the case that waited.
bool accountWaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 8s) {
  try {
    test::iterateUntil(done, bound);
    return true;
  } catch (const engine::LoopTimeout&) {
    return false;
  }
}

class MeAccountActionsTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    test::UserFileTest::SetUp();
    // The rank and the message counts are answered here so that no case has to script them for the
    // page's load.
    server.on("GET", "/getUserRank.do", FakeReply::result(50));
    server.on("GET", "/getMsgCounts.do", FakeReply::result({{"first", 0}, {"second", 0}}));
    socketEnv->online = false;
  }
  void TearDown() override {
    // Dispose first, then let the loop turn, so that work still under way ends while the page, the
    // actions and the fixture's fields exist. Only then are the objects released.
    if (page) page->dispose();
    test::iterateFor(20ms);
    // The hook installed by openPage captures this fixture, so it must not outlive it.
    SessionHooks::fetchLoggedInUser = {};
    actions.reset();
    page.reset();
    test::UserFileTest::TearDown();
  }

  // Logs in user u1. Passing nullopt gives a user without an address; the fixed password lets a
  // case see that a profile change leaves that column alone.
  void learner(std::optional<std::string> email = "a@b.cn") {
    auto u = userRow("u1");
    u.email = std::move(email);
    u.nickName = "小明";
    u.password = "opaque";
    logIn(u);
  }
  // The Me page loaded once, as the view does after its first frame.
  void openPage() {
    MePageState::Collaborators pc = MePageState::Collaborators::app();
    pc.userBo = &bo;
    pc.syncLog = &syncLog;
    // The page's own syncs do nothing, so the syncs list holds only what the account actions ask
    // for.
    pc.requestSync = [] {};
    pc.requestSyncAndWait = []() -> Task<void> { co_return; };
    pc.socket = &socket;
    pc.downloadDialog = [] { return std::shared_ptr<DictDownloadDialogPort>(); };
    pc.tabs = &tabs;
    page = MePageState::create(std::move(pc));
    // As at start-up: the session's refresh reads the current user through UserBo.
    SessionHooks::fetchLoggedInUser = [this]() -> Task<std::optional<User>> {
      const auto result = co_await bo.getLoggedInUser();
      // The result tells only whether the call worked; the row itself is taken from Global. Either
      // one missing means there is no user.
      const auto row = Global::getLoggedInUser();
      if (!result.success || !row) co_return std::nullopt;
      co_return *row;
    };
    runUntilComplete(page->loadData());
    // The dictionary check may still be running when loadData ends. Waiting for it keeps its work
    // out of what the case observes.
    ASSERT_TRUE(accountWaitFor([&] { return !page->dictCheckRunning(); }));

    auto c = MeAccountActions::Collaborators::app();
    c.userBo = &bo;
    // Records which kind of sync was asked for: the profile change expects "immediate", the avatar
    // "throttled".
    c.requestSync = [this](bool immediate) { syncs.push_back(immediate ? "immediate" : "throttled"); };
    c.pickImage = [this](AvatarSource source) -> Task<std::optional<PickedImageFile>> {
      picks.push_back(source == AvatarSource::camera ? "camera" : "gallery");
      // An empty picked stands for a picker that was closed without an image.
      co_return picked;
    };
    c.encode = [this](const std::string& bytes) -> std::string {
      // A failure wins over a fixed result. With neither set, the prefix proves that the bytes
      // went through the encoder: "CAT" becomes "PNG:CAT".
      if (encodeFails) throw std::runtime_error("不是图片");
      return encoded.value_or("PNG:" + bytes);
    };
    c.go = [this](const std::string& location) { router.go(location); };
    c.logWarning = [this](const std::string& t) { warnings.push_back(t); };
    c.scheduler = &clock;
    actions = MeAccountActions::create(page, std::move(c));
  }
  Texts toasts(ToastType type) { return session.toasts().texts(type); }
  Texts allToasts() {
    Texts out;
    for (const auto& t : session.toasts().shown) out.push_back(t.text);
    return out;
  }
  // The profile dialog, scripted: `script` drives one opening's state; the dialog's answer follows.
  void profileDialog(std::function<Task<void>(ProfileDialogState&)> script) {
    // Starts from empty prompts and installs them as a whole, so a case that needs another prompt
    // sets its own.
    MeAccountActions::Prompts p;
    p.editProfile = [script](std::shared_ptr<ProfileDialogState> s) -> Task<bool> {
      // Shared with the listener, which may live longer than this coroutine's frame. It stays
      // empty when the script does not close the dialog, and the answer is then false.
      auto saved = std::make_shared<std::optional<bool>>();
      // Subscribes before the script runs, as a save inside the script can close the dialog at
      // once. The subscription is held in a local until the script has ended.
      auto sub = s->listenClosed([saved](bool v) { *saved = v; });
      co_await script(*s);
      co_return saved->value_or(false);
    };
    actions->setPrompts(p);
  }

  UserBo bo;
  // Looks the database up through a function, because this member is built before SetUp has run.
  SyncLogService syncLog{localParamsSyncLogStore([] { return MyDatabase::instance(); })};
  // Declared before the socket, whose initializer uses it; members are built in this order. SetUp
  // marks it offline.
  std::shared_ptr<test::FakeSocketEnvironment> socketEnv = std::make_shared<test::FakeSocketEnvironment>("http://127.0.0.1:9");
  SocketIoClient socket{socketEnv};
  LiveTabStates tabs;
  test::FakeScheduler clock;
  AppRouter router;
  std::shared_ptr<MePageState> page;
  std::shared_ptr<MeAccountActions> actions;
  Texts syncs, picks, warnings;
  std::optional<PickedImageFile> picked;
  // Replaces the encoder's output, which lets a case choose the exact size of the upload.
  std::optional<std::string> encoded;
  bool encodeFails = false;
};

// ---- the profile

TEST_F(MeAccountActionsTest, ANewNickNameAloneIsSavedAtOnceLoggedOnceAndSyncedImmediately) {
  learner();
  openPage();
  ASSERT_EQ(page->emailText(), "a@b.cn");
  ASSERT_EQ(page->nickNameText(), "小明");
  profileDialog([](ProfileDialogState& s) -> Task<void> {
    s.nickNameEdited("阿明");
    co_await s.save();
  });
  runUntilComplete(actions->showUpdateUserInfoDlg());
  // The dialog's task can end before the change is stored and its sync requested, so the case
  // waits for the sync before it reads anything.
  ASSERT_TRUE(accountWaitFor([&] { return !syncs.empty(); }));
  EXPECT_EQ(toasts(ToastType::info), Texts{"修改成功"});
  EXPECT_EQ(syncs, Texts{"immediate"});
  // The address is the old one, so no code is asked for or verified.
  EXPECT_TRUE(server.requestsTo("/verifyEmailCode.do").empty());
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1");
  // Reads the password too: saving the nickname must leave the other columns as they were.
  EXPECT_EQ(scalar("SELECT email || ' ' || nick_name || ' ' || password FROM users WHERE id = 'u1'"), "a@b.cn 阿明 opaque");
  ASSERT_TRUE(page->user());
  EXPECT_EQ(page->user()->nickName, "阿明") << "the page shows the changed user without a reload";
}

TEST_F(MeAccountActionsTest, ANewAddressIsStoredOnlyAfterTheServerTakesItsCode) {
  learner();
  openPage();
  server.on("POST", "/sendEmailCode.do", FakeReply::result(nullptr));
  int verifications = 0;
  server.on("POST", "/verifyEmailCode.do", [&verifications](const test::RecordedRequest&) {
    // Answers by attempt: first a refusal with a message, then one without, then an acceptance.
    switch (++verifications) {
      case 1: return FakeReply::failedResult("ERROR", "验证码不正确");
      case 2: return FakeReply::json({{"code", "ERROR"}, {"success", false}});
      default: return FakeReply::result(true);
    }
  });
  // Notes after each save whether the dialog is still open. A refused code must leave it open for
  // another try.
  std::vector<bool> openAfter;
  profileDialog([&](ProfileDialogState& s) -> Task<void> {
    s.emailEdited("new@x.cn");
    co_await s.requestCode();
    s.codeEdited("111111");
    co_await s.save();
    openAfter.push_back(!s.isClosed());
    // Repeats the same wrong code to reach the answer without a message. The dialog then shows its
    // own text, 验证码错误.
    co_await s.save();
    openAfter.push_back(!s.isClosed());
    s.codeEdited("222222");
    co_await s.save();
    openAfter.push_back(!s.isClosed());
  });
  runUntilComplete(actions->showUpdateUserInfoDlg());
  ASSERT_TRUE(accountWaitFor([&] { return !syncs.empty(); }));

  EXPECT_EQ(openAfter, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(allToasts(), (Texts{"验证码已发送", "验证码不正确", "验证码错误", "修改成功"}));
  const auto sent = server.requestsTo("/sendEmailCode.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("email"), "new@x.cn");
  // The same endpoint serves the login, where the type is LOGIN; here the code is meant for
  // binding an address.
  EXPECT_EQ(sent[0].formValue("type"), "BIND_EMAIL");
  const auto verified = server.requestsTo("/verifyEmailCode.do");
  ASSERT_EQ(verified.size(), 3u);
  // The third request is the accepted one and must carry the corrected code, not the one typed
  // first.
  EXPECT_EQ(verified[2].formValue("email"), "new@x.cn");
  EXPECT_EQ(verified[2].formValue("code"), "222222");
  EXPECT_EQ(verified[2].formValue("type"), "BIND_EMAIL");
  EXPECT_EQ(scalar("SELECT email FROM users WHERE id = 'u1'"), "new@x.cn");
  EXPECT_EQ(page->user()->email, "new@x.cn");
}

TEST_F(MeAccountActionsTest, AChangedAddressWithoutACodeOrACancelSavesNothing) {
  learner();
  openPage();
  profileDialog([](ProfileDialogState& s) -> Task<void> {
    s.emailEdited("new@x.cn");
    s.nickNameEdited("阿明");
    // Refused for want of a code, which leaves the dialog open; the cancel after it is what closes
    // it.
    co_await s.save();
    s.cancel();
  });
  runUntilComplete(actions->showUpdateUserInfoDlg());
  // Gives a save that should not happen time to show up before its absence is checked.
  test::iterateFor(50ms);
  EXPECT_EQ(allToasts(), Texts{"需要输入验证码验证新邮箱"});
  EXPECT_TRUE(syncs.empty());
  EXPECT_EQ(scalar("SELECT email || ' ' || nick_name FROM users WHERE id = 'u1'"), "a@b.cn 小明");
  EXPECT_EQ(page->emailText(), "new@x.cn") << "the page keeps what was typed until its next load";
  EXPECT_EQ(page->nickNameText(), "阿明");
  // A reload takes the texts from the stored user again, which drops the typed address.
  runUntilComplete(page->loadData());
  EXPECT_EQ(page->emailText(), "a@b.cn");
}

TEST_F(MeAccountActionsTest, TheGuestsPlaceholderCountsAsAChangedAddress) {
  auto guest = userRow("guest");
  guest.nickName = "游客";
  logIn(guest);
  openPage();
  // The guest has no address, so the page shows this placeholder where an address would stand.
  ASSERT_EQ(page->emailText(), "未登录");
  profileDialog([](ProfileDialogState& s) -> Task<void> {
    // The placeholder differs from the missing address, so the save asks for a code. Requesting
    // one fails too, as the placeholder does not have the form of an address, and no request goes
    // out.
    co_await s.save();
    co_await s.requestCode();
    s.cancel();
  });
  runUntilComplete(actions->showUpdateUserInfoDlg());
  EXPECT_EQ(allToasts(), (Texts{"需要输入验证码验证新邮箱", "邮箱格式不正确，请检查"}));
  EXPECT_TRUE(server.requestsTo("/sendEmailCode.do").empty());
}

TEST_F(MeAccountActionsTest, AUserWithoutAnAddressCannotSaveANickNameAlone) {
  learner(std::nullopt);
  openPage();
  profileDialog([](ProfileDialogState& s) -> Task<void> {
    s.nickNameEdited("阿明");
    co_await s.save();
  });
  runUntilComplete(actions->showUpdateUserInfoDlg());
  ASSERT_TRUE(accountWaitFor([&] { return !allToasts().empty(); }));
  // Unlike the guest, this user is not asked for a code; the empty address itself stops the save,
  // and the nickname is not stored either.
  EXPECT_EQ(allToasts(), Texts{"邮箱不能为空"});
  EXPECT_TRUE(syncs.empty());
  EXPECT_EQ(scalar("SELECT nick_name FROM users WHERE id = 'u1'"), "小明");
}

// ---- the avatar

TEST_F(MeAccountActionsTest, AnAvatarIsUploadedStoredInTheUsersRowAndShown) {
  learner();
  openPage();
  // The first case below joins the answer to this base, which makes a full address only if the
  // base is one.
  ASSERT_TRUE(Config::imgBaseUrl().starts_with("http"));
  struct Case {
    const char* answer;
    std::string stored;
  };
  // A relative answer gets the image base in front of it, while a full address is stored as it
  // came.
  const Case cases[] = {
      {"avatar/u1.png", Config::imgBaseUrl() + "avatar/u1.png"},
      {"https://cdn.example/u1.png", "https://cdn.example/u1.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Only the sync list is cleared between rounds. Toasts and the change log go on, so the checks
    // after the loop cover both uploads.
    syncs.clear();
    server.on("POST", "/uploadImg.do", FakeReply::result(c.answer));
    runUntilComplete(actions->processAndUploadAvatar({"/home/me/Pictures/me.jpg", "JPEGDATA"}));
    EXPECT_EQ(scalar("SELECT wechat_avatar FROM users WHERE id = 'u1'"), c.stored);
    ASSERT_TRUE(page->user());
    EXPECT_EQ(page->user()->wechatAvatar, c.stored);
    // The row, the page and the global user each hold the avatar, and all three have to agree.
    EXPECT_EQ(Global::loggedInUser->wechatAvatar, c.stored);
    EXPECT_EQ(syncs, Texts{"throttled"});
  }
  EXPECT_TRUE(allToasts().empty()) << "a successful change shows no toast";
  // This is the second round's request. Its file name has lost the directories of the picked path.
  const auto req = server.lastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/uploadImg.do");
  EXPECT_EQ(req->queryValue("dir"), "avatar");
  EXPECT_FALSE(req->queryValue("size")) << "an avatar asks for no size";
  ASSERT_TRUE(req->part("file"));
  EXPECT_EQ(req->part("file")->content, "PNG:JPEGDATA");
  EXPECT_EQ(req->part("file")->filename, "me.jpg");
  ASSERT_TRUE(req->part("userId") && req->part("fileName"));
  EXPECT_EQ(req->part("userId")->content, "u1");
  EXPECT_EQ(req->part("fileName")->content, "me.jpg");
  // Two uploads changed the same row, and the summary still shows a single entry.
  EXPECT_EQ(changeLogSummary(), "UPDATE users u1") << "the row waits for the sync as one change";
}

TEST_F(MeAccountActionsTest, AnAvatarOverOneMebibyteIsNotSent) {
  learner();
  openPage();
  // The server would accept the upload, so a missing request means the client held it back.
  server.on("POST", "/uploadImg.do", FakeReply::result("a.png"));
  // The limit applies to the encoded image: the picked file is one byte long, and the encoder's
  // output is one byte over.
  encoded = std::string(MeAccountActions::kMaxAvatarBytes + 1, 'x');
  runUntilComplete(actions->processAndUploadAvatar({"big.png", "B"}));
  EXPECT_EQ(allToasts(), Texts{"图片文件过大，请选择较小的图片"});
  EXPECT_TRUE(server.requestsTo("/uploadImg.do").empty());
  encoded = std::string(MeAccountActions::kMaxAvatarBytes, 'x');
  runUntilComplete(actions->processAndUploadAvatar({"edge.png", "B"}));
  EXPECT_EQ(server.requestsTo("/uploadImg.do").size(), 1u) << "exactly one mebibyte goes";
}

TEST_F(MeAccountActionsTest, AFileThatIsNoImageIsSentAsItIs) {
  learner();
  openPage();
  server.on("POST", "/uploadImg.do", FakeReply::failedResult("ERROR", "文件类型不支持"));
  encodeFails = true;
  runUntilComplete(actions->processAndUploadAvatar({"notes.txt", "plain text"}));
  // The encoder's error is only logged, and the upload goes on with the picked bytes.
  EXPECT_EQ(warnings, Texts{"手动压缩失败，使用原始文件: 不是图片"});
  ASSERT_TRUE(server.lastRequest() && server.lastRequest()->part("file"));
  EXPECT_EQ(server.lastRequest()->part("file")->content, "plain text");
  EXPECT_EQ(allToasts(), Texts{"头像上传失败: 文件类型不支持"}) << "the server's answer decides what follows";
  EXPECT_EQ(scalar("SELECT wechat_avatar FROM users WHERE id = 'u1'"), "NULL");
}

TEST_F(MeAccountActionsTest, AFailedUploadChangesNothing) {
  learner();
  openPage();
  struct Case {
    const char* name;
    FakeReply reply;
    // Empty means that the toasts are checked piecewise below, because the first one ends in an
    // error text that is not fixed here.
    Texts toasts;
  };
  const Case cases[] = {
      {"no address", FakeReply::result(nullptr), {"头像上传失败: 服务器未返回图片地址"}},
      {"server error", FakeReply::withStatus(500, "boom"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one page and one session, so the toasts of the previous round have to go
    // first.
    session.toasts().shown.clear();
    server.on("POST", "/uploadImg.do", c.reply);
    runUntilComplete(actions->processAndUploadAvatar({"me.png", "P"}));
    if (!c.toasts.empty()) {
      EXPECT_EQ(allToasts(), c.toasts);
    } else {
      const auto shown = allToasts();
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_TRUE(shown[0].starts_with("操作失败: ")) << shown[0];
      EXPECT_EQ(shown[1], "上传过程中发生异常");
    }
    EXPECT_EQ(scalar("SELECT wechat_avatar FROM users WHERE id = 'u1'"), "NULL");
    EXPECT_TRUE(syncs.empty());
    EXPECT_TRUE(page->user()) << "the page keeps its user";
  }
}

TEST_F(MeAccountActionsTest, TheSourceDecidesWhetherAnythingIsPicked) {
  learner();
  openPage();
  server.on("POST", "/uploadImg.do", FakeReply::result("a.png"));
  // The prompt reads this by reference, so assigning it between the calls changes the next answer
  // without new prompts.
  std::optional<AvatarSource> source;
  MeAccountActions::Prompts p;
  p.pickAvatarSource = [&source]() -> Task<std::optional<AvatarSource>> { co_return source; };
  actions->setPrompts(p);

  runUntilComplete(actions->pickAndUploadAvatar());
  EXPECT_TRUE(picks.empty()) << "a sheet closed without a choice picks nothing";
  source = AvatarSource::camera;
  runUntilComplete(actions->pickAndUploadAvatar());
  // The picker was asked but gave no image. The pause leaves time for an upload that should not
  // start.
  test::iterateFor(20ms);
  EXPECT_EQ(picks, Texts{"camera"});
  EXPECT_TRUE(server.requestsTo("/uploadImg.do").empty()) << "nothing was photographed";

  source = AvatarSource::gallery;
  picked = PickedImageFile{"/tmp/p/cat.png", "CAT"};
  runUntilComplete(actions->pickAndUploadAvatar());
  ASSERT_TRUE(accountWaitFor([&] { return !syncs.empty(); }));
  // The list is not cleared in between, so it shows both pickers in the order they were asked.
  EXPECT_EQ(picks, (Texts{"camera", "gallery"}));
  EXPECT_EQ(server.lastRequest()->part("file")->filename, "cat.png");
  EXPECT_TRUE(allToasts().empty());
}

TEST_F(MeAccountActionsTest, TheDesktopsCameraGivesNothingAndSaysNothing) {
  learner();
  openPage();
  // Takes the app's own picker in place of the fixture's scripted one.
  const auto pick = MeAccountActions::Collaborators::app().pickImage;
  EXPECT_FALSE(runUntilComplete(pick(AvatarSource::camera)));
  EXPECT_TRUE(allToasts().empty());
}

// ---- the account

TEST_F(MeAccountActionsTest, AConfirmedDeletionLeavesForTheLoginWithNothingToGoBackTo) {
  learner();
  openPage();
  // Pages to go back to, so that a stack of one afterwards shows they were removed.
  router.push("/index");
  router.push("/msg");
  server.on("DELETE", "/unRegister.do", FakeReply::result(true));
  MeAccountActions::Prompts p;
  p.confirmUnRegister = []() -> Task<bool> { co_return true; };
  actions->setPrompts(p);
  runUntilComplete(actions->showUnRegisterDlg());
  // The deletion can still be running when the dialog's task ends, so the case waits for the
  // route.
  ASSERT_TRUE(accountWaitFor([&] { return router.currentLocation() == "/login"; }));
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_FALSE(router.canPop());
  EXPECT_EQ(toasts(ToastType::info), Texts{"账户已注销"});
  EXPECT_EQ(server.lastRequest()->queryValue("userId"), "u1");
  // The remembered user is cleared along with the row.
  EXPECT_FALSE(Prefs::read<std::string>(SessionState::kCurrentUserIdKey));
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE id = 'u1'"), "0");
}

TEST_F(MeAccountActionsTest, ADeletionTheServerRefusesOrNobodyToDeleteChangesNothing) {
  learner();
  openPage();
  server.on("DELETE", "/unRegister.do", FakeReply::failedResult("ERROR", "请先解绑会员"));
  runUntilComplete(actions->deleteAccount());
  EXPECT_EQ(allToasts(), Texts{"请先解绑会员"});
  // No page was pushed, so this is where the router stood from the beginning.
  EXPECT_EQ(router.currentLocation(), "/first");
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE id = 'u1'"), "1");

  session.toasts().shown.clear();
  // Only the global user is removed; the page and the row stay. The action stops with a toast, and
  // the request count remains at 1.
  Global::loggedInUser.reset();
  runUntilComplete(actions->deleteAccount());
  EXPECT_EQ(allToasts(), Texts{"用户未登录"});
  EXPECT_EQ(server.requestsTo("/unRegister.do").size(), 1u);

  MeAccountActions::Prompts p;
  p.confirmUnRegister = []() -> Task<bool> { co_return false; };
  actions->setPrompts(p);
  runUntilComplete(actions->showUnRegisterDlg());
  test::iterateFor(20ms);
  EXPECT_EQ(server.requestsTo("/unRegister.do").size(), 1u) << "a cancelled dialog deletes nothing";
}

TEST_F(MeAccountActionsTest, ADeletionThatEndsAfterThePageWentDoesNotNavigate) {
  learner();
  openPage();
  auto slow = FakeReply::result(true);
  // Holds the answer back for 200 ms so that the page is disposed between the request and its
  // answer.
  slow.delay = 200ms;
  server.on("DELETE", "/unRegister.do", slow);
  // Started without waiting for it, since the next line has to run while the request is still
  // open.
  engine::detach(actions->deleteAccount());
  page->dispose();
  // The deletion still finishes and tells the user; only the navigation depends on the page being
  // alive.
  ASSERT_TRUE(accountWaitFor([&] { return !toasts(ToastType::info).empty(); }));
  EXPECT_EQ(toasts(ToastType::info), Texts{"账户已注销"});
  EXPECT_EQ(router.currentLocation(), "/first");
}

TEST_F(MeAccountActionsTest, OnlyAWipeLeavesForTheLoginWhileThePageIsShown) {
  learner();
  openPage();
  // Two things are needed to leave: a finished wipe and a living page. The first call lacks the
  // wipe, the second lacks the page, so the route stays the same both times.
  bool wiped = false;
  MeAccountActions::Prompts p;
  p.rebuildDatabase = [&wiped]() -> Task<bool> { co_return wiped; };
  actions->setPrompts(p);
  runUntilComplete(actions->wipeLocalDataAndRelogin());
  EXPECT_EQ(router.currentLocation(), "/first");
  wiped = true;
  page->dispose();
  runUntilComplete(actions->wipeLocalDataAndRelogin());
  EXPECT_EQ(router.currentLocation(), "/first");
}

TEST_F(MeAccountActionsTest, AWipeLeavesForTheLoginAndKeepsTheSession) {
  learner();
  openPage();
  router.push("/index");
  MeAccountActions::Prompts p;
  p.rebuildDatabase = []() -> Task<bool> { co_return true; };
  actions->setPrompts(p);
  runUntilComplete(actions->wipeLocalDataAndRelogin());
  EXPECT_EQ(router.currentLocation(), "/login");
  EXPECT_EQ(router.stack().size(), 1u);
  // In contrast to a deletion, the remembered user id survives the wipe.
  EXPECT_EQ(Prefs::read<std::string>(SessionState::kCurrentUserIdKey), "u1") << "nothing else is cleared";
  EXPECT_EQ(Global::currentUserId, "u1");
}

}  // namespace
}  // namespace vokra
