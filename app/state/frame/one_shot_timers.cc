/*
 * Supplies one-shot timers from the engine's main loop, and a manual variant that keeps its own
 * clock and list of entries.
 */
#include "app/state/frame/one_shot_timers.h"

#include <algorithm>

#include "engine/async/runtime.h"

namespace vokra {

namespace {

class MainLoopTimers : public OneShotTimers {
 public:
  Handle after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    return std::make_shared<engine::Timer>(engine::Timer::once(delay, std::move(fn)));
  }
};

}  // namespace

OneShotTimers& OneShotTimers::mainLoop() {
  static MainLoopTimers timers;
  return timers;
}

OneShotTimers::Handle ManualTimers::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  // The char is a mere token: the entry keeps a weak pointer to it, so dropping the caller's
  // handle expires the entry.
  auto handle = std::make_shared<char>();
  _entries.push_back({_now + delay, handle, std::move(fn)});
  return handle;
}

void ManualTimers::advance(std::chrono::milliseconds by) {
  const auto end = _now + by;
  for (;;) {
    auto next = _entries.end();
    for (auto it = _entries.begin(); it != _entries.end(); ++it)
      if (!it->handle.expired() && it->due <= end && (next == _entries.end() || it->due < next->due)) next = it;
    if (next == _entries.end()) break;
    // The clock stops at the due time, so in advance(100) a timer due at 30 that starts a 50 ms
    // one sees it fire at 80.
    _now = next->due;
    auto fn = std::move(next->fn);
    // Erased before the call, as a callback that adds timers may invalidate the iterator.
    _entries.erase(next);
    fn();  // may start new timers
  }
  _now = end;
  std::erase_if(_entries, [](const Entry& e) { return e.handle.expired(); });
}

int ManualTimers::pending() const {
  return static_cast<int>(std::count_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.handle.expired(); }));
}

}  // namespace vokra
