/*
 * Decides which badges the logged-in user has earned, saves them and pays their rewards. A public
 * check hands one whole step to the queue; the step works out a value from the database or the
 * clock and passes it to `award`, which compares it with the catalogue targets and calls `_grant`
 * for what is due. `rebuild` takes another path: it recounts from the study records how often each
 * available badge is justified and raises the stored counts that lag behind. Steps call one
 * another directly instead of going back through the public checks. Failures are logged and end in
 * an empty or partial result.
 */
#include "app/services/progression/badge_service.h"

#include <algorithm>
#include <set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/progression_daos.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/progression/badge_catalogue.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/progression/finish_hooks.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/date_utils.h"
#include "app/util/ids.h"
#include "app/util/logger.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Empty until installCelebrations is called; _grant then saves badges without showing anything.
std::shared_ptr<BadgeCelebrations>& badgeCelebrationsSlot() {
  static std::shared_ptr<BadgeCelebrations> presenter;
  return presenter;
}

// The recorded maximum wins over the current count, so forgetting words does not undo progress: a
// maximum of 1000 with a current count of 950 gives 1000. The current count serves only when no
// maximum is stored.
std::int64_t masteredValueOf(const User& user) {
  return user.maxMasteredWords ? *user.maxMasteredWords : user.masteredWordsCount;
}

// Minutes are compared without seconds, so all of 7:30 still counts and 7:31 does not.
bool isDawn(const DateTime& local) { return local.hour() == 6 || (local.hour() == 7 && local.minute() <= 30); }
// The night runs over midnight, from 23:00 up to and including 3:59.
bool isNight(const DateTime& local) { return local.hour() >= 23 || local.hour() <= 3; }

}  // namespace

BadgeService::BadgeService(Collaborators c) : _c(std::move(c)) {}

// User and database are looked up through functions at each use, so a change of login is picked up
// without rebuilding the service; the ledger pointer is taken once.
BadgeService& BadgeService::instance() {
  static BadgeService service({.currentUser = [] { return Global::getLoggedInUser(); },
                               .database = [] { return MyDatabase::instance(); },
                               .ledger = &CurrencyLedger::instance()});
  return service;
}

void BadgeService::installCelebrations(std::shared_ptr<BadgeCelebrations> presenter) {
  badgeCelebrationsSlot() = std::move(presenter);
}

void BadgeService::installHooks() {
  FinishHooks::checkStreakDays = [](bool celebrate) -> Task<void> { co_await instance().checkStreakDays(celebrate); };
  FinishHooks::checkStudyTimeBadge = []() -> Task<void> { co_await instance().checkStudyTimeBadge(); };
  FinishHooks::checkStudyPerformance = []() -> Task<void> { co_await instance().checkStudyPerformance(); };
  // This hook starts the task without waiting for it, so the callback is where a failure gets
  // logged. Note that the hook passes the count first, while checkMasteredWords takes the
  // celebrate flag first.
  ProgressionHooks::installMasteredWordsCheck([](std::optional<std::int64_t> count, bool celebrate) {
    engine::startTask(instance().checkMasteredWords(celebrate, count), [](std::exception_ptr e) {
      if (e) appLogger().e("勋章判定失败: conditionType=MASTERED_WORDS, " + engine::describeError(e));
    });
  });
}

// An empty result from the queue becomes a default value, so callers see an empty list or an empty
// rebuild result and cannot tell that case from nothing being due.
template <class T>
Task<T> BadgeService::queued(std::function<Task<T>()> step) {
  auto result = co_await _queue.protect<T>(std::move(step));
  co_return result ? std::move(*result) : T{};
}

// The cached user supplies just the id. The row itself is read again, so the checks judge the
// counters stored in the database and not a cached copy.
Task<std::optional<User>> BadgeService::readUser() {
  const auto cached = _c.currentUser ? _c.currentUser() : nullptr;
  if (!cached) co_return std::nullopt;
  co_return co_await _c.database()->dao<UsersDao>().getUserById(cached->id);
}

// ---- public checks: each one queued whole

Task<BadgeService::Grants> BadgeService::checkAndAward(std::string conditionType, std::int64_t value, bool celebrate) {
  co_return co_await queued<Grants>([=, this] { return award(conditionType, value, celebrate); });
}

