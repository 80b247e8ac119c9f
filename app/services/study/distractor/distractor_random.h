#pragma once
// The random source of the distractor choice: the pool and group shuffles and the random offset into
// the words table. One process-wide source seeded from the system's entropy; tests seed their own so
// that a run repeats.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vokra {

class DistractorRandom {
 public:
  explicit DistractorRandom(std::uint64_t seed) : _engine(seed) {}

  static std::shared_ptr<DistractorRandom> process();

  // Uniform in [low, high]; `low` when the range is empty.
  std::int64_t between(std::int64_t low, std::int64_t high);

  template <class T>
  void shuffle(std::vector<T>& values) {
    std::shuffle(values.begin(), values.end(), _engine);
  }

 private:
  std::mt19937_64 _engine;
};

}  // namespace vokra
