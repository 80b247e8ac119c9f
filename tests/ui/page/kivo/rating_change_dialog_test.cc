// The rating change dialog and the learning history over a real study session: the checked grade
// right after an answer and on a stored one, a choice closes the dialog and re-grades (also the
// checked grade), the reason's grade words in the style's colours, and the history read afresh.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/dialogs/rating_change_dialog.h"
#include "app/widget/dialog_kit.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/meaning_items.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The rows of the dialog, 1 to 4.
constexpr const char* kRatingRowNames[] = {"忘记", "模糊", "良好", "轻松"};

class RatingChangeDialogTest : public test::KivoFixture {
 protected:
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (dialog) dialog->close();
    dialog.reset();
    ui.settle();
    dialogs.reset();
    KivoFixture::TearDown();
  }
  KivoNotifier& sessionOnApple(bool newWord = true) {
    stepOverride = ThreeGroupConfig{.check = "Ch2En", .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
    auto r = wordResult("apple");
    r.learningWord->isTodayNewWord = newWord;
    r.learningWord->word.meaningItems = std::vector<MeaningItemVo>{test::meaningItem("n.", "苹果")};
    auto& n = loaded({ok(std::move(r))});
    session = &n;
    dialogs = std::make_unique<KivoPageStateDialogs>(n, pageLifetime.token());
    return n;
  }
  void answer(KivoNotifier& n) {
    n.meaningController().setText("apple");
    clockScheduler->advance(150);
    ASSERT_TRUE(n.hasUnsubmittedAnswer());
  }
  // Opens the learning history; `closed` turns true when the dialog has gone.
  void openHistory(bool& closed) {
    engine::startTask(
        [](KivoPageStateDialogs& d, bool& closed) -> Task<void> {
          co_await d.showLearningHistoryDialog();
          closed = true;
        }(*dialogs, closed),
        [](std::exception_ptr) {});
  }
  void open() {
    dialog = dialogs->showRatingModifyDialog();
    ui.settle();
  }
  // The grade rows that carry the check mark (1 to 4).
  std::vector<int> checkedRows() {
    std::vector<int> out;
    for (int r = 1; r <= 4; ++r) {
      Gtk::Widget* row = ui.find("e2e_rating_row_" + std::to_string(r));
      if (row && test::DialogTestWindow::find(*row, "e2e_rating_row_check")) out.push_back(r);
    }
    return out;
  }
  std::string reasonMarkup() {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find("e2e_rating_dialog_reason"));
    return l ? std::string(l->get_label()) : "<none>";
  }
  // Chooses a row and lets the dialog close and the session re-grade.
  void choose(int row) {
    const std::size_t replayed = source.regraded.size();
    ASSERT_TRUE(ui.tap("e2e_rating_row_" + std::to_string(row)));
    test::iterateUntil([&] { return !dialog->isOpen() && ui.find("e2e_rating_modify_dialog") == nullptr; }, 5s);
    for (int i = 0; i < 20; ++i) clockScheduler->advance(5);
    // The session re-grades: the answer on screen takes the manual reason, or a stored grade is replayed.
    const std::string reason = std::string("手动修正本次评分: ") + kRatingRowNames[row - 1];
    test::iterateUntil(
        [&] { return session->state().lastFsrsRatingReason == reason || source.regraded.size() > replayed; }, 5s);
  }

  test::DialogTestWindow ui;
  KivoNotifier* session = nullptr;
  engine::Lifetime pageLifetime;  // the page the dialogs belong to
  std::unique_ptr<KivoPageStateDialogs> dialogs;
  std::shared_ptr<GeneralDialog> dialog;
};

