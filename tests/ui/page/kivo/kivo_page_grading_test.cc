// The grading panel of the study page over the real session engine: the three answer buttons with
// their names, when 下一词 shows and works, the wide and narrow rows, the rating colours of both theme
// columns (pixel samples), and the FSRS line after an answer, once stored and before any grade.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/kivo_bottom_buttons.h"
#include "app/page/kivo/widgets/kivo_fsrs_panel.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

using test::KivoUiFixture;

FSRSItem scheduledIn(std::int64_t days) {
  FSRSItem item;
  item.scheduledDays = days;
  return item;
}

class KivoPageGradingTest : public KivoUiFixture {
 protected:
  void openWord(const std::string& spell = "apple", std::int64_t stepIndex = 0) {
    source.script.push_back(ok(wordResult(spell, stepIndex)));
    openPage();
    // 不认识 and 再学学 wake up shortly after the word shows.
    EXPECT_TRUE(pumpUntil([&] { return notifier->state().buttonsEnabled; }));
    settle();
  }
};

TEST_F(KivoPageGradingTest, NextWordShowsOnceTheAnswerIsSeenAndWaitsDuringAFetch) {
  openWord();
  EXPECT_NE(find("e2e_study_dont_know"), nullptr);
  EXPECT_NE(find("e2e_study_again"), nullptr);
  EXPECT_EQ(find("e2e_study_next_word"), nullptr) << "not before the answer is seen";
  snapshot("kivo_page_answering.png");

  show({.canLeaveCurrWord = true});
  EXPECT_EQ(find("e2e_study_next_word"), nullptr) << "leaving is allowed but the answer was not seen";
  show({.hasFinishedAnswering = true, .canLeaveCurrWord = true});
  auto* next = find("e2e_study_next_word");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->is_sensitive());
  snapshot("kivo_page_answer_seen.png");

  show({.isGettingNextWord = true});
  next = find("e2e_study_next_word");
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->is_sensitive()) << "disabled while the engine fetches";

  // 不认识 and 再学学 follow buttonsEnabled; 下一词 does not.
  show({.isGettingNextWord = false, .buttonsEnabled = false});
  EXPECT_FALSE(find("e2e_study_dont_know")->is_sensitive());
  EXPECT_FALSE(find("e2e_study_again")->is_sensitive());
  EXPECT_TRUE(find("e2e_study_next_word")->is_sensitive());
}

TEST_F(KivoPageGradingTest, NextWordSubmitsTheGradeWithTheFetch) {
  openWord();
  source.script.push_back(ok(wordResult("pear")));
  notifier->acceptAnswer(FsrsRating::good);
  show({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .lastFsrsRating = FsrsRating::good});
  const auto before = source.calls.size();
  ASSERT_TRUE(click("e2e_study_next_word"));
  ASSERT_TRUE(pumpUntil([&] { return source.calls.size() > before; }));
  EXPECT_EQ(source.calls.back().fsrsRating, FsrsRating::good);
}

TEST_F(KivoPageGradingTest, RowIsWideFrom560PixelsOn) {
  EXPECT_TRUE(KivoGradingPanel::useWideRow(560));
  EXPECT_FALSE(KivoGradingPanel::useWideRow(559));
  openWord();
  // The row keeps 16 px from both sides of the panel: a panel of 592 px leaves 560 for the row.
  const int offset = ui.window.get_allocated_width() - find("kivo_grading_panel")->get_allocated_width();
  for (auto [rowWidth, wide] : {std::pair{560, true}, std::pair{559, false}, std::pair{560, true}}) {
    ui.window.resize(rowWidth + 32 + offset, 820);
    settle();
    settle();
    ASSERT_EQ(find("kivo_grading_panel")->get_allocated_width(), rowWidth + 32);
    EXPECT_EQ(find("kivo_wide_row") != nullptr, wide) << rowWidth;
    EXPECT_EQ(find("kivo_narrow_row") != nullptr, !wide) << rowWidth;
    if (!wide) snapshot("kivo_page_narrow_row.png");
  }
}

