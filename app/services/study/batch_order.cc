/*
 * Reduces a word's state today to a BatchOrderKey and compares two such keys. BatchOrderKey::of
 * does the lookups once, so batchOrderBefore only walks plain fields and lets the first deciding
 * difference settle the order.
 */
#include "app/services/study/batch_order.h"

#include "app/services/study/study_track.h"

namespace vokra {

BatchOrderKey BatchOrderKey::of(const LearningWord& word, const std::vector<std::string>& track, bool mastered,
                                std::int64_t logCountToday,
                                const std::unordered_map<std::string, std::int64_t>& ranks) {
  const auto n = static_cast<std::int64_t>(track.size());
  const auto at = word.todayLearnedTimes;
  BatchOrderKey key;
  key.finished = mastered || at >= n;
  // The range test must come before the index: with a track of 3 steps and 3 done, there is no
  // step left to read.
  key.atList = at >= 0 && at < n && track[static_cast<std::size_t>(at)] == StudyTrack::kListStep;
  key.todayLearnedTimes = at;
  // Two logs today but one step done gives 1 < 2, a retry.
  key.retry = at < logCountToday;
  if (const auto r = ranks.find(word.wordId); r != ranks.end()) key.rank = r->second;
  key.learningOrder = word.learningOrder;
  return key;
}

bool batchOrderBefore(const BatchOrderKey& a, const BatchOrderKey& b) {
  if (a.finished != b.finished) return !a.finished;
  if (!a.finished) {
    if (a.atList != b.atList) return !a.atList;
    if (a.todayLearnedTimes != b.todayLearnedTimes) return a.todayLearnedTimes < b.todayLearnedTimes;
    if (a.retry != b.retry) return !a.retry;
    if (a.retry && a.rank && b.rank && *a.rank != *b.rank) return *a.rank < *b.rank;
  }
  return a.learningOrder < b.learningOrder;
}

}  // namespace vokra
