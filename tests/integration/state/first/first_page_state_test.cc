// The splash's start-up gate over a real database file and preference store, the real updater against
// the fake app server, and a fake scheduler for the content flags' time limit.

#include "app/startup/screen_wiring.h"
#include "app/state/first/first_page_state.h"

#include "app/model/privacy_consent.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/index_page_args.h"
#include "app/services/prefs.h"
#include "app/services/session_state.h"
#include "app/util/completion.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/prefs_home.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::iterateUntil;
using test::runUntilComplete;

// The installed build number. A version file offering the same number means there is no update.
constexpr std::int64_t kBuild = 110;

// One recorded call of go(). The tab stays empty when the extra value was not an IndexPageArgs, as
// on the way to the login page.
struct Navigation {
  std::string location;
  std::optional<NavTabKey> tab;
};

// Makes sure that no downloaded package is ever run by a test: starting one throws, and opening
// one with the desktop does nothing.
class NoStartLauncher : public SystemPackageLauncher {
 public:
  void start(const std::string&) override { throw std::runtime_error("not started in tests"); }
  Task<void> openWithDesktop(const std::string&) override { co_return; }
};

// Builds the start-up gate with the app's own dependencies and replaces those that would leave the
// process or need a window. Navigations, exits, log marks and errors end up in vectors.
// Preferences, database and updater are real, and the update requests go to the fake server.
class Gate : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // Preferences are shared by the whole process. They are closed before their file is deleted
    // and then opened again, so each test starts with nothing stored.
    runUntilComplete(Prefs::closeForTesting());
    std::filesystem::remove(Prefs::filePath());
    runUntilComplete(Prefs::init());
    installSessionWiring();
    UpdateNotifier::Collaborators c;
    c.updateUrl = [this] { return server.baseUrl() + "/version.json"; };
    c.documentsDir = [this] { return documents.path(); };
    c.packageInfo = []() -> Task<PackageInfo> { co_return PackageInfo{"com.zq.vokra.vokra", std::to_string(kBuild)}; };
    c.launcher = std::make_shared<NoStartLauncher>();
    // Records the status and returns, so the code after an exit keeps running in the tests.
    c.exitProcess = [this](int status) { exits.push_back(status); };
    updates = std::make_unique<UpdateNotifier>(std::move(c));
  }
  void TearDown() override {
    // A refresh left hanging is a suspended coroutine that refers to this fixture. It is released
    // here, and the loop then gets a moment to finish it before the members and the database go
    // away.
    contentFlags.complete(true);  // lets a refresh that never answered end
    test::iterateFor(10ms);
    // The hook and the logged-in user are process-wide and would otherwise carry over into the
    // next test.
    CurrentUserSavedHook::install({});
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    runUntilComplete(Prefs::closeForTesting());
    DbFileTest::TearDown();
  }

  std::shared_ptr<FirstPageState> gate() {
    FirstPageState::Deps d = firstPageAppDeps();
    d.version = [] { return FirstPageState::Version{"2.4.0", std::to_string(kBuild)}; };
    // With contentFlagsHang set the refresh is counted and then waits until TearDown. During the
    // test only the time limit on the manual scheduler can move the chain on.
    d.refreshContentFlags = [this]() -> Task<void> {
      ++contentFlagRefreshes;
      if (contentFlagsHang) co_await contentFlags.wait();
    };
    d.checkForUpdate = [this](std::int64_t build) { return updates->checkForUpdateOnStartup(build); };
    d.downloadUpdate = [this](UpdateInfo info) { return updates->downloadUpdate(std::move(info)); };
    d.linuxUrl = [this] { return server.baseUrl() + "/pkg/vokra-linux"; };
    d.go = [this](std::string_view location, std::any extra) {
      // The pointer form of any_cast gives null for another type instead of throwing, so any extra
      // value can be recorded.
      const auto* args = std::any_cast<IndexPageArgs>(&extra);
      navigations.push_back({std::string(location), args ? std::optional(args->tab) : std::nullopt});
    };
    d.push = [this](std::string_view location) { pushes.emplace_back(location); };
    d.startupError = [this] { return startupError; };
    d.exitProcess = [this](int status) { exits.push_back(status); };
    d.debugPrint = [this](const std::string& line) { marks.push_back(line); };
    d.logError = [this](const std::string& message, std::exception_ptr, const std::string& stack) {
      errors.push_back(message + (stack.empty() ? " (no stack)" : ""));
    };
    d.scheduler = &scheduler;
    // Replaced only when a test supplies a loader; otherwise the app's own lookup of the last user
    // runs on the real database.
    if (lastUser) d.lastLoggedInUser = lastUser;
    return std::make_shared<FirstPageState>(d);
  }

  static void accepted(std::int64_t version) { runUntilComplete(Prefs::write(kAcceptedPrivacyVersionKey, version)); }
  // Stored with its last login `minutesAgo` before now.
  static void storedUser(const std::string& id, int minutesAgo) {
    // The time is set relative to now, so a test can decide which of several stored users logged
    // in last.
    User u{.id = id, .userName = id, .lastLoginTime = DateTime::now().subtract(std::chrono::minutes(minutesAgo)),
           .wordsPerDay = 20};
    runUntilComplete(MyDatabase::instance()->dao<UsersDao>().saveUser(u, false));
  }
  void versionOffered(const nlohmann::json& file) { server.on("GET", "/version.json", FakeReply::json(file)); }
  size_t versionRequests() const { return server.requestsTo("/version.json").size(); }
  // Requests other than the version check, used to show that a login did not ask the server.
  size_t otherRequests() const { return server.requestCount() - versionRequests(); }
  bool finished() const { return !navigations.empty(); }
  // Each mark ends with an elapsed time that varies, so only the label in front and the "ms" at
  // the end are compared.
  bool marked(const std::string& label) const {
    for (const auto& m : marks)
      if (m.starts_with("[启动-FirstPage] " + label + ": ") && m.ends_with("ms")) return true;
    return false;
  }

  // Its time moves only through advance(), apart from the real time that the event loop takes.
  test::ManualScheduler scheduler;
  test::TempDir documents;
  std::unique_ptr<UpdateNotifier> updates;
  Completion<bool> contentFlags;
  bool contentFlagsHang = false;
  int contentFlagRefreshes = 0;
  std::function<Task<std::optional<User>>()> lastUser;
  std::optional<std::string> startupError;
  std::vector<Navigation> navigations;
  std::vector<std::string> pushes, marks, errors;
  std::vector<int> exits;
};

