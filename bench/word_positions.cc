// Where a word stands in the learner's lists when the learner has 100,000 words in study, all of them
// also in one book (with a tenth mastered): the study-row positions and the book positions are
// numbered in the database; the review-due bucket position sorts the learner's rows in memory.
//
// Each position must take at most 100 ms, or run off the UI thread while the main loop keeps turning:
// the summary after the runs gives the median time and the longest main-loop gap of each, and which
// of the two holds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/services/word/word_bo.h"
#include "bench/support/bench_db.h"
#include "bench/support/loop_gap_meter.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kRows = 100000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

std::string spellOf(int i) {
  // Spellings whose alphabetical order differs from the id order.
  std::string s;
  for (int n = (i * 7919) % kRows + kRows; n; n /= 26) s += static_cast<char>('a' + n % 26);
  return s + std::to_string(i);
}

struct Learner : bench::BenchDb {
  Learner() {
    db->users().insert(User{.id = "u", .userName = "u", .createTime = kT, .updateTime = kT});
    db->dicts().insert(Dict{.id = "B", .isReady = true, .isShared = false, .name = "book", .wordCount = kRows,
                            .ownerId = "15118", .visible = true, .createTime = kT, .updateTime = kT});
    db->dicts().insert(Dict{.id = "M", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = kRows / 10,
                            .ownerId = "u", .visible = true, .createTime = kT, .updateTime = kT});
    std::vector<Word> words;
    std::vector<DictWord> bookRows;
    std::vector<LearningWord> learning;
    for (int i = 0; i < kRows; ++i) {
      const std::string id = "w" + std::to_string(i);
      words.push_back(Word{.id = id, .popularity = i % 5000, .spell = spellOf(i), .createTime = kT, .updateTime = kT});
      bookRows.push_back(DictWord{.dictId = "B", .wordId = id, .seq = i % 500 + 1, .unit = i % 20,
                                  .createTime = kT, .updateTime = kT});
      if (i % 10 == 0) bookRows.push_back(DictWord{.dictId = "M", .wordId = id, .seq = i + 1, .createTime = kT,
                                                   .updateTime = kT});
      learning.push_back(LearningWord{
          .userId = "u", .wordId = id, .addDay = 1, .addTime = kT.add(std::chrono::seconds(i % 1000)),
          .lastLearningDate = DateTime::now().subtract(std::chrono::hours(i % (30 * 24))), .learningOrder = i % 700,
          .batchId = i % 3, .scheduledDays = i % 15, .isTodayNewWord = i % 2 == 0, .learnedTimes = i % 4,
          .createTime = kT, .updateTime = kT});
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->dictWords().insertAll(bookRows, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    bo = std::make_unique<WordBo>(WordSources{.database = [this] { return db; },
                                              .currentUserId = []() -> std::optional<std::string> { return "u"; }});
  }
  ~Learner() {
    bo.reset();
  }
  std::unique_ptr<WordBo> bo;
};

Learner& learner() {
  static Learner l;
  return l;
}

// A word in the middle of every list: a review word of today's batch 2, learned, not mastered.
const std::string kProbe = spellOf(50003);

// Per benchmark: the time of each call and the longest main-loop gap of any.
struct Figures {
  std::vector<double> ms;
  double worstGapMs = 0;
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

template <class F>
void run(benchmark::State& state, const char* name, F position) {
  auto& l = learner();
  auto& mine = figures()[name];
  int found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench::LoopGapMeter meter;
    auto r = engine::runUntilComplete(position(*l.bo));
    mine.worstGapMs = std::max(mine.worstGapMs, meter.worstMs());
    mine.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    found = r.data.value_or(0);
    benchmark::DoNotOptimize(r);
  }
  state.counters["position"] = found;
  state.counters["loop_gap_ms"] = mine.worstGapMs;
}

void BM_LearningWordOrder(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getLearningWordOrder(kProbe, "u"); });
}
void BM_TodayWordOrder(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getTodayWordOrder(kProbe, "u"); });
}
void BM_TodayOldWordOrder(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getTodayOldWordOrder(kProbe, "u"); });
}
void BM_MasteredWordOrder(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getMasteredWordOrder(spellOf(50000), "u"); });
}
void BM_BookOrderUnit(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getDictWordOrder("B", kProbe, "UNIT"); });
}
void BM_BookOrderAlphabetical(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getDictWordOrder("B", kProbe, "ALPHABETICAL"); });
}
void BM_BookOrderLearningOnly(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) {
    return bo.getDictWordOrder("B", kProbe, "UNIT", WordStatusFilter::of({WordLearningStatus::learning}), "u");
  });
}
void BM_BucketOrder(benchmark::State& state) {
  run(state, __func__, [](WordBo& bo) { return bo.getLearningWordInBucketOrder(spellOf(50004), 9999, "u"); });
}
BENCHMARK(BM_LearningWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayOldWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasteredWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderAlphabetical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderLearningOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BucketOrder)->Unit(benchmark::kMillisecond);

// A gap up to a frame and a half counts as a screen that kept drawing.
constexpr double kBudgetMs = 100, kResponsiveGapMs = 25;

void printSummary() {
  std::printf("\nposition: median ms, longest main-loop gap ms; budget %.0f ms, or off the UI thread (gap <= %.0f ms)\n",
              kBudgetMs, kResponsiveGapMs);
  for (auto& [name, f] : figures()) {
    if (f.ms.empty()) continue;
    std::sort(f.ms.begin(), f.ms.end());
    const double median = f.ms[f.ms.size() / 2];
    const char* verdict = median <= kBudgetMs            ? "held (within budget)"
                          : f.worstGapMs <= kResponsiveGapMs ? "held (off the UI thread)"
                                                             : "NOT held";
    std::printf("  %-28s %8.1f ms  gap %7.1f ms  %s\n", name.c_str(), median, f.worstGapMs, verdict);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return vokra::bench::runBenchmarksThen(argc, argv, printSummary);
}
