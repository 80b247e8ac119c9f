// The review distribution's data for a learner with 30,000 words in study, each built on two word
// roots, a tenth of them new and 3,000 more in the "已掌握" book: the whole load of the page's state
// (the two reads and the count), the two reads alone, the count alone over rows already read, and for
// comparison the pool as the cloud reads it (a row per word and root, 66,000 rows). Goal: the load
// within 100 ms.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/state/study_stats/review_distribution_state.h"
#include "app/util/app_clock.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kWords = 30000;
constexpr int kRoots = 1000;
constexpr int kMastered = 3000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

struct Pool : bench::BenchDb {
  Pool() {
    db->users().insert(User{.id = "u", .userName = "u", .createTime = kT, .updateTime = kT});
    db->dicts().insert(Dict{.id = "M", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = kMastered,
                            .ownerId = "u", .visible = true, .createTime = kT, .updateTime = kT});
    std::vector<Cigen> roots;
    for (int r = 0; r < kRoots; ++r)
      roots.push_back(Cigen{.id = "r" + std::to_string(r), .description = "root" + std::to_string(r), .createTime = kT,
                            .updateTime = kT});
    std::vector<Word> words;
    std::vector<LearningWord> learning;
    std::vector<CigenWordLink> links;
    std::vector<DictWord> mastered;
    const DateTime now = DateTime::now();
    for (int i = 0; i < kWords + kMastered; ++i) {
      const std::string id = "w" + std::to_string(i);
      words.push_back(Word{.id = id, .popularity = i % 5000, .spell = "spell" + std::to_string(i), .createTime = kT,
                           .updateTime = kT});
      // Studied over the last 90 days with intervals up to 60 days: overdue, today and future buckets.
      std::optional<DateTime> last;
      if (i % 17 != 0) last = now.subtract(std::chrono::hours(i % (90 * 24)));
      learning.push_back(LearningWord{.userId = "u", .wordId = id, .addDay = 1, .addTime = kT, .lastLearningDate = last,
                                      .learningOrder = i, .scheduledDays = i % 61, .isTodayNewWord = false,
                                      .learnedTimes = i % 10 == 0 ? 0 : 1 + i % 7, .createTime = kT, .updateTime = kT});
      for (int r : {i % kRoots, (i * 7 + 3) % kRoots})
        links.push_back(CigenWordLink{.cigenId = "r" + std::to_string(r), .wordId = id, .theExplain = "", .createTime = kT,
                                      .updateTime = kT});
      if (i >= kWords) mastered.push_back(DictWord{.dictId = "M", .wordId = id, .seq = i, .createTime = kT, .updateTime = kT});
    }
    db->cigens().insertAll(roots, db::InsertMode::insertOrReplace);
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    db->cigenWordLinks().insertAll(links, db::InsertMode::insertOrReplace);
    db->dictWords().insertAll(mastered, db::InsertMode::insertOrReplace);
  }
  ReviewDistributionState::Collaborators collaborators() {
    return {.database = [this] { return db; },
            .currentUserId = []() -> std::optional<std::string> { return "u"; },
            .openBucket = {}};
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

void BM_ReviewDistributionLoad(benchmark::State& state) {
  auto& p = pool();
  auto holder = ReviewDistributionState::create(p.collaborators());
  for (auto _ : state) {
    engine::runUntilComplete(holder->loadData());
    benchmark::DoNotOptimize(holder->distribution().bars.data());
  }
  const auto& d = holder->distribution();
  state.counters["words"] = static_cast<double>(d.totalWords);
  state.counters["bars"] = static_cast<double>(d.bars.size());
  state.counters["mastered_left_out"] = static_cast<double>(d.droppedMastered);
}

void BM_ReviewDistributionReadsOnly(benchmark::State& state) {
  auto& p = pool();
  for (auto _ : state) {
    auto rows = engine::runUntilComplete(p.db->dao<LearningWordsDao>().getReviewScheduleRows("u"));
    auto mastered = engine::runUntilComplete(p.db->dao<MasteredWordsDao>().getMasteredWordIdSet("u"));
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(mastered.size());
  }
}

// For comparison: the pool as the cloud reads it, one row per word and root with every field.
void BM_ReviewDistributionCloudRead(benchmark::State& state) {
  auto& p = pool();
  std::size_t n = 0;
  for (auto _ : state) {
    auto rows = engine::runUntilComplete(p.db->dao<LearningWordsDao>().getLearningWordsForCloud("u"));
    n = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(n);
}

void BM_ReviewDistributionCountOnly(benchmark::State& state) {
  auto& p = pool();
  const auto rows = engine::runUntilComplete(p.db->dao<LearningWordsDao>().getReviewScheduleRows("u"));
  const auto mastered = engine::runUntilComplete(p.db->dao<MasteredWordsDao>().getMasteredWordIdSet("u"));
  const DateTime now = AppClock::now(), today = AppClock::today();
  for (auto _ : state) {
    auto d = review_distribution::distributionOf(rows, mastered, today, now);
    benchmark::DoNotOptimize(d.bars.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

}  // namespace

BENCHMARK(BM_ReviewDistributionLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewDistributionReadsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewDistributionCloudRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewDistributionCountOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
