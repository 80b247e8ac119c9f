// Both logins over a real database file, the preference store and the fake app server: the code
// request and its countdown, the code login storing the account without a change log and opening the
// home only after the sync, the guest login with its own books, and the profile switch moving the
// next request to the other server. Neither the code nor the account's credential reaches the log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/api/config.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/state/login/email_login_page_state.h"
#include "app/model/privacy_consent.h"
#include "app/state/login/login_page_state.h"
#include "app/util/completion.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Runs the login page states against a fake server, a preference store and a database file, then
// checks what each attempt leaves behind: rows, preferences, routes, toasts and log entries. The
// fixture builds the email page with the app's collaborators but swaps the sync for a coroutine
// that records itself and waits on a gate, so a case can look at the moment between the stored
// account and the opened home. The countdown moves with the fake scheduler, while waits for the
// login itself turn the real loop. Globals and the active profile outlive a fixture, so tear-down
// puts them back for the next case.
constexpr const char* kCode = "735921";
// Comes back from the server inside the account. The log check searches for this exact text, so it
// has to stay unlike anything else that could be logged.
constexpr const char* kPassword = "pbkdf2$Zq81x-secret-77";

// The answer to a successful login. The id, the nickname and the words per day are read back from
// the users row as "1 u7 小林 30", so a change here needs the same change in that expectation.
json accountJson() {
  json j = {{"id", "u7"},        {"userName", "lin@example.online"}, {"nickName", "小林"},
            {"email", "lin@example.online"}, {"password", kPassword},           {"learningFinished", false},
            {"inviteAwardTaken", false},     {"isSuperAdmin", false},           {"isAdmin", false},
            {"isInputor", false},            {"wordsPerDay", 30}};
  for (const char* n : {"gameScore", "dakaScore", "learnedDays", "dakaDayCount", "masteredWordsCount", "cowDung",
                        "throwDiceChance", "continuousDakaDayCount", "maxContinuousDakaDayCount"})
    j[n] = 0;
  return j;
}

class LoginFlow : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // The login request reports this as clientVersion, and the code login case compares it.
    Global::appVersion = "1.4.0";
  }
  void TearDown() override {
    // These are process-wide values, reset while the base fixture is still up. The empty sync hook
    // also drops a lambda that refers to a local of the guest case.
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    Global::installSession(nullptr);
    UserDataSyncHook::installImmediate({});
    Config::setActiveProfile("prod");
    Config::setForceProd(false);
    DbFileTest::TearDown();
  }

  // The app's collaborators; the sync is a fake that ends when the test lets it.
  std::shared_ptr<EmailLoginPageState> emailPage(std::any extra = json{{"approved", true}}) {
    auto c = EmailLoginPageState::appCollaborators();
    // Notes the current user at the moment the sync is asked for, so "sync for nobody" would
    // reveal a sync started before the account was set. It then stays suspended until the case
    // completes syncDone.
    c.requestSyncAndWait = [this]() -> Task<SyncResult> {
      events.push_back("sync for " + Global::currentUserId.value_or("nobody"));
      co_await syncDone.wait();
      co_return SyncResult{SyncOutcome::success, ""};
    };
    auto s = EmailLoginPageState::create(std::move(extra), router, std::move(c), scheduler);
    runUntilComplete(s->loadData());
    return s;
  }
  // No log entry of any level carries the text.
  bool logMentions(const std::string& text) const {
    // Looks at the error text as well as the message, since a failed request may carry its details
    // in only one of them.
    for (const auto& e : session.logs())
      if (e.message.find(text) != std::string::npos || e.error.find(text) != std::string::npos) return true;
    return false;
  }
  std::string privacyVersion() {
    // The preference can arrive later than the route the case has already seen. The wait ends in
    // an exception after five seconds, so the empty optional is not dereferenced below.
    test::iterateUntil([] { return Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey).has_value(); }, 5s);
    return std::to_string(*Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey));
  }

  test::PrefsHome prefs;
  AppRouter router;
  test::FakeScheduler scheduler;
  Completion<bool> syncDone;
  Strings events;
};

