// The drill-mode rows of the word-list screen over fake sources, driven by real clicks and keys: the
// hide rows' labels and a toggled answer that keeps the row's height, what a click on each pane of each
// mode's row does, the number circle's tap and long press in and out of selection mode, typing a
// spelling that moves the focus to the next row's field and on the last row plays the word again, and
// the sounds of a second tap on the current row.

#include <gtest/gtest.h>

#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/loop.h"
#include "tests/support/test_capabilities.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Kind = WordListSourceKind;
using Strings = std::vector<std::string>;

// A list whose words have a meaning.
class MeaningList : public test::FakeWordsSource {
 public:
  explicit MeaningList(Strings spells) : FakeWordsSource(Kind::learning, std::move(spells)) {}
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    auto page = co_await FakeWordsSource::getAPageOfWords(from, count);
    for (auto& row : page.rows)
      row->word->meaningItems = std::vector<MeaningItemVo>{{.ciXing = "n.", .meaning = "释义之" + row->word->spell}};
    co_return page;
  }
};

class DrillRowsScreen : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
  }
  WordListPage& open(Strings spells, WordListStudyMode mode) {
    bookMarks = std::make_shared<test::MemoryBookMarks>();  // each opening starts at the first row
    extra = WordListPageArgs{.appBarTitle = "测试词表", .wordsProvider = std::make_shared<MeaningList>(std::move(spells)),
                             .wordProgressProvider = progressProviderFor(Kind::learning), .bookMarkProvider = bookMarks};
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [this](const WordVo& w) { played.push_back(w.spell); };
    options.deps.playWord = [this](const WordVo& w) -> Task<void> {
      played.push_back(w.spell);
      co_return;
    };
    options.deps.playSentence = [](std::string) -> Task<void> { co_return; };
    options.deps.stopAsr = []() -> Task<void> { co_return; };
    options.deps.pauseRecognition = []() -> Task<void> { co_return; };
    options.deps.updateAsrLanguage = [](AsrLanguage) -> Task<void> { co_return; };
    options.deps.startAsr = [](AsrLanguage, std::vector<std::string>) -> Task<void> { co_return; };
    options.deps.controller.prefetchSounds = [](Strings) {};
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    page->state().studyMode = mode;
    page->state().notify();
    screen.settle();
    return *page;
  }
  WordListRow& row(int index) {
    auto* r = dynamic_cast<WordListRow*>(page->listView().rowWidget(index));
    EXPECT_TRUE(r) << index;
    return *r;
  }
  Gtk::Widget& part(int index, const std::string& name) {
    auto* w = test::findWidget(row(index), name);
    EXPECT_TRUE(w) << name << " of row " << index;
    return *w;
  }
  // A press held at the centre of `target` until `done` holds (or five seconds pass), then released.
  void holdOn(Gtk::Widget& target, const std::function<bool()>& done) {
    const int x = target.get_allocated_width() / 2, y = target.get_allocated_height() / 2;
    test::dragOn(ui.window, target, {{x, y}, {x, y}}, 1, [&](std::size_t i) {
      if (i == 0) test::iterateUntil(done, 5s);
    });
    screen.settle();
  }
  std::vector<std::string> selectedIds() { return page->state().controller()->selection.selectedWordIds.items(); }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  WordListPage* page = nullptr;
  Strings played;
};

TEST_F(DrillRowsScreen, HideRowsNameTheHiddenSideAndShowingItKeepsTheRowsHeight) {
  for (auto [mode, label] : {std::pair{WordListStudyMode::hideChinese, "释义"}, {WordListStudyMode::hideEnglish, "英文"}}) {
    SCOPED_TRACE(label);
    open({"apple", "pear", "plum"}, mode);
    EXPECT_EQ(test::labelText(row(1), "e2e_word_hide_label"), label);
    const int heightBefore = row(1).card()->get_allocated_height();
    ASSERT_GT(heightBefore, 0);
    screen.click(part(1, "e2e_word_right_pane"));
    ui.snapshot(std::string("drill-rows-") + nameOf(mode).data() + "-shown.png");
    EXPECT_TRUE(page->state().words()[1]->answerVisible);
    EXPECT_EQ(test::findWidget(row(1), "e2e_word_hide_label"), nullptr);
    EXPECT_EQ(row(1).card()->get_allocated_height(), heightBefore);
    EXPECT_EQ(page->state().getBookMarkUiPosition(), 1) << "the toggle made the row current";
    screen.click(part(1, "e2e_word_right_pane"));
    EXPECT_FALSE(page->state().words()[1]->answerVisible);
    EXPECT_EQ(row(1).card()->get_allocated_height(), heightBefore);
    TearDown();
  }
}

