// The login page's state over recording fakes: the pre-tick, the refusals without the tick, the guest
// login's steps and its failure, and the information dialog's data.
#include "app/state/login/login_page_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/router/app_router.h"
#include "app/model/privacy_consent.h"
#include "app/util/completion.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Calls = std::vector<std::string>;

// Drives the login page's state through lambdas that append their effects as text to one list, so
// a test can check both what happened and in which order. A test sets the fixture's fields, builds
// a state with make() or loaded(), calls it as the page would, then compares calls and the
// router's stack. The lambdas capture the fixture and read its fields when they run, so a field
// changed after the state was built still counts.
class LoginState : public testing::Test {
 protected:
  std::shared_ptr<LoginPageState> make() {
    return LoginPageState::create(router, LoginPageState::Collaborators{
        .lastLoggedInUser = [this]() -> Task<std::optional<User>> { co_return lastUser; },
        .storedPrivacyVersion = [this] { return storedVersion; },
        .writePrivacyVersion = [this](std::int64_t v) -> Task<bool> {
          calls.push_back("write " + std::to_string(v));
          co_return true;
        },
        .loginAsGuest = [this]() -> Task<void> {
          // Recorded before the gate and the failure, so a login that is held or that fails still
          // appears as started.
          calls.push_back("loginAsGuest");
          // An empty guestGate lets the login run straight through; an emplaced one holds it until
          // the test completes the gate.
          if (guestGate) co_await guestGate->wait();
          if (guestFails) throw std::runtime_error("disk I/O error");
        },
        .requestImmediateSync = [this] { calls.push_back("sync"); },
        .gatherAppInfo = [this]() -> Task<AppInfo> {
          // An empty info makes gathering fail by exception, which is how the failure path of
          // loadAppInfo() is reached.
          if (!info) throw std::runtime_error("no manifest");
          co_return *info;
        },
        .activeProfile = [] { return std::string("prod"); },
        .switchProfile = [] { return std::string("dev"); },
        .toastError = [this](const std::string& t) { calls.push_back("error toast " + t); },
        .toastSuccess = [this](const std::string& t) { calls.push_back("success toast " + t); },
        .reportNetworkError =
            [this](std::exception_ptr, const std::string& scene, bool toast) {
              // The exception itself is dropped; a comparison sees only the scene and the toast
              // flag, such as "report loginAsGuest without toast".
              calls.push_back("report " + scene + (toast ? " with toast" : " without toast"));
            },
    });
  }
  // Runs loadData() to its end before returning, since the last user arrives through a coroutine
  // and agreed() is compared right afterwards.
  std::shared_ptr<LoginPageState> loaded() {
    auto s = make();
    runUntilComplete(s->loadData());
    return s;
  }
  static User user(std::string id) { return User{.id = std::move(id), .userName = "u"}; }

  AppRouter router;
  std::optional<User> lastUser;
  std::optional<std::int64_t> storedVersion;
  bool guestFails = false;
  std::optional<Completion<bool>> guestGate;
  std::optional<AppInfo> info;
  Calls calls;
};

