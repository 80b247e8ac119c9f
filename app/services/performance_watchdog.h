#pragma once
// A running frame-rate estimate from drawn frames, and a heartbeat that notices stalls of the loop.

#include <vector>

#include "engine/binding.h"
#include "engine/observable.h"

namespace vokra {

class PerformanceWatchdog {
 public:
  static inline engine::Observable<double> currentFps{60.0};
  static inline engine::Observable<bool> showFpsOverlay{false};

  // Starts listening to frame timings and the 50 ms heartbeat; later calls do nothing.
  static void init();
  static void toggleFpsOverlay() { showFpsOverlay.set(!showFpsOverlay.get()); }

  // One step of each source (the callbacks of init use these).
  static void onFrameTimings(const std::vector<engine::FrameTiming>& timings);
  static void onHeartbeatGap(long long gapMs);
};

}  // namespace vokra
