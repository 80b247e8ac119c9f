/*
 * Steps a 64-bit state and mixes it into output bits; each integer or real drawn uses up one step,
 * so the order of draws decides the values.
 */
#include "app/util/seeded_random.h"

#include <cmath>
#include <limits>

namespace vokra {

std::uint64_t SeededRandom::nextBits() {
  _state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = _state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int SeededRandom::nextInt(int bound) {
  // Drawn before the bound is checked, so a non-positive bound still advances the sequence. With
  // high at 2^31 and a bound of 10 the result is 5.
  const std::uint64_t high = nextBits() >> 32;
  if (bound <= 0) return 0;
  return static_cast<int>((high * static_cast<std::uint64_t>(bound)) >> 32);
}

double SeededRandom::nextDouble() { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

std::int64_t SeededRandom::seedFromReal(double value) {
  if (std::isnan(value)) return 0;
  const double f = std::floor(value);
  // 2^63 is the first double past the range; the largest one below it converts exactly.
  if (f >= 0x1.0p63) return std::numeric_limits<std::int64_t>::max();
  if (f < -0x1.0p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

}  // namespace vokra