Task<BadgeService::Grants> BadgeService::checkMasteredWords(bool celebrate, std::optional<std::int64_t> masteredCount) {
  co_return co_await queued<Grants>([=, this] { return masteredWords(celebrate, masteredCount); });
}

Task<BadgeService::Grants> BadgeService::checkStreakDays(bool celebrate) {
  co_return co_await queued<Grants>([=, this] { return streakDays(celebrate); });
}

Task<BadgeService::Grants> BadgeService::checkBookFinished() {
  co_return co_await queued<Grants>([this] { return bookFinished(); });
}

Task<BadgeService::Grants> BadgeService::checkStudyPerformance() {
  co_return co_await queued<Grants>([this]() -> Task<Grants> {
    const auto cached = _c.currentUser ? _c.currentUser() : nullptr;
    if (!cached) co_return Grants{};
    std::vector<std::int64_t> ratings;
    try {
      ratings = co_await _c.database()->dao<LearningLogsDao>().getTodayRatings(cached->id);
    } catch (...) {
      appLogger().e("勋章判定失败: conditionType=PERFECT_SCORE, " + engine::describeError(std::current_exception()));
      co_return Grants{};
    }
    // Without this exit a day with no ratings would earn PERFECT_SCORE, because the search below
    // finds no 1 in an empty list.
    if (ratings.empty()) co_return Grants{};
    Grants out;
    // A single rating of 1 today rules the badge out. Both badges here are stackable, so each
    // qualifying call adds one to the count; call this once per finished session.
    if (std::find(ratings.begin(), ratings.end(), 1) == ratings.end()) out = co_await award("PERFECT_SCORE", 1, true);
    auto easy = co_await award("EASY_STREAK", _maxConsecutive(ratings, 4), true);
    out.insert(out.end(), easy.begin(), easy.end());
    co_return out;
  });
}

Task<BadgeService::Grants> BadgeService::checkStudyTimeBadge() {
  co_return co_await queued<Grants>([this]() -> Task<Grants> {
    // The clock is read when the step runs, not when the check was queued.
    const std::string type = studyTimeCondition(AppClock::now().toLocal());
    if (type.empty()) co_return Grants{};
    co_return co_await award(type, 1, true);
  });
}

// Covers the conditions that can be read again from stored state. Their badges are not stackable,
// so repeating the call neither raises a count nor pays twice. Each step handles its own errors,
// so one that fails does not stop the next.
Task<void> BadgeService::syncStateBadges() {
  co_await queued<bool>([this]() -> Task<bool> {
    co_await masteredWords(false, std::nullopt);
    co_await streakDays(false);
    co_await bookFinished();
    co_return true;
  });
}

Task<void> BadgeService::healBadges() {
  co_await queued<bool>([this]() -> Task<bool> {
    co_await masteredWords(false, std::nullopt);
    co_await streakDays(false);
    co_await bookFinished();
    // Runs last so that it reads the badges just granted as already held. Its result is dropped
    // here; use rebuildBadgesFromFacts to get it.
    co_await rebuild();
    co_return true;
  });
}

Task<BadgeRebuildResult> BadgeService::rebuildBadgesFromFacts() {
  co_return co_await queued<BadgeRebuildResult>([this] { return rebuild(); });
}

// ---- the steps, run inside the queue

Task<BadgeService::Grants> BadgeService::masteredWords(bool celebrate, std::optional<std::int64_t> masteredCount) {
  std::int64_t value = 0;
  try {
    const auto user = co_await readUser();
    if (!user) co_return Grants{};
    // A count given by the caller replaces the stored value, even when it is lower, but a user row
    // is still required.
    value = masteredCount ? *masteredCount : masteredValueOf(*user);
  } catch (...) {
    appLogger().e("勋章判定失败: conditionType=MASTERED_WORDS, " + engine::describeError(std::current_exception()));
    co_return Grants{};
  }
  co_return co_await award("MASTERED_WORDS", value, celebrate);
}