TEST_F(Gate, ConsentIsAskedBelowTheCurrentVersionOnly) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> stored;
    bool dialog;
  };
  // The limit lies between the second and third case: 20260309 is below the current version and
  // asks again, 20260310 is equal and does not, and a higher number does not either.
  for (const Case& c : std::vector<Case>{{"nothing stored", std::nullopt, true},
                                         {"the previous version", 20260309, true},
                                         {"the current version", 20260310, false},
                                         {"a later version", 20270101, false}}) {
    SCOPED_TRACE(c.what);
    runUntilComplete(Prefs::remove(kAcceptedPrivacyVersionKey));
    if (c.stored) accepted(*c.stored);
    versionOffered({{"verCode", kBuild}});
    auto state = gate();
    state->checkPrivacyAndProceed();
    EXPECT_EQ(state->privacyDialogOpen(), c.dialog);
    if (c.dialog) {
      EXPECT_TRUE(marked("显示隐私协议弹窗"));
      EXPECT_EQ(state->versionLine(), std::nullopt) << "nothing runs before the consent: no version line";
      // Gives a request that was started by mistake time to reach the server before the log is
      // read.
      test::iterateFor(20ms);
      // A failure report of an earlier case of this process may still arrive: it is not the gate's.
      std::string sent;
      for (const auto& r : server.requests())
        if (r.target.find("/reportSysError.do") == std::string::npos) sent += r.method + " " + r.target + "\n";
      EXPECT_EQ(sent, "");
      EXPECT_EQ(contentFlagRefreshes, 0);
    } else {
      ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
      EXPECT_EQ(state->versionLine(), "版本 2.4.0(110)");
      EXPECT_EQ(navigations.back().location, "/login");
    }
    // The recorders and the server outlive each case, so they are emptied by hand; finished()
    // would otherwise be true at once in the next one.
    navigations.clear();
    server.clearRequests();
    contentFlagRefreshes = 0;
  }
}

TEST_F(Gate, AcceptingStoresTheVersionThenRunsTheChainAndDecliningExitsWithoutWriting) {
  versionOffered({{"verCode", kBuild}});
  auto state = gate();
  state->checkPrivacyAndProceed();
  state->openProtocol();
  state->openPrivacyPolicy();
  EXPECT_EQ(pushes, (std::vector<std::string>{"/protocol", "/privacy"}));
  // The recorded exit does not end the process, so the same state can go on to accept below.
  state->declinePrivacy();
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey)) << "declining stores nothing";

  state->acceptPrivacy();
  ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
  EXPECT_FALSE(state->privacyDialogOpen());
  // Closes the gap between memory and disk: the value read next has to come from the stored file.
  test::PrefsHome::restart();  // what a second start reads
  EXPECT_EQ(Prefs::read<std::int64_t>(kAcceptedPrivacyVersionKey), kCurrentPrivacyVersion);
  EXPECT_EQ(navigations.back().location, "/login");
  EXPECT_EQ(contentFlagRefreshes, 1);
  EXPECT_EQ(versionRequests(), 1u);
}

