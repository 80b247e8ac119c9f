// The study statistics' figures from a day map and the users row's counters: the texts of durations,
// changes and milestones, each window's bars and totals (today raised to the users row, the year's
// months across a year end, calendar days across a daylight-saving change) and the heat map captions.

#include "app/state/study_stats/study_stats_figures.h"

#include <gtest/gtest.h>

#include "app/db/tables/daily_stats.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using namespace study_stats;

// Keys in bar order, so that one comparison checks the days as well as their sequence from oldest
// to newest.
std::vector<std::string> barKeys(const TimeFigures& f) {
  std::vector<std::string> out;
  for (const auto& b : f.bars) out.push_back(b.dateKey);
  return out;
}
std::vector<std::string> barLabels(const TimeFigures& f) {
  std::vector<std::string> out;
  for (const auto& b : f.bars) out.push_back(b.label);
  return out;
}

// Today is Wednesday 10 June 2026; the user row's counters are given per case.
StatsInputs juneInputs(std::map<std::string, std::int64_t> days, std::optional<StatsUserCounters> user = StatsUserCounters{}) {
  // `today` is the start of the day and `now` a time within it. Without a second argument the user
  // row is present with its default counters, which is a different case from having no row at all.
  return {.daySeconds = std::move(days),
          .user = user,
          .today = DateTime::local(2026, 6, 10),
          .now = DateTime::local(2026, 6, 10, 15, 0)};
}

TEST(StudyStatsTexts, DurationsAndMinutesRoundHalvesUpInWholeNumbers) {
  struct Case {
    std::int64_t seconds;
    const char* duration;
    const char* minutes;
  } cases[] = {
      {0, "0m", "0 分钟"},          {29, "0m", "0 分钟"},          {30, "0m", "1 分钟"},
      {89, "1m", "1 分钟"},         {90, "1m", "2 分钟"},          {3540, "59m", "59 分钟"},
      {3570, "59m", "1.0 小时"},    {3600, "1h", "1.0 小时"},      {3660, "1h 1m", "1.0 小时"},
      {5400, "1h 30m", "1.5 小时"}, {4140, "1h 9m", "1.2 小时"},   // 69 minutes: 1.15 h, a half
      {720000, "200h", "200.0 小时"},
  };
  // The two texts treat seconds differently: the duration drops them (89 s is "1m"), the minutes
  // text rounds them (89 s is 1, 90 s is 2). At 3570 s, which is 59.5 minutes, the rounded value
  // reaches 60 and switches to hours while the duration still says "59m". 1.15 has no exact binary
  // form and lies just below the half as a double, so rounding it in floating point could give
  // 1.1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(formatDuration(c.seconds), c.duration);
    EXPECT_EQ(formatMinutes(c.seconds), c.minutes);
  }
}

TEST(StudyStatsTexts, MilestonesChangeTextsAndBarHeights) {
  // Each milestone is given by its first second and by the last one before the next, so the lower
  // bounds are inclusive: 299 is still the seedling, 300 is the tomato.
  const std::pair<std::int64_t, const char*> milestones[] = {
      {0, "🌱"},       {299, "🌱"},     {300, "🍅"},     {1799, "🍅"},    {1800, "📰"},    {7199, "📰"},
      {7200, "🎧"},    {17999, "🎧"},   {18000, "📖"},   {53999, "📖"},   {54000, "🎬"},   {179999, "🎬"},
      {180000, "📚"},  {359999, "📚"},  {360000, "⛰️"},  {1079999, "⛰️"}, {1080000, "🏆"},
  };
  for (const auto& [t, icon] : milestones) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(milestoneText(t).starts_with(icon)) << milestoneText(t);
  }
  EXPECT_EQ(milestoneText(0), "🌱 专注种下一颗语言幼苗");
  EXPECT_EQ(milestoneText(1080000), "🏆 时间沉淀非凡，已步入终身学者殿堂");

  // An absent percentage means there is nothing to compare with and shows as "-". Zero is a real
  // result and gets a plus sign, but the flat tone.
  struct Change {
    std::optional<std::int64_t> percent;
    const char* text;
    ChangeTone tone;
  } changes[] = {{std::nullopt, "-", ChangeTone::flat}, {0, "+0%", ChangeTone::flat}, {25, "+25%", ChangeTone::up},
                 {-40, "-40%", ChangeTone::down}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(changeText(c.percent), c.text);
    EXPECT_EQ(changeTone(c.percent), c.tone);
  }

  // The largest bar may be 0, so the division has to be avoided. The same 0.06 is the floor for
  // small bars: 1 of 100 would be 0.01.
  EXPECT_DOUBLE_EQ(barHeightFraction(0, 0), 0.06) << "all empty: stubs";
  EXPECT_DOUBLE_EQ(barHeightFraction(1, 100), 0.06);
  EXPECT_DOUBLE_EQ(barHeightFraction(50, 100), 0.5);
  EXPECT_DOUBLE_EQ(barHeightFraction(100, 100), 1.0);
  // The text is built from the date key, so a bar with an empty label still names its day.
  EXPECT_EQ(selectedBarText({.label = "", .dateKey = "2026-06-09", .seconds = 5400, .isCurrent = false}),
            "2026-06-09 · 专注 1.5 小时");
}

