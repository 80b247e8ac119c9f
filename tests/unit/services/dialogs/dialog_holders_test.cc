// The logic behind the shared pickers, the learning history rows, the document pages and the
// missing-meaning guide.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/dialogs/appearance_choice.h"
#include "app/services/dialogs/choice_dialogs.h"
#include "app/services/dialogs/document_theme.h"
#include "app/services/dialogs/learning_history.h"
#include "app/services/dialogs/missing_meaning.h"
#include "engine/async/task.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

TEST(AppearanceChoice, AppliesAtOnceAndStoresEveryChoice) {
  DarkMode holder;
  std::vector<std::string> saved;
  // The savers only record codes, so the list shows what was stored and in which order, separately
  // from what the holder announces.
  AppearanceChoice choice(
      holder, [&](AppThemeStyle s) -> Task<void> { saved.emplace_back(s.code()); co_return; },
      [&](AppFontScale s) -> Task<void> { saved.emplace_back(s.code()); co_return; });
  int notified = 0;
  auto sub = holder.listen([&] { ++notified; });
  choice.chooseStyle(AppThemeStyle::midnight);
  EXPECT_TRUE(holder.isDarkMode());
  choice.chooseStyle(AppThemeStyle::midnight);  // again: nobody told, stored again
  choice.chooseScale(AppFontScale::large);
  test::iterateFor(std::chrono::milliseconds(10));
  // Three choices but two notifications: the repeated midnight changes nothing in the holder,
  // while the change of scale does.
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(saved, (std::vector<std::string>{"midnight", "midnight", "large"}));
}

TEST(AppearanceChoice, AFailedSaveKeepsTheChoiceForTheRun) {
  DarkMode holder;
  AppearanceChoice choice(
      holder, [](AppThemeStyle) -> Task<void> { throw std::runtime_error("disk full"); co_return; },
      [](AppFontScale) -> Task<void> { co_return; });
  choice.chooseStyle(AppThemeStyle::sage);
  // Gives the save time to fail. The holder was changed before that and is not rolled back.
  test::iterateFor(std::chrono::milliseconds(10));
  EXPECT_EQ(holder.themeStyle(), AppThemeStyle::sage);
}

TEST(AppearanceChoice, TileLooks) {
  // The current tile in its own colours; the fill alpha follows the current style's darkness.
  const TileLook lightCurrent = themeTileLook(AppThemeStyle::crimson, AppThemeStyle::crimson);
  EXPECT_TRUE(lightCurrent.selected);
  // The fill of a selected tile is its own primary colour at 0.07 under a light style and, as
  // checked further down, at 0.24 under a dark one.
  EXPECT_EQ(lightCurrent.fill, AppThemeConfig::of(AppThemeStyle::crimson).primary.withOpacity(0.07));
  EXPECT_EQ(lightCurrent.border, AppThemeConfig::of(AppThemeStyle::crimson).primary);
  EXPECT_DOUBLE_EQ(lightCurrent.borderWidth, 1.5);
  EXPECT_TRUE(lightCurrent.labelBold);
  const TileLook darkCurrent = themeTileLook(AppThemeStyle::midnight, AppThemeStyle::midnight);
  EXPECT_EQ(darkCurrent.fill, AppThemeConfig::of(AppThemeStyle::midnight).primary.withOpacity(0.24));
  // A tile that is not selected is drawn in the colours of the active style, here midnight, and
  // not in those of the style it offers.
  const TileLook plain = themeTileLook(AppThemeStyle::sunset, AppThemeStyle::midnight);
  EXPECT_FALSE(plain.selected);
  EXPECT_EQ(plain.icon, AppThemeConfig::of(AppThemeStyle::midnight).textSecondary.withOpacity(0.7));
  EXPECT_EQ(plain.label, AppThemeConfig::of(AppThemeStyle::midnight).textPrimary);

  // Each font tile previews its own size, whatever scale is active.
  struct Case {
    AppFontScale tile;
    // Sizes follow from 16 at medium: 16 x 0.9 = 14.4 for small and 16 x 1.15 = 18.4 for large.
    // The active scale is large in every case and must not be applied on top.
    double size;
  } cases[] = {{AppFontScale::small, 14.4}, {AppFontScale::medium, 16}, {AppFontScale::large, 18.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile.code());
    const TileLook look = fontTileLook(c.tile, AppFontScale::large, AppThemeStyle::emerald);
    EXPECT_DOUBLE_EQ(look.labelSize, c.size);
    EXPECT_EQ(look.selected, c.tile == AppFontScale::large);
  }
  EXPECT_DOUBLE_EQ(pickerBarrierOpacity(AppThemeStyle::twilight), 0.4);
  EXPECT_DOUBLE_EQ(pickerBarrierOpacity(AppThemeStyle::plum), 0.18);
}

