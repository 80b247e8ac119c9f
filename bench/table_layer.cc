// Bulk writes and reads of 10,000 rows through the typed table layer on a temporary SQLite file.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/db/tables/dictionary_content.h"
#include "app/db/tables/words.h"

namespace {

using namespace vokra;

constexpr int kRows = 10000;

// The local date-time at a whole epoch second.
DateTime atSecond(std::int64_t s) { return DateTime::fromMillisecondsSinceEpoch(s * 1000); }

struct TempDb {
  TempDb() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vokra-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing X characters in the string's own buffer, so after this call
    // tmpl holds the real directory name. Without a directory nothing can be measured, hence the
    // abort.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    db = std::make_unique<SQLite::Database>(dir + "/db.sqlite", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db->exec("PRAGMA journal_mode=WAL");
    createDictionaryContentTables(*db);
  }
  ~TempDb() {
    // The connection is closed before the directory is removed, because SQLite still uses the
    // database file and its WAL companions until then.
    db.reset();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<SQLite::Database> db;
};

// Builds the rows in memory, so that callers can reuse one set. Units hold 50 words: row 49 is in
// unit 0, row 50 in unit 1, row 9999 in unit 199. semanticSeq is null for indexes divisible by 3,
// so both null and set values pass through the layer.
std::vector<DictWord> bookRows() {
  std::vector<DictWord> rows;
  rows.reserve(kRows);
  const DateTime t = atSecond(1714523400);
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(DictWord{.dictId = "book", .wordId = "word-" + std::to_string(i), .seq = i + 1,
                            .unit = i / 50, .semanticSeq = i % 3 ? std::optional<std::int64_t>(i) : std::nullopt,
                            .createTime = t, .updateTime = t});
  }
  return rows;
}

void BM_InsertAll(benchmark::State& state) {
  const auto rows = bookRows();
  for (auto _ : state) {
    // Each iteration gets a new, empty database with the clock stopped, so the replace mode finds
    // no earlier rows to replace.
    state.PauseTiming();
    TempDb temp;
    DictWordsTable table(*temp.db);
    state.ResumeTiming();
    table.insertAll(rows, db::InsertMode::insertOrReplace);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_InsertAll)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state) {
  TempDb temp;
  DictWordsTable table(*temp.db);
  table.insertAll(bookRows());
  for (auto _ : state) {
    // All rows carry the dictionary id "book", so the filter keeps all 10,000.
    auto rows = table.select("WHERE dict_id = ? ORDER BY seq", {"book"});
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_ToJsonAndBack(benchmark::State& state) {
  const auto rows = bookRows();
  for (auto _ : state) {
    for (const auto& r : rows) {
      auto back = DictWord::fromJson(r.toJson());
      benchmark::DoNotOptimize(back.seq);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ToJsonAndBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
