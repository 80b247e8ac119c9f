// The level-up celebration and the growth path page on screen: the reward line only for a paid
// level, "成长之路" opening the path page above the dialog (which comes back when the page is left),
// and the path page's header, rows and first scroll.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>

#include "app/global.h"
#include "app/page/level_path/level_path_page.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/services/progression/level_util.h"
#include "app/widget/level_up_dialog.h"
#include "app/widget/router/router_view.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Drives the level-up dialog and the growth path page as real widgets in a GTK window, finding
// them by widget name and reading their label texts. The first fixture puts a router view in the
// window and registers it with the process-wide dialog and page hooks, so synthetic clicks go
// through real navigation. The second holds the path page alone, without a router. Both depend on
// order: widgets are shown, the main loop runs, and only then is the screen read.
class LevelUpDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(420, 760);
    window.add(view);
    DialogHost::install(&view);
    PageNavigator::install(std::make_shared<RouterPageNavigator>(router));
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, std::string("level_up_") + testName() + ".png");
    // Both hooks outlive the fixture, while the installed view is one of its members, so they are
    // cleared before the members are destroyed.
    DialogHost::install(nullptr);
    PageNavigator::install(nullptr);
  }
  static std::string testName() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }
  void settle() {
    test::settleWithin(400ms);
    // Marks the whole window for repaint, so the frame waited for next paints the current state
    // that snapshots capture.
    window.queue_draw();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  Gtk::Widget* find(const std::string& name) { return test::DialogTestWindow::find(window, name); }
  // Matches a label's whole text, not a part of it, so spaces within the text count too.
  bool shows(const std::string& text) {
    std::vector<std::string> all;
    test::DialogTestWindow::texts(window, all);
    return std::find(all.begin(), all.end(), text) != all.end();
  }

  // Declared before the view and the celebrations that are built on it, so it is constructed first
  // and destroyed last.
  AppRouter router;
  Gtk::Window window;
  RouterView view{router};
  LevelCelebrationsGtk celebrations{router, &LevelPathPage::create, &Global::getLoggedInUser};
};

TEST_F(LevelUpDialogTest, ThePromotionShowsTheRewardAndLeadsToThePathAndBack) {
  celebrations.showPromotion(LevelUtil::getTitle(3), 90);
  settle();
  ASSERT_NE(find("e2e_level_up_dialog"), nullptr);
  EXPECT_EQ(test::labelText(window, "e2e_level_up_reward"), "晋升奖励 +90 智慧果");
  EXPECT_EQ(test::labelText(window, "e2e_level_up_name"), "皮皮虾");
  EXPECT_EQ(test::labelText(window, "e2e_level_up_lv"), "LV.3");
  EXPECT_TRUE(shows("段 位 晋 升"));
  test::saveSnapshot(window, "level_up_dialog.png");

  test::clickOn(window, *find("e2e_level_up_path"));
  settle();
  EXPECT_EQ(router.currentLocation(), "成长之路");
  EXPECT_EQ(find("e2e_level_up_dialog"), nullptr);  // under the page
  ASSERT_NE(find("e2e_level_path_page"), nullptr);
  test::saveSnapshot(window, "level_up_path_over_dialog.png");
  test::clickOn(window, *find("e2e_page_back"));
  settle();
  // The size is 1 here with the dialog open and still 1 after it is accepted: the dialog takes no
  // entry of its own in the router's stack.
  EXPECT_EQ(router.stack().size(), 1u);
  ASSERT_NE(find("e2e_level_up_dialog"), nullptr);  // back on top

  test::clickOn(window, *find("e2e_level_up_accept"));
  settle();
  EXPECT_EQ(find("e2e_level_up_dialog"), nullptr);
  EXPECT_EQ(router.stack().size(), 1u);
}

TEST_F(LevelUpDialogTest, ALevelPaidBeforeShowsNoRewardLine) {
  celebrations.showPromotion(LevelUtil::getTitle(3), 0);
  settle();
  ASSERT_NE(find("e2e_level_up_dialog"), nullptr);
  EXPECT_EQ(find("e2e_level_up_reward"), nullptr);
  test::clickOn(window, *find("e2e_level_up_accept"));
  settle();
  EXPECT_EQ(find("e2e_level_up_dialog"), nullptr);
}

TEST_F(LevelUpDialogTest, WithoutARootViewNothingOpens) {
  // Undoes the registration made in SetUp, leaving the dialog no view to open in.
  DialogHost::install(nullptr);
  EXPECT_EQ(LevelUpDialog::show(LevelUtil::getTitle(3), 90, [] {}), nullptr);
}

