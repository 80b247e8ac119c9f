// The bottom controls of the study page over the real session engine and its answer card: the three
// answer buttons with their names, when 下一词 shows and works, the wide and narrow rows under the card,
// the rating colours of both theme columns (pixel samples), and the FSRS line at the card's foot after
// an answer, once stored and before any grade: its text in one run, its dashed underline, its fit.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/kivo_page_parts.h"
#include "app/page/kivo/widgets/kivo_bottom_buttons.h"
#include "app/page/kivo/widgets/kivo_fsrs_panel.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

using test::KivoUiFixture;

// The days are the one field the tests set, since they decide the 下次复习 text; the rest of the item
// keeps its defaults.
FSRSItem scheduledIn(std::int64_t days) {
  FSRSItem item;
  item.scheduledDays = days;
  return item;
}

// A shown label under `from` whose text is `text`.
Gtk::Label* fsrsLabelReading(Gtk::Widget& from, const std::string& text) {
  // A label that is not mapped does not count, so a text that exists in a hidden widget is not
  // taken for one on screen.
  if (auto* l = dynamic_cast<Gtk::Label*>(&from); l && l->get_mapped() && l->get_text() == text) return l;
  // Searches the children depth first and stops at the first match; a tree without one gives null.
  if (auto* c = dynamic_cast<Gtk::Container*>(&from))
    for (Gtk::Widget* child : c->get_children())
      if (Gtk::Label* l = fsrsLabelReading(*child, text)) return l;
  return nullptr;
}

// Separate stretches of drawn pixels in row `y` of a surface.
int inkStretches(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int y) {
  // Steps by the stride and not by width times four, because cairo may pad the rows. The row must
  // lie within the surface.
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  int stretches = 0;
  bool inInk = false;
  for (int x = 0; x < surface->get_width(); ++x) {
    // The fourth byte of an ARGB32 pixel is its alpha on a little-endian machine. Values up to 64
    // of 255 count as empty, so faint smoothing at the edge of a stroke does not join two dashes.
    const bool ink = row[x * 4 + 3] > 64;  // alpha
    // Counts the changes from empty to drawn: alphas 0, 255, 255, 0, 255 give 2. A solid line
    // therefore counts as 1 however long it is.
    if (ink && !inInk) ++stretches;
    inInk = ink;
  }
  return stretches;
}

// Opens the study page with the real answer card and grading controls. openWord() brings a word up
// to the point where its buttons work; the tests then set state fields with show(), or grade
// through the notifier, and look at the widgets that result.
class KivoPageGradingTest : public KivoUiFixture {
 protected:
  void SetUp() override {
    KivoUiFixture::SetUp();
    // The parts are installed before the answer region is fetched, so the fixture picks up the
    // real card. It takes that one region and leaves its other ones as they are.
    installKivoPageParts();
    regions.answer = kivoPageRegions().answer;
  }
  void openWord(const std::string& spell = "apple", std::int64_t stepIndex = 0) {
    // Queued before the page opens, because opening it starts the fetch. stepIndex 0 is the first
    // step, which gives the FSRS line a wording of its own.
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
  // Both flags are needed: the check before has canLeaveCurrWord alone and finds no button.
  show({.hasFinishedAnswering = true, .canLeaveCurrWord = true});
  auto* next = find("e2e_study_next_word");
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->is_sensitive());
  snapshot("kivo_page_answer_seen.png");

