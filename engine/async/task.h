#pragma once
// Coroutine tasks that run on the GLib main loop.
//
// A Task is lazy: it starts when it is awaited (or detached) and resumes its awaiter when it finishes.
// Leaf awaitables of the runtime (background work, delays, channel replies) always resume on the main
// context, so coroutine bodies never need locks.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vokra::engine {

// The process-wide handler for errors that no one awaited: the guarded zone of the app.
using UncaughtErrorHandler = std::function<void(std::exception_ptr error, const std::string& stack)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
// Sends an error to the handler (or to stderr when none is set). Never throws.
void reportUncaughtError(std::exception_ptr error, const std::string& stack = {});
// The text form of an error: what() for std::exception, a fixed text otherwise.
std::string describeError(std::exception_ptr error);
// A short native stack of the calling thread, one frame a line.
std::string currentStackTrace(int maxFrames = 30);

template <typename T = void>
class Task;

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : _handle(h) {}
  Task(Task&& o) noexcept : _handle(std::exchange(o._handle, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      _handle = std::exchange(o._handle, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const noexcept { return static_cast<bool>(_handle); }
  bool done() const noexcept { return _handle && _handle.done(); }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() const noexcept { return !handle || handle.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        return handle;
      }
      T await_resume() { return handle.promise().take(); }
    };
    return Awaiter{_handle};
  }

 private:
  void reset() noexcept {
    if (_handle) _handle.destroy();
    _handle = {};
  }
  Handle _handle;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A self-owning coroutine: starts at once, frees itself at the end, and hands any error to the zone.
struct DetachedTask {
  struct promise_type {
    DetachedTask get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { reportUncaughtError(std::current_exception()); }
  };
};

template <typename T>
DetachedTask runDetached(Task<T> task) {
  co_await std::move(task);
}
}  // namespace detail

// Starts a task without waiting for it. An error it throws reaches the uncaught-error handler.
template <typename T>
void detach(Task<T> task) {
  detail::runDetached(std::move(task));
}

// Starts a task without waiting for it, keeping `owner` alive until it ends (the holder whose member
// coroutine it is). An error it throws reaches the uncaught-error handler.
template <typename T, typename Owner>
void detachKeepingAlive(Task<T> task, std::shared_ptr<Owner> owner);

// Starts a task now and calls `done` with its outcome (the error, or null on success) when it ends.
template <typename T>
void startTask(Task<T> task, std::function<void(std::exception_ptr)> done) {
  [](Task<T> t, std::function<void(std::exception_ptr)> cb) -> detail::DetachedTask {
    std::exception_ptr error;
    try {
      co_await std::move(t);
    } catch (...) {
      error = std::current_exception();
    }
    cb(error);
  }(std::move(task), std::move(done));
}

template <typename T, typename Owner>
void detachKeepingAlive(Task<T> task, std::shared_ptr<Owner> owner) {
  startTask(std::move(task), [owner = std::move(owner)](std::exception_ptr error) {
    if (error) reportUncaughtError(error);
  });
}

}  // namespace vokra::engine

namespace vokra {
using engine::Task;
}  // namespace vokra
