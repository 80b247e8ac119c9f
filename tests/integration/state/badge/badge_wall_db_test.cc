// The badge wall's state over a real database file and the real badge service: the repair on opening,
// progress from the user row read before it, wearing a fourth badge and an administrator's delete,
// each change in the change log.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/dao/progression_daos.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/progression/badge_service.h"
#include "app/services/progression/currency_ledger.h"
#include "app/startup/screen_wiring.h"
#include "app/state/badge/badge_wall_state.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using WallCodes = std::vector<std::string>;

// Checks the badge wall by loading it, acting on its entries and comparing what it shows with the
// rows, payments and change log left in the database. Each test first sets the learner's facts and
// any badges already held, then loads. Loading runs the badge service's repair, which grants what
// the facts support, so rows and log entries may appear before the action under test. The wall and
// the service share one in-memory user, which is separate from the database row.
const DateTime kWallDbT0 = DateTime::local(2024, 5, 1, 10, 0);

class BadgeWallDbTest : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    learner(0, 0, 0);
  }
  // Replaces the learner's row, with the balance back at zero, and points `user` at a fresh copy.
  // Wall and service fetch `user` through lambdas on each call, so calling this again also changes
  // the learner for a wall that is already built.
  void learner(std::int64_t mastered, std::int64_t streak, std::int64_t longestStreak, bool admin = false) {
    db->users().insert(User{.id = "L", .userName = "L", .isAdmin = admin, .wordsPerDay = 20,
                            .masteredWordsCount = mastered, .cowDung = 0, .continuousDakaDayCount = streak,
                            .maxContinuousDakaDayCount = longestStreak, .createTime = kWallDbT0,
                            .updateTime = kWallDbT0},
                       db::InsertMode::insertOrReplace);
    // This is a copy of the row, so a write to the database alone does not reach it.
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'L')"));
  }
  // Built on first use and then kept, so a test can prepare rows beforehand and later calls work
  // on the same loaded state.
  BadgeWallState& wall() {
    if (!state) {
      service = std::make_unique<BadgeService>(BadgeService::Collaborators{
          .currentUser = [this] { return user; }, .database = [] { return MyDatabase::instance(); }, .ledger = &ledger});
      auto deps = badgeWallAppDeps();
      deps.currentUser = [this] { return user; };
      deps.healBadges = [this] { return service->healBadges(); };
      deps.toastSuccess = [this](const std::string& t) { toasts.push_back(t); };
      // The prefix lets one list hold both kinds of toast and still tell them apart.
      deps.toastError = [this](const std::string& t) { toasts.push_back("error " + t); };
      state = std::make_unique<BadgeWallState>(std::move(deps));
    }
    return *state;
  }
  void load() { runUntilComplete(wall().loadBadges()); }
  // Stores a badge as already held, with the star level derived from the count. The predictable id
  // lets tests name the row in the change log, and `updated` decides how long a worn badge counts
  // as worn.
  void holding(const std::string& code, std::int64_t count, DateTime updated, bool equipped = false) {
    db->userBadges().insert(UserBadge{.id = "held-" + code, .userId = "L", .badgeCode = code, .obtainCount = count,
                                      .starLevel = badgeStarLevel(count), .unlockedAt = kWallDbT0,
                                      .isEquipped = equipped, .createTime = kWallDbT0, .updateTime = updated});
  }
  // Throws when the code is absent, so a wrong code ends the test with its name instead of
  // comparing against an empty entry.
  const UserBadgeVo& entry(const std::string& code) {
    for (const auto& b : wall().badges())
      if (b.badgeCode == code) return b;
    throw std::logic_error("no " + code);
  }
  WallCodes unlocked() {
    WallCodes out;
    for (const auto& b : wall().badges())
      if (b.isUnlocked) out.push_back(b.badgeCode);
    return out;
  }
  WallCodes visible() {
    WallCodes out;
    for (const auto& b : wall().visibleBadges()) out.push_back(b.badgeCode);
    return out;
  }
  // Reads the table rather than the wall's state, to prove that wearing was stored. Sorting by
  // code makes the comparison independent of insertion order.
  WallCodes equippedRows() {
    WallCodes out;
    for (const auto& r : db->userBadges().select(R"(WHERE "is_equipped" = 1 ORDER BY "badge_code")"))
      out.push_back(r.badgeCode);
    return out;
  }

  std::shared_ptr<User> user;
  // Declared before the service, which keeps a pointer to it, and the service before the state,
  // whose lambda calls it. Destruction runs in reverse, so each user goes before what it uses.
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::unique_ptr<BadgeService> service;
  std::unique_ptr<BadgeWallState> state;
  std::vector<std::string> toasts;
};