// Row 0 is current when each case clicks a part of row 1.
TEST_F(DrillRowsScreen, AClickOnEachPaneDoesWhatItsModeSays) {
  using Mode = WordListStudyMode;
  struct Case {
    Mode mode;
    const char* part;
    bool atRightEdge;  // away from the hide mask, still on the pane
    bool reveals;      // shows the hidden side; else only makes the row current
  };
  const Case cases[] = {
      {Mode::hideChinese, "e2e_word_hide_mask", false, true},
      {Mode::hideChinese, "e2e_word_right_pane", true, true},
      {Mode::hideChinese, "e2e_word_left_pane", false, false},
      {Mode::hideEnglish, "e2e_word_hide_mask", false, true},
      {Mode::hideEnglish, "e2e_word_right_pane", true, true},
      {Mode::hideEnglish, "e2e_word_left_pane", false, false},
      {Mode::list, "e2e_word_right_pane", false, false},
      {Mode::list, "e2e_word_left_pane", false, false},
      {Mode::dictation, "e2e_word_left_pane", false, false},
      {Mode::dictationHandwriting, "e2e_word_meaning_pane", false, false},
      {Mode::dictationHandwriting, "e2e_word_left_pane", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.mode)) + " " + c.part + (c.atRightEdge ? " at its right edge" : ""));
    open({"apple", "pear", "plum"}, c.mode);
    ASSERT_EQ(page->state().getBookMarkUiPosition(), 0);
    Gtk::Widget& target = part(1, c.part);
    if (c.atRightEdge)
      test::clickOn(ui.window, target, target.get_allocated_width() - 6, target.get_allocated_height() / 2);
    else
      test::clickOn(ui.window, target);
    screen.settle();
    EXPECT_EQ(page->state().getBookMarkUiPosition(), 1);
    EXPECT_EQ(page->state().words()[1]->answerVisible, c.reveals);
    if (c.reveals) {
      EXPECT_EQ(test::findWidget(row(1), "e2e_word_hide_mask"), nullptr);
      Gtk::Widget* shown = test::findWidget(row(1), c.mode == Mode::hideChinese ? "e2e_word_meaning" : "e2e_word_header");
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->get_opacity(), 1);
      if (c.mode == Mode::hideChinese && !c.atRightEdge) ui.snapshot("drill-rows-hideChinese-mask-clicked.png");
    }
    TearDown();
  }
}

TEST_F(DrillRowsScreen, TheNumberCircleMakesTheRowCurrentAndALongPressSelects) {
  open({"apple", "pear", "plum", "fig"}, WordListStudyMode::hideChinese);
  screen.click(part(2, "e2e_word_row_badge_column"));
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 2);
  EXPECT_FALSE(page->state().controller()->selection.isSelectionMode);

  holdOn(part(1, "e2e_word_row_badge_column"), [&] { return page->state().controller()->selection.isSelectionMode; });
  ASSERT_TRUE(page->state().controller()->selection.isSelectionMode);
  EXPECT_EQ(selectedIds(), (Strings{"id-pear"})) << "the release of the long press is no tap";
  EXPECT_NE(test::findWidget(row(1), "e2e_word_row_selected"), nullptr);

  // In selection mode a tap on a circle picks the word or lets it go, and so does a long press on a pane.
  screen.click(part(3, "e2e_word_row_badge_column"));
  screen.click(part(0, "e2e_word_row_badge_column"));
  EXPECT_EQ(selectedIds(), (Strings{"id-pear", "id-fig", "id-apple"})) << "in the order picked";
  screen.click(part(1, "e2e_word_row_badge_column"));
  EXPECT_EQ(selectedIds(), (Strings{"id-fig", "id-apple"}));
  EXPECT_NE(test::findWidget(row(1), "e2e_word_row_unselected"), nullptr);
  holdOn(part(2, "e2e_word_right_pane"), [&] { return selectedIds().size() == 3; });
  EXPECT_EQ(selectedIds(), (Strings{"id-fig", "id-apple", "id-plum"}));
  EXPECT_FALSE(page->state().words()[2]->answerVisible) << "the long press is no toggle";
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 2) << "selecting moves no bookmark";
  ui.snapshot("drill-rows-selection.png");
}

