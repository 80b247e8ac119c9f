#pragma once
// The maths of the study page's mastered animation, without a toolkit: the flight's arc, its trail and
// head, the flying chip's scale, fade and tilt, the curves of the question collapse and the 掌握
// pulse, the flight's fallback end points, and a scheduler-driven timeline that runs them. The GTK
// views (app/page/kivo/widgets/mastered_fly.h) only draw what these return.

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/scheduler.h"

namespace vokra {

struct FlyPoint {
  double x = 0;
  double y = 0;
  bool operator==(const FlyPoint&) const = default;
};

namespace mastered_fly {

inline constexpr std::chrono::milliseconds kQuestionCollapse{120};
inline constexpr std::chrono::milliseconds kFlight{380};
inline constexpr std::chrono::milliseconds kLandingWaitLimit{500};
inline constexpr std::chrono::milliseconds kMasteredPulse{180};
inline constexpr int kTrailSegments = 28;
inline constexpr double kChipWidth = 170;
inline constexpr double kChipHeight = 40;

// Curves on progress 0..1 (clamped).
double easeInOutCubic(double t);
double easeInQuad(double t);
double elasticOut(double t);

// The arc's rise above the straight line: |dx| × 0.45 + 30, at most 75.
double arcHeight(FlyPoint start, FlyPoint end);
// The point of the arc at progress t (screen y grows downwards, so the arc rises by subtracting).
FlyPoint computePoint(FlyPoint start, FlyPoint end, double t);

// What the trail painter draws at flight progress `progress`.
struct Trail {
  bool visible = false;            // nothing at all up to 0.02
  std::vector<FlyPoint> polyline;  // point(0), then point(i / 28 × progress) for i = 1..n
  double glowOpacity = 0;          // of the 6 px glow stroke
  FlyPoint head;                   // the head dots, at point(progress)
  int segments() const { return polyline.empty() ? 0 : static_cast<int>(polyline.size()) - 1; }
};
Trail trailAt(FlyPoint start, FlyPoint end, double progress);

// The trail painter's inputs; it repaints only when the progress moved.
struct TrajectoryPainter {
  FlyPoint start;
  FlyPoint end;
  double progress = 0;
  bool shouldRepaint(const TrajectoryPainter& old) const { return progress != old.progress; }
};

// The flying chip at eased flight progress t.
struct ChipPose {
  FlyPoint centre;
  double scale = 1;
  double opacity = 1;
  double tilt = 0;  // radians, about the chip's centre
};
ChipPose chipPoseAt(FlyPoint start, FlyPoint end, double t);

// The question area at collapse progress t (scale 1 → 0.02, opacity 1 → 0).
double questionCollapseScale(double t);
double questionCollapseOpacity(double t);
// The 掌握 button at pulse progress t: up to 1.25 by 45 % of the time, then elastically back to 1.
double masteredPulseScale(double t);

// Where the flight starts and ends when its widgets are not laid out.
FlyPoint fallbackStart(double screenWidth, double screenHeight);
FlyPoint fallbackEnd(double screenWidth, double topInset);

// A forward run from 0 to 1 over a duration, ticking on a Scheduler (about 60 times a second), so that
// tests move a manual clock instead of waiting. Progress is linear; callers apply their curves.
class TimedAnimation {
 public:
  static constexpr std::chrono::milliseconds kFrame{16};

  TimedAnimation(Scheduler& scheduler, std::chrono::milliseconds duration)
      : _scheduler(&scheduler), _duration(duration) {}
  TimedAnimation(const TimedAnimation&) = delete;
  TimedAnimation& operator=(const TimedAnimation&) = delete;

  // Every tick, with the progress.
  void onTick(std::function<void(double)> fn) { _onTick = std::move(fn); }
  // Starts from 0; the completion runs once when the run reaches 1 (not when stopped or restarted).
  void forward(std::function<void()> completed = {});
  // Stops and sets the value to 0 (notifying the tick listener).
  void reset();
  void stop();
  double value() const { return _value; }
  bool isAnimating() const { return _running; }
  bool isDismissed() const { return _value == 0 && !_running; }

 private:
  void schedule();
  Scheduler* _scheduler;
  std::chrono::milliseconds _duration;
  std::function<void(double)> _onTick;
  std::function<void()> _completed;
  ScheduledCall _next;
  std::chrono::steady_clock::time_point _startedAt;
  std::uint64_t _run = 0;  // a new run (or a stop) leaves the ticks of the old one without effect
  double _value = 0;
  bool _running = false;
};

}  // namespace mastered_fly
}  // namespace vokra