  // Only the named field changes and the flags set before stay, so the button is still shown, but
  // disabled.
  show({.isGettingNextWord = true});
  // Looked up again, since the rebuild may have put a new widget in its place.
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
  // Gives the fetch behind 下一词 an answer to return.
  source.script.push_back(ok(wordResult("pear")));
  notifier->acceptAnswer(FsrsRating::good);
  show({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .lastFsrsRating = FsrsRating::good});
  // Loading the first word has already made a call, so the test waits for the count to grow before
  // it reads the last one.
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
  // Goes from wide to narrow and back, so the switch is tested in both directions across the
  // one-pixel limit.
  for (auto [rowWidth, wide] : {std::pair{560, true}, std::pair{559, false}, std::pair{560, true}}) {
    ui.window.resize(rowWidth + 32 + offset, 820);
    settle();
    // A second round leaves time for a layout change that the new width itself sets off.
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
  // The two stand in mirrored places, second from each end of the nine children. They are
  // transparent and insensitive instead of hidden, so they keep their width and the buttons do not
  // move when 下一词 appears.
  for (Gtk::Widget* placeholder : {children[1], children[7]}) {
    EXPECT_EQ(placeholder->get_opacity(), 0.0);
    EXPECT_FALSE(placeholder->is_sensitive());
    EXPECT_GT(placeholder->get_allocated_width(), 20);
  }
  int x = 0, y = 0;
  find("e2e_study_dont_know")->translate_coordinates(*row, 0, 0, x, y);
  // The button starts after 12 pixels, the placeholder and another 20: a placeholder 80 pixels
  // wide puts it at 112.
  EXPECT_EQ(x, 12 + children[1]->get_allocated_width() + 20);
}

TEST_F(KivoPageGradingTest, RatingColoursFollowTheGradeAndTheTheme) {
  openWord();
  EXPECT_EQ(accentOf("e2e_study_dont_know"), 0xD32F2Fu);
  EXPECT_EQ(accentOf("e2e_study_again"), 0x18BA7Cu) << "without a grade 再学学 keeps good";
  show({.lastFsrsRating = FsrsRating::hard});
  EXPECT_EQ(accentOf("e2e_study_again"), 0xD97706u);
  snapshot("kivo_page_hard_grade.png");

  // The grade stays at hard from the step before, so the second colour below is the dark
  // counterpart of D97706 and not that of good.
  DarkMode::instance().setThemeStyle(AppThemeStyle::midnight);
  settle();
  EXPECT_TRUE(page->state().isDarkMode());
  EXPECT_EQ(accentOf("e2e_study_dont_know"), 0xFF7E6Cu);
  EXPECT_EQ(accentOf("e2e_study_again"), 0xFBBF24u);
  snapshot("kivo_page_midnight.png");
}

TEST_F(KivoPageGradingTest, FsrsLineAfterAFirstStepAnswerAndOnceStored) {
  openWord();
  // Makes sure of the first step, because the wording depends on it: an unstored grade reads 测评结果
  // here but 本次评分 at a later step.
  EXPECT_EQ(page->state().notifier().state().currentGetWordResult->stepIndex, 0);
  notifier->acceptAnswer(FsrsRating::good);
  show({.hasFinishedAnswering = true, .fsrsItem = scheduledIn(3), .lastFsrsRating = FsrsRating::good});
  const std::string line = textOf("kivo_fsrs_panel");
  EXPECT_NE(line.find("测评结果: 良好"), std::string::npos) << line;
  EXPECT_NE(line.find("下次复习: 3天后"), std::string::npos) << line;
  // What takes no tap is one run of text, so its pieces stand as the text sets them.
  EXPECT_NE(fsrsLabelReading(*find("kivo_fsrs_panel"), " · 下次复习: 3天后"), nullptr);
  snapshot("kivo_page_fsrs_result.png");

  notifier->acceptAnswer(FsrsRating::good, true, true);  // the grade is stored
  // The page is refreshed by hand so that the line is built again from the stored grade; its label
  // then changes from 测评结果 to 当前评分.
  page->state().updateUI({}, "test");
  settle();
  EXPECT_NE(textOf("kivo_fsrs_panel").find("当前评分: 良好"), std::string::npos) << textOf("kivo_fsrs_panel");
}

TEST_F(KivoPageGradingTest, GradeTapOpensTheRatingDialog) {
  int opened = 0;
  // The hook is set before the page opens, so it is in place when the line is built.
  hooks.showRatingModifyDialog = [&](KivoPageState&) { ++opened; };
  openWord();
  notifier->acceptAnswer(FsrsRating::hard);
  show({.hasFinishedAnswering = true, .fsrsItem = scheduledIn(1), .lastFsrsRating = FsrsRating::hard});
  // The grade sits in an event box because a label has no window of its own to receive the tap.
  ASSERT_TRUE(dynamic_cast<Gtk::EventBox*>(find("kivo_fsrs_grade")));
  ASSERT_TRUE(ui.tap("kivo_fsrs_grade"));
  settle();
  EXPECT_EQ(opened, 1);
}

TEST_F(KivoPageGradingTest, TheButtonsStandUnderTheAnswerCardAndTheFsrsLineAtItsFoot) {
  openWord();
  Gtk::Widget* card = find("kivo_answer_area");
  Gtk::Widget* notKnow = find("e2e_study_dont_know");
  Gtk::Widget* line = find("kivo_fsrs_panel");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(notKnow, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->is_ancestor(*card));
  EXPECT_FALSE(notKnow->is_ancestor(*card));
  int x = 0, y = 0;
  notKnow->translate_coordinates(*card, 0, 0, x, y);
  // The button's top is measured from the top of the card, so a value of at least the card's
  // height means it starts below the card.
  EXPECT_GE(y, card->get_allocated_height()) << "under the card";
  // The width follows from the 16 pixels kept on each side: 600 - 32 = 568, which is over the
  // limit of 560.
  EXPECT_NE(find("kivo_wide_row"), nullptr) << "a page 600 px wide leaves 568 px for the row";
}

TEST_F(KivoPageGradingTest, TheLiveLineOfAStepWithoutAnswerButtonsOpensTheRatingDialog) {
  int opened = 0;
  hooks.showRatingModifyDialog = [&](KivoPageState&) { ++opened; };
  openWord();
  notifier->acceptAnswer(FsrsRating::hard);
  // A step name the page does not know, with the answer buttons off, puts the line into the
  // grading panel instead of at the foot of the card. The grade must still open the dialog from
  // there.
  show({.studyStep = "Mystery", .hasFinishedAnswering = true, .fsrsItem = scheduledIn(2),
        .lastFsrsRating = FsrsRating::hard, .showAnswerButtons = false});
  Gtk::Widget* grade = find("kivo_fsrs_grade");
  ASSERT_TRUE(dynamic_cast<Gtk::EventBox*>(grade));
  EXPECT_TRUE(grade->is_ancestor(*find("kivo_grading_panel"))) << "the line above the row";
  ASSERT_TRUE(ui.tap("kivo_fsrs_grade"));
  settle();
  EXPECT_EQ(opened, 1);
}

TEST_F(KivoPageGradingTest, ALoggedGradeIsUnderlinedWithDashesAndTheMarkOpensTheHistory) {
  int history = 0;
  hooks.showLearningHistoryDialog = [&](KivoPageState&) { ++history; };
  // Inserted before the page opens, so the word already has a history when its logs are read.
  // Rating 2 is the one shown as 模糊.
  db->learningLogs().insert(LearningLog{.id = "l1", .userId = "u1", .wordId = "w-apple", .rating = 2, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 1, .scheduledDays = 6,
                                        .createTime = AppClock::now()});
  openWord();
  // The history mark appears only after the logs have been read, so the label is not examined
  // before that.
  ASSERT_TRUE(pumpUntil([&] { return find("kivo_fsrs_history_mark") != nullptr; })) << textOf("kivo_fsrs_panel");
  settle();
  auto* box = dynamic_cast<Gtk::EventBox*>(find("kivo_fsrs_grade"));
  ASSERT_NE(box, nullptr);
  auto* label = dynamic_cast<Gtk::Label*>(box->get_child());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->get_text(), "当前评分: 模糊");
  const int h = label->get_allocated_height();
  // The label is drawn alone onto an empty, transparent surface, so each pixel with alpha comes
  // from its text or its underline.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, label->get_allocated_width(), h);
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(label->gobj()), cr->cobj());
  // Cairo asks for a flush before the pixels of a surface are read directly.
  surface->flush();
  // The lowest drawn row stands apart from the text and is broken into dashes.
  int lowest = h - 1;
  while (lowest > 0 && inkStretches(surface, lowest) == 0) --lowest;
  // The scan from the bottom ends at 0 if nothing was drawn, which fails here and also keeps the
  // row above within the surface.
  ASSERT_GT(lowest, 1);
  // The empty row directly above shows that the underline is one pixel high and does not touch the
  // letters.
  EXPECT_EQ(inkStretches(surface, lowest - 1), 0) << "a line under the text";
  // A solid underline would be a single stretch.
  EXPECT_GE(inkStretches(surface, lowest), 3) << "in dashes";
  snapshot("kivo_page_fsrs_history.png");

  ASSERT_TRUE(ui.tap("kivo_fsrs_history_mark"));
  settle();
  EXPECT_EQ(history, 1);
}

