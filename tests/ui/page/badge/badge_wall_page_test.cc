// The badge wall on screen, over its state with fake collaborators: the spinner of the first load,
// the summary, chips that filter the grid, tiles of locked and lit badges, the detail sheet with the
// equip toggle and an administrator's delete, and a pull at the top that reloads in place. The wall
// and an open sheet are saved as pictures.

#include "app/page/badge/badge_wall_page.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <any>
#include <map>
#include <string>
#include <vector>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/page/badge/badge_wall_grid.h"
#include "app/router/app_router.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using WallTexts = std::vector<std::string>;

// Made when asked, under the zone the tests run in (not at start-up, before it is set).
DateTime wallUiT0() { return DateTime::local(2024, 5, 1, 10, 0); }

// The fixture keeps user, badge rows and toasts in memory, and the state under test reaches them
// through the callbacks of deps(). A test changes a field, lets the wall load and then reads the
// widgets by name.
class BadgeWallPageTest : public testing::Test {
 protected:
  BadgeWallPageTest() {
    // The numbers reappear as progress on locked tiles: 150 mastered words become "150 / 1000",
    // and a streak of 5 days becomes "5 / 100".
    user = std::make_shared<User>(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 150,
                                       .continuousDakaDayCount = 5, .createTime = wallUiT0(), .updateTime = wallUiT0()});
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string("badge_wall_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
                  "-failed.png");
    // The page is destroyed here rather than with the window. ui is declared first and so goes
    // last, and a page left in it would outlive the fields its callbacks use.
    page = nullptr;
    clearChildren(ui.root);
    ui.settle();
  }
  BadgeWallState::Deps deps() {
    // Each callback captures the fixture, so changes to rows or user made after the page is built
    // are seen by the next load. Errors are recorded with a prefix, so an unexpected one breaks
    // the comparisons of toasts.
    return {
        .currentUser = [this] { return user; },
        .healBadges = [this] { return heal(); },
        .readBadges = [this](std::string) -> Task<std::vector<UserBadge>> {
          std::vector<UserBadge> out;
          // Rows come out of the map sorted by code, so DAWN_LEARN precedes STREAK_3 whatever
          // order a test added them in.
          for (const auto& [code, row] : rows) out.push_back(row);
          co_return out;
        },
        .toggleEquip = [this](std::string, std::string code, bool equip) -> Task<bool> {
          auto it = rows.find(code);
          // A badge that is not held cannot be equipped; the state is told so by false, and no row
          // is created.
          if (it == rows.end()) co_return false;
          it->second.isEquipped = equip;
          co_return true;
        },
        .deleteBadge = [this](std::string, std::string code) -> Task<void> {
          rows.erase(code);
          co_return;
        },
        .toastSuccess = [this](const std::string& t) { toasts.push_back(t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .logInfo = {},
        .logError = {},
    };
  }
  // The count goes up before the waiting starts, so a test can wait for a load to have begun and
  // then inspect the wall while holdRepair keeps it there. Clearing the flag lets the load
  // continue within about 5 ms.
  Task<void> heal() {
    ++heals;
    while (holdRepair) co_await engine::delay(std::chrono::milliseconds(5));
  }
  // Adding a code again replaces its row, and with it the equipped mark. The stars come from the
  // same function the app offers, so count and stars cannot disagree.
  void hold(const std::string& code, std::int64_t count) {
    rows[code] = UserBadge{.id = "b-" + code, .userId = "L", .badgeCode = code, .obtainCount = count,
                           .starLevel = badgeStarLevel(count), .unlockedAt = wallUiT0(), .createTime = wallUiT0(),
                           .updateTime = wallUiT0()};
  }
  // Opens the wall and waits for its first load.
  void open() {
    ui.window.resize(420, 900);
    // A managed widget belongs to the container it is packed into, so the page pointer is only
    // borrowed.
    page = Gtk::make_managed<BadgeWallPage>(std::make_shared<BadgeWallState>(deps()));
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    // The state counts as loading from its creation, before the first frame, so this wait cannot
    // end before the first load has run.
    test::iterateUntil([&] { return !page->state().loading(); }, std::chrono::seconds(10));
    ui.settle();
  }
  // The codes of the tiles on screen, in grid order.
  WallTexts tiles() {
    // Gives an empty list both when the grid is missing and when the filter leaves nothing. The
    // name "e2e_badge_tile_STREAK_3" is cut to "STREAK_3", and tiles that are not mapped are left
    // out.
    WallTexts out;
    auto* grid = dynamic_cast<BadgeWallGrid*>(ui.find("e2e_badge_grid"));
    if (!grid) return out;
    for (auto* tile : grid->shown())
      if (tile->get_mapped()) out.push_back(std::string(tile->get_name()).substr(std::string("e2e_badge_tile_").size()));
    return out;
  }
  // The stars of a row as "★★☆☆☆".
  std::string stars(const std::string& name) {
    std::string out;
    auto* row = dynamic_cast<Gtk::Container*>(ui.find(name));
    if (!row) return out;
    for (auto* child : row->get_children())
      if (auto* l = dynamic_cast<Gtk::Label*>(child)) out += l->get_text();
    return out;
  }
  double fraction(const std::string& name) {
    auto* bar = dynamic_cast<Gtk::ProgressBar*>(ui.find(name));
    // No bar can have the fraction -1, so a missing bar cannot pass for an empty one.
    return bar ? bar->get_fraction() : -1;
  }
  bool chipOn(const std::string& key) {
    auto* box = dynamic_cast<Gtk::Bin*>(ui.find("e2e_badge_chip_" + key));
    // The highlight class sits on the child inside the named widget, not on that widget itself.
    return box && box->get_child() && box->get_child()->get_style_context()->has_class("badge-chip-on");
  }
  // Works both ways: true waits for the sheet to appear, false for it to be gone.
  void waitForSheet(bool open) {
    test::iterateUntil([&] { return (ui.find("e2e_badge_sheet") != nullptr) == open; }, std::chrono::seconds(5));
    ui.settle();
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window};
  BadgeWallPage* page = nullptr;
  std::shared_ptr<User> user;
  std::map<std::string, UserBadge> rows;
  WallTexts toasts;
  int heals = 0;
  bool holdRepair = false;
};

TEST_F(BadgeWallPageTest, TheFirstLoadShowsTheSpinnerThenTwelveLockedTilesThatTheChipsFilter) {
  // Set before the page exists, so the first load stops in heal() and the spinner stays. open() is
  // not used here because it waits for the load to end.
  holdRepair = true;
  ui.window.resize(420, 900);
  page = Gtk::make_managed<BadgeWallPage>(std::make_shared<BadgeWallState>(deps()));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  test::iterateUntil([&] { return heals == 1; }, std::chrono::seconds(5));  // started after the first frame
  ui.settle();
  EXPECT_NE(ui.find("e2e_badge_wall_spinner"), nullptr);
  EXPECT_EQ(ui.find("e2e_badge_wall_summary"), nullptr) << "nothing below the app bar but the spinner";
  EXPECT_EQ(test::labelText(ui.window, "e2e_app_bar_title"), "荣耀勋章墙");
  holdRepair = false;
  test::iterateUntil([&] { return !page->state().loading(); }, std::chrono::seconds(5));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_badge_wall_spinner"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_wall_unlocked"), "0");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_wall_total"), "/ 12 枚已点亮");
  EXPECT_TRUE(ui.showsText("个人成就殿堂"));
  EXPECT_TRUE(ui.showsText("坚持背词与自律打卡，点亮属于你的星光图鉴"));
  EXPECT_EQ(fraction("e2e_badge_wall_bar"), 0);
  EXPECT_EQ(tiles().size(), 12u);
  // Two columns 12 apart, each tile 0.76 as wide as it is high.
  auto* first = ui.find("e2e_badge_tile_" + tiles()[0]);
  auto* second = ui.find("e2e_badge_tile_" + tiles()[1]);
  auto* third = ui.find("e2e_badge_tile_" + tiles()[2]);
  ASSERT_TRUE(first && second && third);
  const auto a = first->get_allocation(), b = second->get_allocation(), c = third->get_allocation();
  // The first two tiles share a row and the third starts the next one under the first, which
  // proves two columns. The tolerance of one pixel allows for rounding.
  EXPECT_EQ(a.get_y(), b.get_y());
  EXPECT_NEAR(b.get_x() - (a.get_x() + a.get_width()), 12, 1);
  EXPECT_EQ(c.get_x(), a.get_x());
  EXPECT_NEAR(c.get_y() - (a.get_y() + a.get_height()), 12, 1);
  EXPECT_NEAR(static_cast<double>(a.get_width()) / a.get_height(), 0.76, 0.01);
  EXPECT_TRUE(chipOn("ALL"));
  // Locked tiles: progress from the user row, no stars and no "已点亮".
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_progress_STREAK_100"), "5 / 100");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_progress_VOCAB_1000"), "150 / 1000");
  EXPECT_DOUBLE_EQ(fraction("e2e_badge_tile_bar_VOCAB_1000"), 0.15);
  // The user row set up here has no figure for this badge, so its progress starts from zero.
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_progress_EASY_FLOW"), "0 / 30");
  EXPECT_EQ(ui.find("e2e_badge_tile_stars_DAWN_LEARN"), nullptr);
  EXPECT_EQ(ui.find("e2e_badge_tile_lit_STREAK_3"), nullptr);
  ui.snapshot("badge_wall_locked.png");

  // No badge belongs to this category, so an empty grid has to be accepted as a valid result of
  // the filter.
  screen.click("e2e_badge_chip_SOCIAL");
  EXPECT_TRUE(tiles().empty());
  EXPECT_TRUE(chipOn("SOCIAL"));
  EXPECT_FALSE(chipOn("ALL"));
  screen.click("e2e_badge_chip_HABIT");
  EXPECT_EQ(tiles(), (WallTexts{"STREAK_3", "STREAK_21", "STREAK_100", "STREAK_365"}));
  screen.click("e2e_badge_chip_ALL");
  EXPECT_EQ(tiles().size(), 12u);
  EXPECT_EQ(heals, 1) << "the chips only filter";
}

