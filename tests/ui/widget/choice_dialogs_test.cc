// The meaning-display and accent pickers and the learning history dialog in a window; the meaning
// choice on a real database with a logged-in user.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/db/dao/users_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/page/badge/badge_detail_sheet.h"
#include "app/services/prefs.h"
#include "app/widget/appearance_dialogs.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/learning_history_dialog.h"
#include "tests/support/dao_file_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Opens each dialog in a test window over a real database, answers it by tap, barrier or Escape,
// and checks both the value returned and what was stored. A dialog's show call is a task that ends
// when the dialog closes, so the tests start it, let the window settle, act, and then run the loop
// until it reports done. The logged-in user exists twice, as a database row and as a global
// object, and the meaning choice has to reach both. The change log shows how many writes a choice
// caused.
class ChoiceDialogs : public test::DaoFileTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the user saved below needs its database.
    DaoFileTest::SetUp();
    test::runUntilComplete(Prefs::init());
    const DateTime t0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    // Starts with a limit of 0, so that option is the highlighted one and picking 3 is a real
    // change.
    User u{.id = "u1", .userName = "u1", .learningFinished = false, .inviteAwardTaken = false,
           .isSuperAdmin = false, .isAdmin = false, .isInputor = false, .wordsPerDay = 20,
           .totalLearningSeconds = 0, .todayLearningSeconds = 0,
           .studyConfig = R"({"meaningDisplayLimit": 0})", .createTime = t0, .updateTime = t0};
    // Saved with false so that the setup leaves no entry: the tests compare the change log from
    // empty.
    test::runUntilComplete(db->dao<UsersDao>().saveUser(u, false));
    Global::currentUserId = "u1";
    // A copy of the saved user, so memory and row begin equal.
    Global::loggedInUser = std::make_shared<User>(u);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // Global state is cleared before the base fixture is torn down, so the next test doesn't
    // inherit this user.
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  template <class T>
  struct Outcome {
    bool done = false;
    T value{};
  };
  template <class T>
  std::shared_ptr<Outcome<T>> start(Task<T> task) {
    // Shared by the test and the running coroutine, so it lives as long as either needs it.
    auto out = std::make_shared<Outcome<T>>();
    // The lambda captures nothing, because captures would die with the temporary lambda while the
    // coroutine is still suspended; parameters are kept in its frame. If the task throws, the
    // error is dropped and done stays false.
    engine::startTask([](Task<T> t, std::shared_ptr<Outcome<T>> o) -> Task<void> {
      o->value = co_await std::move(t);
      o->done = true;
    }(std::move(task), out), [](std::exception_ptr) {});
    return out;
  }
  test::DialogTestWindow ui;
};

TEST_F(ChoiceDialogs, TheMeaningLimitIsStoredInTheUsersStudyConfigurationWithOneUpdateLogged) {
  auto shown = start(MeaningDisplayDialog::show(&ui.overlay));
  ui.settle();
  ui.snapshot("meaning-dialog.png");
  ASSERT_NE(ui.find("dismiss_meaning_display"), nullptr);
  EXPECT_TRUE(ui.showsText("释义展示"));
  EXPECT_TRUE(ui.showsText("在学词书里的定制释义永远全部展示，不受这里限制"));
  EXPECT_NE(test::DialogTestWindow::find(*ui.find("e2e_meaning_limit_0"), "check_selected"), nullptr);

  ASSERT_TRUE(ui.tap("e2e_meaning_limit_3"));
  test::iterateUntil([&] { return shown->done; }, 3s);
  EXPECT_EQ(shown->value, 3);
  // The choice is checked in three places: the current user in memory, the stored row and the
  // change log, which must hold exactly one update.
  EXPECT_EQ(StudyConfig::fromCurrentUser().meaningDisplayLimit, 3);
  EXPECT_EQ(nlohmann::json::parse(scalar("SELECT study_config FROM users WHERE id = 'u1'"))["meaningDisplayLimit"], 3);
  EXPECT_EQ(changeLog(), Strings{"UPDATE users u1 u1"});
  ui.settle();
  EXPECT_EQ(ui.find("dismiss_meaning_display"), nullptr);

  // Opened again: 3 is highlighted; tapping it closes with 3 and writes nothing.
  auto again = start(MeaningDisplayDialog::show(&ui.overlay));
  ui.settle();
  EXPECT_NE(test::DialogTestWindow::find(*ui.find("e2e_meaning_limit_3"), "check_selected"), nullptr);
  ASSERT_TRUE(ui.tap("e2e_meaning_limit_3"));
  test::iterateUntil([&] { return again->done; }, 3s);
  EXPECT_EQ(again->value, 3);
  // Still the entry from the first choice, so picking the current value wrote nothing.
  EXPECT_EQ(changeLog().size(), 1u);
}

