// The e-mail code login's state over recording fakes and a fake scheduler: the start's prefill and
// tick, the local addresses, the code request with its countdown, the login's steps in order (the
// home opens only after the sync ended) and its refusals.
#include "app/state/login/email_login_page_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/router/app_router.h"
#include "app/services/analytics_util.h"
#include "app/model/privacy_consent.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Calls = std::vector<std::string>;
using nlohmann::json;

// Drives the page state through collaborators that write a line to calls instead of reaching
// storage, network or toasts, so one list shows the order of effects across all of them. make
// builds a state and finishes its loading; ready adds the tick, an address and a code. The
// fixture's fields decide what the collaborators answer and have to be set before the call that
// reads them. Two gates hold a code request or a sync open so that the states in between can be
// seen, and the fake scheduler moves the countdown by hand.
const DateTime kNow = DateTime::fromMillisecondsSinceEpoch(1767225600000);

// The address stays optional because the tests need a missing one as well as an empty one.
User user(std::string id, std::optional<std::string> email) {
  return User{.id = std::move(id), .userName = "u", .email = std::move(email)};
}

// An account as the server sends it, every field a users row needs included.
UserVo account() {
  json j = {{"id", "u7"}, {"userName", "u7"}, {"email", "a@x.com"}, {"learningFinished", false},
            {"inviteAwardTaken", false}, {"isSuperAdmin", false}, {"isAdmin", false}, {"isInputor", false}};
  for (const char* n : {"gameScore", "dakaScore", "learnedDays", "wordsPerDay", "dakaDayCount", "masteredWordsCount",
                        "cowDung", "throwDiceChance", "continuousDakaDayCount", "maxContinuousDakaDayCount"})
    j[n] = 0;
  return UserVo::fromJson(j);
}

// The collaborators hold a pointer to the fixture, so a state made in a test must not outlive it.
// Every test gets a new fixture and thus an empty call list.
class EmailLoginState : public testing::Test {
 protected:
  void SetUp() override {
    AnalyticsUtil::setSink([this](const std::string& event, const AnalyticsParams& p) {
      std::string line = "event " + event;
      // Parameters are read as strings, and one of another type would throw here. They are joined
      // in the order in which the container yields them, which the expected login line relies on.
      for (const auto& [k, v] : p) line += " " + k + "=" + std::get<std::string>(v);
      calls.push_back(line);
    });
  }
  // The sink is set statically and points into this fixture, so it has to go before the fixture
  // does, or a later event would write to a destroyed list.
  void TearDown() override { AnalyticsUtil::setSink({}); }
  // Takes the route's extra and returns only once loading has ended, so the tick, the address and
  // the local addresses are settled for the caller.
  std::shared_ptr<EmailLoginPageState> make(std::any extra = {}) {
    auto s = EmailLoginPageState::create(std::move(extra), router, EmailLoginPageState::Collaborators{
        .lastLoggedInUser = [this]() -> Task<std::optional<User>> { co_return lastUser; },
        .allUsers = [this]() -> Task<std::vector<User>> {
          if (usersFail) throw std::runtime_error("no such table: users");
          co_return users;
        },
        .storedPrivacyVersion = [this] { return storedVersion; },
        .writePrivacyVersion = [this](std::int64_t v) -> Task<bool> {
          calls.push_back("write " + std::to_string(v));
          co_return true;
        },
        .sendEmailCode = [this](std::string email, std::string type) -> Task<Result<json>> {
          // The line is written before the gate, so a request that is still held already counts as
          // sent.
          calls.push_back("send " + email + " " + type);
          // Without a gate the request goes straight through; only the countdown test sets one.
          if (sendGate) co_await sendGate->wait();
          if (sendThrows) throw std::runtime_error("Connection refused");
          co_return sendResult;
        },
        .loginByEmailCode = [this](std::string email, std::string code, std::string type,
                                   std::string version) -> Task<Result<UserVo>> {
          calls.push_back("login " + email + " " + code + " " + type + " " + version);
          if (loginThrows) throw std::runtime_error("Connection reset");
          co_return loginResult;
        },
        .clientType = [] { return std::string("linux"); },
        .clientVersion = [] { return std::string("1.4.0"); },
        .now = [] { return kNow; },
        .saveUser = [this](User row, bool log) -> Task<void> {
          // The flag is part of the line so that a test can tell a logged save from an unlogged
          // one.
          calls.push_back("save " + row.id + (log ? " logged" : " unlogged"));
          // The line shows only the id, so the whole row is kept for checks of its other fields.
          saved = row;
          co_return;
        },
        .setLoggedInUser = [this](std::string id) -> Task<void> {
          calls.push_back("current " + id);
          co_return;
        },
        .requestSyncAndWait = [this]() -> Task<SyncResult> {
          // Written before the wait, which lets a test see that the login has reached the sync
          // while the sync is still open.
          calls.push_back("sync");
          co_await syncGate.wait();
          // The sync reports a missing connection, so the tests that pass it show that its outcome
          // does not stop the login.
          co_return SyncResult{SyncOutcome::noConnection, "offline"};
        },
        .toastError = [this](const std::string& t) { calls.push_back("error toast " + t); },
        .toastSuccess = [this](const std::string& t) { calls.push_back("success toast " + t); },
        .reportNetworkError =
            [this](std::exception_ptr, const std::string& scene, bool toast) {
              calls.push_back("report " + scene + (toast ? " with toast" : " without toast"));
            },
    }, scheduler);
    runUntilComplete(s->loadData());
    return s;
  }
  // A page with the tick and a valid address.
  std::shared_ptr<EmailLoginPageState> ready(const std::string& code = "123456") {
    auto s = make(json{{"approved", true}});
    s->emailEdited("a@x.com");
    s->codeEdited(code);
    return s;
  }

