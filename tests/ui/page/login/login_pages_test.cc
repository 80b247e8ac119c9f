// Both login screens over recording fakes, driven by clicks and key presses sent to the window: the
// agreement line (a link opens its document, a tap elsewhere toggles), the refusals without the tick,
// the guest login, the information dialog on a double tap, the e-mail field refusing spaces, the code
// field taking six digits, the code button's countdown, the login, and the picker of stored addresses.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <nlohmann/json.hpp>

#include "app/page/login/agreement_line.h"
#include "app/page/login/email_login_page.h"
#include "app/page/login/login_page.h"
#include "app/router/app_router.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Written in the form that toast() records, kind first and then the text, so it can be compared
// with an entry of calls directly.
constexpr const char* kRefusal = "error toast 请先同意[使用协议]和[隐私政策]";

// The account the fake login returns. Its id u7 comes back as "save u7" in the list of calls,
// which ties the saved row to the server's answer.
UserVo account() {
  json j = {{"id", "u7"}, {"userName", "u7"}, {"email", "a@x.com"}, {"learningFinished", false},
            {"inviteAwardTaken", false}, {"isSuperAdmin", false}, {"isAdmin", false}, {"isInputor", false}};
  for (const char* n : {"gameScore", "dakaScore", "learnedDays", "wordsPerDay", "dakaDayCount", "masteredWordsCount",
                        "cowDung", "throwDiceChance", "continuousDakaDayCount", "maxContinuousDakaDayCount"})
    j[n] = 0;
  return UserVo::fromJson(j);
}

class LoginScreens : public testing::Test {
 protected:
  void SetUp() override { ui.window.resize(420, 760); }
  void TearDown() override {
    // The picture is taken while the page is still in the window; the next step removes it.
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The page holds callbacks into this fixture and uses its router and scheduler. The window is
    // declared first and so destroyed last, which means a page left in it would outlive them.
    clearChildren(ui.root);
    ui.settle();
  }

  // Toasts, reports and collaborator calls go into the same list, so one comparison checks their
  // order as well as their content.
  void toast(const char* kind, const std::string& t) { calls.push_back(std::string(kind) + " toast " + t); }
  void report(const std::string& scene) { calls.push_back("report " + scene); }

  // Builds the page over fakes that record what they are asked to do. No user and no stored
  // privacy version are supplied, so the agreement starts without its tick. The window takes over
  // the managed page, and the reference is good until the window is cleared.
  LoginPage& openLogin() {
    auto* page = Gtk::make_managed<LoginPage>(LoginPageState::create(router, LoginPageState::Collaborators{
        .lastLoggedInUser = []() -> Task<std::optional<User>> { co_return std::nullopt; },
        .storedPrivacyVersion = [] { return std::optional<std::int64_t>(); },
        .writePrivacyVersion = [this](std::int64_t v) -> Task<bool> {
          // The version is part of the entry, so a test also sees which value was stored.
          calls.push_back("write " + std::to_string(v));
          co_return true;
        },
        .loginAsGuest = [this]() -> Task<void> {
          calls.push_back("loginAsGuest");
          co_return;
        },
        .requestImmediateSync = [this] { calls.push_back("sync"); },
        .gatherAppInfo = [this]() -> Task<AppInfo> { co_return info; },
        .activeProfile = [this] { return profile; },
        .switchProfile = [this] { return profile = profile == "dev" ? "prod" : "dev"; },
        .toastError = [this](const std::string& t) { toast("error", t); },
        .toastSuccess = [this](const std::string& t) { toast("success", t); },
        .reportNetworkError = [this](std::exception_ptr, const std::string& scene, bool) { report(scene); },
    }));
    show(*page);
    return *page;
  }

