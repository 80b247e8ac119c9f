// The dictionary chooser's catalogue over 3,000 books in 40 groups with Chinese names: the first
// load of the tabs from the database, and one keystroke's filter recompute with pinyin cached.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/router/app_router.h"
#include "app/state/select_book/select_book_page_state.h"
#include "app/util/pinyin/pinyin.h"
#include "bench/support/catalogue_fixture.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

using bench::Catalogue;

Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

void BM_FirstLoadData(benchmark::State& st) {
  auto& c = catalogue();
  for (auto _ : st) {
    auto s = c.state();
    engine::runUntilComplete(s->loadData(), std::chrono::seconds(60));
    benchmark::DoNotOptimize(s->tabs().size());
  }
}
BENCHMARK(BM_FirstLoadData)->Unit(benchmark::kMillisecond);

void BM_KeystrokeFilter(benchmark::State& st) {
  auto& c = catalogue();
  auto s = c.state();
  engine::runUntilComplete(s->loadData(), std::chrono::seconds(60));
  const std::vector<std::string> keys = {"y", "yy", "yyc", "英", "英语", "k", "ky", "雅思"};
  for (const auto& k : keys) s->setSearchText(k);  // the pinyin of every name is cached from here on
  size_t i = 0;
  for (auto _ : st) {
    s->setSearchText(keys[i++ % keys.size()]);
    benchmark::DoNotOptimize(s->filteredTabs().size());
  }
}
BENCHMARK(BM_KeystrokeFilter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
