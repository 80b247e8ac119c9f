// Leaving the study plan settings on a real database file: words per day and the configuration both
// reach the users row, its pending change and the session's cached row, neither save undoing the
// other; a row whose stored batch size is out of range is mended on leaving.
#include <gtest/gtest.h>

#include "app/db/dao/users_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/startup/screen_wiring.h"
#include "app/state/study_plan_settings/study_plan_settings_state.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using test::runUntilComplete;

class PlanSettingsSave : public test::DaoFileTest {
 protected:
  void start(std::int64_t wordsPerDay, std::string config) {
    const DateTime t0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    User u{.id = "u1", .userName = "u1", .learningFinished = false, .inviteAwardTaken = false,
           .isSuperAdmin = false, .isAdmin = false, .isInputor = false, .wordsPerDay = wordsPerDay,
           .totalLearningSeconds = 0, .todayLearningSeconds = 0, .studyConfig = std::move(config),
           .createTime = t0, .updateTime = t0};
    runUntilComplete(db->dao<UsersDao>().saveUser(u, false));
    // Signed in as the session does it, so that refreshing the cached row finds the account.
    runUntilComplete(Global::setLoggedInUser("u1"));
  }
  void TearDown() override {
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  test::PrefsHome home;
  nlohmann::json storedConfig() { return nlohmann::json::parse(scalar("SELECT study_config FROM users WHERE id = 'u1'")); }
};

TEST_F(PlanSettingsSave, BothValuesReachTheRowAndTheSession) {
  start(30, R"({"minNewWordsPerDay": 20, "batchSize": 10, "autoPlaySentence": true})");
  auto state = std::make_shared<StudyPlanSettingsState>(studyPlanSettingsAppDeps());
  state->setValue(PlanSetting::wordsPerDay, 10);
  state->setValue(PlanSetting::batchSize, 30);
  runUntilComplete(state->saveSettingsIfChanged());

  EXPECT_EQ(scalar("SELECT words_per_day FROM users WHERE id = 'u1'"), "10");
  const auto config = storedConfig();
  EXPECT_EQ(config["minNewWordsPerDay"], 10);
  EXPECT_EQ(config["batchSize"], 30);
  EXPECT_EQ(config["autoPlaySentence"], true) << "the other settings stay";
  ASSERT_TRUE(Global::loggedInUser);
  EXPECT_EQ(Global::loggedInUser->wordsPerDay, 10);
  EXPECT_EQ(StudyConfig::fromCurrentUser().batchSize, 30);
  // Both saves land in the one pending change of the row, which carries both values.
  EXPECT_EQ(changeLog(), std::vector<std::string>{"UPDATE users u1 u1"});
  const auto logged = record("u1");
  EXPECT_EQ(logged["wordsPerDay"], 10);
  EXPECT_EQ(nlohmann::json::parse(logged["studyConfig"].get<std::string>())["batchSize"], 30);
}

TEST_F(PlanSettingsSave, AStoredBatchSizeOfZeroIsStoredAsOne) {
  start(20, R"({"batchSize": 0})");
  auto state = std::make_shared<StudyPlanSettingsState>(studyPlanSettingsAppDeps());
  EXPECT_EQ(state->value(PlanSetting::batchSize), 1);
  runUntilComplete(state->saveSettingsIfChanged());
  EXPECT_EQ(storedConfig()["batchSize"], 1);
  EXPECT_EQ(scalar("SELECT words_per_day FROM users WHERE id = 'u1'"), "20");
}

}  // namespace
}  // namespace vokra
