// The study-track editor while a step is dragged, on a display (the program runs itself under
// xvfb-run when there is none), over an in-memory plan with full branches in both scopes:
//   pointer move  one pointer move during a drag: the zone hit test, the hint and the feedback's
//                 placement, then what the user waits for: the events it causes, the layout and the
//                 repaint of what it invalidated (the hovered zones, the feedback). Budget: 2 ms.
//   rebuild       one full rebuild of the expanded area in edit mode, laid out and painted. Budget: 16 ms.
// Layout and paint run directly rather than on the frame clock, so that its frame pacing is not counted.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "app/page/today_plan/today_plan_track_area.h"
#include "app/page/today_plan/today_plan_track_feedback.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/theme_css_gtk.h"
#include "engine/async/run_loop.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"
#include "bench/support/gui_bench_main.h"

namespace {

using namespace vokra;

// The events a step caused, without waiting for timers of their own (the cards' blur, animations).
void drain() {
  gdk_display_flush(gdk_display_get_default());
  for (int i = 0; i < 8 && gtk_events_pending(); ++i) gtk_main_iteration_do(false);
}

struct Screen {
  Screen() : css(DarkMode::instance()) {
    source->user = test::planUser(AppClock::now());
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    for (int i = 0; i < 40; ++i) source->words.push_back(test::planWord("w" + std::to_string(i), i < 25));
    source->newCfg = {"En2Ch", {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"}, {}, {"Ch2En", "En2Ch"}};
    source->reviewCfg = {"En2Ch", {"Ch2En"}, {}, {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"}};
    source->prefs["today_plan_track_expanded"] = "true";
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
    engine::runUntilComplete(state->loadData());
    state->setTrackEditing(true);
    window.set_default_size(420, 820);
    area = Gtk::make_managed<TodayPlanTrackArea>(*state, TodayPlanTrackArea::Look{}, clock);
    window.add(layers);  // the dragged step's copy is painted in a layer over the window's content
    layers.add(*area);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    engine::iterateFor(std::chrono::milliseconds(400));
    drain();
  }
  ~Screen() { state->dispose(); }

  // The centre of the first widget named so, in root coordinates.
  std::pair<double, double> centreOf(const std::string& name) {
    std::function<Gtk::Widget*(Gtk::Widget&)> find = [&](Gtk::Widget& w) -> Gtk::Widget* {
      if (w.get_name() == name && w.get_mapped()) return &w;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children())
          if (auto* f = find(*child)) return f;
      return nullptr;
    };
    Gtk::Widget* w = find(window);
    if (!w) throw std::runtime_error("no widget " + name);
    int ox = 0, oy = 0;
    w->get_window()->get_origin(ox, oy);
    const auto a = w->get_allocation();
    if (!w->get_has_window()) {
      ox += a.get_x();
      oy += a.get_y();
    }
    return {ox + a.get_width() / 2.0, oy + a.get_height() / 2.0};
  }

  ThemeCssProvider css;
  test::ManualScheduler clock;
  std::shared_ptr<test::FakePlanSource> source = std::make_shared<test::FakePlanSource>();
  std::shared_ptr<test::FakePlanHost> host = std::make_shared<test::FakePlanHost>();
  std::shared_ptr<TodayPlanPageState> state;
  Gtk::Window window;
  Gtk::Overlay layers;
  TodayPlanTrackArea* area = nullptr;
};

// Kept to the end of the process: the widgets outlive the benchmarks' teardown.
Screen& screen() {
  static Screen* s = new Screen;
  return *s;
}

// Lays out and paints what is pending in `window` now, as its next frame would.
void paintNow(Gtk::Window& window) {
  gtk_container_check_resize(GTK_CONTAINER(window.gobj()));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (auto gdk = window.get_window()) gdk_window_process_updates(gdk->gobj(), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void BM_PointerMoveDuringDrag(benchmark::State& st) {
  auto& s = screen();
  paintNow(s.window);  // the previous run's rebuild laid out, so that the positions are the painted ones
  const auto [cx, cy] = s.centreOf("today_plan_tray_En2Ch");
  s.area->pointerPressed(cx, cy);
  s.clock.advance(TodayPlanTrackArea::kLongPressMs);
  drain();
  paintNow(s.window);
  auto* feedback = s.area->feedback();
  if (!feedback || s.state->activeTrackDrag()->fromTrack()) {
    st.SkipWithError("the press did not drag the tray's chip");
    return;
  }
  // Between a zone of a full branch and one that takes the step: the zone hover and the hint change
  // each time.
  const auto full = s.centreOf("today_plan_zone_new_correct_1");
  const auto other = s.centreOf("today_plan_zone_review_correct_0");
  int draws = 0, hints = 0;
  auto countWindow = s.window.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) { ++draws; return false; }, false);
  auto countFeedback = feedback->signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) { ++draws; return false; }, false);
  std::string lastHint = feedback->bubbleText();
  const int builds = s.area->builds();
  int i = 0;
  for (auto _ : st) {
    const auto& [x, y] = (i++ % 2) ? full : other;
    s.area->pointerMoved(x + (i % 3), y);
    drain();
    paintNow(s.window);
    st.PauseTiming();
    if (feedback->bubbleText() != lastHint) ++hints;
    lastHint = feedback->bubbleText();
    st.ResumeTiming();
  }
  countWindow.disconnect();
  countFeedback.disconnect();
  if (s.area->builds() != builds) st.SkipWithError("a pointer move rebuilt the area");
  else if (hints < st.iterations() - 1) st.SkipWithError("the hint did not change on every move");
  else if (draws < st.iterations()) st.SkipWithError("the moves painted nothing");
  st.counters["paints/move"] = static_cast<double>(draws) / std::max<benchmark::IterationCount>(st.iterations(), 1);
  s.area->pointerReleased(-1000, -1000);
  drain();
}
BENCHMARK(BM_PointerMoveDuringDrag)->Unit(benchmark::kMicrosecond);

// The same moves without handling the events they cause: the area's and the feedback's own work.
void BM_PointerMoveHandlerOnly(benchmark::State& st) {
  auto& s = screen();
  paintNow(s.window);
  const auto [cx, cy] = s.centreOf("today_plan_tray_En2Ch");
  s.area->pointerPressed(cx, cy);
  s.clock.advance(TodayPlanTrackArea::kLongPressMs);
  drain();
  paintNow(s.window);
  const auto full = s.centreOf("today_plan_zone_new_correct_1");
  const auto open = s.centreOf("today_plan_zone_review_correct_0");
  int i = 0;
  for (auto _ : st) {
    const auto& [x, y] = (i++ % 2) ? full : open;
    s.area->pointerMoved(x + (i % 3), y);
  }
  s.area->pointerReleased(-1000, -1000);
  drain();
}
BENCHMARK(BM_PointerMoveHandlerOnly)->Unit(benchmark::kMicrosecond);

void BM_ExpandedRebuild(benchmark::State& st) {
  auto& s = screen();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 420, 820);
  for (auto _ : st) {
    s.area->redraw();
    gtk_container_check_resize(GTK_CONTAINER(s.window.gobj()));
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(s.window.gobj()), cr->cobj());
  }
  drain();
}
BENCHMARK(BM_ExpandedRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vokra::bench::runGuiBenchmarks(argc, argv); }
