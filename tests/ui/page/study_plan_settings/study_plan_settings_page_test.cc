// The study plan settings page over a real database file: the number dialog's refusals, press and
// hold on a fake clock, the locked view, and the save that completes before the page closes by
// Escape or by closing the window.
#include "app/page/study_plan_settings/study_plan_settings_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "app/db/dao/users_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/widget/appearance_dialogs.h"
#include "app/widget/router/router_view.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/prefs_home.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The pointer's button on the widget, through the X server.
void sendButton(Gtk::Window& window, Gtk::Widget& w, GdkEventType type) {
  // Exercises the settings page from the signed-in user's row to the saved one. withUser() stores
  // and signs in the user, and show() builds the page on that data, so they run in this order. A
  // test then changes a value by widget or through the state and leaves the page; the exit
  // callback reads the database at that very moment, which proves that the save came before the
  // close. Press and hold runs on a manual clock, while database work and drawing run on the real
  // main loop and are waited for.
  if (type == GDK_BUTTON_PRESS) test::pressOn(window, w);
  else test::releaseButton();
}

class PlanSettingsPage : public test::DaoFileTest {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    // Must come before the base class tears down, so that a save begun by removing the page still
    // finds its database.
    test::settleWithin(50ms);  // the save after removal
    // These globals outlive the fixture; left set, the next test would start with this user signed
    // in.
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  // config is stored as the raw JSON text, so a test can leave keys out or give values outside the
  // usual range. started = true is what locks the page.
  void withUser(std::int64_t wordsPerDay, std::string config, bool started = false) {
    const DateTime t0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    User u{.id = "u1", .userName = "u1", .learningFinished = false, .inviteAwardTaken = false,
           .isSuperAdmin = false, .isAdmin = false, .isInputor = false, .wordsPerDay = wordsPerDay,
           .todayStudyStarted = started, .totalLearningSeconds = 0, .todayLearningSeconds = 0,
           .studyConfig = std::move(config), .createTime = t0, .updateTime = t0};
    test::runUntilComplete(db->dao<UsersDao>().saveUser(u, false));
    // Signed in as the session does it, so that refreshing the cached row finds the account.
    test::runUntilComplete(Global::setLoggedInUser("u1"));
  }
  // closedWith serves both exit callbacks. While it is empty the page counts as still shown; close
  // fills it with the stored row, and from then on stillShown answers false.
  StudyPlanSettingsPage& show() {
    page = Gtk::make_managed<StudyPlanSettingsPage>(
        std::make_shared<StudyPlanSettingsState>(studyPlanSettingsAppDeps()),
        PlanSettingsExit{.stillShown = [this] { return closedWith.empty(); },
                         .close =
                             [this] {
                               // What the plan reloading after the page would read.
                               closedWith = scalar("SELECT words_per_day || ' ' || study_config FROM users");
                             }},
        clock);
    ui.root.pack_start(*page, true, true);
    page->show();
    ui.settle();
    return *page;
  }
  std::string label(const std::string& name) { return test::labelText(ui.window, name); }

  test::PrefsHome home;
  test::DialogTestWindow ui;
  // Time on it moves only through advance(), so a hold can be checked one step before and exactly
  // at its repeat.
  test::ManualScheduler clock;
  StudyPlanSettingsPage* page = nullptr;
  // Words per day, a space, then the config as stored, such as "10 {...}". It is never empty after
  // a close, so tests wait on that.
  std::string closedWith;
};