// A desktop window is far wider than a phone: the wall takes more columns instead of tiles four times
// the size round their 68-pixel pictures.
TEST_F(BadgeWallPageTest, AWideWindowTakesMoreColumnsOfTilesNoWiderThanAPhonesTwo) {
  ui.window.resize(1280, 800);
  page = Gtk::make_managed<BadgeWallPage>(std::make_shared<BadgeWallState>(deps()));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  // Both conditions are needed: the load must have started once and also have finished.
  test::iterateUntil([&] { return heals == 1 && !page->state().loading(); }, std::chrono::seconds(5));
  ui.settle();
  ASSERT_EQ(tiles().size(), 12u);
  std::vector<Gtk::Allocation> row;
  for (const auto& code : tiles()) {
    auto* tile = ui.find("e2e_badge_tile_" + code);
    ASSERT_NE(tile, nullptr) << code;
    const auto a = tile->get_allocation();
    EXPECT_LE(a.get_width(), BadgeGridLayout::kMaxTileWidth) << code;
    EXPECT_NEAR(static_cast<double>(a.get_width()) / a.get_height(), 0.76, 0.01) << code;
    // Collects the tiles that share the first one's top edge. The first is taken unconditionally,
    // because there is nothing yet to compare it with.
    if (row.empty() || a.get_y() == row.front().get_y()) row.push_back(a);
  }
  EXPECT_GE(row.size(), 6u) << "one row across the window";
  // Each gap is measured from the right edge of one tile to the left edge of the next.
  for (std::size_t i = 1; i < row.size(); ++i) EXPECT_NEAR(row[i].get_x() - (row[i - 1].get_x() + row[i - 1].get_width()), 12, 1);
  ui.snapshot("badge_wall_wide.png");
}

