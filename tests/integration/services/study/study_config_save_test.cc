// Saving the study configuration into the logged-in user's row on a real database file: the whole
// object written as known keys only, one change-logged update, the session's row replaced, and a
// failed save leaving the session's row alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/study_config.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Saves a StudyConfig into the logged-in user's row and compares three places afterwards: the
// stored text, the change log and the session's User object. SetUp puts the same user into the
// database and into Global, since the configuration is read from the session and written to both.
// The tests cover a successful save, a repeated one, one without a user and one the database
// refuses.
const DateTime kConfigT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class StudyConfigSave : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The stored text mixes an unknown key with known ones, so a save can show that the first is
    // dropped while batchSize 20 is read.
    User u{.id = "u1", .userName = "u1", .learningFinished = false, .inviteAwardTaken = false,
           .isSuperAdmin = false, .isAdmin = false, .isInputor = false, .wordsPerDay = 20,
           .totalLearningSeconds = 0, .todayLearningSeconds = 0,
           .studyConfig = R"({"legacyKey": "x", "batchSize": 20, "walkman": {"speed": 2}})", .createTime = kConfigT0,
           .updateTime = kConfigT0};
    // Passing false keeps this insert out of the change log, which the tests expect to hold
    // nothing but their own save.
    runUntilComplete(db->dao<UsersDao>().saveUser(u, false));
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(u);
  }
  void TearDown() override {
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  std::string storedText() { return scalar("SELECT study_config FROM users WHERE id = 'u1'"); }
};

TEST_F(StudyConfigSave, WritesTheKnownKeysOnceLoggedAndReplacesTheSessionRow) {
  StudyConfig config = StudyConfig::fromCurrentUser();
  ASSERT_EQ(config.batchSize, 20);
  config.autoPlaySentence = true;
  // Holding the old pointer keeps that object alive, so the later inequality proves that the
  // session got a new object and was not edited in place.
  const auto before = Global::loggedInUser;
  runUntilComplete(config.saveToCurrentUser());

  const std::string text = storedText();
  EXPECT_EQ(text.find("legacyKey"), std::string::npos) << text;
  EXPECT_EQ(nlohmann::ordered_json::parse(text), config.toJson());
  EXPECT_EQ(changeLog(), Strings{"UPDATE users u1 u1"});
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_NE(Global::loggedInUser, before);
  EXPECT_EQ(Global::loggedInUser->studyConfig, text);
  EXPECT_EQ(StudyConfig::fromCurrentUser(), config) << "the next read sees the saved values";
  EXPECT_EQ(*runUntilComplete(db->dao<UsersDao>().getUserById("u1")), *Global::loggedInUser);

  // Saving the same values again writes and logs nothing.
  runUntilComplete(StudyConfig::fromCurrentUser().saveToCurrentUser());
  EXPECT_EQ(changeLog().size(), 1u);
}

TEST_F(StudyConfigSave, WithoutAUserNothingIsStored) {
  const std::string before = storedText();
  Global::currentUserId.reset();
  Global::loggedInUser.reset();
  StudyConfig config;
  config.batchSize = 99;
  runUntilComplete(config.saveToCurrentUser());
  EXPECT_EQ(storedText(), before);
  EXPECT_TRUE(changeLog().empty());
  EXPECT_FALSE(Global::loggedInUser);
}

TEST_F(StudyConfigSave, AFailedSaveReachesTheCallerAndKeepsTheSessionRow) {
  // The trigger aborts each update of users, so the failure arises in the database itself, in the
  // middle of the save.
  c->exec("CREATE TRIGGER fail_update BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
  const auto before = Global::loggedInUser;
  StudyConfig config = StudyConfig::fromCurrentUser();
  config.batchSize = 30;
  EXPECT_ANY_THROW(runUntilComplete(config.saveToCurrentUser()));
  // The session must still hold the very same object, with batchSize 20 and not the 30 that failed
  // to be stored.
  EXPECT_EQ(Global::loggedInUser, before);
  EXPECT_EQ(StudyConfig::fromCurrentUser().batchSize, 20);
  EXPECT_TRUE(changeLog().empty());
}

}  // namespace
}  // namespace vokra
