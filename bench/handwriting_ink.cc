// One pointer move on the handwriting board holding 40 finished strokes: the controller adds the
// smoothed point and its curve segment, and the ink layer repaints the box the move dirtied (the board
// asks for no more), painted into an image of the board's size; beside it the same move with the whole
// layer repainted. The finished strokes come from the layer's kept image. Goal: at most 2 ms a move.

#include <benchmark/benchmark.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cmath>

#include "app/state/handwriting/handwriting_controller.h"
#include "app/widget/handwriting/handwriting_painters.h"

namespace {

using namespace vokra;

constexpr int kWidth = 600, kHeight = 680;  // the full-screen board of a 600-wide window
const Color kInk(0xFF0E7490);

// 40 strokes of 30 points each in a grid of letters, then a stroke in progress.
void writeBoard(HandwritingController& c) {
  for (int s = 0; s < 40; ++s) {
    const double x0 = 20 + (s % 8) * 70, y0 = 40 + (s / 8) * 110;
    c.start({x0, y0}, s * 1000);
    for (int i = 1; i < 30; ++i)
      c.move({x0 + i * 1.8, y0 + 30 * std::sin(i / 4.0)}, {1.8, 1}, s * 1000 + i * 8);
    c.end();
  }
  c.start({300, 600}, 50000);
}

void paint(const Cairo::RefPtr<Cairo::Context>& cr, HandwritingInkLayer& layer, const HandwritingController& c,
           const HandwritingRect* clip) {
  cr->save();
  if (clip) {
    cr->rectangle(clip->x, clip->y, clip->width, clip->height);
    cr->clip();
  }
  cr->set_operator(Cairo::OPERATOR_CLEAR);
  cr->paint();
  cr->set_operator(Cairo::OPERATOR_OVER);
  layer.paint(cr, c, kInk, kWidth, kHeight);
  cr->restore();
}

void BM_InkMove(benchmark::State& state) {
  const bool whole = state.range(0) == 1;
  HandwritingController c;
  writeBoard(c);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kHeight);
  auto cr = Cairo::Context::create(surface);
  HandwritingInkLayer layer;
  paint(cr, layer, c, nullptr);
  std::int64_t t = 60000;
  int step = 0;
  for (auto _ : state) {
    // A stroke of 60 moves at most, as a written letter has: then the pen starts it again.
    if (step > 0 && step % 60 == 0) {
      state.PauseTiming();
      c.removeLast();
      c.start({300, 600}, t);
      paint(cr, layer, c, nullptr);
      state.ResumeTiming();
    }
    // A pen moving back and forth along the bottom line, 3 px a move.
    const double x = 300 + 90 * std::sin(step++ / 30.0);
    c.move({x, 600.0 + step % 2}, {3, 1}, ++t);
    const HandwritingRect box = HandwritingInkPainter::liveBox(c);
    paint(cr, layer, c, whole ? nullptr : &box);
    surface->flush();
    benchmark::DoNotOptimize(surface->get_data());
  }
}
BENCHMARK(BM_InkMove)->Arg(0)->Arg(1)->ArgName("whole")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
