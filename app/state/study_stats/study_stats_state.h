#pragma once
// The study statistics page's state: the learner's row, a year of daily statistics, the day statuses
// and the review and word counts of the last 30 days, read once when the page opens; then the chosen
// time window, the selected bar and the heat map's caption, which only change what is shown.
//
// The reads run one after the other; a failed one is logged and what was read before it is shown. A
// load that ends after dispose() changes nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/db/dao/learning_logs_dao.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/users.h"
#include "app/state/study_stats/study_stats_figures.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MyDatabase;

class StudyStatsPageState : public std::enable_shared_from_this<StudyStatsPageState> {
 public:
  static constexpr int kStatsDays = 365;

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::optional<std::string>()> currentUserId;
    std::function<Task<Result<std::vector<std::string>>>()> dayStatuses;

    // The shared database, Global's user id and UserBo's day statuses.
    static Collaborators app();
  };

  static std::shared_ptr<StudyStatsPageState> create(Collaborators c);

  Task<void> loadData();
  void dispose() { _disposed = true; }
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  // ---- what the page shows
  bool isLoading() const { return _isLoading; }
  const std::optional<User>& user() const { return _user; }
  const std::vector<UserStudyDailyStat>& dailyStats() const { return _dailyStats; }
  const std::vector<std::string>& dayStatuses() const { return _dayStatuses; }
  const std::vector<HeatMapDay>& dailyReviewCounts() const { return _dailyReviewCounts; }
  const std::vector<HeatMapDay>& dailyWordCounts() const { return _dailyWordCounts; }
  TimeDimension timeDimension() const { return _timeDimension; }
  std::optional<std::size_t> selectedBarIndex() const { return _selectedBarIndex; }
  HeatmapDisplayMode heatmapMode() const { return _heatmapMode; }

  // The figures of the chosen window as of now.
  TimeFigures figures() const;
  std::vector<study_stats::HeatmapCell> heatmap() const;

  // ---- the learner's choices
  // Chooses the window and clears the selected bar.
  void selectTimeDimension(TimeDimension d);
  // Selects the bar; the selected bar again clears the selection.
  void tapBar(std::size_t index);
  void selectHeatmapMode(HeatmapDisplayMode m);

 private:
  explicit StudyStatsPageState(Collaborators c);
  StatsInputs inputs() const;
  void changed() {
    if (!_disposed) _changed.emit();
  }

  Collaborators _c;
  bool _disposed = false;
  bool _isLoading = true;
  std::optional<User> _user;
  std::vector<UserStudyDailyStat> _dailyStats;
  std::vector<std::string> _dayStatuses;
  std::vector<HeatMapDay> _dailyReviewCounts;
  std::vector<HeatMapDay> _dailyWordCounts;
  TimeDimension _timeDimension = TimeDimension::week;
  std::optional<std::size_t> _selectedBarIndex;
  HeatmapDisplayMode _heatmapMode = HeatmapDisplayMode::date;
  engine::Signal<> _changed;
};

}  // namespace vokra
