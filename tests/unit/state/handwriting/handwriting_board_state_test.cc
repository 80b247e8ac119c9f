// The handwriting board's logic over a recognizer answered by hand and a fake clock: single-cell
// recognition and its version counter, the queue of finished cells, the idle preview, undo, clearing,
// the request sent and the 5 s limit.

#include <gtest/gtest.h>

#include "tests/unit/state/handwriting/handwriting_fixture.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Drives the board from both ends: strokes enter as pointer events on the canvas, the fake clock
// fires the timers, and the test finishes each stored request by its index with answer() or
// fail(). The board's reactions arrive as strings in `events`, and take() returns and empties that
// list, so a bare take() before a step leaves just that step's events to compare. Request indices
// follow the order of sending and start again at 0 after calls.clear(). Cases that loop over a
// table build a new board for each row, while the recognizer and the clock are shared.
class HandwritingBoardStateTest : public test::HandwritingFixture {};

// With no ink there is nothing to wait for, so the empty text is reported inside recognize()
// itself and the board is not left busy. The model for the configured language is prepared before
// any stroke, as soon as the board is made.
TEST_F(HandwritingBoardStateTest, OneCellWithoutStrokesReportsEmptyAtOnceAndSendsNothing) {
  make(1, false);
  EXPECT_EQ(recognizer.prepared, (std::vector<std::string>{"en-US"}));
  board->recognize();
  EXPECT_EQ(take(), (Events{"recognized:"}));
  EXPECT_TRUE(recognizer.calls.empty());
  EXPECT_FALSE(board->isRecognizing());
}

TEST_F(HandwritingBoardStateTest, OneCellRecognisesAfterPenUpAndCleansTheText) {
  make(1, false);
  stroke(50, 50);
  EXPECT_EQ(take(), (Events{"started"}));
  // 299 ms and then 1 ms pin the limit exactly: a timer of 299 ms would fail the first check, one
  // of 301 ms the second.
  scheduler.advance(299ms);
  EXPECT_TRUE(recognizer.calls.empty()) << "nothing is sent before the 300 ms";
  scheduler.advance(1ms);
  ASSERT_EQ(recognizer.calls.size(), 1u);
  EXPECT_TRUE(logged("HB: Auto-triggering recognition via timer"));
  EXPECT_TRUE(board->isRecognizing());
  EXPECT_TRUE(board->submitBusy());
  // The recognizer hands over raw text; the board turns each digit 1 into the letter l before the
  // owner sees it.
  recognizer.answer(0, "he11o");
  EXPECT_EQ(take(), (Events{"recognized:hello"}));
  EXPECT_FALSE(board->isRecognizing());
  EXPECT_EQ(board->lines().size(), 1u) << "the ink stays";
}

