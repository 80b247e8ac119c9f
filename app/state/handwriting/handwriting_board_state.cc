/*
 * Turns pen strokes into answer text, either for one cell or for a row or column of cells. With
 * one cell, recognize() sends the ink and reports the result. With several, leaving a cell moves
 * its ink into a queue that is recognised one cell at a time and appended to the committed text,
 * while a timer previews the open cell. Late results are sorted out by two counters: _version for
 * the current ink and _queueGeneration for the whole answer. Callbacks may destroy the board,
 * hence the lifetime token checked after them.
 */
#include "app/state/handwriting/handwriting_board_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

bool isBlank(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Digits and strokes a recognizer reads in place of the letter they look like.
char32_t lookalikeLetter(char32_t c) {
  // Works on single characters and yields lower-case letters, so "he1l0" becomes "hello".
  switch (c) {
    case U'1': case U'|': case U'/': case U'\\': return U'l';
    case U'0': return U'o';
    case U'5': return U's';
    case U'2': return U'z';
    case U'8': return U'b';
    case U'9': case U'6': return U'g';
    case U'4': return U'a';
    case U'7': return U't';
    default: return c;
  }
}

HandwritingLines copyOf(const HandwritingLines& lines) { return lines; }

}  // namespace

HandwritingBoardState::HandwritingBoardState(HandwritingBoardConfig config, HandwritingBoardCallbacks callbacks,
                                             HandwritingRecognizer& recognizer, Scheduler& scheduler,
                                             Logger& logger)
    : _config(std::move(config)),
      _callbacks(std::move(callbacks)),
      _recognizer(recognizer),
      _scheduler(scheduler),
      _logger(logger) {
  _recognizer.prepareModel(_config.language);
}

// Ends the tokens held by pending recognitions, timers and waiters, which then return without
// touching the board.
HandwritingBoardState::~HandwritingBoardState() { _lifetime.end(); }

void HandwritingBoardState::configure(HandwritingBoardConfig config) {
  _config = std::move(config);
  _changed.emit();
}

std::string HandwritingBoardState::answerText() const {
  // Text from before the writing began, then the finished cells, then the guess for the open one.
  return _prefix + text::join(_committed, "") + _preview;
}

bool HandwritingBoardState::hasInk() const { return !lines().empty() || !_committed.empty() || !_preview.empty(); }

// A square area counts as horizontal, and so does one not yet measured.
bool HandwritingBoardState::isVerticalLayout() const { return _area && _area->first < _area->second; }

int HandwritingBoardState::cellIndexAt(double x, double y) const {
  if (!_area) return 0;
  const bool vertical = isVerticalLayout();
  const double extent = (vertical ? _area->second : _area->first) / cellCount();
  if (extent <= 0) return 0;
  const double index = std::floor((vertical ? y : x) / extent);
  // In a 300 by 100 area with three cells, x = 250 gives cell 2. The edge x = 300 would give 3 and
  // is clamped to 2, and a pen dragged out to the left gives 0.
  return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(cellCount() - 1)));
}

// ---- owners --------------------------------------------------------------------------------------

void HandwritingBoardState::clearBoard() {
  cancelPreview();
  _controller.clear();
  _queueFailed = false;
  if (cellCount() > 1) {
    _prefix.clear();
    _committed.clear();
    _preview.clear();
    _activeCell = 0;
  }
  _isRecognizing = false;
  ++_version;
  // Queued cells, the one being recognised and a waiting submit carry the old number, so their
  // outcome is discarded.
  ++_queueGeneration;
  // Taken before the signal, because a listener may destroy the board and the members below would
  // be gone.
  auto alive = _lifetime.token();
  _changed.emit();
  if (!alive) return;
  if (cellCount() < 2) {
    if (_callbacks.recognized) _callbacks.recognized("");
  } else if (_callbacks.previewChanged) {
    _callbacks.previewChanged("");
  }
}

