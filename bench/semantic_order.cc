// The semantic order of a book: the worker's walk and 2-opt over 1,000 and 10,000 signed words with
// random signatures (the sketch path; the exhaustive path serves books of at most 100 signed words).

#include <benchmark/benchmark.h>

#include <random>

#include "app/services/word/semantic_order.h"

namespace {

using namespace vokra::semantic;

TspParams words(std::size_t n) {
  std::mt19937 rng(42);
  TspParams p;
  for (std::size_t i = 0; i < n; ++i) {
    Signature s;
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    p.signedWords.emplace_back("w" + std::to_string(i), s);
  }
  return p;
}

void BM_SemanticOrder(benchmark::State& state) {
  const TspParams p = words(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(calcTsp(p));
}
BENCHMARK(BM_SemanticOrder)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
