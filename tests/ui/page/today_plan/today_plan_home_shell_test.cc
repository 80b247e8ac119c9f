// The study tab inside the home shell, under its bottom bar, with the track expanded as the learner
// left it: the start button scrolls into the part above the bar, and a click on its label starts the
// study instead of reaching the tab under the pointer.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/global.h"
#include "app/page/index/home_tab_pages.h"
#include "app/page/index/index_page.h"
#include "app/page/today_plan/today_plan_page.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/widget/bottom_nav/nav_tab_icon.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

// The fixture fills a fake plan source, registers a builder for the study tab and puts a whole
// IndexPage into a test window, so the plan page is laid out with the bottom inset the shell hands
// to its tabs. SetUp has to run before openShell, because the registered builder is what sets
// `plan`. For each window size the test opens a new shell, measures how many rows of the start
// label lie under the bar, clicks the label and dismisses the dialog. The source, the toasts and
// the window are shared by the sizes.
class TodayPlanUnderTheHomeBar : public testing::Test {
 protected:
  static void SetUpTestSuite() { NavTabIcon::setAssetsDir(std::string(VOKRA_BUNDLE_DIR) + "/assets"); }
  void SetUp() override {
    Global::currentUserId = "u1";
    TodayPlanPageState::recentlyDownloadedAt().clear();
    planWallpaperIsDark().set(std::nullopt);
    ToastUtil::install(toasts);
    source->user = planUser(AppClock::now());
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    // Twenty words: the flag is true for w0 to w11 and false for w12 to w19, so twelve against
    // eight.
    for (int i = 0; i < 20; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 12));
    source->prefs["today_plan_track_expanded"] = "true";  // as the learner left it
    while (goRouter().canPop()) goRouter().pop();
    // The builder captures the fixture, so it must not outlive it: TearDown puts an empty one in
    // its place.
    HomeTabPages::install(NavTabKey::study, [this](const HomeTabContext& context) {
      plan = TodayPlanPage::create({.bottomInset = static_cast<double>(context.bottomInset),
                                    .source = source,
                                    .assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets"});
      return static_cast<Gtk::Widget*>(plan);
    });
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // Still set only when a failed assertion left the loop early; a finished round has already
    // discarded its shell and cleared the pointer.
    if (shell) ui.discard(*shell);
    HomeTabPages::install(NavTabKey::study, {});
    ToastUtil::install(nullptr);
    Global::currentUserId.reset();
    while (goRouter().canPop()) goRouter().pop();
  }
  void openShell(int width, int height) {
    ui.window.resize(width, height);
    shell = Gtk::make_managed<IndexPage>(
        std::nullopt, IndexPageServices{
                          .prefs = NavBarPrefs::app(),
                          .isGuest = [] { return false; },
                          .liveTabs = live,
                          .holder = DarkMode::instance(),
                          .requestsInFlight = requests,
                          .push = [this](const std::string& r) { pushed.push_back(r); },
                          .openWalkman = [] {},
                          .releaseMicrophone = [] {},
                          .setHomeTabLabel = [](std::optional<std::string>) {},
                      });
    ui.root.pack_start(*shell, true, true);
    shell->show();
    // `plan` is assigned only inside the tab builder, so this shows that the shell built the study
    // tab while it was created and shown.
    ASSERT_NE(plan, nullptr);
    // Content can be ready while a load is still running, so both are awaited before anything is
    // measured.
    iterateUntil([&] { return plan->state().contentReady() && !plan->state().isLoadingData(); }, std::chrono::seconds(5));
    ui.settle();
  }
  // The rectangle of `w` in the window's coordinates.
  Gdk::Rectangle inWindow(Gtk::Widget& w) {
    // The label, the scroller and the bar are all mapped to the window's origin; otherwise their
    // rectangles could not be intersected.
    int x = 0, y = 0;
    w.translate_coordinates(ui.window, 0, 0, x, y);
    return {x, y, w.get_allocated_width(), w.get_allocated_height()};
  }
  // The part of the start button's label that is drawn over the bar: inside both the bar and the
  // part of the page's scroller that shows its content.
  int labelRowsUnderTheBar() {
    Gtk::Widget* label = ui.find("e2e_home_start_label");
    Gtk::Widget* bar = ui.find("e2e_home_nav_bar");
    // A missing widget gives -1 and not 0, so a check for 0 rows cannot pass just because nothing
    // was found.
    if (!label || !bar) return -1;
    Gtk::Widget* scroller = label->get_parent();
    while (scroller && !dynamic_cast<Gtk::ScrolledWindow*>(scroller)) scroller = scroller->get_parent();
    if (!scroller) return -1;
    auto shown = inWindow(*label);
    bool any = false;
    // Clipped to the scroller first, since rows scrolled out of view are not drawn. For example, a
    // label at y 650 to 680 in a scroller reaching 720, with the bar starting at 660, yields 20
    // rows.
    shown.intersect(inWindow(*scroller), any);
    if (!any) return 0;
    shown.intersect(inWindow(*bar), any);
    return any ? shown.get_height() : 0;
  }

  PrefsHome home;
  DialogTestWindow ui;
  LiveTabStates live;
  engine::Observable<int> requests{0};
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  IndexPage* shell = nullptr;
  TodayPlanPage* plan = nullptr;
  std::vector<std::string> pushed;
};

TEST_F(TodayPlanUnderTheHomeBar, AClickOnTheStartLabelStartsTheStudyWithTheTrackExpanded) {
  struct Case {
    int width, height;
  } cases[] = {{420, 720}, {1280, 720}, {420, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    openShell(c.width, c.height);
    ASSERT_TRUE(plan->state().trackExpanded());
    ASSERT_NE(ui.find("today_plan_track_card"), nullptr);
    ASSERT_NE(ui.find("e2e_home_start_label"), nullptr);
    EXPECT_EQ(labelRowsUnderTheBar(), 0) << "the label shows through the bar, which takes its clicks";
    ui.snapshot("today-plan-under-bar-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    ASSERT_TRUE(ui.tap("e2e_home_start_label"));  // scrolled to, as a person would, and clicked
    ui.settle();
    EXPECT_EQ(shell->state().shownTab(), NavTabKey::study) << "the click reached the bar";
    EXPECT_EQ(ui.find("e2e_home_tab_word_lists"), nullptr);
    // Measured again because the tap may have scrolled the page since the first check.
    EXPECT_EQ(labelRowsUnderTheBar(), 0);
    ASSERT_NE(ui.find("e2e_plan_start_dialog"), nullptr) << "the click did not start the study";
    // Near the corner, outside the dialog, which closes it so that the next size starts without
    // one.
    ui.tapAt(*ui.find("dismiss_start_confirm"), 3, 3);
    ui.settle();
    EXPECT_EQ(ui.find("e2e_plan_start_dialog"), nullptr);
    ui.discard(*shell);
    shell = nullptr;
    // Cleared so that the next openShell proves that a new page was built.
    plan = nullptr;
  }
}

}  // namespace
}  // namespace vokra::test
