/*
 * Turns delayed callbacks into awaitable waits: a sleep, and a time limit on a task, with
 * main-loop timers behind the real scheduler.
 */
#include "app/services/scheduler.h"

#include <glib.h>

#include "engine/async/runtime.h"

namespace vokra {

Task<void> Scheduler::sleep(std::chrono::milliseconds delay) {
  Completer<bool> done;
  auto call = after(delay, [done]() mutable { done.complete(true); });
  co_await done.future();
}

namespace {

class TimerCall : public ScheduledCall {
 public:
  engine::Timer timer;
  void cancel() override { timer.cancel(); }
};

class MainLoopScheduler : public Scheduler {
 public:
  // GLib's monotonic clock counts microseconds and ignores wall-clock changes, so use the value
  // for differences, not as a date.
  std::int64_t nowMs() override { return g_get_monotonic_time() / 1000; }
  std::shared_ptr<ScheduledCall> after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto call = std::make_shared<TimerCall>();
    call->timer = engine::Timer::once(delay, std::move(fn));
    return call;
  }
};

}  // namespace

Scheduler& Scheduler::real() {
  static MainLoopScheduler scheduler;
  return scheduler;
}

// The timer and the task race to settle one outcome. Nothing here stops the task at the limit, so
// its effects may still arrive after false was returned.
Task<bool> withTimeout(Scheduler& scheduler, Task<void> task, std::chrono::milliseconds limit) {
  Completer<bool> outcome;
  auto timer = scheduler.after(limit, [outcome]() mutable { outcome.complete(false); });
  engine::startTask(std::move(task), [outcome](std::exception_ptr error) mutable {
    if (error) {
      outcome.fail(error);
    } else {
      outcome.complete(true);
    }
  });
  bool finished = co_await outcome.future();
  timer->cancel();
  co_return finished;
}

}  // namespace vokra