TEST_F(BadgeWallPageTest, UnderMasteryAStackableBadgeOfTwelveShowsItsPillAndTwoStars) {
  // Twelve grants fall in the range from 10 to 29, hence the two filled stars checked below.
  hold("DAWN_LEARN", 12);
  hold("STREAK_3", 1);
  open();
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_wall_unlocked"), "2");
  // Two of the twelve badges are held. The twelve grants of one badge count once.
  EXPECT_DOUBLE_EQ(fraction("e2e_badge_wall_bar"), 2.0 / 12);
  screen.click("e2e_badge_chip_MASTERY");
  ASSERT_EQ(tiles().front(), "DAWN_LEARN");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_count_DAWN_LEARN"), "×12");
  EXPECT_EQ(stars("e2e_badge_tile_stars_DAWN_LEARN"), "★★☆☆☆");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_tier_DAWN_LEARN"), "黄金");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_progress_PERFECT_SCORE"), "0 / 1");
  // STREAK_3 is a habit badge, so the chip has to change before its tile can be on screen.
  screen.click("e2e_badge_chip_HABIT");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_lit_STREAK_3"), "已点亮");
  EXPECT_EQ(ui.find("e2e_badge_tile_count_STREAK_3"), nullptr) << "not stackable";
  EXPECT_EQ(ui.find("e2e_badge_tile_progress_STREAK_3"), nullptr);
}

