// Where a word stands in the learner's lists when the learner has 100,000 words in study, all of them
// also in one book (with a tenth mastered): the study-row positions and the book positions are
// numbered in the database; the review-due bucket position sorts the learner's rows in memory.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "app/services/word/word_bo.h"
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

template <class F>
void run(benchmark::State& state, F position) {
  auto& l = learner();
  int found = 0;
  for (auto _ : state) {
    auto r = engine::runUntilComplete(position(*l.bo));
    found = r.data.value_or(0);
    benchmark::DoNotOptimize(r);
  }
  state.counters["position"] = found;
}

void BM_LearningWordOrder(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getLearningWordOrder(kProbe, "u"); });
}
void BM_TodayWordOrder(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getTodayWordOrder(kProbe, "u"); });
}
void BM_TodayOldWordOrder(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getTodayOldWordOrder(kProbe, "u"); });
}
void BM_MasteredWordOrder(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getMasteredWordOrder(spellOf(50000), "u"); });
}
void BM_BookOrderUnit(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getDictWordOrder("B", kProbe, "UNIT"); });
}
void BM_BookOrderAlphabetical(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getDictWordOrder("B", kProbe, "ALPHABETICAL"); });
}
void BM_BookOrderLearningOnly(benchmark::State& state) {
  run(state, [](WordBo& bo) {
    return bo.getDictWordOrder("B", kProbe, "UNIT", WordStatusFilter::of({WordLearningStatus::learning}), "u");
  });
}
void BM_BucketOrder(benchmark::State& state) {
  run(state, [](WordBo& bo) { return bo.getLearningWordInBucketOrder(spellOf(50004), 9999, "u"); });
}
BENCHMARK(BM_LearningWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayOldWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MasteredWordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderUnit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderAlphabetical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderLearningOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BucketOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