class LevelPathPageTest : public testing::Test {
 protected:
  // Must run before scrolled(), which dereferences the page. The page is managed, so the window's
  // container owns it and the pointer here only borrows it.
  void open(int index, std::optional<std::int64_t> count) {
    page = Gtk::make_managed<LevelPathPage>(index, count);
    window.set_default_size(420, 760);
    window.add(*page);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  void TearDown() override {
    if (HasFailure()) test::saveSnapshot(window, std::string("level_path_") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
  }
  double scrolled() { return page->list().get_vadjustment()->get_value(); }
  std::string text(const std::string& name) { return test::labelText(window, name); }

  Gtk::Window window;
  LevelPathPage* page = nullptr;
};

TEST_F(LevelPathPageTest, AHighLevelScrollsIntoViewAfterTheFirstFrame) {
  open(10, 950);
  // The scroll comes after the first frame that open() waits for, so the value is polled. On a
  // timeout the check below reports the offset actually reached.
  test::iterateUntil([&] { return scrolled() == 1035; }, 5s);
  // 1035 is 9 × 115, one step of 115 less than index 10 would give.
  EXPECT_EQ(scrolled(), 1035);
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  test::saveSnapshot(window, "level_path_index10.png");
}

TEST_F(LevelPathPageTest, TheLowLevelsDoNotScroll) {
  for (int index : {0, 1}) EXPECT_EQ(LevelPathPage::scrollTarget(index), 0) << index;
  // An index past the end is clamped to the last level, 17: (17 - 1) × 115 = 1840.
  EXPECT_EQ(LevelPathPage::scrollTarget(40), 16 * 115);
  open(1, 10);
  // Leaves time for a late scroll to show itself; reading 0 right after the first frame would
  // prove nothing.
  test::settleWithin(500ms);
  EXPECT_EQ(scrolled(), 0);
}

TEST_F(LevelPathPageTest, TheHeaderTellsTheReachedLevelsStarsAndWhatIsLeft) {
  open(3, 60);
  // Indexes start at 0, so index 3 means four levels reached.
  EXPECT_EQ(text("e2e_level_path_reached"), "已达成 4 / 18 个段位");
  EXPECT_EQ(text("e2e_level_path_stars"), "★★★☆☆");
  EXPECT_EQ(text("e2e_level_path_count"), "60");
  EXPECT_EQ(text("e2e_level_path_remaining"), "还需掌握 20 词");
  auto* bar = dynamic_cast<Gtk::ProgressBar*>(test::findWidget(window, "e2e_level_path_bar"));
  ASSERT_NE(bar, nullptr);
  // With 60 words, 15 into the level and 20 short of the next, the level spans 35 words, from 45
  // to 80. The fraction is about 0.43, or 2.1 of five stars, and the header shows three: a star
  // just begun is filled.
  EXPECT_NEAR(bar->get_fraction(), 15.0 / 35.0, 1e-9);
  EXPECT_EQ(text("e2e_level_row_stars_2"), "★★★★★");
  EXPECT_EQ(text("e2e_level_row_stars_3"), "★★★☆☆");
  EXPECT_EQ(text("e2e_level_row_stars_4"), "☆☆☆☆☆");
  // Searches inside row 3 only, so a marker on another row would not satisfy it.
  EXPECT_NE(test::findWidget(*test::findWidget(window, "e2e_level_row_3"), "e2e_level_row_current"), nullptr);
  // GTK 3 keeps opacity in 8 bits, so 0.55 reads back as 140/255, about 0.549, hence the
  // tolerance; 1.0 survives exactly.
  EXPECT_NEAR(test::findWidget(window, "e2e_level_row_4")->get_opacity(), 0.55, 0.01);
  EXPECT_DOUBLE_EQ(test::findWidget(window, "e2e_level_row_2")->get_opacity(), 1.0);
  test::saveSnapshot(window, "level_path_index3.png");
}

TEST_F(LevelPathPageTest, TheTopLevelHasNoNextLevelAndAnOpenRange) {
  open(17, 12000);
  EXPECT_EQ(text("e2e_level_row_range_17"), "≥ 10000 词");
  // The upper bound is inclusive, one below the 10000 where level 17 starts.
  EXPECT_EQ(text("e2e_level_row_range_16"), "6500 - 9999 词");
  EXPECT_EQ(text("e2e_level_path_stars"), "★★★★★");
  EXPECT_EQ(test::findWidget(window, "e2e_level_path_bar", false), nullptr);
  EXPECT_EQ(test::findWidget(window, "e2e_level_path_remaining", false), nullptr);
}

TEST_F(LevelPathPageTest, WithoutACountTheHeaderShowsFiveStarsAndNoProgress) {
  open(5, std::nullopt);
  EXPECT_EQ(text("e2e_level_path_stars"), "★★★★★");
  EXPECT_EQ(test::findWidget(window, "e2e_level_path_count", false), nullptr);
  EXPECT_EQ(test::findWidget(window, "e2e_level_path_bar", false), nullptr);
}

}  // namespace
}  // namespace vokra
