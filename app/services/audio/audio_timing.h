#pragma once
// Delays, time-outs and elapsed time of the audio session over the shared Scheduler seam.
//
// Completer is a one-shot result a coroutine can await; withTimeout races a task against a timer.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// A value set once; any number of awaiters resumes when it is set (at once when it already is).
template <typename T>
class Completer {
 public:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    void finish() {
      done = true;
      for (auto w : std::exchange(waiters, {})) w.resume();
    }
  };

  Completer() : _state(std::make_shared<State>()) {}
  bool isCompleted() const { return _state->done; }
  void complete(T value) {
    if (_state->done) return;
    _state->value.emplace(std::move(value));
    _state->finish();
  }
  void fail(std::exception_ptr error) {
    if (_state->done) return;
    _state->error = error;
    _state->finish();
  }
  Task<T> future() const { return wait(_state); }
  // Tells two completers apart (copies share one).
  const void* token() const { return _state.get(); }

 private:
  static Task<T> wait(std::shared_ptr<State> state) {
    struct Awaiter {
      State* s;
      bool await_ready() const noexcept { return s->done; }
      void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }
      void await_resume() const noexcept {}
    };
    co_await Awaiter{state.get()};
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
  }
  std::shared_ptr<State> _state;
};

// True when `task` finished within `limit`, false when the time ran out first (the task goes on).
// An error of the task within the limit is rethrown.
Task<bool> withTimeout(const AudioClock& clock, Task<void> task, std::chrono::milliseconds limit);

}  // namespace vokra
