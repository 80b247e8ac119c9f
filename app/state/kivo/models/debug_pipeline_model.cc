/*
 * Turns today's learning words into the grid of a developer overlay, with one row per configured
 * step and one column per word, grouped by batch. gather does the asynchronous reading and fills a
 * DebugPipelineInput; build then computes from that input. Within build the pending list must be
 * complete before the next step is picked, and that step must be known before the cells are
 * filled.
 */
#include "app/state/kivo/models/debug_pipeline_model.h"

#include <algorithm>
#include <set>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/services/study/batch_order.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_steps_service.h"

namespace vokra {

namespace {

constexpr const char* kNew = "new";
constexpr const char* kReview = "review";

// Adds one scope's rows: the check step first, then each other step once. With correct = A, B and
// wrong = B, C the marks are 对 for A, 通 for B, which is in both lists, and 错 for C.
void appendScopeRows(std::vector<DebugStepRow>& rows, const ThreeGroupConfig& config, const std::string& prefix,
                     const char* type) {
  rows.push_back({.isCheck = true, .label = prefix + "测: " + config.check, .stepName = config.check, .trackType = type});
  const auto in = [](const std::vector<std::string>& list, const std::string& step) {
    return std::find(list.begin(), list.end(), step) != list.end();
  };
  std::vector<std::string> seen;
  for (const auto* list : {&config.correct, &config.wrong}) {
    for (const auto& step : *list) {
      // The list step is left out because stepRows adds one shared row for it. A step equal to the
      // check already has its row.
      if (step == config.check || step == StudyTrack::kListStep || in(seen, step)) continue;
      seen.push_back(step);
      const bool correct = in(config.correct, step), wrong = in(config.wrong, step);
      const char* mark = correct && wrong ? "通" : correct ? "对" : "错";
      rows.push_back({.label = prefix + mark + ": " + step, .stepName = step, .trackType = type});
    }
  }
}

// Words without a batch id are treated as batch 0, so they sort ahead of positive ids.
std::int64_t batchIdOf(const LearningWord& w) { return w.batchId.value_or(0); }

}  // namespace

std::vector<DebugStepRow> DebugPipelineModel::stepRows(const ThreeGroupConfig& newConfig,
                                                       const ThreeGroupConfig& reviewConfig) {
  std::vector<DebugStepRow> rows;
  appendScopeRows(rows, newConfig, "新·", kNew);
  appendScopeRows(rows, reviewConfig, "旧·", kReview);
  rows.push_back({.isList = true, .label = "List", .stepName = std::string(StudyTrack::kListStep), .trackType = "shared"});
  return rows;
}

// Finds where a row's step stands in a word's track, or none when the word does not take it. A
// track is read as the check at 0, the graded steps after it and the word list at the end.
std::optional<std::int64_t> DebugPipelineModel::stepIndexOf(const DebugStepRow& row, bool isNewWord,
                                                            const std::vector<std::string>& track) {
  if (track.empty()) return std::nullopt;
  const auto last = static_cast<std::int64_t>(track.size()) - 1;
  // Tested before the track type, because the shared row's type matches neither new nor review
  // words.
  if (row.isList) return last;
  if (row.trackType != (isNewWord ? kNew : kReview)) return std::nullopt;
  if (row.isCheck) return 0;
  // The last entry is the word-list step, never a graded one.
  for (std::int64_t i = 1; i < last; ++i)
    if (track[static_cast<std::size_t>(i)] == row.stepName) return i;
  return std::nullopt;
}

// The entry after the current word's. For pending a, b, c the current word b gives c, the last
// word c gives none, and a missing or unlisted current word gives a.
std::optional<DebugPendingEntry> DebugPipelineModel::nextStep(const std::vector<DebugPendingEntry>& pending,
                                                              const std::optional<std::string>& currentWordId) {
  if (pending.empty()) return std::nullopt;
  if (!currentWordId) return pending.front();
  const auto it = std::find_if(pending.begin(), pending.end(),
                               [&](const DebugPendingEntry& e) { return e.wordId == *currentWordId; });
  if (it == pending.end()) return pending.front();
  if (std::next(it) == pending.end()) return std::nullopt;
  return *std::next(it);
}

DebugPipeline DebugPipelineModel::build(const DebugPipelineInput& input) {
  DebugPipeline out;
  out.rows = stepRows(input.newConfig, input.reviewConfig);
  auto words = input.todayWords;
  // Must come before calculateBatches, since the ranges are used below as positions in this sorted
  // list. It works on a copy, as the input is const.
  std::stable_sort(words.begin(), words.end(), [](const LearningWord& a, const LearningWord& b) {
    if (batchIdOf(a) != batchIdOf(b)) return batchIdOf(a) < batchIdOf(b);
    return a.learningOrder < b.learningOrder;
  });

  for (const BatchRange& range : StudyBatches::calculateBatches(words, input.batchSize)) {
    struct Entry {
      DebugWordColumn column;
      BatchOrderKey key;
    };
    std::vector<Entry> entries;
    for (auto i = range.start; i < range.start + range.length; ++i) {
      const LearningWord& w = words[static_cast<std::size_t>(i)];
      DebugWordColumn c;
      c.wordId = w.wordId;
      const auto spelling = input.spellings.find(w.wordId);
      c.spelling = spelling != input.spellings.end() ? spelling->second : w.wordId;
      c.isNew = w.isTodayNewWord;
      c.isCurrent = input.currentWordId == w.wordId;
      c.mastered = input.mastered.contains(w.wordId);
      c.todayLearnedTimes = w.todayLearnedTimes;
      c.track = StudyBatches::trackToday(w, input.newConfig, input.reviewConfig, input.firstLogs);
      const auto logs = input.firstLogs.find(w.wordId);
      // The key reads the track from c, so it has to be made before c is moved into the entry.
      const auto key = BatchOrderKey::of(w, c.track, c.mastered, logs == input.firstLogs.end() ? 0 : logs->second.logCount,
                                         input.ranks);
      entries.push_back({std::move(c), key});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return batchOrderBefore(a.key, b.key); });
    DebugBatchCard card;
    card.number = range.number;
    for (auto& e : entries) {
      card.holdsCurrent = card.holdsCurrent || e.column.isCurrent;
      const auto& c = e.column;
      // The number of steps done today is also the index of the step to do next. With a track of
      // four steps, 2 done leaves the word pending at index 2, and 4 done leaves nothing.
      if (!c.mastered && c.todayLearnedTimes < static_cast<std::int64_t>(c.track.size()))
        out.pending.push_back({c.wordId, c.todayLearnedTimes});
      // The move comes last in the loop, because c refers to the same column and is read above.
      card.words.push_back(std::move(e.column));
    }
    out.batches.push_back(std::move(card));
  }

