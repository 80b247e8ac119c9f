// Opening the badge wall over the repair's learner (200,000 learning logs over 400 days, 400 check-ins):
// the page pushed into a shown window, its first frame (the spinner), the repair and the read of the
// badge rows, the twelve tiles built and the frame that shows them. A second figure opens it with the
// repair left out, so the share of the page itself shows. Budget 150 ms.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>

#include "app/db/dao/progression_daos.h"
#include "app/page/badge/badge_wall_page.h"
#include "app/state/badge/badge_wall_state.h"
#include "bench/support/badge_learner.h"
#include "bench/support/gui_bench_main.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using bench::BadgeLearner;

BadgeLearner& wallLearner() {
  static BadgeLearner l;
  return l;
}

BadgeWallState::Deps wallDeps(BadgeLearner& l, bool heal) {
  return {
      .currentUser = [&l] { return l.user; },
      .healBadges = [&l, heal]() -> Task<void> {
        if (heal) return l.service->healBadges();
        return []() -> Task<void> { co_return; }();
      },
      .readBadges = [&l](std::string id) { return l.db->dao<UserBadgesDao>().getBadgesByUserId(id); },
      .toggleEquip = {},
      .deleteBadge = {},
      .toastSuccess = {},
      .toastError = {},
      .logInfo = {},
      .logError = [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); },
  };
}

// From the page's creation to the frame that shows the loaded wall.
void openWall(benchmark::State& st, bool heal) {
  auto& l = wallLearner();
  Gtk::Window window;
  window.set_default_size(420, 860);
  window.show();
  engine::iterateFor(std::chrono::milliseconds(50));
  for (auto _ : st) {
    auto state = std::make_shared<BadgeWallState>(wallDeps(l, heal));
    auto* page = Gtk::make_managed<BadgeWallPage>(state);
    bool shown = false;
    auto drawn = page->signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          if (!state->loading() && state->totalCount() == 12) shown = true;
          return false;
        },
        true);
    window.add(*page);
    page->show_all();
    engine::iterateUntil([&] { return shown; }, std::chrono::seconds(60));
    drawn.disconnect();
    st.PauseTiming();
    window.remove();
    engine::iterateFor(std::chrono::milliseconds(5));
    st.ResumeTiming();
  }
}

void BM_OpenBadgeWall(benchmark::State& st) { openWall(st, true); }
BENCHMARK(BM_OpenBadgeWall)->Unit(benchmark::kMillisecond);

void BM_OpenBadgeWallWithoutTheRepair(benchmark::State& st) { openWall(st, false); }
BENCHMARK(BM_OpenBadgeWallWithoutTheRepair)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vokra::bench::runGuiBenchmarks(argc, argv); }
