// An Excel import of 10,000 rows against a library of 50,000 words: the classification that follows a
// parse or an applied mapping (rows parsed, every spelling resolved in one call, the book's word ids
// read in one query), which runs on the main loop and should stay under 500 ms; and the receiving
// book's import of 10,000 items (8,000 library words, 2,000 new ones) in one transaction, under 3 s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_list/import_from_excel_state.h"
#include "bench/support/bench_db.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "engine/async/run_loop.h"
#include "engine/async/task.h"

namespace {

using namespace vokra;

// The sheet and the import items pick library words in steps of 5, so (kRows - kUnknown) * 5 must
// not exceed this: 8,000 * 5 = 40,000 fits in 50,000.
constexpr int kLibrary = 50000;
constexpr int kRows = 10000;
constexpr int kUnknown = 2000;  // rows whose spelling the library does not know
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Writes n in base 26 with a as zero, putting each new digit in front: 0 gives "a", 25 gives "z",
// 26 gives "ba". The do loop gives 0 a letter too, and different numbers give different strings.
std::string lettersOf(int n) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  } while (n);
  return s;
}
// The prefix keeps library spellings apart from the "unknown" and "fresh" ones built from the same
// letters.
std::string librarySpell(int i) { return "lex" + lettersOf(i); }

// The callbacks given to bo capture this, so the object has to stay where it was built. As a
// member of the derived struct, bo is destroyed before the base that supplies db.
struct ExcelLibrary : bench::BenchDb {
  ExcelLibrary() {
    db->users().insert(User{.id = "u", .userName = "u", .createTime = kT, .updateTime = kT});
    std::vector<Word> words;
    for (int i = 0; i < kLibrary; ++i)
      words.push_back(Word{.id = "w" + std::to_string(i), .popularity = i % 5000, .spell = librarySpell(i),
                           .createTime = kT, .updateTime = kT});
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    // The receiving book already holds 1,000 of the sheet's words.
    addBook("C");
    std::vector<DictWord> rows;
    // Ids step by 7 here and by 5 in the sheet, so the two meet at multiples of 35: w0, w35 and so
    // on to w6965, 200 words.
    for (int i = 0; i < 1000; ++i)
      rows.push_back(DictWord{.dictId = "C", .wordId = "w" + std::to_string(i * 7), .seq = i + 1, .createTime = kT,
                              .updateTime = kT});
    db->dictWords().insertAll(rows, db::InsertMode::insertOrReplace);
    bo = std::make_unique<WordBo>(WordSources{.database = [this] { return db; },
                                              .currentUserId = []() -> std::optional<std::string> { return "u"; }});
    sheet.push_back({"单词", "释义", "词性"});
    // The header counts towards kRows, which leaves 9,999 data rows: i below 8,000 takes library
    // words w0 to w39995, and the other 1,999 get unknown spellings.
    for (int i = 0; i < kRows - 1; ++i) {
      const std::string spell = i < kRows - kUnknown ? librarySpell(i * 5) : "unknown" + lettersOf(i);
      sheet.push_back({spell, "释义" + std::to_string(i) + "；义项", "n."});
    }
  }
  void addBook(const std::string& id) {
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = "book " + id, .wordCount = 0,
                            .ownerId = "u", .visible = true, .editable = true, .createTime = kT, .updateTime = kT});
  }
  std::unique_ptr<WordBo> bo;
  SheetRows sheet;
};

// Built on the first call and shared by both benchmarks, so books and words added by the import
// stay in the database for whatever runs later in the process.
ExcelLibrary& library() {
  static ExcelLibrary l;
  return l;
}

// Points the import state at book C, the one seeded with rows; the other methods return false or
// empty results and write nothing.
class BookModifier : public WordModifier {
 public:
  Task<bool> addWord(std::string) override { co_return false; }
  Task<DictImportStats> addWords(std::vector<DictWordImportItem>, bool) override { co_return DictImportStats{}; }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return false; }
  Task<bool> deleteMeaning(std::string) override { co_return false; }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("C"); }
};

// Lookups go to the real WordBo and database, while readWorkbook ignores its argument and hands
// over the prepared sheet, so no xlsx file is needed.
std::shared_ptr<ImportFromExcelState> parsedState() {
  auto& l = library();
  ExcelImportDeps d;
  d.matchWordIds = [&l](std::vector<std::string> spells) { return l.bo->matchWordIdsBySpells(std::move(spells)); };
  d.bookWordIds = [&l](std::string dictId) { return ExcelImportDeps::wordIdsOfBook(l.db, std::move(dictId)); };
  d.readWorkbook = [&l](std::string) -> Task<XlsxSheet> { co_return XlsxSheet{"词表", l.sheet}; };
  auto state = std::make_shared<ImportFromExcelState>(
      ExcelImportArgs{.file = std::nullopt, .modifier = std::make_shared<BookModifier>()}, ExcelImportDeps::app(std::move(d)));
  engine::runUntilComplete(state->parseBytes("workbook", "words.xlsx"), std::chrono::seconds(120));
  return state;
}

void BM_ClassifyTenThousandRows(benchmark::State& state) {
  auto s = parsedState();
  // Taken once from the parse, which must have produced a mapping, so that each iteration applies
  // the same one.
  const ExcelColumnMapping mapping = *s->mapping();
  for (auto _ : state) {
    engine::runUntilComplete(s->applyMapping(mapping), std::chrono::seconds(120));
    benchmark::DoNotOptimize(s->rows().data());
  }
  state.counters["rows"] = static_cast<double>(s->rows().size());
  state.counters["new"] = static_cast<double>(s->newCount());
  state.counters["inBook"] = static_cast<double>(s->existingCount());
}

// Each iteration imports into a new, empty book, so no item is already in it. Creating the book
// and preparing the items happen while the timer is paused.
void BM_ImportTenThousandItems(benchmark::State& state) {
  auto& l = library();
  std::vector<DictWordImportItem> items;
  for (int i = 0; i < kRows; ++i) {
    if (i < kRows - kUnknown)
      items.push_back({.wordId = "w" + std::to_string(i * 5), .spell = std::nullopt, .unit = i % 20,
                       .meaning = "释义;义项", .ciXing = "n."});
    else
      items.push_back({.wordId = newUuid(), .spell = "fresh" + lettersOf(i), .unit = 0, .meaning = "新词", .ciXing = "n."});
  }
  int book = 0;
  std::int64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string id = "import" + std::to_string(book++);
    l.addBook(id);
    // The import consumes its vector, so it gets a copy. Items with a spelling are the new words,
    // and they receive new ids each time so as not to repeat those of the previous iteration.
    auto fresh = items;
    for (auto& item : fresh)
      if (item.spell) item.wordId = newUuid();
    state.ResumeTiming();
    auto result = engine::runUntilComplete(l.bo->addWordsToCustomDict(id, std::move(fresh), false), std::chrono::seconds(120));
    if (!result.success) state.SkipWithError(result.msg.value_or("import failed").c_str());
    added = result.data ? result.data->addedCount : 0;
  }
  state.counters["added"] = static_cast<double>(added);
}

BENCHMARK(BM_ClassifyTenThousandRows)->Unit(benchmark::kMillisecond);
// A fixed count limits how far the shared database grows, as each iteration leaves another book
// behind.
BENCHMARK(BM_ImportTenThousandItems)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
