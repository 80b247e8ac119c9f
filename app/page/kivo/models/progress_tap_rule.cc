/*
 * Each tap restarts one quiet timer; a run ends at the fifth tap or when the timer fires, zeroing
 * the count before acting.
 */
#include "app/page/kivo/models/progress_tap_rule.h"

namespace vokra {

ProgressTapRule::ProgressTapRule(Scheduler& scheduler, Actions actions)
    : _scheduler(scheduler), _actions(std::move(actions)) {}

void ProgressTapRule::tap() {
  _window.cancel();
  setCount(_count + 1);
  if (_count >= kDebugTaps) {
    setCount(0);
    if (_actions.openDebugOverlay) _actions.openDebugOverlay();
    return;
  }
  _window = _scheduler.callAfter(kTapWindow, [this] { quiet(); });
}

void ProgressTapRule::quiet() {
  // Compared before the reset, which would leave 0 here; runs of 1, 3 or 4 taps toggle nothing.
  const bool toggle = _count == kFpsTaps;
  setCount(0);
  if (toggle && _actions.toggleFps) _actions.toggleFps();
}

void ProgressTapRule::setCount(std::int64_t count) {
  if (count == _count) return;
  _count = count;
  if (_actions.countChanged) _actions.countChanged(count);
}

}  // namespace vokra