void HandwritingBoardState::clearBoardSilently() {
  _controller.clear();
  _isRecognizing = false;
  ++_version;
  ++_queueGeneration;
  // No callback; the redraw lets a busy 提交 go back to its icon.
  _changed.emit();
}

// The text parts are emptied before the silent clear, which itself touches the ink and the
// counters but not the text.
void HandwritingBoardState::clearHandwritingPreview() {
  cancelPreview();
  _prefix.clear();
  _committed.clear();
  _preview.clear();
  _queueFailed = false;
  ++_queueGeneration;
  if (cellCount() > 1) clearBoardSilently();
}

// ---- canvas --------------------------------------------------------------------------------------

void HandwritingBoardState::handleWritingArea(double width, double height) { _area = {{width, height}}; }

void HandwritingBoardState::handleStartWriting() {
  // Read once, at the start of an empty answer. Reading it again later could take in text this
  // board had already reported and double it.
  if (cellCount() > 1 && !hasInk()) {
    _prefix = _callbacks.initialText ? _callbacks.initialText() : std::string();
    _queueFailed = false;
  }
  if (_callbacks.writingStarted) _callbacks.writingStarted();
}

void HandwritingBoardState::handleCellChange(double x, double y) {
  if (cellCount() < 2) return;
  const int index = cellIndexAt(x, y);
  if (index == _activeCell) return;
  // Must run while the ink still belongs to the old cell; it queues that ink and empties the
  // canvas for the new one.
  finalizeCurrentCell();
  _activeCell = index;
  _changed.emit();
}

void HandwritingBoardState::handleCellIdle() {
  if (cellCount() < 2) return;
  _previewPending = true;
  _previewTimer = _scheduler.callAfter(kPreviewIdle, [this] {
    _previewPending = false;
    recognizePreview();
  });
}

void HandwritingBoardState::recognize() {
  auto alive = _lifetime.token();
  if (cellCount() < 2) {
    if (lines().empty()) {
      if (_callbacks.recognized) _callbacks.recognized("");
      return;
    }
    // A newer call raises the number again, so when two recognitions overlap the older result is
    // ignored.
    const std::int64_t version = ++_version;
    _isRecognizing = true;
    _changed.emit();
    if (!alive) return;
    recognizeLines(copyOf(lines()), [this, alive, version](std::optional<std::string> text) {
      if (!alive || version != _version) return;
      _isRecognizing = false;
      _changed.emit();
      if (!alive) return;
      if (!text) {
        if (_callbacks.recognitionFailed) _callbacks.recognitionFailed();
      } else if (_callbacks.recognized) {
        _callbacks.recognized(*text);
      }
    });
    return;
  }
  // A second submit while the first still waits for the queue is ignored.
  if (_isRecognizing) return;
  _isRecognizing = true;
  _changed.emit();
  if (!alive) return;
  // The open cell has had no cell change to queue it, so it is queued here before waiting.
  finalizeCurrentCell();
  const std::int64_t generation = _queueGeneration;
  whenQueueDrained([this, alive, generation] {
    // A clear while waiting took the answer away.
    if (!alive || generation != _queueGeneration) return;
    _isRecognizing = false;
    _changed.emit();
    if (!alive) return;
    // One failed cell fails the whole answer, even if the others were recognised.
    if (_queueFailed) {
      if (_callbacks.recognitionFailed) _callbacks.recognitionFailed();
    } else if (_callbacks.recognized) {
      _callbacks.recognized(answerText());
    }
  });
}

