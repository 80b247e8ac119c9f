/*
 * Loads what the statistics page shows and keeps it as raw rows, next to the chosen window, bar
 * and heat map mode. figures() and heatmap() derive their results from those rows on each call, so
 * a change of selection needs no new read. The selection methods alter one or two fields and then
 * call changed(), as loadData does at its start and end.
 */
#include "app/state/study_stats/study_stats_state.h"

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/services/user/user_bo.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

StudyStatsPageState::Collaborators StudyStatsPageState::Collaborators::app() {
  return {.database = [] { return MyDatabase::instance(); },
          .currentUserId = [] { return UserBo::getUserId(); },
          .dayStatuses = [] { return UserBo::instance().getDayStatuses(); }};
}

std::shared_ptr<StudyStatsPageState> StudyStatsPageState::create(Collaborators c) {
  return std::shared_ptr<StudyStatsPageState>(new StudyStatsPageState(std::move(c)));
}

StudyStatsPageState::StudyStatsPageState(Collaborators c) : _c(std::move(c)) {}

Task<void> StudyStatsPageState::loadData() {
  const auto self = shared_from_this();  // the page may go while a read runs
  _isLoading = true;
  changed();
  try {
    if (const auto userId = _c.currentUserId()) {
      auto db = _c.database();
      // Each result is stored as soon as its read ends. If a later read throws, the earlier fields
      // are already new while the remaining ones keep their previous values.
      _user = co_await db->dao<UsersDao>().getUserById(*userId);
      _dailyStats = co_await db->dao<UserStudyDailyStatsDao>().getRecentStats(*userId, kStatsDays);
      const auto statuses = co_await _c.dayStatuses();
      // An unsuccessful answer keeps the previous statuses and does not stop the two reads after
      // it.
      if (statuses.success && statuses.data) _dayStatuses = *statuses.data;
      _dailyReviewCounts = co_await db->dao<LearningLogsDao>().getDailyReviewCounts(*userId);
      _dailyWordCounts = co_await db->dao<LearningLogsDao>().getDailyWordCounts(*userId);
    }
  } catch (...) {
    appLogger().e("加载学习统计失败: " + engine::describeError(std::current_exception()), std::current_exception());
  }
  // Stands after the catch so that loading also ends after a failure or without a user.
  _isLoading = false;
  changed();
}

StatsInputs StudyStatsPageState::inputs() const {
  StatsInputs in{.daySeconds = study_stats::dailySecondsMap(_dailyStats),
                 .user = std::nullopt,
                 .today = AppClock::today(),
                 .now = AppClock::now()};
  // Without a user row `user` stays empty rather than zeroed: figuresOf then takes the `allTime`
  // divisor from the focus days, not from learnedDays.
  if (_user) {
    in.user = StatsUserCounters{.todayLearningSeconds = _user->todayLearningSeconds.value_or(0),
                                .totalLearningSeconds = _user->totalLearningSeconds.value_or(0),
                                .learnedDays = _user->learnedDays};
  }
  return in;
}

TimeFigures StudyStatsPageState::figures() const { return study_stats::figuresOf(_timeDimension, inputs()); }

std::vector<study_stats::HeatmapCell> StudyStatsPageState::heatmap() const {
  return study_stats::heatmapCells(_heatmapMode, AppClock::today(), _dayStatuses, _dailyReviewCounts, _dailyWordCounts);
}

void StudyStatsPageState::selectTimeDimension(TimeDimension d) {
  _timeDimension = d;
  // An index belongs to the bars of one window: bar 29 of the month does not exist among the seven
  // of the week.
  _selectedBarIndex.reset();
  changed();
}

void StudyStatsPageState::tapBar(std::size_t index) {
  // A second tap on the same bar clears the selection; an empty optional equals no index, so the
  // first tap always selects.
  if (_selectedBarIndex == index) {
    _selectedBarIndex.reset();
  } else {
    _selectedBarIndex = index;
  }
  changed();
}

void StudyStatsPageState::selectHeatmapMode(HeatmapDisplayMode m) {
  _heatmapMode = m;
  changed();
}

}  // namespace vokra
