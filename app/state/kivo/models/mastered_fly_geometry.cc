/*
 * Computes the poses of a chip flying along an arc with a trail, plus the question's collapse and
 * a pulse, and drives such motion with a timer. The geometry functions are pure and take a
 * progress value, where 0 is the start and 1 the end. TimedAnimation turns scheduler time into
 * that progress and hands it to its listener.
 */
#include "app/state/kivo/models/mastered_fly_geometry.h"

#include <algorithm>
#include <numbers>

#include "app/util/easing.h"

namespace vokra::mastered_fly {

// Both halves meet at 0.5: 4 * 0.125 on the left, 1 - 1 / 2 on the right.
double easeInOutCubic(double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t < 0.5) return 4 * t * t * t;
  const double u = -2 * t + 2;
  return 1 - u * u * u / 2;
}

double easeInQuad(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t;
}

double elasticOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The ends are returned exactly; at 1 the formula would give about 1.001 and leave a small jump.
  if (t == 0 || t == 1) return t;
  constexpr double period = 0.4;
  const double s = period / 4;
  return std::pow(2.0, -10 * t) * std::sin((t - s) * (2 * std::numbers::pi) / period) + 1.0;
}

// Grows with the horizontal distance only: 30 for a vertical flight, capped at 75 from a distance
// of 100 on.
double arcHeight(FlyPoint start, FlyPoint end) { return std::min(std::abs(end.x - start.x) * 0.45 + 30, 75.0); }

FlyPoint computePoint(FlyPoint start, FlyPoint end, double t) {
  const double dx = end.x - start.x;
  const double h = arcHeight(start, end);
  // The sine is zero at both ends, so the path meets start and end. From (0, 0) to (100, 0) the
  // midpoint is (50, -75).
  return {start.x + dx * t, start.y + (end.y - start.y) * t - h * std::sin(std::numbers::pi * t)};
}

Trail trailAt(FlyPoint start, FlyPoint end, double progress) {
  Trail trail;
  if (progress <= 0.02) return trail;
  trail.visible = true;
  const int n = std::clamp(static_cast<int>(std::ceil(progress * kTrailSegments)), 3, kTrailSegments);
  trail.polyline.reserve(static_cast<std::size_t>(n) + 1);
  trail.polyline.push_back(computePoint(start, end, 0));
  for (int i = 1; i <= n; ++i)
    trail.polyline.push_back(computePoint(start, end, static_cast<double>(i) / kTrailSegments * progress));
  trail.glowOpacity = std::clamp((1 - 0.4 * progress) * 0.35, 0.0, 1.0);
  trail.head = computePoint(start, end, progress);
  return trail;
}

ChipPose chipPoseAt(FlyPoint start, FlyPoint end, double t) {
  ChipPose pose;
  pose.centre = computePoint(start, end, t);
  // Grows from 0.02 to 1.08 at t = 0.18, where the second branch takes over at the same 1.08 and
  // shrinks to 0.35.
  pose.scale = t < 0.18 ? std::sin((t / 0.18) * std::numbers::pi / 2) * 1.06 + 0.02
                        : 1.08 - ((t - 0.18) / 0.82) * 0.73;
  const double fadeOut = t > 0.85 ? std::clamp(1 - (t - 0.85) / 0.15, 0.0, 1.0) : 1.0;
  // Fades in over the first 0.08 and out over the last 0.15.
  pose.opacity = std::clamp(t / 0.08, 0.0, 1.0) * fadeOut;
  pose.tilt = 0.16 * t - 0.08;
  return pose;
}

double questionCollapseScale(double t) { return 1.0 + (0.02 - 1.0) * easeInOutCubic(t); }
double questionCollapseOpacity(double t) { return 1.0 - easeInQuad(t); }

double masteredPulseScale(double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t <= 0.45) return 1.0 + 0.25 * easeOutCubic(t / 0.45);
  // Settles from 1.25 back to 1.0; where elasticOut overshoots 1, the scale dips briefly below
  // 1.0.
  return 1.25 + (1.0 - 1.25) * elasticOut((t - 0.45) / 0.55);
}

FlyPoint fallbackStart(double screenWidth, double screenHeight) { return {screenWidth / 2, screenHeight * 0.35}; }
FlyPoint fallbackEnd(double screenWidth, double topInset) { return {screenWidth - 118, topInset + 24}; }

// ---- the timeline ----------------------------------------------------------------------------------

void TimedAnimation::forward(std::function<void()> completed) {
  _next.cancel();
  // A callback left from an interrupted run is replaced without being called.
  _completed = std::move(completed);
  _startedAt = _scheduler->now();
  ++_run;
  _value = 0;
  _running = true;
  if (_onTick) _onTick(_value);
  schedule();
}

// Frames come every 16 ms; the value follows the time that has passed, so a late frame jumps ahead
// instead of stretching the run.
void TimedAnimation::schedule() {
  _next = _scheduler->callAfter(kFrame, [this] {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(_scheduler->now() - _startedAt);
    // At least 1 ms, so a zero duration does not divide by zero.
    const auto total = std::max<std::int64_t>(_duration.count(), 1);
    _value = std::clamp(static_cast<double>(elapsed.count()) / static_cast<double>(total), 0.0, 1.0);
    if (_value >= 1.0) _running = false;
    // The listener may stop or restart the run; only a run that is still this one goes on.
    const std::uint64_t run = _run;
    if (_onTick) _onTick(_value);
    if (run != _run) return;
    if (!_running) {
      // The callback is moved out before the call, so it runs once and may itself start a new run
      // with its own callback.
      if (_value >= 1.0)
        if (auto done = std::exchange(_completed, nullptr)) done();
      return;
    }
    schedule();
  });
}

// Keeps the current value and drops the callback uncalled. The new run number makes a frame whose
// listener called this return early.
void TimedAnimation::stop() {
  _next.cancel();
  ++_run;
  _running = false;
  _completed = nullptr;
}

void TimedAnimation::reset() {
  stop();
  _value = 0;
  if (_onTick) _onTick(_value);
}

}  // namespace vokra::mastered_fly