  AppRouter router;
  test::FakeScheduler scheduler;
  std::optional<User> lastUser;
  std::vector<User> users;
  bool usersFail = false;
  std::optional<std::int64_t> storedVersion;
  std::optional<Completion<bool>> sendGate;
  bool sendThrows = false;
  Result<json> sendResult{"SUCCESS", std::nullopt, true};
  bool loginThrows = false;
  Result<UserVo> loginResult{"SUCCESS", std::nullopt, true, account()};
  // Unlike the send gate this one always exists: a login that reaches the sync stays there until
  // the test completes it.
  Completion<bool> syncGate;
  std::optional<User> saved;
  Calls calls;
};

TEST_F(EmailLoginState, TheStartTicksAndPrefillsFromTheRouteTheFormerAccountOrTheStoredVersion) {
  struct Case {
    const char* name;
    std::any extra;
    std::optional<User> last;
    std::optional<std::int64_t> version;
    bool ticked;
    const char* email;
  };
  // The approval must be a real bool, as the text "true" does not tick. A former account ticks
  // only with an address, the guest does not count even with one, and a stored version ticks when
  // it is the current one but not when it is one lower.
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt, false, ""},
      {"approved by the login page", json{{"approved", true}}, std::nullopt, std::nullopt, true, ""},
      {"not approved", json{{"approved", false}}, std::nullopt, std::nullopt, false, ""},
      {"approval of the wrong kind", json{{"approved", "true"}}, std::nullopt, std::nullopt, false, ""},
      {"a former account", {}, user("u1", "a@x.com"), std::nullopt, true, "a@x.com"},
      {"a former account without an address", {}, user("u1", ""), std::nullopt, false, ""},
      {"the guest", {}, user("guest", "guest@vokra.example"), std::nullopt, false, ""},
      {"the current version", {}, user("guest", std::nullopt), kCurrentPrivacyVersion, true, ""},
      {"an older version", {}, std::nullopt, kCurrentPrivacyVersion - 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading reads both values, so they have to be set before make.
    lastUser = c.last;
    storedVersion = c.version;
    auto s = make(c.extra);
    EXPECT_EQ(s->agreed(), c.ticked);
    EXPECT_EQ(s->email(), c.email);
  }
}

TEST_F(EmailLoginState, TheLocalAddressesLeaveOutTheGuestAndEmptyOnesAndListEachOnce) {
  // Of six rows the guest, the empty and the missing address drop out, and u5 repeats the address
  // of u1. Two remain, in the order of their first appearance.
  users = {user("guest", "guest@vokra.example"), user("u1", "a@x.com"), user("u2", ""), user("u3", std::nullopt),
           user("u4", "b@x.com"), user("u5", "a@x.com")};
  EXPECT_EQ(make()->localEmails(), (Calls{"a@x.com", "b@x.com"}));
  // A failing query must not break the start of the page; it just leaves the list empty.
  usersFail = true;
  EXPECT_TRUE(make()->localEmails().empty());
}

TEST_F(EmailLoginState, AnEditThatLeavesNoValidAddressClearsTheCode) {
  auto s = ready();
  s->emailEdited("b@x.com");
  EXPECT_EQ(s->code(), "123456") << "another valid address keeps the code";
  s->emailEdited("b@x.");
  EXPECT_EQ(s->code(), "");
  // A code can be typed while the address is invalid, and the next edit that leaves no valid
  // address clears it again.
  s->codeEdited("42");
  s->emailEdited("");
  EXPECT_EQ(s->code(), "");
}

