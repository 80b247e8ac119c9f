// The study statistics page over a real database file, driven by clicks: the window chips switch the
// figures and clear the selected bar, a bar tap selects it (painted in the primary colour) and a
// second tap clears it, and the heat map's toggle switches the cell captions.
#include "app/page/study_stats/study_stats_page.h"

#include <gtest/gtest.h>

#include "app/db/tables/learning.h"
#include "app/page/study_stats/study_stats_widgets.h"
#include "app/services/user/user_bo.h"
#include "app/global.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Tuesday 15 December 2026, 10:00.
const DateTime kStatsNow = DateTime::local(2026, 12, 15, 10, 0);

// Runs the page with the app's own collaborators, so the signed-in user reaches it through Global
// and has to be set up before show() and cleared afterwards. SetUp writes one user, four day rows
// and two learning logs around a fixed date, and the tests' expected figures all follow from
// these. The tests then click chips and bars by position and compare the state, the label texts
// and the painted pixels. Totals, bars and heat map draw on different sources among these rows,
// which is why their figures for the same day differ.
class StudyStatsScreen : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // With today fixed at 15 December, the week window runs from 9 to 15 December as bars 0 to 6,
    // and the 30 days from 16 November to 15 December.
    AppClock::setOffsetForTesting(kStatsNow.difference(DateTime::now()));
    // Today's 900 s on the user deliberately exceed the 600 s in today's day row below, and the
    // total of 720000 s is 200 h, far more than the day rows add up to.
    User u{.id = "u1", .userName = "u1", .learningFinished = false, .inviteAwardTaken = false, .isSuperAdmin = false,
           .isAdmin = false, .isInputor = false, .wordsPerDay = 20, .totalLearningSeconds = 720000,
           .todayLearningSeconds = 900, .createTime = kStatsNow, .updateTime = kStatsNow};
    u.learnedDays = 3;
    db->users().insert(u);
    Global::currentUserId = u.id;
    // Global gets its own copy of the user, so learnedDays has to be set before this line to be
    // part of it.
    Global::loggedInUser = std::make_shared<User>(u);
    day(DateTime::local(2026, 12, 15), 600, 4, "DAKAED");
    // A day with 3 reviews but no seconds: it tells apart the figures that count study time from
    // those that only ask whether anything was done.
    day(DateTime::local(2026, 12, 14), 0, 3, "STUDIED");
    day(DateTime::local(2026, 12, 12), 2700, 30, "DAKAED");
    // 8 December is the last day before the current week, so its 1500 s form the figure the week
    // is compared with.
    day(DateTime::local(2026, 12, 8), 1500, 20, "DAKAED");
    // Two logs for today against a reviewCount of 4 in its day row, so a test can tell which of
    // them a figure comes from.
    for (const char* w : {"w1", "w2"})
      db->learningLogs().insert(LearningLog{.id = std::string("l") + w, .userId = "u1", .wordId = w, .rating = 3,
                                            .stability = 1, .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1,
                                            .createTime = DateTime::local(2026, 12, 15, 9, 0),
                                            .updateTime = DateTime::local(2026, 12, 15, 9, 0)});
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The page goes while the user, the clock and the database it works with are still in place;
    // only then are they reset.
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }
  void day(const DateTime& date, std::int64_t seconds, std::int64_t reviews, const char* status) {
    db->userStudyDailyStats().insert(UserStudyDailyStat{.userId = "u1", .date = date, .studySeconds = seconds,
                                                        .reviewCount = reviews, .dayStatus = std::string(status),
                                                        .createTime = kStatsNow, .updateTime = kStatsNow});
  }
  StudyStatsPage& show() {
    page = Gtk::make_managed<StudyStatsPage>(StudyStatsPageState::create(StudyStatsPageState::Collaborators::app()));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return !page->state().isLoading(); }, 10s);
    ui.settle();
    return *page;
  }
  void click(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    ASSERT_NE(w, nullptr) << name;
    test::clickOn(ui.window, *w);
    ui.settle();
  }
  // A click on the middle of a bar's column, at the height of its stub.
  void tapBar(std::size_t index) {
    auto& chart = page->chart();
    const auto [x, w] = chart.barSpan(index);
    // The height is 3 px above the base of the bars, so that even a day without study, which has
    // only a stub, is hit.
    test::clickOn(ui.window, chart, static_cast<int>(x + w / 2), StatsBarChart::kBarsHeight - 3);
    ui.settle();
  }
  unsigned barPixel(std::size_t index) {
    auto& chart = page->chart();
    const auto [x, w] = chart.barSpan(index);
    int wx = 0, wy = 0;
    // pixelAt reads from the window, so the chart's coordinates are translated first. Sampling 2
    // px above the base finds colour in short bars too.
    chart.translate_coordinates(ui.window, static_cast<int>(x + w / 2), StatsBarChart::kBarsHeight - 2, wx, wy);
    return test::pixelAt(ui.window, wx, wy);
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  test::DialogTestWindow ui;
  StudyStatsPage* page = nullptr;
};