TEST_F(LoginFlow, TheCodeRequestPostsTheAddressAndTheButtonWaitsSixtySeconds) {
  server.on("POST", "/sendEmailCode.do", FakeReply::result(nullptr));
  auto s = emailPage(std::any{});
  // A zero-width space inside the address and a blank behind it, as pasting can bring along. The
  // posted form must contain neither.
  s->emailEdited("lin\u200B@example.online ");
  runUntilComplete(s->sendVerificationCode());
  const auto sent = server.requestsTo("/sendEmailCode.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formFields(), (std::vector<std::pair<std::string, std::string>>{{"email", "lin@example.online"},
                                                                                    {"type", "LOGIN"}}));
  EXPECT_EQ(session.toasts().texts(ToastType::success), Strings{"验证码已发送到您的邮箱"});
  // Samples the label at 0, 59 and 60 seconds of fake time: "60s", then "1s", then the plain
  // label, so the last second still counts down.
  Strings shown{s->codeButtonText()};
  scheduler.advance(59s);
  shown.push_back(s->codeButtonText());
  scheduler.advance(1s);
  shown.push_back(s->codeButtonText());
  EXPECT_EQ(shown, (Strings{"60s", "1s", "获取"}));

  // The countdown is over, so a second request is possible. A refused one shows the server's
  // message and leaves the label plain, which means no new countdown began.
  server.on("POST", "/sendEmailCode.do", FakeReply::failedResult("ERROR", "该邮箱发送过于频繁"));
  runUntilComplete(s->sendVerificationCode());
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"该邮箱发送过于频繁"});
  EXPECT_EQ(s->codeButtonText(), "获取");
}

TEST_F(LoginFlow, TheCodeLoginStoresTheAccountWithoutAChangeLogAndOpensTheHomeAfterTheSync) {
  server.on("POST", "/loginByEmailCode.do", FakeReply::result(accountJson()));
  // Two pages on the stack make the later size of 1 meaningful: the home replaces them instead of
  // lying on top.
  router.push("/login");
  router.push("/email_login");
  auto s = emailPage();
  s->emailEdited("lin@example.online");
  s->codeEdited(kCode);
  s->pressLogin();
  // The login cannot be run to its end here, because its sync waits for syncDone. The recorded
  // event marks the point where it stands still.
  test::iterateUntil([&] { return !events.empty(); }, 10s);
  const auto posted = server.requestsTo("/loginByEmailCode.do");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].formFields(), (std::vector<std::pair<std::string, std::string>>{
                                        {"email", "lin@example.online"}, {"code", kCode}, {"clientType", "linux"},
                                        {"clientVersion", "1.4.0"}}));
  EXPECT_EQ(events, Strings{"sync for u7"}) << "the account is current before the sync";
  // SQLite allows plain columns beside count(*). Their values are well defined here because the
  // count must be 1.
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || id || ' ' || nick_name || ' ' || words_per_day FROM users"),
            "1 u7 小林 30");
  // The server's answer holds no login time, so a value in this column was set on the client. An
  // SQL NULL reads as the text "NULL".
  EXPECT_NE(scalar("SELECT last_login_time FROM users"), "NULL");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
  EXPECT_EQ(s->loginButtonText(), "登录中...");
  // Lets the loop turn for a while, so that a navigation that does not wait for the sync gets the
  // chance to show itself.
  test::iterateFor(100ms);
  EXPECT_EQ(router.top().path, "/email_login") << "the home waits for the sync";
  EXPECT_FALSE(Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey));

  syncDone.complete(true);
  test::iterateUntil([&] { return router.top().path == "/index"; }, 10s);
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_EQ(privacyVersion(), "20260310");
  EXPECT_EQ(Global::currentUserId, "u7");
  EXPECT_TRUE(session.toasts().texts(ToastType::error).empty());
  // Checked at the very end, so the search covers the request, the storing and the navigation
  // together.
  EXPECT_FALSE(logMentions(kCode));
  EXPECT_FALSE(logMentions(kPassword));
}

TEST_F(LoginFlow, ASuccessWithoutTheAccountIsAFailedLogin) {
  server.on("POST", "/loginByEmailCode.do", FakeReply::result(nullptr));
  auto s = emailPage();
  s->emailEdited("lin@example.online");
  s->codeEdited(kCode);
  // This can run to its end although syncDone is not completed: without an account the login stops
  // before the sync.
  runUntilComplete(s->loginBtnPressed());
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"登录失败"});
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "0");
  EXPECT_TRUE(events.empty()) << "no sync";
  EXPECT_FALSE(Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey));
  EXPECT_EQ(router.top().path, "/first");
  // The flag has to fall after a failure, since the same page state logs in twice more below.
  EXPECT_FALSE(s->loggingIn());

  // A refusal with its message, and a connection that fails: reported without a toast.
  server.on("POST", "/loginByEmailCode.do", FakeReply::failedResult("ERROR", "验证码错误或已过期"));
  runUntilComplete(s->loginBtnPressed());
  server.on("POST", "/loginByEmailCode.do", FakeReply::dropped());
  runUntilComplete(s->loginBtnPressed());
  // Three attempts but two toasts: the dropped connection adds a warning to the log and a report,
  // not a third toast.
  EXPECT_EQ(session.toasts().texts(ToastType::error), (Strings{"登录失败", "验证码错误或已过期"}));
  EXPECT_TRUE(session.logged(LogLevel::warning, "网络请求失败(doLogin)"));
  EXPECT_FALSE(logMentions(kCode));
  // The failure's report reaches the server without the code.
  const auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("doLogin"), std::string::npos) << sent[0];
  // Searches the raw bodies. The code is all digits, which neither form nor JSON encoding changes,
  // so a plain search finds it.
  for (const auto& r : server.requestsTo("/reportSysError.do")) EXPECT_EQ(r.body.find(kCode), std::string::npos) << r.body;
}

