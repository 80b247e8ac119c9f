#pragma once
// How the guardian pet moves, without a toolkit: four clocks of its own. The breath rocks back and
// forth for the whole life of the pet; the glowing core does the same at the mood's tempo and takes a
// new mood's tempo from where it stands; a blink fades the face out over 140 ms and back over 140 ms,
// the next one after a random wait; a tap wobbles the jelly for 380 ms, from the start again on every
// tap. The widget reads one frame per screen frame; the mood's colour matrix is here too.

#include <array>
#include <chrono>
#include <functional>

#include "app/services/progression/pet_companion.h"

namespace vokra {

// The values of one frame and the look they give.
struct PetMotionFrame {
  double breath = 0;  // the breath eased in and out, 0..1
  double core = 0;    // 0..1
  double blink = 0;   // 0 open .. 1 closed
  double jelly = 0;   // the jelly's progress, 0..1
  double jellyFactor = 1;

  // The whole pet's scale about its bottom centre, and its vertical shift in units.
  double boxScale() const { return (1 - 0.008 * breath) * jellyFactor; }
  double lift() const { return (2 * breath - 1) * 2.2; }
  double faceOpacity() const { return 1 - blink; }
  double coreScale() const { return 0.94 + 0.12 * core; }
  double coreOpacity() const { return 0.45 + 0.45 * core; }
};

// A value that runs from 0 to 1 and back with `period` per half cycle, forever, from `origin`
// (going up) at `start`.
struct PetSwing {
  std::chrono::steady_clock::time_point start;
  std::chrono::milliseconds period{1000};
  double origin = 0;

  double valueAt(std::chrono::steady_clock::time_point now) const;
};

class GuardianPetMotion {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kBlinkDuration{140};
  static constexpr std::chrono::milliseconds kJellyDuration{380};

  struct Options {
    PetMood mood = PetMood::excited;
    std::chrono::milliseconds breathPeriod{2600};
    std::chrono::milliseconds blinkInterval{4000};
    std::function<double()> random;  // uniform in [0, 1)
  };
  GuardianPetMotion(Options options, Clock::time_point now);

  static std::chrono::milliseconds corePeriod(PetMood mood);
  // The wait before a blink for a draw `r` of [0, 1): (0.6 + 0.8 r) × the interval, whole milliseconds.
  std::chrono::milliseconds blinkWait(double r) const;
  static double jellyFactorAt(double v);
  static double easeInOut(double t);

  PetMood mood() const { return _mood; }
  void setMood(PetMood mood, Clock::time_point now);
  void tap(Clock::time_point now);
  // The frame at `now`; moves the blink schedule on to it. Times go forward.
  PetMotionFrame frameAt(Clock::time_point now);

  const PetSwing& breathSwing() const { return _breath; }
  const PetSwing& coreSwing() const { return _core; }
  // When the coming (or running) blink starts.
  Clock::time_point nextBlinkAt() const { return _blinkAt; }

 private:
  Options _o;
  PetMood _mood;
  PetSwing _breath;
  PetSwing _core;
  Clock::time_point _blinkAt;
  bool _tapped = false;
  Clock::time_point _jellyAt;
};

// The saturation and brightness of the mood's colour matrix: sad 0.62/0.92, sleepy 0.5/0.86, else 1/1.
struct PetColourAdjust {
  double saturation = 1;
  double brightness = 1;
  bool identity() const { return saturation == 1 && brightness == 1; }
  // Red, green and blue through the matrix (alpha stays, no offsets).
  std::array<double, 3> apply(double r, double g, double b) const;
};
PetColourAdjust petColourAdjust(PetMood mood);

}  // namespace vokra
