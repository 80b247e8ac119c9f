#pragma once
// A scheduler on a fake clock: calls fire only when the test moves time past them.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/util/scheduler.h"

namespace vokra::test {

class FakeScheduler final : public Scheduler {
 public:
  ScheduledCall callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override {
    auto live = std::make_shared<bool>(true);
    _calls.push_back({_now + delay, _nextOrder++, std::move(fn), live});
    return ScheduledCall([live] { *live = false; });
  }

  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::time_point(_now); }

  // Moves the clock forward, firing every due call in time order (calls scheduled meanwhile included).
  void advance(std::chrono::milliseconds by) {
    const auto until = _now + by;
    while (true) {
      auto next = _calls.end();
      for (auto it = _calls.begin(); it != _calls.end(); ++it)
        if (*it->live && it->at <= until && (next == _calls.end() || it->at < next->at ||
                                             (it->at == next->at && it->order < next->order)))
          next = it;
      if (next == _calls.end()) break;
      _now = next->at;
      auto fn = std::move(next->fn);
      *next->live = false;
      _calls.erase(next);
      fn();
    }
    _now = until;
  }

  std::size_t pending() const {
    std::size_t n = 0;
    for (const auto& c : _calls) n += *c.live ? 1 : 0;
    return n;
  }

 private:
  struct Call {
    std::chrono::milliseconds at;
    long order;
    std::function<void()> fn;
    std::shared_ptr<bool> live;
  };
  std::chrono::milliseconds _now{0};
  long _nextOrder = 0;
  std::vector<Call> _calls;
};

}  // namespace vokra::test
