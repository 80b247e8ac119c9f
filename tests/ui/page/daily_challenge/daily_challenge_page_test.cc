// The daily feature question on screen over real preferences and a real database file: the question
// page before and after an answer (taps, marks, toasts, the one ledger and history row), its history
// page, and the finish screen's tip card sharing the same day's answer.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/page/daily_challenge/daily_challenge_page.h"
#include "app/page/finish/finish_page.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "app/widget/challenge_option_bar.h"
#include "app/page/daily_challenge/daily_tip_challenge_card.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/finish_fakes.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The clock is shifted, not stopped: the offset is the wanted time minus the real one, and time
// runs on from there. The offset is global to the process, so TearDown has to set it back to zero.
void setQuestionClock(const DateTime& at) {
  AppClock::setOffsetForTesting(std::chrono::microseconds(at.microsecondsSinceEpoch() -
                                                          DateTime::now().microsecondsSinceEpoch()));
}

// The page, the card and the history are built over one service, so an answer given through any of
// them shows in the others. The service writes to the test's own database and preferences, and the
// toasts go to a recorder.
class DailyChallengeUiTest : public test::DaoFileTest {
 protected:
  void SetUp() override {
    // The base opens the database that the next lines write to, so it has to run first.
    DaoFileTest::SetUp();
    // The balance starts at 7, so one paid answer must leave a ledger row that ends in "1 8".
    db->users().insert(User{.id = "F", .userName = "F", .wordsPerDay = 20, .cowDung = 7});
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'F')"));
    // The question follows the day, so the day is fixed. The texts, the right option 0 and the id
    // checked in answerThroughTheService() all belong to this date.
    setQuestionClock(DateTime::local(2025, 3, 5, 10));
    ToastUtil::install(toasts);
    ui.window.resize(420, 760);
  }
  void TearDown() override {
    // The widgets go first, while the toasts, the clock and the database they may use are still in
    // place. The base closes up last.
    if (HasFailure()) ui.snapshot(std::string("daily_challenge_") + testName() + "-failed.png");
    clearChildren(ui.root);
    ui.settle();
    ToastUtil::install(nullptr);
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }
  static std::string testName() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  DailyChallengeState::Deps deps() {
    return {.service = service,
            .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
            .toastInfo = [](const std::string& t) { ToastUtil::info(t); }};
  }
  DailyChallengePage& openPage() {
    // Each call builds a new state over the same service, so a page opened after an answer can
    // know of it only from what the service has stored.
    auto* page = Gtk::make_managed<DailyChallengePage>(DailyChallengeState::create(deps()), router);
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
    return *page;
  }
  ChallengeBarMark markOf(const std::string& prefix, int i) {
    auto* bar = dynamic_cast<ChallengeOptionBar*>(ui.find(prefix + "_" + std::to_string(i)));
    // A bar that is not on screen also reads as none, the same as a bar without a mark.
    return bar ? bar->mark() : ChallengeBarMark::none;
  }
  std::vector<std::string> ledgerRows() {
    std::vector<std::string> out;
    // Sorted by rowid to give the order of insertion. Each row becomes the reason, the change and
    // the new balance, so one string comparison checks all three.
    for (const auto& r : db->userCowDungLogs().select(R"(ORDER BY "rowid")"))
      out.push_back(r.reason + " " + std::to_string(r.delta) + " " + std::to_string(r.cowDung));
    return out;
  }
  // Answers without any page and waits for the submission to finish. No toast is shown on this
  // path, so a test that starts here can expect the recorder to stay empty.
  void answerThroughTheService() {
    ASSERT_EQ(service.getTodayChallenge().id, "tip_ai_assistant");
    ASSERT_TRUE(test::runUntilComplete(service.submitAnswer("tip_ai_assistant", 0)).isCorrect);
  }

  test::PrefsHome prefsHome;
  // The ledger asks for the database when it needs it, because the fixture's members are built
  // before SetUp() has run.
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::shared_ptr<User> user;
  // The service keeps a pointer to the ledger, which is therefore declared above it. The user is
  // also looked up on each call, since it is still null when the service is built.
  FeatureChallengeService service{{.currentUser = [this] { return user; }, .ledger = &ledger}};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  AppRouter router;
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window, {.afterClick = test::AfterClick::nothing}};
};

// Both places name their options alike, a prefix and an index, so markOf() can read the page's
// bars and the card's.
constexpr const char* kPageOption = "e2e_daily_challenge_option";
constexpr const char* kCardOption = "e2e_daily_tip_option";
const std::string kSuccess = "回答正确！获得 1 颗智慧果 🍒";

