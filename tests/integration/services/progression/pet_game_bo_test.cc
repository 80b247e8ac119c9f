// The guardian pet on a real database file: a feeding pays one 智慧果 through the ledger and saves
// the pet in one change-logged transaction, a learner without fruit writes nothing, a failure at the
// pet save keeps the fruit, and the stages follow the total.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/progression/pet_game_bo.h"
#include "app/services/progression/finish_hooks.h"
#include "tests/integration/services/user/user_test_base.h"

namespace vokra {
namespace {

using test::kNow;
using test::runUntilComplete;

// Runs feeding and state loading through PetGameBo as user u1, who is logged in with a balance of
// 1 before each test. A test sets the stage with a balance or a stored pet, runs the coroutine to
// its end, and reads the balance, ledger, pet rows and change log back as text to compare with
// exact strings. The balance exists twice, in the users row and in the cached
// Global::loggedInUser, and several tests depend on which of the two a feeding trusts.
class PetGameBoTest : public test::UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    User u = userRow("u1");
    u.cowDung = 1;
    logIn(u);
  }
  void TearDown() override {
    // The hooks are static and outlive the fixture, so what installHooks() sets in one test would
    // still be in place for the next.
    FinishHooks::loadPetState = {};
    FinishHooks::feedPet = {};
    FinishHooks::feedingsToNextStage = {};
    FinishHooks::petStageName = {};
    UserFileTest::TearDown();
  }

  std::optional<PetFeeding> feed() { return runUntilComplete(PetGameBo().feed()); }
  // The raw UPDATE leaves no change log entry, so a test can set a balance and still expect an
  // empty log. A user must be logged in, because the cached balance is written through the
  // pointer.
  void setBalance(std::int64_t balance) {
    c->exec("UPDATE users SET cow_dung = " + std::to_string(balance) + " WHERE id = 'u1'");
    Global::loggedInUser->cowDung = balance;
  }
  // Within ten seconds of the app clock's pinned time (the clock runs on from it).
  static bool aboutNow(const DateTime& t) {
    // The difference counts microseconds, so the limit is 10,000,000. A time before kNow gives a
    // negative count and is refused.
    const auto d = t.difference(kNow).count();
    return d >= 0 && d < 1'000'000 * 10;
  }
  // The stage is derived from the total, so the stored row is consistent: 31 feedings are stored
  // as stage 2, and 139 as the stage just below 4.
  void storePet(std::int64_t total) {
    db->userPetStates().insert(UserPetState{.id = "p1", .userId = "u1", .stageIndex = PetGameBo::stageOf(total),
                                            .totalFeedings = total, .form = "neutral",
                                            .createTime = kNow, .updateTime = kNow});
  }
  std::string balance() { return scalar("SELECT cow_dung FROM users WHERE id = 'u1'"); }
  // "delta cowDung reason" per ledger row.
  std::string ledger() {
    // The inner ORDER BY rowid lists the rows in insertion order. Over an empty table group_concat
    // yields SQL NULL, which scalar() returns as the text "NULL".
    return scalar("SELECT group_concat(delta || ' ' || cow_dung || ' ' || reason, '; ') FROM "
                  "(SELECT * FROM user_cow_dung_logs ORDER BY rowid)");
  }
  std::string pets() {
    return scalar("SELECT group_concat(user_id || ' total ' || total_feedings || ' stage ' || stage_index || ' ' || form, "
                  "'; ') FROM user_pet_states");
  }
};