// The chain waits for the content flags before it asks for the version, but for 3000 ms at most.
// At 2999 there is no request and the splash still shows its preparing text; one millisecond later
// the chain goes on without the flags and reaches the login.
TEST_F(Gate, ContentFlagsThatNeverAnswerDelayTheUpdateCheckByThreeSeconds) {
  contentFlagsHang = true;
  versionOffered({{"verCode", kBuild}});
  accepted(kCurrentPrivacyVersion);
  auto state = gate();
  state->checkPrivacyAndProceed();
  ASSERT_NO_THROW(iterateUntil([&] { return contentFlagRefreshes == 1; }, 5s));
  scheduler.advance(2999);
  // The manual clock does not run the event loop. These 30 ms of real time let a request that was
  // sent too early arrive and be counted.
  test::iterateFor(30ms);
  EXPECT_EQ(versionRequests(), 0u);
  EXPECT_EQ(state->status().text, FirstPageState::kPreparing);
  scheduler.advance(1);
  ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
  EXPECT_EQ(versionRequests(), 1u);
  EXPECT_EQ(navigations.back().location, "/login");
  EXPECT_TRUE(marked("检查更新完成"));
  const auto checked = std::find_if(marks.begin(), marks.end(), [](const std::string& m) {
    return m.starts_with("[启动-FirstPage] 检查更新完成");
  });
  // The elapsed time in the mark is read from the manual scheduler, so it is exactly 3000 and not
  // merely close to it.
  EXPECT_NE(checked->find(": 3000ms"), std::string::npos) << *checked;
}

TEST_F(Gate, UpdatesThatDoNotInstall) {
  struct Case {
    const char* what;
    nlohmann::json file;
    bool reachesLogin;
  };
  // An update is forced when the minimum version is above the installed build: 111 against 110.
  // With a minimum of 110, or none, it is optional. In all three cases the package is downloaded
  // once but not started; a failed forced update stops at an error, while a failed optional one
  // lets the user in.
  for (const Case& c : std::vector<Case>{
           {"forced, wrong digest", {{"verCode", kBuild + 1}, {"minVerCode", kBuild + 1}, {"sha256", "00ff"}}, false},
           {"optional, no digest", {{"verCode", kBuild + 1}}, true},
           {"optional, wrong digest", {{"verCode", kBuild + 1}, {"minVerCode", kBuild}, {"sha256", "00ff"}}, true}}) {
    SCOPED_TRACE(c.what);
    server.on("GET", "/pkg/vokra-linux", FakeReply::bytes("#!/bin/sh\necho not the app\n"));
    versionOffered(c.file);
    accepted(kCurrentPrivacyVersion);
    auto state = gate();
    state->checkPrivacyAndProceed();
    // Waits for either way out, since a forced update ends in an error status and an optional one
    // in a navigation.
    ASSERT_NO_THROW(iterateUntil([&] { return finished() || state->status().isError; }, 10s));
    EXPECT_EQ(server.requestsTo("/pkg/vokra-linux").size(), 1u);
    EXPECT_EQ(server.requestsTo("/pkg/vokra-linux")[0].queryValue("ver"), std::to_string(kBuild + 1));
    EXPECT_TRUE(exits.empty()) << "nothing was started";
    if (c.reachesLogin) {
      ASSERT_EQ(navigations.size(), 1u);
      EXPECT_EQ(navigations[0].location, "/login");
    } else {
      EXPECT_TRUE(navigations.empty()) << "no login below the minimum version";
      EXPECT_EQ(state->status().text, FirstPageState::kUpdateUnfinished);
      EXPECT_TRUE(state->status().isError);
      // The retry goes through the whole chain, so the package is fetched a second time. The chain
      // has to end before the status is read, because it is still changing until then.
      state->checkPrivacyAndProceed();  // "重试"
      ASSERT_NO_THROW(iterateUntil([&] { return server.requestsTo("/pkg/vokra-linux").size() == 2; }, 10s));
      ASSERT_NO_THROW(iterateUntil([&] { return !state->chainRunning(); }, 10s));
      EXPECT_TRUE(navigations.empty());
      EXPECT_EQ(state->status().text, FirstPageState::kUpdateUnfinished);
    }
    navigations.clear();
    server.clearRequests();
  }
}