TEST_F(DailyChallengeUiTest, AWrongTapThenTheRightOneMovesTheMarkAndPaysOnce) {
  openPage();
  ui.snapshot("daily_challenge_before.png");
  EXPECT_EQ(test::labelText(ui.window, "e2e_page_title"), "每日一问");
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_challenge_question"),
            "在单词详情页，想要向 AI 提问单词的生僻用法、辨析或例句造句，需要怎么做？");
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_challenge_option_letter_2"), "C");
  EXPECT_EQ(ui.find("e2e_daily_challenge_seal"), nullptr);
  EXPECT_EQ(ui.find("e2e_daily_challenge_tip"), nullptr);
  EXPECT_GE(ui.find("e2e_daily_challenge_option_0")->get_allocated_height(), 68);

  screen.click("e2e_daily_challenge_option_2");
  ui.settle();
  EXPECT_EQ(markOf(kPageOption, 2), ChallengeBarMark::wrong);
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"不对哦，再试一次～答案就在其中"});
  EXPECT_TRUE(ledgerRows().empty()) << "a wrong pick never reaches the service";
  EXPECT_FALSE(service.hasAnsweredToday());

  screen.click("e2e_daily_challenge_option_0");
  // The right answer is stored asynchronously, so the test waits for the seal and not just for the
  // window to settle. The wrong pick above needed no such wait because it stays on the page.
  test::iterateUntil([&] { return ui.find("e2e_daily_challenge_seal") != nullptr; }, 5s);
  ui.settle();
  ui.snapshot("daily_challenge_after.png");
  EXPECT_EQ(markOf(kPageOption, 2), ChallengeBarMark::none);
  EXPECT_EQ(markOf(kPageOption, 0), ChallengeBarMark::right);
  EXPECT_NE(ui.find("e2e_daily_challenge_option_plus_0"), nullptr);
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{kSuccess});
  EXPECT_EQ(ledgerRows(), std::vector<std::string>{"完成功能秘籍挑战「单词详情页 AI 助教」 1 8"});
  EXPECT_EQ(service.getAnswerHistory().size(), 1u);
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_challenge_tip_title"), "单词详情页 AI 助教");
  EXPECT_NE(ui.find("e2e_daily_challenge_tip_text"), nullptr);

  // once answered, nothing counts
  screen.click("e2e_daily_challenge_option_1");
  ui.settle();
  EXPECT_EQ(markOf(kPageOption, 1), ChallengeBarMark::none);
  // One toast for the wrong pick and one for the right answer. The tap after the seal must add no
  // third.
  EXPECT_EQ(toasts->shown.size(), 2u);
}

TEST_F(DailyChallengeUiTest, TwoQuickTapsOnTheRightOptionSubmitOnce) {
  openPage();
  screen.click("e2e_daily_challenge_option_0");
  // The second tap follows with no wait between, so it can arrive while the first submission is
  // still under way. One toast, one ledger row and one history row show that it was dropped.
  screen.click("e2e_daily_challenge_option_0");
  test::iterateUntil([&] { return !toasts->shown.empty(); }, 5s);
  ui.settle();
  EXPECT_EQ(toasts->texts(), std::vector<std::string>{kSuccess});
  EXPECT_EQ(ledgerRows().size(), 1u);
  EXPECT_EQ(service.getAnswerHistory().size(), 1u);
}

TEST_F(DailyChallengeUiTest, OpeningAfterTodaysAnswerShowsTheSealTheRightOptionAndTheTip) {
  answerThroughTheService();
  auto& page = openPage();
  ui.snapshot("daily_challenge_reopened.png");
  EXPECT_TRUE(page.state().answered());
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_challenge_seal_text"), "已答题");
  EXPECT_EQ(markOf(kPageOption, 0), ChallengeBarMark::right);
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_challenge_option_plus_0"), "+1");
  EXPECT_NE(ui.find("e2e_daily_challenge_tip"), nullptr);
  // Both a wrong and the right option are tapped: the first must get no mark, the second must pay
  // nothing again.
  for (const char* option : {"e2e_daily_challenge_option_1", "e2e_daily_challenge_option_0"}) screen.click(option);
  ui.settle();
  EXPECT_EQ(markOf(kPageOption, 1), ChallengeBarMark::none);
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_EQ(ledgerRows().size(), 1u);
}