TEST_F(PetGameBoTest, TheLastFruitFeedsOnceInOneChangeLoggedWrite) {
  const auto fed = feed();
  ASSERT_TRUE(fed.has_value());
  EXPECT_FALSE(fed->leveledUp);
  EXPECT_EQ(fed->state.totalFeedings, 1);
  EXPECT_EQ(fed->state.stageIndex, 0);
  EXPECT_TRUE(aboutNow(fed->state.updateTime));

  EXPECT_EQ(balance(), "0");
  EXPECT_EQ(ledger(), "-1 0 feed guardian");
  const auto row = db->userCowDungLogs().selectFirst("");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->userId, "u1");
  EXPECT_EQ(row->id.size(), 32u);
  EXPECT_TRUE(aboutNow(row->theTime));
  // Both times must come from one reading of the clock; two readings could differ, as the clock
  // keeps running.
  EXPECT_EQ(row->createTime, row->theTime);
  EXPECT_EQ(pets(), "u1 total 1 stage 0 neutral");
  EXPECT_EQ(scalar("SELECT id FROM user_pet_states"), fed->state.id);
  const auto log = changeLog();
  ASSERT_EQ(log.size(), 3u);
  // rfind with position 0 is a prefix test: the ledger row's operation and id must match, and the
  // rest of the entry is left open.
  EXPECT_EQ(log[0].rfind("INSERT userCowDungLogs " + row->id, 0), 0u) << log[0];
  EXPECT_EQ(log[1], "UPDATE users u1 u1");
  EXPECT_EQ(log[2], "INSERT userPetStates " + fed->state.id + " u1");
  ASSERT_NE(Global::getLoggedInUser(), nullptr);
  EXPECT_EQ(Global::getLoggedInUser()->cowDung, 0);

  // Nothing is left to spend.
  EXPECT_FALSE(feed().has_value());
  // The refused second feeding must leave the ledger, the pet and the log exactly as the first one
  // left them.
  EXPECT_EQ(ledger(), "-1 0 feed guardian");
  EXPECT_EQ(pets(), "u1 total 1 stage 0 neutral");
  EXPECT_EQ(changeLog().size(), 3u);
}

TEST_F(PetGameBoTest, WithoutAFruitOrALearnerNothingIsWritten) {
  struct Case {
    const char* name;
    std::int64_t stored, cached;
    bool loggedIn;
  };
  // In the lagging case the cache says 1 and the row 0, so the refusal has to come from the stored
  // balance. In the last case 5 fruits are there, so only the missing session can stop the
  // feeding.
  for (const Case& c : {Case{"no fruit", 0, 0, true}, Case{"a debt", -3, -3, true},
                        Case{"the cache lags a spent fruit", 0, 1, true}, Case{"nobody logged in", 5, 5, false}}) {
    SCOPED_TRACE(c.name);
    setBalance(c.stored);
    Global::loggedInUser->cowDung = c.cached;
    // Keeps the user object alive while the session is emptied. It is put back at the end of the
    // round because setBalance() of the next round dereferences it.
    const auto cached = Global::loggedInUser;
    if (!c.loggedIn) Global::loggedInUser.reset();
    EXPECT_FALSE(feed().has_value());
    EXPECT_EQ(ledger(), "NULL");
    EXPECT_EQ(pets(), "NULL");
    EXPECT_TRUE(changeLog().empty());
    EXPECT_EQ(balance(), std::to_string(c.stored));
    Global::loggedInUser = cached;
  }
}

