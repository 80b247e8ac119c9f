#pragma once
// The hidden gesture on the study page's progress strip: five taps, each within 300 ms of the one
// before, open the developer overlay; two taps and then 300 ms without one toggle the FPS badge; any
// other run ends silently once 300 ms pass without a tap.
//
// The count is kept outside the rule (the session state holds it), and the rule holds the one pending
// quiet timer; the session engine owns the rule, so both outlive rebuilds of the strip. A timer that
// fires after the screen went away does nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/util/scheduler.h"
#include "engine/lifetime.h"

namespace vokra {

class ProgressTapRule {
 public:
  static constexpr std::chrono::milliseconds kTapWindow{300};
  static constexpr std::int64_t kDebugTaps = 5;
  static constexpr std::int64_t kFpsTaps = 2;

  // Where the count lives.
  struct Count {
    std::function<std::int64_t()> read;
    std::function<void(std::int64_t)> store;
  };
  // What a tap may lead to. `mounted`, the screen's token, is asked when the quiet window ends; absent
  // counts as mounted.
  struct Actions {
    std::optional<engine::Lifetime::Token> mounted;
    std::function<void()> openDebugOverlay;
    std::function<void()> toggleFps;
  };

  ProgressTapRule(Scheduler& scheduler, Count count);
  ProgressTapRule(const ProgressTapRule&) = delete;
  ProgressTapRule& operator=(const ProgressTapRule&) = delete;

  void tap(Actions actions);
  // Drops the pending quiet timer (the session ends).
  void cancel();
  bool pending() const { return _pending; }

 private:
  void quiet(const Actions& actions);

  Scheduler& _scheduler;
  Count _count;
  ScheduledCall _timer;
  bool _pending = false;
};

}  // namespace vokra
