#pragma once
// The debug overlay "今日取词流水线": a snapshot of how today's plan is worked through. For every batch
// a grid of its words across and the study steps down, a cell for each step the word's track holds,
// with the step the session is on and the one expected next marked. Built once from data read when the
// overlay opens; it changes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/services/study/study_batches.h"
#include "app/services/study/study_track.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

struct DebugStepRow {
  bool isCheck = false;
  bool isList = false;
  std::string label;
  std::string stepName;
  std::string trackType;  // "new", "review" or "shared"

  bool operator==(const DebugStepRow&) const = default;
};

struct DebugPendingEntry {
  std::string wordId;
  std::int64_t sIndex = 0;  // the word's todayLearnedTimes: the track index it is due for

  bool operator==(const DebugPendingEntry&) const = default;
};

// Everything the overlay reads, once.
struct DebugPipelineInput {
  std::vector<LearningWord> todayWords;  // batchId above 0
  ThreeGroupConfig newConfig;
  ThreeGroupConfig reviewConfig;
  std::unordered_set<std::string> mastered;
  TodayFirstLogs firstLogs;  // first rating and log count per word today
  std::unordered_map<std::string, std::string> spellings;
  std::unordered_map<std::string, std::int64_t> ranks;  // presentation ranks
  std::optional<std::string> currentWordId;
  std::int64_t batchSize = 10;
};

struct DebugCell {
  bool hasStep = false;  // false: a faint dot
  std::int64_t stepIndex = 0;
  bool filled = false;   // green, else grey
  bool current = false;  // blue border
  bool next = false;     // orange border
  bool squareCorners = false;  // a mastered word
};

struct DebugWordColumn {
  std::string wordId;
  std::string spelling;
  bool isNew = false;
  bool isCurrent = false;
  bool mastered = false;
  std::int64_t todayLearnedTimes = 0;
  std::vector<std::string> track;
};

struct DebugBatchCard {
  std::int64_t number = 0;
  bool holdsCurrent = false;
  std::vector<DebugWordColumn> words;      // in batch order
  std::vector<std::vector<DebugCell>> cells;  // [step row][word]
};

struct DebugPipeline {
  std::vector<DebugStepRow> rows;
  std::vector<DebugBatchCard> batches;  // ascending number
  std::vector<DebugPendingEntry> pending;
  std::optional<DebugPendingEntry> next;
};

class DebugPipelineModel {
 public:
  // "新·测: <check>", the new steps ("新·通/对/错: <step>"), the same for review ("旧·"), then "List".
  static std::vector<DebugStepRow> stepRows(const ThreeGroupConfig& newConfig, const ThreeGroupConfig& reviewConfig);
  // The cell of a row for a word with track `track` (none when the track lacks the row's step).
  static std::optional<std::int64_t> stepIndexOf(const DebugStepRow& row, bool isNewWord,
                                                 const std::vector<std::string>& track);
  // After the current word's pending entry; the first entry when the current word has none.
  static std::optional<DebugPendingEntry> nextStep(const std::vector<DebugPendingEntry>& pending,
                                                   const std::optional<std::string>& currentWordId);
  static DebugPipeline build(const DebugPipelineInput& input);

  // Reads the input for a user: today's words, both step configurations, the mastered set, today's
  // logs, one spelling query per word, the presentation ranks and the batch size.
  struct Sources {
    std::function<Task<std::vector<LearningWord>>(std::string userId)> todayWords;
    std::function<Task<ThreeGroupConfig>(std::string scope)> stepConfig;
    std::function<std::unordered_map<std::string, std::int64_t>()> ranks;
    std::function<std::int64_t()> batchSize;
  };
  // The learning service, the step configuration, the process's presentation tracker and the user's
  // batch size.
  static Sources appSources();
  static Task<DebugPipelineInput> gather(MyDatabase& db, std::string userId, std::optional<std::string> currentWordId,
                                         Sources sources = appSources());
};

}  // namespace vokra
