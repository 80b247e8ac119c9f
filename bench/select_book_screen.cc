// One keystroke in the dictionary chooser's search over 3,000 books in 40 groups: the filter recompute
// and the rebuild of the tabs and the shown list by the screen in a shown window, until GTK has laid
// it out. The budget is 16 ms, one frame.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/page/select_book/select_book_page.h"
#include "app/router/app_router.h"
#include "app/state/select_book/select_book_page_state.h"
#include "bench/support/catalogue_fixture.h"
#include "engine/async/run_loop.h"
#include "engine/async/runtime.h"

namespace {

using namespace vokra;

using bench::Catalogue;

Gtk::Widget* findNamed(Gtk::Widget& from, const std::string& name) {
  if (from.get_name() == name) return &from;
  if (auto* c = dynamic_cast<Gtk::Container*>(&from)) {
    for (Gtk::Widget* child : c->get_children()) {
      if (Gtk::Widget* w = findNamed(*child, name)) return w;
    }
  }
  return nullptr;
}

void drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void BM_KeystrokeRebuild(benchmark::State& st) {
  static Catalogue c;
  c.router.push("/select_book");
  Gtk::Window window;
  window.set_default_size(420, 800);
  auto state = c.state();
  auto* page = Gtk::make_managed<SelectBookPage>(state, c.router);
  window.add(*page);
  window.show_all();
  engine::runUntilComplete(
      [](std::shared_ptr<SelectBookPageState> s) -> Task<void> {
        while (s->loading() || s->tabs().empty()) co_await engine::delay(std::chrono::milliseconds(5));
      }(state),
      std::chrono::seconds(60));
  state->selectTab(1);
  drain();
  auto* search = dynamic_cast<Gtk::Entry*>(findNamed(*page, "e2e_select_book_search"));
  const std::vector<std::string> keys = {"英", "英语", "y", "yy", "k", "ky", "雅思", ""};
  for (const auto& k : keys) search->set_text(k);  // the pinyin of every name is cached from here on
  size_t i = 0;
  for (auto _ : st) {
    search->set_text(keys[i++ % keys.size()]);
    drain();
  }
  window.remove();
}
BENCHMARK(BM_KeystrokeRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
