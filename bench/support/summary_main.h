#pragma once
// The main of a benchmark that ends on a summary of its own (its budget lines) after Google
// Benchmark's table.

#include <benchmark/benchmark.h>

namespace vokra::bench {

template <class Summary>
int runBenchmarksThen(int argc, char** argv, Summary printSummary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}

}  // namespace vokra::bench