// The tick needs both a last user and a stored version that is not below the current one. A
// missing version counts as not accepted.
TEST_F(LoginState, OnlyAReturningLearnerWhoAcceptedTheseDocumentsFindsTheBoxTicked) {
  struct Case {
    const char* name;
    bool hasUser;
    std::optional<std::int64_t> version;
    bool ticked;
  };
  // The versions are counted from the constant, so the cases stay valid when it changes: plus one
  // is ticked, minus one is not.
  for (const Case& c : {Case{"no user, current version", false, kCurrentPrivacyVersion, false},
                        Case{"user, current version", true, kCurrentPrivacyVersion, true},
                        Case{"user, later version", true, kCurrentPrivacyVersion + 1, true},
                        Case{"user, older version", true, kCurrentPrivacyVersion - 1, false},
                        Case{"user, nothing stored", true, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    lastUser = c.hasUser ? std::optional(user("u1")) : std::nullopt;
    storedVersion = c.version;
    EXPECT_EQ(loaded()->agreed(), c.ticked);
  }
}

// The fixture starts without a last user, so loaded() gives an unticked page here.
TEST_F(LoginState, WithoutTheTickBothWaysInShowTheSameToastAndOpenNothing) {
  auto s = loaded();
  s->onEmailLoginPressed();
  runUntilComplete(s->guestLogin());
  // One toast for each way in. With no "loginAsGuest" entry, the list also shows that the refusal
  // came before the login was tried.
  EXPECT_EQ(calls, (Calls{"error toast 请先同意[使用协议]和[隐私政策]", "error toast 请先同意[使用协议]和[隐私政策]"}));
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_EQ(router.top().path, "/first");

  s->toggleAgreement();
  s->onEmailLoginPressed();
  ASSERT_EQ(router.top().path, "/email_login");
  EXPECT_EQ(router.stack().size(), 2u) << "on top, so that back returns to the login page";
  const auto* extra = router.top().extraAs<nlohmann::json>();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(*extra, (nlohmann::json{{"approved", true}}));
}

TEST_F(LoginState, TheGuestLoginSyncsStoresTheVersionAndReplacesTheStackWithTheHome) {
  auto s = loaded();
  s->toggleAgreement();
  // A second page is put on the stack so that the final size of 1 proves a replacement; pushing
  // the home would leave three entries.
  router.push("/protocol");
  // The gate must exist before the press, otherwise the login could finish before the running flag
  // and the button's text are read.
  guestGate.emplace();
  s->pressGuestLogin();
  EXPECT_TRUE(s->guestLoginRunning());
  EXPECT_EQ(s->guestButtonText(), "正在登录...");
  s->pressGuestLogin();  // a second press while it runs
  guestGate->complete(true);
  // pressGuestLogin() is not awaited, so the loop is turned until the home appears, for five
  // seconds at most.
  test::iterateUntil([&] { return router.top().path == "/index"; }, std::chrono::seconds(5));
  // The single "loginAsGuest" shows that the second press was ignored, and the list fixes the
  // order: login, sync, then the version.
  EXPECT_EQ(calls, (Calls{"loginAsGuest", "sync", "write 20260310"}));
  EXPECT_EQ(router.stack().size(), 1u);
  EXPECT_FALSE(router.top().extra.has_value()) << "no argument: the home opens on its study tab";
}

TEST_F(LoginState, AFailedGuestLoginIsReportedWithoutAToastAndTheButtonIsUsableAgain) {
  auto s = loaded();
  s->toggleAgreement();
  guestFails = true;
  int changes = 0;
  auto sub = s->listen([&] { ++changes; });
  runUntilComplete(s->guestLogin());
  // The missing "sync" and "write" entries show that a failure skips the later steps.
  EXPECT_EQ(calls, (Calls{"loginAsGuest", "report loginAsGuest without toast"}));
  EXPECT_FALSE(s->guestLoginRunning());
  EXPECT_EQ(s->guestButtonText(), "先去逛逛");
  // Two notifications for the whole run, matching the button going busy and coming back; one more
  // redraw would fail here.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(router.top().path, "/first");
}

TEST_F(LoginState, AGuestLoginThatEndsAfterThePageWentStoresButDoesNotNavigate) {
  auto s = loaded();
  s->toggleAgreement();
  guestGate.emplace();
  s->pressGuestLogin();
  // Closed while the gate still holds the login, so the remaining steps run with the page already
  // gone.
  s->close();
  guestGate->complete(true);
  // No navigation is expected, so the wait is for the third recorded call, the write of the
  // version.
  test::iterateUntil([&] { return calls.size() == 3; }, std::chrono::seconds(5));
  EXPECT_EQ(calls, (Calls{"loginAsGuest", "sync", "write 20260310"}));
  EXPECT_EQ(router.top().path, "/first");
}

TEST_F(LoginState, TheInformationDialogGetsItsDataOrAToastAndTheSwitchTellsTheNewProfile) {
  auto s = loaded();
  EXPECT_EQ(runUntilComplete(s->loadAppInfo()), std::nullopt);
  EXPECT_EQ(calls, Calls{"error toast 获取信息失败"});

  info = AppInfo{.versionName = "1.4.0", .buildNumber = "140", .schemaVersion = 63, .changes = {"修复"}};
  const auto got = runUntilComplete(s->loadAppInfo());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->versionName, "1.4.0");
  EXPECT_EQ(got->changes, Calls{"修复"});

  calls.clear();
  EXPECT_EQ(s->switchProfile(), "dev");
  EXPECT_EQ(calls, Calls{"success toast 已切换到 dev"});

  // The page went away while gathering: no toast.
  info.reset();
  calls.clear();
  auto pending = s->loadAppInfo();
  s->close();
  // info is empty again, so gathering fails as it did in the first step; the close() alone
  // accounts for the missing toast.
  EXPECT_EQ(runUntilComplete(std::move(pending)), std::nullopt);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace vokra
