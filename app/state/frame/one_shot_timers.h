#pragma once
// Single-shot timers behind an interface, so that view state with delays is driven by a fake clock in
// tests. Dropping the handle cancels the timer.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vokra {

class OneShotTimers {
 public:
  using Handle = std::shared_ptr<void>;
  virtual ~OneShotTimers() = default;
  virtual Handle after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

  // Timers of the main loop.
  static OneShotTimers& mainLoop();
};

// Timers that fire only when the test advances their clock.
class ManualTimers : public OneShotTimers {
 public:
  Handle after(std::chrono::milliseconds delay, std::function<void()> fn) override;
  // Moves time forward and fires, in time order, every live timer that has come due.
  void advance(std::chrono::milliseconds by);
  // Timers whose handle is still held and that have not fired.
  int pending() const;

 private:
  struct Entry {
    std::chrono::milliseconds due;
    std::weak_ptr<void> handle;
    std::function<void()> fn;
  };
  std::chrono::milliseconds _now{0};
  std::vector<Entry> _entries;
};

}  // namespace vokra
