// The learning-log repair at start-up, on the shared connection, so it holds the main loop: one learner
// with 100,000 logs over 20,000 words of which 5,000 are duplicates (budget 500 ms), and the same
// learner without duplicates (budget 100 ms).

#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/services/integrity/learning_log_repair.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

// The two counts must divide into exactly five logs a word: the constructor takes the fifth (k ==
// 4) as the newest, and addDuplicates places its copies four days after kT0 on the same
// assumption.
constexpr int kWords = 20000;
constexpr int kLogs = 100000;
constexpr int kDuplicates = 5000;
// Held in 64 bits because it is multiplied by 1000 for the millisecond timestamps, and
// 1,714,523,400,000 does not fit in 32.
const std::int64_t kT0 = 1714523400;  // seconds

struct Learner : bench::BenchDb {
  Learner() {
    // Words and logs go in under one transaction, so an exception before the commit rolls both
    // back.
    SQLite::Transaction tx(*engine::runUntilComplete(db->connection()));
    std::vector<LearningWord> words;
    for (int w = 0; w < kWords; ++w) {
      words.push_back(LearningWord{.userId = "u1", .wordId = wordId(w), .addDay = 1,
                                   .addTime = DateTime::fromMillisecondsSinceEpoch(kT0 * 1000), .learningOrder = w,
                                   .batchId = 1, .stability = 1.0, .difficulty = 5.0, .elapsedDays = 1,
                                   .scheduledDays = 2, .isTodayNewWord = false, .learnedTimes = 5,
                                   .todayLearnedTimes = 0, .createTime = DateTime::fromMillisecondsSinceEpoch(kT0 * 1000),
                                   .updateTime = DateTime::fromMillisecondsSinceEpoch(kT0 * 1000)});
    }
    db->learningWords().insertAll(words);
    // Five answers a day apart per word; the latest of each word matches its learning word.
    std::vector<LearningLog> logs;
    for (int i = 0; i < kLogs; ++i) {
      // The logs run through all the words once per day: log 45,003 gives w = 5003 and k = 2, so
      // its id is w5003-2, its time is two days after kT0 and its stability is 0.5.
      const int w = i % kWords, k = i / kWords;
      logs.push_back(log(wordId(w) + "-" + std::to_string(k), w, kT0 + k * 86400, k == 4 ? 1.0 : 0.5));
    }
    db->learningLogs().insertAll(logs);
    tx.commit();
  }
  static std::string wordId(int w) { return "w" + std::to_string(w); }
  static LearningLog log(std::string id, int w, std::int64_t atS, double stability) {
    const auto at = DateTime::fromMillisecondsSinceEpoch(atS * 1000);
    return LearningLog{.id = std::move(id), .userId = "u1", .wordId = wordId(w), .rating = 3, .stability = stability,
                       .difficulty = 5.0, .elapsedDays = 1, .scheduledDays = 2, .createTime = at, .updateTime = at};
  }
  // One duplicate in the same second as the newest log of each of the first 5,000 words.
  void addDuplicates() {
    std::vector<LearningLog> dups;
    // Only the id differs from the word's fifth log; time, rating and stability are equal. Each
    // call builds the same ids, w0-dup to w4999-dup, so a repair has to run between two calls.
    for (int w = 0; w < kDuplicates; ++w) dups.push_back(log(wordId(w) + "-dup", w, kT0 + 4 * 86400, 1.0));
    SQLite::Transaction tx(*engine::runUntilComplete(db->connection()));
    db->learningLogs().insertAll(dups);
    tx.commit();
  }
  LearningLogRepairRun run() { return engine::runUntilComplete(LearningLogRepair::repairDuplicateLearningLogs(*db)); }
};

// A function-local static, so the timings of every round gather in one object that main can still
// print afterwards.
bench::Budget& duplicatesBudget() {
  static bench::Budget b("the learning-log repair, 100,000 logs with 5,000 duplicates", 500);
  return b;
}
bench::Budget& cleanBudget() {
  static bench::Budget b("the learning-log repair, 100,000 logs without duplicates", 100);
  return b;
}

// Built on first use and shared by both benchmarks, before their timed loops start. The case
// without duplicates therefore depends on the other one having repaired all it added.
Learner& learner() {
  static Learner l;
  return l;
}

void BM_RepairWith5000Duplicates(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) {
    // The clock stops here so that inserting the 5,000 rows does not count towards the repair.
    state.PauseTiming();
    l.addDuplicates();
    state.ResumeTiming();
    LearningLogRepairRun r;
    duplicatesBudget().time("repair", [&] { r = l.run(); });
    if (r.deletedLogs != kDuplicates) state.SkipWithError("not every duplicate was found");
  }
}
BENCHMARK(BM_RepairWith5000Duplicates)->Unit(benchmark::kMillisecond);

void BM_RepairWithoutDuplicates(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) {
    LearningLogRepairRun r;
    cleanBudget().time("repair", [&] { r = l.run(); });
    // A deletion here means the learner was not clean, so the time would belong to the other case.
    if (r.deletedLogs != 0) state.SkipWithError("found duplicates where there are none");
  }
}
BENCHMARK(BM_RepairWithoutDuplicates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarksThen(argc, argv, [] {
    duplicatesBudget().print();
    cleanBudget().print();
  });
}
