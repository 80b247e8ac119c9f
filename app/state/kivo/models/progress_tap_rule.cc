/*
 * Counts quick taps and picks one of two actions: the fifth tap acts at once, while a run of two
 * is settled only when the timer of its last tap runs out.
 */
#include "app/state/kivo/models/progress_tap_rule.h"

#include <utility>

namespace vokra {

ProgressTapRule::ProgressTapRule(Scheduler& scheduler, Count count) : _scheduler(scheduler), _count(std::move(count)) {}

void ProgressTapRule::tap(Actions actions) {
  // Replaces the previous tap's window, so quiet() runs for the last tap alone.
  cancel();
  const std::int64_t n = _count.read() + 1;
  if (n >= kDebugTaps) {
    _count.store(0);
    if (actions.openDebugOverlay) actions.openDebugOverlay();
    return;
  }
  _count.store(n);
  _pending = true;
  _timer = _scheduler.callAfter(kTapWindow, [this, actions = std::move(actions)] {
    _pending = false;
    quiet(actions);
  });
}

void ProgressTapRule::quiet(const Actions& actions) {
  if (actions.mounted && !*actions.mounted) return;
  // The count as stored now: whatever reset it meanwhile wins.
  if (_count.read() == kFpsTaps && actions.toggleFps) actions.toggleFps();
  _count.store(0);
}

void ProgressTapRule::cancel() {
  _timer.cancel();
  _pending = false;
}

}  // namespace vokra
