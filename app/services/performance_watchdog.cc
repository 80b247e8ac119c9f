/*
 * Keeps one observable frame rate fed from two sources. Drawn frames move it gently as a running
 * average, while a late heartbeat overwrites it at once. Starting it connects both sources a
 * single time for the process.
 */
#include "app/services/performance_watchdog.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "engine/async/runtime.h"

namespace vokra {

namespace {
constexpr auto kHeartbeat = std::chrono::milliseconds(50);
constexpr long long kStallGapMs = 80;

long long nowMs() { return g_get_monotonic_time() / 1000; }
}  // namespace

void PerformanceWatchdog::onFrameTimings(const std::vector<engine::FrameTiming>& timings) {
  for (const auto& t : timings) {
    const long long frameMs = (t.rasterFinishUs - t.vsyncStartUs) / 1000;
    // A zero or negative duration counts as about 60 fps, which also avoids dividing by zero.
    const double frameTime = frameMs <= 0 ? 16.6 : static_cast<double>(frameMs);
    const double instant = std::clamp(1000.0 / frameTime, 1.0, 120.0);
    // From 60, a 33 ms frame (30.3 fps) gives 57 + 1.5, rounded to 58.5. Rounding to tenths spares
    // observers tiny changes.
    const double estimate = std::round((currentFps.get() * 0.95 + instant * 0.05) * 10.0) / 10.0;
    currentFps.set(estimate);  // notifies only when it changed
  }
}

void PerformanceWatchdog::onHeartbeatGap(long long gapMs) {
  if (gapMs <= kStallGapMs) return;
  // A 400 ms gap shows 2.5 fps immediately; later frames pull the value back step by step.
  currentFps.set(std::max(1.0, 1000.0 / static_cast<double>(gapMs)));
}

void PerformanceWatchdog::init() {
  static bool started = false;
  if (started) return;
  started = true;
  static engine::Subscription timings =
      engine::Binding::ensureInitialized().addTimingsCallback(&PerformanceWatchdog::onFrameTimings);
  static engine::Timer heartbeat = engine::Timer::periodic(kHeartbeat, [] {
    // The gap runs from this tick until the loop is idle, not from one tick to the next.
    const long long noted = nowMs();
    // Queued behind whatever work is pending: a busy loop delays it.
    engine::runWhenIdle([noted] { onHeartbeatGap(nowMs() - noted); });
  });
}

}  // namespace vokra