TEST_F(DrillRowsScreen, TypingTheSpellingMovesTheFocusToTheNextFieldAndTheLastRowReplaysItsWord) {
  open({"apple", "pear"}, WordListStudyMode::dictation);
  test::focusWindow(ui.window);  // other screen tests on the same display may hold the keyboard
  screen.click(part(0, "e2e_word_spell_field"));
  auto* field = dynamic_cast<Gtk::Entry*>(&part(0, "e2e_word_spell_field"));
  ASSERT_TRUE(field);
  test::focusWindow(ui.window);  // given back if another window on the display took it meanwhile
  test::iterateUntil([&] { return field->has_focus(); }, 5s);
  EXPECT_TRUE(field->has_focus());
  test::typeKeys(ui.window, "aPPle");
  test::iterateUntil([&] { return page->state().getBookMarkUiPosition() == 1; }, 5s);
  screen.settle();
  auto* next = dynamic_cast<Gtk::Entry*>(&part(1, "e2e_word_spell_field"));
  ASSERT_TRUE(next);
  test::focusWindow(ui.window);  // given back if another window on the display took it meanwhile
  test::iterateUntil([&] { return next->has_focus(); }, 5s);
  EXPECT_TRUE(next->has_focus());
  EXPECT_EQ(page->state().words()[0]->spellController().text(), "aPPle");
  EXPECT_FALSE(page->state().words()[0]->answerRevealed);
  ui.snapshot("drill-rows-dictation-next.png");

  played.clear();
  test::typeKeys(ui.window, "pear");
  test::iterateUntil([&] { return !played.empty(); }, 5s);
  EXPECT_EQ(played, Strings{"pear"});
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 1);
}

TEST_F(DrillRowsScreen, ASecondTapOnTheCurrentRowReplaysInListModeAndIsSilentInHideEnglish) {
  for (auto [mode, expected] : {std::pair{WordListStudyMode::list, Strings{"apple"}}, {WordListStudyMode::hideEnglish, Strings{}}}) {
    SCOPED_TRACE(nameOf(mode));
    open({"apple", "pear"}, mode);
    ASSERT_EQ(page->state().getBookMarkUiPosition(), 0);
    played.clear();
    screen.click(part(0, "e2e_word_left_pane"));
    EXPECT_EQ(played, expected);
    TearDown();
  }
}

TEST_F(DrillRowsScreen, TheCurrentSpeakRowGivesHintLettersAndAnotherRowBecomesCurrent) {
  test::ScopedSpeechRecognition speech;
  open({"water", "pear"}, WordListStudyMode::speakEnglish);
  EXPECT_EQ(test::labelText(row(0), "e2e_word_answer_line"), "请说出单词发音");
  screen.click(part(0, "e2e_word_right_pane"));
  screen.click(part(0, "e2e_word_right_pane"));
  EXPECT_EQ(test::labelText(row(0), "e2e_word_answer_line"), "wa");
  EXPECT_EQ(test::findWidget(row(0), "e2e_word_feedback"), nullptr) << "no feedback line applies";
  ui.snapshot("drill-rows-speak-english-hint.png");
  // The right pane of another row does not hint: it makes that row current, which reveals the word left.
  screen.click(part(1, "e2e_word_right_pane"));
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 1);
  EXPECT_EQ(page->state().words()[1]->hintLetterCount, 0);
  EXPECT_TRUE(page->state().words()[0]->pronunciationRevealed);
  EXPECT_EQ(test::findWidget(row(0), "e2e_word_answer_line"), nullptr);
}

}  // namespace
}  // namespace vokra
