// The check-in, bookmark and reward DAOs on a real database file: the save rules and their change-log
// entries, one bookmark per name, the three worn badges, the currency ledger and the guardian pet.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/dao/progression_daos.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;

// Local times are made after the test process has fixed its time zone, never at static initialisation.
DateTime march5() { return DateTime::local(2024, 3, 5); }
// The argument is an offset in hours from 08:00 on 5 March, so at(0) is 08:00 and at(3) is 11:00.
// The tests use the offsets to put rows in a known order in time.
DateTime at(int hours) { return DateTime::local(2024, 3, 5, 8 + hours); }

// Adds a counter of sync requests to the database fixture, so a test can tell a save that asks for
// a sync from one that only writes its rows.
class ActivityRewardDaos : public test::DaoFileTest {
 protected:
  // The hook is installed once the base fixture is ready. The lambda captures this, so it must not
  // outlive the test object.
  void SetUp() override {
    DaoFileTest::SetUp();
    UserDataSyncHook::install([this] { ++syncRequests; });
  }
  // An empty function replaces the lambda before the base fixture is torn down, because the hook
  // is reached through a static call and would otherwise keep a pointer to a destroyed fixture.
  void TearDown() override {
    UserDataSyncHook::install({});
    DaoFileTest::TearDown();
  }

  // GoogleTest builds a new fixture object for each test, so the count starts at zero without a
  // reset.
  int syncRequests = 0;
};

// ---- check-ins

TEST_F(ActivityRewardDaos, CheckInsFollowTheSaveRuleUnderTheirDatedRecordId) {
  // The rows build up from step to step here, so each expected count depends on the saves and
  // deletes above it.
  auto& dakas = db->dao<DakasDao>();
  EXPECT_FALSE(runUntilComplete(dakas.getLatestDakaDate("u1")));
  EXPECT_EQ(runUntilComplete(dakas.getDakaCount("u1")), 0);

  const Daka daka{
      .userId = "u1", .forLearningDate = march5(), .textContent = "第一天", .createTime = at(0), .updateTime = at(0)};
  // The first save is unlogged, which leaves the change log empty. Any entry seen after the
  // second, logged save could then come only from that save.
  runUntilComplete(dakas.saveDaka(daka, false));
  runUntilComplete(dakas.saveDaka(daka, true));
  EXPECT_EQ(changeLogSummary(), "NULL") << "an identical check-in writes and logs nothing";
  auto edited = daka;
  edited.textContent = "改过";
  runUntilComplete(dakas.saveDaka(edited, true));
  // The record id is the user id, a hyphen and the learning date as eight digits: u1 and 5 March
  // 2024 give u1-20240305.
  EXPECT_EQ(changeLogSummary(), "UPDATE dakas u1-20240305");
  EXPECT_EQ(runUntilComplete(dakas.findById("u1", march5()))->textContent, "改过");

  runUntilComplete(
      dakas.saveDaka(Daka{.userId = "u1", .forLearningDate = DateTime::local(2024, 3, 7), .createTime = at(0)}, false));
  // The other user's check-in has the latest date of all, 9 March. A query that forgot the user
  // would return it instead of 7 March, and would count three rows instead of two.
  runUntilComplete(
      dakas.saveDaka(Daka{.userId = "u2", .forLearningDate = DateTime::local(2024, 3, 9), .createTime = at(0)}, false));
  EXPECT_EQ(*runUntilComplete(dakas.getLatestDakaDate("u1")), DateTime::local(2024, 3, 7));
  EXPECT_EQ(runUntilComplete(dakas.getDakaCount("u1")), 2);
  // With check-ins on 5 and 7 March, the first record is that of 7 March, so the list runs from
  // the newest date to the oldest.
  EXPECT_EQ(runUntilComplete(dakas.getDakaRecords("u1")).front().forLearningDate, DateTime::local(2024, 3, 7));

  // The filter gives the date as plain text and must match the stored learning date. It removes
  // the row of 5 March and leaves that of 7 March.
  runUntilComplete(dakas.batchDeleteUserRecords("u1", json{{"forLearningDate", "2024-03-05"}}));
  EXPECT_EQ(runUntilComplete(dakas.getDakaCount("u1")), 1);
  runUntilComplete(dakas.deleteDaka(runUntilComplete(dakas.getDakaRecords("u1")).front()));
  EXPECT_EQ(runUntilComplete(dakas.getDakaCount("u1")), 0);
  EXPECT_EQ(runUntilComplete(dakas.getDakaCount("u2")), 1);
  EXPECT_EQ(changeLogSummary(), "UPDATE dakas u1-20240305") << "deletes are never logged";

  // Logging is on and the user id is empty, so no valid change-log entry can be made and the save
  // throws.
  EXPECT_THROW(
      runUntilComplete(dakas.saveDaka(Daka{.userId = "", .forLearningDate = march5(), .createTime = at(0)}, true)),
      ChangeLogRefusal);
}

