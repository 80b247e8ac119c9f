#pragma once
// A learner "u1" on a real database file at a fixed app-clock time (2026-12-15 10:00), the session's
// cached user following the saves of its row, and a fresh preference store.

#include <filesystem>
#include <memory>
#include <string>

#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/services/session_state.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fixed_now.h"

namespace vokra::test {

class UserFileTest : public DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    runUntilComplete(Prefs::closeForTesting());
    std::filesystem::remove(Prefs::filePath());
    runUntilComplete(Prefs::init());
    installSessionWiring();
    SessionHooks::resetSocket = {};
    AppClock::setOffsetForTesting(kNow.difference(DateTime::now()));
  }
  void TearDown() override {
    CurrentUserSavedHook::install({});
    UserDataSyncHook::install({});
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    runUntilComplete(Prefs::closeForTesting());
    DaoFileTest::TearDown();
  }

  static User userRow(const std::string& id, DateTime created = DateTime::local(2026, 12, 1, 9, 0)) {
    return User{.id = id, .userName = id, .learningFinished = false, .inviteAwardTaken = false, .isSuperAdmin = false,
                .isAdmin = false, .isInputor = false, .wordsPerDay = 20, .totalLearningSeconds = 0,
                .todayLearningSeconds = 0, .createTime = created, .updateTime = created};
  }
  // Stores the row and makes it the session's user.
  void logIn(const User& u) {
    db->users().insert(u);
    Global::currentUserId = u.id;
    Global::loggedInUser = std::make_shared<User>(u);
    runUntilComplete(Prefs::write(SessionState::kCurrentUserIdKey, u.id));
  }
};

}  // namespace vokra::test
