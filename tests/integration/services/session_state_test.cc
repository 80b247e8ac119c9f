// The session's operations on a real database file and preference store: the local guest, a user
// switch resetting the connections before the session changes, logout, the restore of a restart, and
// the cached user following the saves of its row.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/api/api.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/analytics_util.h"
#include "app/services/prefs.h"
#include "app/services/session_state.h"
#include "app/util/app_clock.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Drives login, user switch, logout, reload and startup restore through Global, and checks the
// places that have to agree afterwards: the session in memory, the user id in the preference store
// and the users row in the database. The replaced hooks append to one list of events, so a test
// can check which resets ran, in which order, and what the session looked like at that moment. A
// restart is imitated by dropping the state in memory while both files stay. Hooks, clock offset
// and session are global, so the fixture puts them back after each test.
const DateTime kSessionT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);  // 2024-05-01 08:30 in Shanghai

class Session : public test::DbFileTest {
 protected:
  void SetUp() override {
    DbFileTest::SetUp();
    // The store is closed before its file is removed and opened again afterwards, so a user id
    // stored by an earlier test cannot come back as a stored session.
    runUntilComplete(Prefs::closeForTesting());
    std::filesystem::remove(Prefs::filePath());
    runUntilComplete(Prefs::init());
    installSessionWiring();
    SessionHooks::resetSocket = [this] {
      // What the session looked like when the socket was reset.
      events.push_back("socket reset, session=" + Global::currentUserId.value_or("none") +
                       ", stored=" + Prefs::read<std::string>(SessionState::kCurrentUserIdKey).value_or("none") +
                       (Api::client() != restBefore ? ", new REST client" : ", same REST client"));
    };
    SessionHooks::resetSync = [this] { events.push_back("sync reset"); };
    SessionHooks::clearStudyCaches = [this] { events.push_back("study caches cleared"); };
    // Both parameters are read as strings with at() and std::get, so a login event that lacks one
    // of them, or carries it as another type, throws instead of being recorded half empty.
    AnalyticsUtil::setSink([this](const std::string& event, const AnalyticsParams& params) {
      events.push_back(event + " " + std::get<std::string>(params.at("method")) + " new=" +
                       std::get<std::string>(params.at("is_new")));
    });
  }
  void TearDown() override {
    // These hooks capture the fixture or locals of a test, so they must be emptied before those
    // objects are gone.
    SessionHooks::resetSocket = {};
    SessionHooks::resetSync = {};
    SessionHooks::clearStudyCaches = {};
    SessionHooks::fetchLoggedInUser = {};
    SessionHooks::autoLogin = {};
    AnalyticsUtil::setSink({});
    CurrentUserSavedHook::install({});
    AppClock::setOffsetForTesting({});
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    runUntilComplete(Prefs::closeForTesting());
    DbFileTest::TearDown();
  }

  // Every column with a default set, so that the row reads back equal.
  static User user(const std::string& id) {
    return User{.id = id, .userName = id, .learningFinished = false, .inviteAwardTaken = false,
                .isSuperAdmin = false, .isAdmin = false, .isInputor = false, .wordsPerDay = 20,
                .totalLearningSeconds = 0, .todayLearningSeconds = 0, .createTime = kSessionT0, .updateTime = kSessionT0};
  }
  // Saves through the DAO and not by raw SQL, so that the hook which keeps the cached user up to
  // date sees the save. The switching test depends on this.
  static void stored(const User& u) { runUntilComplete(MyDatabase::instance()->dao<UsersDao>().saveUser(u, false)); }
  static std::optional<std::string> storedId() { return Prefs::read<std::string>(SessionState::kCurrentUserIdKey); }
  // "name editable deletable" of the guest's books, by name.
  std::string guestBooks() {
    // The flags print as 0 or 1 and are followed by the word count, so "生词本 1 0 0" is an editable
    // book that cannot be deleted and has no words.
    return scalar("SELECT group_concat(name || ' ' || editable || ' ' || deletable || ' ' || word_count, '; ') FROM "
                  "(SELECT * FROM dicts WHERE owner_id = 'guest' ORDER BY name)");
  }
  // A restarted process: a new database object over the same file, the preference store read again,
  // an empty session.
  void restart() {
    // The database and the preferences are closed first, so whatever the next calls find must have
    // been read from the files and not left over in memory.
    MyDatabase::closeDatabase();
    runUntilComplete(Prefs::closeForTesting());
    runUntilComplete(Prefs::init());
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    Global::installSession(nullptr);
  }

