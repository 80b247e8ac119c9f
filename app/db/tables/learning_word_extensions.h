#pragma once
// What every reader asks of a learning word: its FSRS state, whether it is in today's plan, whether it
// is mastered or done for today, how many of today's steps it has completed, and whether its progress
// is left over from an earlier business day.

#include <cstdint>
#include <string>
#include <unordered_set>

#include "app/db/tables/learning.h"
#include "app/util/fsrs/fsrs_item.h"

namespace vokra {

// NULL and values other than 0..3 read as newItem.
FsrsState fsrsStateOf(const LearningWord& word);

// In today's plan exactly when `batch_id` is above 0 (NULL reads as 0).
bool isInTodayPlan(const LearningWord& word);

// `mastered`: the word ids of the user's "已掌握" book; `trackLength`: the length of the word's track.
bool isEffectivelyMastered(const LearningWord& word, const std::unordered_set<std::string>& mastered);
bool isTodayFinished(const LearningWord& word, const std::unordered_set<std::string>& mastered,
                     std::int64_t trackLength);
std::int64_t getCompletedSteps(const LearningWord& word, const std::unordered_set<std::string>& mastered,
                               std::int64_t trackLength);

// True when the word has progress today and that progress belongs to a business day before the one
// of `reference` (or has no learning date at all): the day has changed and must be reset first.
bool hasTodayProgressBefore(const LearningWord& word, const DateTime& reference);

}  // namespace vokra