TEST_F(Gate, RetryDoesNothingWhileAChainRuns) {
  contentFlagsHang = true;
  versionOffered({{"verCode", kBuild}});
  accepted(kCurrentPrivacyVersion);
  // A start-up error is shown as the first status, before any check has run, and it does not keep
  // the chain from being started.
  startupError = "应用初始化失败：disk full";
  auto state = gate();
  EXPECT_EQ(state->status().text, "应用初始化失败：disk full");
  EXPECT_TRUE(state->status().isError);
  state->checkPrivacyAndProceed();
  ASSERT_NO_THROW(iterateUntil([&] { return contentFlagRefreshes == 1; }, 5s));
  // Both calls fall into the time in which the first chain waits for the content flags, and they
  // return without effect. A second chain would show as a second refresh, version request or
  // navigation.
  state->checkPrivacyAndProceed();
  state->checkPrivacyAndProceed();
  scheduler.advance(3000);
  ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
  // Lets a second chain, if there were one, get far enough to be counted.
  test::iterateFor(30ms);
  EXPECT_EQ(contentFlagRefreshes, 1);
  EXPECT_EQ(versionRequests(), 1u);
  EXPECT_EQ(navigations.size(), 1u);
}

// The three blocks share one database and one set of recorders, so each builds on the users stored
// before it and clears what it is about to count.
TEST_F(Gate, AutomaticLogin) {
  versionOffered({{"verCode", kBuild}});
  accepted(kCurrentPrivacyVersion);

  {
    SCOPED_TRACE("the guest is logged out");
    storedUser(std::string(kGuestUserId), 10);
    // Makes the guest the current user, so that the checks below can show the stored id and the
    // one in memory both being removed.
    runUntilComplete(Global::setLoggedInUser(std::string(kGuestUserId)));
    auto state = gate();
    state->checkPrivacyAndProceed();
    ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
    EXPECT_EQ(navigations.back().location, "/login");
    EXPECT_FALSE(Prefs::read<std::string>(SessionState::kCurrentUserIdKey));
    EXPECT_FALSE(Global::currentUserId);
    navigations.clear();
  }
  {
    SCOPED_TRACE("a learner goes to the study tab without asking the server");
    // Last login one minute ago against the guest's ten, so this user is the more recent of the
    // two stored.
    storedUser("u-42", 1);
    runUntilComplete(Prefs::write(SessionState::kCurrentUserIdKey, std::string("u-42")));
    server.clearRequests();
    auto state = gate();
    state->checkPrivacyAndProceed();
    ASSERT_NO_THROW(iterateUntil([&] { return finished(); }, 10s));
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].location, "/index");
    EXPECT_EQ(navigations[0].tab, NavTabKey::study);
    EXPECT_EQ(Global::currentUserId, "u-42");
    EXPECT_EQ(otherRequests(), 0u);
    for (const char* label : {"开始启动检查", "版本信息完成", "检查更新完成", "加载用户完成", "自动登录成功，跳转首页"})
      EXPECT_TRUE(marked(label)) << label;
    navigations.clear();
  }
  {
    SCOPED_TRACE("a user load that throws");
    // Takes the place of the database lookup and throws when the chain reaches the user. The
    // exception's text appears in the status after a fixed prefix, and no navigation follows, not
    // even to the login.
    lastUser = []() -> Task<std::optional<User>> { throw std::runtime_error("database is locked"); };
    server.clearRequests();
    auto state = gate();
    state->checkPrivacyAndProceed();
    ASSERT_NO_THROW(iterateUntil([&] { return state->status().isError; }, 10s));
    EXPECT_EQ(state->status().text, "登录失败: database is locked");
    EXPECT_TRUE(navigations.empty());
    state->checkPrivacyAndProceed();  // "重试" keeps the error until the splash leaves
    // At least: the count only grows, and a poll may come after both chains asked.
    ASSERT_NO_THROW(iterateUntil([&] { return versionRequests() >= 2; }, 10s));
    ASSERT_NO_THROW(iterateUntil([&] { return !state->chainRunning(); }, 10s));
    EXPECT_EQ(state->status().text, "登录失败: database is locked");
  }
}

TEST_F(Gate, NothingChangesOnceThePageHasGone) {
  contentFlagsHang = true;
  versionOffered({{"verCode", kBuild}});
  accepted(kCurrentPrivacyVersion);
  auto state = gate();
  int changes = 0;
  auto sub = state->listen([&] { ++changes; });
  state->checkPrivacyAndProceed();
  ASSERT_NO_THROW(iterateUntil([&] { return contentFlagRefreshes == 1; }, 5s));
  // The page goes while the chain is waiting for the content flags. The chain is not cancelled: it
  // resumes at the time limit and runs to its end, but it no longer notifies listeners, changes
  // the status or navigates.
  state->pageGone();
  const int before = changes;
  scheduler.advance(3000);
  ASSERT_NO_THROW(iterateUntil([&] { return !state->chainRunning(); }, 10s));
  EXPECT_TRUE(navigations.empty());
  EXPECT_EQ(changes, before);
  EXPECT_EQ(state->status().text, FirstPageState::kPreparing);
}

}  // namespace
}  // namespace vokra