TEST_F(BadgeWallDbTest, ALearnerWhoseFactsSupportNothingSeesTwelveLockedBadges) {
  load();
  ASSERT_EQ(wall().totalCount(), 12);
  EXPECT_EQ(wall().unlockedCount(), 0);
  EXPECT_EQ(db->userBadges().count(), 0);
  for (const auto& [code, target] : std::vector<std::pair<std::string, std::int64_t>>{
           {"STREAK_3", 3}, {"STREAK_365", 365}, {"VOCAB_5000", 5000}, {"EASY_FLOW", 30}, {"NIGHT_LEARN", 1}}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(entry(code).progressCurrent, 0);
    EXPECT_EQ(entry(code).progressTarget, target);
  }
  // None of the twelve badges belongs to this chip, so the filtered list is empty although the
  // wall is not.
  wall().selectChip("SOCIAL");
  EXPECT_TRUE(visible().empty());
}

TEST_F(BadgeWallDbTest, TheRepairUnlocksWhatTheFactsSupportAndProgressReadsTheRowBeforeIt) {
  // 150 words mastered, a current streak of 5 and a longest streak of 30. STREAK_21 can only come
  // from the longest streak, while the progress of STREAK_100 shows the current one, 5 of 100.
  learner(150, 5, 30);
  load();
  EXPECT_EQ(unlocked(), (WallCodes{"STREAK_3", "STREAK_21", "VOCAB_100"}));
  EXPECT_EQ(entry("STREAK_100").progressCurrent, 5);
  EXPECT_EQ(entry("STREAK_100").progressTarget, 100);
  EXPECT_EQ(entry("VOCAB_1000").progressCurrent, 150);
  // 150 of 1000 gives 0.15, so this is a fraction and not a percentage.
  EXPECT_DOUBLE_EQ(entry("VOCAB_1000").progressPercent, 0.15);
  EXPECT_EQ(db->userCowDungLogs().count(), 3) << "each grant of the repair is paid";
  // The balance started at zero, so the three grants must add up to exactly 260.
  EXPECT_EQ(db->users().selectFirst(R"(WHERE "id" = 'L')")->cowDung, 50 + 150 + 60);
  load();
  EXPECT_EQ(db->userCowDungLogs().count(), 3) << "a second opening grants nothing more";
}

TEST_F(BadgeWallDbTest, WearingAFourthBadgeTakesOffTheOneWornLongest) {
  learner(150, 5, 30);
  // The update times are 12:00, 10:00 and 11:00 in the order of insertion. The badge worn longest
  // is second both by insertion and by code, so only the time can select it.
  holding("DAWN_LEARN", 12, kWallDbT0.add(std::chrono::hours(2)), true);
  holding("NIGHT_LEARN", 2, kWallDbT0, true);  // worn longest
  holding("PERFECT_SCORE", 2, kWallDbT0.add(std::chrono::hours(1)), true);
  load();
  // The repair during loading writes log entries of its own, so the count is taken after it and
  // only later entries are examined.
  const auto before = changeLog().size();
  runUntilComplete(wall().toggleEquip(entry("STREAK_21")));
  EXPECT_EQ(toasts, (std::vector<std::string>{"已置顶佩戴该勋章"}));
  EXPECT_EQ(equippedRows(), (WallCodes{"DAWN_LEARN", "PERFECT_SCORE", "STREAK_21"}));
  const auto log = changeLog();
  ASSERT_EQ(log.size(), before + 2);
  // Taking a badge off rewrites its existing row, which the log records as an INSERT, and it comes
  // before the entry for the newly worn badge.
  EXPECT_EQ(log[before], "INSERT userBadges held-NIGHT_LEARN L");
  // The first 18 characters are exactly the operation and table name. The rest holds the id of a
  // row that the repair created, which the test does not know.
  EXPECT_EQ(log[before + 1].substr(0, 18), "INSERT userBadges ");
  const auto order = visible();
  EXPECT_NE(std::find(order.begin(), order.begin() + 3, "STREAK_21"), order.begin() + 3) << "among the first three";
  EXPECT_FALSE(entry("NIGHT_LEARN").isEquipped);

  // A second toggle takes the badge off again, and the one it displaced does not come back.
  runUntilComplete(wall().toggleEquip(entry("STREAK_21")));
  EXPECT_EQ(toasts.back(), "已取消佩戴");
  EXPECT_EQ(equippedRows(), (WallCodes{"DAWN_LEARN", "PERFECT_SCORE"}));
}

TEST_F(BadgeWallDbTest, OnlyAnAdministratorDeletesAndTheDeleteIsChangeLogged) {
  holding("DAWN_LEARN", 12, kWallDbT0);  // no check-in supports it: the repair keeps it, never grants it anew
  load();
  runUntilComplete(wall().deleteBadge(entry("DAWN_LEARN")));
  EXPECT_EQ(db->userBadges().count(), 1) << "not an administrator";
  // Only the user changes here. The wall is the one already loaded, and it sees the administrator
  // on its next call.
  learner(0, 0, 0, true);
  runUntilComplete(wall().deleteBadge(entry("DAWN_LEARN")));
  EXPECT_EQ(db->userBadges().count(), 0);
  EXPECT_EQ(changeLog().back(), "DELETE userBadges held-DAWN_LEARN L");
  EXPECT_EQ(toasts.back(), "已删除勋章: DAWN_LEARN");
  EXPECT_FALSE(entry("DAWN_LEARN").isUnlocked) << "reloaded";
}

}  // namespace
}  // namespace vokra