TEST_F(PlanSettingsPage, TheNumberDialogRefusesWhatIsOutOfRangeOrNoNumber) {
  withUser(20, R"({"batchSize": 10})");
  show();
  ui.tapAt(*ui.find("e2e_plan_settings_words_per_day_value"), 20, 10);
  ui.settle();
  auto* field = dynamic_cast<Gtk::Entry*>(ui.find("e2e_plan_number_field"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->get_text(), "20");
  EXPECT_TRUE(ui.showsText("自定义今日单词数"));
  EXPECT_TRUE(ui.showsText("范围 2 ~ 500 词"));
  // One above the upper end of 2 ~ 500. The dialog stays open with its error, so the next entry
  // goes into the same field.
  test::typeOver(ui.window, *field, "501");
  ui.tapButton("确定");
  ui.settle();
  EXPECT_EQ(label("e2e_plan_number_error"), "范围必须在 2 ~ 500 之间");
  test::typeOver(ui.window, *field, "abc");
  EXPECT_EQ(field->get_text(), "") << "the field takes digits only";
  // Since the letters were dropped, this confirms an empty field, which gets the message for no
  // number and not the one for the range.
  ui.tapButton("确定");
  ui.settle();
  EXPECT_EQ(label("e2e_plan_number_error"), "请输入有效整数");
  ui.snapshot("plan-settings-number-dialog.png");
  test::typeOver(ui.window, *field, "100");
  // Return confirms as the button does; the dialog closes and the value reaches the page's state.
  test::pressKey(ui.window, GDK_KEY_Return);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_plan_number_field"), nullptr);
  EXPECT_EQ(page->state().value(PlanSetting::wordsPerDay), 100);
}

TEST_F(PlanSettingsPage, HoldingPlusRepeatsUntilTheEndOfTheRange) {
  // Two steps below the upper end of 500: the press takes the first and a single repeat the
  // second.
  withUser(20, R"({"batchSize": 498})");
  show();
  auto* plus = ui.find("e2e_plan_settings_batch_size_plus");
  ASSERT_NE(plus, nullptr);
  sendButton(ui.window, *plus, GDK_BUTTON_PRESS);
  // The first step comes with the press itself, before the clock has moved.
  EXPECT_EQ(page->state().value(PlanSetting::batchSize), 499);
  clock.advance(419);
  EXPECT_EQ(page->state().value(PlanSetting::batchSize), 499);
  // 419 + 1 = 420 is when the first repeat falls due. It reaches 500, so the button is disabled
  // while still held down.
  clock.advance(1);
  EXPECT_EQ(page->state().value(PlanSetting::batchSize), 500);
  EXPECT_FALSE(plus->get_sensitive());
  clock.advance(70);
  // At the end of the range no timer may stay behind, although the button has not been released
  // yet.
  EXPECT_EQ(clock.pendingCalls(), 0u) << "the repeat stopped";
  // The press went through the X server, so the pointer would otherwise stay pressed for whatever
  // runs next.
  sendButton(ui.window, *plus, GDK_BUTTON_RELEASE);
}

TEST_F(PlanSettingsPage, EscapeClosesThePageOnlyOnceTheNewValuesAreStored) {
  withUser(30, R"({"minNewWordsPerDay": 20, "batchSize": 10})");
  show();
  ui.snapshot("plan-settings.png");
  // Below the stored minimum of 20 new words a day; the minimum has to come down with it, which is
  // why 10 is expected for both in the saved row.
  page->state().setValue(PlanSetting::wordsPerDay, 10);
  ui.settle();
  test::pressKey(ui.window, GDK_KEY_Escape);
  ASSERT_NO_THROW(test::iterateUntil([&] { return !closedWith.empty(); }, 3s));
  // "10 " takes up three characters, so the JSON begins at index 3.
  EXPECT_EQ(closedWith.substr(0, 3), "10 ");
  const auto config = nlohmann::json::parse(closedWith.substr(3));
  EXPECT_EQ(config["minNewWordsPerDay"], 10);
}

// The plan reloads when its page shows again, that is when the settings page is popped.
class ReadingAtPop : public RouteObserver {
 public:
  std::function<void()> read;
  // Called by the router for each popped route, hence the check of the path. read must be set
  // before the settings page is popped, as calling an empty std::function throws.
  void didPop(const RoutePage& route, const RoutePage*) override {
    if (route.path == "/study_plan_settings") read();
  }
};

TEST_F(PlanSettingsPage, OnTheRouterEscapePopsThePageAfterTheSave) {
  withUser(30, R"({"batchSize": 10})");
  // Declared before the router, which is given its address, so it is destroyed after it.
  ReadingAtPop observer;
  std::string storedAtPop;
  observer.read = [&] { storedAtPop = scalar("SELECT words_per_day FROM users"); };
  AppRouter router({&observer}, "/index");
  registerStudyPlanSettingsPage(router);
  auto* view = Gtk::make_managed<RouterView>(router);
  ui.root.pack_start(*view, true, true);
  view->show();
  router.push("/study_plan_settings");
  ui.settle();
  auto* settings = dynamic_cast<StudyPlanSettingsPage*>(view->topPage());
  ASSERT_NE(settings, nullptr);
  settings->state().setValue(PlanSetting::wordsPerDay, 50);
  test::pressKey(ui.window, GDK_KEY_Escape);
  ASSERT_NO_THROW(test::iterateUntil([&] { return router.stack().size() == 1; }, 3s));
  // Read inside didPop, so 50 means that the save had finished before the route was popped; 30
  // would mean that it came too late.
  EXPECT_EQ(storedAtPop, "50");
  test::pressKey(ui.window, GDK_KEY_Escape);  // the home page underneath takes no Escape of the settings
  ui.settle();
  EXPECT_EQ(router.stack().size(), 1u);
  // The view works on the local router and has to go first, as the window it sits in lives on in
  // the fixture.
  ui.discard(*view);
  // The registry is static and outlasts this test, so the entry for the path is replaced by an
  // empty one.
  ScreenRegistry::registerScreen("/study_plan_settings", {});
}

TEST_F(PlanSettingsPage, ClosingTheWindowWaitsForTheSave) {
  withUser(20, R"({"batchSize": 10})");
  auto* window = new Gtk::Window();
  auto* settings = Gtk::make_managed<StudyPlanSettingsPage>(
      std::make_shared<StudyPlanSettingsState>(studyPlanSettingsAppDeps()),
      PlanSettingsExit{.stillShown = [] { return true; }, .close = [] {}}, clock);
  window->add(*settings);
  window->show_all();
  // gtk_window_close has no effect on a window that is not realised, so the window must be on
  // screen first.
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window->gobj()));
  settings->state().setValue(PlanSetting::batchSize, 30);
  std::string storedAtHide;
  // Reads the table at the moment of hiding. A window that hid before the save would yield the old
  // batch size of 10.
  window->signal_hide().connect([&] { storedAtHide = scalar("SELECT study_config FROM users"); });
  // GTK delivers the close request from the main loop, not within this call, so the loop has to
  // run afterwards.
  gtk_window_close(window->gobj());
  ASSERT_NO_THROW(test::iterateUntil([&] { return !storedAtHide.empty(); }, 3s));
  EXPECT_EQ(nlohmann::json::parse(storedAtHide)["batchSize"], 30);
  // Also frees the page, which is managed by the window.
  delete window;
}

