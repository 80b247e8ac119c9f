#pragma once
// The fake scheduler with AppClock in step: while advance() runs a due call, AppClock's offset shows
// that call's time, so code that reads AppClock sees the same time as the scheduler.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "app/util/app_clock.h"
#include "tests/support/fake_scheduler.h"

namespace vokra::test {

class ManualScheduler : public Scheduler {
 public:
  ManualScheduler() : _baseOffset(AppClock::offset()) {}
  ~ManualScheduler() override { AppClock::setOffsetForTesting(_baseOffset); }

  std::int64_t nowMs() const { return _now; }
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(_now));
  }
  std::function<std::int64_t()> clock() const {
    return [this] { return _now; };
  }
  ScheduledCall callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const std::int64_t due = _now + delay.count();
    return _calls.callAfter(delay, [this, due, fn = std::move(fn)] {
      setNow(due);
      fn();
    });
  }
  // Moves the clock by `ms`, running every call due on the way (also those the calls schedule).
  void advance(std::int64_t ms) {
    const std::int64_t target = _now + ms;
    _calls.advance(std::chrono::milliseconds(ms));
    setNow(target);
  }
  size_t pendingCalls() const { return _calls.pending(); }

 private:
  void setNow(std::int64_t now) {
    _now = now;
    AppClock::setOffsetForTesting(_baseOffset + std::chrono::milliseconds(_now));
  }
  FakeScheduler _calls;
  std::chrono::microseconds _baseOffset;
  std::int64_t _now = 0;
};

}  // namespace vokra::test
