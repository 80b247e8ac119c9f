/*
 * Fills a benchmark database with one learner's rows, reads the user back as stored, and runs
 * healBadges() once inside the constructor, so a finished object is ready for measuring. The
 * service reaches user and database through functions that capture this, which ties it to the life
 * of the object.
 */
#pragma once
// The badge benches' learner: 200,000 learning logs over 400 days and 400 check-ins (at dawn or at
// night), and the badge service over them. The first repair grants what the facts support, so later
// repairs read everything and write nothing.

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/services/progression/badge_service.h"
#include "app/services/progression/currency_ledger.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"

namespace vokra::bench {

struct BadgeLearner : BenchDb {
  static constexpr int kDays = 400;
  static constexpr int kLogs = 200000;

  BadgeLearner() {
    const DateTime t0 = DateTime::local(2024, 1, 1, 9, 0);
    // One transaction spares a commit for each insert; if something throws before commit(), its
    // destructor rolls the rows back.
    SQLite::Transaction tx(*engine::runUntilComplete(db->connection()));
    db->users().insert(User{.id = "u1", .userName = "u1", .wordsPerDay = 20, .masteredWordsCount = 1200,
                            .cowDung = 0, .continuousDakaDayCount = 12, .maxContinuousDakaDayCount = kDays,
                            .createTime = t0, .updateTime = t0});
    std::vector<LearningLog> logs;
    logs.reserve(kLogs);
    for (int i = 0; i < kLogs; ++i) {
      const int day = i % kDays;
      // Each day gets 500 logs. For i = 24400 the day is 0 and 24400 / 400 = 61, so the last
      // argument is 1. Days run past 31 and count on DateTime::local carrying them into later
      // months: day 399 is 3 February 2025.
      const auto at = DateTime::local(2024, 1, 1 + day, 9, 0, i / kDays % 60);
      logs.push_back(LearningLog{.id = "l" + std::to_string(i), .userId = "u1", .wordId = "w" + std::to_string(i % 5000),
                                 .rating = i % 7 == 0 ? 3 : 4, .stability = 1, .difficulty = 5, .elapsedDays = 1,
                                 .scheduledDays = 2, .createTime = at, .updateTime = at});
    }
    db->learningLogs().insertAll(logs);
    for (int d = 0; d < kDays; ++d) {
      const auto date = DateTime::local(2024, 1, 1 + d);
      // Days 0, 3, 6 and so on check in at 06:10, the others at 23:10: 134 early and 266 late.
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
  // Declared before service, which holds a pointer to it, so the ledger is destroyed after the
  // service.
  CurrencyLedger ledger{[this] { return db; }};
  std::shared_ptr<User> user;
  std::unique_ptr<BadgeService> service;
};

}  // namespace vokra::bench
