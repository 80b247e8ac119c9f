// The badge wall's state over fakes: twelve entries in catalogue order with progress from the user row
// read before the repair, the five sorting rules, the chips, wearing and deleting, and a failed load
// that keeps the old list.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/state/badge/badge_wall_state.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Base time for unlocks. Badges held from this same instant tie on time, so the next sorting rule
// has to decide.
const DateTime kWallT0 = DateTime::local(2024, 5, 1, 10, 0);

// The fakes work on two pieces of shared data, the `user` row and the `rows` map of held badges. A
// load takes the user's counters, awaits the repair, then reads the badges; wearing and deleting
// change `rows` and load again. The counters and the two `DuringHeal` vectors record what the
// state did and showed on the way.
class BadgeWallStateTest : public testing::Test {
 protected:
  BadgeWallStateTest() {
    // 150 words and 5 days are the counters behind the progress values expected below.
    user = std::make_shared<User>(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 150,
                                       .continuousDakaDayCount = 5, .createTime = kWallT0, .updateTime = kWallT0});
    state = std::make_unique<BadgeWallState>(BadgeWallState::Deps{
        .currentUser = [this] { return user; },
        // Not a coroutine lambda: the repair may outlive the state and its copy of this lambda.
        .healBadges = [this] { return heal(); },
        .readBadges = [this](std::string) -> Task<std::vector<UserBadge>> {
          // Counted before the failure check, so a failed read counts as well.
          ++reads;
          if (failRead) throw std::runtime_error("disk gone");
          std::vector<UserBadge> out;
          // The map yields rows sorted by code, not in catalogue order, so the order the tests
          // expect has to come from the state.
          for (const auto& [code, row] : rows) out.push_back(row);
          co_return out;
        },
        .toggleEquip = [this](std::string, std::string code, bool equip) -> Task<bool> {
          if (failToggle) throw std::runtime_error("locked");
          // Looked up with `find`, because indexing would create a row for a badge the user
          // doesn't hold.
          auto it = rows.find(code);
          if (it == rows.end()) co_return false;
          it->second.isEquipped = equip;
          co_return true;
        },
        .deleteBadge = [this](std::string, std::string code) -> Task<void> {
          if (failDelete) throw std::runtime_error("read-only");
          rows.erase(code);
          co_return;
        },
        .toastSuccess = [this](const std::string& t) { toasts.push_back(t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .logInfo = [this](const std::string& t) { logs.push_back(t); },
        .logError = [this](const std::string& t) { logs.push_back(t); },
    });
  }
  // Replaces an existing row for the same code. The star level comes from the app's own function,
  // so the row agrees with its count.
  void hold(const std::string& code, std::int64_t count, DateTime unlocked, bool equipped = false) {
    rows[code] = UserBadge{.id = "b-" + code, .userId = "L", .badgeCode = code, .obtainCount = count,
                           .starLevel = badgeStarLevel(count), .unlockedAt = unlocked, .isEquipped = equipped,
                           .createTime = unlocked, .updateTime = unlocked};
  }
  // Records what the wall shows before any wait. After the delay it touches fixture members alone,
  // since the state may be gone by then.
  Task<void> heal() {
    ++heals;
    loadingDuringHeal.push_back(state->loading());
    shownDuringHeal.push_back(state->totalCount());
    // With no delay set there is nothing to wait for, and the repair finishes without suspending.
    if (healDelay.count() > 0) co_await engine::delay(healDelay);
    // Far above any value a test expects, so progress taken after the repair would stand out:
    // VOCAB_1000 would be full instead of at 0.15. The change stays in the row, so a second load
    // starts from 9999; check word progress after the first load.
    if (user) user->masteredWordsCount = 9999;  // the repair refreshes the cached row
    for (const auto& code : healGrants) hold(code, 1, kWallT0);
  }
  void load() { runUntilComplete(state->loadBadges()); }
  Strings visible() {
    Strings out;
    for (const auto& b : state->visibleBadges()) out.push_back(b.badgeCode);
    return out;
  }
  // The reference points into the state's current list. Look the entry up again after a load
  // instead of keeping it. An unknown code throws, which fails the test.
  const UserBadgeVo& entry(const std::string& code) {
    for (const auto& b : state->badges())
      if (b.badgeCode == code) return b;
    throw std::logic_error("no " + code);
  }

  std::shared_ptr<User> user;
  std::unique_ptr<BadgeWallState> state;
  std::map<std::string, UserBadge> rows;
  // `healGrants` names the badges the repair unlocks, each with a count of 1.
  Strings healGrants, toasts, logs;
  int heals = 0, reads = 0;
  std::vector<bool> loadingDuringHeal;
  std::vector<int> shownDuringHeal;
  std::chrono::milliseconds healDelay{0};
  bool failRead = false, failToggle = false, failDelete = false;
};

TEST_F(BadgeWallStateTest, TwelveLockedEntriesWithProgressFromTheRowBeforeTheRepair) {
  // The badge comes into being during the repair, so finding it unlocked shows that rows are read
  // after the repair, while the progress below shows that the counters are taken before it.
  healGrants = {"STREAK_3"};
  load();
  EXPECT_EQ(heals, 1);
  EXPECT_FALSE(state->loading());
  ASSERT_EQ(state->totalCount(), 12);
  EXPECT_EQ(state->unlockedCount(), 1);
  EXPECT_EQ(state->badges().front().badgeCode, "STREAK_3");
  EXPECT_EQ(state->badges().back().badgeCode, "NIGHT_LEARN");
  EXPECT_EQ(entry("STREAK_100").progressCurrent, 5);
  EXPECT_EQ(entry("VOCAB_1000").progressCurrent, 150);
  // 150 of 1000 words.
  EXPECT_DOUBLE_EQ(entry("VOCAB_1000").progressPercent, 0.15);
  EXPECT_DOUBLE_EQ(entry("VOCAB_100").progressPercent, 1.0);  // clamped
  EXPECT_EQ(entry("EASY_FLOW").progressCurrent, 0);
  const auto& unlocked = entry("STREAK_3");
  EXPECT_TRUE(unlocked.isUnlocked);
  // The user's streak is 5, but an unlocked badge shows its full goal, here 3.
  EXPECT_EQ(unlocked.progressCurrent, 3);
  EXPECT_DOUBLE_EQ(unlocked.progressPercent, 1.0);

  state->selectChip("social");
  EXPECT_TRUE(visible().empty());
  state->selectChip("habit");
  EXPECT_EQ(visible(), (Strings{"STREAK_3", "STREAK_21", "STREAK_100", "STREAK_365"}));
}

TEST_F(BadgeWallStateTest, WithoutAUserTheWallIsEmptyAndAFailedLoadKeepsTheOldList) {
  load();
  ASSERT_EQ(state->totalCount(), 12);
  failRead = true;
  load();
  EXPECT_EQ(state->totalCount(), 12);
  EXPECT_EQ(logs, Strings{"加载本地勋章失败: disk gone"});
  EXPECT_FALSE(state->loading());
  // `failRead` is still set. A load that went on to read would fail and keep the twelve entries,
  // so the empty wall comes from the missing user alone.
  user.reset();
  load();
  EXPECT_EQ(state->totalCount(), 0);
}

TEST_F(BadgeWallStateTest, TheFiveSortingRulesInOrder) {
  hold("DAWN_LEARN", 12, kWallT0);                                 // unlocked, most often
  hold("NIGHT_LEARN", 2, kWallT0.add(std::chrono::hours(1)));      // later than PERFECT_SCORE
  hold("PERFECT_SCORE", 2, kWallT0);
  hold("EASY_FLOW", 2, kWallT0);                                   // same time as PERFECT_SCORE: catalogue order
  hold("VOCAB_100", 1, kWallT0, true);                             // equipped first
  user->masteredWordsCount = 800;  // VOCAB_1000 at 0.8, VOCAB_5000 at 0.16
  // Puts the four streak badges level at zero progress, which leaves them in catalogue order.
  user->continuousDakaDayCount = 0;
  load();
  // VOCAB_100 was obtained once and still precedes DAWN_LEARN with 12, because wearing outranks
  // the count. Held badges come before locked ones, and locked ones go by progress, 0.8 before
  // 0.16.
  EXPECT_EQ(visible(), (Strings{"VOCAB_100", "DAWN_LEARN", "NIGHT_LEARN", "PERFECT_SCORE", "EASY_FLOW", "VOCAB_1000",
                                "VOCAB_5000", "VOCAB_FINISH_BOOK", "STREAK_3", "STREAK_21", "STREAK_100", "STREAK_365"}));
  // Filtering keeps the order of the full wall.
  state->selectChip("mastery");
  EXPECT_EQ(visible(), (Strings{"DAWN_LEARN", "NIGHT_LEARN", "PERFECT_SCORE", "EASY_FLOW"}));
  EXPECT_EQ(entry("DAWN_LEARN").obtainCount, 12);
  EXPECT_EQ(entry("DAWN_LEARN").starLevel, 2);
}

TEST_F(BadgeWallStateTest, WearingAndDeleting) {
  hold("STREAK_3", 1, kWallT0);
  load();
  // The new value is the opposite of the entry's `isEquipped`, so each call needs an entry fetched
  // after the previous reload.
  runUntilComplete(state->toggleEquip(entry("STREAK_3")));
  EXPECT_TRUE(entry("STREAK_3").isEquipped);
  runUntilComplete(state->toggleEquip(entry("STREAK_3")));
  EXPECT_FALSE(entry("STREAK_3").isEquipped);
  runUntilComplete(state->toggleEquip(entry("STREAK_21")));  // not held: nothing
  failToggle = true;
  runUntilComplete(state->toggleEquip(entry("STREAK_3")));
  // The attempt on STREAK_21 left no toast, neither success nor error.
  EXPECT_EQ(toasts, (Strings{"已置顶佩戴该勋章", "已取消佩戴", "error 操作失败"}));
  EXPECT_EQ(heals, 3);  // the load and one reload per change

  EXPECT_FALSE(state->isAdmin());
  runUntilComplete(state->deleteBadge(entry("STREAK_3")));  // not an administrator
  EXPECT_EQ(rows.size(), 1u);
  // Set on the shared user object; the right to delete applies without a load in between.
  user->isAdmin = true;
  runUntilComplete(state->deleteBadge(entry("STREAK_21")));  // locked: nothing
  runUntilComplete(state->deleteBadge(entry("STREAK_3")));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(toasts.back(), "已删除勋章: STREAK_3");
  // Deleting takes away the row, not the catalogue entry, so the badge is still on the wall, now
  // locked.
  EXPECT_FALSE(entry("STREAK_3").isUnlocked);
}

// The spinner is for the first load only: a reload keeps the wall (and its list) on screen.
TEST_F(BadgeWallStateTest, OnlyTheFirstLoadShowsTheSpinner) {
  EXPECT_TRUE(state->loading()) << "loading from the start, before the first load begins";
  load();
  EXPECT_FALSE(state->loading());
  hold("STREAK_3", 1, kWallT0);
  load();
  // One element per load. During the second repair the spinner is off and the twelve old entries
  // are still listed.
  EXPECT_EQ(loadingDuringHeal, (std::vector<bool>{true, false}));
  EXPECT_EQ(shownDuringHeal, (std::vector<int>{0, 12}));
  EXPECT_EQ(state->unlockedCount(), 1);
}

TEST_F(BadgeWallStateTest, TheChipsAreTheFiveCategoriesAndFilterByTheUpperCasedKey) {
  Strings keys, titles;
  for (const auto& c : BadgeWallState::chips()) {
    keys.push_back(c.key);
    titles.push_back(c.title);
  }
  EXPECT_EQ(keys, (Strings{"ALL", "HABIT", "VOCAB", "MASTERY", "SOCIAL"}));
  EXPECT_EQ(titles, (Strings{"全部", "恒心打卡", "博学词汇", "精进学霸", "共鸣探索"}));
  load();
  EXPECT_EQ(state->selectedChip(), "ALL");
  EXPECT_EQ(visible().size(), 12u);
  int changes = 0;
  // The subscription is kept in a variable so that the listener stays registered while the chips
  // change.
  auto sub = state->listen([&] { ++changes; });
  for (const char* key : {"VOCAB", "vocab"}) {
    SCOPED_TRACE(key);
    state->selectChip(key);
    EXPECT_EQ(visible(), (Strings{"VOCAB_100", "VOCAB_1000", "VOCAB_5000", "VOCAB_FINISH_BOOK"}));
  }
  // Choosing the category that is already selected still notifies.
  EXPECT_EQ(changes, 2);
  state->selectChip("SOCIAL");
  EXPECT_TRUE(visible().empty());
  EXPECT_EQ(state->totalCount(), 12) << "a chip filters, it does not reload";
  EXPECT_EQ(heals, 1);
}

TEST_F(BadgeWallStateTest, AFailedDeleteIsLoggedAndNotToldAsDone) {
  user->isAdmin = true;
  hold("STREAK_3", 1, kWallT0);
  load();
  failDelete = true;
  runUntilComplete(state->deleteBadge(entry("STREAK_3")));
  // Unlike a failed toggle, a failed delete shows no error toast; the log is the sole trace.
  EXPECT_TRUE(toasts.empty());
  EXPECT_EQ(logs, Strings{"删除勋章失败: STREAK_3, read-only"});
  EXPECT_EQ(heals, 1) << "nothing changed, so nothing is reloaded";
  EXPECT_TRUE(entry("STREAK_3").isUnlocked);
}

// A wall closed while its repair runs: the load ends without touching the state that is gone.
TEST_F(BadgeWallStateTest, AWallClosedDuringTheRepairReadsNothingAfterwards) {
  healDelay = std::chrono::milliseconds(40);
  // Runs the load up to its first suspension, the repair's delay, which is why `heals` is already
  // 1 before the loop has turned.
  engine::detach(state->loadBadges());
  ASSERT_EQ(heals, 1);
  state.reset();
  // Three times the repair's delay, so the suspended load does resume and has the chance to go
  // wrong.
  test::iterateFor(std::chrono::milliseconds(120));
  EXPECT_EQ(reads, 0);
}

TEST(BadgeWallUnlockTime, IsLocalYearToSecondWithoutFraction) {
  // The part below the second is dropped, not rounded up to 10.
  EXPECT_EQ(BadgeWallState::unlockTimeText(DateTime::local(2024, 5, 1, 8, 3, 9, 500)), "2024-05-01 08:03:09");
  // Tests run under Asia/Shanghai (UTC+8).
  EXPECT_EQ(BadgeWallState::unlockTimeText(DateTime::utc(2024, 12, 31, 20, 0, 1)), "2025-01-01 04:00:01")
      << "a UTC time is shown in local time";
}

}  // namespace
}  // namespace vokra