TEST_F(PetGameBoTest, AFailedPetSaveSpendsNoFruit) {
  setBalance(3);
  // The pet insert comes after the ledger row and the balance update, as the log order in the
  // first test shows. Aborting there proves that both earlier writes are rolled back with it.
  SQLite::Statement(*c, "CREATE TRIGGER refuse_pet BEFORE INSERT ON user_pet_states "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
      .exec();
  EXPECT_THROW(feed(), std::exception);
  EXPECT_EQ(balance(), "3");
  EXPECT_EQ(ledger(), "NULL");
  EXPECT_EQ(pets(), "NULL");
  EXPECT_TRUE(changeLog().empty());
  // The cached user does not keep the balance of the rolled-back save.
  ASSERT_NE(Global::getLoggedInUser(), nullptr);
  EXPECT_EQ(Global::getLoggedInUser()->cowDung, 3);

  // Once the pet can be saved again the same fruit pays for one feeding.
  SQLite::Statement(*c, "DROP TRIGGER refuse_pet").exec();
  ASSERT_TRUE(feed().has_value());
  // A single row with 3 - 1 = 2 also shows that the failed attempt left no ledger entry behind.
  EXPECT_EQ(ledger(), "-1 2 feed guardian");
}

TEST_F(PetGameBoTest, TheEighthFeedingGrowsThePetAndLaterOnesUpdateIt) {
  setBalance(10);
  std::vector<bool> leveled;
  for (int i = 0; i < 8; ++i) {
    const auto fed = feed();
    ASSERT_TRUE(fed.has_value()) << i;
    leveled.push_back(fed->leveledUp);
  }
  // Totals 1 to 7 stay in stage 0 and the step to 8 enters stage 1, so the flag is true for the
  // crossing feeding alone.
  EXPECT_EQ(leveled, (std::vector<bool>{false, false, false, false, false, false, false, true}));
  EXPECT_EQ(pets(), "u1 total 8 stage 1 neutral");
  EXPECT_EQ(PetGameBo::stageName(1), "幼兽");
  EXPECT_EQ(balance(), "2");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_cow_dung_logs WHERE reason = 'feed guardian' AND delta = -1"), "8");
  // The change log keeps one entry per record, carrying its latest state.
  const std::string petId = scalar("SELECT id FROM user_pet_states");
  // The first feeding inserts the pet and the next seven update it, yet the log still holds one
  // INSERT.
  EXPECT_EQ(scalar("SELECT group_concat(operate) FROM user_db_logs WHERE tbl_name = 'userPetStates'"), "INSERT");
  // The default of -1 makes a missing key fail instead of passing as a plausible number.
  EXPECT_EQ(record(petId).value("totalFeedings", -1), 8);
  EXPECT_EQ(record(petId).value("stageIndex", -1), 1);
}

TEST_F(PetGameBoTest, TheHundredAndFortiethFeedingReachesTheLastStage) {
  setBalance(5);
  // One short of the threshold: the next feeding makes 140 and changes the stage, the one after
  // makes 141 and does not.
  storePet(139);
  auto fed = feed();
  ASSERT_TRUE(fed.has_value());
  EXPECT_TRUE(fed->leveledUp);
  EXPECT_EQ(fed->state.stageIndex, 4);
  EXPECT_EQ(fed->state.id, "p1");
  EXPECT_EQ(PetGameBo::stageName(4), "记忆巨兽");
  fed = feed();
  ASSERT_TRUE(fed.has_value());
  EXPECT_FALSE(fed->leveledUp);
  EXPECT_EQ(pets(), "u1 total 141 stage 4 neutral");
}

TEST_F(PetGameBoTest, ALearnerWithoutAPetGetsAnUnsavedNewOne) {
  const UserPetState fresh = runUntilComplete(PetGameBo().loadState("u1"));
  EXPECT_EQ(fresh.id.size(), 32u);
  EXPECT_EQ(fresh.userId, "u1");
  EXPECT_EQ(fresh.stageIndex, 0);
  EXPECT_EQ(fresh.totalFeedings, 0);
  EXPECT_EQ(fresh.form, "neutral");
  EXPECT_TRUE(aboutNow(fresh.createTime));
  EXPECT_EQ(fresh.updateTime, fresh.createTime);
  EXPECT_EQ(pets(), "NULL");
  // Nothing was saved by the first load, so a second one builds another pet with another id.
  EXPECT_NE(runUntilComplete(PetGameBo().loadState("u1")).id, fresh.id);

  storePet(31);
  const UserPetState stored = runUntilComplete(PetGameBo().loadState("u1"));
  EXPECT_EQ(stored.id, "p1");
  EXPECT_EQ(stored.totalFeedings, 31);
  EXPECT_EQ(stored.stageIndex, 2);
}

TEST_F(PetGameBoTest, TheFinishScreenEntriesReachThePet) {
  PetGameBo::installHooks();
  ASSERT_TRUE(FinishHooks::loadPetState && FinishHooks::feedPet && FinishHooks::feedingsToNextStage &&
              FinishHooks::petStageName);
  EXPECT_EQ(FinishHooks::petStageName(2), "灵兽");
  // The argument is the total so far: after 1 feeding, 7 more reach the 8 that stage 1 needs.
  EXPECT_EQ(FinishHooks::feedingsToNextStage(1), std::optional<std::int64_t>(7));
  const auto fed = runUntilComplete(FinishHooks::feedPet());
  ASSERT_TRUE(fed.has_value());
  // Equal ids prove that the load hook read the row saved by the feed hook, since a pet that is
  // not stored gets a new id on each load.
  EXPECT_EQ(runUntilComplete(FinishHooks::loadPetState("u1")).id, fed->state.id);
  EXPECT_EQ(balance(), "0");
}

}  // namespace
}  // namespace vokra
