// The finish screen's check-in over a real database file: the first visit of the day records the
// check-in and pays the roll, a second visit and viewer mode write nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/router/app_router.h"
#include "app/state/finish/finish_page_state.h"
#include "app/util/date_utils.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using test::kNow;
using test::runUntilComplete;

// Logs in one user and lets the real check-in run against the database, while reminder, tracking
// and badge checks are replaced by counters. Each call of visit() stands for opening the finish
// screen once, so calling it twice in a test is a second visit on the same day.
class FinishCheckInTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    User u = userRow("u1");
    // A streak of zero makes the expected result of the first check-in exactly 1.
    u.continuousDakaDayCount = 0;
    logIn(u);
  }

  std::shared_ptr<FinishPageState> visit(std::any extra = {}) {
    // Starts from the app's own collaborators and replaces three of them, so whatever is not
    // overridden here behaves as in the app.
    auto c = FinishPageState::appCollaborators();
    // This desktop cannot schedule notifications; the reminder's own tests cover it.
    c.scheduleDailyReminder = [this]() -> Task<void> {
      ++reminders;
      co_return;
    };
    c.trackFinishDaka = [this](std::int64_t roll, std::int64_t days) { tracked.push_back({roll, days}); };
    c.checkStreakDays = [this](bool) -> Task<void> {
      ++badgeChecks;
      co_return;
    };
    auto s = FinishPageState::create(std::move(extra), router, c, scheduler);
    // Loading is a coroutine that does the check-in; it is run to its end here, so callers can
    // look at the database straight away.
    runUntilComplete(s->loadData());
    EXPECT_TRUE(s->isLoaded());
    return s;
  }
  // What a visit could write: the check-in, operation and ledger rows, the change log and the wallet.
  std::string footprint() {
    // Joins four row counts and the user's wallet fields into one string. Two equal strings mean
    // that no row was added and that balance, dice chances and update time stayed as they were.
    return scalar(
        "SELECT (SELECT count(*) FROM dakas) || '/' || (SELECT count(*) FROM user_opers) || '/' || "
        "(SELECT count(*) FROM user_cow_dung_logs) || '/' || (SELECT count(*) FROM user_db_logs) || '/' || "
        "(SELECT cow_dung || ',' || throw_dice_chance || ',' || update_time FROM users WHERE id = 'u1')");
  }

  AppRouter router;
  test::FakeScheduler scheduler;
  int reminders = 0;
  int badgeChecks = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> tracked;
};

TEST_F(FinishCheckInTest, TheFirstVisitRecordsTheDayAndPaysTheRoll) {
  auto s = visit();
  ASSERT_TRUE(s->succeeded()) << s->dakaResult()->toString();
  EXPECT_EQ(scalar("SELECT count(*) FROM dakas WHERE user_id = 'u1'"), "1");
  // The column holds seconds while the date gives milliseconds, hence the division by 1000.
  EXPECT_EQ(scalar("SELECT for_learning_date FROM dakas"),
            std::to_string(DateUtils::businessDate(kNow).millisecondsSinceEpoch() / 1000));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_opers WHERE oper_type = 'DAKA'"), "1");
  // The roll is random from 1 to 5, so later expectations are built from the value drawn.
  const std::int64_t roll = s->cowDungCount();
  EXPECT_GE(roll, 1);
  EXPECT_LE(roll, 5);
  EXPECT_EQ(scalar("SELECT cow_dung || ' ' || throw_dice_chance FROM users WHERE id = 'u1'"),
            std::to_string(roll) + " 0");
  // Change and balance are the same number because the wallet was empty before the roll.
  EXPECT_EQ(scalar("SELECT delta || ' ' || cow_dung || ' ' || reason FROM user_cow_dung_logs"),
            std::to_string(roll) + " " + std::to_string(roll) + " throw dice after learning");
  EXPECT_EQ(s->todayScore(), 10);
  EXPECT_EQ(s->streakDays(), 1);  // the session's user carries the new streak
  EXPECT_EQ(Global::getLoggedInUser()->cowDung, roll);
  EXPECT_EQ(tracked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{roll, 1}}));
  EXPECT_EQ(reminders, 1);
  EXPECT_EQ(badgeChecks, 1);
  EXPECT_EQ(s->actions().front().title, "前往词表");
}

TEST_F(FinishCheckInTest, ASecondVisitTheSameDayWritesNothing) {
  visit();
  const std::string before = footprint();
  auto again = visit();
  EXPECT_EQ(footprint(), before);
  EXPECT_TRUE(again->alreadyDakaToday());
  EXPECT_EQ(again->headline(), "打卡成功");
  EXPECT_EQ(again->actions().front().identifier, "e2e_finish_extra");
  // Still 1 after two visits: the badge check and the tracking belong to the check-in, not to
  // opening the screen.
  EXPECT_EQ(badgeChecks, 1);
  EXPECT_EQ(tracked.size(), 1u);

  // An extra-study word in today's plan turns the headline.
  db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w1", .addDay = 1, .addTime = kNow,
                                          .learningOrder = 1, .batchId = 1, .isExtra = true, .isTodayNewWord = true,
                                          .learnedTimes = 0, .createTime = kNow, .updateTime = kNow});
  // Taken anew after the insert, so that a difference could come only from the third visit.
  const std::string withPlan = footprint();
  auto third = visit();
  EXPECT_EQ(third->headline(), "加量完成");
  EXPECT_EQ(third->dakaResult()->msg, "加量完成");
  EXPECT_EQ(footprint(), withPlan);
}

TEST_F(FinishCheckInTest, ViewerModeOnlySimulates) {
  const std::string before = footprint();
  // The flag travels in the route's extra value. A roll is still shown, but the footprint stays
  // the same and neither the badge check nor the reminder runs.
  auto s = visit(nlohmann::json{{"fromPageViewer", true}});
  EXPECT_EQ(footprint(), before);
  EXPECT_TRUE(s->viewerMode());
  EXPECT_GE(s->cowDungCount(), 1);
  EXPECT_LE(s->cowDungCount(), 5);
  EXPECT_EQ(s->todayScore(), 10);
  EXPECT_EQ(badgeChecks, 0);
  EXPECT_EQ(reminders, 0);
}

}  // namespace
}  // namespace vokra