TEST(StudyStatsWindows, TodayIsRaisedToTheUsersRowInEveryWindow) {
  // The map has 600 s for today and the user row 900 s. The larger one has to replace the smaller
  // in each window, not be added to it.
  const auto in = juneInputs({{"2026-06-10", 600}, {"2026-06-09", 300}},
                             StatsUserCounters{.todayLearningSeconds = 900, .totalLearningSeconds = 0, .learnedDays = 2});
  const auto today = figuresOf(TimeDimension::today, in);
  EXPECT_EQ(formatDuration(today.totalSeconds), "15m");
  EXPECT_EQ(today.focusDays, 1);
  EXPECT_EQ(today.changePercent, 200) << "(900 − 300) ÷ 300";
  // The window's total covers today alone, yet its bars show the last seven days.
  EXPECT_EQ(barLabels(today), (std::vector<std::string>{"6/4", "6/5", "6/6", "6/7", "6/8", "6/9", "今日"}));
  EXPECT_EQ(today.bars.back().seconds, 900);
  EXPECT_TRUE(today.bars.back().isCurrent);

  for (auto d : {TimeDimension::week, TimeDimension::month}) {
    SCOPED_TRACE(labelOf(d));
    const auto f = figuresOf(d, in);
    EXPECT_EQ(f.bars.back().seconds, 900);
    EXPECT_EQ(f.bars.back().dateKey, "2026-06-10");
    // 900 for today plus 300 for the day before.
    EXPECT_EQ(f.totalSeconds, 1200);
    EXPECT_EQ(f.focusDays, 2);
  }
  const auto year = figuresOf(TimeDimension::year, in);
  EXPECT_EQ(year.totalSeconds, 1200);
  EXPECT_EQ(year.bars.back().seconds, 1200) << "June holds both days, today raised";

  // The opposite case: the map's 1000 s exceeds the row's 900 s and is kept.
  const auto lowRow = juneInputs({{"2026-06-10", 1000}}, StatsUserCounters{.todayLearningSeconds = 900});
  EXPECT_EQ(figuresOf(TimeDimension::today, lowRow).totalSeconds, 1000) << "the larger of the two";
}