  // Waits for all batches, as the word after the current one may be in a later batch.
  out.next = nextStep(out.pending, input.currentWordId);
  for (auto& card : out.batches) {
    // cells is indexed by row first and then by word, in the order of out.rows and card.words.
    for (const auto& row : out.rows) {
      std::vector<DebugCell> line;
      for (const auto& c : card.words) {
        DebugCell cell;
        if (const auto index = stepIndexOf(row, c.isNew, c.track)) {
          cell.hasStep = true;
          cell.stepIndex = *index;
          cell.current = c.isCurrent && c.todayLearnedTimes == *index;
          cell.next = out.next && out.next->wordId == c.wordId && out.next->sIndex == *index;
          // With 2 steps done, indexes 0 and 1 are filled, and index 2 only if the word is the
          // current one. A mastered word has every step of its track filled, whatever its count.
          cell.filled = c.mastered || *index < c.todayLearnedTimes || cell.current;
          cell.squareCorners = c.mastered;
        }
        // Pushed even when the word has no such step, so that each line stays aligned with the
        // card's words.
        line.push_back(cell);
      }
      card.cells.push_back(std::move(line));
    }
  }
  return out;
}

// Binds the services as functions, so gather reaches the words, step configs, ranks and batch size
// only through its argument and can run on other sources.
DebugPipelineModel::Sources DebugPipelineModel::appSources() {
  return {
      .todayWords = [](std::string userId) { return LearningService::instance().getTodayLearningWordsFromDb(std::move(userId)); },
      .stepConfig = [](std::string scope) -> Task<ThreeGroupConfig> {
        // A local of the coroutine, so it lives in the frame until the awaited call has finished.
        StudyStepsService service;
        co_return co_await service.getThreeGroupConfig(std::move(scope));
      },
      .ranks = [] { return PhasePresentationTracker::shared().presentationRanks(); },
      .batchSize = [] { return StudyBo::batchSize(); },
  };
}

// The strings are taken by value and so survive the suspensions; db is held by reference and must
// outlive the task.
Task<DebugPipelineInput> DebugPipelineModel::gather(MyDatabase& db, std::string userId,
                                                    std::optional<std::string> currentWordId, Sources sources) {
  DebugPipelineInput in;
  in.todayWords = co_await sources.todayWords(userId);
  in.newConfig = co_await sources.stepConfig(StudyStepsService::kNewScope);
  in.reviewConfig = co_await sources.stepConfig(StudyStepsService::kReviewScope);
  for (const auto& w : co_await db.dao<MasteredWordsDao>().getMasteredWordsForUser(userId)) in.mastered.insert(w.wordId);
  in.firstLogs = StudyBatches::firstLogsOf(co_await db.dao<LearningLogsDao>().getInBusinessDay(userId));
  // One lookup per word, one after another: the overlay is a rare developer view.
  std::set<std::string> asked;
  for (const auto& w : in.todayWords) {
    // A word listed more than once is looked up only the first time.
    if (!asked.insert(w.wordId).second) continue;
    const auto row = co_await db.dao<WordsDao>().getWordById(w.wordId);
    // A word without a row shows its id, as build does for a word missing from the map.
    in.spellings[w.wordId] = row ? row->spell : w.wordId;
  }
  // Ranks and batch size are read after the last await, so they reflect the state at the end of
  // the gathering.
  in.ranks = sources.ranks();
  in.currentWordId = std::move(currentWordId);
  in.batchSize = sources.batchSize();
  co_return in;
}

}  // namespace vokra
