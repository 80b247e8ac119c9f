// The search box's fuzzy search over a dictionary of 50,000 words (the spellings of Debian's
// wamerican list, generated ones without it), each with two common meanings: one keystroke's query,
// for short prefixes, infixes and Chinese meanings. A keystroke must stay well below a frame (16 ms).
//
// Then the search page's whole keystroke in a shown window: the field's change, a cache miss, the
// search, the rows in view built or refilled and laid out. The queries cycle through 150 distinct
// texts, so the page's cache (emptied past 100 entries) never answers; p95 over the runs is a counter.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "app/local_word_cache.h"
#include "app/page/search/search_page.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr std::size_t kWords = 50000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

std::vector<std::string> spellings() {
  std::vector<std::string> all;
  std::unordered_set<std::string> seen;
  std::ifstream list("/usr/share/dict/american-english");
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line.find("'s") != std::string::npos || !seen.insert(line).second) continue;
    all.push_back(line);
  }
  // Spread over the whole alphabet.
  std::vector<std::string> out;
  const double step = all.size() > kWords ? static_cast<double>(all.size()) / kWords : 1.0;
  for (double at = 0; out.size() < kWords && static_cast<std::size_t>(at) < all.size(); at += step) {
    out.push_back(all[static_cast<std::size_t>(at)]);
  }
  // Without the list (or with too short a one): pronounceable made-up words.
  const char* syllables[] = {"ba", "con", "de", "fer", "gra", "in", "ly", "ment", "na", "or", "pre", "qui",
                             "re", "sta", "tion", "un", "ver", "wa", "xe", "yo", "zi"};
  for (std::size_t i = 0; out.size() < kWords; ++i) {
    std::string w;
    for (std::size_t n = i + 1; n; n /= 21) w += syllables[n % 21];
    if (seen.insert(w).second) out.push_back(w);
  }
  return out;
}

// Two-character meanings drawn from a small set, so that a Chinese query matches many words.
std::string meaningText(std::size_t i) {
  static const char* chars[] = {"苹", "果", "树", "水", "火", "山", "石", "风", "雨", "花", "草", "木", "人", "心",
                                "手", "口", "日", "月", "天", "地", "大", "小", "上", "下", "学", "习", "书", "写"};
  constexpr std::size_t n = sizeof chars / sizeof *chars;
  return std::string(chars[i % n]) + chars[(i / n) % n] + chars[(i / (n * n)) % n];
}

