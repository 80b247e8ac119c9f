#pragma once
// A value that arrives once (a dialog's result, a sound's end, the first of several waits to end) and
// the tasks that wait for it. Copies share the same state; main loop only.

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/util/scheduler.h"
#include "engine/async/task.h"

namespace vokra {

template <class T>
class Completion {
 public:
  bool isCompleted() const { return _state->done; }
  // The first value or error wins; later ones are ignored. Waiters resume at once.
  void complete(T value) {
    if (_state->done) return;
    _state->value.emplace(std::move(value));
    finish();
  }
  void fail(std::exception_ptr error) {
    if (_state->done) return;
    _state->error = error;
    finish();
  }
  // Resumes with the value, or rethrows the error, once there is one.
  // The task holds the shared state, not this object, so it may outlive the Completion it came from.
  Task<T> wait() const { return waitOn(_state); }
  // Tells two completions apart (copies share one).
  const void* token() const { return _state.get(); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  static Task<T> waitOn(std::shared_ptr<State> state) {
    Awaiter awaiter{state};  // named: see engine/async/runtime.h
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    co_return *state->value;
  }
  void finish() {
    _state->done = true;
    for (auto h : std::exchange(_state->waiters, {})) h.resume();
  }
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// Resumes `delay` from now on `scheduler`'s clock.
inline Task<void> delayOn(Scheduler& scheduler, std::chrono::milliseconds delay) {
  Completion<bool> elapsed;
  ScheduledCall call = scheduler.callAfter(delay, [elapsed]() mutable { elapsed.complete(true); });
  co_await elapsed.wait();
}

}  // namespace vokra
