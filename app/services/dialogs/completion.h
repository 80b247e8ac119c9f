#pragma once
// A value that arrives once (a dialog's result, the first of several waits to end) and the tasks
// that wait for it. Copies share the same state; main loop only.

#include <chrono>
#include <coroutine>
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
  bool isCompleted() const { return _state->value.has_value(); }
  // The first value wins; later ones are ignored. Waiters resume at once.
  void complete(T value) {
    if (_state->value) return;
    _state->value.emplace(std::move(value));
    auto waiters = std::exchange(_state->waiters, {});
    for (auto h : waiters) h.resume();
  }
  Task<T> wait() const {
    auto state = _state;
    Awaiter awaiter{state};  // named: see engine/async/runtime.h
    co_return co_await awaiter;
  }

 private:
  struct State {
    std::optional<T> value;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() { return *state->value; }
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// Resumes `delay` from now on `scheduler`'s clock.
inline Task<void> delayOn(Scheduler& scheduler, std::chrono::milliseconds delay) {
  Completion<bool> elapsed;
  ScheduledCall call = scheduler.callAfter(delay, [elapsed]() mutable { elapsed.complete(true); });
  co_await elapsed.wait();
}

}  // namespace vokra
