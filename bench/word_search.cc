// The search box's fuzzy search over a dictionary of 50,000 words (the spellings of Debian's
// wamerican list, generated ones without it), each with two common meanings: one keystroke's query,
// for short prefixes, infixes and Chinese meanings. A keystroke must stay well below a frame (16 ms).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "app/local_word_cache.h"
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
  }
  ~Dictionary() {
    cache.reset();
  }
  std::unique_ptr<LocalWordCache> cache;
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

void BM_FuzzySearch(benchmark::State& state) {
  auto& d = dictionary();
  const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(query);
  std::size_t found = 0;
  for (auto _ : state) {
    auto words = engine::runUntilComplete(d.cache->fuzzySearchWord(query));
    found = words.size();
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(found);
}
BENCHMARK(BM_FuzzySearch)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
