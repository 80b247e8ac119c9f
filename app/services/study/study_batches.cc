/*
 * Computes batches and tracks from the values passed in, without database access or state of its
 * own. firstLogsOf condenses the day's logs, trackToday picks a word's track from that result, and
 * calculateCurrentBatch walks the batches comparing each word's step index with its track length.
 * All callers must pass the plan in the same order, since a batch is only a range of positions in
 * it.
 */
#include "app/services/study/study_batches.h"

#include <algorithm>

namespace vokra {

// Example: five normal words followed by two extra ones with size 3 give the ranges 0-2, 3-4 and
// 5-6, numbered 1 to 3. The short second batch is not filled up with extra words.
std::vector<BatchRange> StudyBatches::calculateBatches(const std::vector<LearningWord>& words,
                                                       std::int64_t batchSize) {
  std::vector<BatchRange> out;
  // A size below 1 would keep the cutting loop from advancing.
  const auto size = std::max<std::int64_t>(batchSize, 1);
  const auto n = static_cast<std::int64_t>(words.size());
  std::int64_t runStart = 0;
  while (runStart < n) {
    std::int64_t runEnd = runStart + 1;
    while (runEnd < n && words[runEnd].isExtra == words[runStart].isExtra) ++runEnd;
    for (std::int64_t s = runStart; s < runEnd; s += size)
      out.push_back({s, std::min(size, runEnd - s), static_cast<std::int64_t>(out.size()) + 1});
    runStart = runEnd;
  }
  return out;
}

std::vector<std::string> StudyBatches::trackToday(const LearningWord& word, const ThreeGroupConfig& newConfig,
                                                  const ThreeGroupConfig& reviewConfig,
                                                  const TodayFirstLogs& firstLogs) {
  // Stays empty until the word has a log today, so trackOf can tell an unanswered word from a
  // rated one.
  std::optional<int> firstRating;
  if (const auto rating = firstRatingOf(firstLogs, word.wordId)) firstRating = static_cast<int>(*rating);
  return StudyTrack::trackOf(word.isTodayNewWord, newConfig, reviewConfig, firstRating);
}

std::optional<std::int64_t> StudyBatches::firstRatingOf(const TodayFirstLogs& firstLogs, const std::string& wordId) {
  const auto it = firstLogs.find(wordId);
  if (it == firstLogs.end()) return std::nullopt;
  return it->second.rating;
}

std::optional<std::string> StudyBatches::stepOf(const LearningWord& word, const std::vector<std::string>& track) {
  // An index equal to the track's length means the word is through: with three steps, 0 to 2 are
  // valid and 3 yields none.
  if (word.todayLearnedTimes < 0 || word.todayLearnedTimes >= static_cast<std::int64_t>(track.size()))
    return std::nullopt;
  return track[static_cast<std::size_t>(word.todayLearnedTimes)];
}

std::optional<BatchRange> StudyBatches::calculateCurrentBatch(const std::vector<LearningWord>& words,
                                                              const std::unordered_set<std::string>& mastered,
                                                              std::int64_t batchSize, const TodayFirstLogs& firstLogs,
                                                              const ThreeGroupConfig& newConfig,
                                                              const ThreeGroupConfig& reviewConfig) {
  for (const auto& batch : calculateBatches(words, batchSize)) {
    for (auto i = batch.start; i < batch.start + batch.length; ++i) {
      const auto& w = words[static_cast<std::size_t>(i)];
      if (mastered.contains(w.wordId)) continue;
      const auto track = trackToday(w, newConfig, reviewConfig, firstLogs);
      // One open word is enough to return the whole batch, finished and mastered words included.
      if (w.todayLearnedTimes < static_cast<std::int64_t>(track.size())) return batch;
    }
  }
  return std::nullopt;
}

TodayFirstLogs StudyBatches::firstLogsOf(const std::vector<LearningLog>& logsOfTheDay) {
  std::unordered_map<std::string, const LearningLog*> earliest;
  TodayFirstLogs out;
  for (const auto& log : logsOfTheDay) {
    auto& kept = earliest[log.wordId];
    // The strict comparison keeps the earlier list entry when times are equal. The pointers refer
    // to logsOfTheDay, which outlives them.
    if (!kept || log.createTime < kept->createTime) kept = &log;
    ++out[log.wordId].logCount;
  }
  for (auto& [id, first] : out) {
    first.elapsedDays = earliest[id]->elapsedDays;
    first.rating = earliest[id]->rating;
  }
  return out;
}

}  // namespace vokra
