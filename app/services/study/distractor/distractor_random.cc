/*
 * Creates the shared generator on first use and draws bounded integers from it.
 */
#include "app/services/study/distractor/distractor_random.h"

namespace vokra {

std::shared_ptr<DistractorRandom> DistractorRandom::process() {
  static const auto source = std::make_shared<DistractorRandom>(std::random_device{}());
  return source;
}

std::int64_t DistractorRandom::between(std::int64_t low, std::int64_t high) {
  // Must come first, because uniform_int_distribution requires low <= high.
  if (high <= low) return low;
  return std::uniform_int_distribution<std::int64_t>(low, high)(_engine);
}

}  // namespace vokra
