#pragma once
// Main-loop primitives: background work, delays, timers and joining tasks.

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/async/task.h"

namespace vokra::engine {

namespace detail {
// Threads in the shared worker pool; jobs beyond them wait in order.
inline constexpr int kWorkerPoolThreads = 12;
// Queues a job on the shared worker pool.
void submitToWorkerPool(std::function<void()> job);
// Background jobs queued or running on the pool whose replies go to `context`; a reply is posted before
// its job stops counting.
int workerJobsInFlightFor(void* context);
void countWorkerJob(void* context, int delta);
// Runs `fn` on the main context the calling coroutine belongs to (captured on the calling thread).
void* captureMainContext();
// `endsJob`: the reply of a counted background job, which stops counting once it is posted.
void postToContext(void* context, std::function<void()> fn, bool endsJob = false);
// Schedules `fn` on the current main context after `ms` milliseconds.
void addTimeout(std::chrono::milliseconds ms, std::function<void()> fn);
}  // namespace detail

// Runs `fn` on the main loop once nothing more urgent is pending, drawing included (idle priority): for
// background work and for measuring how busy the loop is. Never for what a screen waits on, since a running
// animation can hold it back for as long as it runs.
void runWhenIdle(std::function<void()> fn);
// Runs `fn` on the main loop once the event being handled is over, ahead of the next layout and paint.
void runNext(std::function<void()> fn);

namespace detail {

template <typename F, typename R>
struct BackgroundAwaiter {
  F fn;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    void* ctx = captureMainContext();
    countWorkerJob(ctx, 1);
    submitToWorkerPool([this, h, ctx] {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          value.emplace(true);
        } else {
          value.emplace(fn());
        }
      } catch (...) {
        error = std::current_exception();
      }
      postToContext(ctx, [h] { h.resume(); }, /*endsJob=*/true);
    });
  }
  R await_resume() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<R>) return std::move(*value);
  }
};
}  // namespace detail

// Runs a blocking function on a worker thread; the awaiting coroutine resumes on the main loop with
// its result (or its exception).
template <typename F, typename R = std::invoke_result_t<F>>
Task<R> runInBackground(F fn) {
  // A named awaiter: GCC 12 destroys a temporary awaiter's members twice inside co_await.
  detail::BackgroundAwaiter<F, R> awaiter{std::move(fn), {}, {}};
  co_return co_await awaiter;
}

// Resumes after the given time has passed on the main loop.
inline auto delay(std::chrono::milliseconds ms) {
  struct Awaiter {
    std::chrono::milliseconds ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
      detail::addTimeout(ms, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{ms};
}

// Lets the main loop run pending events before the coroutine goes on.
inline auto yieldToLoop() { return delay(std::chrono::milliseconds(0)); }

// A one-shot or periodic main-loop timer. Destroying or cancelling it stops it. An exception thrown by
// the callback is reported to the uncaught-error handler and the timer goes on.
class Timer {
 public:
  Timer() = default;
  static Timer once(std::chrono::milliseconds after, std::function<void()> fn);
  static Timer periodic(std::chrono::milliseconds every, std::function<void()> fn);
  Timer(Timer&& o) noexcept;
  Timer& operator=(Timer&& o) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  void cancel();
  bool isActive() const;
  int tick() const;  // how many times a periodic timer has fired

  struct State;

 private:
  std::shared_ptr<State> _state;
};

// Awaits every task, concurrently, and yields their results in order. If any fails, the first error is
// rethrown once all have finished.
template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks);
Task<void> whenAll(std::vector<Task<void>> tasks);

namespace detail {
struct JoinState {
  size_t remaining = 0;
  std::exception_ptr firstError;
  std::coroutine_handle<> waiter;
  void finishOne(std::exception_ptr e) {
    if (e && !firstError) firstError = e;
    if (--remaining == 0 && waiter) {
      auto w = std::exchange(waiter, {});
      w.resume();
    }
  }
};
struct JoinAwaiter {
  std::shared_ptr<JoinState> state;
  bool await_ready() const noexcept { return state->remaining == 0; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
  void await_resume() const {
    if (state->firstError) std::rethrow_exception(state->firstError);
  }
};
}  // namespace detail

template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
  auto state = std::make_shared<detail::JoinState>();
  state->remaining = tasks.size();
  std::vector<std::optional<T>> results(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    [](Task<T> t, std::optional<T>* slot, std::shared_ptr<detail::JoinState> s) -> detail::DetachedTask {
      std::exception_ptr e;
      try {
        slot->emplace(co_await std::move(t));
      } catch (...) {
        e = std::current_exception();
      }
      s->finishOne(e);
    }(std::move(tasks[i]), &results[i], state);
  }
  detail::JoinAwaiter join{state};  // named: see runInBackground
  co_await join;
  std::vector<T> out;
  out.reserve(results.size());
  for (auto& r : results) out.push_back(std::move(*r));
  co_return out;
}

}  // namespace vokra::engine
