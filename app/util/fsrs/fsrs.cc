/*
 * Computes a word's next memory state from its last one, the grade and the days between. A first
 * grade takes its stability straight from the weights; a later one goes through the recall, forget
 * or short-term formula. Either way the stability is held at 0.1 or more and then turned into
 * whole days. The constructor computes the terms that depend on the weights alone, and the const
 * methods only read them, so grading leaves the scheduler unchanged.
 */
#include "app/util/fsrs/fsrs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The schedule must be the same on every machine: no fused multiply-adds.
#pragma STDC FP_CONTRACT OFF

namespace vokra {

namespace {

// The larger of the two; a value that is not a number stays as it is.
double atLeast(double v, double floor) { return v < floor ? floor : v; }
// Clamped to [lo, hi]; a value that is not a number stays as it is.
double clamped(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

FSRS::FSRS(double requestRetention, const Weights& w)
    : _requestRetention(requestRetention),
      _w(w),
      _intervalModifier(std::pow(_requestRetention, 1.0 / kDecay) - 1.0),
      _easyInitialDifficulty(0),
      _recallGrowth(std::exp(_w[8])),
      _forgetCeiling(std::exp(_w[17] * _w[18])) {
  // Needs _w in place; _nextDifficulty later pulls every difficulty a little towards this value.
  _easyInitialDifficulty = _initialDifficulty(FsrsRatingExt::value(FsrsRating::easy));
}

FSRSItem FSRS::init(FsrsRating rating, FsrsState nextState) const {
  const int g = FsrsRatingExt::value(rating);
  // The grade's value picks the weight one index lower: value 3 takes w[2], 3.173 days by default.
  const double s = atLeast(_w[g - 1], 0.1);
  return FSRSItem{.stability = s,
                  .difficulty = _initialDifficulty(g),
                  .elapsedDays = 0,
                  .scheduledDays = _calculateInterval(s),
                  .reps = 1,
                  .lapses = rating == FsrsRating::again ? 1 : 0,
                  .nextState = nextState};
}

FSRSItem FSRS::next(const FSRSItem& state, FsrsRating rating, std::int64_t t,
                    std::optional<FsrsState> nextState) const {
  const int g = FsrsRatingExt::value(rating);
  const double s = state.stability;
  const double d = state.difficulty;
  // With no whole day elapsed, retrievability would be 1 and the recall formula would leave the
  // stability as it was, so the short-term formula takes over.
  double next = t > 0 ? _nextStability(s, d, _retrievability(t, s), g) : _shortTermStability(s, g);
  next = atLeast(next, 0.1);
  const bool again = rating == FsrsRating::again;
  return FSRSItem{.stability = next,
                  .difficulty = _nextDifficulty(d, g),
                  .elapsedDays = t,
                  .scheduledDays = _calculateInterval(next),
                  .reps = state.reps + 1,
                  .lapses = state.lapses + (again ? 1 : 0),
                  .nextState = nextState.value_or(again ? FsrsState::relearning : FsrsState::review)};
}

double FSRS::_initialDifficulty(int g) const {
  // By default value 1 gives w4 itself, 7.1949, and value 3 gives about 5.28: better grades start
  // easier.
  return clamped(_w[4] - std::exp(_w[5] * (g - 1)) + 1, 1, 10);
}

double FSRS::_nextDifficulty(double d, int g) const {
  // A grade value of 3 adds nothing. The factor (10 - d) / 9 shrinks the step near the top: by
  // default, value 1 moves 5 to about 6.62.
  const double moved = d + (10 - d) * (-_w[6] * (g - 3)) / 9;
  return clamped(_w[7] * _easyInitialDifficulty + (1 - _w[7]) * moved, 1, 10);
}

double FSRS::_retrievability(std::int64_t t, double s) const {
  // The factor is chosen so that t equal to s gives 0.9: (19/81 + 1)^-0.5 = (100/81)^-0.5.
  return std::pow(static_cast<double>(t) * kFactor / s + 1, kDecay);
}

double FSRS::_recallStability(double s, double d, double r, int g) const {
  const double hardPenalty = g == FsrsRatingExt::value(FsrsRating::hard) ? _w[15] : 1;
  const double easyBonus = g == FsrsRatingExt::value(FsrsRating::easy) ? _w[16] : 1;
  // The 1 outside the product carries the old stability over. The lower r is, the larger the
  // growth; at r = 1 it is zero.
  return s * (_recallGrowth * (11 - d) * std::pow(s, -_w[9]) * (std::exp((1 - r) * _w[10]) - 1) * hardPenalty *
                  easyBonus +
              1);
}

double FSRS::_nextStability(double s, double d, double r, int g) const {
  if (g != FsrsRatingExt::value(FsrsRating::again)) return _recallStability(s, d, r, g);
  const double forget =
      _w[11] * std::pow(d, -_w[12]) * (std::pow(s + 1, _w[13]) - 1) * std::exp((1 - r) * _w[14]);
  // Caps the stability after a lapse below the old one: by default 10 days can become at most
  // about 7.1.
  const double ceiling = s / _forgetCeiling;
  return forget < ceiling ? forget : ceiling;
}

double FSRS::_shortTermStability(double s, int g) const { return s * std::exp(_w[17] * (g - 3 + _w[18])); }

std::int64_t FSRS::_calculateInterval(double s) const {
  // Divide first, then multiply: the order decides the rounding at the half days.
  const double days = std::round(s / kFactor * _intervalModifier);
  // Written as a negated comparison because a NaN fails every ordering test and so lands here too.
  if (!(days >= 1)) return 1;  // below the minimum, or not a number
  // Stops just short of 2^63, about 9.22e18, since casting a double beyond the integer's range is
  // undefined.
  if (days >= 9.2e18) return INT64_MAX;
  return static_cast<std::int64_t>(days);
}

}  // namespace vokra