void HandwritingBoardState::incrementVersion() {
  cancelPreview();
  // Makes a recognition still under way for the former ink arrive outdated.
  ++_version;
  auto alive = _lifetime.token();
  if (cellCount() > 1) {
    // Undo takes the open cell's ink and preview first; committed text is touched when neither is
    // left.
    if (!lines().empty() || !_preview.empty()) {
      _controller.clear();
      _preview.clear();
    } else if (!_committed.empty()) {
      // Exactly the last recognised character goes; the owner's prefix is never shortened.
      std::u32string last = text::toCodePoints(_committed.back());
      _committed.pop_back();
      // An entry "ab" goes back as "a". A one-character entry is not put back, since an empty
      // entry would still make hasInk() true. Working on code points keeps a multi-byte character
      // whole.
      if (last.size() >= 2) {
        last.pop_back();
        std::string kept;
        for (char32_t c : last) text::appendUtf8(kept, c);
        _committed.push_back(std::move(kept));
      }
    }
    updatePreview();
    if (!alive) return;
  }
  _changed.emit();
  if (!alive) return;
  if (_callbacks.undone) _callbacks.undone();
}

void HandwritingBoardState::clear() {
  // Taken before clearBoard(), whose callbacks may already destroy the board.
  auto alive = _lifetime.token();
  clearBoard();
  if (alive && _callbacks.cleared) _callbacks.cleared();
}

// ---- recognition ---------------------------------------------------------------------------------

void HandwritingBoardState::recognizeLines(HandwritingLines strokes, TextDone done) {
  if (strokes.empty()) {
    done(std::string());
    return;
  }
  double originX = 0, originY = 0;
  double width = _area ? _area->first : 0, height = _area ? _area->second : 0;
  // With several cells the ink is moved to its own origin: strokes spanning x 210 to 260 and y 20
  // to 80 are sent as a 50 by 60 area starting at 0, wherever the cell lies. A single cell keeps
  // the board's coordinates and size.
  if (cellCount() > 1) {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const auto& stroke : strokes)
      for (const auto& p : stroke) {
        minX = std::min(minX, p.position.x);
        minY = std::min(minY, p.position.y);
        maxX = std::max(maxX, p.position.x);
        maxY = std::max(maxY, p.position.y);
      }
    // True when the strokes hold no point at all, as both bounds then keep their infinite start
    // values.
    if (minX > maxX) {
      done(std::string());
      return;
    }
    originX = minX;
    originY = minY;
    // A dot or a straight line has no extent in one direction; the minimum of 1 keeps the size
    // positive.
    width = std::max(1.0, maxX - minX);
    height = std::max(1.0, maxY - minY);
  }
  HandwritingRequest request;
  for (const auto& stroke : strokes) {
    Stroke out;
    out.reserve(stroke.size());
    for (const auto& p : stroke) out.push_back({p.position.x - originX, p.position.y - originY, p.time});
    request.strokes.push_back(std::move(out));
  }
  request.language = _config.language;
  // The preview is left out, as it is a guess at the very ink being sent.
  request.preContext = _prefix + text::join(_committed, "");
  if (width > 0) request.writingAreaWidth = width;
  if (height > 0) request.writingAreaHeight = height;

  // Whichever comes first, the answer or the limit, settles the request; the other finds it gone.
  const int id = _nextRequest++;
  auto alive = _lifetime.token();
  auto shared = std::make_shared<TextDone>(std::move(done));
  // Registered before the recognizer is called, so an answer delivered during that call finds its
  // entry too.
  _limits.emplace(id, _scheduler.callAfter(kRecognitionLimit, [this, alive, id, shared] {
    if (!alive || !_limits.erase(id)) return;
    logError("识别超时（" + std::to_string(kRecognitionLimit.count() / 1000) + "s）");
    (*shared)(std::nullopt);
  }));
  // Copied so that a configure() during the wait does not change how this answer is cleaned up.
  const std::string language = _config.language;
  _recognizer.recognize(std::move(request), [this, alive, id, shared, language](HandwritingOutcome outcome) {
    if (!alive) return;
    auto limit = _limits.find(id);
    if (limit == _limits.end()) return;
    auto call = std::move(limit->second);
    _limits.erase(limit);
    call.cancel();
    if (!outcome.text) {
      logError(outcome.error);
      (*shared)(std::nullopt);
    } else {
      (*shared)(postProcess(*outcome.text, language));
    }
  });
}