Task<BadgeService::Grants> BadgeService::streakDays(bool celebrate) {
  std::int64_t value = 0;
  try {
    const auto user = co_await readUser();
    if (!user) co_return Grants{};
    // The longest streak is used, so a streak that has since been broken still earns its badges.
    value = user->maxContinuousDakaDayCount;
  } catch (...) {
    appLogger().e("勋章判定失败: conditionType=STREAK_DAYS, " + engine::describeError(std::current_exception()));
    co_return Grants{};
  }
  co_return co_await award("STREAK_DAYS", value, celebrate);
}

Task<BadgeService::Grants> BadgeService::bookFinished() {
  std::int64_t value = 0;
  try {
    const auto cached = _c.currentUser ? _c.currentUser() : nullptr;
    if (!cached) co_return Grants{};
    value = co_await _bookFinishedValue(cached->id);
  } catch (...) {
    appLogger().e("勋章判定失败: conditionType=FINISH_BOOK, " + engine::describeError(std::current_exception()));
    co_return Grants{};
  }
  co_return co_await award("FINISH_BOOK", value, false);
}

// Grants each available row of the condition whose target the value reaches, so one call can give
// several tiers: STREAK_DAYS at 25 gives STREAK_3 and STREAK_21 to a user who holds neither. A
// held badge is skipped unless it is stackable, in which case its count goes up by one. After an
// error the list is empty, although grants committed before it stay saved.
Task<BadgeService::Grants> BadgeService::award(std::string conditionType, std::int64_t value, bool celebrate) {
  Grants out;
  try {
    const auto user = co_await readUser();
    if (!user) co_return out;
    std::map<std::string, UserBadge> held;
    // Keyed by badge code; should a code occur twice, the first row read is kept.
    for (auto& row : co_await _c.database()->dao<UserBadgesDao>().getBadgesByUserId(user->id))
      held.emplace(row.badgeCode, std::move(row));
    for (const auto& row : BadgeCatalogue::all()) {
      if (row.conditionType != conditionType || !row.isAvailable || row.targetValue < 1 || row.targetValue > value)
        continue;
      const auto it = held.find(std::string(row.code));
      if (it == held.end()) {
        out.push_back(co_await _grant(*user, row, celebrate, std::nullopt, 1));
      } else if (row.isStackable) {
        out.push_back(co_await _grant(*user, row, celebrate, it->second, it->second.obtainCount + 1));
      }
    }
  } catch (...) {
    appLogger().e("勋章判定失败: conditionType=" + conditionType + ", " +
                  engine::describeError(std::current_exception()));
    co_return Grants{};
  }
  co_return out;
}

// Saves one badge at `newCount`, which is the new total and not an increment. `held` is the stored
// row to raise, or nothing for a first unlock. If the transaction throws, the exception passes to
// the caller and nothing is logged as achieved or celebrated.
Task<UserBadgeVo> BadgeService::_grant(const User& user, const BadgeDefinition& row, bool celebrate,
                                       const std::optional<UserBadge>& held, std::int64_t newCount) {
  const DateTime now = AppClock::now();
  const std::string code(row.code);
  UserBadge saved;
  if (held) {
    // Starting from the stored row keeps its id, unlock time and the equipped and viewed marks.
    saved = *held;
    saved.obtainCount = newCount;
    saved.starLevel = badgeStarLevel(newCount);
    saved.updateTime = now;
  } else {
    saved = UserBadge{.id = newUuid(),
                      .userId = user.id,
                      .badgeCode = code,
                      .obtainCount = newCount,
                      .starLevel = badgeStarLevel(newCount),
                      .unlockedAt = now,
                      .isEquipped = false,
                      .isViewed = false,
                      .createTime = now,
                      .updateTime = now};
  }
  // Only the added steps are paid: going from 2 to 5 with a reward of 30 pays 3 × 30 = 90.
  const std::int64_t increase = newCount - (held ? held->obtainCount : 0);
  // The badge and its reward commit together; a payment that fails alone is undone, logged and not retried.
  auto db = _c.database();
  co_await db->transaction([&]() -> Task<void> {
    co_await db->dao<UserBadgesDao>().saveEntity(saved, true);
    if (row.rewardBubbles > 0 && increase > 0)
      co_await _rewardBubbles(user, row.rewardBubbles * increase, (held ? "BadgeStack:" : "BadgeUnlock:") + code);
  });

  UserBadgeVo vo;
  vo.id = saved.id;
  vo.userId = saved.userId;
  vo.badgeCode = saved.badgeCode;
  vo.badge = BadgeCatalogue::toVo(row);
  vo.obtainCount = saved.obtainCount;
  vo.starLevel = saved.starLevel;
  vo.unlockedAt = saved.unlockedAt;
  vo.isEquipped = saved.isEquipped;
  vo.isViewed = saved.isViewed;
  vo.isUnlocked = true;
  // Progress is shown as complete at the target, not at the value actually reached.
  vo.progressCurrent = row.targetValue;
  vo.progressTarget = row.targetValue;
  vo.progressPercent = 1.0;
  const std::string label = std::string(row.name) + " (" + code + ")";
  if (held) {
    appLogger().i("🎉 勋章再次进阶: " + label + " ×" + std::to_string(newCount));
  } else {
    appLogger().i("🎉 达成新勋章: " + label + "!");
  }
  // Comes after the commit, so a badge on display is already stored. A presenter that throws is
  // caught here; otherwise the exception would reach `award` and cut off the remaining rows.
  if (celebrate) {
    try {
      if (auto presenter = badgeCelebrationsSlot()) presenter->showAward(vo);
    } catch (...) {
      appLogger().e("展示勋章颁奖失败: " + engine::describeError(std::current_exception()));
    }
  }
  co_return vo;
}

