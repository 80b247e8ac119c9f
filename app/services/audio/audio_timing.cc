/*
 * Builds waits from scheduler callbacks: a timer settles a Completion and the coroutine awaiting
 * it resumes.
 */
#include "app/services/audio/audio_timing.h"

#include "app/util/app_clock.h"

namespace vokra {

Task<void> AudioClock::sleep(std::chrono::milliseconds delay) const {
  Completion<bool> done;
  auto call = scheduler.callAfter(delay, [done]() mutable { done.complete(true); });
  co_await done.wait();
}

std::function<std::int64_t()> AudioClock::appClockMs() {
  return [] { return AppClock::now().millisecondsSinceEpoch(); };
}

Task<bool> withTimeout(const AudioClock& clock, Task<void> task, std::chrono::milliseconds limit) {
  // The timer and the task share this outcome, and whichever settles it first decides between
  // true, false and a rethrown error.
  Completion<bool> outcome;
  auto timer = clock.scheduler.callAfter(limit, [outcome]() mutable { outcome.complete(false); });
  engine::startTask(std::move(task), [outcome](std::exception_ptr error) mutable {
    if (error) {
      outcome.fail(error);
    } else {
      outcome.complete(true);
    }
  });
  bool finished = co_await outcome.wait();
  // Once the task has finished in time, the timer has nothing left to decide.
  timer.cancel();
  co_return finished;
}

}  // namespace vokra
