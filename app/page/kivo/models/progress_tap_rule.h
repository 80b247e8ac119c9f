#pragma once
// The hidden gesture on the study page's progress bar: five taps, each within 300 ms of the one
// before, open the debug overlay; two taps and then 300 ms without one toggle the FPS tag. Any other
// run of taps ends silently once 300 ms pass without a tap.

#include <chrono>
#include <cstdint>
#include <functional>

#include "app/util/scheduler.h"

namespace vokra {

class ProgressTapRule {
 public:
  static constexpr std::chrono::milliseconds kTapWindow{300};
  static constexpr std::int64_t kDebugTaps = 5;
  static constexpr std::int64_t kFpsTaps = 2;

  struct Actions {
    std::function<void()> openDebugOverlay;
    std::function<void()> toggleFps;
    std::function<void(std::int64_t count)> countChanged;  // optional: every change of the count
  };

  ProgressTapRule(Scheduler& scheduler, Actions actions);
  ProgressTapRule(const ProgressTapRule&) = delete;
  ProgressTapRule& operator=(const ProgressTapRule&) = delete;

  void tap();
  std::int64_t count() const { return _count; }

 private:
  void setCount(std::int64_t count);
  void quiet();

  Scheduler& _scheduler;
  Actions _actions;
  std::int64_t _count = 0;
  ScheduledCall _window;
};

}  // namespace vokra