// ---- bookmarks

TEST_F(ActivityRewardDaos, ABookmarkNameBelongsToOneMarkPerUser) {
  auto& marks = db->dao<BookmarksDao>();
  // Spell, position and times are the same for all marks, so two marks can differ only in id, name
  // and user, the values that decide which mark gives way.
  auto mark = [](std::string id, std::string name, std::string user = "u1") {
    return BookMark{.id = id,
                    .userId = user,
                    .bookMarkName = name,
                    .spell = "apple",
                    .position = 3,
                    .createTime = at(0),
                    .updateTime = at(0)};
  };
  // Lists the marks of both users as id:name pairs. The inner query sorts by id first, so that the
  // joined text can be compared as a whole.
  auto rows = [&] {
    return scalar("SELECT group_concat(id || ':' || book_mark_name) FROM (SELECT * FROM book_marks ORDER BY id)");
  };

  runUntilComplete(marks.saveBookmark(mark("m1", "list-a"), true));
  EXPECT_EQ(changeLogSummary(), "INSERT bookMarks m1");
  // The same name under another user is no clash, so m1 and m9 both stay.
  runUntilComplete(marks.saveBookmark(mark("m9", "list-a", "u2"), false));
  EXPECT_EQ(rows(), "m1:list-a,m9:list-a");

  // Same name, new id: the old mark gives way.
  runUntilComplete(db->connection())->exec("DELETE FROM user_db_logs");
  // The log was emptied just before, so the entry checked below belongs to this save alone. Mark
  // m1 disappears and the change is logged as an UPDATE under the new id m2, not as a DELETE and
  // an INSERT.
  runUntilComplete(marks.saveBookmark(mark("m2", "list-a"), true));
  EXPECT_EQ(rows(), "m2:list-a,m9:list-a");
  EXPECT_EQ(changeLogSummary(), "UPDATE bookMarks m2");

  // Renamed under its id, and a name whose mark differs from the mark holding the id.
  runUntilComplete(marks.saveBookmark(mark("m2", "list-b"), true));
  runUntilComplete(marks.saveBookmark(mark("m3", "list-c"), false));
  // This save meets two rows at once: m2 holds the id and m3 holds the name list-c. The row with
  // the saved id survives under the new name and m3 is removed, so the name still belongs to one
  // mark.
  runUntilComplete(marks.saveBookmark(mark("m2", "list-c"), true));
  EXPECT_EQ(rows(), "m2:list-c,m9:list-a");
  EXPECT_EQ(runUntilComplete(marks.findByUserIdAndName("u1", "list-c"))->id, "m2");
  EXPECT_FALSE(runUntilComplete(marks.getById("m3")));

  // The first three names start with batch_word_list and must go. In batchXwordXlist1 an X stands
  // where the underscores are, which an unescaped LIKE pattern would also match, since an
  // underscore there matches any character. The last name has the text, but not at its start.
  for (const char* name :
       {"batch_word_list", "batch_word_list_42", "batch_word_listX", "batchXwordXlist1", "my batch_word_list"})
    runUntilComplete(marks.saveBookmark(mark(std::string("id-") + name, name), false));
  runUntilComplete(marks.saveBookmark(mark("other", "batch_word_list_1", "u2"), false));
  runUntilComplete(marks.deleteBatchWordListBookmarks("u1"));
  // The mark list-c is m2 from the steps above, which the batch delete must also leave alone.
  EXPECT_EQ(scalar("SELECT group_concat(book_mark_name) FROM (SELECT * FROM book_marks WHERE user_id = 'u1' ORDER BY "
                   "book_mark_name)"),
            "batchXwordXlist1,list-c,my batch_word_list");
  // These are m9 and the mark named batch_word_list_1, which has the prefix but belongs to the
  // other user.
  EXPECT_EQ(scalar("SELECT count(*) FROM book_marks WHERE user_id = 'u2'"), "2");

  runUntilComplete(marks.deleteBookmark("m2"));
  // Both filters must hold together. The mark batchXwordXlist1 has the spell apple too, so a
  // delete that used the spell alone would remove it as well.
  runUntilComplete(
      marks.batchDeleteUserRecords("u1", json{{"spell", "apple"}, {"bookMarkName", "my batch_word_list"}}));
  EXPECT_EQ(scalar("SELECT group_concat(book_mark_name) FROM book_marks WHERE user_id = 'u1'"), "batchXwordXlist1");
}

