#pragma once
// The handwriting canvas's input, toolkit-free: one pointer draws at a time, a press on a control button
// draws nothing, pen-up starts the 300 ms recognition timer outside dictation (or the cell-idle preview
// with several cells), and the buttons' actions. The GTK canvas forwards its pointer events here.

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/state/handwriting/handwriting_board_state.h"
#include "app/state/handwriting/handwriting_layout.h"
#include "app/util/scheduler.h"

namespace vokra {

class Logger;

class HandwritingCanvasState {
 public:
  static constexpr std::chrono::milliseconds kPenUpDelay{300};

  HandwritingCanvasState(HandwritingBoardState& board, Scheduler& scheduler, Logger& logger);

  // At every layout: reports the area to the board and places the buttons.
  const HandwritingLayout& layout(double width, double height);
  const HandwritingLayout& currentLayout() const { return _layout; }

  void pointerDown(int pointer, InkPoint position, std::int64_t time);
  void pointerMove(int pointer, InkPoint position, InkPoint movement, std::int64_t time);
  void pointerUp(int pointer);
  void pointerCancel(int pointer);
  std::optional<int> activePointer() const { return _activePointer; }
  bool penUpTimerPending() const { return _penUpPending; }

  void press(HandwritingButton button);
  void rewrite();
  void undo();
  void submit();

 private:
  void cancelPenUpTimer();

  HandwritingBoardState& _board;
  Scheduler& _scheduler;
  Logger& _logger;
  HandwritingLayout _layout;
  std::optional<int> _activePointer;
  ScheduledCall _penUpTimer;
  bool _penUpPending = false;
};

}  // namespace vokra