struct Dictionary : bench::BenchDb {
  Dictionary() {
    std::vector<Word> words;
    std::vector<MeaningItem> meanings;
    const auto spells = spellings();
    for (std::size_t i = 0; i < spells.size(); ++i) {
      const std::string id = "w" + std::to_string(i);
      words.push_back(Word{.id = id, .popularity = static_cast<std::int64_t>(i % 5000), .spell = spells[i],
                           .createTime = kT, .updateTime = kT});
      for (int k = 0; k < 2; ++k) {
        meanings.push_back(MeaningItem{.id = id + "-" + std::to_string(k), .wordId = id, .dictId = "0",
                                       .ciXing = k ? "v." : "n.", .meaning = meaningText(i * 2 + k),
                                       .popularity = k, .createTime = kT, .updateTime = kT});
      }
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    cache = std::make_unique<LocalWordCache>(WordSources{.database = [this] { return db; }});
    engine::runUntilComplete(cache->buildSearchIndexesNow());
    sqlCache = std::make_unique<LocalWordCache>(WordSources{.database = [this] { return db; }},
                                                LocalWordCache::IndexUse::sqlOnly);
  }
  ~Dictionary() {
    cache.reset();
    sqlCache.reset();
  }
  std::unique_ptr<LocalWordCache> cache;     // the scanning stages read from the indexes
  std::unique_ptr<LocalWordCache> sqlCache;  // the same stages in SQL
};

Dictionary& dictionary() {
  static Dictionary d;
  return d;
}

const std::vector<std::string> kQueries = {
    "a", "st", "pre", "un",       // short prefixes
    "tion", "ght", "ous", "zz",   // infixes (and a rare one)
    "苹", "苹果", "果树", "心",    // Chinese meanings
};

bench::Budget& keystrokeBudget() {
  static bench::Budget b("fuzzy search, one keystroke over 50,000 words", 2.0);
  return b;
}

// Second argument: 1 reads from the indexes, 0 in SQL. Budget: 2 ms a keystroke.
void BM_FuzzySearch(benchmark::State& state) {
  auto& d = dictionary();
  const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
  const bool indexed = state.range(1) != 0;
  state.SetLabel(query + (indexed ? " index" : " sql"));
  LocalWordCache& cache = indexed ? *d.cache : *d.sqlCache;
  std::size_t found = 0;
  for (auto _ : state) {
    keystrokeBudget().time(query + (indexed ? " (index)" : " (sql)"), [&] {
      auto words = engine::runUntilComplete(cache.fuzzySearchWord(query));
      found = words.size();
      benchmark::DoNotOptimize(words);
    });
  }
  state.counters["words"] = static_cast<double>(found);
}
BENCHMARK(BM_FuzzySearch)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(kQueries.size()) - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Building the indexes of the 50,000 spellings and 100,000 meanings, as the start-up does after the
// first frame (there on a thread of its own).
void BM_BuildSearchIndexes(benchmark::State& state) {
  auto& d = dictionary();
  for (auto _ : state) engine::runUntilComplete(d.cache->buildSearchIndexesNow());
}
BENCHMARK(BM_BuildSearchIndexes)->Unit(benchmark::kMillisecond);

// 150 distinct texts of one kind: the first two or three letters of the dictionary's spellings, or
// two-character pieces of its meanings.
std::vector<std::string> pageQueries(bool chinese) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  static const auto spells = spellings();
  for (std::size_t i = 0; out.size() < 150; i += 331) {
    std::string q;
    if (chinese) {
      q = meaningText(i).substr(0, 6);  // two characters of three bytes
    } else {
      const auto& spell = spells[i % spells.size()];
      q = spell.substr(0, 2 + i % 2);
      std::transform(q.begin(), q.end(), q.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    if (seen.insert(q).second) out.push_back(q);
  }
  return out;
}

bench::Budget& pageKeystrokeBudget() {
  static bench::Budget b("the search page's keystroke, field to laid-out rows", 16);
  return b;
}

void drainGtk() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void BM_SearchPageKeystroke(benchmark::State& st) {
  auto& d = dictionary();
  const bool chinese = st.range(0) == 1;
  st.SetLabel(chinese ? "chinese meanings" : "english prefixes");
  static const auto english = pageQueries(false);
  static const auto meanings = pageQueries(true);
  const auto& queries = chinese ? meanings : english;
  SearchPageState::Deps deps;
  deps.fuzzySearch = [&d](std::string q) { return d.cache->fuzzySearchWord(std::move(q)); };
  deps.logError = [](const std::string&) {};
  auto state = SearchPageState::create(std::move(deps));
  Gtk::Window window;
  window.set_default_size(420, 800);
  auto* page = Gtk::make_managed<SearchPage>(state, SearchPage::Options{});
  window.add(*page);
  window.show_all();
  drainGtk();
  Gtk::Entry* field = nullptr;
  std::function<void(Gtk::Widget&)> findField = [&](Gtk::Widget& w) {
    if (w.get_name() == "e2e_search_field") field = dynamic_cast<Gtk::Entry*>(&w);
    if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
      for (Gtk::Widget* child : c->get_children()) findField(*child);
    }
  };
  findField(*page);
  std::vector<double> ms;
  std::size_t i = 0, rows = 0, results = 0;
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    field->set_text(queries[i++ % queries.size()]);
    engine::iterateUntil([&] { return !state->searching(); }, std::chrono::seconds(10));
    drainGtk();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    pageKeystrokeBudget().record(chinese ? "chinese meanings" : "english prefixes", ms.back());
    rows += page->rows().size();
    results += state->results().size();
  }
  auto p95 = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
  };
  // The first keystroke on the new page builds the rows of the view; the later ones refill them.
  const double firstMs = ms.empty() ? 0 : ms.front();
  const double p95ms = p95(ms);
  st.counters["first_ms"] = firstMs;
  st.counters["p95_ms"] = p95ms;
  // The library's first run of a benchmark is one iteration long, and a p95 of one keystroke is that
  // keystroke: only runs long enough to have a tail count.
  if (ms.size() >= 20)
    pageKeystrokeBudget().record(std::string(chinese ? "chinese meanings" : "english prefixes") + " p95", p95ms);
  // The search alone over the same texts, to tell its share from the rows'.
  std::vector<double> searchMs;
  for (const auto& q : queries) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(engine::runUntilComplete(d.cache->fuzzySearchWord(q)));
    searchMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  st.counters["search_p95_ms"] = p95(searchMs);
  // Results listed, and row widgets that exist for them (those in and near the view).
  st.counters["results"] = ms.empty() ? 0 : static_cast<double>(results) / static_cast<double>(ms.size());
  st.counters["rows"] = ms.empty() ? 0 : static_cast<double>(rows) / static_cast<double>(ms.size());
  window.remove();
}
BENCHMARK(BM_SearchPageKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  keystrokeBudget().print();
  pageKeystrokeBudget().print();
  return 0;
}
