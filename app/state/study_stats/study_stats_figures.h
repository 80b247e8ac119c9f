#pragma once
// The figures of the study statistics: the five time windows with their bars, total, focus days,
// daily average and change against the period before, the texts they read as, and the captions of
// the 30-day heat map. Pure functions of the loaded rows and of today's business date.
//
// Days before today are counted on the calendar: across a change of daylight saving a day lasts 23 or
// 25 hours, and stepping back by 24 hours would name the wrong date.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/dao/learning_logs_dao.h"
#include "app/util/date_time.h"

namespace vokra {

struct UserStudyDailyStat;

enum class TimeDimension { today, week, month, year, allTime };
inline constexpr TimeDimension kTimeDimensions[] = {TimeDimension::today, TimeDimension::week, TimeDimension::month,
                                                    TimeDimension::year, TimeDimension::allTime};
// "今日", "近7天", "近30天", "近1年", "累计".
std::string_view labelOf(TimeDimension d);

enum class HeatmapDisplayMode { date, time, count };
inline constexpr HeatmapDisplayMode kHeatmapDisplayModes[] = {HeatmapDisplayMode::date, HeatmapDisplayMode::time,
                                                              HeatmapDisplayMode::count};
// "日期", "时长", "单词".
std::string_view labelOf(HeatmapDisplayMode m);

// One bar of the chart: a day ("yyyy-MM-dd") or a calendar month ("yyyy-MM").
struct ChartBarItem {
  std::string label;  // may be empty
  std::string dateKey;
  std::int64_t seconds = 0;
  bool isCurrent = false;  // today, or the current month
  bool operator==(const ChartBarItem&) const = default;
};

// What the statistics read of the users row; without a row every counter is 0.
struct StatsUserCounters {
  std::int64_t todayLearningSeconds = 0;
  std::int64_t totalLearningSeconds = 0;
  std::int64_t learnedDays = 0;
};

struct TimeFigures {
  std::vector<ChartBarItem> bars;
  std::int64_t totalSeconds = 0;  // of the window
  std::int64_t focusDays = 0;
  std::int64_t dayCount = 0;  // the divisor of the daily average
  // The change against the period before in whole percent; none when that period is empty or the
  // window has none.
  std::optional<std::int64_t> changePercent;

  // Total ÷ day count in whole seconds, 0 below one day.
  std::int64_t averageSeconds() const;
};

enum class ChangeTone { up, down, flat };

// The inputs of every window, read once per load.
struct StatsInputs {
  std::map<std::string, std::int64_t> daySeconds;  // "yyyy-MM-dd" → seconds of that business date
  std::optional<StatsUserCounters> user;
  DateTime today;  // today's business date
  DateTime now;    // the current moment, which names the current month
};

namespace study_stats {

// "yyyy-MM-dd" of the value's local date.
std::string dayKey(const DateTime& date);
// The local date `n` calendar days before `date`'s.
DateTime daysBefore(const DateTime& date, int n);

// The seconds of each business date, rows of the same date summed.
std::map<std::string, std::int64_t> dailySecondsMap(const std::vector<UserStudyDailyStat>& rows);

TimeFigures figuresOf(TimeDimension d, const StatsInputs& in);

// "0m" below a second; whole hours and minutes: "59m", "1h", "1h 1m".
std::string formatDuration(std::int64_t seconds);
// "0 分钟" below a second; minutes rounded half up: "1 分钟"; from an hour on, hours with one decimal:
// "1.0 小时", "1.5 小时".
std::string formatMinutes(std::int64_t seconds);
std::string milestoneText(std::int64_t totalSeconds);
// "+<p>%", "-<p>%", or "-" without a change.
std::string changeText(const std::optional<std::int64_t>& percent);
ChangeTone changeTone(const std::optional<std::int64_t>& percent);
// "较昨日", "较上周", "较上月", "较去年", "坚持走势".
std::string changeCaption(TimeDimension d);
std::string chartTitle(TimeDimension d);
// "<dateKey> · 专注 <minutes>".
std::string selectedBarText(const ChartBarItem& bar);
// The bar's height as a share of the chart: seconds ÷ the largest (1 when all are 0), within 6 %–100 %.
double barHeightFraction(std::int64_t seconds, std::int64_t maxSeconds);

// One cell of the 30-day heat map, oldest first.
struct HeatmapCell {
  std::string dateKey;
  std::string status;  // "DAKAED", "STUDIED", "LOGGEDIN" or "NOT_LOGIN"
  std::string caption;
  // "DAKAED" and "STUDIED" cells are filled; the others are outlined with a muted caption.
  bool studied() const { return status == "DAKAED" || status == "STUDIED"; }
  bool operator==(const HeatmapCell&) const = default;
};
inline constexpr int kHeatmapDays = 30;

// The cells from 29 days before `today` to today: the status by position ("NOT_LOGIN" where the
// list is short), the caption by mode.
std::vector<HeatmapCell> heatmapCells(HeatmapDisplayMode mode, const DateTime& today,
                                      const std::vector<std::string>& dayStatuses,
                                      const std::vector<HeatMapDay>& reviewCounts,
                                      const std::vector<HeatMapDay>& wordCounts);
// The `time` caption: minutes of the recorded seconds, else 15 s per review rounded up; "" below 1.
std::string heatmapMinutesCaption(const HeatMapDay* reviews);

}  // namespace study_stats
}  // namespace vokra