TEST_F(DailyChallengeUiTest, TheHistoryButtonOpensTheHistoryWhichListsTheAnswers) {
  openPage();
  EXPECT_EQ(ui.find("e2e_daily_challenge_history")->get_tooltip_text(), "答题历史");
  screen.click("e2e_daily_challenge_history");
  ui.settle();
  EXPECT_EQ(router.currentLocation(), "答题历史");
  // The router only records where it went; the test hosts the pages itself. The question page is
  // taken out so that the history page stands alone in the window.
  clearChildren(ui.root);

  {
    auto* empty = Gtk::make_managed<DailyChallengeHistoryPage>(service);
    ui.root.pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
    EXPECT_EQ(test::labelText(ui.window, "e2e_history_empty_title"), "暂无答题记录");
    EXPECT_EQ(test::labelText(ui.window, "e2e_history_empty_hint"), "每天打卡后来答一题，轻松解锁智慧果");
    clearChildren(ui.root);
  }

  // Still the same day, so the question does not change, but the hour, minute and second have one
  // digit each. The listed time must pad them, as in 08:07:09.
  setQuestionClock(DateTime::local(2025, 3, 5, 8, 7, 9));
  answerThroughTheService();
  auto* history = Gtk::make_managed<DailyChallengeHistoryPage>(service);
  ui.root.pack_start(*history, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  ui.settle();
  ui.snapshot("daily_challenge_history.png");
  EXPECT_EQ(ui.find("e2e_history_empty_title"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_history_time_0"), "2025-03-05 08:07:09");
  EXPECT_EQ(test::labelText(ui.window, "e2e_history_fruit_0"), "+1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_history_question_0"),
            "在单词详情页，想要向 AI 提问单词的生僻用法、辨析或例句造句，需要怎么做？");
  EXPECT_EQ(DailyChallengeHistoryPage::formatTime(DateTime::local(2026, 12, 31, 23, 0, 5)), "2026-12-31 23:00:05");
}

TEST_F(DailyChallengeUiTest, TheCardCountsTheUnlockedTipsAndRunsItsActionOnceAfterTheToast) {
  // Notes how many toasts had been shown at each run of the action. The wrong pick makes the first
  // and success the second, so a list holding a single 2 proves both the order and that it ran
  // once.
  std::vector<std::size_t> toastsAtAnswer;
  auto* card = Gtk::make_managed<DailyTipChallengeCard>(
      DailyChallengeState::create(deps(), [&] { toastsAtAnswer.push_back(toasts->shown.size()); }), router, service);
  ui.root.pack_start(*card, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_tip_count"), "秘籍 0/43");
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_tip_reward"), "+1 智慧果");
  screen.click("e2e_daily_tip_option_1");
  ui.settle();
  EXPECT_EQ(markOf(kCardOption, 1), ChallengeBarMark::wrong);
  screen.click("e2e_daily_tip_option_0");
  // Waits for the action itself, the last effect of the answer, so the count, the marks and the
  // tip below are read after everything has changed.
  test::iterateUntil([&] { return !toastsAtAnswer.empty(); }, 5s);
  ui.settle();
  EXPECT_EQ(toastsAtAnswer, std::vector<std::size_t>{2}) << "once, after the success toast";
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{kSuccess});
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_tip_count"), "秘籍 1/43");
  EXPECT_EQ(ui.find("e2e_daily_tip_reward"), nullptr);
  EXPECT_EQ(markOf(kCardOption, 0), ChallengeBarMark::right);
  EXPECT_EQ(markOf(kCardOption, 1), ChallengeBarMark::none);
  EXPECT_NE(ui.find("e2e_daily_tip_tip"), nullptr);
  screen.click("e2e_daily_tip_option_0");
  ui.settle();
  EXPECT_EQ(toastsAtAnswer.size(), 1u);
  EXPECT_EQ(ledgerRows().size(), 1u);

  screen.click("e2e_daily_tip_handbook");
  ui.settle();
  EXPECT_EQ(router.currentLocation(), "/feature_handbook");
}

// The finish screen opens the card in its dialog; the question page took today's answer before.
class FinishChallengeCardTest : public DailyChallengeUiTest, protected test::FinishFakes {
 protected:
  void SetUp() override {
    // The base must run first because the card made by the factory below uses its service, router
    // and toasts.
    DailyChallengeUiTest::SetUp();
    ui.window.resize(1280, 720);
    // The factory is a static member and captures this fixture, so TearDown has to empty it before
    // the fixture is gone.
    FinishPageWidgets::dailyChallengeCard = [this](std::function<void()> onRightAnswer) -> Gtk::Widget* {
      // Wraps the finish screen's own callback to count its runs and still passes the call on, so
      // the screen behaves as it would without the counter.
      auto counted = [this, onRightAnswer = std::move(onRightAnswer)] {
        ++answeredRuns;
        onRightAnswer();
      };
      return Gtk::make_managed<DailyTipChallengeCard>(DailyChallengeState::create(deps(), counted), router, service);
    };
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot("finish_daily_tip_card-failed.png");
    // The finish page was given the scheduler and the router, so it is removed while both still
    // exist, and before the factory is emptied. The base then finds the root already clear.
    clearChildren(ui.root);
    ui.settle();
    FinishPageWidgets::dailyChallengeCard = {};
    DailyChallengeUiTest::TearDown();
  }
  test::FakeScheduler scheduler;
  int answeredRuns = 0;
};

// The widget's rectangle in the window's coordinates.
Gdk::Rectangle inWindow(Gtk::Widget& w, Gtk::Window& window) {
  int x = 0, y = 0;
  w.translate_coordinates(window, 0, 0, x, y);
  return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
}
bool inside(const Gdk::Rectangle& inner, const Gdk::Rectangle& outer) {
  // Touching edges count as inside. An option at y 100 with height 68 ends at 168 and fits a
  // dialog that reaches 168, but not one that ends at 167.
  return inner.get_x() >= outer.get_x() && inner.get_y() >= outer.get_y() &&
         inner.get_x() + inner.get_width() <= outer.get_x() + outer.get_width() &&
         inner.get_y() + inner.get_height() <= outer.get_y() + outer.get_height();
}

TEST_F(FinishChallengeCardTest, TheDialogShowsTheQuestionAndEveryOptionWholeOnA1280By720Window) {
  auto* page = Gtk::make_managed<FinishPage>(FinishPageState::create({}, router, collaborators(), scheduler));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  // Loaded data alone is not enough: the loading widget must also have left the window before the
  // button can be clicked.
  test::iterateUntil([&] { return page->state().isLoaded() && !ui.find("e2e_finish_loading"); }, 10s);
  ui.settle();
  screen.click("finish_daily_challenge_btn");
  test::iterateUntil([&] { return ui.find("e2e_daily_tip_card") != nullptr; }, 5s);
  ui.settle();
  ui.snapshot("finish_daily_tip_card_unanswered.png");
  Gtk::Widget* dialog = ui.find("e2e_finish_challenge_dialog");
  ASSERT_TRUE(dialog);
  const Gdk::Rectangle window(0, 0, ui.window.get_allocated_width(), ui.window.get_allocated_height());
  // The dialog and its options are both measured in the window's coordinates, so their rectangles
  // can be compared directly. An option cut off or scrolled below the dialog's edge fails the
  // check.
  const Gdk::Rectangle shown = inWindow(*dialog, ui.window);
  EXPECT_TRUE(inside(shown, window));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Gtk::Widget* option = ui.find(std::string(kCardOption) + "_" + std::to_string(i));
    ASSERT_TRUE(option);
    const auto r = inWindow(*option, ui.window);
    EXPECT_TRUE(inside(r, shown)) << "option at " << r.get_y() << "+" << r.get_height() << " in a dialog of "
                                  << shown.get_y() << "+" << shown.get_height();
  }
  // And the last one takes a tap where it is drawn.
  screen.click(std::string(kCardOption) + "_2");
  ui.settle();
  EXPECT_EQ(markOf(kCardOption, 2), ChallengeBarMark::wrong);
}

TEST_F(FinishChallengeCardTest, AQuestionAnsweredOnThePageShowsAsAnsweredAndPaysNothingMore) {
  answerThroughTheService();
  // The finish fakes hold a user of their own, apart from the one the service pays, so the new
  // balance of 7 + 1 is set by hand. The name is qualified because both base classes have a user.
  FinishFakes::user->cowDung = 8;
  auto* page = Gtk::make_managed<FinishPage>(FinishPageState::create({}, router, collaborators(), scheduler));
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  test::iterateUntil([&] { return page->state().isLoaded() && !ui.find("e2e_finish_loading"); }, 10s);
  ui.settle();
  ASSERT_NE(ui.find("finish_daily_challenge_btn"), nullptr);
  ui.settle();
  screen.click("finish_daily_challenge_btn");
  test::iterateUntil([&] { return ui.find("e2e_daily_tip_card") != nullptr; }, 5s);
  ui.settle();
  ui.snapshot("finish_daily_tip_card_dialog.png");
  ASSERT_NE(ui.find("e2e_finish_challenge_dialog"), nullptr);
  EXPECT_EQ(ui.find("e2e_daily_tip_reward"), nullptr);
  EXPECT_EQ(markOf(kCardOption, 0), ChallengeBarMark::right);
  EXPECT_NE(ui.find("e2e_daily_tip_tip"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_daily_tip_count"), "秘籍 1/43");
  screen.click("e2e_daily_tip_option_0");
  ui.settle();
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_EQ(ledgerRows().size(), 1u);
  // The answer was given before the card existed, so neither opening it nor tapping the right
  // option may run the finish screen's callback.
  EXPECT_EQ(answeredRuns, 0);
}

}  // namespace
}  // namespace vokra
