// One keystroke in the dictionary chooser's search over 3,000 books in 40 groups: the filter recompute
// and the rebuild of the tabs and the shown list by the screen in a shown window, until GTK has laid
// it out. The budget is 16 ms, one frame.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"
#include "app/page/select_book/select_book_page.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_sources.h"
#include "app/state/select_book/select_book_page_state.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"
#include "engine/async/runtime.h"
#include "tests/support/bundled_matching_assets.h"

namespace {

using namespace vokra;

constexpr int kGroups = 40;
constexpr int kBooks = 3000;

const char* const kSyllables[] = {"英语", "词汇", "考研", "四级", "六级", "雅思", "托福", "核心", "高频", "阅读",
                                  "听力", "写作", "商务", "医学", "法律", "计算机", "初中", "高中", "大学", "专业"};

struct Catalogue {
  bench::BenchDb store;
  WordBo wordBo{WordSources{
      .database = [this] { return store.db; },
      .currentUserId = [] { return std::optional<std::string>("u1"); },
      .refreshCurrentUserId = []() -> Task<std::optional<std::string>> { co_return std::string("u1"); },
      .meaningDisplayLimit = [] { return 0; },
      .databaseError = [](std::exception_ptr, std::string) {},
      .embeddingCache = [] { return static_cast<LocalEmbeddingCache*>(nullptr); },
  }};
  AppRouter router;

  Catalogue() {
    test::useBundledPinyinReadings();
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    auto& db = *store.db;
    db.dictGroups().insert(DictGroup{.id = "root", .name = "root", .displayIndex = 0, .createTime = t, .updateTime = t});
    for (int g = 0; g < kGroups; ++g) {
      const bool top = g < 10;
      db.dictGroups().insert(DictGroup{.id = "g" + std::to_string(g),
                                       .name = std::string(kSyllables[g % 20]) + kSyllables[(g * 7 + 3) % 20],
                                       .parentId = top ? std::optional<std::string>("root")
                                                       : std::optional<std::string>("g" + std::to_string(g % 10)),
                                       .displayIndex = g, .createTime = t, .updateTime = t});
    }
    for (int b = 0; b < kBooks; ++b) {
      const std::string id = "b" + std::to_string(b);
      const std::string name = std::string(kSyllables[b % 20]) + kSyllables[(b / 20) % 20] + kSyllables[(b / 7) % 20] +
                               std::to_string(2000 + b % 25) + "版";
      db.dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = b,
                             .ownerId = "15118", .visible = true, .createTime = t, .updateTime = t});
      db.groupAndDictLinks().insert(
          GroupAndDictLink{.groupId = "g" + std::to_string(b % kGroups), .dictId = id, .createTime = t, .updateTime = t});
    }
  }

  std::shared_ptr<SelectBookPageState> state() {
    SelectBookPageState::Collaborators c{
        .database = [this] { return store.db; },
        .wordBo = &wordBo,
        .refreshLoggedInUser = []() -> Task<std::optional<User>> {
          User u;
          u.id = "u1";
          co_return u;
        },
        .storedSortOrder = [] { return std::optional<std::string>(); },
        .storeSortOrder = [](std::string_view) {},
        .toastError = [](const std::string&) {},
        .reportNetworkError = [](std::exception_ptr, const std::string&, bool) {},
        .prewarmPinyin = [] {},
    };
    return SelectBookPageState::create(router, std::move(c));
  }
};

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
