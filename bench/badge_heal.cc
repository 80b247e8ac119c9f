// The badge wall's repair on every opening, on the shared connection, so it holds the main loop: one
// learner with 200,000 learning logs over 400 days and 400 check-ins, every badge the facts support
// already held, so each run reads everything and writes nothing. Budget 50 ms.

#include <benchmark/benchmark.h>

#include <chrono>

#include "app/db/dao/learning_logs_dao.h"
#include "bench/support/badge_learner.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using bench::BadgeLearner;

BadgeLearner& learner() {
  static BadgeLearner l;
  return l;
}

void BM_HealBadges(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) engine::runUntilComplete(l.service->healBadges(), std::chrono::seconds(60));
}
BENCHMARK(BM_HealBadges)->Unit(benchmark::kMillisecond);

// The heal's largest read on its own: every rating under its business date.
void BM_RatingsGroupedByDay(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) {
    auto days = engine::runUntilComplete(l.db->dao<LearningLogsDao>().getRatingsGroupedByDay("u1"),
                                         std::chrono::seconds(60));
    if (days.size() != BadgeLearner::kDays) state.SkipWithError("not every day was read");
  }
}
BENCHMARK(BM_RatingsGroupedByDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
