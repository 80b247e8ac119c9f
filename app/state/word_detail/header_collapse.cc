/*
 * Adds up how far the learner pulls down at the top and unfolds the header once the sum reaches
 * kPullToExpand, while scrolling up folds it. Both switches, the handle and set() go through
 * change(), which clears the sum and starts the cool-down.
 */
#include "app/state/word_detail/header_collapse.h"

#include <cmath>

namespace vokra {

bool HeaderCollapse::ignores(Axis axis, DateTime now) const {
  if (axis == Axis::horizontal) return true;
  // Before the first change there is no time to compare with, so nothing is held back.
  return _lastToggle && now.difference(*_lastToggle) < kCoolDown;
}

void HeaderCollapse::change(bool expanded, DateTime now) {
  _expanded = expanded;
  _pullDown = 0;
  _lastToggle = now;
}

bool HeaderCollapse::set(bool expanded, DateTime now) {
  if (expanded == _expanded) return false;
  change(expanded, now);
  return true;
}

bool HeaderCollapse::pull(double distance, DateTime now) {
  // Steps of -40, -30 and -25 add up to 95 and unfold on the third.
  _pullDown += std::abs(distance);
  if (_pullDown < kPullToExpand) return false;
  change(true, now);
  return true;
}

bool HeaderCollapse::onScrollUpdate(const ScrollUpdate& u, DateTime now) {
  if (ignores(u.axis, now)) return false;
  if (u.delta > 0) {
    _pullDown = 0;
    if (_expanded && u.offset > kCollapseOffset) {
      change(false, now);
      return true;
    }
    return false;
  }
  if (u.delta < 0) {
    if (u.offset <= kTopOffset && !_expanded && u.fromDrag) return pull(u.delta, now);
    // Moving down by momentum, or away from the top, starts the sum afresh.
    _pullDown = 0;
  }
  return false;
}

bool HeaderCollapse::onOverscroll(double overscroll, bool fromDrag, DateTime now, Axis axis) {
  if (ignores(axis, now)) return false;
  if (overscroll < 0 && !_expanded && fromDrag) return pull(overscroll, now);
  return false;
}

void HeaderCollapse::onScrollEnd(DateTime now, Axis axis) {
  if (ignores(axis, now)) return;
  _pullDown = 0;
}

}  // namespace vokra