TEST_F(BadgeWallPageTest, TheSheetOfALitBadgeEquipsItAndTheWallUpdatesInPlace) {
  hold("DAWN_LEARN", 12);
  hold("STREAK_3", 1);
  open();
  EXPECT_EQ(tiles().front(), "DAWN_LEARN");
  // Taken after the first load, so that later only the tiles drawn because of the equip are
  // counted.
  const int builds = page->tileBuilds();
  screen.click("e2e_badge_tile_STREAK_3");
  waitForSheet(true);
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_name"), "萌芽初醒");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_chip"), "青铜 · 恒心 · 打卡印记");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_condition"), "连续打卡满 3 天，千里之行始于足下");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_reward"), "智慧果 +50");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_unlock_time"), "2024-05-01 10:00:00");
  EXPECT_EQ(ui.find("e2e_badge_sheet_stars"), nullptr) << "not stackable";
  EXPECT_EQ(ui.find("e2e_badge_sheet_delete"), nullptr) << "not an administrator";
  auto* equip = dynamic_cast<Gtk::Button*>(ui.find("e2e_badge_sheet_equip"));
  ASSERT_NE(equip, nullptr);
  EXPECT_EQ(equip->get_label(), "置顶佩戴到主页");
  ui.snapshot("badge_wall_sheet.png");
  test::clickOn(ui.window, *equip);
  waitForSheet(false);
  // The sheet closes on its own schedule, so the toast is waited for separately before the results
  // are read.
  test::iterateUntil([&] { return !toasts.empty(); }, std::chrono::seconds(5));
  ui.settle();
  EXPECT_EQ(toasts, WallTexts{"已置顶佩戴该勋章"});
  EXPECT_EQ(heals, 2) << "reloaded after the change";
  // Before the click DAWN_LEARN was in front, so the equip also changed the order.
  EXPECT_EQ(tiles().front(), "STREAK_3") << "worn badges come first";
  EXPECT_NE(ui.find("e2e_badge_tile_equipped_STREAK_3"), nullptr);
  // STREAK_3 gained its mark and was rebuilt. DAWN_LEARN only moved, and its widget was kept.
  EXPECT_EQ(page->tileBuilds(), builds + 1) << "only the changed tile is drawn anew";
  ui.snapshot("badge_wall_equipped.png");

  screen.click("e2e_badge_tile_STREAK_3");
  waitForSheet(true);
  // Looked up again because the earlier button went away with its sheet.
  auto* unequip = dynamic_cast<Gtk::Button*>(ui.find("e2e_badge_sheet_equip"));
  ASSERT_NE(unequip, nullptr);
  EXPECT_EQ(unequip->get_label(), "取消主页佩戴");
  test::clickOn(ui.window, *unequip);
  waitForSheet(false);
  test::iterateUntil([&] { return toasts.size() == 2; }, std::chrono::seconds(5));
  ui.settle();
  EXPECT_EQ(toasts.back(), "已取消佩戴");
  EXPECT_EQ(ui.find("e2e_badge_tile_equipped_STREAK_3"), nullptr);
}

