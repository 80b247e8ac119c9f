/*
 * Derives the study status of one learning word from its row and from what the caller supplies:
 * the mastered ids, the track length and a reference time. The functions leave the word unchanged,
 * and the two that deal with finished steps share the mastery test.
 */
#include "app/db/tables/learning_word_extensions.h"

#include <algorithm>

#include "app/util/date_utils.h"

namespace vokra {

FsrsState fsrsStateOf(const LearningWord& word) {
  const std::int64_t s = word.state.value_or(0);
  // The range is checked before the cast, so a stored 4 or -1 never becomes an enum value without
  // a name.
  return s >= 1 && s <= 3 ? static_cast<FsrsState>(s) : FsrsState::newItem;
}

bool isInTodayPlan(const LearningWord& word) { return word.batchId.value_or(0) > 0; }

bool isEffectivelyMastered(const LearningWord& word, const std::unordered_set<std::string>& mastered) {
  return mastered.contains(word.wordId);
}

bool isTodayFinished(const LearningWord& word, const std::unordered_set<std::string>& mastered,
                     std::int64_t trackLength) {
  // Mastery wins over the count: a mastered word is finished even with no step done today.
  return isEffectivelyMastered(word, mastered) || word.todayLearnedTimes >= trackLength;
}

std::int64_t getCompletedSteps(const LearningWord& word, const std::unordered_set<std::string>& mastered,
                               std::int64_t trackLength) {
  if (isEffectivelyMastered(word, mastered)) return trackLength;
  // Capped at the track: 5 recorded steps on a track of 3 count as 3.
  return std::min(word.todayLearnedTimes, trackLength);
}

bool hasTodayProgressBefore(const LearningWord& word, const DateTime& reference) {
  if (word.todayLearnedTimes < 1) return false;
  if (!word.lastLearningDate) return true;
  // Business dates are compared, not times, so an earlier moment of the same business day does not
  // count as left over.
  return DateUtils::businessDate(*word.lastLearningDate).isBefore(DateUtils::businessDate(reference));
}

}  // namespace vokra
