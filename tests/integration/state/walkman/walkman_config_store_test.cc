// The walkman's settings stored in the learner's users row: the other study settings kept, the
// "walkman" object in its key order, one change-log entry, and the session's cached row replaced.

#include <gtest/gtest.h>

#include "app/db/dao/users_dao.h"
#include "app/startup/screen_wiring.h"
#include "app/state/walkman/walkman_page_state.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using test::runUntilComplete;

class WalkmanConfigStoreTest : public test::UserFileTest {};

TEST_F(WalkmanConfigStoreTest, SavingWritesTheUserRowOnceWithAChangeLogEntry) {
  User u = userRow("u1");
  u.studyConfig = R"({"meaningDisplayLimit":3,"walkman":{"repeatCount":2}})";
  logIn(u);
  test::FakeScheduler scheduler;
  auto state = WalkmanPageState::create(walkmanPageAppDeps(scheduler));
  runUntilComplete(state->loadConfig());
  EXPECT_EQ(state->repeatCount, 2);

  state->playSentence = true;
  state->playSentenceCount = -1;
  runUntilComplete(state->saveConfig());

  const auto row = runUntilComplete(db->dao<UsersDao>().getUserById("u1"));
  ASSERT_TRUE(row && row->studyConfig);
  EXPECT_EQ(*row->studyConfig,
            R"({"meaningDisplayLimit":3,"walkman":{"showSpell":true,"showPronounce":false,"showMeaning":false,)"
            R"("showSentence":false,"showChinese":false,"playPronounce":true,"playMeaning":false,"playSentence":true,)"
            R"("playChinese":false,"repeatCount":2,"playInterval":0,"sentencePlaySpeed":1.0,"playSentenceCount":-1,)"
            R"("scene":"none","ambientVolume":0.35,"ambientMuted":false}})");
  EXPECT_EQ(changeLog(), std::vector<std::string>{"UPDATE users u1 u1"});
  ASSERT_TRUE(Global::getLoggedInUser());
  EXPECT_EQ(Global::getLoggedInUser()->studyConfig, row->studyConfig);
  state->dispose();
}

}  // namespace
}  // namespace vokra