// Drops the alpha byte so that a palette colour can be compared with a pixel or a hex text, which
// have none.
unsigned statsRgb(Color c) { return c.argb & 0xFFFFFF; }

TEST_F(StudyStatsScreen, TheWindowChipsSwitchTheFiguresAndTheirTexts) {
  ui.window.resize(720, 1000);
  show();
  ui.snapshot("study-stats.png");
  EXPECT_EQ(page->state().timeDimension(), TimeDimension::week);
  // The week: today 900 s (raised), 12 December 2700 s; the week before 1500 s.
  EXPECT_EQ(text("e2e_stats_total"), "1h");
  EXPECT_EQ(text("e2e_stats_milestone"), "📰 相当于精读了 1 篇外刊深度长文");
  // Only 12 and 15 December count; 14 December has reviews but 0 seconds.
  EXPECT_EQ(text("e2e_stats_days"), "2 天");
  // The week has 900 + 2700 = 3600 s against 1500 s the week before: (3600 - 1500) / 1500 = 1.4.
  EXPECT_EQ(text("e2e_stats_change"), "+140%");
  EXPECT_EQ(test::colourOf(*ui.find("e2e_stats_change")).substr(1),
            [] {
              // Six digits and the terminator need 7 of the 8 bytes. The leading # of the label's
              // colour is cut off by substr(1) instead.
              char hex[8];
              std::snprintf(hex, sizeof hex, "%06x", statsRgb(currentPalette().primary));
              return std::string(hex);
            }());
  // Month and year both hold 900 + 2700 + 1500 = 5100 s, or 1h 25m, while the total for all time
  // is the user's own 720000 s. The change reads "-" where the earlier window has no study time.
  // The week comes last because it is the opening window, so that its click too has to change
  // something.
  struct Chip {
    const char* name;
    const char* total;
    const char* change;
    const char* caption;
    const char* title;
  } chips[] = {
      {"e2e_stats_dim_today", "15m", "-", "较昨日", "近 7 天对比（标明今日）"},
      {"e2e_stats_dim_month", "1h 25m", "-", "较上月", "每日专注走势"},
      {"e2e_stats_dim_year", "1h 25m", "-", "较去年", "月度专注分布"},
      {"e2e_stats_dim_all", "200h", "-", "坚持走势", "月度专注分布"},
      {"e2e_stats_dim_week", "1h", "+140%", "较上周", "每日专注走势"},
  };
  for (const auto& c : chips) {
    SCOPED_TRACE(c.name);
    click(c.name);
    EXPECT_EQ(text("e2e_stats_total"), c.total);
    EXPECT_EQ(text("e2e_stats_change"), c.change);
    EXPECT_EQ(text("e2e_stats_change_caption"), c.caption);
    EXPECT_EQ(text("e2e_stats_chart_title"), c.title);
  }
  click("e2e_stats_dim_all");
  EXPECT_EQ(text("e2e_stats_average"), "66.7 小时") << "200 h over 3 learned days";
  // The all-time chart has one bar per month, twelve in all, ending with the current month.
  EXPECT_EQ(page->chart().bars().size(), 12u);
  EXPECT_EQ(page->chart().bars().back().label, "12月");
}

TEST_F(StudyStatsScreen, ABarTapSelectsItASecondTapClearsItAndAnotherWindowClearsIt) {
  show();
  ASSERT_EQ(page->chart().bars().size(), 7u);
  EXPECT_EQ(text("e2e_stats_selected"), "");
  // Kept as the unselected colour, to check later that the bar returns to exactly this.
  const unsigned before = barPixel(3);
  tapBar(3);  // Saturday 12 December
  EXPECT_EQ(page->state().selectedBarIndex(), 3u);
  EXPECT_EQ(text("e2e_stats_selected"), "2026-12-12 · 专注 45 分钟");
  EXPECT_EQ(barPixel(3), statsRgb(currentPalette().primary)) << "the selected bar in the primary colour";
  ui.snapshot("study-stats-selected.png");

  // A tap on another bar moves the selection without clearing it first. 10 December has no day
  // row, yet its bar can be selected and reads 0 minutes.
  tapBar(1);
  EXPECT_EQ(text("e2e_stats_selected"), "2026-12-10 · 专注 0 分钟");
  tapBar(1);
  EXPECT_EQ(page->state().selectedBarIndex(), std::nullopt);
  EXPECT_EQ(text("e2e_stats_selected"), "");
  EXPECT_EQ(barPixel(3), before) << "back to grey";

  tapBar(6);
  // The bar shows today's raised 900 s, not the 600 s of the day row.
  EXPECT_EQ(text("e2e_stats_selected"), "2026-12-15 · 专注 15 分钟");
  click("e2e_stats_dim_month");
  EXPECT_EQ(text("e2e_stats_selected"), "") << "a new window clears the selection";
  EXPECT_EQ(page->chart().bars().size(), 30u);
  // In the 30-day window today is bar 29, so the same date as bar 6 of the week must give the same
  // text.
  tapBar(29);
  EXPECT_EQ(text("e2e_stats_selected"), "2026-12-15 · 专注 15 分钟");
}