// ---- badges

UserBadge badge(std::string code, bool worn, DateTime changed, std::string user = "u1") {
  // The id is made of user and code, as in u1-A. The changed argument becomes the update time,
  // from which the tests tell how long a badge has been worn.
  return UserBadge{.id = user + "-" + code,
                   .userId = user,
                   .badgeCode = code,
                   .unlockedAt = at(0),
                   .isEquipped = worn,
                   .createTime = at(0),
                   .updateTime = changed};
}

// Each case starts from its own set of badges, makes one call and checks the result, the badges
// then worn and the log entries. In the first case A, B and C are worn since 10:00, 09:00 and
// 11:00. Putting on D takes off B, the oldest, and leaves A, C and D.
TEST_F(ActivityRewardDaos, AtMostThreeBadgesAreWornAndTheLongestWornGivesWay) {
  struct Case {
    const char* name;
    std::vector<UserBadge> owned;
    std::string code;
    bool equip;
    bool found;
    const char* worn;     // after the call, by code
    const char* entries;  // change-log entries the call adds
  };
  // Both kinds of change, putting on and taking off, are expected as INSERT entries although the
  // badge rows already exist. Where a fourth badge pushes one out, the two rows have an entry
  // each.
  const Case cases[] = {
      {"a fourth takes off the oldest",
       {badge("A", true, at(2)), badge("B", true, at(1)), badge("C", true, at(3)), badge("D", false, at(0))},
       "D",
       true,
       true,
       "A,C,D",
       "INSERT userBadges u1-B; INSERT userBadges u1-D"},
      {"a third takes off none",
       {badge("A", true, at(2)), badge("B", true, at(1)), badge("C", false, at(0))},
       "C",
       true,
       true,
       "A,B,C",
       "INSERT userBadges u1-C"},
      {"one already worn stays as it is",
       {badge("A", true, at(2)), badge("B", true, at(1)), badge("C", true, at(3))},
       "A",
       true,
       true,
       "A,B,C",
       "NULL"},
      {"taking one off",
       {badge("A", true, at(2)), badge("B", true, at(1))},
       "B",
       false,
       true,
       "A",
       "INSERT userBadges u1-B"},
      {"a badge the user lacks",
       {badge("A", true, at(2)), badge("X", false, at(1), "u2")},
       "X",
       true,
       false,
       "A",
       "NULL"},
  };
  auto& badges = db->dao<UserBadgesDao>();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one database and reuse the same badge ids, so rows or entries left from one
    // case would change the result of the next.
    runUntilComplete(db->connection())->exec("DELETE FROM user_badges; DELETE FROM user_db_logs;");
    // The owned badges are saved without logging, so the entries compared below come only from the
    // toggle call.
    for (const auto& b : k.owned) runUntilComplete(badges.saveEntity(b, false));
    const std::string before = scalar("SELECT group_concat(update_time) FROM user_badges");
    // The result tells whether the user owns the badge. Badge X exists, but under u2, so the call
    // for u1 returns false.
    EXPECT_EQ(runUntilComplete(badges.toggleEquipBadge("u1", k.code, k.equip)), k.found);
    EXPECT_EQ(scalar("SELECT group_concat(badge_code) FROM (SELECT * FROM user_badges WHERE user_id = 'u1' AND "
                     "is_equipped = 1 ORDER BY badge_code)"),
              k.worn);
    EXPECT_EQ(changeLogSummary(), k.entries);
    // A call that logs nothing must not touch the update times either. If putting on a worn badge
    // again renewed its time, it would no longer count as the longest worn.
    if (std::string(k.entries) == "NULL")
      EXPECT_EQ(scalar("SELECT group_concat(update_time) FROM user_badges"), before);
  }
}