  // The argument stands for what the route hands to the page. Left empty, it carries no approval
  // and the box starts without a tick.
  EmailLoginPage& openEmailLogin(std::any extra = {}) {
    auto* page = Gtk::make_managed<EmailLoginPage>(EmailLoginPageState::create(std::move(extra), router,
        EmailLoginPageState::Collaborators{
            .lastLoggedInUser = []() -> Task<std::optional<User>> { co_return std::nullopt; },
            .allUsers = [this]() -> Task<std::vector<User>> { co_return users; },
            .storedPrivacyVersion = [] { return std::optional<std::int64_t>(); },
            .writePrivacyVersion = [this](std::int64_t v) -> Task<bool> {
              calls.push_back("write " + std::to_string(v));
              co_return true;
            },
            .sendEmailCode = [this](std::string email, std::string type) -> Task<Result<json>> {
              // The fake accepts any address and code. Whatever the page refuses by itself
              // therefore shows as an absent entry.
              calls.push_back("send " + email + " " + type);
              co_return Result<json>("SUCCESS", std::nullopt, true);
            },
            .loginByEmailCode = [this](std::string email, std::string code, std::string type,
                                       std::string) -> Task<Result<UserVo>> {
              // The client version, the unnamed last parameter, is not recorded. Setting the
              // logged-in user leaves no entry either, so a complete login shows as login, save
              // and sync.
              calls.push_back("login " + email + " " + code + " " + type);
              co_return Result<UserVo>("SUCCESS", std::nullopt, true, account());
            },
            .clientType = [] { return std::string("linux"); },
            .clientVersion = [] { return std::string("1.4.0"); },
            .now = [] { return DateTime::fromMillisecondsSinceEpoch(1767225600000); },
            .saveUser = [this](User row, bool) -> Task<void> {
              calls.push_back("save " + row.id);
              co_return;
            },
            .setLoggedInUser = [](std::string) -> Task<void> { co_return; },
            .requestSyncAndWait = [this]() -> Task<SyncResult> {
              calls.push_back("sync");
              // Holds the login here until a test completes syncDone, so the page can be examined
              // while it waits.
              co_await syncDone.wait();
              co_return SyncResult{SyncOutcome::success, ""};
            },
            .toastError = [this](const std::string& t) { toast("error", t); },
            .toastSuccess = [this](const std::string& t) { toast("success", t); },
            .reportNetworkError = [this](std::exception_ptr, const std::string& scene, bool) { report(scene); },
        },
        scheduler));
    show(*page);
    return *page;
  }

  // Packs the page straight into the window. The router does not swap it, so after a route change
  // the same page stays clickable and tests read the route from router.top().
  void show(Gtk::Widget& page) {
    ui.root.pack_start(page, true, true);
    ui.root.show_all();
    ui.settle();
    // Keys are sent to the window, so it needs the focus before anything is typed.
    test::focusWindow(ui.window);
  }
  void type(const std::string& text) {
    test::typeKeys(ui.window, text);
    ui.settle();
  }
  bool ticked(const std::string& prefix) {
    // The cast is to a reference: a widget of another class under this name throws and fails the
    // test instead of giving a null pointer.
    return dynamic_cast<AgreementTickBox&>(screen.named(prefix + "_agreement_box")).ticked();
  }
  Gtk::Entry& entry(const std::string& name) { return dynamic_cast<Gtk::Entry&>(screen.named(name)); }
  Gtk::Button& button(const std::string& name) { return dynamic_cast<Gtk::Button&>(screen.named(name)); }

  // Members are destroyed in reverse order, so the window goes last, after the router, the
  // scheduler and the data used by the callbacks.
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  AppRouter router;
  test::FakeScheduler scheduler;
  Completion<bool> syncDone;
  std::vector<User> users;
  AppInfo info{.versionName = "1.4.0", .buildNumber = "140", .schemaVersion = 63, .changes = {}};
  std::string profile = "prod";
  Strings calls;
};