TEST_F(EmailLoginState, ACodeIsSentToTheStrippedAddressWithoutTheTickAndTheButtonCountsDown) {
  auto s = make();
  // Secures the premise: unlike the login, the code request works without the tick.
  ASSERT_FALSE(s->agreed());
  int focusRequests = 0;
  auto sub = s->listenCodeFocus([&] { ++focusRequests; });
  s->emailEdited("a\u200B @x.com");
  // The gate has to be in place before the press, or the request would finish without a sending
  // state to look at.
  sendGate.emplace();
  s->pressSendCode();
  EXPECT_EQ(s->codeButtonText(), "...");
  EXPECT_FALSE(s->codeButtonEnabled());
  s->pressSendCode();  // ignored while sending
  sendGate->complete(true);
  test::iterateUntil([&] { return !s->sendingCode(); }, 5s);
  EXPECT_EQ(calls, (Calls{"send a@x.com LOGIN", "success toast 验证码已发送到您的邮箱"}));
  // The focus moves to the code once, and only a successful request gets this far in the test.
  EXPECT_EQ(focusRequests, 1);
  EXPECT_EQ(s->codeButtonText(), "60s");
  EXPECT_FALSE(s->codeButtonEnabled());
  s->pressSendCode();
  // After 59 of 60 seconds the button shows the last one and is still locked; the next second
  // frees it.
  scheduler.advance(59s);
  EXPECT_EQ(s->codeButtonText(), "1s");
  EXPECT_FALSE(s->codeButtonEnabled());
  scheduler.advance(1s);
  EXPECT_EQ(s->codeButtonText(), "获取");
  EXPECT_TRUE(s->codeButtonEnabled());
  EXPECT_EQ(scheduler.pending(), 0u) << "the timer ends with the wait";
  EXPECT_EQ(calls.size(), 2u) << "no request during the countdown";
}

