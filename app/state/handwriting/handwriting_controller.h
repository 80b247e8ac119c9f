#pragma once
// The strokes on a handwriting board and the ink paths built from them. A stroke is the pen-down point
// as it came, then smoothed points; the finished strokes are held as one combined path and the stroke in
// progress as a path of its own, so that a pointer move adds one segment and nothing is rebuilt. The
// combined path is rebuilt from the points only after an undo.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/observable.h"

namespace vokra {

struct InkPoint {
  double x = 0, y = 0;
  bool operator==(const InkPoint&) const = default;
};

struct PointWithTime {
  InkPoint position;     // logical pixels from the canvas's top-left corner
  std::int64_t time = 0;  // milliseconds since the epoch
};
using HandwritingStroke = std::vector<PointWithTime>;
using HandwritingLines = std::vector<HandwritingStroke>;

// One step of an ink path: move to `to`, a line to `to`, or a quadratic curve over `control` to `to`.
struct InkPathOp {
  enum class Kind { move, line, quad } kind;
  InkPoint control;
  InkPoint to;
};
using InkPath = std::vector<InkPathOp>;

class HandwritingController {
 public:
  static constexpr double kSmoothing = 0.45;   // weight of the last point
  static constexpr double kMinMoveSq = 0.1;    // squared distance below which a move adds nothing

  const HandwritingLines& lines() const { return _lines; }
  const InkPath& finishedPath() const { return _finished; }
  const std::optional<InkPath>& currentPath() const { return _current; }
  const std::optional<InkPoint>& lastPoint() const { return _lastPoint; }
  const std::optional<InkPoint>& lastMidPoint() const { return _lastMid; }
  InkPoint lastDelta() const { return _lastDelta; }
  bool drawing() const { return _current.has_value(); }
  // Moves on whenever finishedPath changes, so that a painter can keep what it drew of it.
  std::uint64_t finishedRevision() const { return _finishedRevision; }

  void start(InkPoint position, std::int64_t time);
  void move(InkPoint position, InkPoint movement, std::int64_t time);
  void end();
  void removeLast();
  void clear();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void rebuildFinishedPath();

  HandwritingLines _lines;
  InkPath _finished;
  std::uint64_t _finishedRevision = 0;
  std::optional<InkPath> _current;
  std::optional<InkPoint> _lastPoint;
  std::optional<InkPoint> _lastMid;
  InkPoint _lastDelta;
  engine::Signal<> _changed;
};

}  // namespace vokra