void HandwritingBoardState::finalizeCurrentCell() {
  cancelPreview();
  _preview.clear();
  if (lines().empty()) return;
  HandwritingLines strokes = copyOf(lines());
  _controller.clear();
  // A preview still being recognised for this ink would otherwise show up beside the committed
  // result.
  ++_version;
  enqueue(std::move(strokes));
}

void HandwritingBoardState::enqueue(HandwritingLines strokes) {
  _queue.push_back({std::move(strokes), _queueGeneration});
  // One cell runs at a time, so characters are committed in the order the cells were left and each
  // request can carry the earlier ones as context.
  if (!_queueRunning) runQueue();
}

void HandwritingBoardState::runQueue() {
  // Cells of an answer that was cleared meanwhile are not sent.
  while (!_queue.empty() && _queue.front().generation != _queueGeneration) _queue.pop_front();
  if (_queue.empty()) {
    _queueRunning = false;
    // Taken out first, so a waiter that registers another does not disturb the loop.
    auto waiters = std::exchange(_drainWaiters, {});
    auto alive = _lifetime.token();
    for (auto& w : waiters) {
      if (!alive) return;
      w();
    }
    return;
  }
  _queueRunning = true;
  QueuedCell cell = std::move(_queue.front());
  _queue.pop_front();
  auto alive = _lifetime.token();
  recognizeLines(std::move(cell.strokes), [this, alive, generation = cell.generation](std::optional<std::string> text) {
    if (!alive) return;
    if (generation == _queueGeneration) {
      if (!text) {
        // Noted for the submit, while the remaining cells are still recognised.
        _queueFailed = true;
      } else if (!text->empty()) {
        _committed.push_back(*text);
      }
      updatePreview();
      if (!alive) return;
      _changed.emit();
      if (!alive) return;
    }
    // Reached for an outdated result as well, or cells queued after a clear would be stuck.
    runQueue();
  });
}

void HandwritingBoardState::whenQueueDrained(std::function<void()> fn) {
  // With nothing outstanding the function runs at once, inside the caller's own call.
  if (!_queueRunning && _queue.empty()) {
    fn();
    return;
  }
  _drainWaiters.push_back(std::move(fn));
}

void HandwritingBoardState::recognizePreview() {
  if (lines().empty()) {
    _preview.clear();
    updatePreview();
    return;
  }
  auto alive = _lifetime.token();
  // Read without raising it: a preview must not outdate anything, but is itself dropped once the
  // ink moves on. A failed preview leaves the former one in place.
  const std::int64_t version = _version;
  recognizeLines(copyOf(lines()), [this, alive, version](std::optional<std::string> text) {
    if (!alive || !text || version != _version) return;
    _preview = *text;
    updatePreview();
  });
}

void HandwritingBoardState::updatePreview() {
  if (_callbacks.previewChanged) _callbacks.previewChanged(answerText());
}

void HandwritingBoardState::cancelPreview() {
  _previewTimer.cancel();
  _previewPending = false;
}

void HandwritingBoardState::logError(const std::string& error) {
  _logger.w("HB: Recognition error: " + error);
}

// ---- clean-up ------------------------------------------------------------------------------------

std::string HandwritingBoardState::postProcess(const std::string& input, const std::string& language) {
  const bool latin = language != "zh-Hani";
  std::string out;
  bool blankRun = false;
  for (char32_t c : text::toCodePoints(input)) {
    if (latin) {
      // Mapped before the filter, so a 0 turns into o instead of being dropped; a 3 has no
      // lookalike and goes.
      c = lookalikeLetter(c);
      if (!text::isAsciiLetter(c) && !isBlank(c) && c != U'-' && c != U'\'') continue;
    }
    if (isBlank(c)) {
      blankRun = true;
      continue;
    }
    // A run of blanks is written as one space when the next character arrives, so blanks at either
    // end vanish: " he1l0,  w0rld " gives "hello world".
    if (blankRun && !out.empty()) out += ' ';
    blankRun = false;
    text::appendUtf8(out, c);
  }
  return out;
}

}  // namespace vokra