TEST(MeaningDisplayChoice, SavesOnlyANewLimit) {
  StudyConfig stored;
  stored.meaningDisplayLimit = 7;  // written elsewhere: matches no option
  std::vector<std::int64_t> saves;
  // Reading and saving go through the same variable, so each select sees what the one before it
  // stored.
  MeaningDisplayChoice choice([&] { return stored; },
                              [&](StudyConfig c) -> Task<void> {
                                saves.push_back(c.meaningDisplayLimit);
                                stored = c;
                                co_return;
                              });
  EXPECT_EQ(choice.currentLimit(), 7);
  EXPECT_EQ(test::runUntilComplete(choice.select(3)), 3);
  EXPECT_EQ(choice.currentLimit(), 3);
  EXPECT_EQ(test::runUntilComplete(choice.select(3)), 3);  // the highlighted one: closes, saves nothing
  EXPECT_EQ(test::runUntilComplete(choice.select(0)), 0);
  // Moving from 7 to 3 saves, choosing 3 again does not, and 0 saves as well, since zero is a real
  // choice that shows everything.
  EXPECT_EQ(saves, (std::vector<std::int64_t>{3, 0}));
  EXPECT_EQ(stored.meaningDisplayLimit, 0);
}

TEST(MeaningDisplayChoice, AFailedSaveKeepsTheDialogOpenWithTheNewHighlight) {
  std::vector<std::string> uncaught;
  // Installed before the selection so that the error of the failed save lands in the list and the
  // test can check its text.
  engine::setUncaughtErrorHandler(
      [&](std::exception_ptr e, const std::string&) { uncaught.push_back(engine::describeError(e)); });
  MeaningDisplayChoice choice([] { return StudyConfig{}; },
                              [](StudyConfig) -> Task<void> { throw std::runtime_error("database is locked"); co_return; });
  // An empty result stands for a dialog that stays open; a successful choice returns the chosen
  // limit instead.
  EXPECT_EQ(test::runUntilComplete(choice.select(5)), std::nullopt);
  EXPECT_EQ(choice.currentLimit(), 5);
  // The handler refers to a local variable, so it has to be taken out before the test returns.
  engine::setUncaughtErrorHandler(nullptr);
  EXPECT_EQ(uncaught, (std::vector<std::string>{"database is locked"}));
}

TEST(MeaningDisplayChoice, MePageLabels) {
  EXPECT_EQ(meaningLimitLabel(0), "全部显示");
  EXPECT_EQ(meaningLimitLabel(1), "只看最常用");
  EXPECT_EQ(meaningLimitLabel(5), "最多 5 条");
  ASSERT_EQ(meaningLimitOptions().size(), 4u);
  EXPECT_EQ(meaningLimitOptions()[1].limit, 5);
}