Task<void> BadgeService::_rewardBubbles(const User& user, std::int64_t amount, std::string reason) {
  if (!_c.ledger) co_return;
  // The exception stops here on purpose of the enclosing transaction: if it went further, the
  // badge would not be saved either.
  try {
    co_await _c.ledger->pay(user.id, amount, std::move(reason));
  } catch (...) {
    appLogger().w("发放勋章嘟嘟奖励失败: " + engine::describeError(std::current_exception()));
  }
}

// A book is finished when every distinct word of it is mastered; books are judged one by one, so
// words merely being learned, or mastered in another book, finish nothing.
Task<std::int64_t> BadgeService::_bookFinishedValue(std::string userId) {
  auto db = _c.database();
  auto& mastered = db->dao<MasteredWordsDao>();
  const auto masteredBook = co_await mastered.getMasteredDictId(userId);
  for (const auto& learning : co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(userId)) {
    // The user's own mastered-words book is left out, so it cannot count as a finished one.
    if (masteredBook && learning.dictId == *masteredBook) continue;
    const std::int64_t words = co_await db->dao<DictWordsDao>().getUniqueWordCountInDicts({learning.dictId});
    // An empty book would otherwise pass the next test, since 0 >= 0.
    if (words == 0) continue;
    // The first finished book settles it, so the result is 0 or 1 and not the number of finished
    // books.
    if (co_await mastered.getMasteredWordsCountInDicts(userId, {learning.dictId}) >= words) co_return 1;
  }
  co_return 0;
}

Task<std::int64_t> BadgeService::_longestDakaStreak(std::string userId) {
  std::vector<DateTime> dates;
  for (const auto& daka : co_await _c.database()->dao<DakasDao>().getDakaRecords(userId))
    dates.push_back(daka.forLearningDate);
  co_return longestStreakOf(std::move(dates));
}

std::int64_t BadgeService::longestStreakOf(std::vector<DateTime> forLearningDates) {
  // The set sorts the days and drops repeats, so several records for one day count once: the 1st,
  // 2nd, 2nd, 3rd and 5th give a best run of 3.
  std::set<DateTime> days;
  for (const auto& d : forLearningDates) days.insert(DateUtils::businessDate(d.toLocal()));
  if (days.empty()) return 0;
  std::int64_t run = 1, best = 1;
  std::optional<DateTime> previous;
  for (const auto& day : days) {
    if (previous) {
      // Steps by calendar day instead of adding 24 hours, so a clock change does not break a run.
      // At the end of a month this passes a day such as 32, which DateTime::local has to carry
      // into the next month.
      const DateTime next = DateTime::local(previous->year(), previous->month(), previous->day() + 1);
      run = DateUtils::isSameBusinessDay(day, next) ? run + 1 : 1;
      best = std::max(best, run);
    }
    previous = day;
  }
  return best;
}

