/*
 * Computes the pet's motion purely from the time points passed in, so nothing here runs a timer.
 * Breath and core are swings evaluated on demand, the jelly is measured from the last tap, and the
 * blink schedule is the one thing frameAt itself moves on. Mood changes and taps only reset start
 * points that the next frame reads.
 */
#include "app/state/pet/guardian_pet_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace vokra {

namespace {

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double uniformDraw() {
  static std::mt19937 rng{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

}  // namespace

double PetSwing::valueAt(std::chrono::steady_clock::time_point now) const {
  // A time before the start counts as the start, and a zero period is raised to 1 ms to avoid
  // dividing by zero. From origin 0.25 with a period of 2000 ms, 3000 ms give run 1.75, which
  // folds back to 0.25.
  const double run = origin + std::max(0.0, msBetween(start, now)) / double(std::max<long long>(1, period.count()));
  const double folded = std::fmod(run, 2.0);
  return folded <= 1.0 ? folded : 2.0 - folded;
}

GuardianPetMotion::GuardianPetMotion(Options options, Clock::time_point now)
    : _o(std::move(options)), _mood(_o.mood) {
  // Must come before the first blink is drawn below, since calling an empty function throws.
  if (!_o.random) _o.random = uniformDraw;
  _breath = {.start = now, .period = _o.breathPeriod, .origin = 0};
  _core = {.start = now, .period = corePeriod(_mood), .origin = 0};
  _blinkAt = now + blinkWait(_o.random());
}

std::chrono::milliseconds GuardianPetMotion::corePeriod(PetMood mood) {
  switch (mood) {
    case PetMood::excited: return std::chrono::milliseconds(2600);
    case PetMood::happy: return std::chrono::milliseconds(2000);
    case PetMood::sad: return std::chrono::milliseconds(4400);
    case PetMood::sleepy: return std::chrono::milliseconds(6000);
  }
  return std::chrono::milliseconds(2600);
}

std::chrono::milliseconds GuardianPetMotion::blinkWait(double r) const {
  // With an interval of 4000 ms, a draw of 0 waits 2400 ms, 0.5 waits 4000 ms, and draws near 1
  // approach 5600 ms.
  return std::chrono::milliseconds(std::llround((0.6 + 0.8 * r) * double(_o.blinkInterval.count())));
}

double GuardianPetMotion::jellyFactorAt(double v) {
  if (v == 0) return 1;
  const double pi = std::numbers::pi;
  // Both waves fade with (1 - v), so the factor is back at 1 when the wobble ends; halfway it is
  // 1.035.
  return 1 + 0.07 * std::sin(pi * v) * (1 - v) - 0.03 * std::sin(2 * pi * v) * (1 - v);
}

// The standard ease-in-out cubic Bézier (0.42, 0) (0.58, 1): x is solved for the curve's parameter.
double GuardianPetMotion::easeInOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const auto bezier = [](double a, double b, double u) {
    const double v = 1 - u;
    return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
  };
  // x rises steadily with the parameter, so halving the interval 40 times closes in on the
  // solution; an input of 0.5 gives 0.5.
  double lo = 0, hi = 1, u = t;
  for (int i = 0; i < 40; ++i) {
    u = (lo + hi) / 2;
    (bezier(0.42, 0.58, u) < t ? lo : hi) = u;
  }
  return bezier(0.0, 1.0, (lo + hi) / 2);
}

void GuardianPetMotion::setMood(PetMood mood, Clock::time_point now) {
  // Without this return, repeating the current mood would turn a falling core upwards.
  if (mood == _mood) return;
  _mood = mood;
  // The core takes the new tempo from where it stands, rising; the breath goes on as it was.
  _core = {.start = now, .period = corePeriod(mood), .origin = _core.valueAt(now)};
}

void GuardianPetMotion::tap(Clock::time_point now) {
  _tapped = true;
  _jellyAt = now;
}

PetMotionFrame GuardianPetMotion::frameAt(Clock::time_point now) {
  // A blink closes over 140 ms and opens over 140 ms; the next wait starts when it is open again.
  const auto blinkSpan = 2 * kBlinkDuration;
  while (now >= _blinkAt + blinkSpan) _blinkAt += blinkSpan + blinkWait(_o.random());
  PetMotionFrame f;
  f.breath = easeInOut(_breath.valueAt(now));
  f.core = _core.valueAt(now);
  if (now >= _blinkAt) {
    // Progress runs from 0 to 2 over the blink: 210 ms in, it is 1.5, so the face is half closed.
    const double into = msBetween(_blinkAt, now) / double(kBlinkDuration.count());
    f.blink = std::clamp(into <= 1 ? into : 2 - into, 0.0, 1.0);
  }
  // Before the first tap there is no start time to measure from; long after one, progress stays at
  // 1, where the factor is 1.
  if (_tapped) f.jelly = std::clamp(msBetween(_jellyAt, now) / double(kJellyDuration.count()), 0.0, 1.0);
  f.jellyFactor = jellyFactorAt(f.jelly);
  return f;
}

PetColourAdjust petColourAdjust(PetMood mood) {
  switch (mood) {
    case PetMood::sad: return {.saturation = 0.62, .brightness = 0.92};
    case PetMood::sleepy: return {.saturation = 0.5, .brightness = 0.86};
    default: return {};
  }
}

std::array<double, 3> PetColourAdjust::apply(double r, double g, double b) const {
  const double s = saturation, k = 1 - s;
  // The three weights add up to k, so each row of the matrix sums to 1 and greys change only by
  // the brightness: for sad, 0.5 becomes 0.46.
  const double wr = 0.2126 * k, wg = 0.7152 * k, wb = 0.0722 * k;
  return {brightness * ((wr + s) * r + wg * g + wb * b), brightness * (wr * r + (wg + s) * g + wb * b),
          brightness * (wr * r + wg * g + (wb + s) * b)};
}

}  // namespace vokra