// The delete takes no logging flag, unlike the saves: badge B is stored without an entry, yet its
// removal adds one.
TEST_F(ActivityRewardDaos, BadgesAreFoundByCodeAndTheirDeleteIsAlwaysLogged) {
  auto& badges = db->dao<UserBadgesDao>();
  runUntilComplete(badges.saveEntity(badge("A", false, at(0)), true));
  runUntilComplete(badges.saveEntity(badge("B", false, at(0)), false));
  runUntilComplete(badges.saveEntity(badge("A", false, at(0), "u2"), false));
  EXPECT_EQ(runUntilComplete(badges.getBadgesByUserId("u1")).size(), 2u);
  EXPECT_EQ(runUntilComplete(badges.getBadgeByUserAndCode("u1", "B"))->id, "u1-B");
  EXPECT_FALSE(runUntilComplete(badges.getBadgeByUserAndCode("u1", "Z")));

  // Deleting a badge the user does not have is no error and adds no entry, as the summary below
  // shows.
  runUntilComplete(badges.deleteBadge("u1", "Z"));
  runUntilComplete(badges.deleteBadge("u1", "B"));
  EXPECT_EQ(changeLogSummary(), "INSERT userBadges u1-A; DELETE userBadges u1-B");
  // The DELETE entry carries the removed row as JSON, not just its id.
  EXPECT_EQ(json::parse(scalar("SELECT record FROM user_db_logs WHERE operate = 'DELETE'"))["badgeCode"], "B");
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM user_badges"), "u1-A,u2-A");

  // A second row with the same user and code but another id can be saved. The lookup by code
  // expects at most one row, so it throws instead of picking one of the two.
  auto twin = badge("A", false, at(0));
  twin.id = "u1-A-again";
  runUntilComplete(badges.saveEntity(twin, false));
  EXPECT_ANY_THROW(runUntilComplete(badges.getBadgeByUserAndCode("u1", "A")));
}

// ---- currency ledger and pet

