// The handwriting overlay of the word-list screen over a board of the test's (the platform recognises
// no handwriting, so the test hands the board's recognitions in) and fake sources, driven by real
// clicks: where the overlay lies, the free strip that lets clicks reach the list and goes while the pen
// writes, a correct spelling that fills the row and moves on, the warning for another word with its
// two taps, and the board's close.

#include <gtest/gtest.h>

#include "app/page/word_list/widgets/handwriting_overlay.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/quiet_page_deps.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A board that takes the pen as a press and a release and reports what the test says it recognised.
class OverlayTestBoard final : public HandwritingBoard {
 public:
  // The overlay builds its board itself through the installed factory, so the constructor leaves a
  // pointer in `last` for the tests to reach it. The press and release handlers check their
  // callbacks first, because a callback left unset is an empty function and calling it would
  // throw.
  OverlayTestBoard(HandwritingBoardConfig c, HandwritingBoardCallbacks cb) : config(std::move(c)), callbacks(std::move(cb)) {
    surface.set_name("e2e_test_board");
    surface.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    surface.signal_button_press_event().connect([this](GdkEventButton*) {
      if (callbacks.writingStarted) callbacks.writingStarted();
      // Returning true ends the event here, so a pen stroke is not passed on to the widgets around
      // the board.
      return true;
    });
    surface.signal_button_release_event().connect([this](GdkEventButton*) {
      if (callbacks.penUp) callbacks.penUp();
      return true;
    });
    last = this;
  }
  ~OverlayTestBoard() override {
    // Clears the pointer only while it still names this board. If a newer board were built before
    // this one is destroyed, the newer pointer has to survive.
    if (last == this) last = nullptr;
  }
  Gtk::Widget& widget() override { return surface; }
  // Ignores later configurations, so `config` keeps what the board was constructed with and the
  // tests' checks on it read those first values.
  void configure(const HandwritingBoardConfig&) override {}
  void clearHandwritingPreview() override {}
  void clearBoardSilently() override { ++silentClears; }
  bool hasInk() const override { return false; }

  static inline OverlayTestBoard* last = nullptr;
  HandwritingBoardConfig config;
  HandwritingBoardCallbacks callbacks;
  Gtk::DrawingArea surface;
  int silentClears = 0;
};

