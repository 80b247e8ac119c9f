// The handwriting board in a window, driven by pointer events sent to it: strokes drawn with a drag,
// 回退 and 重写 clicked, a press on a button, and a two-cell 提交 with its busy spinner. The recognizer
// is answered by hand and the board's timers run on a fake clock.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "app/widget/handwriting/handwriting_board_gtk.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/manual_recognizer.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Puts one board at the top left of a test window and logs its callbacks as strings in the order
// they come. A test calls make() first, acts through drag() and click(), answers recognizer
// requests by index, and reads the log with take().
class HandwritingBoardTest : public testing::Test {
 protected:
  void TearDown() override {
    // The snapshot comes first, while the board is still on the window.
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (board) ui.discard(board->widget());
    // The board has to go here, before the members are destroyed: events is declared after board
    // and would be destroyed first, while the board's callbacks still write to it.
    board.reset();
  }
  void make(HandwritingBoardConfig config, int width = 420, int height = 320) {
    HandwritingBoardCallbacks cb;
    cb.recognized = [this](const std::string& t) { events.push_back("recognized:" + t); };
    cb.previewChanged = [this](const std::string& t) { events.push_back("preview:" + t); };
    cb.writingStarted = [this] { events.push_back("started"); };
    cb.penUp = [this] { events.push_back("penUp"); };
    cb.undone = [this] { events.push_back("undone"); };
    cb.cleared = [this] { events.push_back("cleared"); };
    cb.recognitionFailed = [this] { events.push_back("failed"); };
    cb.closePressed = [this] { events.push_back("close"); };
    board = std::make_unique<HandwritingBoardGtk>(std::move(config), std::move(cb), recognizer, scheduler);
    board->widget().set_size_request(width, height);
    // Start alignment keeps the board at the requested size instead of stretching it over the 900
    // by 700 window, so the tests can use fixed coordinates.
    board->widget().set_halign(Gtk::ALIGN_START);
    board->widget().set_valign(Gtk::ALIGN_START);
    ui.root.pack_start(board->widget(), Gtk::PACK_SHRINK);
    ui.window.show_all();
    ui.settle();
  }
  Gtk::Widget& button(HandwritingButton b) {
    // find() sees only mapped widgets, so a hidden button throws here as well. A test that expects
    // a button to be absent has to call ui.find() itself.
    auto* w = ui.find(HandwritingBoardGtk::widgetName(b));
    if (!w) throw std::runtime_error(std::string("no button ") + HandwritingBoardGtk::widgetName(b));
    return *w;
  }
  // A zigzag from (x, y) over 60 px, drawn with real pointer events.
  void drag(int x, int y, unsigned pointerButton = 1) {
    test::dragOn(ui.window, board->surface(), {{x, y}, {x + 15, y + 20}, {x + 30, y}, {x + 45, y + 20}, {x + 60, y}},
                 pointerButton);
    ui.settle();
  }
  void click(HandwritingButton b) {
    test::clickOn(ui.window, button(b));
    ui.settle();
  }
  const HandwritingLines& lines() { return board->state().lines(); }
  unsigned pixel(int x, int y) {
    // Tests name points on the writing surface, while pixelAt() reads the window, so the point is
    // translated first.
    int wx = 0, wy = 0;
    board->surface().translate_coordinates(ui.window, x, y, wx, wy);
    return test::pixelAt(ui.window, wx, wy);
  }
  // Empties the log as it returns it, so the next expectation covers only what happened after this
  // call.
  std::vector<std::string> take() { return std::exchange(events, {}); }
  static bool spinnerShown(Gtk::Widget& w) {
    // A spinner that exists but is hidden or unmapped counts as not shown.
    if (auto* s = dynamic_cast<Gtk::Spinner*>(&w)) return s->get_visible() && s->get_mapped();
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (Gtk::Widget* child : c->get_children())
        if (spinnerShown(*child)) return true;
    return false;
  }

  test::DialogTestWindow ui;
  test::ManualRecognizer recognizer;
  test::FakeScheduler scheduler;
  std::unique_ptr<HandwritingBoardGtk> board;
  Events events;
};

TEST_F(HandwritingBoardTest, DragDrawsAStrokeThatIsRecognisedAfterThePenIsLifted) {
  make({.language = "en-US", .showCloseButton = true});
  // Read before the stroke, as the bare colour to compare with. The zigzag from (70, 60) has its
  // middle corner at (100, 60), just above the point probed later.
  const unsigned blank = pixel(100, 100);
  drag(70, 60);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_GE(lines()[0].size(), 4u) << "the pen-down point and the smoothed moves";
  EXPECT_DOUBLE_EQ(lines()[0][0].position.x, 70);
  EXPECT_EQ(take(), (Events{"started", "penUp"}));
  EXPECT_NE(pixel(100, 70), blank) << "the ink is drawn";
  ui.snapshot("handwriting-board-stroke.png");

  // Lifting the pen asks for nothing by itself; the request comes once the fake clock has moved.
  EXPECT_TRUE(recognizer.calls.empty());
  scheduler.advance(300ms);
  ASSERT_EQ(recognizer.calls.size(), 1u);
  EXPECT_EQ(recognizer.calls[0].request.writingAreaWidth, 420);
  EXPECT_EQ(recognizer.calls[0].request.writingAreaHeight, 320);
  // The digits in he11o must reach the callback as letters, so the answer is corrected on its way
  // through the board.
  recognizer.answer(0, "he11o");
  EXPECT_EQ(take(), (Events{"recognized:hello"}));
  EXPECT_EQ(lines().size(), 1u) << "the ink stays";
}