TEST(StudyStatsWindows, ChangesAgainstThePeriodBefore) {
  // Days 0–6 and 7–13 before today hold the same seconds, on other weekdays.
  std::map<std::string, std::int64_t> days;
  // Counted back from 10 June these are the 10th, 8th and 5th. The 9th stays empty, which the
  // check on yesterday below relies on.
  for (int n : {0, 2, 5}) days[dayKey(daysBefore(DateTime::local(2026, 6, 10), n))] = 600;
  for (int n : {7, 8, 13}) days[dayKey(daysBefore(DateTime::local(2026, 6, 10), n))] = 600;
  const auto week = figuresOf(TimeDimension::week, juneInputs(days));
  // 1800 s in both weeks. The earlier days were studied, so this is a true zero and not the "-" of
  // a missing comparison.
  EXPECT_EQ(changeText(week.changePercent), "+0%");
  EXPECT_EQ(week.averageSeconds(), 257) << "1800 ÷ 7";
  EXPECT_EQ(barLabels(week), (std::vector<std::string>{"周四", "周五", "周六", "周日", "周一", "周二", "今日"}));

  const auto today = figuresOf(TimeDimension::today, juneInputs(days));
  EXPECT_EQ(changeText(today.changePercent), "-") << "nothing yesterday";
  // (600 − 1800) ÷ 1800 is −66.7 %, rounded to −67. These 1800 s also count in the month below.
  days["2026-06-09"] = 1800;
  EXPECT_EQ(changeText(figuresOf(TimeDimension::today, juneInputs(days)).changePercent), "-67%");

  const auto month = figuresOf(TimeDimension::month, juneInputs(days));
  EXPECT_EQ(month.bars.size(), 30u);
  EXPECT_EQ(month.dayCount, 30);
  EXPECT_EQ(changeText(month.changePercent), "-") << "nothing 30 to 59 days before";
  // The 30 days now hold six times 600 plus 1800, which is 5400 s, against 1200 s before: (5400 −
  // 1200) ÷ 1200 = 3.5.
  days[dayKey(daysBefore(DateTime::local(2026, 6, 10), 45))] = 1200;
  EXPECT_EQ(changeText(figuresOf(TimeDimension::month, juneInputs(days)).changePercent), "+350%");
  std::vector<std::string> shown;
  // Labels stand on each fifth bar counted back from today, so the last bar, index 29, has one and
  // the first, index 0, does not.
  for (std::size_t i = 0; i < month.bars.size(); ++i)
    if (!month.bars[i].label.empty()) shown.push_back(std::to_string(i) + ":" + month.bars[i].label);
  EXPECT_EQ(shown, (std::vector<std::string>{"4:5/16", "9:5/21", "14:5/26", "19:5/31", "24:6/5", "29:6/10"}));
}

TEST(StudyStatsWindows, YearAndAllTimeByTheLastTwelveMonths) {
  // 10 h within the year (one day each in January and December), 200 h recorded in all.
  const StatsInputs january{.daySeconds = {{"2025-12-20", 18000}, {"2026-01-03", 18000}, {"2025-01-10", 999}},
                            .user = StatsUserCounters{.todayLearningSeconds = 0, .totalLearningSeconds = 720000,
                                                      .learnedDays = 0},
                            .today = DateTime::local(2026, 1, 15),
                            .now = DateTime::local(2026, 1, 15, 9, 0)};
  // From 15 January 2026 the twelve months run from February 2025 to January 2026. The entry of 10
  // January 2025 is more than 365 days old: its 999 s must appear neither in the total nor in the
  // bar of this January, which has the same month number.
  const auto year = figuresOf(TimeDimension::year, january);
  EXPECT_EQ(barLabels(year), (std::vector<std::string>{"2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月",
                                                       "11月", "12月", "1月"}));
  EXPECT_EQ(year.bars.front().dateKey, "2025-02");
  EXPECT_EQ(year.bars.back().dateKey, "2026-01");
  EXPECT_TRUE(year.bars.back().isCurrent);
  EXPECT_EQ(year.bars[10].seconds, 18000);
  // Two days of 18000 s make 36000 s.
  EXPECT_EQ(formatDuration(year.totalSeconds), "10h") << "the last 365 days, not the larger all-time total";
  EXPECT_EQ(year.focusDays, 2);
  EXPECT_EQ(year.dayCount, 365);
  EXPECT_FALSE(year.changePercent);

  // The total comes from the user row here: 720000 s, though the day map holds far less.
  const auto all = figuresOf(TimeDimension::allTime, january);
  EXPECT_EQ(formatDuration(all.totalSeconds), "200h");
  // The row says 0 learned days, so the average must come out as zero instead of dividing by zero.
  EXPECT_EQ(formatMinutes(all.averageSeconds()), "0 分钟") << "no learned days";
  EXPECT_EQ(changeCaption(TimeDimension::allTime), "坚持走势");

  auto noUser = january;
  noUser.user.reset();
  // The map has three days but the count is 2: the day from January 2025 lies outside the last
  // 365.
  EXPECT_EQ(figuresOf(TimeDimension::allTime, noUser).dayCount, 2) << "without a row: the focus days";
  noUser.daySeconds.clear();
  const auto empty = figuresOf(TimeDimension::allTime, noUser);
  // With neither row nor days the count falls back to 1, not 0.
  EXPECT_EQ(empty.dayCount, 1);
  EXPECT_EQ(formatDuration(empty.totalSeconds), "0m");
  EXPECT_EQ(milestoneText(empty.totalSeconds), "🌱 专注种下一颗语言幼苗");
}

