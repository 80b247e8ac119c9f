// One frame of the study page's two animations, painted onto an image surface as the frame clock would
// have them paint, on a display (the program runs itself under xvfb-run when there is none):
//   mastered fly  the flight layer half-way through its flight time (trail, glow and chip) over 1280x720.
//   wave          the speak page's listening wave at full level: the bars worked out and painted at the
//                 view's own size, and the same through GTK's drawing of the view.
// Budget: 4 ms a frame each.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/state/kivo/models/asr_wave.h"
#include "app/page/kivo/widgets/asr_input_widget.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "tests/support/fake_scheduler.h"
#include "bench/support/gui_bench_main.h"

namespace {

using namespace vokra;
using namespace std::chrono_literals;

void clear(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->save();
  cr->set_operator(Cairo::OPERATOR_CLEAR);
  cr->paint();
  cr->restore();
}

void BM_MasteredFlyFrame(benchmark::State& st) {
  test::FakeScheduler clock;
  Gtk::OffscreenWindow window;
  window.set_default_size(1280, 720);
  auto* fly = Gtk::make_managed<FlyTrajectory>("environment", FlyPoint{640, 430}, FlyPoint{1162, 24}, clock,
                                               std::function<void()>{});
  window.add(*fly);
  window.show_all();
  clock.advance(mastered_fly::kFlight / 2);
  if (fly->progress() <= 0.02 || fly->progress() >= 1) {
    st.SkipWithError("the flight is not mid-way");
    return;
  }
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1280, 720);
  auto cr = Cairo::Context::create(surface);
  for (auto _ : st) {
    clear(cr);
    gtk_widget_draw(GTK_WIDGET(fly->gobj()), cr->cobj());
    surface->flush();
  }
  st.counters["progress"] = fly->progress();
}
BENCHMARK(BM_MasteredFlyFrame)->Unit(benchmark::kMicrosecond);

void BM_WaveFrame(benchmark::State& st) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, static_cast<int>(asr_wave::kWidth),
                                             static_cast<int>(asr_wave::kHeight));
  auto cr = Cairo::Context::create(surface);
  const Color primary(0xFF0E7C9A);
  double t = 0;
  for (auto _ : st) {
    t = t + 1.0 / 90 > 1 ? 0 : t + 1.0 / 90;  // a 60 Hz frame of the 1500 ms period
    const auto bars = asr_wave::bars({.listening = true, .phase = t, .smoothedLevel = 0.6, .meterLevel = 1.0});
    clear(cr);
    paintAsrWave(cr, bars, primary);
    surface->flush();
  }
}
BENCHMARK(BM_WaveFrame)->Unit(benchmark::kMicrosecond);

void BM_WaveViewDraw(benchmark::State& st) {
  engine::Observable<double> meter{1.0};
  Gtk::OffscreenWindow window;
  ChineseAsrInputWidget status({.asrState = AsrState::started, .score = 72}, {.meterLevel = &meter});
  window.add(status);
  window.show_all();
  auto& wave = status.waveView();
  const int w = wave.get_allocated_width(), h = wave.get_allocated_height();
  if (w < asr_wave::kWidth || h < asr_wave::kHeight) {
    st.SkipWithError("the wave was not laid out");
    return;
  }
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(surface);
  for (auto _ : st) {
    clear(cr);
    gtk_widget_draw(GTK_WIDGET(wave.gobj()), cr->cobj());
    surface->flush();
  }
  window.remove();
}
BENCHMARK(BM_WaveViewDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vokra::bench::runGuiBenchmarks(argc, argv); }