TEST_F(LoginScreens, TheAgreementLineGatesBothWaysInAndTheGuestGoesHome) {
  openLogin();
  ui.snapshot("login-page.png");
  EXPECT_EQ(test::labelText(ui.window, "e2e_login_title"), "嘟嘟单词");
  EXPECT_EQ(test::labelText(ui.window, "e2e_login_tagline"), "进步而非完美");
  EXPECT_FALSE(ticked("e2e_login"));
  screen.click("e2e_login_email_button");
  screen.click("e2e_login_guest_button");
  // One refusal for each button: neither the e-mail way nor the guest way gets past the agreement,
  // and the route stays where it began.
  EXPECT_EQ(calls, (Strings{kRefusal, kRefusal}));
  EXPECT_EQ(router.top().path, "/first");

  screen.click("e2e_login_protocol_link");
  EXPECT_EQ(router.top().path, "/protocol");
  EXPECT_FALSE(ticked("e2e_login")) << "a link opens its document and does not toggle";
  // The page is still in the window after the push; going back only restores the route for the
  // next check.
  router.pop();
  screen.click("e2e_login_privacy_link");
  EXPECT_EQ(router.top().path, "/privacy");
  router.pop();

  screen.click("e2e_login_agreement_box");
  EXPECT_TRUE(ticked("e2e_login"));
  screen.click("e2e_login_agreement_box");
  EXPECT_FALSE(ticked("e2e_login"));
  // The links lie within the same line of text, so this click has to land beside them to toggle
  // the box.
  screen.click("e2e_login_agreement_text");  // the text beside the links
  EXPECT_TRUE(ticked("e2e_login"));
  ui.snapshot("login-page-ticked.png");

  screen.click("e2e_login_email_button");
  EXPECT_EQ(router.top().path, "/email_login");
  router.pop();
  // Drops the two refusals from the start, so the list below holds the guest login alone.
  calls.clear();
  screen.click("e2e_login_guest_button");
  test::iterateUntil([&] { return router.top().path == "/index"; }, 5s);
  // The order counts: the login comes first, then the request for a sync, and the accepted privacy
  // version is written last.
  EXPECT_EQ(calls, (Strings{"loginAsGuest", "sync", "write 20260310"}));
  // A single entry means the login routes were replaced and not covered, so there is no way back
  // to them.
  EXPECT_EQ(router.stack().size(), 1u);
}

TEST_F(LoginScreens, ADoubleTapOnTheBrandOpensTheInformationAndTheSwitchChangesTheProfile) {
  struct Case {
    const char* name;
    Strings changes;
  };
  for (const Case& c : {Case{"without notes", {}}, Case{"with notes", {"新增邮箱登录", "修复同步"}}}) {
    SCOPED_TRACE(c.name);
    // The previous round's page must go first, or two widgets would answer to the same name.
    clearChildren(ui.root);
    calls.clear();
    // Set before the page is built, because the page gets its copy of this data through
    // gatherAppInfo.
    info.changes = c.changes;
    openLogin();
    screen.click("e2e_login_brand");
    EXPECT_EQ(ui.find("e2e_login_info_dialog"), nullptr) << "a single tap opens nothing";
    ui.settle();  // longer than a double tap's gap
    // Two clicks directly one after the other, with no settling between them, so that they count
    // as one double tap.
    test::clickOn(ui.window, screen.named("e2e_login_brand"));
    test::clickOn(ui.window, screen.named("e2e_login_brand"));
    ui.settle();
    ASSERT_NE(ui.find("e2e_login_info_dialog"), nullptr);
    EXPECT_TRUE(ui.showsText("应用信息"));
    EXPECT_EQ(test::labelText(ui.window, "e2e_login_info_version"), "版本: 1.4.0 (140)");
    // Read from the fixture and not written out, because the switch changes it: the first round
    // shows prod and the second one dev.
    EXPECT_EQ(test::labelText(ui.window, "e2e_login_info_profile"), "环境: " + profile);
    EXPECT_EQ(test::labelText(ui.window, "e2e_login_info_schema"), "数据库版本: 63");
    EXPECT_EQ(ui.find("e2e_login_info_changes") != nullptr, !c.changes.empty());
    for (const auto& note : c.changes) EXPECT_TRUE(ui.showsText("• " + note)) << note;
    ui.snapshot(std::string("login-info-dialog-") + (c.changes.empty() ? "plain" : "notes") + ".png");
    const std::string before = profile;
    screen.click("e2e_login_info_switch");
    EXPECT_NE(profile, before);
    // The toast names the profile after the switch, and it is the only entry since the list was
    // cleared for this round.
    EXPECT_EQ(calls, Strings{"success toast 已切换到 " + profile});
    EXPECT_EQ(ui.find("e2e_login_info_dialog"), nullptr) << "the switch closes the dialog";
  }
  // "确定" closes it too.
  test::clickOn(ui.window, screen.named("e2e_login_brand"));
  test::clickOn(ui.window, screen.named("e2e_login_brand"));
  ui.settle();
  screen.click("e2e_login_info_ok");
  EXPECT_EQ(ui.find("e2e_login_info_dialog"), nullptr);
}

