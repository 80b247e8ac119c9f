// The badge wall's repair on every opening, on the shared connection, so it holds the main loop: one
// learner with 200,000 learning logs over 400 days and 400 check-ins, every badge the facts support
// already held, so each run reads everything and writes nothing. Budget 50 ms.

#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/services/progression/badge_service.h"
#include "app/services/progression/currency_ledger.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kDays = 400;
constexpr int kLogs = 200000;

struct HealLearner : bench::BenchDb {
  HealLearner() {
    const DateTime t0 = DateTime::local(2024, 1, 1, 9, 0);
    SQLite::Transaction tx(*engine::runUntilComplete(db->connection()));
    db->users().insert(User{.id = "u1", .userName = "u1", .wordsPerDay = 20, .masteredWordsCount = 1200,
                            .cowDung = 0, .maxContinuousDakaDayCount = kDays, .createTime = t0, .updateTime = t0});
    std::vector<LearningLog> logs;
    logs.reserve(kLogs);
    for (int i = 0; i < kLogs; ++i) {
      const int day = i % kDays;
      const auto at = DateTime::local(2024, 1, 1 + day, 9, 0, i / kDays % 60);
      logs.push_back(LearningLog{.id = "l" + std::to_string(i), .userId = "u1", .wordId = "w" + std::to_string(i % 5000),
                                 .rating = i % 7 == 0 ? 3 : 4, .stability = 1, .difficulty = 5, .elapsedDays = 1,
                                 .scheduledDays = 2, .createTime = at, .updateTime = at});
    }
    db->learningLogs().insertAll(logs);
    for (int d = 0; d < kDays; ++d) {
      const auto date = DateTime::local(2024, 1, 1 + d);
      db->dakas().insert(Daka{.userId = "u1", .forLearningDate = date,
                              .createTime = DateTime::local(2024, 1, 1 + d, d % 3 == 0 ? 6 : 23, 10),
                              .updateTime = date});
    }
    tx.commit();
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'u1')"));
    service = std::make_unique<BadgeService>(BadgeService::Collaborators{
        .currentUser = [this] { return user; }, .database = [this] { return db; }, .ledger = &ledger});
    engine::runUntilComplete(service->healBadges(), std::chrono::seconds(60));  // the first run grants
  }
  CurrencyLedger ledger{[this] { return db; }};
  std::shared_ptr<User> user;
  std::unique_ptr<BadgeService> service;
};

void BM_HealBadges(benchmark::State& state) {
  static HealLearner learner;
  for (auto _ : state) engine::runUntilComplete(learner.service->healBadges(), std::chrono::seconds(60));
}
BENCHMARK(BM_HealBadges)->Unit(benchmark::kMillisecond);

// The heal's largest read on its own: every rating under its business date.
void BM_RatingsGroupedByDay(benchmark::State& state) {
  static HealLearner learner;
  for (auto _ : state) {
    auto days = engine::runUntilComplete(learner.db->dao<LearningLogsDao>().getRatingsGroupedByDay("u1"),
                                         std::chrono::seconds(60));
    if (days.size() != kDays) state.SkipWithError("not every day was read");
  }
}
BENCHMARK(BM_RatingsGroupedByDay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
