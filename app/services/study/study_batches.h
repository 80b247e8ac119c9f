#pragma once
// Today's plan cut into batches that are studied one after another, the batch that is current, and a
// learning word's track today. Batches are never stored: every caller recomputes them from the plan, so
// a new batch size or words added by extra study take effect at the next call.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/services/study/study_track.h"

namespace vokra {

struct BatchRange {
  std::int64_t start = 0;   // position of the first word in today's list
  std::int64_t length = 0;  // at least 1
  std::int64_t number = 0;  // 1-based, shown as the group number

  bool containsIndex(std::int64_t position) const { return start <= position && position < start + length; }
  bool operator==(const BatchRange&) const = default;
};

// A word's earliest learning log of the business day, and how many logs it has that day.
struct TodayFirstLog {
  std::int64_t elapsedDays = 0;
  std::int64_t logCount = 0;
  std::int64_t rating = 0;

  bool operator==(const TodayFirstLog&) const = default;
};
using TodayFirstLogs = std::unordered_map<std::string, TodayFirstLog>;

class StudyBatches {
 public:
  // Runs of equal `isExtra` cut into pieces of `batchSize` words; no piece spans two runs.
  static std::vector<BatchRange> calculateBatches(const std::vector<LearningWord>& words, std::int64_t batchSize);
  // The first batch holding a word that is neither mastered nor through its whole track; none when the
  // day's study is finished.
  static std::optional<BatchRange> calculateCurrentBatch(const std::vector<LearningWord>& words,
                                                         const std::unordered_set<std::string>& mastered,
                                                         std::int64_t batchSize, const TodayFirstLogs& firstLogs,
                                                         const ThreeGroupConfig& newConfig,
                                                         const ThreeGroupConfig& reviewConfig);
  // The word's track today, chosen by its day's first rating.
  static std::vector<std::string> trackToday(const LearningWord& word, const ThreeGroupConfig& newConfig,
                                             const ThreeGroupConfig& reviewConfig, const TodayFirstLogs& firstLogs);
  // The rating of the word's first log today; none before its first answer.
  static std::optional<std::int64_t> firstRatingOf(const TodayFirstLogs& firstLogs, const std::string& wordId);
  // Per word: the earliest of its logs (by creation time, the first of equal times) and their count.
  static TodayFirstLogs firstLogsOf(const std::vector<LearningLog>& logsOfTheDay);
  // The track entry at the word's step index, none past its end.
  static std::optional<std::string> stepOf(const LearningWord& word, const std::vector<std::string>& track);
};

}  // namespace vokra