TEST_F(LoginScreens, TheFieldsRefuseWhatAnAddressAndACodeCannotHold) {
  openEmailLogin();
  ui.snapshot("email-login-page.png");
  EXPECT_EQ(test::labelText(ui.window, "e2e_email_login_heading"), "邮箱登录");
  EXPECT_EQ(ui.find("e2e_email_login_picker"), nullptr) << "no stored addresses, no picker";
  screen.click("e2e_email_login_email");
  // The text holds an ordinary space and an invisible zero-width one; the field must drop both and
  // keep the rest.
  type("lin @example\u200B.online");
  EXPECT_EQ(entry("e2e_email_login_email").get_text(), "lin@example.online");
  screen.click("e2e_email_login_code");
  // The letter, the space and the hyphen are refused, which leaves the seven digits 1234567. The
  // limit of six then drops the 7.
  type("12a3 45-67");
  EXPECT_EQ(entry("e2e_email_login_code").get_text(), "123456");
  // An address left invalid clears the code; typing it valid again keeps the field empty.
  screen.click("e2e_email_login_email");
  // Puts the caret behind the last letter, so that the backspaces shorten the domain's ending.
  test::pressKey(ui.window, GDK_KEY_End);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();
  EXPECT_EQ(entry("e2e_email_login_code").get_text(), "123456") << "lin@example.onlin is still an address";
  // Five more remove "onlin" and leave "lin@example.", which is no longer an address. That change
  // is what empties the code field.
  for (int i = 0; i < 5; ++i) test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();
  EXPECT_EQ(entry("e2e_email_login_email").get_text(), "lin@example.");
  EXPECT_EQ(entry("e2e_email_login_code").get_text(), "");
  type("online");
  EXPECT_EQ(entry("e2e_email_login_email").get_text(), "lin@example.online");
}

