#pragma once
// A seeded pseudo-random generator whose sequence is the same on every platform and standard library:
// splitmix64, with its own mapping to integers and reals (the standard distributions are free to map
// the same bits differently). A picture drawn from it therefore looks the same wherever it is drawn.
// One generator per use keeps each use's sequence independent of what the others draw.

#include <cstdint>

namespace vokra {

class SeededRandom {
 public:
  explicit SeededRandom(std::int64_t seed) : _state(static_cast<std::uint64_t>(seed)) {}

  // The next 64 raw bits.
  std::uint64_t nextBits();
  // An integer in [0, bound): the high 32 bits scaled by `bound`. 0 when `bound` is not positive.
  int nextInt(int bound);
  // A real in [0, 1): the high 53 bits over 2^53.
  double nextDouble();

  // A real turned into a seed: floored, NaN as 0, and held inside the 64-bit range.
  static std::int64_t seedFromReal(double value);

 private:
  std::uint64_t _state;
};

}  // namespace vokra
