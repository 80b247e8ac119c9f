/*
 * Computes the numbers and texts of the study statistics from one StatsInputs value, without state
 * of its own. figuresOf first raises today's seconds in a copy of the day map, then builds bars
 * from that copy, by day for the short windows and by month for the long ones, and derives total,
 * focus days and divisor. Comparisons with an earlier period read the stored map instead.
 * Everything is joined on the zero-padded keys of dayKey, whose text order is date order; the
 * range scans depend on that. heatmapCells uses the same keys to match its rows to days.
 */
#include "app/state/study_stats/study_stats_figures.h"

#include <algorithm>
#include <cstdio>

#include "app/db/tables/daily_stats.h"

namespace vokra {

namespace {

// a ÷ b rounded half away from zero, in integers so that no binary fraction tips a half (b > 0).
std::int64_t statsRoundedQuotient(std::int64_t a, std::int64_t b) {
  // Negative values are mirrored because integer division truncates toward zero. For 5 ÷ 2 the
  // next line gives (10 + 2) / 4 = 3, and -5 ÷ 2 becomes -3.
  if (a < 0) return -statsRoundedQuotient(-a, b);
  return (2 * a + b) / (2 * b);
}

std::int64_t statsValueOf(const std::map<std::string, std::int64_t>& map, const std::string& key) {
  // Uses find rather than operator[], which could not run on a const map and would add an entry
  // for a day without data.
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

std::string statsMonthDay(const DateTime& date) {
  const auto f = date.fields();
  return std::to_string(f.month) + "/" + std::to_string(f.day);
}

// The day map with today raised to the users row's seconds of today, which the running session
// writes before the daily row catches up.
std::map<std::string, std::int64_t> statsWithTodayRaised(const StatsInputs& in) {
  auto map = in.daySeconds;
  const auto key = study_stats::dayKey(in.today);
  // The larger value wins and the two are never added, as both cover the same day: 600 stored and
  // 900 on the users row give 900, while a lower counter leaves the stored 600.
  const auto raised = std::max(statsValueOf(map, key), in.user ? in.user->todayLearningSeconds : 0);
  if (raised > 0 || map.count(key)) map[key] = raised;
  return map;
}

// The calendar days `first` … 0 before today as bars, captioned by `label(day, n)`; today is the
// current bar.
template <class Label>
std::vector<ChartBarItem> statsDayBars(const StatsInputs& in, const std::map<std::string, std::int64_t>& map, int first,
                                  Label label) {
  std::vector<ChartBarItem> bars;
  // Counts down so that the oldest day comes first and today last; the `today` window reads its
  // total from the last bar.
  for (int n = first; n >= 0; --n) {
    const DateTime day = study_stats::daysBefore(in.today, n);
    const auto key = study_stats::dayKey(day);
    bars.push_back({.label = label(day, n), .dateKey = key, .seconds = statsValueOf(map, key), .isCurrent = n == 0});
  }
  return bars;
}

std::int64_t statsSumOf(const std::vector<ChartBarItem>& bars) {
  std::int64_t sum = 0;
  for (const auto& b : bars) sum += b.seconds;
  return sum;
}

std::int64_t statsPositiveBars(const std::vector<ChartBarItem>& bars) {
  return std::count_if(bars.begin(), bars.end(), [](const ChartBarItem& b) { return b.seconds > 0; });
}

// Seconds of the calendar days `first` … `last` before today, from the map as stored.
std::int64_t statsStoredSum(const StatsInputs& in, int first, int last) {
  std::int64_t sum = 0;
  // Both ends are included and `first` is the older one: 13 and 7 cover the seven days just before
  // a seven-day window that ends today.
  for (int n = first; n >= last; --n) sum += statsValueOf(in.daySeconds, study_stats::dayKey(study_stats::daysBefore(in.today, n)));
  return sum;
}

std::optional<std::int64_t> statsChangeAgainst(std::int64_t total, std::int64_t before) {
  // An empty earlier period has no percentage and would divide by zero. Otherwise 90 against 60
  // gives 3000 / 60 = 50, and 40 against 60 gives -33.
  if (before < 1) return std::nullopt;
  return statsRoundedQuotient((total - before) * 100, before);
}

// The last 12 calendar months up to the current moment's, oldest first.
std::vector<ChartBarItem> statsMonthBars(const StatsInputs& in, const std::map<std::string, std::int64_t>& map) {
  const auto now = in.now.toLocal().fields();
  std::vector<ChartBarItem> bars;
  for (int n = 11; n >= 0; --n) {
    // Months are counted from year 0 so that going back crosses the year by plain division. For
    // February 2025 and n = 11 this is 24301 - 11 = 24290, which splits into year 2024 and
    // remainder 2, so March 2024.
    int months = now.year * 12 + (now.month - 1) - n;
    const int year = months / 12, month = months % 12 + 1;
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02d", year, month);
    std::int64_t seconds = 0;
    // "2024-03" sorts just before "2024-03-01", so lower_bound lands on the month's first stored
    // day; the scan stops at the first key with another seven-character prefix.
    for (auto it = map.lower_bound(key); it != map.end() && it->first.compare(0, 7, key) == 0; ++it) seconds += it->second;
    bars.push_back({.label = std::to_string(month) + "月", .dateKey = key, .seconds = seconds, .isCurrent = n == 0});
  }
  return bars;
}

}  // namespace

std::string_view labelOf(TimeDimension d) {
  switch (d) {
    case TimeDimension::today: return "今日";
    case TimeDimension::week: return "近7天";
    case TimeDimension::month: return "近30天";
    case TimeDimension::year: return "近1年";
    case TimeDimension::allTime: return "累计";
  }
  return "";
}

std::string_view labelOf(HeatmapDisplayMode m) {
  switch (m) {
    case HeatmapDisplayMode::date: return "日期";
    case HeatmapDisplayMode::time: return "时长";
    case HeatmapDisplayMode::count: return "单词";
  }
  return "";
}

// The guard matters for the `allTime` window, whose divisor is the user's learned days and may be
// 0.
std::int64_t TimeFigures::averageSeconds() const { return dayCount < 1 ? 0 : statsRoundedQuotient(totalSeconds, dayCount); }

namespace study_stats {

std::string dayKey(const DateTime& date) {
  const auto f = date.toLocal().fields();
  char buf[16];
  // The padding is needed for the ordered lookups: without it "2025-10" would sort before
  // "2025-9".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.year, f.month, f.day);
  return buf;
}

DateTime daysBefore(const DateTime& date, int n) {
  const auto f = date.toLocal().fields();
  // The day may drop to zero or below, and DateTime::local is relied on to carry it into earlier
  // months: 3 March less 5 days is day -2, meaning 26 February in a year without a leap day.
  return DateTime::local(f.year, f.month, f.day - n);
}

std::map<std::string, std::int64_t> dailySecondsMap(const std::vector<UserStudyDailyStat>& rows) {
  std::map<std::string, std::int64_t> map;
  for (const auto& row : rows) map[dayKey(row.date)] += row.studySeconds;
  return map;
}

TimeFigures figuresOf(TimeDimension d, const StatsInputs& in) {
  static constexpr const char* kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
  const auto map = statsWithTodayRaised(in);
  TimeFigures f;
  switch (d) {
    case TimeDimension::today: {
      // The chart shows seven days for comparison, but total, focus day and divisor below concern
      // today alone.
      f.bars = statsDayBars(in, map, 6, [](const DateTime& day, int n) { return n == 0 ? std::string("今日") : statsMonthDay(day); });
      f.totalSeconds = f.bars.back().seconds;
      f.focusDays = f.totalSeconds > 0 ? 1 : 0;
      f.dayCount = 1;
      f.changePercent = statsChangeAgainst(f.totalSeconds, statsStoredSum(in, 1, 1));
      break;
    }
    case TimeDimension::week: {
      f.bars = statsDayBars(in, map, 6, [](const DateTime& day, int n) {
        // The weekday number is used as 1 for Monday to 7 for Sunday, hence the shift by one into
        // the table.
        return n == 0 ? std::string("今日") : std::string("周") + kWeekdays[day.weekday() - 1];
      });
      f.totalSeconds = statsSumOf(f.bars);
      f.focusDays = statsPositiveBars(f.bars);
      f.dayCount = 7;
      f.changePercent = statsChangeAgainst(f.totalSeconds, statsStoredSum(in, 13, 7));
      break;
    }
    case TimeDimension::month: {
      // Only days whose distance from today is a multiple of 5 get a caption, six of the thirty;
      // the others keep an empty label.
      f.bars = statsDayBars(in, map, 29, [](const DateTime& day, int n) { return n % 5 == 0 ? statsMonthDay(day) : std::string(); });
      f.totalSeconds = statsSumOf(f.bars);
      f.focusDays = statsPositiveBars(f.bars);
      f.dayCount = 30;
      f.changePercent = statsChangeAgainst(f.totalSeconds, statsStoredSum(in, 59, 30));
      break;
    }
    case TimeDimension::year:
    case TimeDimension::allTime: {
      // The bars cover whole calendar months while the sum below covers 365 days, so the two need
      // not agree. On 15 March 2025 the bars begin with April 2024 and the sum with 16 March 2024.
      // Neither long window sets changePercent.
      f.bars = statsMonthBars(in, map);
      // The last 365 days, today raised.
      const auto first = dayKey(daysBefore(in.today, 364));
      std::int64_t yearSum = 0;
      for (auto it = map.lower_bound(first); it != map.end(); ++it) {
        yearSum += it->second;
        if (it->second > 0) ++f.focusDays;
      }
      if (d == TimeDimension::year) {
        f.totalSeconds = yearSum;
        f.dayCount = 365;
      } else {
        // The lifetime counter is used unless the days of the last year already add up to more, so
        // this total is never below the one of the `year` window.
        f.totalSeconds = std::max(yearSum, in.user ? in.user->totalLearningSeconds : 0);
        // Without a users row the days with study time stand in as the divisor, at least 1 so that
        // the average stays defined.
        f.dayCount = in.user ? in.user->learnedDays : std::max<std::int64_t>(f.focusDays, 1);
      }
      break;
    }
  }
  return f;
}

std::string formatDuration(std::int64_t seconds) {
  if (seconds < 1) return "0m";
  // Both parts are cut, not rounded: 3599 seconds read "59m", and 1 to 59 seconds read "0m".
  const auto h = seconds / 3600, m = seconds % 3600 / 60;
  if (h == 0) return std::to_string(m) + "m";
  if (m == 0) return std::to_string(h) + "h";
  return std::to_string(h) + "h " + std::to_string(m) + "m";
}

std::string formatMinutes(std::int64_t seconds) {
  if (seconds < 1) return "0 分钟";
  // Rounding to minutes comes first and decides the unit: 3570 seconds are 59.5 minutes, become 60
  // and read "1.0 小时".
  const auto minutes = statsRoundedQuotient(seconds, 60);
  if (minutes < 60) return std::to_string(minutes) + " 分钟";
  // Tenths of an hour are kept as an integer: 91 minutes give 910 / 60, rounded to 15, shown as
  // "1.5".
  const auto tenths = statsRoundedQuotient(minutes * 10, 60);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " 小时";
}

std::string milestoneText(std::int64_t t) {
  constexpr std::int64_t h = 3600;
  // The limits are exclusive and must stay in ascending order, as the first match wins: exactly
  // 300 seconds already gets the second text.
  if (t < 300) return "🌱 专注种下一颗语言幼苗";
  if (t < 1800) return "🍅 完成了 1 个高质量深度番茄钟";
  if (t < 2 * h) return "📰 相当于精读了 1 篇外刊深度长文";
  if (t < 5 * h) return "🎧 相当于精听了 2 期原版英文播客";
  if (t < 15 * h) return "📖 相当于通读了 1 本中篇英文原版书";
  if (t < 50 * h) return "🎬 相当于刷完了 2 季原声美剧核心对话";
  if (t < 100 * h) return "📚 相当于学完 1 门大学进阶英语课程";
  if (t < 300 * h) return "⛰️ 相当于攀登了 1 座 CEFR 欧标语言高峰";
  return "🏆 时间沉淀非凡，已步入终身学者殿堂";
}

std::string changeText(const std::optional<std::int64_t>& percent) {
  if (!percent) return "-";
  // A negative number brings its own minus sign, so only the plus is added; no change reads "+0%",
  // while changeTone treats it as flat.
  return (*percent >= 0 ? "+" : "") + std::to_string(*percent) + "%";
}

ChangeTone changeTone(const std::optional<std::int64_t>& percent) {
  if (!percent || *percent == 0) return ChangeTone::flat;
  return *percent > 0 ? ChangeTone::up : ChangeTone::down;
}

std::string changeCaption(TimeDimension d) {
  switch (d) {
    case TimeDimension::today: return "较昨日";
    case TimeDimension::week: return "较上周";
    case TimeDimension::month: return "较上月";
    case TimeDimension::year: return "较去年";
    case TimeDimension::allTime: return "坚持走势";
  }
  return "";
}

std::string chartTitle(TimeDimension d) {
  switch (d) {
    case TimeDimension::today: return "近 7 天对比（标明今日）";
    case TimeDimension::year:
    case TimeDimension::allTime: return "月度专注分布";
    case TimeDimension::week:
    case TimeDimension::month: return "每日专注走势";
  }
  return "";
}

std::string selectedBarText(const ChartBarItem& bar) { return bar.dateKey + " · 专注 " + formatMinutes(bar.seconds); }

double barHeightFraction(std::int64_t seconds, std::int64_t maxSeconds) {
  // With no study time at all the divisor becomes 1, so 0 / 1 is lifted to the minimum height
  // instead of dividing by zero.
  const double max = maxSeconds > 0 ? static_cast<double>(maxSeconds) : 1.0;
  return std::clamp(static_cast<double>(seconds) / max, 0.06, 1.0);
}

std::string heatmapMinutesCaption(const HeatMapDay* reviews) {
  if (!reviews) return "";
  std::int64_t minutes = statsRoundedQuotient(reviews->seconds.value_or(0), 60);
  // The estimate also applies when recorded seconds round to 0. Three reviews give (45 + 59) / 60
  // = 1 minute, five give (75 + 59) / 60 = 2.
  if (minutes == 0 && reviews->count > 0) minutes = (reviews->count * 15 + 59) / 60;
  return minutes < 1 ? "" : std::to_string(minutes) + "m";
}

std::vector<HeatmapCell> heatmapCells(HeatmapDisplayMode mode, const DateTime& today,
                                      const std::vector<std::string>& dayStatuses,
                                      const std::vector<HeatMapDay>& reviewCounts,
                                      const std::vector<HeatMapDay>& wordCounts) {
  auto byDay = [](const std::vector<HeatMapDay>& rows) {
    std::map<std::string, const HeatMapDay*> out;
    // The map points into the caller's vectors, which must outlive it; hence `rows` is taken by
    // reference. If a day occurs twice, emplace keeps the first row.
    for (const auto& r : rows) out.emplace(r.day, &r);
    return out;
  };
  const auto reviews = byDay(reviewCounts);
  const auto words = byDay(wordCounts);
  std::vector<HeatmapCell> cells;
  cells.reserve(kHeatmapDays);
  for (int i = 0; i < kHeatmapDays; ++i) {
    // Index 0 is 29 days back and index 29 is today. The statuses are matched by this index alone,
    // so their list has to start at the same oldest day.
    const DateTime day = daysBefore(today, kHeatmapDays - 1 - i);
    HeatmapCell cell{.dateKey = dayKey(day),
                     .status = i < static_cast<int>(dayStatuses.size()) ? dayStatuses[i] : "NOT_LOGIN",
                     .caption = ""};
    switch (mode) {
      case HeatmapDisplayMode::date: cell.caption = statsMonthDay(day); break;
      case HeatmapDisplayMode::count: {
        const auto it = words.find(cell.dateKey);
        if (it != words.end() && it->second->count >= 1) cell.caption = std::to_string(it->second->count);
        break;
      }
      case HeatmapDisplayMode::time: {
        const auto it = reviews.find(cell.dateKey);
        cell.caption = heatmapMinutesCaption(it == reviews.end() ? nullptr : it->second);
        break;
      }
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace study_stats
}  // namespace vokra
