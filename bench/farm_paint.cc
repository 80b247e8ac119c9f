// One paint of the farm at a 1280 × 720 scene area, whose canvas is 128,000 × 72,000: a full-grown tree
// at day 3000 by daylight, seen at scale 1 on the bottom centre (the view a learner starts with) and at
// scale 0.01 with the whole canvas in view, where every primitive is drawn. Painted on an image surface
// as the view paints its drawing area. The goals are 16 ms and 33 ms. The list alone is timed as well.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include "app/page/farm/tree_growth_painter.h"
#include "app/state/farm/plant_growth_scene_state.h"

namespace {

using namespace vokra;

constexpr double kViewportW = 1280, kViewportH = 720;
constexpr double kCanvasW = 100 * kViewportW, kCanvasH = 100 * kViewportH;

TreeGrowthInputs grownTree() {
  const double days = 3000;
  return {PlantGrowthSceneState::progressForDays(days), false, true, 585404519, 0.5 + 0.1 * days, days};
}

void paintAt(benchmark::State& st, double scale) {
  TreeGrowthPainter painter(grownTree());
  const ViewMatrix view =
      ViewMatrix::translation(kViewportW / 2 - kCanvasW * scale / 2, kViewportH - kCanvasH * scale).scaled(scale);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, kViewportW, kViewportH);
  auto cr = Cairo::Context::create(surface);
  std::size_t drawn = 0;
  for (auto _ : st) {
    drawn = painter.paint(cr, view, kViewportW, kViewportH, kCanvasW, kCanvasH);
    surface->flush();
  }
  st.counters["primitives"] = static_cast<double>(painter.lastList().items.size());
  st.counters["drawn"] = static_cast<double>(drawn);
}

void BM_FarmPaintBottomCentre(benchmark::State& st) { paintAt(st, 1); }
BENCHMARK(BM_FarmPaintBottomCentre)->Unit(benchmark::kMillisecond);

void BM_FarmPaintWholeCanvas(benchmark::State& st) { paintAt(st, 0.01); }
BENCHMARK(BM_FarmPaintWholeCanvas)->Unit(benchmark::kMillisecond);

void BM_FarmDisplayList(benchmark::State& st) {
  FarmDisplayList list;
  const auto in = grownTree();
  for (auto _ : st) {
    buildTreeGrowthScene(in, kCanvasW, kCanvasH, list);
    benchmark::DoNotOptimize(list.items.data());
  }
  st.counters["primitives"] = static_cast<double>(list.items.size());
}
BENCHMARK(BM_FarmDisplayList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