TEST_F(LoginScreens, TheCodeButtonCountsDownAndTheLoginWaitsForTheSync) {
  // Builds the route a user would have taken, so that the final check for a single entry proves
  // the stack was replaced.
  router.push("/login");
  router.push("/email_login");
  openEmailLogin();
  screen.click("e2e_email_login_email");
  type("lin@example.online");
  screen.click("e2e_email_login_send_code");
  // The label changes after the fake request has been answered, so it is waited for and not read
  // at once.
  test::iterateUntil([&] { return button("e2e_email_login_send_code").get_label() == "60s"; }, 5s);
  EXPECT_EQ(calls, (Strings{"send lin@example.online LOGIN", "success toast 验证码已发送到您的邮箱"}));
  EXPECT_FALSE(button("e2e_email_login_send_code").get_sensitive());
  EXPECT_TRUE(test::holdsFocus(ui.window, entry("e2e_email_login_code"))) << "the code field takes the focus";
  // No click comes before this: the digits reach the code field through the focus it was just
  // given.
  type("654321");
  // The countdown runs on the fake scheduler, so no real time passes: 60 - 59 leaves "1s", and one
  // more second brings the button back.
  scheduler.advance(59s);
  ui.settle();
  EXPECT_EQ(button("e2e_email_login_send_code").get_label(), "1s");
  scheduler.advance(1s);
  ui.settle();
  EXPECT_EQ(button("e2e_email_login_send_code").get_label(), "获取");
  EXPECT_TRUE(button("e2e_email_login_send_code").get_sensitive());

  calls.clear();
  screen.click("e2e_email_login_submit");
  // The refusal is the only entry, so nothing was sent although the address and the code are both
  // filled in.
  EXPECT_EQ(calls, Strings{kRefusal});
  EXPECT_FALSE(test::holdsFocus(ui.window, entry("e2e_email_login_code"))) << "the login takes the focus from the fields";
  screen.click("e2e_email_login_agreement_box");
  EXPECT_TRUE(ticked("e2e_email_login"));
  calls.clear();
  screen.click("e2e_email_login_submit");
  // The third entry is the sync, which is recorded just before it begins to wait. From here the
  // login is held open and its busy state can be checked.
  test::iterateUntil([&] { return calls.size() == 3; }, 5s);
  ui.settle();
  EXPECT_EQ(calls, (Strings{"login lin@example.online 654321 linux", "save u7", "sync"}));
  EXPECT_EQ(button("e2e_email_login_submit").get_label(), "登录中...");
  EXPECT_FALSE(button("e2e_email_login_submit").get_sensitive());
  ui.snapshot("email-login-logging-in.png");
  // Lets the waiting sync return success; the move to the start page comes only after that.
  syncDone.complete(true);
  test::iterateUntil([&] { return router.top().path == "/index"; }, 5s);
  EXPECT_EQ(router.stack().size(), 1u);
}

TEST_F(LoginScreens, ThePickerListsTheStoredAddressesAndPutsTheChoiceIntoTheField) {
  // The guest row has an address too, yet the picker must leave it out, so three users give two
  // rows.
  users = {User{.id = "guest", .userName = "g", .email = "guest@vokra.example"},
           User{.id = "u1", .userName = "a", .email = "a@x.com"}, User{.id = "u2", .userName = "b", .email = "b@x.com"}};
  router.push("/login");
  router.push("/email_login");
  // The approval comes with the route, which is enough to set the tick although no privacy version
  // is stored.
  openEmailLogin(json{{"approved", true}});
  EXPECT_TRUE(ticked("e2e_email_login")) << "approved by the login page";
  screen.click("e2e_email_login_picker");
  ASSERT_NE(ui.find("e2e_email_picker"), nullptr);
  EXPECT_TRUE(ui.showsText("选择邮箱"));
  EXPECT_TRUE(ui.showsText("a@x.com"));
  EXPECT_TRUE(ui.showsText("b@x.com"));
  EXPECT_FALSE(ui.showsText("guest@vokra.example"));
  ui.snapshot("email-login-picker.png");
  // The second row.
  std::vector<Gtk::Widget*> rows;
  // The rows share one name, so a search for a single widget will not do. The function calls
  // itself, hence std::function; rows that are not mapped are skipped because they cannot be
  // clicked.
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& w) {
    if (w.get_name() == "e2e_email_picker_row" && w.get_mapped()) rows.push_back(&w);
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) collect(*child);
  };
  collect(ui.window);
  // The access to rows[1] below relies on this check, which also confirms that the guest has no
  // row.
  ASSERT_EQ(rows.size(), 2u);
  test::clickOn(ui.window, *rows[1]);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_email_picker"), nullptr);
  EXPECT_EQ(entry("e2e_email_login_email").get_text(), "b@x.com");

  // Back removes just this screen from the stack, which uncovers the /login pushed at the start.
  screen.click("e2e_email_login_back");
  EXPECT_EQ(router.top().path, "/login");
}

}  // namespace
}  // namespace vokra
