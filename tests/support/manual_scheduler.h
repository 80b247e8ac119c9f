#pragma once
// A scheduler on a hand-moved clock: advance() runs the calls that fall due, in time order, and
// moves AppClock's offset by the same amount, so code that reads AppClock sees the same time.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/util/scheduler.h"
#include "app/util/app_clock.h"

namespace vokra::test {

class ManualScheduler : public Scheduler {
 public:
  ManualScheduler() : _baseOffset(AppClock::offset()) {}
  ~ManualScheduler() override { AppClock::setOffsetForTesting(_baseOffset); }

  std::int64_t nowMs() const { return _now; }
  std::function<std::int64_t()> clock() const {
    return [this] { return _now; };
  }
  ScheduledCall callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto call = std::make_shared<Call>(std::move(fn));
    _due.emplace(std::make_pair(_now + delay.count(), _seq++), call);
    return ScheduledCall([call] { call->cancelled = true; });
  }
  // Moves the clock by `ms`, running every call due on the way (also those the calls schedule).
  void advance(std::int64_t ms) {
    const std::int64_t target = _now + ms;
    while (!_due.empty() && _due.begin()->first.first <= target) {
      auto it = _due.begin();
      auto call = it->second;
      setNow(it->first.first);
      _due.erase(it);
      if (!call->cancelled) call->fn();
    }
    setNow(target);
  }
  size_t pendingCalls() const {
    size_t n = 0;
    for (const auto& [key, call] : _due) n += call->cancelled ? 0 : 1;
    return n;
  }

 private:
  struct Call {
    explicit Call(std::function<void()> f) : fn(std::move(f)) {}
    std::function<void()> fn;
    bool cancelled = false;
  };
  void setNow(std::int64_t now) {
    _now = now;
    AppClock::setOffsetForTesting(_baseOffset + std::chrono::milliseconds(_now));
  }
  std::chrono::microseconds _baseOffset;
  std::int64_t _now = 0;
  std::uint64_t _seq = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<Call>> _due;
};

}  // namespace vokra::test
