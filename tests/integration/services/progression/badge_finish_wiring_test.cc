// The badge checks as the finish screen runs them, over a real database file: the first visit of the
// business day runs the streak, study-time and performance checks and grants what they find; a second
// visit the same day runs none.

#include <gtest/gtest.h>

#include "app/db/tables/learning.h"
#include "app/db/tables/progression.h"
#include "app/router/app_router.h"
#include "app/services/progression/badge_service.h"
#include "app/services/progression/finish_hooks.h"
#include "app/state/finish/finish_page_state.h"
#include "tests/integration/services/user/user_test_base.h"
#include "tests/support/fake_scheduler.h"

namespace vokra {
namespace {

using test::kNow;
using test::runUntilComplete;

class BadgeFinishWiringTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    User u = userRow("u1");
    u.maxContinuousDakaDayCount = 3;
    logIn(u);
    BadgeService::installHooks();
  }
  void TearDown() override {
    FinishHooks::checkStreakDays = {};
    FinishHooks::checkStudyTimeBadge = {};
    FinishHooks::checkStudyPerformance = {};
    UserFileTest::TearDown();
  }
  void visit() {
    auto c = FinishPageState::appCollaborators();
    c.scheduleDailyReminder = []() -> Task<void> { co_return; };
    c.trackFinishDaka = [](std::int64_t, std::int64_t) {};
    auto s = FinishPageState::create({}, router, c, scheduler);
    runUntilComplete(s->loadData());
    ASSERT_TRUE(s->isLoaded());
  }
  std::string badgeRows() {
    return scalar("SELECT group_concat(badge_code || '×' || obtain_count, ' ') FROM "
                  "(SELECT * FROM user_badges ORDER BY badge_code)");
  }

  AppRouter router;
  test::FakeScheduler scheduler;
};

TEST_F(BadgeFinishWiringTest, TheFirstVisitOfTheDayRunsTheChecksAndASecondNone) {
  // Today's answers, all right: a perfect score. 10:00 is neither dawn nor night.
  db->learningLogs().insert(LearningLog{.id = "g1", .userId = "u1", .wordId = "w", .rating = 3, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1,
                                        .createTime = kNow.subtract(std::chrono::minutes(5)), .updateTime = kNow});
  visit();
  EXPECT_EQ(badgeRows(), "PERFECT_SCORE×1 STREAK_3×1");
  visit();
  EXPECT_EQ(badgeRows(), "PERFECT_SCORE×1 STREAK_3×1");
}

}  // namespace
}  // namespace vokra
