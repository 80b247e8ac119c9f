// The word-list screen's "更多" menu and first-use guide driven by real clicks: the panel under the
// button with its groups and current row, a mode chosen from it, a tap beside it, the sort dialog
// reached through it, and the guide's veil, card and "不再显示".

#include <gtest/gtest.h>

#include "app/page/word_list/word_list_menu.h"
#include "app/page/word_list/word_list_page.h"
#include "app/services/prefs.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Kind = WordListSourceKind;

// Each test opens a page over fake words with open(), then clicks widgets by name. The fakes are
// fields, so a bookmark or the guide's device mark outlives the page and is still there when a
// test opens a second one.
class WordListMenuScreen : public testing::Test {
 protected:
  void TearDown() override {
    // The picture is taken before close(), which takes the page out of the window.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    close();
  }
  // Does nothing to the page when there is none, so both open() and TearDown() can call it at any
  // point. The page leaves the window before it is deleted, and the short wait lets the loop run
  // what was still queued.
  void close() {
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
  }
  // `guideShown` defaults to true so that the guide does not lie over the screen in tests about
  // something else. Passing false shows it unless an earlier page of the same test has set
  // `deviceMark`.
  WordListPage& open(Kind kind, int rows, bool guideShown = true) {
    close();
    source = std::make_shared<test::FakeWordsSource>(kind, test::spellings(rows));
    // Kept in a field because the page is given its address below; a local would be gone once
    // open() returns.
    extra = WordListPageArgs{.appBarTitle = "测试词书", .wordsProvider = source,
                             .wordProgressProvider = progressProviderFor(kind), .bookMarkProvider = bookMarks};
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    options.deps.recognizesSpeech = [] { return false; };
    options.deps.userId = [] { return std::optional<std::string>("learner"); };
    // `guideShown` is captured by value since the lambda outlives this call, while `deviceMark` is
    // read when the page asks, so a mark made later counts.
    options.deps.guideShownOnDevice = [this, guideShown]() -> Task<bool> { co_return guideShown || deviceMark; };
    options.deps.markGuideShownOnDevice = [this]() -> Task<void> {
      deviceMark = true;
      co_return;
    };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    settle();
    return *page;
  }
  // `veilGone`: also until the busy veil is down (it stays while an entry's dialog is open).
  void settle(bool veilGone = true) {
    // The first pass lets the click's work start, or the state could look idle too early. The
    // second, after the state has come to rest, lets the widgets catch up with it.
    ui.settle();
    test::iterateUntil([&] { return !page->state().isQuerying() && (!veilGone || !page->state().isSwitchingMode); }, 5s);
    ui.settle();
  }
  // The assertion only leaves this helper: when the widget is missing the failure is recorded, but
  // the calling test goes on with its next line.
  void click(const std::string& name, bool veilGone = true) {
    auto* w = test::findWidget(ui.window, name);
    ASSERT_TRUE(w) << name;
    test::clickOn(ui.window, *w);
    settle(veilGone);
  }

  // Declared first, so it is set up before the window and torn down after it.
  test::PrefsHome prefs;
  test::DialogTestWindow ui;
  std::shared_ptr<test::FakeWordsSource> source;
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  WordListPage* page = nullptr;
  bool deviceMark = false;
};

TEST_F(WordListMenuScreen, TheMenuOpensUnderItsButtonAndRunsTheChosenMode) {
  open(Kind::dict, 40);
  click("e2e_word_list_menu");
  auto* panel = test::findWidget(ui.window, "e2e_word_list_menu_panel");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(page->state().isDialogOpen);
  // Anchored under the button, right inset within 8..30, 172 wide.
  auto* button = test::findWidget(ui.window, "e2e_word_list_menu");
  // Both corners are translated into the page's coordinates so that they can be compared. A button
  // at y 8 and 40 high, for example, must have its panel at 52.
  int bx = 0, by = 0, px = 0, py = 0;
  ASSERT_TRUE(button->translate_coordinates(*page, 0, 0, bx, by));
  ASSERT_TRUE(panel->translate_coordinates(*page, 0, 0, px, py));
  EXPECT_EQ(py, by + button->get_allocated_height() + 4);
  EXPECT_EQ(panel->get_allocated_width(), WordListMenu::kWidth);
  // The gap between the panel's right edge and the page's: with a page 400 wide and the panel at x
  // 212, 400 - (212 + 172) = 16.
  const int right = page->get_allocated_width() - (px + panel->get_allocated_width());
  EXPECT_GE(right, 8);
  EXPECT_LE(right, 30);
  // The widget's name holds the entry's fixed title, while the text it shows carries the current
  // value.
  EXPECT_EQ(test::labelText(ui.window, "e2e_menu_label_排序设置"), "排序: 原始序");
  EXPECT_EQ(test::labelText(ui.window, "e2e_menu_label_状态筛选"), "筛选: 全部");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_menu_说中文")) << "no speech recognition here";
  ui.snapshot("word-list-menu.png");

  click("e2e_menu_遮挡英文");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_word_list_menu_panel"));
  EXPECT_EQ(page->state().studyMode, WordListStudyMode::hideEnglish);
  EXPECT_FALSE(page->state().isDialogOpen);
  EXPECT_FALSE(page->state().isSwitchingMode);

  // A tap beside the panel closes it and changes nothing.
  click("e2e_word_list_menu");
  auto* barrier = test::findWidget(ui.window, "dismiss_menu");
  ASSERT_TRUE(barrier);
  // Near the bottom left corner, away from the panel, which hangs at the right under its button.
  test::clickOn(ui.window, *barrier, 40, barrier->get_allocated_height() - 40);
  settle();
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_word_list_menu_panel"));
  EXPECT_EQ(page->state().studyMode, WordListStudyMode::hideEnglish);
  EXPECT_FALSE(page->state().isDialogOpen);
}