TEST_F(EmailLoginState, ARefusedOrFailedCodeRequestLeavesTheButtonReadyAtOnce) {
  struct Case {
    const char* name;
    Result<json> result;
    bool throws;
    const char* outcome;
  };
  const Case cases[] = {
      {"refused with a message", Result<json>("ERROR", "发送太频繁", false), false, "error toast 发送太频繁"},
      {"refused without one", Result<json>("ERROR", std::nullopt, false), false, "error toast 发送验证码失败"},
      {"thrown", {}, true, "report sendEmailCode with toast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    sendResult = c.result;
    sendThrows = c.throws;
    auto s = make();
    s->emailEdited("a@x.com");
    // Awaits the request itself instead of pressing the button, so its outcome is complete when
    // the checks begin.
    runUntilComplete(s->sendVerificationCode());
    EXPECT_EQ(calls, (Calls{"send a@x.com LOGIN", c.outcome}));
    EXPECT_EQ(s->codeButtonText(), "获取");
    EXPECT_TRUE(s->codeButtonEnabled());
    // No timer may be left, as a failed request must not start the countdown.
    EXPECT_EQ(scheduler.pending(), 0u);
  }
  calls.clear();
  auto s = make();
  // The fake would still throw from the last row, but the address check ends the request before it
  // is reached.
  s->emailEdited("a@x");
  runUntilComplete(s->sendVerificationCode());
  EXPECT_EQ(calls, Calls{"error toast 邮箱格式不正确，请检查"}) << "an invalid address sends nothing";
}

TEST_F(EmailLoginState, TheLoginNeedsTheTickThenAValidAddressThenACode) {
  // Address and code are filled in, so the missing tick is the only thing that can refuse the
  // first attempt.
  auto s = make();
  s->emailEdited("a@x.com");
  s->codeEdited("123456");
  runUntilComplete(s->loginBtnPressed());
  EXPECT_EQ(calls, Calls{"error toast 请先同意[使用协议]和[隐私政策]"});
  s->toggleAgreement();
  calls.clear();
  // Emptying the address also clears the code. That is why the third attempt, with the address
  // restored, fails for want of a code although no step removes it by name.
  s->emailEdited("");
  runUntilComplete(s->loginBtnPressed());
  EXPECT_EQ(calls, Calls{"error toast 请输入邮箱"});
  calls.clear();
  s->emailEdited("a@x.com");
  runUntilComplete(s->loginBtnPressed());
  EXPECT_EQ(calls, Calls{"error toast 请输入验证码"});
  EXPECT_FALSE(s->loggingIn());
  EXPECT_EQ(s->loginButtonText(), "登录");
}

// "返回其他登录方式" closes the page onto the login page beneath it, and opens the login page when the
// e-mail login was the first page.
TEST_F(EmailLoginState, BackReturnsToTheLoginPageAlsoWhenNothingLiesBeneath) {
  for (const bool pushed : {true, false}) {
    SCOPED_TRACE(pushed ? "pushed over the login page" : "the first page");
    // Resets the stack for each round. Going to the e-mail page then replaces the login page,
    // while pushing leaves it beneath.
    router.go("/login");
    if (pushed)
      router.push("/email_login");
    else
      router.go("/email_login");
    auto s = make();
    s->goBack();
    EXPECT_EQ(router.top().path, "/login");
    // A single entry shows that the e-mail page is gone and not just covered by the login page.
    EXPECT_EQ(router.stack().size(), 1u);
  }
}

TEST_F(EmailLoginState, ALoginStoresTheAccountUnloggedAndOpensTheHomeOnlyAfterTheSync) {
  auto s = ready();
  router.push("/email_login");
  s->pressLogin();
  // Five calls are all that can happen while the sync is held: login, save, current user, event
  // and sync.
  test::iterateUntil([&] { return calls.size() == 5; }, 5s);
  EXPECT_EQ(calls, (Calls{"login a@x.com 123456 linux 1.4.0", "save u7 unlogged", "current u7",
                          "event login is_new=false method=email", "sync"}));
  ASSERT_TRUE(saved);
  // The login time comes from the injected clock, which makes it comparable.
  EXPECT_EQ(saved->lastLoginTime, kNow);
  EXPECT_EQ(saved->email, "a@x.com");
  EXPECT_TRUE(s->loggingIn());
  EXPECT_EQ(s->loginButtonText(), "登录中...");
  s->pressLogin();  // ignored while it runs
  // Gives the loop time in which a navigation that comes too early, or a second login, would show.
  test::iterateFor(50ms);
  EXPECT_EQ(router.top().path, "/email_login") << "the home waits for the sync";

  syncGate.complete(true);  // a sync that found no network ends the wait all the same
  test::iterateUntil([&] { return router.top().path == "/index"; }, 5s);
  // The version is written after the sync has ended, not together with the account.
  EXPECT_EQ(calls.back(), "write 20260310");
  EXPECT_EQ(calls.size(), 6u);
  // The home is the only entry left, so there is no way back to the login pages.
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_FALSE(router.top().extra.has_value());
}

TEST_F(EmailLoginState, ARefusedLoginOrOneWithoutTheAccountStoresNothingAndStays) {
  struct Case {
    const char* name;
    Result<UserVo> result;
    bool throws;
    const char* outcome;
  };
  // An empty message counts as a missing one and gives the general text, and a success without an
  // account is treated as a refusal. A thrown error is reported without a toast here, while the
  // code request reports its own with one.
  const Case cases[] = {
      {"refused with a message", Result<UserVo>("ERROR", "验证码错误", false), false, "error toast 验证码错误"},
      {"refused without one", Result<UserVo>("ERROR", "", false), false, "error toast 登录失败"},
      {"accepted without the account", Result<UserVo>("SUCCESS", std::nullopt, true), false, "error toast 登录失败"},
      {"thrown", {}, true, "report doLogin without toast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    loginResult = c.result;
    loginThrows = c.throws;
    // The leading zeros would be lost if the code were ever turned into a number on its way to the
    // server.
    auto s = ready("0042");
    runUntilComplete(s->loginBtnPressed());
    EXPECT_EQ(calls, (Calls{"login a@x.com 0042 linux 1.4.0", c.outcome}));
    EXPECT_FALSE(s->loggingIn());
    EXPECT_EQ(s->code(), "0042") << "the fields keep their content";
    // The test never navigates, so the router must still be at the path it began with.
    EXPECT_EQ(router.top().path, "/first");
  }
}

TEST_F(EmailLoginState, ALoginThatEndsAfterThePageWentStoresButDoesNotNavigate) {
  auto s = ready();
  s->pressLogin();
  test::iterateUntil([&] { return calls.size() == 5; }, 5s);
  // Closing comes while the sync is held, after the account was saved. The login still runs to its
  // end and writes the version; only the navigation is left out.
  s->close();
  syncGate.complete(true);
  test::iterateUntil([&] { return calls.size() == 6; }, 5s);
  EXPECT_EQ(calls.back(), "write 20260310");
  EXPECT_EQ(router.top().path, "/first");
}

}  // namespace
}  // namespace vokra
