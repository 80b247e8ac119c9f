// The word list's view over a source of 10,000 rows, each a word-list card with its ring badge, the
// spelling and the meaning, in a shown 420 × 800 window under the display of the run (Xvfb in CI).
// Each case measures the call's own work and the frame's, from the frame clock's start of a frame to
// the end of its paint:
// a page of 30 rows appended (laid out and painted, budget 16 ms), a scroll frame with 3,000 rows
// loaded (16 ms), and with all 10,000 loaded a jump to row 5,000 (50 ms).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/services/study/word_wrapper.h"
#include "app/widget/list/indexed_list_view.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Fixture {
  Gtk::Window window;
  IndexedListView list;
  std::vector<WordRow> rows;
  Clock::time_point updateStart;
  double lastFrameMs = 0;
  bool framed = false;

  Fixture() {
    window.set_default_size(420, 800);
    list.setEstimatedRowHeight(74);
    list.setRows({.count = [this] { return static_cast<int>(rows.size()); },
                  .keyOf = [this](int i) { return "word_" + *rows[i]->word->id + "_hideChinese"; },
                  .build = [this](int i) -> Gtk::Widget* { return card(i); }});
    window.add(list);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    g_signal_connect(clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       static_cast<Fixture*>(self)->updateStart = Clock::now();
                     }),
                     this);
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       auto* f = static_cast<Fixture*>(self);
                       f->lastFrameMs = Ms(Clock::now() - f->updateStart).count();
                       f->framed = true;
                     }),
                     this);
  }

  static WordRow row(int i) {
    auto vo = std::make_shared<WordVo>();
    vo->id = "w" + std::to_string(i);
    vo->spell = "vocabulary" + std::to_string(i);
    return std::make_shared<WordWrapper>(vo);
  }
  void load(int n) {
    while (static_cast<int>(rows.size()) < n) rows.push_back(row(static_cast<int>(rows.size())));
  }

  Gtk::Widget* card(int i) {
    WordRowInputs in{.wordWrapper = rows[i], .index = i};
    auto* spell = Gtk::make_managed<Gtk::Label>(rows[i]->word->spell);
    spell->set_xalign(0);
    auto* meaning = Gtk::make_managed<Gtk::Label>("n. 词汇，词汇量；词表");
    meaning->set_xalign(0);
    meaning->set_line_wrap(true);
    return Gtk::make_managed<WordListItemLayout>(in, WordListItemLayout::Parts{.leftContent = spell,
                                                                                 .rightContent = meaning});
  }

  // The work of the next frame, in milliseconds.
  double nextFrame() {
    framed = false;
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    engine::iterateUntil([this] { return framed; }, std::chrono::seconds(5));
    return lastFrameMs;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_AppendAPageOf30(benchmark::State& state) {
  auto& f = fixture();
  f.rows.clear();
  f.list.reload();
  f.nextFrame();
  for (auto _ : state) {
    if (f.rows.size() >= 3000) {
      state.PauseTiming();
      f.rows.clear();
      f.list.reload();
      f.nextFrame();
      state.ResumeTiming();
    }
    f.load(static_cast<int>(f.rows.size()) + 30);
    const auto start = Clock::now();
    f.list.reload();
    const double reloadMs = Ms(Clock::now() - start).count();
    state.SetIterationTime((reloadMs + f.nextFrame()) / 1000.0);
  }
  state.counters["budget_ms"] = 16;
}
BENCHMARK(BM_AppendAPageOf30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ScrollFrameWith3000Rows(benchmark::State& state) {
  auto& f = fixture();
  f.rows.clear();
  f.load(3000);
  f.list.reload();
  f.list.jumpTo(1500, 0);
  f.nextFrame();
  auto adjustment = f.list.get_vadjustment();
  double step = 90;
  for (auto _ : state) {
    double to = adjustment->get_value() + step;
    if (to > adjustment->get_upper() - adjustment->get_page_size() || to < 0) step = -step, to += 2 * step;
    adjustment->set_value(to);
    state.SetIterationTime(f.nextFrame() / 1000.0);
  }
  state.counters["budget_ms"] = 16;
}
BENCHMARK(BM_ScrollFrameWith3000Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_JumpToRow5000Of10000(benchmark::State& state) {
  auto& f = fixture();
  f.rows.clear();
  f.load(10000);
  f.list.reload();
  f.nextFrame();
  bool far = true;
  for (auto _ : state) {
    // The jump's own work before the frame, and the frame that shows it.
    const auto start = Clock::now();
    f.list.jumpTo(far ? 5000 : 0, 0.3);
    const double jumpMs = Ms(Clock::now() - start).count();
    state.SetIterationTime((jumpMs + f.nextFrame()) / 1000.0);
    far = !far;
  }
  state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_JumpToRow5000Of10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
