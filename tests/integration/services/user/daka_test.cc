// The check-in, its statistics and the dice roll over a real database file: streaks by business day,
// the self-correcting statistics, one dice chance per business day, and the all-or-nothing writes.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/db/dao/users_dao.h"
#include "app/services/study/study_bo.h"
#include "app/services/user/user_bo.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Drives UserBo for streaks and statistics and StudyBo for check-ins and rolls, then reads the
// outcome back with SQL from the users row, the ledger, the operations and the change log. StudyBo
// keeps its app collaborators except the sync request, which is counted, and the dice, which use a
// seeded generator. Today is 15 December 2026 in these tests, and dates written into the cases are
// relative to that day.
class DakaTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the steps below build on the environment it prepares.
    UserFileTest::SetUp();
    UserDataSyncHook::install([this] { ++syncs; });
    auto c = StudyBo::appCollaborators();
    c.requestSync = [this] { ++syncs; };
    // The fixed seed of the generator makes the rolls repeat from run to run, while the range
    // stays one to five as in the real dice.
    c.rollDice = [this] { return std::uniform_int_distribution<int>(1, 5)(generator); };
    study = std::make_unique<StudyBo>(c);
  }
  void TearDown() override {
    // StudyBo goes before the base tears down, so it does not outlive the environment it was built
    // in.
    study.reset();
    UserFileTest::TearDown();
  }
  void checkIn(const DateTime& date) {
    db->dakas().insert(Daka{.userId = "u1", .forLearningDate = date, .createTime = test::kNow, .updateTime = test::kNow});
  }
  // The order is check-in count, current streak, best streak, learned days and ratio; printf fixes
  // the ratio at two decimals so that it can be compared as text.
  std::string userStats() {
    return scalar("SELECT daka_day_count || ' ' || continuous_daka_day_count || ' ' || max_continuous_daka_day_count || ' ' || "
                  "learned_days || ' ' || printf('%.2f', daka_ratio) FROM users WHERE id = 'u1'");
  }
  std::string wallet() { return scalar("SELECT cow_dung || ' ' || throw_dice_chance FROM users WHERE id = 'u1'"); }

  UserBo users;
  std::unique_ptr<StudyBo> study;
  std::mt19937 generator{7};
  int syncs = 0;
};