TEST_F(BadgeWallPageTest, ALockedBadgesSheetOnlyTellsAndATapOutsideClosesIt) {
  // With an administrator, the missing delete button can only be due to the badge being locked.
  user->isAdmin = true;
  open();
  screen.click("e2e_badge_tile_STREAK_21");
  waitForSheet(true);
  // Drawn alone, the top of the sheet is its own white, not white let through: the wall must not read
  // through it.
  Gtk::Widget* sheet = ui.find("e2e_badge_sheet");
  ASSERT_NE(sheet, nullptr);
  // Sampled in the middle, three pixels below the top edge.
  EXPECT_EQ(test::pixelAt(*sheet, sheet->get_allocated_width() / 2, 3), 0xFFFFFFu);
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_name"), "习惯微光");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_chip"), "白银 · 恒心 · 打卡印记");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_reward"), "智慧果 +150");
  for (const char* absent : {"e2e_badge_sheet_equip", "e2e_badge_sheet_delete", "e2e_badge_sheet_unlock_time",
                             "e2e_badge_sheet_stars", "e2e_badge_sheet_count"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(ui.find(absent), nullptr);
  }
  auto* barrier = ui.find("e2e_badge_sheet_barrier");
  ASSERT_NE(barrier, nullptr);
  // The point lies 40 pixels below the top of the barrier, clear of the sheet, so the tap reaches
  // the barrier itself.
  test::clickOn(ui.window, *barrier, barrier->get_allocated_width() / 2, 40);
  waitForSheet(false);
  // Closing by a tap outside changes nothing and therefore reports nothing.
  EXPECT_TRUE(toasts.empty());
}

TEST_F(BadgeWallPageTest, AnAdministratorDeletesALitBadgeFromItsSheet) {
  user->isAdmin = true;
  hold("PERFECT_SCORE", 3);
  open();
  screen.click("e2e_badge_tile_PERFECT_SCORE");
  waitForSheet(true);
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_sheet_count"), "×3");
  // Three grants are fewer than ten, so a single star is filled although the count pill says 3.
  EXPECT_EQ(stars("e2e_badge_sheet_stars"), "★☆☆☆☆");
  ASSERT_NE(ui.find("e2e_badge_sheet_delete"), nullptr);
  EXPECT_TRUE(ui.showsText("删除此勋章（管理员调试）"));
  ui.snapshot("badge_wall_admin_sheet.png");
  screen.click("e2e_badge_sheet_delete");
  waitForSheet(false);
  test::iterateUntil([&] { return !toasts.empty(); }, std::chrono::seconds(5));
  ui.settle();
  EXPECT_EQ(toasts, WallTexts{"已删除勋章: PERFECT_SCORE"});
  // The row was the only one held, so the delete reached the store and not just the screen.
  EXPECT_TRUE(rows.empty());
  // The reload has turned the tile back into a locked one, which shows progress again in place of
  // the lit state.
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_tile_progress_PERFECT_SCORE"), "0 / 1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_badge_wall_unlocked"), "0");
}

