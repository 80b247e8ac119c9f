#pragma once
// The order in which the words of one batch take their turns. The step engine picks the first word of
// a batch in this order, and the debug overlay lists a batch in it, so both read it from here.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/db/tables/learning.h"

namespace vokra {

// What the order looks at of one word today.
struct BatchOrderKey {
  bool finished = false;  // mastered, or through its whole track
  bool atList = false;    // the step it is due for is "List"
  std::int64_t todayLearnedTimes = 0;
  bool retry = false;     // graded today more often than it moved on
  std::optional<std::int64_t> rank;  // position in today's presentation order, none when never shown
  std::int64_t learningOrder = 0;

  // `track`: the word's track today; `logCountToday`: its learning logs of the business day.
  static BatchOrderKey of(const LearningWord& word, const std::vector<std::string>& track, bool mastered,
                          std::int64_t logCountToday, const std::unordered_map<std::string, std::int64_t>& ranks);
};

// Unfinished before finished; a graded step before "List"; fewer steps done today first; a fresh
// attempt before a retry; of two retries the one shown longer ago (when both were shown); then the
// plan's order. So the words of a batch take turns step by step.
bool batchOrderBefore(const BatchOrderKey& a, const BatchOrderKey& b);

}  // namespace vokra
