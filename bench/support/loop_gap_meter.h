#pragma once
// The longest time the main loop went without running a 1 ms timer while the meter lived: how long
// the screen would have stood still.

#include <glib.h>

#include <algorithm>

namespace vokra::bench {

struct LoopGapMeter {
  gint64 last = 0;
  gint64 worstUs = 0;
  guint source = 0;
  LoopGapMeter() {
    last = g_get_monotonic_time();
    source = g_timeout_add(1, &LoopGapMeter::tick, this);
  }
  ~LoopGapMeter() { g_source_remove(source); }
  LoopGapMeter(const LoopGapMeter&) = delete;
  LoopGapMeter& operator=(const LoopGapMeter&) = delete;
  static gboolean tick(gpointer self) {
    auto* m = static_cast<LoopGapMeter*>(self);
    const gint64 now = g_get_monotonic_time();
    m->worstUs = std::max(m->worstUs, now - m->last);
    m->last = now;
    return G_SOURCE_CONTINUE;
  }
  // Includes the time since the last tick, so that a loop still blocked at the end counts.
  double worstMs() const { return std::max(worstUs, g_get_monotonic_time() - last) / 1000.0; }
};

}  // namespace vokra::bench