TEST_F(DakaTest, StreaksCountBusinessDaysBackFromToday) {
  db->users().insert(userRow("u1"));
  using D = DateTime;
  struct Case {
    const char* name;
    std::vector<DateTime> dates;
    std::int64_t streak;
  };
  // An open today does not break a streak: the count may start at yesterday, so the 14th, 13th and
  // 12th give 3. Rows on the 15th and 13th give 1, because the missing 14th ends the run. A time
  // of 02:30 on the 15th belongs to the 14th, so with the 13th it gives 2. A lone row on the 13th
  // gives 0, since neither today nor yesterday is covered.
  const Case cases[] = {
      {"none", {}, 0},
      {"the last three days, today open", {D::local(2026, 12, 14), D::local(2026, 12, 13), D::local(2026, 12, 12)}, 3},
      {"and today", {D::local(2026, 12, 15), D::local(2026, 12, 14), D::local(2026, 12, 13), D::local(2026, 12, 12)}, 4},
      {"today and two days ago", {D::local(2026, 12, 15), D::local(2026, 12, 13)}, 1},
      {"02:30 today counts for yesterday", {D::local(2026, 12, 15, 2, 30), D::local(2026, 12, 13)}, 2},
      {"02:30 beside today's row", {D::local(2026, 12, 15, 2, 30), D::local(2026, 12, 15)}, 2},
      {"a row after today is skipped", {D::local(2026, 12, 17), D::local(2026, 12, 14), D::local(2026, 12, 13)}, 2},
      {"only two days ago", {D::local(2026, 12, 13)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one user, so rows left by the previous case would lengthen the next streak.
    scalar("DELETE FROM dakas");
    for (const auto& d : c.dates) checkIn(d);
    EXPECT_EQ(runUntilComplete(users.calculateContinuousDakaDays("u1")), c.streak);
  }
}

TEST_F(DakaTest, StatisticsFollowTheRowsAndNeverFallWhereTheyMustNot) {
  struct Case {
    const char* name;
    DateTime created;
    int rows;            // check-ins on the days before today, newest first
    std::int64_t storedCount, storedMax;
    const char* expected;  // count, streak, best, learned days, ratio
  };
  // The ratio divides the count by the days since creation plus one. Created on the 6th, the
  // account is nine days old on the 15th, so five check-ins give 5 / 10 = 0.50, and one created
  // today gives 1 / 1. In the last case the stored count 7 and best 9 survive although only five
  // rows exist; the streak is still recounted as 5, and the ratio uses the kept count, 7 / 10.
  const Case cases[] = {
      {"nine days old with five check-ins", DateTime::local(2026, 12, 6, 12, 0), 5, 0, 0, "5 5 5 0 0.50"},
      {"created today with one", DateTime::local(2026, 12, 15, 9, 0), 1, 0, 0, "1 1 1 0 1.00"},
      {"a stored count above the rows stays", DateTime::local(2026, 12, 6, 12, 0), 5, 7, 9, "7 5 9 0 0.70"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scalar("DELETE FROM users");
    scalar("DELETE FROM dakas");
    User u = userRow("u1", c.created);
    u.dakaDayCount = c.storedCount;
    u.maxContinuousDakaDayCount = c.storedMax;
    db->users().insert(u);
    // The case name selects the branch, so renaming that case changes its data: it gets one
    // check-in on the 15th itself, and its rows value is not read. The other cases fill the days
    // from the 14th backwards.
    if (std::string(c.name).starts_with("created today")) {
      checkIn(DateTime::local(2026, 12, 15));
    } else {
      for (int i = 1; i <= c.rows; ++i) checkIn(DateTime::local(2026, 12, 15 - i));
    }
    runUntilComplete(users.updateAndSyncUserDakaStats("u1"));
    EXPECT_EQ(userStats(), c.expected);
  }
}

TEST_F(DakaTest, TheRatioAloneStillRewritesTheRow) {
  User u = userRow("u1", DateTime::local(2026, 12, 6, 12, 0));
  // Count, streak, best and last date already match the single row on the 14th, which leaves the
  // ratio as the one difference: 1 / 10 = 0.10 against the stored 1.0.
  u.dakaDayCount = 1;
  u.continuousDakaDayCount = 1;
  u.maxContinuousDakaDayCount = 1;
  u.lastDakaDate = DateTime::local(2026, 12, 14);
  u.dakaRatio = 1.0;  // right on the day of the check-in, stale nine days on
  db->users().insert(u);
  checkIn(DateTime::local(2026, 12, 14));
  runUntilComplete(users.updateAndSyncUserDakaStats("u1"));
  EXPECT_EQ(userStats(), "1 1 1 0 0.10");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'users'"), "1");
  // Nothing differs now: no second write.
  runUntilComplete(users.updateAndSyncUserDakaStats("u1"));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'users'"), "1");
}

TEST_F(DakaTest, OnlyTheDaysFirstCheckInEarnsADiceChance) {
  EXPECT_EQ(runUntilComplete(study->saveDakaRecord()).msg, "用户未登录");
  logIn(userRow("u1"));
  EXPECT_EQ(runUntilComplete(users.hasDakaToday("u1")).data, false);
  // The second pass is a repeated check-in on the same day. It succeeds too and reports the same
  // single chance, so the returned number is the chance count and not the amount just earned.
  for (int i = 0; i < 2; ++i) {
    const auto r = runUntilComplete(study->saveDakaRecord());
    EXPECT_TRUE(r.success) << r.toString();
    EXPECT_EQ(r.msg, "保存成功");
    EXPECT_EQ(r.data, 1);
  }
  EXPECT_EQ(wallet(), "0 1");
  EXPECT_EQ(Global::loggedInUser->throwDiceChance, 1);
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || text_content FROM dakas"), "1 好好学习，天天向上");
  // A repeat adds an operation of its own although the dakas table keeps one row.
  EXPECT_EQ(scalar("SELECT count(DISTINCT id) FROM user_opers WHERE oper_type = 'DAKA'"), "2");
  EXPECT_EQ(scalar("SELECT day_status FROM user_study_daily_stats"), "DAKAED");
  // Learned days is 1 here, whereas the statistics update alone left it at 0 in the tests above.
  EXPECT_EQ(userStats(), "1 1 1 1 0.07");
  EXPECT_EQ(runUntilComplete(users.hasDakaToday("u1")).data, true);
  EXPECT_GE(syncs, 2);
}

TEST_F(DakaTest, RollsRaiseTheBalanceByTheRollWithOneLedgerRow) {
  User u = userRow("u1");
  u.throwDiceChance = 0;
  u.cowDung = 10;
  logIn(u);
  const auto none = runUntilComplete(study->throwDiceAndSave());
  EXPECT_EQ(none.msg, "没有掷骰子机会");
  EXPECT_EQ(wallet(), "10 0");
  // A refused roll must not leave a change behind, so the log stays empty.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");

  // The lambda raises the chances in u and hands back the changed user, giving the loop exactly
  // three rolls to spend.
  runUntilComplete(db->dao<UsersDao>().saveUser([&] { u.throwDiceChance = 3; return u; }(), false));
  std::int64_t balance = 10;
  for (int i = 0; i < 3; ++i) {
    const auto r = runUntilComplete(study->throwDiceAndSave());
    ASSERT_TRUE(r.success) << r.toString();
    ASSERT_TRUE(r.data);
    EXPECT_GE(*r.data, 1);
    EXPECT_LE(*r.data, 5);
    balance += *r.data;
    // Every roll adds at least 1, so the highest balance in the ledger belongs to the newest row
    // and must equal the running sum.
    EXPECT_EQ(scalar("SELECT cow_dung FROM user_cow_dung_logs ORDER BY cow_dung DESC LIMIT 1"), std::to_string(balance));
  }
  EXPECT_EQ(wallet(), std::to_string(balance) + " 0");
  EXPECT_EQ(Global::loggedInUser->cowDung, balance);
  EXPECT_EQ(scalar("SELECT count(*) || ' ' || sum(delta) || ' ' || min(reason) FROM user_cow_dung_logs"),
            "3 " + std::to_string(balance - 10) + " throw dice after learning");
  // Each ledger row and its operation share an id.
  EXPECT_EQ(scalar("SELECT count(*) FROM user_cow_dung_logs l JOIN user_opers o ON o.id = l.id AND o.oper_type = 'THROW_DICE'"), "3");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_study_daily_stats"), "0");
}

TEST_F(DakaTest, AFailedLedgerInsertLeavesBalanceAndChance) {
  User u = userRow("u1");
  u.throwDiceChance = 1;
  u.cowDung = 10;
  logIn(u);
  // RAISE(ABORT) in a BEFORE INSERT trigger makes the ledger insert fail inside SQLite, which
  // tests the rollback without replacing any code of the roll.
  scalar("CREATE TRIGGER fail_ledger BEFORE INSERT ON user_cow_dung_logs BEGIN SELECT RAISE(ABORT, 'ledger broken'); END");
  const auto r = runUntilComplete(study->throwDiceAndSave());
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.msg->starts_with("掷骰子失败: ")) << *r.msg;
  EXPECT_EQ(wallet(), "10 1");
  // The session's copy of the user must agree with the rolled-back row, or the learner would see a
  // balance that was never stored.
  EXPECT_EQ(Global::loggedInUser->cowDung, 10);
  EXPECT_EQ(Global::loggedInUser->throwDiceChance, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_opers"), "0");
}

TEST_F(DakaTest, AFailedCheckInLeavesNothing) {
  logIn(userRow("u1"));
  // The operation insert is the one that fails, so the check-in row, its change log and the dice
  // chance all have to go with it.
  scalar("CREATE TRIGGER fail_oper BEFORE INSERT ON user_opers BEGIN SELECT RAISE(ABORT, 'opers broken'); END");
  const auto r = runUntilComplete(study->saveDakaRecord());
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.msg->starts_with("保存打卡记录失败: ")) << *r.msg;
  EXPECT_EQ(scalar("SELECT count(*) FROM dakas"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs"), "0");
  EXPECT_EQ(wallet(), "0 0");
}

TEST_F(DakaTest, ACheckInAndARollInOneMillisecondKeepDistinctOperations) {
  auto c = StudyBo::appCollaborators();
  c.requestSync = [] {};
  // Both operations get the very same timestamp, so ids derived from the millisecond alone would
  // collide.
  c.now = [] { return DateTime::local(2026, 12, 15, 10, 0, 0, 123); };
  c.rollDice = [] { return 4; };
  StudyBo frozen(c);
  logIn(userRow("u1"));
  ASSERT_TRUE(runUntilComplete(frozen.saveDakaRecord()).success);
  ASSERT_TRUE(runUntilComplete(frozen.throwDiceAndSave()).success);
  // The inner query sorts by type so that the joined text has a predictable order.
  EXPECT_EQ(scalar("SELECT count(DISTINCT id) || ' ' || group_concat(oper_type) FROM (SELECT * FROM user_opers ORDER BY oper_type)"),
            "2 DAKA,THROW_DICE");
  // The check-in earns one chance, the roll spends it and the fixed face adds 4, hence a balance
  // of 4 and no chances.
  EXPECT_EQ(wallet(), "4 0");
}

TEST(DiceRoll, EveryFaceFromOneToFiveComesUp) {
  std::set<int> faces;
  // With five equally likely faces, 300 rolls miss a given face with probability 0.8 to the power
  // 300, so a failure points to the range or the distribution and not to bad luck.
  for (int i = 0; i < 300; ++i) {
    const int roll = StudyBo::rollDiceFresh();
    ASSERT_GE(roll, 1);
    ASSERT_LE(roll, 5);
    faces.insert(roll);
  }
  EXPECT_EQ(faces, (std::set<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace vokra