  // Set by a test just before the step it examines. The socket hook compares pointers with it to
  // tell whether the REST client had already been replaced.
  std::shared_ptr<RestClient> restBefore;
  Strings events;
};

TEST_F(Session, TheGuestGetsItsRowAndBothBooksWithoutAnyChangeLog) {
  runUntilComplete(Global::loginAsGuest());
  EXPECT_EQ(scalar("SELECT nick_name || ' ' || words_per_day || ' ' || email || ' ' || mastered_words_count FROM users "
                   "WHERE id = 'guest'"),
            "游客 20 guest@vokra.example 0");
  EXPECT_EQ(guestBooks(), "已掌握 0 0 0; 生词本 1 0 0");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
  EXPECT_EQ(Global::currentUserId, "guest");
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_EQ(Global::loggedInUser->id, "guest");
  EXPECT_EQ(storedId(), "guest");
  // The complete list: a first login has no previous user, so no reset event may appear next to
  // the login.
  EXPECT_EQ(events, Strings{"login guest new=true"});
  EXPECT_TRUE(session.logged(LogLevel::info, "已为访客创建生词本: id="));
  EXPECT_TRUE(session.logged(LogLevel::info, "已为访客创建已掌握词书: id="));

  // Again an hour later: only the last login time changes.
  const User before = *Global::loggedInUser;
  // The ids are kept, not just a count, because deleting and recreating the books would leave the
  // count unchanged.
  const std::string books = scalar("SELECT group_concat(id) FROM (SELECT id FROM dicts ORDER BY id)");
  // Added to the offset already in force, so the clock moves one hour on from where it stands.
  AppClock::setOffsetForTesting(AppClock::offset() + std::chrono::hours(1));
  runUntilComplete(Global::loginAsGuest());
  User after = *runUntilComplete(MyDatabase::instance()->dao<UsersDao>().getUserById("guest"));
  EXPECT_GE(after.lastLoginTime->difference(*before.lastLoginTime), std::chrono::hours(1));
  // Levels the one field that may differ, so that comparing the whole row catches a change in any
  // other.
  after.lastLoginTime = before.lastLoginTime;
  EXPECT_EQ(after, before);
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM dicts ORDER BY id)"), books);
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
}

TEST_F(Session, SwitchingUsersResetsTheConnectionsBeforeTheSessionChanges) {
  stored(user("A"));
  stored(user("B"));
  // Taken before the first login, so one pointer serves for the calls that must keep the client
  // and for the switch that must replace it.
  restBefore = Api::client();
  runUntilComplete(Global::setLoggedInUser("A"));
  EXPECT_TRUE(events.empty()) << "no previous user: nothing is reset";
  EXPECT_EQ(Api::client(), restBefore);
  EXPECT_EQ(Global::loggedInUser->id, "A");

  runUntilComplete(Global::setLoggedInUser("A"));
  EXPECT_TRUE(events.empty()) << "the same user: nothing is reset";

  runUntilComplete(Global::setLoggedInUser("B"));
  // The socket hook still saw A in memory and in the preferences, but a new REST client. So the
  // client is replaced first, then the socket is reset, and only after that does B become the
  // current user.
  EXPECT_EQ(events, Strings{"socket reset, session=A, stored=A, new REST client"});
  EXPECT_TRUE(session.logged(LogLevel::info, "检测到用户切换: A -> B，已重置会话"));
  EXPECT_EQ(Global::currentUserId, "B");
  EXPECT_EQ(storedId(), "B");
  EXPECT_EQ(*Global::loggedInUser, user("B"));

  // The cached row follows the saves of the current user's row, and only of that one.
  User renamed = user("B");
  renamed.nickName = "bee";
  stored(renamed);
  EXPECT_EQ(Global::loggedInUser->nickName, "bee");
  // Saving A while B is logged in must not put A's row into the cache.
  stored(user("A"));
  EXPECT_EQ(Global::loggedInUser->id, "B");
}