TEST_F(BadgeWallPageTest, AScrollUpAtTheTopReloadsWithTheWallStayingOnScreen) {
  open();
  EXPECT_EQ(heals, 1);
  // Added behind the wall's back, so that only a real reload can bring it on screen.
  hold("STREAK_3", 1);
  // Holds the reload open, so that the wall can be examined and scrolled again while it is
  // running.
  holdRepair = true;
  auto* scroller = ui.find("e2e_badge_wall_scroller");
  ASSERT_NE(scroller, nullptr);
  test::scrollOn(ui.window, *scroller, GDK_SCROLL_UP);
  test::iterateUntil([&] { return heals == 2; }, std::chrono::seconds(5));
  ui.settle();
  EXPECT_EQ(page->pullRefreshes(), 1);
  EXPECT_EQ(ui.find("e2e_badge_wall_spinner"), nullptr) << "a reload keeps the wall";
  EXPECT_EQ(tiles().size(), 12u);
  // A second pull during the held reload must be ignored, so the count stays at two.
  test::scrollOn(ui.window, *scroller, GDK_SCROLL_UP);
  EXPECT_EQ(heals, 2) << "one reload at a time";
  holdRepair = false;
  // Waits for the new number in the summary, as the wall stays visible throughout and offers no
  // spinner to watch.
  test::iterateUntil([&] { return test::labelText(ui.window, "e2e_badge_wall_unlocked") == "1"; },
                     std::chrono::seconds(5));
  EXPECT_NE(ui.find("e2e_badge_tile_lit_STREAK_3"), nullptr);
  test::scrollOn(ui.window, *scroller, GDK_SCROLL_DOWN);
  EXPECT_EQ(heals, 2) << "scrolling down reloads nothing";
}

TEST_F(BadgeWallPageTest, AnotherStyleRestylesTheOpenWall) {
  hold("DAWN_LEARN", 12);
  open();
  // The baseline separates the first build of the tiles from the rebuild caused by the style.
  const int builds = page->tileBuilds();
  DarkMode::instance().setThemeStyle(AppThemeStyle::twilight);
  ui.settle();
  // Colours are part of a drawn tile, so all twelve are rebuilt, unlike an equip, which rebuilds
  // one.
  EXPECT_EQ(page->tileBuilds(), builds + 12) << "every tile in the new palette";
  EXPECT_EQ(tiles().size(), 12u);
  EXPECT_EQ(heals, 1) << "restyling loads nothing";
  ui.snapshot("badge_wall_twilight.png");
}

// The Me page pushes the wall without a route and reloads once it has left the stack.
TEST(BadgeWallPush, IsAPageWithoutARouteThatTellsWhenItHasGone) {
  AppRouter router;
  int closed = 0;
  pushBadgeWallPage(router, [&] { ++closed; });
  // The router starts with one entry, so the wall is the second.
  ASSERT_EQ(router.stack().size(), 2u);
  // The pointer form of any_cast returns null when the stored type differs, which the next line
  // turns into a readable failure.
  const auto* builder = std::any_cast<ScreenBuilder>(&router.top().builder);
  ASSERT_NE(builder, nullptr);
  Gtk::Box holder;
  Gtk::Widget* screen = (*builder)(router.top());
  ASSERT_NE(screen, nullptr);
  // The holder takes over the widget the builder returned, so clearing it destroys the page.
  holder.add(*screen);
  EXPECT_NE(dynamic_cast<BadgeWallPage*>(screen), nullptr);
  EXPECT_TRUE(dynamic_cast<BadgeWallPage*>(screen)->state().loading()) << "nothing loads before the first frame";
  clearChildren(holder);  // destroys the page
  // The wall's widget is gone by now, but its entry is still on the stack. The callback has to
  // follow the stack, not the life of the widget.
  router.push("/index");
  EXPECT_EQ(closed, 0) << "still on the stack, under another page";
  router.pop();
  // The first pop removes the page on top and only this one removes the wall, which is when the
  // callback fires.
  router.pop();
  EXPECT_EQ(closed, 1);
  router.push("/index");
  // Another page coming and going afterwards must not trigger the callback again.
  router.pop();
  EXPECT_EQ(closed, 1) << "told once";
}

}  // namespace
}  // namespace vokra
