/*
 * Turns pointer events and button presses into calls on the board and its stroke controller. One
 * pointer owns the canvas from its press until it is lifted or cancelled, and events from other
 * pointers are ignored. Outside dictation, lifting it schedules a recognition; dictation with one
 * cell waits for submit. A new stroke, rewrite, undo and submit each drop a pending timer, so that
 * a recognition scheduled earlier cannot fire after them.
 */
#include "app/state/handwriting/handwriting_canvas_state.h"

#include "app/util/logger.h"

namespace vokra {

HandwritingCanvasState::HandwritingCanvasState(HandwritingBoardState& board, Scheduler& scheduler, Logger& logger)
    : _board(board), _scheduler(scheduler), _logger(logger) {}

const HandwritingLayout& HandwritingCanvasState::layout(double width, double height) {
  _board.handleWritingArea(width, height);
  const auto& config = _board.config();
  _layout = HandwritingLayout::compute(width, height, config.compact, HandwritingLayout::buttonsFor(config));
  return _layout;
}

void HandwritingCanvasState::pointerDown(int pointer, InkPoint position, std::int64_t time) {
  if (_activePointer) return;
  // Tests against the last computed layout. The pointer is not claimed, so its later moves and
  // release are ignored too.
  if (_layout.buttonAt(position.x, position.y)) return;  // the button takes the tap
  _activePointer = pointer;
  _board.handleStartWriting();
  cancelPenUpTimer();
  // Runs before start(), so the new stroke's first point is not yet among the lines when the board
  // deals with the cell just left.
  _board.handleCellChange(position.x, position.y);
  _board.controller().start(position, time);
}

void HandwritingCanvasState::pointerMove(int pointer, InkPoint position, InkPoint movement, std::int64_t time) {
  if (_activePointer != pointer) return;
  _board.controller().move(position, movement, time);
}

void HandwritingCanvasState::pointerUp(int pointer) {
  if (_activePointer != pointer) return;
  _activePointer.reset();
  if (_board.callbacks().penUp) {
    // The owner's callback may destroy the board, so the token is taken before the call and
    // checked before the board is used again.
    auto alive = _board.aliveToken();
    _board.callbacks().penUp();
    if (!alive) return;
  }
  _board.controller().end();
  if (_board.lines().empty()) {
    _logger.d("HB: Skip auto-trigger because lines is empty");
    return;
  }
  cancelPenUpTimer();
  const bool dictation = _board.config().chineseDictation;
  if (dictation && _board.cellCount() > 1) {
    _board.handleCellIdle();
  } else if (!dictation) {
    _penUpPending = true;
    // Pen-ups at 0 and 250 ms give one recognition, at 550 ms, because the second press cancelled
    // the first timer.
    _penUpTimer = _scheduler.callAfter(kPenUpDelay, [this] {
      _penUpPending = false;
      if (_board.lines().empty()) return;
      _logger.d("HB: Auto-triggering recognition via timer");
      _board.recognize();
    });
  }
}

void HandwritingCanvasState::pointerCancel(int pointer) {
  if (_activePointer != pointer) return;
  _activePointer.reset();
  // Keeps the points drawn so far but schedules no recognition.
  _board.controller().end();
}

void HandwritingCanvasState::press(HandwritingButton button) {
  switch (button) {
    case HandwritingButton::rewrite: rewrite(); break;
    case HandwritingButton::undo: undo(); break;
    case HandwritingButton::submit: submit(); break;
    case HandwritingButton::close:
      if (_board.callbacks().closePressed) _board.callbacks().closePressed();
      break;
    case HandwritingButton::hint:
      if (_board.config().hintAction) _board.config().hintAction();
      break;
  }
}

void HandwritingCanvasState::rewrite() {
  cancelPenUpTimer();
  _board.controller().clear();
  _board.clear();
}

void HandwritingCanvasState::undo() {
  cancelPenUpTimer();
  const bool dictation = _board.config().chineseDictation;
  if (dictation && _board.cellCount() > 1) {
    // True from the owner means it has dealt with the undo; otherwise only the version moves on
    // and no stroke is removed here.
    const auto& undoPressed = _board.callbacks().undoPressed;
    if (undoPressed && undoPressed()) return;
    _board.incrementVersion();
    return;
  }
  _board.controller().removeLast();
  _board.incrementVersion();
  if (dictation) return;
  // The remaining strokes are read again; none left reports "" and clears the board.
  auto alive = _board.aliveToken();
  _board.recognize();
  if (alive && _board.lines().empty()) _board.clear();
}

void HandwritingCanvasState::submit() {
  cancelPenUpTimer();
  const auto& submitPressed = _board.callbacks().submitPressed;
  if (submitPressed && submitPressed()) return;
  _board.recognize();
}

void HandwritingCanvasState::cancelPenUpTimer() {
  _penUpTimer.cancel();
  _penUpPending = false;
}

}  // namespace vokra