TEST_F(PlanSettingsPage, TheLockedPageShowsTheValuesAndWritesNothing) {
  // A batch size of 0 and no minimum for new words: the badges show "1 词/组" and "不限制" for them.
  withUser(20, R"({"batchSize": 0})", true);
  show();
  ui.snapshot("plan-settings-locked.png");
  EXPECT_TRUE(ui.showsText("今日学习已开始，设置已锁定"));
  EXPECT_EQ(label("e2e_plan_settings_badge_words_per_day"), "20 词");
  EXPECT_EQ(label("e2e_plan_settings_badge_min_new_words"), "不限制");
  EXPECT_EQ(label("e2e_plan_settings_badge_batch_size"), "1 词/组");
  EXPECT_EQ(ui.find("e2e_plan_settings_words_per_day_plus"), nullptr);
  test::pressKey(ui.window, GDK_KEY_Escape);
  ASSERT_NO_THROW(test::iterateUntil([&] { return !closedWith.empty(); }, 3s));
  EXPECT_TRUE(changeLog().empty());
  // The text is unchanged to the character: the 1 shown for the batch size is for display and must
  // not replace the stored 0.
  EXPECT_EQ(closedWith, R"(20 {"batchSize": 0})");
}

// A theme style and a text size chosen in their dialogs while the page shows restyle it as a page built
// under them looks: the chosen chips take the new accent, the bar's title the new size.
TEST_F(PlanSettingsPage, AThemeAndTextSizeChosenWhileOpenLookAsOnAPageBuiltUnderThem) {
  // DarkMode is one instance for the whole process, so its values are noted here and put back once
  // both pages are measured.
  const AppThemeStyle styleBefore = DarkMode::instance().themeStyle();
  const AppFontScale scaleBefore = DarkMode::instance().fontScale();
  withUser(20, R"({"batchSize": 10})");
  // A strip beside the page: a tap there closes a dialog without touching the page.
  Gtk::Box aside;
  aside.set_size_request(160, -1);
  ui.root.pack_end(aside, false, false);
  aside.show();
  show();
  // What the live page and a fresh one are compared by: the fill of the chosen "20词" chip and the title.
  const auto look = [&] {
    ui.settle();
    Gtk::Widget* chip = ui.find("e2e_plan_settings_words_per_day_chip_2");
    Gtk::Widget* title = ui.find("e2e_app_bar_title");
    EXPECT_TRUE(chip && title);
    // Without the widgets the pair is zero and nothing is dereferenced. Its type is spelled out
    // because all returns of the lambda must deduce the same one.
    if (!chip || !title) return std::pair<unsigned, double>{0, 0};
    return std::pair{test::pixelAt(*chip, 20, chip->get_allocated_height() / 2), test::fontPx(*title)};
  };
  const auto before = look();
  // Opens a dialog as a task, taps the tile, waits until the choice has taken effect and closes
  // the dialog by a tap beside it if it is still open. It must not return before the task ends,
  // since the callback writes to the local closed.
  const auto choose = [&](Task<void> dialog, const std::string& tile, const std::function<bool()>& chosen) {
    bool closed = false;
    engine::startTask(std::move(dialog), [&](std::exception_ptr) { closed = true; });
    ui.settle();
    Gtk::Widget* t = ui.find(tile);
    // A failed ASSERT leaves only this lambda; the test itself goes on.
    ASSERT_TRUE(t) << tile;
    test::clickOn(ui.window, *t);
    test::iterateUntil(chosen, 3s);
    if (!closed) test::clickOn(ui.window, aside);
    test::iterateUntil([&] { return closed; }, 3s);
  };
  choose(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay), "e2e_theme_tile_midnight",
         [] { return DarkMode::instance().themeStyle() == AppThemeStyle::midnight; });
  choose(FontScaleDialog::show(DarkMode::instance(), &ui.overlay), "e2e_font_tile_large",
         [] { return DarkMode::instance().fontScale() == AppFontScale::large; });
  // Measured before the page is discarded, so these are the looks of the page that lived through
  // both changes.
  const auto live = look();
  ui.snapshot("plan-settings-midnight-large-live.png");

  ui.discard(*page);
  page = nullptr;
  show();
  const auto fresh = look();
  ui.snapshot("plan-settings-midnight-large-fresh.png");
  DarkMode::instance().setThemeStyle(styleBefore);
  DarkMode::instance().setFontScale(scaleBefore);

  // Guards the next check: if the accent had not changed, live and fresh would match without any
  // restyling.
  EXPECT_FALSE(test::coloursNear(before.first, fresh.first)) << "the new style has another accent";
  EXPECT_TRUE(test::coloursNear(live.first, fresh.first, 8)) << std::hex << live.first << " " << fresh.first;
  // The large size must make the title more than a tenth larger, so the comparison after it is not
  // between unchanged sizes.
  EXPECT_GT(fresh.second, before.second * 1.1);
  EXPECT_NEAR(live.second, fresh.second, 0.5);
}

}  // namespace
}  // namespace vokra