TEST_F(HandwritingBoardTest, UndoAndRewriteClickedOnTheBoard) {
  make({.language = "en-US", .showCloseButton = true});
  drag(60, 60);
  drag(200, 60);
  ASSERT_EQ(lines().size(), 2u);
  // Drops the started and penUp events of both strokes, so that only the undo is in the log below.
  take();
  click(HandwritingButton::undo);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_DOUBLE_EQ(lines()[0][0].position.x, 60) << "the last stroke went";
  EXPECT_EQ(take(), (Events{"undone"}));
  // The clock has not moved since the strokes, so this request comes from the undo itself and not
  // from a pen-up timer.
  ASSERT_EQ(recognizer.calls.size(), 1u) << "what is left is read again";

  drag(200, 60);
  take();
  click(HandwritingButton::rewrite);
  EXPECT_TRUE(lines().empty());
  // The empty text is reported before the clearing, and the order is part of the check.
  EXPECT_EQ(take(), (Events{"recognized:", "cleared"}));
  // The first point lies within the first zigzag's area, x 60 to 120 and y 60 to 80; the second is
  // well below every stroke drawn here.
  EXPECT_EQ(pixel(90, 70), pixel(90, 200)) << "no ink is left on screen";
  scheduler.advance(1s);
  EXPECT_EQ(recognizer.calls.size(), 1u) << "the rewrite cancelled the pen-up timer";

  click(HandwritingButton::close);
  EXPECT_EQ(take(), (Events{"close"}));
}

TEST_F(HandwritingBoardTest, APressOnAButtonDrawsNothingAndStartsNoTimer) {
  make({.language = "en-US", .showCloseButton = true});
  // The press lands on 回退; the drag leaves it upwards over the writing area.
  Gtk::Widget& undo = button(HandwritingButton::undo);
  // Points are in the button's own coordinates, so subtracting from y moves the pointer up and off
  // it.
  const int x = undo.get_allocated_width() / 2, y = undo.get_allocated_height() / 2;
  test::dragOn(ui.window, undo, {{x, y}, {x + 4, y - 40}, {x + 8, y - 80}});
  ui.settle();
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(scheduler.pending(), 0u);
  const Events seen = take();
  // Only started is counted, which leaves open whether a press released away from the button still
  // reports undone.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "started"), 0);
}

TEST_F(HandwritingBoardTest, ButtonRowFollowsTheLayout) {
  // The hint button is looked up below, so this configuration gives it an action; chineseDictation
  // is left out, and no submit button is expected.
  make({.language = "en-US", .showCloseButton = true, .compact = true, .hintAction = [] {}}, 300, 200);
  for (HandwritingButton b : {HandwritingButton::rewrite, HandwritingButton::undo, HandwritingButton::close,
                              HandwritingButton::hint}) {
    EXPECT_EQ(button(b).get_allocated_width(), 46);
    EXPECT_EQ(button(b).get_allocated_height(), 30);
  }
  EXPECT_EQ(ui.find(HandwritingBoardGtk::widgetName(HandwritingButton::submit)), nullptr) << "dictation only";
  ui.snapshot("handwriting-board-compact.png");
}

TEST_F(HandwritingBoardTest, TwoCellsQueueTheLeftCellAndSubmitShowsBusyUntilTheQueueDrained) {
  make({.language = "zh-Hani", .chineseDictation = true, .cellCount = 2, .showCloseButton = true}, 420, 320);
  drag(40, 60);
  ASSERT_EQ(lines().size(), 1u);
  // Two cells share the 420 px width, so they meet at x 210. The first zigzag spans 40 to 100, in
  // the left cell, and this one 260 to 320, in the right.
  drag(260, 60);
  EXPECT_EQ(board->state().activeCell(), 1) << "the highlight moved";
  ASSERT_EQ(lines().size(), 1u) << "the left ink went";
  EXPECT_GT(lines()[0][0].position.x, 210);
  // Sent without any advance of the clock: starting in the right cell hands over the left one at
  // once.
  ASSERT_EQ(recognizer.calls.size(), 1u);
  ui.snapshot("handwriting-board-two-cells.png");

  click(HandwritingButton::submit);
  EXPECT_TRUE(board->state().submitBusy());
  EXPECT_TRUE(spinnerShown(button(HandwritingButton::submit)));
  click(HandwritingButton::submit);  // a busy 提交 takes no taps
  // The right cell waits its turn. Its request goes out only when the left one is answered, which
  // is why the count rises to 2 after answer(0).
  ASSERT_EQ(recognizer.calls.size(), 1u);
  recognizer.answer(0, "你");
  ASSERT_EQ(recognizer.calls.size(), 2u);
  // Clears whatever was logged up to the first answer, so the check below sees only what the last
  // answer causes.
  take();
  recognizer.answer(1, "好");
  // The texts are joined in cell order, 你 then 好, and the preview is updated before the final
  // result is reported.
  EXPECT_EQ(take(), (Events{"preview:你好", "recognized:你好"}));
  EXPECT_FALSE(board->state().submitBusy());
  ui.settle();
  EXPECT_FALSE(spinnerShown(button(HandwritingButton::submit)));
}

}  // namespace
}  // namespace vokra
