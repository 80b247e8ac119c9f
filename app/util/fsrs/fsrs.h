#pragma once
// The FSRS-5 scheduler with its default weights and a request retention of 0.9: pure computation, no
// storage, clock or randomness. Callers pass the elapsed days in business days.
//
// Nothing is checked: a stability or difficulty that is not a number flows through unchanged (only the
// interval, which must be a whole number of days, falls back to its minimum of 1).

#include <array>
#include <cstdint>
#include <optional>

#include "app/model/enums.h"
#include "app/util/fsrs/fsrs_item.h"

namespace vokra {

class FSRS {
 public:
  using Weights = std::array<double, 19>;
  static constexpr double kFactor = 19.0 / 81.0;
  static constexpr double kDecay = -0.5;
  static constexpr double kDefaultRequestRetention = 0.9;
  static constexpr Weights kDefaultWeights{0.40255, 1.18385, 3.173,  15.69105, 7.1949, 0.5345, 1.4604,
                                           0.0046,  1.54575, 0.1192, 1.01925,  1.9395, 0.11,   0.29605,
                                           2.2698,  0.2315,  2.9898, 0.51655,  0.6621};

  FSRS() : FSRS(kDefaultRequestRetention, kDefaultWeights) {}
  FSRS(double requestRetention, const Weights& w);

  double requestRetention() const { return _requestRetention; }
  const Weights& w() const { return _w; }

  // The state after the first grade of a word.
  FSRSItem init(FsrsRating rating, FsrsState nextState = FsrsState::learning) const;
  // The state after a later grade, `t` whole days after the previous one; t <= 0 takes the short-term
  // formula. Without `nextState`: relearning after Again, review otherwise.
  FSRSItem next(const FSRSItem& state, FsrsRating rating, std::int64_t t,
                std::optional<FsrsState> nextState = std::nullopt) const;

 private:
  double _initialDifficulty(int g) const;
  double _nextDifficulty(double d, int g) const;
  double _retrievability(std::int64_t t, double s) const;
  double _recallStability(double s, double d, double r, int g) const;
  double _nextStability(double s, double d, double r, int g) const;
  double _shortTermStability(double s, int g) const;
  std::int64_t _calculateInterval(double s) const;

  double _requestRetention;
  Weights _w;
  // Derived from the fields once, at run time: retention^(1/DECAY) - 1, which lies a little below
  // FACTOR, so that S / FACTOR * it lies a little below S (2.5 days give 2, not 3).
  double _intervalModifier;
  double _easyInitialDifficulty;
  double _recallGrowth;    // e^w8
  double _forgetCeiling;   // e^(w17 * w18), the divisor of the forget stability's upper bound
};

}  // namespace vokra