TEST_F(Session, LogoutEndsTheSessionAndResetsWhatServedIt) {
  stored(user("A"));
  runUntilComplete(Global::setLoggedInUser("A"));
  restBefore = Api::client();
  runUntilComplete(Global::logout());
  EXPECT_FALSE(storedId());
  EXPECT_FALSE(Global::currentUserId);
  EXPECT_FALSE(Global::loggedInUser);
  // The order differs from a switch: here the session and the stored id are already gone when the
  // socket is reset. A logout also resets the sync and clears the study caches, which a switch
  // does not.
  EXPECT_EQ(events, (Strings{"socket reset, session=none, stored=none, new REST client", "sync reset",
                             "study caches cleared"}));

  // Logging in after a logout resets nothing.
  events.clear();
  runUntilComplete(Global::setLoggedInUser("A"));
  EXPECT_TRUE(events.empty());

  // Without a user the guarded accessor refuses, with a toast.
  runUntilComplete(Global::logout());
  // The inner catch checks the message and throws again, so that the outer macro can still check
  // the type.
  EXPECT_THROW(
      {
        try {
          Global::getLoggedInUserNotNull();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "用户未登录");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"请先登录"});
}

TEST_F(Session, LoadingTheUserFollowsTheStoredIdAndSurvivesAMissingRow) {
  // A marker that is neither stored nor in the users table, so any overwriting of the session id
  // would show.
  Global::currentUserId = "earlier";
  EXPECT_FALSE(runUntilComplete(Global::loadUserFromDb()));
  EXPECT_EQ(Global::currentUserId, "earlier") << "no stored id: the session id is left alone";

  // The id is stored but has no row. The load must give no user and must not adopt "gone" as the
  // current id.
  runUntilComplete(Prefs::write(SessionState::kCurrentUserIdKey, std::string("gone")));
  EXPECT_FALSE(runUntilComplete(Global::loadUserFromDb()));
  EXPECT_FALSE(Global::loggedInUser);
  EXPECT_EQ(Global::currentUserId, "earlier");

  // A stored value of the wrong type is a failure: logged, no user.
  runUntilComplete(Prefs::write(SessionState::kCurrentUserIdKey, std::int64_t{7}));
  EXPECT_FALSE(runUntilComplete(Global::loadUserFromDb()));
  EXPECT_TRUE(session.logged(LogLevel::error, "loadUserFromDb 失败"));
}

TEST_F(Session, ARestartRestoresTheUserAndEndsAGuestSession) {
  stored(user("A"));
  runUntilComplete(Global::setLoggedInUser("A"));
  Strings autoLogins;
  // Records the id in place of a real login, which shows both that startup asks for one and for
  // whom.
  SessionHooks::autoLogin = [&](std::string id) -> Task<void> {
    autoLogins.push_back(id);
    co_return;
  };

  restart();
  runUntilComplete(Global::session().restoreAtStartup());
  EXPECT_EQ(Global::currentUserId, "A");
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_EQ(*Global::loggedInUser, user("A"));
  EXPECT_EQ(autoLogins, Strings{"A"});

  // Makes "guest" the stored id, so the next restart begins from a guest session.
  runUntilComplete(Global::loginAsGuest());
  restart();
  events.clear();
  runUntilComplete(Global::session().restoreAtStartup());
  EXPECT_FALSE(Global::currentUserId);
  EXPECT_FALSE(Global::loggedInUser);
  EXPECT_FALSE(storedId());
  EXPECT_EQ(autoLogins, Strings{"A"}) << "the guest is logged out, not logged in";
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE id = 'guest'"), "1") << "the guest's data stays";
}

TEST_F(Session, RefreshingTakesTheUserBusinessObjectsAnswer) {
  stored(user("A"));
  // No fetch hook is installed at this point, so the refresh has to return empty without calling
  // it.
  EXPECT_FALSE(runUntilComplete(Global::refreshLoggedInUser())) << "nothing to ask yet";

  std::optional<User> answer;
  // Captures the answer by reference, so the test can change what the next refresh receives
  // without installing the hook again.
  SessionHooks::fetchLoggedInUser = [&]() -> Task<std::optional<User>> { co_return answer; };
  EXPECT_FALSE(runUntilComplete(Global::refreshLoggedInUser()));
  EXPECT_FALSE(Global::currentUserId) << "a failed answer changes nothing";

  answer = user("A");
  // A refresh does more than return the user: with nobody logged in before, it also fills the
  // session and stores the id.
  EXPECT_EQ(runUntilComplete(Global::refreshLoggedInUser())->id, "A");
  EXPECT_EQ(Global::currentUserId, "A");
  EXPECT_EQ(storedId(), "A");
}

}  // namespace
}  // namespace vokra
