#pragma once
// The handwriting board's logic: cells, the recognition request with its 5 s limit and clean-up, the
// version counter, the queue of finished cells, undo and clearing. The canvas records strokes into the
// controller held here and calls the operations below; owners hear through HandwritingBoardCallbacks.
//
// One cell: each recognition covers every stroke and replaces the owner's answer; only the latest
// request counts (the version counter). Several cells: a stroke begun in another cell finalises the cell
// just left, whose ink goes and whose strokes join a queue recognised one at a time; the answer is the
// owner's prefix, the queued cells' texts and the idle preview of the cell being written, reported at
// 提交. Clearing advances the queue's generation, so that a cell result that comes back after the
// learner cleared the answer is dropped instead of landing in the cleared answer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/handwriting/handwriting_board_inputs.h"
#include "app/state/handwriting/handwriting_controller.h"
#include "app/state/handwriting/handwriting_recognizer.h"
#include "app/util/scheduler.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class Logger;

class HandwritingBoardState {
 public:
  static constexpr std::chrono::milliseconds kPreviewIdle{500};
  static constexpr std::chrono::milliseconds kRecognitionLimit{5000};

  // Asks the recognizer to prepare the model for the language at once, without waiting.
  HandwritingBoardState(HandwritingBoardConfig config, HandwritingBoardCallbacks callbacks,
                        HandwritingRecognizer& recognizer, Scheduler& scheduler, Logger& logger);
  // Later results are dropped without touching the owner.
  ~HandwritingBoardState();
  HandwritingBoardState(const HandwritingBoardState&) = delete;
  HandwritingBoardState& operator=(const HandwritingBoardState&) = delete;

  // New inputs; the model is not prepared again.
  void configure(HandwritingBoardConfig config);
  const HandwritingBoardConfig& config() const { return _config; }
  const HandwritingBoardCallbacks& callbacks() const { return _callbacks; }
  HandwritingController& controller() { return _controller; }
  const HandwritingLines& lines() const { return _controller.lines(); }

  bool isRecognizing() const { return _isRecognizing; }
  bool submitBusy() const { return _isRecognizing || _config.busy; }
  std::int64_t recognitionVersion() const { return _version; }
  int activeCell() const { return _activeCell; }
  int cellCount() const { return _config.cellCount < 1 ? 1 : _config.cellCount; }
  const std::vector<std::string>& committedTexts() const { return _committed; }
  const std::string& prefixText() const { return _prefix; }
  const std::string& previewText() const { return _preview; }
  bool queueFailed() const { return _queueFailed; }
  bool previewPending() const { return _previewPending; }
  // Prefix, committed texts and preview.
  std::string answerText() const;
  // Strokes on the board, a committed text or a preview.
  bool hasInk() const;
  // False once the state is gone: a caller that ran an owner's callback checks it before going on.
  engine::Lifetime::Token aliveToken() const { return _lifetime.token(); }

  bool isVerticalLayout() const;
  int cellIndexAt(double x, double y) const;

  // ---- for owners
  void clearBoard();           // full reset, with callbacks
  void clearBoardSilently();   // ink and strokes only, no callback
  void clearHandwritingPreview();

  // ---- for the canvas
  void handleWritingArea(double width, double height);
  void handleStartWriting();
  void handleCellChange(double x, double y);
  void handleCellIdle();
  void recognize();
  void incrementVersion();  // an undo step
  void clear();             // 重写: clearBoard, then the owner's cleared

  // Latin clean-up for languages other than "zh-Hani", then blank runs collapsed and ends trimmed.
  static std::string postProcess(const std::string& text, const std::string& language);

  // The board should redraw (busy 提交, the active cell).
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  using TextDone = std::function<void(std::optional<std::string>)>;
  struct QueuedCell {
    HandwritingLines strokes;
    std::int64_t generation;
  };

  void recognizeLines(HandwritingLines strokes, TextDone done);
  void finalizeCurrentCell();
  void enqueue(HandwritingLines strokes);
  void runQueue();
  void whenQueueDrained(std::function<void()> fn);
  void recognizePreview();
  void updatePreview();
  void cancelPreview();
  void logError(const std::string& error);

  HandwritingBoardConfig _config;
  HandwritingBoardCallbacks _callbacks;
  HandwritingRecognizer& _recognizer;
  Scheduler& _scheduler;
  Logger& _logger;
  HandwritingController _controller;

  bool _isRecognizing = false;
  std::int64_t _version = 0;
  std::optional<std::pair<double, double>> _area;
  std::vector<std::string> _committed;
  std::string _prefix;
  int _activeCell = 0;
  std::deque<QueuedCell> _queue;
  bool _queueRunning = false;
  std::int64_t _queueGeneration = 0;
  std::vector<std::function<void()>> _drainWaiters;
  bool _queueFailed = false;
  std::string _preview;
  ScheduledCall _previewTimer;
  bool _previewPending = false;
  int _nextRequest = 0;
  std::map<int, ScheduledCall> _limits;  // the 5 s limit of each request in flight
  engine::Lifetime _lifetime;
  engine::Signal<> _changed;
};

}  // namespace vokra
