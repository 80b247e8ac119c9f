/*
 * Fills the label once on construction, without waiting for the first tick, then has a periodic
 * timer call the same refresh().
 */
#include "app/widget/frame/dynamic_clock_text.h"

#include "app/state/frame/frame_looks.h"
#include "app/util/app_clock.h"

namespace vokra {

DynamicClockText::DynamicClockText() {
  set_name("e2e_dynamic_clock");
  set_xalign(1.0);
  set_halign(Gtk::ALIGN_END);
  refresh();
  _timer = engine::Timer::periodic(std::chrono::seconds(1), [this] { refresh(); });
}

void DynamicClockText::refresh() { set_text(clockText(AppClock::now())); }

}  // namespace vokra