// A press that travels across the bars is a drag: it selects neither the bar it started on nor the one
// it ends over; a press that wobbles within the slop is still a tap.
TEST_F(StudyStatsScreen, ADragAcrossTheBarsSelectsNothing) {
  show();
  auto& chart = page->chart();
  const int y = StatsBarChart::kBarsHeight - 3;
  const auto [x3, w3] = chart.barSpan(3);
  const auto [x5, w5] = chart.barSpan(5);
  const int from = static_cast<int>(x3 + w3 / 2), to = static_cast<int>(x5 + w5 / 2);
  // The drag passes through a point midway between the two centres, so the chart sees movement and
  // not only a press and a distant release.
  test::dragOn(ui.window, chart, {{from, y}, {(from + to) / 2, y}, {to, y}});
  ui.settle();
  EXPECT_EQ(page->state().selectedBarIndex(), std::nullopt);
  EXPECT_EQ(text("e2e_stats_selected"), "");

  // The release is 3 px to the right and 2 px down, which still lies inside the bars' height
  // because the press was 3 px above their base.
  test::dragOn(ui.window, chart, {{from, y}, {from + 3, y + 2}});
  ui.settle();
  EXPECT_EQ(page->state().selectedBarIndex(), 3u) << "a wobble within the slop is a tap";
}

TEST_F(StudyStatsScreen, TheHeatMapToggleSwitchesTheCellCaptions) {
  show();
  EXPECT_EQ(text("e2e_stats_heatmap_title"), "30 天习惯热力图");
  EXPECT_EQ(page->state().heatmapMode(), HeatmapDisplayMode::date);
  // Cell 29 is today and cell 0 is 29 days earlier, 16 November. Cells 28, 27 and 26 are therefore
  // 14, 13 and 12 December, of which the 13th has no day row.
  EXPECT_EQ(text("e2e_stats_cell_29"), "12/15");
  EXPECT_EQ(text("e2e_stats_cell_0"), "11/16");
  EXPECT_EQ(test::colourOf(*ui.find("e2e_stats_cell_29")), "#ffffff") << "checked in: white caption";
  EXPECT_EQ(test::colourOf(*ui.find("e2e_stats_cell_28")), "#ffffff") << "studied: white caption";
  EXPECT_EQ(test::colourOf(*ui.find("e2e_stats_cell_27")), "#5a7570") << "no study: muted caption";
  auto* cell = ui.find("e2e_stats_cell_0");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->get_allocated_width(), cell->get_allocated_height()) << "square cells";

  click("e2e_stats_heat_time");
  // The heat map takes the 600 s of the day row, while the totals and the bars use the raised 900
  // s.
  EXPECT_EQ(text("e2e_stats_cell_29"), "10m");
  EXPECT_EQ(text("e2e_stats_cell_28"), "1m") << "3 reviews without seconds";
  EXPECT_EQ(text("e2e_stats_cell_27"), "");
  EXPECT_EQ(text("e2e_stats_cell_26"), "45m");
  click("e2e_stats_heat_count");
  // The count follows the two learning logs, not the reviewCount of 4; 14 December has a
  // reviewCount of 3 but no log, so its cell stays blank.
  EXPECT_EQ(text("e2e_stats_cell_29"), "2");
  EXPECT_EQ(text("e2e_stats_cell_28"), "");
  click("e2e_stats_heat_date");
  EXPECT_EQ(text("e2e_stats_cell_29"), "12/15");
  EXPECT_TRUE(ui.showsText("已打卡"));
  EXPECT_TRUE(ui.showsText("未打卡"));
  EXPECT_TRUE(ui.showsText("未学习"));
}

}  // namespace
}  // namespace vokra