// Any other rating resets the run: 4, 4, 3, 4 with value 4 gives 2. An empty list gives 0.
std::int64_t BadgeService::_maxConsecutive(const std::vector<std::int64_t>& ratings, std::int64_t value) {
  std::int64_t run = 0, best = 0;
  for (const auto r : ratings) {
    run = r == value ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

std::string BadgeService::studyTimeCondition(const DateTime& localTime) {
  if (isDawn(localTime)) return "DAWN_CHECKIN";
  if (isNight(localTime)) return "NIGHT_CHECKIN";
  return {};
}

// Raises badges to what the records support but does not lower or remove any. An error ends the
// replay, and the result gathered so far is returned.
Task<BadgeRebuildResult> BadgeService::rebuild() {
  BadgeRebuildResult result;
  try {
    const auto user = co_await readUser();
    if (!user) co_return result;
    auto db = _c.database();
    std::map<std::string, UserBadge> held;
    for (auto& row : co_await db->dao<UserBadgesDao>().getBadgesByUserId(user->id))
      held.emplace(row.badgeCode, std::move(row));
    const auto ratingsByDay = co_await db->dao<LearningLogsDao>().getRatingsGroupedByDay(user->id);
    const std::int64_t masteredValue = masteredValueOf(*user);
    // Counted from the check-in records, unlike the live check, which trusts the maximum stored on
    // the user, so the two can differ.
    const std::int64_t longestStreak = co_await _longestDakaStreak(user->id);
    const std::int64_t bookValue = co_await _bookFinishedValue(user->id);
    const auto dakas = co_await db->dao<DakasDao>().getDakaRecords(user->id);
    const auto dakaCount = [&](bool dawn) {
      return static_cast<std::int64_t>(std::count_if(dakas.begin(), dakas.end(), [dawn](const Daka& d) {
        // The hour comes from when the check-in was created, not from the learning date it is for.
        const DateTime local = d.createTime.toLocal();
        return dawn ? isDawn(local) : isNight(local);
      }));
    };
    for (const auto* row : BadgeCatalogue::available()) {
      if (row->targetValue < 1) continue;
      const std::string_view type = row->conditionType;
      // How many times the records justify the badge: 0 or 1 for the one-time conditions, a count
      // of days or check-ins for the stackable ones.
      std::int64_t supported = 0;
      if (type == "MASTERED_WORDS") {
        supported = masteredValue >= row->targetValue ? 1 : 0;
      } else if (type == "STREAK_DAYS") {
        supported = longestStreak >= row->targetValue ? 1 : 0;
      } else if (type == "FINISH_BOOK") {
        supported = bookValue;
      } else if (type == "PERFECT_SCORE") {
        for (const auto& [day, ratings] : ratingsByDay)
          if (!ratings.empty() && std::find(ratings.begin(), ratings.end(), 1) == ratings.end()) ++supported;
      } else if (type == "EASY_STREAK") {
        // A day counts once however long its run is, so 60 in a row still adds 1.
        for (const auto& [day, ratings] : ratingsByDay)
          if (_maxConsecutive(ratings, 4) >= row->targetValue) ++supported;
      } else if (type == "DAWN_CHECKIN") {
        supported = dakaCount(true);
      } else if (type == "NIGHT_CHECKIN") {
        supported = dakaCount(false);
      }
      const std::string code(row->code);
      const auto it = held.find(code);
      const std::int64_t heldCount = it == held.end() ? 0 : it->second.obtainCount;
      // Moves straight to the supported count in one grant. A held count above the supported one
      // is left alone: 5 held with 3 supported changes nothing.
      if (heldCount < supported) {
        if (it == held.end()) {
          result.unlockedCodes.push_back(code);
          co_await _grant(*user, *row, false, std::nullopt, supported);
        } else {
          result.raisedCounts[code] = supported;
          co_await _grant(*user, *row, false, it->second, supported);
        }
      } else if (it != held.end() && supported == 0) {
        // Held without any supporting record: this is only reported, and the stored badge stays.
        result.unsupportedCodes.push_back(code);
      }
    }
  } catch (...) {
    appLogger().e("勋章全量重放失败: " + engine::describeError(std::current_exception()));
  }
  co_return result;
}

}  // namespace vokra