// Every entry draws an icon of the installed theme in the text's colour: a name the theme lacks only as
// a symbolic icon falls back to a full-colour picture (the theme entry's palette did).
TEST_F(WordListMenuScreen, EveryEntrysIconIsASymbolicIconOfTheTheme) {
  auto& page = open(Kind::dict, 3);
  auto theme = Gtk::IconTheme::get_default();
  // Counts the icons looked at; without it an empty menu would pass the loop unnoticed.
  int checked = 0;
  for (const auto& group : page.state().menuGroups())
    for (const auto& entry : group) {
      SCOPED_TRACE(entry.text);
      if (entry.icon == kFunnelOutlineIcon) continue;  // drawn by the menu itself
      EXPECT_TRUE(entry.icon.ends_with("-symbolic")) << entry.icon;
      EXPECT_TRUE(theme->has_icon(entry.icon)) << entry.icon;
      ++checked;
    }
  EXPECT_GE(checked, 10);
}

TEST_F(WordListMenuScreen, TheSortEntryOpensItsDialogAndAnOrderReordersTheList) {
  open(Kind::learning, 12);
  // The last of the twelve words gets a spelling that sorts early, so finding it in front later
  // shows that the list was really put in a new order.
  source->spells[11] = "aardvark";
  click("e2e_word_list_menu");
  // Waiting for the veil here would use up the whole time limit, because it stays down over the
  // list until the dialog is answered.
  click("e2e_menu_排序设置", false);
  test::iterateUntil([&] { return test::findWidget(ui.window, "e2e_sort_dialog") != nullptr; }, 5s);
  settle(false);
  ASSERT_TRUE(test::findWidget(ui.window, "e2e_sort_dialog"));
  EXPECT_TRUE(page->state().isSwitchingMode) << "the veil stays while the dialog is open";
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_sort_UNIT")) << "no units";
  ui.snapshot("word-list-sort-dialog.png");
  click("e2e_sort_ALPHABETICAL");
  test::iterateUntil([&] { return page->state().currentSortAlg == WordSortAlg::alphabetical; }, 5s);
  settle();
  // The order is stored with the bookmark, as a name and not as the enum value.
  EXPECT_EQ(bookMarks->mark->sortAlg, "ALPHABETICAL");
  EXPECT_EQ(page->state().words().front()->word->spell, "aardvark");
  // The menu is opened again to read the label with the new order in it.
  click("e2e_word_list_menu");
  EXPECT_EQ(test::labelText(ui.window, "e2e_menu_label_排序设置"), "排序: 字母序");
}

TEST_F(WordListMenuScreen, TheGuidePointsAtTheMenuAndOnlyNeverAgainKeepsItAway) {
  open(Kind::learning, 10, false);
  // The device's answer comes from a coroutine, so the guide may appear some time after the list
  // has loaded.
  test::iterateUntil([&] { return test::findWidget(ui.window, "e2e_word_list_guide") != nullptr; }, 5s);
  settle();
  ASSERT_TRUE(test::findWidget(ui.window, "e2e_word_list_guide"));
  ASSERT_TRUE(page->state().menuRect());
  ui.snapshot("word-list-guide.png");

  // A tap on the card keeps it; one on the veil closes it for this time.
  click("e2e_word_list_guide_card");
  EXPECT_TRUE(page->state().showGuide);
  auto* guide = test::findWidget(ui.window, "e2e_word_list_guide");
  // A point near the veil's bottom left corner, outside the card.
  test::clickOn(ui.window, *guide, 30, guide->get_allocated_height() - 30);
  settle();
  EXPECT_FALSE(page->state().showGuide);
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_word_list_guide"));

  // The tap on the veil left `deviceMark` false, so a new page asks again and shows the guide once
  // more.
  open(Kind::learning, 10, false);
  test::iterateUntil([&] { return test::findWidget(ui.window, "e2e_word_list_guide_never") != nullptr; }, 5s);
  settle();
  click("e2e_word_list_guide_never");
  EXPECT_FALSE(page->state().showGuide);
  // The choice is kept twice: on the device through the page's dependency, and in the preferences
  // under a key ending in the user id that open() supplies.
  EXPECT_TRUE(deviceMark);
  EXPECT_EQ(Prefs::read<bool>("wordListGuideShown_learner"), true);
}

}  // namespace
}  // namespace vokra