TEST(AccentChoice, WritesOnlyAnotherAccentAndDefaultsToUs) {
  std::vector<std::string> writes;
  // The stored accent is an empty string on every read, so "us" is the default and the later "uk"
  // can only come from the choice object itself.
  AccentChoice choice([] { return std::string(); },
                      [&](std::string code) -> Task<bool> {
                        writes.push_back(code);
                        co_return false;  // a store that cannot write still lets the dialog close
                      });
  EXPECT_EQ(choice.currentAccent(), "us");
  EXPECT_EQ(test::runUntilComplete(choice.select("us")), "us");
  EXPECT_EQ(test::runUntilComplete(choice.select("uk")), "uk");
  EXPECT_EQ(choice.currentAccent(), "uk");
  // Choosing "us" matched the default and wrote nothing. "uk" was written once, and its false
  // result changed neither the returned value nor the highlight.
  EXPECT_EQ(writes, (std::vector<std::string>{"uk"}));
}

TEST(AccentChoice, BadgeColours) {
  const Color grey(0xFF64748B);
  struct Case {
    const char* name;
    bool fallback;
    bool dark;
    // Without a fallback all three colours derive from the base colour passed in. With one they
    // are fixed oranges and the base is ignored; dark mode raises the opacity of fill and border
    // in both.
    AccentBadgeColors expected;
  } cases[] = {
      {"plain light", false, false, {grey, grey.withOpacity(0.08), grey.withOpacity(0.15)}},
      {"plain dark", false, true, {grey, grey.withOpacity(0.15), grey.withOpacity(0.25)}},
      {"fallback light", true, false, {Color(0xFFEF6C00), Color(0xFFFF9800).withOpacity(0.1), Color(0xFFFF9800).withOpacity(0.2)}},
      {"fallback dark", true, true, {Color(0xFFFFB74D), Color(0xFFFF9800).withOpacity(0.2), Color(0xFFFF9800).withOpacity(0.35)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccentBadgeColors got = accentBadgeColors(grey, c.fallback, c.dark);
    EXPECT_EQ(got.text, c.expected.text);
    EXPECT_EQ(got.fill, c.expected.fill);
    EXPECT_EQ(got.border, c.expected.border);
  }
}

LearningLog logOf(int rating, std::int64_t days, const DateTime& at) {
  // Value initialisation clears the fields that are not set below, so the rows depend only on the
  // rating, the days and the time.
  LearningLog log{};
  log.id = "log" + std::to_string(rating);
  log.rating = rating;
  log.scheduledDays = days;
  log.createTime = at;
  return log;
}

TEST(LearningHistory, RowsInTheGivenOrder) {
  const std::vector<LearningLog> logs = {
      logOf(4, 12, DateTime::local(2024, 3, 7, 9, 5)),
      logOf(1, 0, DateTime::utc(2024, 12, 31, 16, 30)),  // shown in local time (Asia/Shanghai)
      logOf(9, 3, DateTime::local(2024, 1, 1)),         // no grade: skipped
      logOf(2, 1, DateTime::local(2024, 1, 2, 23, 59)),
      logOf(3, 30, DateTime::local(2024, 1, 3)),
  };
  // Fixes the local zone for the rows. The UTC entry of 31 December 16:30 moves eight hours on and
  // is shown as 1 January 2025, 00:30.
  test::ScopedTimeZone zone("Asia/Shanghai");
  const auto light = learningHistoryRows(logs, false);
  // Five logs give four rows, because a rating of 9 has no grade and is left out without leaving a
  // gap.
  ASSERT_EQ(light.size(), 4u);
  struct Expect {
    const char* tag;
    uint32_t color;
    const char* days;
    const char* time;
  } expected[] = {{"轻松", 0xFF0284C7, "12", "2024-03-07 09:05"},
                  {"忘记", 0xFFD32F2F, "0", "2025-01-01 00:30"},
                  {"模糊", 0xFFD97706, "1", "2024-01-02 23:59"},
                  {"良好", 0xFF18BA7C, "30", "2024-01-03 00:00"}};
  for (size_t i = 0; i < light.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(light[i].tag, expected[i].tag);
    EXPECT_EQ(light[i].tagColor, Color(expected[i].color));
    EXPECT_EQ(light[i].days, expected[i].days);
    EXPECT_EQ(light[i].time, expected[i].time);
  }
  const auto dark = learningHistoryRows(logs, true);
  EXPECT_EQ(dark[0].tagColor, Color(0xFF38BDF8));
  // The third log is skipped, so row 3 is the fifth log, with rating 3.
  EXPECT_EQ(dark[3].tagColor, Color(0xFF2CD88F));
}

TEST(DocumentTheme, ColourTextsAndThePushRule) {
  EXPECT_EQ(colorToHex(Color(0xFF18BA7C)), "#18ba7c");
  // The alpha byte 0x80 is dropped, and each channel keeps two digits, so 0x0A is written as 0a.
  EXPECT_EQ(colorToHex(Color(0x80000A0B)), "#000a0b");
  // The channels are written in decimal: 0x18 is 24, 0xBA is 186 and 0x7C is 124. The opacity has
  // two decimals, so 0.2 on the next line becomes 0.20.
  EXPECT_EQ(colorToRgba(Color(0xFF18BA7C), 0.12), "rgba(24, 186, 124, 0.12)");
  EXPECT_EQ(colorToRgba(Color(0xFF18BA7C), 0.2), "rgba(24, 186, 124, 0.20)");
  const std::string script = documentThemeScript(true, Color(0xFF18BA7C));
  EXPECT_NE(script.find("'dark-theme'"), std::string::npos);
  EXPECT_NE(script.find("'--color-primary-border', 'rgba(24, 186, 124, 0.28)'"), std::string::npos);

  // The follower remembers the last darkness and primary colour and returns true when either has
  // changed, which is when the page needs the theme again.
  DocumentThemeFollower follower;
  const Color emerald = AppThemeConfig::of(AppThemeStyle::emerald).primary;
  const Color sunset = AppThemeConfig::of(AppThemeStyle::sunset).primary;
  EXPECT_FALSE(follower.observe(false, emerald));  // the first reading is only stored
  EXPECT_FALSE(follower.observe(false, emerald));  // no change
  EXPECT_TRUE(follower.observe(false, sunset));    // two light styles: the primary differs
  EXPECT_TRUE(follower.observe(true, sunset));     // same colour, now dark
  EXPECT_FALSE(follower.observe(true, sunset));
}

TEST(DocumentTheme, StudyDayAndTimeZoneTexts) {
  EXPECT_EQ(formatStudyDay(DateTime::local(2025, 3, 9)), "2025年3月9日");
  struct Case {
    long offset;
    // The hours are cut off, not rounded, and the minutes are not shown: 5 h 45 min gives +5 and
    // minus 3 h 30 min gives -3. The sign comes from the whole offset, so minus 30 minutes reads
    // UTC-0.
    const char* text;
  } cases[] = {{8 * 3600, "CST (UTC+8)"},  {-(3 * 3600 + 1800), "CST (UTC-3)"}, {5 * 3600 + 2700, "CST (UTC+5)"},
               {-1800, "CST (UTC-0)"},     {0, "CST (UTC+0)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(formatTimeZone("CST", c.offset), c.text);
  }
  // The zone is fixed only from here on, because the cases above pass their offset in while the
  // next call reads the local one.
  test::ScopedTimeZone zone("Asia/Shanghai");
  EXPECT_EQ(localTimeZoneText(DateTime::local(2025, 3, 9)), "CST (UTC+8)");
}

TEST(MissingMeaningGuide, Explanation) {
  EXPECT_EQ(missingMeaningExplanation(std::nullopt).rfind("要学的这个单词，中文释义在本机丢了。", 0), 0u);
  // An empty word is treated like no word at all, so the text does not show an empty pair of
  // quotation marks.
  EXPECT_EQ(missingMeaningExplanation(std::string("")), missingMeaningExplanation(std::nullopt));
  // Only the beginning is compared, so the rest of the explanation can change without touching
  // this test.
  EXPECT_EQ(missingMeaningExplanation(std::string("abandon")).rfind("「abandon」的中文释义在本机丢了。先做一次", 0), 0u);
}

}  // namespace
}  // namespace vokra
