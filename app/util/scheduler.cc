/*
 * Gives the process one Scheduler, built on first use, whose delayed calls are one-shot engine
 * timers.
 */
#include "app/util/scheduler.h"

#include <memory>

#include "engine/async/runtime.h"

namespace vokra {

namespace {

class MainLoopScheduler final : public Scheduler {
 public:
  ScheduledCall callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // Shared because std::function needs a copyable callable; the cancel function keeps the timer
    // alive.
    auto timer = std::make_shared<engine::Timer>(engine::Timer::once(delay, std::move(fn)));
    return ScheduledCall([timer] { timer->cancel(); });
  }
};

}  // namespace

Scheduler& Scheduler::mainLoop() {
  static MainLoopScheduler scheduler;
  return scheduler;
}

}  // namespace vokra
