// The semantic order of a book. The worker's walk and 2-opt over 100 (the exhaustive path), 1,000 and
// 10,000 signed words with random signatures; then the whole request of a book of 1,000 and 10,000
// signed words on a database file, its signatures read from SQLite or from the embedding cache (the
// order is dropped before every request, so each one reads, walks and stores it again).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/semantic_order.h"
#include "app/services/word/word_bo.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using namespace vokra::semantic;

Signature randomSignature(std::mt19937& rng) {
  Signature s;
  for (auto& b : s) b = static_cast<std::uint8_t>(rng());
  return s;
}

TspParams words(std::size_t n) {
  std::mt19937 rng(42);
  TspParams p;
  for (std::size_t i = 0; i < n; ++i) p.signedWords.emplace_back("w" + std::to_string(i), randomSignature(rng));
  return p;
}

// Budget: 2 s for 10,000 words on a 2-core machine (run under `taskset -c` with two cores).
bench::Budget& orderBudget() {
  static bench::Budget b("semantic order", 2000);
  return b;
}

void BM_SemanticOrder(benchmark::State& state) {
  const TspParams p = words(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    orderBudget().time("walk and 2-opt, " + std::to_string(state.range(0)) + " words",
                       [&] { benchmark::DoNotOptimize(calcTsp(p)); });
  }
}
BENCHMARK(BM_SemanticOrder)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Two books ("b1000", "b10000") of signed words on one file, and the embedding cache over it.
struct Books : bench::BenchDb {
  Books() {
    const DateTime t0 = DateTime::fromMillisecondsSinceEpoch(1735660800000LL);
    std::mt19937 rng(7);
    std::vector<Word> rows;
    std::vector<DictWord> links;
    for (int size : {1000, 10000}) {
      const std::string book = "b" + std::to_string(size);
      db->dicts().insert(Dict{.id = book, .isReady = true, .isShared = false, .name = book, .wordCount = size,
                              .ownerId = "u1", .visible = true, .createTime = t0, .updateTime = t0});
      for (int i = 0; i < size; ++i) {
        const std::string id = book + "-" + std::to_string(i);
        const Signature s = randomSignature(rng);
        rows.push_back(Word{.id = id, .popularity = 1, .spell = id, .embedding1bit = db::Bytes(s.begin(), s.end()),
                            .createTime = t0, .updateTime = t0});
        links.push_back(DictWord{.dictId = book, .wordId = id, .seq = i + 1, .createTime = t0, .updateTime = t0});
      }
    }
    db->words().insertAll(rows, db::InsertMode::insertOrReplace);
    db->dictWords().insertAll(links, db::InsertMode::insertOrReplace);
    engine::runUntilComplete(cache.initialize(db), std::chrono::seconds(60));
  }
  WordBo bo(bool fromCache) {
    return WordBo(WordSources{.database = [this] { return db; },
                              .embeddingCache = [this, fromCache] { return fromCache ? &cache : nullptr; }});
  }

  LocalEmbeddingCache cache;
};

Books& books() {
  static Books b;
  return b;
}

void bookOrder(benchmark::State& state, bool fromCache) {
  auto& b = books();
  WordBo bo = b.bo(fromCache);
  const std::string book = "b" + std::to_string(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    WordBo::clearTspCache(book, b.db.get());
    engine::iterateFor(std::chrono::milliseconds(1));
    state.ResumeTiming();
    orderBudget().time(std::string("book request from ") + (fromCache ? "cache, " : "SQLite, ") + book.substr(1) + " words", [&] {
      benchmark::DoNotOptimize(engine::runUntilComplete(bo.getTspSortedWordIds(book), std::chrono::seconds(120)));
    });
  }
}

void BM_BookOrderFromSqlite(benchmark::State& state) { bookOrder(state, false); }
void BM_BookOrderFromCache(benchmark::State& state) { bookOrder(state, true); }
BENCHMARK(BM_BookOrderFromSqlite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookOrderFromCache)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orderBudget().print();
  return 0;
}