TEST_F(ActivityRewardDaos, LedgerRowsAreInsertedAndLoggedExceptForTheGuest) {
  auto& ledger = db->dao<UserCowDungLogsDao>();
  // The balance is derived from the change on a base of 100, so a delta of -5 gives 95. One time
  // serves for the event, the creation and the update.
  auto row = [](std::string id, std::string user, std::int64_t delta, std::string reason, DateTime when = at(0)) {
    return UserCowDungLog{.id = id,
                          .userId = user,
                          .delta = delta,
                          .cowDung = 100 + delta,
                          .theTime = when,
                          .reason = reason,
                          .createTime = when,
                          .updateTime = when};
  };
  runUntilComplete(ledger.insertEntity(row("c1", "u1", 30, "LevelUp:L1"), true));
  runUntilComplete(ledger.insertEntity(row("c2", "u1", -5, "游戏失败惩罚", at(1)), true));
  // The guest's row is stored although logging is asked for, but it gets no entry. That is why
  // four rows stand against three entries below.
  runUntilComplete(ledger.insertEntity(row("g1", "guest", 10, "feed guardian"), true));
  runUntilComplete(ledger.insertEntity(row("c3", "u2", 30, "LevelUp:L1"), true));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_cow_dung_logs"), "4");
  EXPECT_EQ(changeLogSummary(), "INSERT userCowDungLogs c1; INSERT userCowDungLogs c2; INSERT userCowDungLogs c3");
  // Logged ledger rows do not ask for a sync by themselves, in contrast to the logged saves of the
  // pet.
  EXPECT_EQ(syncRequests, 0);

  // The amount arrives as text and the time as milliseconds, and both must be converted before
  // they can match. Together they pick c2, with -5 at 09:00.
  runUntilComplete(
      ledger.batchDeleteUserRecords("u1", json{{"delta", "-5"}, {"theTime", at(1).millisecondsSinceEpoch()}}));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM user_cow_dung_logs WHERE user_id = 'u1'"), "c1");
  // A value that is no number cannot be applied, so nothing is deleted. Dropping the filter
  // instead would widen the delete to all rows of u1, including c1.
  runUntilComplete(ledger.batchDeleteUserRecords("u1", json{{"delta", "thirty"}}));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM user_cow_dung_logs WHERE user_id = 'u1'"), "c1");
  // Without filters all rows of this user go, while those of u2 and the guest stay.
  runUntilComplete(ledger.batchDeleteUserRecords("u1"));
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM user_cow_dung_logs ORDER BY id)"), "c3,g1");
}

// Reads expect no more than one pet per user, but the table accepts a second one under another id.
// The end of the test uses this to show that such a read throws.
TEST_F(ActivityRewardDaos, ThePetIsInsertedOnceAndUpdatedAfterwards) {
  auto& pets = db->dao<UserPetStatesDao>();
  EXPECT_FALSE(runUntilComplete(pets.getEntity("u1")));
  UserPetState pet{.id = "p1", .userId = "u1", .form = "neutral", .createTime = at(0), .updateTime = at(0)};
  runUntilComplete(pets.saveEntity(pet, true));
  EXPECT_EQ(changeLogSummary(), "INSERT userPetStates p1");
  pet.totalFeedings = 8;
  pet.stageIndex = 1;
  runUntilComplete(db->connection())->exec("DELETE FROM user_db_logs");  // as if synced
  runUntilComplete(pets.saveEntity(pet, true));
  EXPECT_EQ(changeLogSummary(), "UPDATE userPetStates p1");
  // Two logged saves, the insert and the update, have asked for a sync once each. The unlogged
  // save below leaves the count at two.
  EXPECT_EQ(syncRequests, 2);
  EXPECT_EQ(runUntilComplete(pets.getEntity("u1"))->totalFeedings, 8);

  runUntilComplete(
      pets.saveEntity(UserPetState{.id = "p2", .userId = "u2", .form = "neutral", .createTime = at(0)}, false));
  EXPECT_EQ(syncRequests, 2);
  runUntilComplete(
      pets.saveEntity(UserPetState{.id = "p1b", .userId = "u1", .form = "neutral", .createTime = at(0)}, false));
  EXPECT_ANY_THROW(runUntilComplete(pets.getEntity("u1"))) << "two pets of one user are a data fault";

  // The delete works on the user id, so it removes p1 and p1b together and makes u1 readable
  // again. It adds no log entry.
  runUntilComplete(pets.batchDeleteUserRecords("u1"));
  EXPECT_FALSE(runUntilComplete(pets.getEntity("u1")));
  EXPECT_TRUE(runUntilComplete(pets.getEntity("u2")));
  EXPECT_EQ(changeLogSummary(), "UPDATE userPetStates p1");
}

}  // namespace
}  // namespace vokra