TEST_F(KivoPageGradingTest, ALineWiderThanItsPlaceIsScaledDownAsAWhole) {
  openWord();
  notifier->acceptAnswer(FsrsRating::good);
  show({.hasFinishedAnswering = true, .fsrsItem = scheduledIn(3), .lastFsrsRating = FsrsRating::good});
  // A window of its own lets the test set the line's width exactly, free of the page around it.
  // The line is owned by this window and goes with it, before the fixture takes down the session.
  Gtk::Window place;
  auto* line = Gtk::make_managed<KivoFsrsPanel>(*notifier, KivoFsrsPanelActions{}, [] { return false; });
  place.add(*line);
  place.show_all();
  settle();
  int minimum = 0, full = 0;
  // Measured before any squeeze, so full is the width the line wants at scale 1.
  line->get_preferred_width(minimum, full);
  EXPECT_EQ(minimum, 0) << "a narrow place does not widen the page";
  ASSERT_GT(full, 100);
  // For a full width of 300 these are 200 and 240, both too narrow for the line at full size.
  for (int width : {full * 2 / 3, full * 4 / 5}) {
    SCOPED_TRACE(width);
    place.resize(width, 40);
    ASSERT_TRUE(pumpUntil([&] { return line->get_allocated_width() == width; }));
    // The scale follows from the width just received and changes the size request in turn, so two
    // rounds are run before measuring.
    settle();
    settle();
    EXPECT_LT(line->scale(), 1.0);
    int natural = 0;
    line->get_preferred_width(minimum, natural);
    EXPECT_LE(natural, width) << "the whole line fits";
    // Together the two limits form a band: at a width of 200 the scaled line has to measure
    // between 160 and 200, so shrinking it far more than needed fails too.
    EXPECT_GE(natural, width * 4 / 5) << "and not much smaller than it must be";
  }
  place.resize(full + 40, 40);
  ASSERT_TRUE(pumpUntil([&] { return line->get_allocated_width() == full + 40; }));
  settle();
  settle();
  // The scale returns to exactly 1 and does not go beyond it, although 40 pixels are to spare.
  EXPECT_EQ(line->scale(), 1.0) << "room again: full size";
}