TEST_F(HandwritingBoardStateTest, ResultAfterTheVersionMovedIsDropped) {
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  // Three routes move the version: directly, through a silent clear, and through a second
  // recognize(). Each must make the request already in flight stale.
  const std::vector<Case> cases{
      {"undo", [this] { board->incrementVersion(); }},
      {"silent clear", [this] { board->clearBoardSilently(); }},
      {"newer request", [this] { board->recognize(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recognizer outlives the loop's boards, so its list is emptied to make index 0 this row's
    // request.
    recognizer.calls.clear();
    make(1, false);
    stroke(50, 50);
    stroke(120, 60);
    board->recognize();
    ASSERT_EQ(recognizer.calls.size(), 1u);
    c.move();
    // Read after the move, because the right value depends on the row: a newer request may still
    // be waiting, and a stale answer must not end its busy state.
    const bool busy = board->isRecognizing();
    take();
    recognizer.answer(0, "cat");
    EXPECT_EQ(take(), Events{}) << "no callback";
    EXPECT_EQ(board->isRecognizing(), busy) << "isRecognizing is left alone";
  }
}

// A failure and a timeout reach the owner as the same event, "failed", and both end the busy
// state. The stroke survives the first failure, which lets the second recognize() send it again
// without new ink.
TEST_F(HandwritingBoardStateTest, FailureAndTimeoutGiveNoResultAndKeepTheInk) {
  make(1, false);
  stroke(50, 50);
  scheduler.advance(300ms);
  ASSERT_EQ(recognizer.calls.size(), 1u);
  recognizer.fail(0, "MissingPluginException(vokra/ocr)");
  EXPECT_EQ(take(), (Events{"started", "failed"}));
  EXPECT_TRUE(logged("HB: Recognition error: MissingPluginException(vokra/ocr)"));
  EXPECT_FALSE(board->isRecognizing());
  EXPECT_EQ(board->lines().size(), 1u);

  // A recognizer that never answers: no result before 5 s of fake time, "no result" at 5 s.
  board->recognize();
  // 4999 + 1 ms reaches the 5 s limit exactly, counted from the second recognize() and not from
  // the first request.
  scheduler.advance(4999ms);
  EXPECT_TRUE(board->isRecognizing());
  EXPECT_EQ(take(), Events{});
  scheduler.advance(1ms);
  EXPECT_EQ(take(), (Events{"failed"}));
  EXPECT_FALSE(board->isRecognizing());
  // Its late answer changes nothing.
  recognizer.answer(1, "late");
  // The timeout already settled this request, so a second outcome for it must not produce a
  // "recognized" after the "failed".
  EXPECT_EQ(take(), Events{});
}

TEST_F(HandwritingBoardStateTest, RequestIsRelativeToTheAreaWithOneCellAndToTheInkWithSeveral) {
  make(1, false, 400, 200);
  ownerText = "ignored";
  stroke(50, 40);
  board->recognize();
  ASSERT_EQ(recognizer.calls.size(), 1u);
  // This refers into recognizer.calls, so it must not be used after the calls.clear() below.
  const auto& one = recognizer.calls[0].request;
  EXPECT_EQ(one.language, "en-US");
  EXPECT_EQ(one.writingAreaWidth, 400);
  EXPECT_EQ(one.writingAreaHeight, 200);
  ASSERT_EQ(one.strokes.size(), 1u);
  // The stroke starts at (50, 40) in the area and is sent with the same numbers: one cell keeps
  // the position within the area. The time 1000 is the one the fixture gives to pen-down.
  EXPECT_DOUBLE_EQ(one.strokes[0][0].x, 50);
  EXPECT_DOUBLE_EQ(one.strokes[0][0].y, 40);
  EXPECT_EQ(one.strokes[0][0].t, 1000);

  recognizer.calls.clear();
  make(2, true, 400, 200);
  ownerText = "前";
  stroke(30, 50);
  scheduler.advance(500ms);  // the preview of cell 0
  ASSERT_EQ(recognizer.calls.size(), 1u);
  const auto& several = recognizer.calls[0].request;
  EXPECT_EQ(several.preContext, "前");
  // The stroke runs right and down from (30, 50), so its first point is also the top-left corner
  // of the ink and becomes (0, 0).
  EXPECT_DOUBLE_EQ(several.strokes[0][0].x, 0) << "the origin is the ink's top-left corner";
  EXPECT_DOUBLE_EQ(several.strokes[0][0].y, 0);
  ASSERT_TRUE(several.writingAreaWidth && several.writingAreaHeight);
  // The width is that of the smoothed ink, not of the pen's 20 units. With 0.45 of the last point
  // and 0.55 of the new one, x goes 30, 35.5, 43.475, which makes the box about 13.5 wide.
  EXPECT_GT(*several.writingAreaWidth, 5);
  EXPECT_LT(*several.writingAreaWidth, 20);

  // A dot is one point: its box is at least 1 by 1.
  recognizer.calls.clear();
  make(2, true, 400, 200);
  canvas->pointerDown(1, {60, 60}, 5);
  canvas->pointerUp(1);
  scheduler.advance(500ms);
  ASSERT_EQ(recognizer.calls.size(), 1u);
  EXPECT_EQ(recognizer.calls[0].request.writingAreaWidth, 1);
  EXPECT_EQ(recognizer.calls[0].request.writingAreaHeight, 1);

  // A board never laid out sends no size and puts every stroke in cell 0.
  recognizer.calls.clear();
  // A width of 0 makes the fixture skip canvas->layout(), which is how the board stays without a
  // size.
  make(1, false, 0, 0);
  EXPECT_EQ(board->cellIndexAt(999, 999), 0);
  stroke(10, 10);
  board->recognize();
  ASSERT_EQ(recognizer.calls.size(), 1u);
  EXPECT_FALSE(recognizer.calls[0].request.writingAreaWidth);
  EXPECT_FALSE(recognizer.calls[0].request.writingAreaHeight);
}

// Each cell gets half of the longer side, and the middle belongs to the second cell: at 400 by
// 200, x = 199 is cell 0 and x = 200 is cell 1. Stacked at 200 by 400, y decides in the same way
// and x plays no part.
TEST_F(HandwritingBoardStateTest, CellsSplitTheWholeAreaAndClamp) {
  struct Case {
    double w, h, x, y;
    int cell;
  };
  // Side by side when wide, stacked when narrower than high; outside points clamp to the ends.
  const std::vector<Case> cases{{400, 200, 199, 150, 0}, {400, 200, 200, 10, 1}, {400, 200, 900, 10, 1},
                                {400, 200, -50, 10, 0},  {200, 400, 150, 199, 0}, {200, 400, 10, 200, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << "," << c.y);
    make(2, true, c.w, c.h);
    EXPECT_EQ(board->isVerticalLayout(), c.w < c.h);
    EXPECT_EQ(board->cellIndexAt(c.x, c.y), c.cell);
  }
}

TEST_F(HandwritingBoardStateTest, StrokeInTheOtherCellQueuesTheLeftInkAndMovesTheHighlight) {
  make(2, true, 400, 200);
  ownerText = "我";
  stroke(40, 50);
  EXPECT_EQ(take(), (Events{"started"}));
  // Taken after the first stroke, so the difference below measures the change of cell alone.
  const auto version = board->recognitionVersion();
  // The pen goes down at x = 250, past the split at 200, and is not lifted yet. The checks that
  // follow therefore show that the change of cell happens at pen-down, without waiting for pen-up
  // or a timer.
  canvas->pointerDown(1, {250, 50}, 2000);
  EXPECT_EQ(board->activeCell(), 1);
  ASSERT_EQ(board->lines().size(), 1u) << "the left ink went; the new stroke began";
  EXPECT_EQ(board->lines()[0].size(), 1u);
  EXPECT_EQ(board->recognitionVersion(), version + 1);
  ASSERT_EQ(recognizer.calls.size(), 1u) << "the left cell is recognised at once";
  // Nothing is committed yet, so the context is the owner's text alone.
  EXPECT_EQ(recognizer.calls[0].request.preContext, "我");
  canvas->pointerUp(1);
  take();
  recognizer.answer(0, "爱");
  EXPECT_EQ(board->committedTexts(), (std::vector<std::string>{"爱"}));
  // The preview joins the owner's text and the committed texts: "我" + "爱".
  EXPECT_EQ(take(), (Events{"preview:我爱"}));
}

TEST_F(HandwritingBoardStateTest, QueuedCellsRunOneAtATimeInOrderAndALateOneAfterRewriteIsDropped) {
  make(2, true, 400, 200);
  stroke(40, 50);
  stroke(250, 50);  // cell 0 queued and sent
  stroke(40, 60);   // cell 1 queued behind it
  ASSERT_EQ(recognizer.calls.size(), 1u) << "one at a time";
  // Answering the first request sends the second from within the same call, which is why the next
  // line can check it without moving the clock.
  recognizer.answer(0, "你");
  ASSERT_EQ(recognizer.calls.size(), 2u);
  // The owner's text is empty here, so the context is just the committed "你". Sending both cells
  // together would lose it, since the first result would not be known yet.
  EXPECT_EQ(recognizer.calls[1].request.preContext, "你") << "the next cell's request follows the first result";
  recognizer.answer(1, "好");
  EXPECT_EQ(board->committedTexts(), (std::vector<std::string>{"你", "好"}));

  // A cell in flight when the learner presses 重写 adds nothing to the cleared answer.
  stroke(250, 50);
  // The move to cell 1 finished the ink left at (40, 60) in cell 0, and that ink is the third
  // request.
  ASSERT_EQ(recognizer.calls.size(), 3u);
  take();
  canvas->rewrite();
  EXPECT_EQ(take(), (Events{"preview:", "cleared"}));
  recognizer.answer(2, "们");
  EXPECT_TRUE(board->committedTexts().empty());
  EXPECT_EQ(take(), Events{});
  EXPECT_FALSE(board->hasInk());
}

TEST_F(HandwritingBoardStateTest, QueueGoesOnAfterAFailedCellAndSubmitReportsTheFailure) {
  make(2, true, 400, 200);
  stroke(40, 50);
  stroke(250, 50);
  // Finishes cell 1 behind cell 0 and leaves new ink in cell 0. That ink is the current cell,
  // which stays unsent until submit().
  stroke(40, 50);
  recognizer.fail(0, "no model");
  ASSERT_EQ(recognizer.calls.size(), 2u) << "later cells are still recognised";
  recognizer.answer(1, "好");
  // The failure is remembered although a later cell succeeded, so that submit() can tell the owner
  // that the answer has a gap.
  EXPECT_TRUE(board->queueFailed());
  take();
  canvas->submit();
  ASSERT_EQ(recognizer.calls.size(), 3u);
  recognizer.answer(2, "的");
  // The submitted cell still joins the preview, "好" + "的", but the end is "failed" and not
  // "recognized": an incomplete answer is not handed over as a finished one.
  EXPECT_EQ(take(), (Events{"preview:好的", "failed"}));
}

TEST_F(HandwritingBoardStateTest, SubmitWaitsForTheQueueAndReportsPrefixAndCommittedTexts) {
  make(2, true, 400, 200);
  ownerText = "我";
  stroke(40, 50);
  canvas->pointerDown(1, {250, 50}, 1);  // finalises cell 0
  canvas->pointerCancel(1);
  // The press in cell 1 served just to finish cell 0. Cancelling it and clearing the ink leaves
  // cell 0's request as the one thing submit() has to wait for.
  board->controller().clear();            // an empty current cell
  take();
  canvas->submit();
  EXPECT_TRUE(board->isRecognizing());
  canvas->submit();  // a second 提交 while waiting does nothing
  EXPECT_EQ(recognizer.calls.size(), 1u);
  recognizer.answer(0, "们");
  // The answer first updates the preview and then completes the waiting submit, with the owner's
  // "我" in front. The second press added no second "recognized:".
  EXPECT_EQ(take(), (Events{"preview:我们", "recognized:我们"}));
  EXPECT_FALSE(board->isRecognizing());
  EXPECT_EQ(board->prefixText(), "我") << "the owner clears the texts";
}

TEST_F(HandwritingBoardStateTest, IdlePreviewIsRestartedNotStackedAndKeptWhenTheInkMoved) {
  make(2, true, 400, 200);
  stroke(40, 50);
  scheduler.advance(400ms);
  stroke(60, 50);
  scheduler.advance(400ms);
  EXPECT_TRUE(recognizer.calls.empty()) << "the second pen-up restarted the timer";
  // The second pen-up was at 400 ms, so its 500 ms end at 900 ms: 400 + 400 + 100.
  scheduler.advance(100ms);
  ASSERT_EQ(recognizer.calls.size(), 1u);
  EXPECT_EQ(scheduler.pending(), 1u) << "only the request's limit is left";
  take();
  recognizer.answer(0, "好");
  EXPECT_EQ(board->previewText(), "好");
  EXPECT_EQ(take(), (Events{"preview:好"}));

  // A preview whose version moved (undo) is not used.
  stroke(80, 50);
  scheduler.advance(500ms);
  ASSERT_EQ(recognizer.calls.size(), 2u);
  board->incrementVersion();
  take();
  recognizer.answer(1, "女");
  // The earlier "好" is gone too: the stale "女" is refused and the old preview does not come back
  // in its place.
  EXPECT_EQ(board->previewText(), "");
  EXPECT_EQ(take(), Events{});
}

// Undo removes one character, not one entry and not one byte. "你好" is a single entry of six UTF-8
// bytes and must lose the last three; an entry that becomes empty is removed from the list.
TEST_F(HandwritingBoardStateTest, UndoDropsExactlyTheLastRecognisedCharacter) {
  struct Case {
    const char* name;
    std::vector<std::string> committed;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases{
      {"two entries", {"你", "好"}, {"你"}},
      {"one entry of two", {"你好"}, {"你"}},
      {"one entry of one", {"你"}, {}},
      {"nothing committed", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recognizer.calls.clear();
    make(2, true, 400, 200);
    ownerText = "前";
    // Each committed entry comes from a finished cell.
    for (std::size_t i = 0; i < c.committed.size(); ++i) {
      // Even rounds write in cell 0 and finish it by a press in cell 1, odd rounds the other way
      // round. Round 1 thus starts in the cell that round 0 ended in, and each round sends exactly
      // one request, with index i.
      stroke(i % 2 ? 250 : 40, 50);
      canvas->pointerDown(1, {i % 2 ? 40.0 : 250.0, 50}, 1);
      canvas->pointerCancel(1);
      board->controller().clear();
      recognizer.answer(i, c.committed[i]);
    }
    ASSERT_EQ(board->committedTexts(), c.committed);
    take();
    canvas->undo();
    EXPECT_EQ(board->committedTexts(), c.left);
    // In the row without committed entries no stroke was made, and the owner's text has not been
    // taken over as the prefix.
    EXPECT_EQ(board->prefixText(), c.committed.empty() ? "" : "前") << "the prefix is never shortened";
    const Events events = take();
    ASSERT_FALSE(events.empty());
    // Just the last event is compared, since a preview change may be reported before it.
    EXPECT_EQ(events.back(), "undone");
  }
}

// With several cells undo takes the whole ink of the current cell, here both strokes, where a
// one-cell board takes the last stroke alone. The owner gets the emptied preview before "undone".
TEST_F(HandwritingBoardStateTest, UndoWithInkInTheCurrentCellWipesTheCell) {
  make(2, true, 400, 200);
  stroke(40, 50);
  stroke(60, 60);
  take();
  canvas->undo();
  EXPECT_TRUE(board->lines().empty());
  EXPECT_EQ(take(), (Events{"preview:", "undone"}));
}

TEST_F(HandwritingBoardStateTest, ClearingForgetsTextsAsTheOwnerAsked) {
  make(2, true, 400, 200);
  ownerText = "前";
  stroke(40, 50);
  stroke(250, 50);
  recognizer.answer(0, "你");
  // Both kinds of content exist at this point: "你" is committed from cell 0 and cell 1 still holds
  // ink. The silent clear has to remove both.
  ASSERT_TRUE(board->hasInk());
  take();
  board->clearHandwritingPreview();
  EXPECT_EQ(take(), Events{}) << "no callback";
  EXPECT_FALSE(board->hasInk());
  EXPECT_EQ(board->answerText(), "");

  // clearBoard: full reset, cell 0, and an empty preview for the owner.
  stroke(250, 50);
  EXPECT_EQ(board->activeCell(), 1);
  take();
  board->clearBoard();
  EXPECT_EQ(board->activeCell(), 0);
  EXPECT_EQ(take(), (Events{"preview:"}));

  // One cell: the preview's texts go but the ink stays.
  make(1, false);
  stroke(40, 50);
  board->clearHandwritingPreview();
  EXPECT_EQ(board->lines().size(), 1u);
}

TEST_F(HandwritingBoardStateTest, PostProcessCleansLatinAndCollapsesBlanks) {
  struct Case {
    const char* in;
    const char* language;
    const char* out;
  };
  // For en-US, digits and bars that resemble letters are replaced, as in "c4t  5": 4 gives a, 5
  // gives s, and the two blanks become one. In "2e|/\a" the 2 gives z and each of the three
  // strokes gives l. What has no Latin reading, such as "3" or "你好", is dropped. For zh-Hani the
  // digit in "1号" stays and just the blanks are tidied.
  const std::vector<Case> cases{
      {"he11o", "en-US", "hello"},     {"c4t  5", "en-US", "cat s"},      {"3", "en-US", ""},
      {"don't-stop", "en-US", "don't-stop"}, {"2e|/\\a", "en-US", "zellla"}, {"  a\tb\n ", "en-US", "a b"},
      {"你好", "en-US", ""},            {" 你  好 ", "zh-Hani", "你 好"}, {"1号", "zh-Hani", "1号"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HandwritingBoardState::postProcess(c.in, c.language), c.out);
  }
}

TEST_F(HandwritingBoardStateTest, ResultsAfterTheBoardWentAreDropped) {
  make(1, false);
  stroke(40, 50);
  board->recognize();
  // The canvas is built on a reference to the board, so it goes first.
  canvas.reset();
  board.reset();
  recognizer.answer(0, "cat");
  // Ten seconds pass both the pen-up delay and the 5 s limit. The recognizer and the clock outlive
  // the board, so whatever they still hold for it must do nothing.
  scheduler.advance(10s);
  EXPECT_EQ(take(), (Events{"started"}));
}

}  // namespace
}  // namespace vokra