TEST(StudyStatsWindows, DaysAreCalendarDaysAcrossTheChangeToSummerTime) {
  // Sets the local time zone for this test, as the shorter day exists only in a zone with summer
  // time.
  test::ScopedTimeZone berlin("Europe/Berlin");
  // Summer time began at 02:00 on Sunday 30 March 2025: that day had 23 hours.
  const StatsInputs in{.daySeconds = {{"2025-03-31", 600}, {"2025-03-30", 1200}, {"2025-03-29", 60}},
                       .user = StatsUserCounters{},
                       .today = DateTime::local(2025, 3, 31),
                       .now = DateTime::local(2025, 3, 31, 10, 0)};
  const auto week = figuresOf(TimeDimension::week, in);
  // Stepping back by 24 hours from midnight on the 31st would reach 23:00 on the 29th and miss the
  // 30th. The list must hold each date once.
  EXPECT_EQ(barKeys(week), (std::vector<std::string>{"2025-03-25", "2025-03-26", "2025-03-27", "2025-03-28",
                                                     "2025-03-29", "2025-03-30", "2025-03-31"}));
  EXPECT_EQ(barLabels(week), (std::vector<std::string>{"周二", "周三", "周四", "周五", "周六", "周日", "今日"}));
  EXPECT_EQ(week.totalSeconds, 1860);
  const auto month = figuresOf(TimeDimension::month, in);
  EXPECT_EQ(month.bars.front().dateKey, "2025-03-02");
  EXPECT_EQ(month.bars[28].dateKey, "2025-03-30");
  // (600 − 1200) ÷ 1200. Against the 60 s of the 29th it would be +900 %.
  EXPECT_EQ(changeText(figuresOf(TimeDimension::today, in).changePercent), "-50%") << "yesterday is the 30th, not the 29th";
  EXPECT_EQ(figuresOf(TimeDimension::today, in).bars[5].label, "3/30");
}

TEST(StudyStatsHeatmap, CaptionsByModeAndStatusesByPosition) {
  const DateTime today = DateTime::local(2026, 6, 10);
  const std::vector<HeatMapDay> reviews = {{"2026-06-10", 3, std::nullopt}, {"2026-06-09", 0, 0},
                                           {"2026-06-08", 9, 89},           {"2026-06-07", 2, 90}};
  const std::vector<HeatMapDay> words = {{"2026-06-10", 5, std::nullopt}, {"2026-06-09", 0, std::nullopt}};
  // One status fewer than the 30 cells. They are matched by position from the oldest day, so the
  // cell left without one is today's.
  std::vector<std::string> statuses(29, "STUDIED");
  statuses[0] = "DAKAED";
  statuses[1] = "LOGGEDIN";

  const auto dates = heatmapCells(HeatmapDisplayMode::date, today, statuses, reviews, words);
  ASSERT_EQ(dates.size(), 30u);
  // 29 days before 10 June, so the 30 cells include today.
  EXPECT_EQ(dates.front().dateKey, "2026-05-12");
  EXPECT_EQ(dates.front().caption, "5/12");
  EXPECT_EQ(dates.back().caption, "6/10");
  EXPECT_EQ(dates.back().status, "NOT_LOGIN") << "a short status list leaves the last days unknown";
  EXPECT_TRUE(dates[0].studied());
  EXPECT_FALSE(dates[1].studied()) << "logged in only looks like a day without study";
  EXPECT_TRUE(dates[2].studied());

  // Recorded seconds take precedence over the estimate from the number of reviews: 9 reviews at 15
  // s would be 135 s and show "2m", but the stored 89 s give "1m".
  const auto time = heatmapCells(HeatmapDisplayMode::time, today, statuses, reviews, words);
  EXPECT_EQ(time[29].caption, "1m") << "3 reviews, no seconds: 45 s rounded up";
  EXPECT_EQ(time[28].caption, "") << "nothing that day";
  EXPECT_EQ(time[27].caption, "1m") << "89 s";
  EXPECT_EQ(time[26].caption, "2m") << "90 s";
  EXPECT_EQ(time[0].caption, "") << "no row";

  // The counts come from the word list and not from the reviews: today shows 5 words, not 3
  // reviews. A zero gives an empty caption.
  const auto count = heatmapCells(HeatmapDisplayMode::count, today, statuses, reviews, words);
  EXPECT_EQ(count[29].caption, "5");
  EXPECT_EQ(count[28].caption, "");
}

}  // namespace
}  // namespace vokra
