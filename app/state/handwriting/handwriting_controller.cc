/*
 * Records each stroke twice, as timed points for recognition and as path steps for painting.
 * start() opens both, move() extends them and end() joins the current path to the finished one;
 * without a start() the last two do nothing. Listeners are told last, once points and paths agree.
 */
#include "app/state/handwriting/handwriting_controller.h"

namespace vokra {

namespace {

InkPoint midpoint(InkPoint a, InkPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace

void HandwritingController::start(InkPoint position, std::int64_t time) {
  _lines.push_back({{position, time}});
  _current = InkPath{{InkPathOp::Kind::move, {}, position}};
  _lastPoint = position;
  _lastMid = position;
  _lastDelta = {};
  _changed.emit();
}

void HandwritingController::move(InkPoint position, InkPoint movement, std::int64_t time) {
  if (!_current || !_lastPoint || _lines.empty()) return;
  const InkPoint last = *_lastPoint;
  const double dx = position.x - last.x, dy = position.y - last.y;
  // Measured from the last kept point, so slow small moves add up until one counts.
  if (dx * dx + dy * dy < kMinMoveSq) return;
  // With the last x at 10 and the pen at 20, the new x is 4.5 + 11 = 15.5.
  const InkPoint smoothed{last.x * kSmoothing + position.x * (1 - kSmoothing),
                          last.y * kSmoothing + position.y * (1 - kSmoothing)};
  _lines.back().push_back({smoothed, time});
  _lastDelta = movement;
  const InkPoint mid = midpoint(last, smoothed);
  // The last point is the control and the curve stops at a midpoint, so consecutive curves meet
  // without a corner.
  _current->push_back({InkPathOp::Kind::quad, last, mid});
  _lastMid = mid;
  _lastPoint = smoothed;
  _changed.emit();
}

void HandwritingController::end() {
  if (!_current) return;
  // The last curve stopped at a midpoint, so a line covers the rest up to the last point.
  if (_lastPoint) _current->push_back({InkPathOp::Kind::line, {}, *_lastPoint});
  _finished.insert(_finished.end(), _current->begin(), _current->end());
  ++_finishedRevision;
  _current.reset();
  _lastPoint.reset();
  _lastMid.reset();
  _changed.emit();
}

void HandwritingController::removeLast() {
  if (_lines.empty()) return;
  _lines.pop_back();
  rebuildFinishedPath();
  _current.reset();
  _lastPoint.reset();
  _lastMid.reset();
  _changed.emit();
}

void HandwritingController::clear() {
  _lines.clear();
  _finished.clear();
  ++_finishedRevision;
  _current.reset();
  _lastPoint.reset();
  _lastMid.reset();
  _changed.emit();
}

void HandwritingController::rebuildFinishedPath() {
  ++_finishedRevision;
  _finished.clear();
  for (const auto& stroke : _lines) {
    if (stroke.empty()) continue;
    _finished.push_back({InkPathOp::Kind::move, {}, stroke.front().position});
    // Four points p0 to p3 give a move to p0, curves over p1 and p2, and a line to p3.
    for (std::size_t j = 1; j + 1 < stroke.size(); ++j)
      _finished.push_back(
          {InkPathOp::Kind::quad, stroke[j].position, midpoint(stroke[j].position, stroke[j + 1].position)});
    if (stroke.size() >= 2) _finished.push_back({InkPathOp::Kind::line, {}, stroke.back().position});
  }
}

}  // namespace vokra
