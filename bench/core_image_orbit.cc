// The core-image orbit's geometry for eight branches of the sizes the word detail tab measures (boxes of
// a part-of-speech label over up to four characters, relations of two lines of four): it runs in every
// layout pass of the orbit view, so a window being resized runs it once a frame. Goal: at most 1 ms.

#include <benchmark/benchmark.h>

#include <vector>

#include "app/state/kivo/models/core_image_orbit_layout.h"

namespace {

using namespace vokra;

std::vector<OrbitNodeMetrics> eightBranches() {
  // Half sizes as measured at 1280 × 720: box widths 46…75, heights 52; relations 44 × 36.
  const double boxWidths[] = {62, 75, 46, 75, 75, 46, 61, 75};
  std::vector<OrbitNodeMetrics> out;
  for (double w : boxWidths) out.push_back({w / 2, 26, 22, 18});
  return out;
}

// The canvas of the tab at 1280 wide (1168 × 372) and on a narrow window (296 × 372).
void BM_OrbitCompute(benchmark::State& state) {
  const auto nodes = eightBranches();
  const double width = static_cast<double>(state.range(0)), height = 2 * (52 + 36 + 98);
  for (auto _ : state) {
    auto layout = CoreImageOrbitLayout::compute(width, height, 55, nodes);
    benchmark::DoNotOptimize(layout);
  }
}
BENCHMARK(BM_OrbitCompute)->Arg(1168)->Arg(296)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