TEST_F(KivoPageGradingTest, WideRowKeepsThePlaceOfAHiddenNextWord) {
  openWord();
  auto* row = dynamic_cast<Gtk::Box*>(find("kivo_wide_row"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(find("e2e_study_next_word"), nullptr) << "neither placeholder can be found";
  const auto children = row->get_children();
  ASSERT_EQ(children.size(), 9u);
  for (Gtk::Widget* placeholder : {children[1], children[7]}) {
    EXPECT_EQ(placeholder->get_opacity(), 0.0);
    EXPECT_FALSE(placeholder->is_sensitive());
    EXPECT_GT(placeholder->get_allocated_width(), 20);
  }
  int x = 0, y = 0;
  find("e2e_study_dont_know")->translate_coordinates(*row, 0, 0, x, y);
  EXPECT_EQ(x, 12 + children[1]->get_allocated_width() + 20);
}

TEST_F(KivoPageGradingTest, RatingColoursFollowTheGradeAndTheTheme) {
  openWord();
  EXPECT_EQ(accentOf("e2e_study_dont_know"), 0xD32F2Fu);
  EXPECT_EQ(accentOf("e2e_study_again"), 0x18BA7Cu) << "without a grade 再学学 keeps good";
  show({.lastFsrsRating = FsrsRating::hard});
  EXPECT_EQ(accentOf("e2e_study_again"), 0xD97706u);
  snapshot("kivo_page_hard_grade.png");

  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  settle();
  EXPECT_TRUE(page->state().isDarkMode());
  EXPECT_EQ(accentOf("e2e_study_dont_know"), 0xFF7E6Cu);
  EXPECT_EQ(accentOf("e2e_study_again"), 0xFBBF24u);
  snapshot("kivo_page_midnight.png");
}

TEST_F(KivoPageGradingTest, FsrsLineAfterAFirstStepAnswerAndOnceStored) {
  openWord();
  EXPECT_EQ(page->state().notifier().state().currentGetWordResult->stepIndex, 0);
  notifier->acceptAnswer(FsrsRating::good);
  show({.hasFinishedAnswering = true, .fsrsItem = scheduledIn(3), .lastFsrsRating = FsrsRating::good});
  const std::string line = textOf("kivo_fsrs_panel");
  EXPECT_NE(line.find("测评结果: 良好"), std::string::npos) << line;
  EXPECT_NE(line.find("下次复习: 3天后"), std::string::npos) << line;
  snapshot("kivo_page_fsrs_result.png");

  notifier->acceptAnswer(FsrsRating::good, true, true);  // the grade is stored
  page->state().updateUI({}, "test");
  settle();
  EXPECT_NE(textOf("kivo_fsrs_panel").find("当前评分: 良好"), std::string::npos) << textOf("kivo_fsrs_panel");
}

TEST_F(KivoPageGradingTest, GradeTapOpensTheRatingDialog) {
  int opened = 0;
  hooks.showRatingModifyDialog = [&](KivoPageState&) { ++opened; };
  openWord();
  notifier->acceptAnswer(FsrsRating::hard);
  show({.hasFinishedAnswering = true, .fsrsItem = scheduledIn(1), .lastFsrsRating = FsrsRating::hard});
  ASSERT_TRUE(dynamic_cast<Gtk::EventBox*>(find("kivo_fsrs_grade")));
  ASSERT_TRUE(ui.tap("kivo_fsrs_grade"));
  settle();
  EXPECT_EQ(opened, 1);
}

// The panel's forms, from the state alone.
TEST(KivoFsrsPanelPieces, Forms) {
  auto withWord = [](KivoState s, std::int64_t stepIndex) {
    auto word = std::make_shared<WordVo>();
    word->id = "w-apple";
    auto result = std::make_shared<GetWordResult>();
    result->stepIndex = stepIndex;
    s.currentGetWordResult = result;
    s.word = word;
    s.wordWrapper = std::make_shared<WordWrapper>(word);
    return s;
  };
  LearningLog log;
  log.rating = 2;
  log.scheduledDays = 6;
  struct Case {
    std::string name;
    KivoState state;
    bool unsubmitted;
    std::optional<std::vector<LearningLog>> logs;
    std::string text;
  };
  KivoState base;
  KivoState answered = base;
  answered.hasFinishedAnswering = true;
  answered.lastFsrsRating = FsrsRating::good;
  answered.fsrsItem = scheduledIn(3);
  KivoState later = answered;
  KivoState retry = withWord(base, 2);
  retry.isGroupStepRetry = true;
  retry.hasFinishedAnswering = true;
  retry.fsrsItem = scheduledIn(3);
  KivoState settledNoItem = withWord(base, 0);
  settledNoItem.hasFinishedAnswering = true;
  KivoState latestToday = withWord(base, 1);
  latestToday.todayLatestRating = FsrsRating::easy;
  latestToday.todayLatestScheduledDays = 9;
  const std::vector<Case> cases = {
      {"first step, unsubmitted", withWord(answered, 0), true, std::vector<LearningLog>{}, "测评结果: 良好 · 下次复习: 3天后"},
      {"later step, unsubmitted", withWord(later, 2), true, std::vector<LearningLog>{}, "本次评分: 良好 · 下次复习: 3天后"},
      {"stored", withWord(answered, 0), false, std::vector<LearningLog>{}, "当前评分: 良好 · 下次复习: 3天后"},
      {"not answered, first step", withWord(base, 0), false, std::vector<LearningLog>{}, ""},
      {"retry shows history", retry, false, std::vector<LearningLog>{}, "测评中 | 下次复习: --天后"},
      {"settled without item", settledNoItem, false, std::nullopt, "测评中 · 下次复习: --天后"},
      {"newest log", withWord(base, 1), false, std::vector<LearningLog>{log}, "当前评分: 模糊 | 下次复习: 6天后 ⟲1"},
      {"today's latest, no logs", latestToday, false, std::vector<LearningLog>{}, "当前评分: 轻松 | 下次复习: 9天后"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kivoFsrsPanelText(kivoFsrsPanelPieces(c.state, c.unsubmitted, c.logs)), c.text) << c.name;
  // Nothing is tappable without any grade.
  for (const auto& p : kivoFsrsPanelPieces(retry, false, std::vector<LearningLog>{})) EXPECT_FALSE(p.tappable);
}

}  // namespace
}  // namespace vokra