TEST_F(ChoiceDialogs, ClosingTheMeaningDialogByTheBarrierGivesNoValue) {
  auto shown = start(MeaningDisplayDialog::show(&ui.overlay));
  ui.settle();
  // The point is relative to the barrier, near its corner and clear of the card.
  ui.tapAt(*ui.find("dismiss_meaning_display"), 5, 5);
  test::iterateUntil([&] { return shown->done; }, 2s);
  EXPECT_EQ(shown->value, std::nullopt);
  EXPECT_TRUE(changeLog().empty());
}

// The learner's pickers and the badge sheet close on Escape as a tap beside them does, answering
// nothing, and a click right after Escape reaches the page.
TEST_F(ChoiceDialogs, EscapeClosesEachPickerAndTheBadgeSheetAndTheNextClickReachesThePage) {
  Gtk::Button below("页面上的按钮");
  int belowTaps = 0;
  below.signal_clicked().connect([&] { ++belowTaps; });
  // Expands to fill the space under the dialogs, so a click that gets through has something to
  // land on.
  ui.root.pack_start(below, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  bool done = false;
  // One flag serves the theme and the font dialog and is reset at each opening. After the loop it
  // therefore speaks for the font dialog, the last to use it.
  const auto watch = [&done](Task<void> t) {
    done = false;
    engine::startTask(std::move(t), [&done](std::exception_ptr) { done = true; });
  };
  struct Case {
    const char* barrier;
    std::function<void()> open;
  };
  // Declared outside the cases so that the answers can still be read once the loop has ended.
  std::shared_ptr<Outcome<std::optional<std::int64_t>>> meaning;
  std::shared_ptr<Outcome<std::optional<std::string>>> accent;
  const Case cases[] = {
      {"dismiss_meaning_display", [&] { meaning = start(MeaningDisplayDialog::show(&ui.overlay)); }},
      {"dismiss_pronunciation_accent", [&] { accent = start(PronunciationAccentDialog::show(&ui.overlay)); }},
      {"dismiss_theme_select", [&] { watch(ThemeSelectDialog::show(DarkMode::instance(), &ui.overlay)); }},
      {"dismiss_font_scale", [&] { watch(FontScaleDialog::show(DarkMode::instance(), &ui.overlay)); }},
      {"e2e_badge_sheet_barrier",
       [&] {
         // The sheet is opened without a task to wait for, so this case rests on the barrier and
         // the click alone.
         UserBadgeVo badge;
         badge.badge.name = "坚持不懈";
         BadgeDetailSheet::show(badge, AppThemeConfig::of(AppThemeStyle::emerald), {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barrier);
    c.open();
    ui.settle();
    ASSERT_NE(ui.find(c.barrier), nullptr);
    // The counter runs on across the cases, so each one compares with its own starting count.
    const int before = belowTaps;
    test::pressKey(ui.window, GDK_KEY_Escape);
    // Sent with no settling after Escape: the closing layer must stop taking input at once, even
    // if it's still in the tree. Its removal is checked after the settle below.
    test::clickOn(ui.window, below);
    EXPECT_EQ(belowTaps, before + 1) << "the click after Escape reached the page";
    ui.settle();
    EXPECT_EQ(ui.find(c.barrier), nullptr);
  }
  ASSERT_TRUE(meaning && meaning->done && accent && accent->done);
  EXPECT_EQ(meaning->value, std::nullopt);
  EXPECT_EQ(accent->value, std::nullopt);
  EXPECT_TRUE(done) << "the font dialog's wait ended";
  EXPECT_TRUE(changeLog().empty());
  // The button is a local of this test while the window belongs to the fixture, so it's taken out
  // before it goes out of scope.
  ui.discard(below);
}

TEST_F(ChoiceDialogs, TheAccentDialogHighlightsUsAndStoresUk) {
  // With no stored accent the dialog must fall back to "us". The key is removed again at the end,
  // so the choice doesn't remain stored.
  test::runUntilComplete(Prefs::remove(Prefs::kPronunciationAccent));
  auto shown = start(PronunciationAccentDialog::show(&ui.overlay));
  ui.settle();
  ui.snapshot("accent-dialog.png");
  ASSERT_NE(ui.find("dismiss_pronunciation_accent"), nullptr);
  EXPECT_NE(test::DialogTestWindow::find(*ui.find("e2e_accent_us"), "check_selected"), nullptr);
  ASSERT_TRUE(ui.tap("e2e_accent_uk"));
  test::iterateUntil([&] { return shown->done; }, 3s);
  EXPECT_EQ(shown->value, "uk");
  EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
  // The notifier has to carry the new accent as well, since listeners read it there and not from
  // the store.
  EXPECT_EQ(Prefs::pronunciationAccentNotifier().get(), "uk");
  test::runUntilComplete(Prefs::remove(Prefs::kPronunciationAccent));
}

TEST_F(ChoiceDialogs, TheAccentBadgeTogglesTheStoredAccentAndAnEmptyOneTakesNoRoom) {
  test::runUntilComplete(Prefs::remove(Prefs::kPronunciationAccent));
  std::vector<std::string> toggled;
  auto* badge = Gtk::make_managed<PronunciationAccentBadge>("美", false, Color(0xFF64748B), 10.5,
                                                            [&](const std::string& c) { toggled.push_back(c); });
  auto* empty = Gtk::make_managed<PronunciationAccentBadge>("", false, Color(0xFF64748B), 10.5, nullptr);
  ui.root.pack_start(*badge, Gtk::PACK_SHRINK);
  ui.root.pack_start(*empty, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  // show_all has just run over the whole tree, so a badge without text must keep itself hidden;
  // GTK gives a hidden widget no room.
  EXPECT_FALSE(empty->get_visible());
  ui.tapAt(*badge, 2, 2);
  test::iterateUntil([&] { return !toggled.empty(); }, 2s);
  EXPECT_EQ(toggled, Strings{"uk"});  // absent key: "us" toggles to "uk"
  // The pressed look must not outlast the tap.
  EXPECT_FALSE(badge->isPressed());
  test::runUntilComplete(Prefs::remove(Prefs::kPronunciationAccent));
}

TEST_F(ChoiceDialogs, AnEmptyHistoryShowsItsNotice) {
  bool closed = false;
  engine::startTask(showLearningHistoryDialog({}, &ui.overlay), [&](std::exception_ptr) { closed = true; });
  ui.settle();
  ui.snapshot("history-empty.png");
  ASSERT_NE(ui.find("记忆历史"), nullptr);  // the barrier
  Strings texts;
  test::DialogTestWindow::texts(*ui.find("e2e_learning_history_dialog"), texts);
  // The full list in tree order, so an extra row or button would fail too.
  EXPECT_EQ(texts, (Strings{"记忆历史", "暂无记忆历史", "关闭"}));
  ASSERT_TRUE(ui.tapButton("关闭"));
  test::iterateUntil([&] { return closed; }, 2s);
}

TEST_F(ChoiceDialogs, ALongHistoryScrollsInsideTheCard) {
  std::vector<LearningLog> logs;
  for (int i = 0; i < 40; ++i) {
    LearningLog log{};
    log.id = "l" + std::to_string(i);
    // Cycles through 1 to 4; the first entry gets rating 1 and 0 days, which the first two texts
    // below show.
    log.rating = 1 + i % 4;
    log.scheduledDays = i;
    // Built as local time so that the expected text is the same in whatever time zone the test
    // runs.
    log.createTime = DateTime::local(2024, 3, 7, 9, 5);
    logs.push_back(log);
  }
  bool closed = false;
  engine::startTask(showLearningHistoryDialog(logs, &ui.overlay), [&](std::exception_ptr) { closed = true; });
  ui.settle();
  ui.snapshot("history-long.png");
  Gtk::Widget* list = ui.find("e2e_history_list");
  ASSERT_NE(list, nullptr);
  // In an overlay 600 pixels high, the list may take at most 330; the 40 entries have to scroll
  // within that.
  EXPECT_LE(list->get_allocated_height(), static_cast<int>(ui.overlay.get_allocated_height() * 0.55));
  Strings texts;
  test::DialogTestWindow::texts(*list, texts);
  EXPECT_EQ(texts[0], "忘记");
  EXPECT_EQ(texts[1], "下次复习: 0天后");
  EXPECT_EQ(texts[2], "2024-03-07 09:05");
  ui.tapAt(*ui.find("记忆历史"), 3, 3);
  test::iterateUntil([&] { return closed; }, 2s);
}

}  // namespace
}  // namespace vokra
