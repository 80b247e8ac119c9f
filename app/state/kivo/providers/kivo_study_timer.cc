// The session's study time, written to the learner's row and the day's statistics.

#include "app/state/kivo/providers/kivo_study_timer.h"

#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"

namespace vokra {

// Sets the starting point to now, so time before this call is not counted.
void KivoStudyTimer::start() {
  _since = AppClock::now();
  scheduleTick();
}

void KivoStudyTimer::scheduleTick() {
  _timer = _d.scheduler.callAfter(kTick, [this] {
    // The next tick is booked before the write starts, so a slow or failing write does not hold up
    // the ticks.
    scheduleTick();
    engine::detach(flush());
  });
}

Task<void> KivoStudyTimer::flush() {
  auto self = _d.keepAlive ? _d.keepAlive() : nullptr;
  if (!_since) co_return;
  const DateTime now = AppClock::now();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.difference(*_since)).count();
  // Below one second the starting point stays, and the time counts towards the next flush. Once
  // something is written the fraction goes: 10.4 seconds add 10.
  if (seconds <= 0) co_return;
  // Moved before the first wait, so an overlapping flush does not count the same seconds twice.
  _since = now;
  const auto user = _d.currentUser ? _d.currentUser() : nullptr;
  if (!user) co_return;
  try {
    auto db = _d.database();
    auto row = co_await db->dao<UsersDao>().getUserById(user->id);
    if (!row) co_return;
    std::int64_t today = row->todayLearningSeconds.value_or(0);
    // A new business day starts the day's count afresh; before 03:00 the day is still yesterday's.
    if (row->lastLearningDate && DateUtils::businessDate(*row->lastLearningDate) != DateUtils::businessDate(now))
      today = 0;
    row->totalLearningSeconds = row->totalLearningSeconds.value_or(0) + seconds;
    row->todayLearningSeconds = today + seconds;
    co_await db->dao<UsersDao>().saveUser(*row, true);
    // The cached user is replaced by a copy of the saved row, so it shows the new totals.
    if (_d.setCurrentUser) _d.setCurrentUser(std::make_shared<User>(*row));
    co_await db->dao<UserStudyDailyStatsDao>().incrementSeconds(user->id, now, seconds);
  } catch (const std::exception& e) {
    (_d.log ? _d.log() : appLogger()).e("_syncLearningTimeToDb failed", std::current_exception());
  }
}

}  // namespace vokra