// The panel's forms, from the state alone.
TEST(KivoFsrsPanelPieces, Forms) {
  // Takes the state by value, so base and answered stay without a word and can be used for several
  // cases.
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
  // One row of the table: the inputs of kivoFsrsPanelPieces() and the text they must give. logs is
  // optional because no list at all is a different input from an empty list.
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
  // A retry that is finished but has no rating: the text shows 测评中 and no number of days, although
  // the item has 3.
  KivoState retry = withWord(base, 2);
  retry.isGroupStepRetry = true;
  retry.hasFinishedAnswering = true;
  retry.fsrsItem = scheduledIn(3);
  KivoState settledNoItem = withWord(base, 0);
  settledNoItem.hasFinishedAnswering = true;
  KivoState latestToday = withWord(base, 1);
  latestToday.todayLatestRating = FsrsRating::easy;
  latestToday.todayLatestScheduledDays = 9;
  // In these cases the lines about the current answer are joined with " · ", and those taken from
  // history, from today's latest rating or from a retry with " | ". The number after ⟲ matches the
  // count of logs, here 1.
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
  // The first number is the width the line wants, the second the room it gets. The scale is their
  // ratio, capped at 1: 200 in 300 stays 1, while 200 in 150 gives 150 / 200 = 0.75.
  EXPECT_EQ(kivoFsrsFitScale(200, 300), 1.0);
  EXPECT_EQ(kivoFsrsFitScale(200, 200), 1.0);
  EXPECT_EQ(kivoFsrsFitScale(200, 150), 0.75);
  // Nothing is tappable without any grade.
  for (const auto& p : kivoFsrsPanelPieces(retry, false, std::vector<LearningLog>{})) EXPECT_FALSE(p.tappable);
}

}  // namespace
}  // namespace vokra
