#pragma once
// When a frosted card blurs what lies behind it. Blurring is the costly part of drawing a card, so a
// card drops it while the list around it scrolls and takes it back after 250 ms of rest; every change
// of the scrolling flag restarts that wait.

#include <chrono>
#include <functional>

#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

// The scrolling flag of one scrollable. GTK reports position changes but no end of a scroll, so the
// flag is set on a change and cleared once the position has been still for `settle`.
class ScrollActivity {
 public:
  static constexpr std::chrono::milliseconds kSettle{120};

  explicit ScrollActivity(Scheduler& scheduler = Scheduler::mainLoop(), std::chrono::milliseconds settle = kSettle)
      : _scheduler(scheduler), _settle(settle) {}

  void positionChanged();
  engine::Observable<bool>& isScrolling() { return _scrolling; }

 private:
  Scheduler& _scheduler;
  std::chrono::milliseconds _settle;
  engine::Observable<bool> _scrolling{false};
  ScheduledCall _settleTimer;
};

class FrostedBlurState {
 public:
  static constexpr std::chrono::milliseconds kRestoreDelay{250};

  // `changed` runs whenever blurEnabled() changes (the view redraws).
  explicit FrostedBlurState(std::function<void()> changed, Scheduler& scheduler = Scheduler::mainLoop())
      : _scheduler(scheduler), _changed(std::move(changed)) {}
  FrostedBlurState(const FrostedBlurState&) = delete;
  FrostedBlurState& operator=(const FrostedBlurState&) = delete;

  // Follows the scrolling flag of the nearest enclosing scrollable; nullptr when there is none.
  // Binding the same flag again does nothing.
  void bind(engine::Observable<bool>* scrolling);
  bool blurEnabled() const { return _blurEnabled; }

 private:
  void handleScrollStateChanged();

  Scheduler& _scheduler;
  std::function<void()> _changed;
  bool _blurEnabled = true;
  engine::Observable<bool>* _scrollingNotifier = nullptr;
  engine::Subscription _subscription;
  ScheduledCall _restoreTimer;  // declared last: cancelled first, before the callback's target
};

}  // namespace vokra
