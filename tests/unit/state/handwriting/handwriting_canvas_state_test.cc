// The canvas's input and geometry without a display: the button row's layout, pointers and the pen-up
// timer, the buttons' actions, and the ink paths the controller builds.

#include <gtest/gtest.h>

#include "tests/unit/state/handwriting/handwriting_fixture.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;
using B = HandwritingButton;

// Checks the canvas at three levels: HandwritingLayout as pure arithmetic on sizes,
// HandwritingCanvasState fed with pointer events over a real board, and HandwritingController
// alone as the builder of smoothed points and path operations. In use, the layout decides whether
// a press hits a button, other presses become strokes in the controller, and pen-up may start the
// timer that makes the board recognise. The layout and controller cases need no fixture, as they
// involve neither clock nor recognizer.
TEST(HandwritingLayoutTest, ButtonRowBySizeAndMode) {
  struct Case {
    const char* name;
    double w, h;
    bool compact;
    std::vector<B> buttons;
    double width, height, top, firstLeft;
  };
  const std::vector<Case> cases{
      // 50.4 would fit; the compact clamp holds each at 46, and the row of 262 is centred.
      {"compact five", 300, 200, true, {B::rewrite, B::undo, B::submit, B::close, B::hint}, 46, 30, 170, 19},
      {"wide three", 800, 400, false, {B::rewrite, B::undo, B::close}, 110, 65, 322, 225},
      {"narrow three", 400, 300, false, {B::rewrite, B::undo, B::close}, 110, 56, 234, 25},
      {"narrow five, lower clamp", 250, 300, false, {B::rewrite, B::undo, B::submit, B::close, B::hint}, 56, 56, 234, -35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = HandwritingLayout::compute(c.w, c.h, c.compact, c.buttons);
    ASSERT_EQ(l.buttons.size(), c.buttons.size());
    EXPECT_DOUBLE_EQ(l.buttonWidth, c.width);
    EXPECT_DOUBLE_EQ(l.buttonHeight, c.height);
    EXPECT_DOUBLE_EQ(l.buttons[0].rect.y, c.top);
    EXPECT_DOUBLE_EQ(l.buttons[0].rect.x, c.firstLeft);
    const auto& last = l.buttons.back().rect;
    EXPECT_DOUBLE_EQ(last.x + last.width - l.buttons[0].rect.x, l.rowWidth);
    EXPECT_DOUBLE_EQ(l.buttons[0].rect.x + l.rowWidth / 2, c.w / 2) << "centred";
  }
  EXPECT_DOUBLE_EQ(HandwritingLayout::compute(300, 200, true, {B::rewrite}).guideInset, 15);
  EXPECT_DOUBLE_EQ(HandwritingLayout::compute(300, 200, true, {B::rewrite}).barHeight, 0);
  EXPECT_DOUBLE_EQ(HandwritingLayout::compute(400, 300, false, {B::rewrite}).barHeight, 76);
}

// The order is fixed and each option adds its own button: dictation adds submit, showCloseButton
// adds close, and a hint action adds hint. The canvas case below relies on this order when it
// takes index 1 for undo.
TEST(HandwritingLayoutTest, ButtonsFollowTheConfig) {
  HandwritingBoardConfig c{.chineseDictation = false, .showCloseButton = false};
  EXPECT_EQ(HandwritingLayout::buttonsFor(c), (std::vector<B>{B::rewrite, B::undo}));
  c.chineseDictation = true;
  c.showCloseButton = true;
  // The action does nothing; that it is set is enough to bring the button.
  c.hintAction = [] {};
  EXPECT_EQ(HandwritingLayout::buttonsFor(c), (std::vector<B>{B::rewrite, B::undo, B::submit, B::close, B::hint}));
}

class HandwritingCanvasStateTest : public test::HandwritingFixture {};

TEST_F(HandwritingCanvasStateTest, PressOnAButtonDrawsNothingAndStartsNoTimer) {
  make(1, false, 400, 200);
  const auto& undo = canvas->currentLayout().buttons.at(1).rect;
  canvas->pointerDown(1, {undo.x + 5, undo.y + 5}, 1);
  // The pointer leaves the 30-high button upwards, into the writing area. It still draws nothing,
  // because where the press began decides what the whole gesture is.
  canvas->pointerMove(1, {undo.x + 30, undo.y - 40}, {25, -45}, 2);
  canvas->pointerUp(1);
  EXPECT_TRUE(board->lines().empty());
  EXPECT_FALSE(canvas->penUpTimerPending());
  EXPECT_EQ(scheduler.pending(), 0u);
  EXPECT_EQ(take(), Events{}) << "no writingStarted";
}

TEST_F(HandwritingCanvasStateTest, SecondPointerAddsNothingAndDoesNotEndTheStroke) {
  make(1, false, 400, 200);
  canvas->pointerDown(1, {50, 50}, 1);
  // The second finger lands while the first is down. If it were accepted, its point would join the
  // first stroke or start another one, and its pen-up would end the drawing early.
  canvas->pointerDown(2, {150, 80}, 2);
  canvas->pointerMove(2, {170, 90}, {20, 10}, 3);
  canvas->pointerUp(2);
  EXPECT_EQ(board->lines().size(), 1u);
  EXPECT_EQ(board->lines()[0].size(), 1u);
  EXPECT_TRUE(board->controller().drawing()) << "the first stroke goes on";
  EXPECT_EQ(canvas->activePointer(), 1);
  // The first pointer can still add points after the second came and went, so ignoring the second
  // left the tracking of the first unchanged.
  canvas->pointerMove(1, {60, 55}, {10, 5}, 4);
  EXPECT_EQ(board->lines()[0].size(), 2u);
  canvas->pointerUp(1);
  EXPECT_FALSE(board->controller().drawing());
  EXPECT_TRUE(canvas->penUpTimerPending());
}

TEST_F(HandwritingCanvasStateTest, PenDownCancelsThePenUpTimerAndDictationStartsNone) {
  make(1, false, 400, 200);
  stroke(50, 50);
  scheduler.advance(200ms);
  canvas->pointerDown(1, {90, 50}, 1);
  // 400 ms have now passed since the first pen-up. The 300 ms timer would have fired if pen-down
  // had not cancelled it.
  scheduler.advance(200ms);
  EXPECT_TRUE(recognizer.calls.empty()) << "the pen went down again before 300 ms";
  canvas->pointerUp(1);
  scheduler.advance(300ms);
  EXPECT_EQ(recognizer.calls.size(), 1u);

  // One-cell dictation: nothing is recognised by itself.
  recognizer.calls.clear();
  make(1, true, 400, 200);
  stroke(50, 50);
  // One second is longer than both the 300 ms pen-up delay and the 500 ms idle preview used with
  // several cells, so neither of them runs here.
  scheduler.advance(1s);
  EXPECT_TRUE(recognizer.calls.empty());
}

// On a one-cell board outside dictation, undo takes back one stroke at a time. While ink remains
// it is sent again at once, without the pen-up delay; when none remains there is nothing to send
// and the owner gets an empty text.
TEST_F(HandwritingCanvasStateTest, UndoOfTheLastStrokeReportsEmptyAndClears) {
  make(1, false, 400, 200);
  stroke(50, 50);
  stroke(120, 50);
  take();
  canvas->undo();
  ASSERT_EQ(board->lines().size(), 1u);
  ASSERT_EQ(recognizer.calls.size(), 1u) << "the remaining stroke is read again";
  EXPECT_EQ(take(), (Events{"undone"}));
  // The request of the first undo is still unanswered here. The events that follow come from the
  // undo itself and not from the recognizer.
  canvas->undo();
  EXPECT_TRUE(board->lines().empty());
  EXPECT_EQ(take(), (Events{"undone", "recognized:", "recognized:", "cleared"}));
  EXPECT_FALSE(canvas->penUpTimerPending());
}

TEST_F(HandwritingCanvasStateTest, OwnerHandlesSubmitAndUndoFirst) {
  make(2, true, 400, 200);
  // The callbacks capture this by reference, so changing it later changes their answer without
  // building another board.
  bool handled = true;
  HandwritingBoardCallbacks cb = board->callbacks();
  cb.submitPressed = [&] { events.push_back("submit?"); return handled; };
  cb.undoPressed = [&] { events.push_back("undo?"); return handled; };
  cb.recognized = [this](const std::string& t) { events.push_back("recognized:" + t); };
  // The callbacks are passed in at construction, so a new board is needed. The canvas is bound to
  // its board and must be built anew after it, and laid out again.
  board = std::make_unique<HandwritingBoardState>(board->config(), cb, recognizer, scheduler, logger);
  canvas = std::make_unique<HandwritingCanvasState>(*board, scheduler, logger);
  canvas->layout(400, 200);
  stroke(40, 50);
  take();
  // With `handled` true the board does nothing of its own: submit() sends no ink and undo() keeps
  // the stroke.
  canvas->submit();
  canvas->undo();
  EXPECT_EQ(take(), (Events{"submit?", "undo?"}));
  EXPECT_EQ(board->lines().size(), 1u) << "the owner took both";
  handled = false;
  canvas->undo();
  EXPECT_TRUE(board->lines().empty()) << "the board wipes its cell";
}

TEST(HandwritingControllerTest, SmoothsDropsTinyMovesAndRebuildsAfterUndo) {
  HandwritingController c;
  int changes = 0;
  auto sub = c.listen([&] { ++changes; });
  c.start({0, 0}, 1);
  c.move({0.2, 0.2}, {0.2, 0.2}, 2);  // squared distance 0.08: dropped
  EXPECT_EQ(c.lines()[0].size(), 1u);
  c.move({10, 0}, {10, 0}, 3);
  ASSERT_EQ(c.lines()[0].size(), 2u);
  // The new point mixes the last one with the pen: 0.45 × 0 + 0.55 × 10 = 5.5.
  EXPECT_DOUBLE_EQ(c.lines()[0][1].position.x, 5.5) << "0.45 of the last point";
  EXPECT_EQ(c.lines()[0][1].time, 3);
  // The midpoint lies between the smoothed points, (0 + 5.5) / 2 = 2.75, while the delta below is
  // the pen's own movement before smoothing.
  EXPECT_EQ(*c.lastMidPoint(), (InkPoint{2.75, 0}));
  EXPECT_EQ(c.lastDelta(), (InkPoint{10, 0}));
  ASSERT_TRUE(c.currentPath());
  // While the pen is down the path ends in a curve that uses the previous point as its control.
  // Ending the stroke moves it to the finished path and closes it with a line to the last smoothed
  // point.
  EXPECT_EQ(c.currentPath()->back().kind, InkPathOp::Kind::quad);
  EXPECT_EQ(c.currentPath()->back().control, (InkPoint{0, 0}));
  c.end();
  EXPECT_FALSE(c.currentPath());
  EXPECT_EQ(c.finishedPath().back().kind, InkPathOp::Kind::line);
  EXPECT_EQ(c.finishedPath().back().to, (InkPoint{5.5, 0}));

  c.start({50, 50}, 4);  // a dot
  c.end();
  c.start({80, 80}, 5);
  c.move({90, 80}, {10, 0}, 6);
  c.move({100, 90}, {10, 10}, 7);
  c.end();
  // The finished path holds all strokes in one list, so taking one stroke away means building the
  // list again from the points that remain.
  c.removeLast();
  ASSERT_EQ(c.lines().size(), 2u);
  // Rebuilt: the first stroke's move and line, and the dot's move alone.
  const std::vector<InkPathOp::Kind> kinds{InkPathOp::Kind::move, InkPathOp::Kind::line, InkPathOp::Kind::move};
  ASSERT_EQ(c.finishedPath().size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(c.finishedPath()[i].kind, kinds[i]);
  const int before = changes;
  c.clear();
  EXPECT_TRUE(c.lines().empty());
  EXPECT_TRUE(c.finishedPath().empty());
  // Clearing empties both the points and the path but notifies listeners once, so they do not see
  // a half-cleared state in between.
  EXPECT_EQ(changes, before + 1);
}

}  // namespace
}  // namespace vokra