class HandwritingOverlayScreen : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(560, 760);
    // The factory has to be in place before open(), since choosing the handwriting mode there
    // makes the overlay ask for its board.
    installHandwritingBoardFactory([](HandwritingBoardConfig c, HandwritingBoardCallbacks cb) {
      return std::make_unique<OverlayTestBoard>(std::move(c), std::move(cb));
    });
  }
  // The order matters: the snapshot needs the page still in the window, and the page goes before
  // the factory is reset. Last, the loop runs until nothing is pending or two seconds pass, so
  // that queued callbacks run while the fixture's members still exist.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    installHandwritingBoardFactory({});
    test::iterateUntil([] { return !g_main_context_pending(nullptr); }, 2s);
  }
  // Builds the page, waits for its words and then picks the handwriting mode by its menu label, so
  // each test starts with the overlay up. The page gets the address of `extra`, which is therefore
  // a member and not a local.
  void open() {
    extra = WordListPageArgs{.appBarTitle = "测试词表",
                             .wordsProvider = std::make_shared<test::FakeWordsSource>(WordListSourceKind::learning,
                                                                                      Strings{"clock", "pear", "plum"}),
                             .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
                             .bookMarkProvider = bookMarks};
    WordListPageOptions options;
    test::quietPageDeps(options.deps);
    // The lookup knows one word besides the list's own: "cat". Other spellings give null. The
    // meaning has two lines on purpose, as the warning is expected to join them with a space:
    // "猫\n猫科动物" shows as "猫 猫科动物".
    options.handwriting.lookUpWord = [](std::string spelling) -> Task<std::shared_ptr<WordVo>> {
      if (spelling != "cat") co_return nullptr;
      auto w = std::make_shared<WordVo>();
      w->spell = "cat";
      w->meaningStr = "猫\n猫科动物";
      co_return w;
    };
    options.handwriting.playWord = [this](const WordVo& w) -> Task<void> {
      played.push_back(w.spell);
      co_return;
    };
    options.handwriting.openWordDetail = [this](std::shared_ptr<WordVo> w) { opened.push_back(w->spell); };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    test::runUntilComplete(page->state().handleMenuSelected("拼写(手写)"));
    settle();
  }
  // The first pass lets the window react to what was just done, the wait covers queries, scrolling
  // and row building in the page, and the second pass lays out what these changed.
  void settle() {
    ui.settle();
    test::iterateUntil([&] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }, 5s);
    ui.settle();
  }
  // For use while the overlay is up: the pointer is dereferenced after a check that does not stop
  // the test. Tests that expect it to be gone ask the page directly.
  HandwritingOverlay& overlay() {
    auto* o = page->handwritingOverlay();
    EXPECT_TRUE(o);
    return *o;
  }
  int overlayWidth() { return overlay().get_allocated_width(); }
  // Gives null both when the row has no widget at present and when the row lacks the named part,
  // so callers assert the result before using it.
  Gtk::Widget* rowPart(int index, const std::string& name) {
    auto* r = page->listView().rowWidget(index);
    return r ? test::findWidget(*r, name) : nullptr;
  }
  // Plays the recogniser's part by calling the board's callback with the text. A failed assertion
  // here returns from this helper alone, and the test goes on.
  void recognise(const std::string& text) {
    ASSERT_TRUE(OverlayTestBoard::last);
    OverlayTestBoard::last->callbacks.recognized(text);
    settle();
  }

  test::DialogTestWindow ui;
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  WordListPage* page = nullptr;
  Strings played, opened;
};

TEST_F(HandwritingOverlayScreen, TheBoardLiesBelowTheAppBarAndItsFreeStripGoesWhileThePenWrites) {
  open();
  ASSERT_TRUE(OverlayTestBoard::last) << "the overlay made its board";
  EXPECT_EQ(OverlayTestBoard::last->config.language, "en-US");
  EXPECT_EQ(OverlayTestBoard::last->config.cellCount, 1);
  EXPECT_TRUE(OverlayTestBoard::last->config.showCloseButton);
  EXPECT_TRUE(OverlayTestBoard::last->config.hintAction) << "the board offers its hint button";
  int x = -1, y = -1;
  // Turns the overlay's top left corner into page coordinates, so y is its distance from the
  // page's top edge.
  ASSERT_TRUE(overlay().translate_coordinates(*page, 0, 0, x, y));
  EXPECT_EQ(y, static_cast<int>(HandwritingOverlayState::kAppBarHeight));
  const int pageWidth = page->get_allocated_width();
  EXPECT_EQ(overlayWidth(), pageWidth - static_cast<int>(HandwritingOverlayState::kFreeStrip));
  ui.snapshot("handwriting-overlay.png");

  // The click is a press and a release, so writingStarted and penUp both arrive. The strip comes
  // back some time after the pen-up, so the next two checks must follow at once; slow work put
  // between them could let it return first.
  test::clickOn(ui.window, OverlayTestBoard::last->surface);
  ui.settle();
  EXPECT_EQ(overlay().state().rightInset(), 0) << "within half a second of the pen-up";
  EXPECT_EQ(overlayWidth(), pageWidth);
  // Settling inside the condition lays the page out again before each reading; otherwise the width
  // could still be the one from before the strip came back. The 60 is kFreeStrip written out, so
  // the two have to change together.
  test::iterateUntil([&] { ui.settle(); return overlayWidth() == pageWidth - 60; }, 5s);
  EXPECT_EQ(overlayWidth(), pageWidth - 60) << "the strip is back";
}

