#pragma once
// A value that tells its listeners when it changes (the state primitive of screens and holders).

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vokra::engine {

// Ends a listener's registration when destroyed or reset.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : _cancel(std::exchange(o._cancel, {})) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      _cancel = std::exchange(o._cancel, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (auto c = std::exchange(_cancel, {})) c();
  }
  explicit operator bool() const { return static_cast<bool>(_cancel); }

 private:
  std::function<void()> _cancel;
};

// Listeners are called in the order they subscribed; one may unsubscribe itself while being called.
template <typename... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  Subscription listen(Listener fn) {
    const int id = _core->nextId++;
    _core->listeners.emplace(id, std::move(fn));
    std::weak_ptr<Core> weak = _core;
    return Subscription([weak, id] {
      if (auto core = weak.lock()) core->listeners.erase(id);
    });
  }

  void emit(Args... args) const {
    auto core = _core;  // a listener may destroy the owner
    std::vector<int> ids;
    for (auto& [id, _] : core->listeners) ids.push_back(id);
    for (int id : ids) {
      auto it = core->listeners.find(id);
      if (it != core->listeners.end()) {
        auto fn = it->second;
        fn(args...);
      }
    }
  }

  size_t listenerCount() const { return _core->listeners.size(); }

 private:
  struct Core {
    int nextId = 0;
    std::map<int, Listener> listeners;
  };
  std::shared_ptr<Core> _core = std::make_shared<Core>();
};

template <typename T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T initial) : _value(std::move(initial)) {}

  const T& get() const { return _value; }
  const T& operator()() const { return _value; }

  // Stores the value and notifies when it differs from the current one.
  void set(T v) {
    if (_value == v) return;
    _value = std::move(v);
    _changed.emit(_value);
  }

  Subscription listen(std::function<void(const T&)> fn) { return _changed.listen(std::move(fn)); }

 private:
  T _value{};
  Signal<const T&> _changed;
};

}  // namespace vokra::engine
