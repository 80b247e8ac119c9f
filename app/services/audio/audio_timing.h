#pragma once
// Delays, time-outs and elapsed time of the audio session over the shared Scheduler seam;
// withTimeout races a task against a timer.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/util/completion.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

// Milliseconds of the audio session's clock and the scheduler its waits run on.
struct AudioClock {
  Scheduler& scheduler;
  // Defaults to AppClock; tests read their manual clock.
  std::function<std::int64_t()> nowMs;
  std::int64_t now() const { return nowMs(); }
  Task<void> sleep(std::chrono::milliseconds delay) const;
  std::shared_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) const {
    return std::make_shared<ScheduledCall>(scheduler.callAfter(delay, std::move(fn)));
  }
  static std::function<std::int64_t()> appClockMs();
};

// True when `task` finished within `limit`, false when the time ran out first (the task goes on).
// An error of the task within the limit is rethrown.
Task<bool> withTimeout(const AudioClock& clock, Task<void> task, std::chrono::milliseconds limit);

}  // namespace vokra