TEST_F(HandwritingOverlayScreen, AClickInTheFreeStripReachesTheListBeneath) {
  open();
  ASSERT_EQ(page->state().getBookMarkUiPosition(), 0);
  auto* second = page->listView().rowWidget(1);
  ASSERT_TRUE(second);
  int x = -1, y = -1;
  ASSERT_TRUE(second->translate_coordinates(*page, 0, second->get_allocated_height() / 2, x, y));
  // Only y is taken from the row; x is set 30 pixels in from the right edge, the middle of the 60
  // pixel strip. On a page 560 wide that is x = 530, with the overlay ending at 500.
  test::clickOn(ui.window, *page, page->get_allocated_width() - 30, y);
  settle();
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 1);
  EXPECT_TRUE(page->handwritingOverlay()) << "the board stays";
}

TEST_F(HandwritingOverlayScreen, ACorrectSpellingFillsTheRowPlaysTheWordAndMovesOn) {
  open();
  // The current word is "clock". A handwritten "cl" looks like a "d", so "dock" has to count as
  // correct and be written into the field as "clock".
  recognise("dock");
  auto* field = dynamic_cast<Gtk::Entry*>(rowPart(0, "e2e_word_spell_field"));
  ASSERT_TRUE(field);
  EXPECT_EQ(std::string(field->get_text()), "clock") << "the d read as cl";
  test::iterateUntil([&] { return page->state().getBookMarkUiPosition() == 1; }, 5s);
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 1);
  EXPECT_EQ(played, Strings{"clock"});
  EXPECT_TRUE(page->state().words()[0]->pronunciationRevealed);
  // At least one clear is required and no exact count, since it matters that the ink is gone, not
  // how often the board was told.
  EXPECT_GE(OverlayTestBoard::last->silentClears, 1);
}

TEST_F(HandwritingOverlayScreen, AnotherWordsWarningOpensItsDetailOrCloses) {
  open();
  recognise("cat");
  auto* warning = test::findWidget(overlay(), "e2e_handwriting_warning");
  ASSERT_TRUE(warning);
  EXPECT_EQ(test::labelText(overlay(), "e2e_handwriting_warning_title"), "注意，你写成了另一个单词: cat");
  EXPECT_EQ(test::labelText(overlay(), "e2e_handwriting_warning_meaning"), "猫 猫科动物");
  ui.snapshot("handwriting-overlay-warning.png");
  // This click lands in the middle of the warning, away from its close icon, and so opens the
  // detail. The later click on the icon must leave `opened` at one entry.
  test::clickOn(ui.window, *warning);
  settle();
  EXPECT_EQ(opened, Strings{"cat"});
  EXPECT_TRUE(test::findWidget(overlay(), "e2e_handwriting_warning")) << "the warning stays";
  test::clickOn(ui.window, *test::findWidget(overlay(), "e2e_handwriting_warning_close"));
  settle();
  EXPECT_FALSE(test::findWidget(overlay(), "e2e_handwriting_warning"));
  EXPECT_EQ(opened.size(), 1u) << "the close icon opens nothing";
}

TEST_F(HandwritingOverlayScreen, TheBoardsCloseHidesTheOverlayAndThePenButtonBringsItBack) {
  open();
  // The test board draws no close button, so the callback is called directly.
  OverlayTestBoard::last->callbacks.closePressed();
  test::iterateUntil([&] { return page->handwritingOverlay() == nullptr; }, 5s);
  EXPECT_FALSE(page->handwritingOverlay());
  settle();
  auto* pen = rowPart(2, "e2e_word_pen");
  ASSERT_TRUE(pen);
  test::clickOn(ui.window, *pen);
  settle();
  test::iterateUntil([&] { return page->handwritingOverlay() != nullptr; }, 5s);
  EXPECT_TRUE(page->handwritingOverlay());
  // The pen button belongs to row 2 while row 0 was current, so it has to do two things: bring the
  // overlay back and make its own row current.
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 2);
}

}  // namespace
}  // namespace vokra