TEST_F(LoginFlow, TheGuestGetsItsRowAndBooksAndTheHomeOnItsStudyTab) {
  int immediateSyncs = 0;
  UserDataSyncHook::installImmediate([&] { ++immediateSyncs; });
  router.push("/login");
  auto s = LoginPageState::create(router);
  runUntilComplete(s->loadData());
  ASSERT_FALSE(s->agreed());
  runUntilComplete(s->guestLogin());
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"请先同意[使用协议]和[隐私政策]"});
  EXPECT_EQ(scalar("SELECT count(*) FROM users"), "0");

  s->toggleAgreement();
  runUntilComplete(s->guestLogin());
  EXPECT_EQ(scalar("SELECT id || ' ' || nick_name FROM users"), "guest 游客");
  // The inner query sorts the names first, because group_concat joins rows in the order they reach
  // it.
  EXPECT_EQ(scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM dicts WHERE owner_id = 'guest' ORDER BY name)"),
            "已掌握,生词本");
  // The user row and two books are written, yet one immediate sync is asked for.
  EXPECT_EQ(immediateSyncs, 1);
  EXPECT_EQ(privacyVersion(), "20260310");
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_EQ(router.top().path, "/index");
  // The tab itself is not visible to the router, so the case checks that the route carries no
  // extra.
  EXPECT_FALSE(router.top().extra.has_value());

  // A returning guest finds the box ticked.
  auto again = LoginPageState::create(router);
  runUntilComplete(again->loadData());
  // Nobody toggled this second state, so its tick comes from what loadData read.
  EXPECT_TRUE(again->agreed());
}

// The active server follows the profile: "prod" is one fake server, every other profile the second.
class ProfileServers : public test::FakeServerEnvironment {
 public:
  ProfileServers(const test::FakeAppServer& prod, const test::FakeAppServer& dev)
      : FakeServerEnvironment(prod), _dev(dev.baseUrl()) {}
  // Reads the profile anew at every call, so a switch takes effect without installing another
  // environment.
  ServerUrls activeServer() const override {
    return Config::activeProfile() == "prod" ? active : ServerUrls{_dev, _dev};
  }
  // Fixed, so it does not follow the flag in Config that the switch back to production turns on.
  bool forceProduction() const override { return false; }

 private:
  std::string _dev;
};

TEST_F(LoginFlow, TheSwitchMapsTheProfilesAndTheNextRequestReachesTheOtherServer) {
  test::FakeAppServer devServer;
  ApiEnvironment::install(std::make_shared<ProfileServers>(server, devServer));
  for (auto* s : {&server, &devServer}) s->on("POST", "/sendEmailCode.do", FakeReply::result(nullptr));
  // Fetches the client for every request instead of keeping one from before a switch.
  auto sendOne = [] { runUntilComplete(AccountEndpoints(*Api::client()).sendEmailCode("a@x.com", kEmailCodeLogin)); };
  auto state = LoginPageState::create(router);

  sendOne();
  Strings profiles{Config::activeProfile()};
  profiles.push_back(state->switchProfile());
  EXPECT_FALSE(Config::forceProd());
  sendOne();
  profiles.push_back(state->switchProfile());
  EXPECT_TRUE(Config::forceProd()) << "switching to production turns the flag on";
  sendOne();
  // The switch itself does not lead to this profile, so it is set by hand. Both "dev2" and
  // "dev_web" go to "dev", not to "prod" as "dev" does.
  Config::setActiveProfile("dev2");
  profiles.push_back(state->switchProfile());
  Config::setActiveProfile("dev_web");
  profiles.push_back(state->switchProfile());
  EXPECT_EQ(profiles, (Strings{"prod", "dev", "prod", "dev", "dev"}));
  // The requests went out under prod, dev and prod, which gives two here and one at the other
  // server.
  EXPECT_EQ(server.requestsTo("/sendEmailCode.do").size(), 2u);
  EXPECT_EQ(devServer.requestsTo("/sendEmailCode.do").size(), 1u);
  EXPECT_EQ(session.toasts().texts(ToastType::success),
            (Strings{"已切换到 dev", "已切换到 prod", "已切换到 dev", "已切换到 dev"}));
}

}  // namespace
}  // namespace vokra
