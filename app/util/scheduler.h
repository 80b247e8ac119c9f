#pragma once
// Delayed calls behind one seam: the app schedules on the main loop, tests on a fake clock that they
// move forward instead of waiting. A collaborator that waits takes a Scheduler& and never starts a
// main-loop timer of its own.

#include <chrono>
#include <functional>
#include <utility>

namespace vokra {

// A scheduled call; cancelling or destroying it before it fires keeps it from firing.
class [[nodiscard]] ScheduledCall {
 public:
  ScheduledCall() = default;
  explicit ScheduledCall(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
  ScheduledCall(ScheduledCall&& o) noexcept : _cancel(std::exchange(o._cancel, nullptr)) {}
  ScheduledCall& operator=(ScheduledCall&& o) noexcept {
    if (this != &o) {
      cancel();
      _cancel = std::exchange(o._cancel, nullptr);
    }
    return *this;
  }
  ScheduledCall(const ScheduledCall&) = delete;
  ScheduledCall& operator=(const ScheduledCall&) = delete;
  ~ScheduledCall() { cancel(); }

  void cancel() {
    if (auto c = std::exchange(_cancel, nullptr)) c();
  }

 private:
  std::function<void()> _cancel;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Runs `fn` once, `delay` from now, on the scheduler's thread.
  virtual ScheduledCall callAfter(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // The scheduler's monotonic time, for work that measures how much time has passed (a fake scheduler
  // gives its own clock).
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

  // The process's scheduler on the GLib main loop.
  static Scheduler& mainLoop();
};

}  // namespace vokra
