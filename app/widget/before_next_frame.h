#pragma once
// Work that must wait until the event being handled is over (it may rebuild or destroy the widget that is
// delivering it) and should then run ahead of the next layout and paint. A default-priority idle can wait
// indefinitely while a spinner or another animation keeps the frame clock busy on a slow machine.

#include <sigc++/connection.h>
#include <sigc++/functors/slot.h>

#include <utility>

namespace vokra {

sigc::connection runBeforeNextFrame(sigc::slot<void()> work);

// One piece of work run before the next frame however often it is asked for meanwhile, as a page's
// redraw after state changes: asking again once it ran schedules it again. A pending run is dropped
// with its owner.
class CoalescedRun {
 public:
  explicit CoalescedRun(sigc::slot<void()> work) : _work(std::move(work)) {}
  ~CoalescedRun() { _pending.disconnect(); }
  CoalescedRun(const CoalescedRun&) = delete;
  CoalescedRun& operator=(const CoalescedRun&) = delete;

  void schedule() {
    if (!_pending.connected()) _pending = runBeforeNextFrame(_work);
  }

 private:
  sigc::slot<void()> _work;
  sigc::connection _pending;
};

}  // namespace vokra
