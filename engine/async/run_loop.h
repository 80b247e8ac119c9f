#pragma once
// Drives the main context until a task ends; used by tests and by command-line tools.

#include <chrono>
#include <memory>
#include <stdexcept>

#include "engine/async/task.h"

namespace vokra::engine {

class LoopTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Iterates the default main context until `done()` is true or `bound` has passed (then throws
// LoopTimeout). Returns at once when `done()` is already true.
void iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// Runs the loop for about `duration`, handling whatever events come in.
void iterateFor(std::chrono::milliseconds duration);

// Runs the thread's main context for at most `horizon`, and returns as soon as nothing can happen on it
// before it ends: no source ready, no background job whose reply comes to it, no timer due within the
// horizon. True when it came to rest;
// false when something (an endless animation, a job still running) kept it busy to the end.
bool settleWithin(std::chrono::milliseconds horizon);

template <typename T>
T runUntilComplete(Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  struct State {
    bool finished = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  };
  // Shared, so that a task resumed after a timeout still writes to live memory.
  auto state = std::make_shared<State>();
  startTask([](Task<T> t, std::shared_ptr<State> s) -> Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      s->result.emplace(true);
    } else {
      s->result.emplace(co_await std::move(t));
    }
  }(std::move(task), state), [state](std::exception_ptr e) {
    state->error = e;
    state->finished = true;
  });
  iterateUntil([&] { return state->finished; }, bound);
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

}  // namespace vokra::engine
