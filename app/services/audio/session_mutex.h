#pragma once
// A FIFO lock for the asynchronous steps of one event loop (not for threads). Actions run one after
// another in the order they were queued. cancel() drops every action still waiting (their futures
// complete with nullopt, unrun) and lets the next action start at once, even while one is running.
// An action's error reaches only its own caller.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/audio/audio_timing.h"
#include "engine/async/task.h"

namespace vokra {

class SessionMutex {
 public:
  SessionMutex() : _tail(Link::completed()) {}

  // Queues `action` now (not when the result is awaited).
  template <typename T>
  Task<std::optional<T>> protect(std::function<Task<T>()> action) {
    Completion<std::optional<T>> result;
    auto waiting = std::make_shared<Waiting>();
    waiting->drop = [result]() mutable { result.complete(std::nullopt); };
    _waiting.push_back(waiting);
    const int generation = _generation;
    auto previous = _tail;
    auto next = std::make_shared<Link>();
    _tail = next;
    previous->then([this, waiting, generation, result, next, action = std::move(action)]() mutable {
      std::erase(_waiting, waiting);
      if (generation != _generation || result.isCompleted()) {
        result.complete(std::nullopt);
        next->finish();
        return;
      }
      // `run` hands every failure to `result`: the task itself ends without one.
      engine::startTask(run(std::move(action), result), [next](std::exception_ptr) { next->finish(); });
    });
    return result.wait();
  }

  void cancel();
  // Actions queued and not yet started.
  size_t waitingCount() const { return _waiting.size(); }

 private:
  struct Link {
    bool done = false;
    std::vector<std::function<void()>> continuations;
    static std::shared_ptr<Link> completed() {
      auto l = std::make_shared<Link>();
      l->done = true;
      return l;
    }
    void then(std::function<void()> fn) {
      if (done) {
        fn();
      } else {
        continuations.push_back(std::move(fn));
      }
    }
    void finish() {
      if (done) return;
      done = true;
      for (auto& fn : std::exchange(continuations, {})) fn();
    }
  };
  struct Waiting {
    std::function<void()> drop;
  };

  template <typename T>
  static Task<void> run(std::function<Task<T>()> action, Completion<std::optional<T>> result) {
    try {
      result.complete(std::optional<T>(co_await action()));
    } catch (...) {
      result.fail(std::current_exception());
    }
  }

  int _generation = 0;
  std::shared_ptr<Link> _tail;
  std::vector<std::shared_ptr<Waiting>> _waiting;
};

}  // namespace vokra