TEST_F(RatingChangeDialogTest, RightAfterAnAnswerTheGradeJustGivenIsChecked) {
  auto& n = sessionOnApple();
  answer(n);
  ASSERT_EQ(n.state().lastFsrsRating, FsrsRating::easy);
  open();
  ui.snapshot("rating-change-pending.png");
  ASSERT_NE(ui.find("e2e_rating_modify_dialog"), nullptr);
  for (const char* t : {"修改评分", "评分影响该单词今后的复习频率。如果自动评分不合实际，可手动修正", "忘记", "模糊", "良好", "轻松"})
    EXPECT_TRUE(ui.showsText(t)) << t;
  EXPECT_EQ(checkedRows(), std::vector<int>{4});

  // The checked grade chosen again still goes to the session.
  choose(4);
  EXPECT_FALSE(dialog->isOpen());
  EXPECT_EQ(ui.find("e2e_rating_modify_dialog"), nullptr);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "手动修正本次评分: 轻松");

  open();
  choose(3);
  EXPECT_EQ(n.state().lastFsrsRating, FsrsRating::good);
  EXPECT_EQ(n.acceptedAnswer()->rating, FsrsRating::good);
  EXPECT_EQ(n.state().lastFsrsRatingReason, "手动修正本次评分: 良好");

  // Reopened: good is checked and the reason shows 良好 in the good colour of the style.
  open();
  EXPECT_EQ(checkedRows(), std::vector<int>{3});
  EXPECT_NE(reasonMarkup().find("手动修正本次评分: <span foreground=\"#18BA7C\">良好</span>"), std::string::npos)
      << reasonMarkup();
  ui.snapshot("rating-change-reason-light.png");
  dialog->close();
  ui.settle();
  for (AppThemeStyle style : {AppThemeStyle::twilight, AppThemeStyle::midnight}) {
    SCOPED_TRACE(style.code());
    DarkMode::instance().setThemeStyle(style);
    open();
    EXPECT_NE(reasonMarkup().find("<span foreground=\"#2CD88F\">良好</span>"), std::string::npos) << reasonMarkup();
    auto* label = dynamic_cast<Gtk::Label*>(
        test::DialogTestWindow::find(*ui.find("e2e_rating_row_1"), "e2e_rating_row_label"));
    ASSERT_NE(label, nullptr);
    const auto c = label->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
    EXPECT_NEAR(c.get_red(), 0xFF / 255.0, 0.01) << "忘记 in #FF7E6C";
    EXPECT_NEAR(c.get_green(), 0x7E / 255.0, 0.01);
    if (style == AppThemeStyle::midnight) ui.snapshot("rating-change-reason-midnight.png");
    dialog->close();
    ui.settle();
  }
}

TEST_F(RatingChangeDialogTest, OnAStoredGradeTodaysGradeIsChecked) {
  db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w-apple", .addDay = 1, .addTime = test::kKivoT0,
                                          .learningOrder = 1, .stability = 3, .difficulty = 5, .reps = 3,
                                          .lapses = 1, .state = 2, .isTodayNewWord = false, .learnedTimes = 3,
                                          .createTime = test::kKivoT0});
  db->learningLogs().insert(LearningLog{.id = "old", .userId = "u1", .wordId = "w-apple", .rating = 2,
                                        .stability = 2, .difficulty = 5, .elapsedDays = 0, .scheduledDays = 2,
                                        .createTime = DateTime::local(2026, 12, 12, 9, 5)});
  db->learningLogs().insert(LearningLog{.id = "t1", .userId = "u1", .wordId = "w-apple", .rating = 3,
                                        .stability = 3, .difficulty = 5, .elapsedDays = 3, .scheduledDays = 3,
                                        .createTime = DateTime::local(2026, 12, 15, 8, 0)});
  auto& n = sessionOnApple(false);
  ASSERT_EQ(n.state().todayLatestRating, FsrsRating::good);
  ASSERT_FALSE(n.hasUnsubmittedAnswer());
  open();
  EXPECT_EQ(checkedRows(), std::vector<int>{3});
  EXPECT_EQ(ui.find("e2e_rating_dialog_reason"), nullptr) << "no reason, no reason box";
  choose(2);
  ASSERT_EQ(source.regraded.size(), 1u) << "the stored grade was replayed";
  EXPECT_EQ(source.regraded[0].rating, FsrsRating::hard);

  // The history is read afresh: both logs, newest first.
  bool closed = false;
  openHistory(closed);
  ui.settle();
  ui.snapshot("learning-history.png");
  ASSERT_NE(ui.find("e2e_learning_history_dialog"), nullptr);
  EXPECT_TRUE(ui.showsText("2026-12-15 08:00"));
  EXPECT_TRUE(ui.showsText("2026-12-12 09:05"));
  EXPECT_FALSE(closed);
  ASSERT_TRUE(ui.tapButton("关闭"));
  test::iterateUntil([&] { return closed; }, 2s);
  EXPECT_TRUE(closed);
}

TEST_F(RatingChangeDialogTest, ANeverGradedWordHasNoHistoryAndNoCheckedGrade) {
  auto& n = sessionOnApple();
  ASSERT_FALSE(n.state().lastFsrsRating);
  open();
  EXPECT_TRUE(checkedRows().empty());
  dialog->close();
  ui.settle();

  bool closed = false;
  openHistory(closed);
  ui.settle();
  EXPECT_TRUE(ui.showsText("记忆历史"));
  EXPECT_TRUE(ui.showsText("暂无记忆历史"));
  ASSERT_TRUE(ui.tapButton("关闭"));
  test::iterateUntil([&] { return closed; }, 2s);

  // A page gone while the history is read opens nothing.
  pageLifetime.end();
  closed = false;
  engine::startTask(
      [](KivoPageStateDialogs& d, bool& closed) -> Task<void> {
        co_await d.showLearningHistoryDialog();
        closed = true;
      }(*dialogs, closed),
      [](std::exception_ptr) {});
  test::iterateUntil([&] { return closed; }, 2s);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_learning_history_dialog"), nullptr);
}

}  // namespace
}  // namespace vokra
