// The check-in statistics on the users row, derived from the check-in rows and the daily statistics.
#include <cmath>
#include <set>

#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/user/user_bo.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

// Steps by calendar field, not by 24 hours, so a change of daylight saving time cannot shift the
// result off the start of a day. On the 1st it passes day 0, which DateTime::local has to carry
// into the previous month.
DateTime dayBefore(const DateTime& date) {
  const auto f = date.fields();
  return DateTime::local(f.year, f.month, f.day - 1);
}

}  // namespace

// A failed query also carries false as no answer at all: callers must check success before reading
// the data.
Task<Result<bool>> UserBo::hasDakaToday(std::string userId) {
  try {
    auto db = _c.database();
    const auto row = co_await db->dao<DakasDao>().findById(userId, AppClock::today());
    co_return Result<bool>("SUCCESS", "获取成功", true, row.has_value());
  } catch (const std::exception& e) {
    co_return Result<bool>("ERROR", "查询打卡状态失败: " + ErrorHandler::userMessageOf(std::current_exception()), false);
  }
}

Task<std::int64_t> UserBo::calculateContinuousDakaDays(std::string userId) {
  auto db = _c.database();
  const auto rows = co_await db->dao<DakasDao>().getDakaRecords(userId);
  // By business date: a check-in stored at 02:30 belongs to the day before, whatever its calendar date.
  std::set<DateTime, std::greater<>> days;
  // The set merges several check-ins of one business day into one and sorts newest first, which
  // the walk below depends on.
  for (const Daka& row : rows) days.insert(DateUtils::businessDate(row.forLearningDate));
  if (days.empty()) co_return 0;

  const DateTime today = AppClock::today();
  // An open day does not break the streak.
  DateTime expected = days.contains(today) ? today : dayBefore(today);
  std::int64_t count = 0;
  // With today at the 10th and check-ins on the 9th, 8th and 6th, `expected` starts at the 9th.
  // The 9th and 8th are counted, then the 6th is below the expected 7th and ends the walk with 2.
  for (const DateTime& day : days) {
    if (day > expected) continue;  // after today
    if (day < expected) break;
    ++count;
    expected = dayBefore(expected);
  }
  co_return count;
}

Task<void> UserBo::updateAndSyncUserDakaStats(std::string userId) {
  auto db = _c.database();
  auto& users = db->dao<UsersDao>();
  auto row = co_await users.getUserById(userId);
  if (!row) co_return;

  auto& dakas = db->dao<DakasDao>();
  const std::int64_t rowCount = co_await dakas.getDakaCount(userId);
  const std::int64_t streak = co_await calculateContinuousDakaDays(userId);
  const std::optional<DateTime> latest = co_await dakas.getLatestDakaDate(userId);
  const std::int64_t studiedDays = co_await db->dao<UserStudyDailyStatsDao>().getLearnedDaysCount(userId);

  User next = *row;
  // These three only grow: a stored count of 12 stays 12 when only 9 rows are found. The current
  // streak and the last date are taken as computed, so they can fall or become empty.
  next.dakaDayCount = std::max(row->dakaDayCount, rowCount);
  next.learnedDays = std::max(row->learnedDays, studiedDays);
  next.maxContinuousDakaDayCount = std::max(row->maxContinuousDakaDayCount, streak);
  next.continuousDakaDayCount = streak;
  next.lastDakaDate = latest;

  // The + 1 counts the creation day itself: an account made today has age 1, and one made 10 days
  // ago with 5 check-ins gets 5 / 11, about 0.45.
  const std::int64_t age = DateUtils::daysBetween(DateUtils::businessDate(row->createTime), AppClock::today()) + 1;
  // A creation date after today gives an age of zero or less, which must not become the divisor.
  if (age <= 0) {
    next.dakaRatio = next.dakaDayCount >= 1 ? 1.0 : 0.0;
  } else {
    // The kept day count can exceed the age, so the ratio is capped at 1.
    next.dakaRatio = std::clamp(static_cast<double>(next.dakaDayCount) / static_cast<double>(age), 0.0, 1.0);
  }

  // The ratio counts too: it follows the account's age as the days pass.
  const bool ratioSame = row->dakaRatio && std::abs(*row->dakaRatio - *next.dakaRatio) < 1e-9;
  // A row without a stored ratio counts as different and is written. Returning here when nothing
  // changed avoids a needless save on each call.
  if (next.dakaDayCount == row->dakaDayCount && next.continuousDakaDayCount == row->continuousDakaDayCount &&
      next.maxContinuousDakaDayCount == row->maxContinuousDakaDayCount && next.learnedDays == row->learnedDays &&
      next.lastDakaDate == row->lastDakaDate && ratioSame)
    co_return;

  Global::logger().i("检测到打卡统计数据不一致，进行自我修正: userId=" + userId +
                     ", count: " + std::to_string(row->dakaDayCount) + " -> " + std::to_string(next.dakaDayCount) +
                     ", continuous: " + std::to_string(row->continuousDakaDayCount) + " -> " +
                     std::to_string(next.continuousDakaDayCount) +
                     ", maxContinuous: " + std::to_string(row->maxContinuousDakaDayCount) + " -> " +
                     std::to_string(next.maxContinuousDakaDayCount) + ", learnedDays: " +
                     std::to_string(row->learnedDays) + " -> " + std::to_string(next.learnedDays) +
                     ", lastDakaDate: " + isoTextOrNull(next.lastDakaDate));
  // The move comes last because the log text above still reads `next`.
  co_await users.saveUser(std::move(next), true);
}

}  // namespace vokra
