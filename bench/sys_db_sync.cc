// Applying 20,000 system logs in one run (5,000 each of words with embeddings, meanings, sentences and
// one book's word links), next to the floor: the same rows inserted with bare prepared statements in
// one transaction. Every run starts from an empty database of the app's schema.
//
// Besides the Google Benchmark runs, the program prints the median wall time of both, their ratio
// (budget: at most 2, the closing line), the time of sorting the logs, which a sync does before it
// applies them, and the longest time the main loop stood still while 40,000 logs were applied
// (budget 100 ms: the window must keep drawing).

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/db.h"
#include "app/services/sync/sys_db_sync.h"
#include "bench/support/loop_gap_meter.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"
#include "tests/support/dict_res_sample.h"

namespace {

using namespace vokra;
namespace fs = std::filesystem;
using nlohmann::json;

// Applies generated system logs through SysDbSync and times that against hand-bound inserts of the
// same rows. makeLogs and insertBare draw their values from the same small helpers, which keeps
// the two ways comparable. The Fixture sorts the logs once and holds an empty template database; a
// run gets its own copy of both, but the database copy is always the same work.sqlite, so one run
// has to close it before the next begins. After the registered benchmarks, printSummary measures
// again, checks the row counts and reports the ratio and the loop stalls.
constexpr int kPerTable = 5000;
constexpr std::int64_t kTimeMs = 1700000000000;
const std::string kDict = "d1";

// These helpers define the row values for both ways; changing a value in one way only would make
// the floor insert different data.
std::string wordId(int i) { return "w" + std::to_string(i); }
std::string meaningId(int i) { return "m" + std::to_string(i); }
std::string sentenceId(int i) { return "s" + std::to_string(i); }
std::string spellOf(int i) { return "word" + std::to_string(i); }
std::string meaningOf(int i) { return "释义 " + std::to_string(i); }
std::string englishOf(int i) { return "This is the example sentence number " + std::to_string(i) + "."; }
std::string chineseOf(int i) { return "这是第 " + std::to_string(i) + " 个例句。"; }

// The record is nested as text: dump() turns it into a string inside the outer JSON, so the apply
// has to parse it again, a cost the floor does not have.
SysDbLogDto sysLog(int n, const char* table, const std::string& recordId, const json& record) {
  return SysDbLogDto::fromJson(json{{"id", std::to_string(n)}, {"version", 2}, {"operate", "INSERT"},
                                {"tblName", table}, {"recordId", recordId}, {"record", record.dump()},
                                {"createTime", kTimeMs}, {"updateTime", kTimeMs}});
}

// The logs as the server sends them: records are JSON text, embeddings Base64.
std::vector<SysDbLogDto> makeLogs(int perTable = kPerTable) {
  std::vector<SysDbLogDto> logs;
  logs.reserve(4 * static_cast<std::size_t>(perTable));
  int n = 0;
  // The four tables are interleaved, one log of each per i, so sortLogs does not get them grouped.
  // Log ids run on: i = 0 gives 1 to 4, and i = 4999 gives 19997 to 20000.
  for (int i = 0; i < perTable; ++i) {
    logs.push_back(sysLog(++n, "word", wordId(i),
                          {{"id", wordId(i)}, {"spell", spellOf(i)}, {"popularity", i},
                           {"americaPronounce", "/a" + std::to_string(i) + "/"},
                           {"britishPronounce", "/b" + std::to_string(i) + "/"}, {"shortDesc", "desc " + spellOf(i)},
                           {"shortDescCn", "单词 " + spellOf(i)},
                           {"embedding1bit", test::base64Of(test::signatureOf(i))}, {"createTime", kTimeMs},
                           {"updateTime", kTimeMs}}));
    // The rows refer to each other by index: meaning m7 belongs to word w7 and book d1, and
    // sentence s7 to meaning m7.
    logs.push_back(sysLog(++n, "meaning_item", meaningId(i),
                          {{"id", meaningId(i)}, {"wordId", wordId(i)}, {"dictId", kDict}, {"ciXing", "n."},
                           {"meaning", meaningOf(i)}, {"popularity", i}, {"ownerId", "15118"},
                           {"createTime", kTimeMs}, {"updateTime", kTimeMs}}));
    logs.push_back(sysLog(++n, "sentence", sentenceId(i),
                          {{"id", sentenceId(i)}, {"english", englishOf(i)}, {"chinese", chineseOf(i)},
                           {"englishDigest", "digest" + std::to_string(i)}, {"theType", "sys"}, {"handCount", 0},
                           {"footCount", 0}, {"authorId", "15118"}, {"ownerId", "15118"},
                           {"meaningItemId", meaningId(i)}, {"wordMeaning", meaningOf(i)}, {"createTime", kTimeMs},
                           {"updateTime", kTimeMs}}));
    // The record id joins book and word with an underscore, as in d1_w7. Integer division puts 100
    // words in a unit: i = 250 lands in unit 2, and 5000 words fill units 0 to 49.
    logs.push_back(sysLog(++n, "dict_word", kDict + "_" + wordId(i),
                          {{"dictId", kDict}, {"wordId", wordId(i)}, {"seq", i}, {"unit", i / 100},
                           {"createTime", kTimeMs}, {"updateTime", kTimeMs}}));
  }
  return logs;
}

struct Fixture {
  std::string dir;
  std::string templateDb;  // an empty database of the app's schema
  // Sorted once in the constructor, so the apply timings leave the sort out; printSummary times it
  // separately.
  std::vector<SysDbLogDto> sorted;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vokra-bench-sysdb-XXXXXX").string();
    // The X's in tmpl are replaced in place, which is why dir is assigned after the call.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    templateDb = dir + "/template.sqlite";
    MyDatabase db(MyDatabase::fileOpener(templateDb));
    engine::runUntilComplete(db.connection());
    // Must come before the first freshDb, which copies only the main file and not a -wal beside
    // it.
    db.close();
    sorted = SysDbSync::sortLogs(makeLogs());
  }
  ~Fixture() { fs::remove_all(dir); }

  std::string freshDb() const {
    const std::string p = dir + "/work.sqlite";
    // The empty suffix stands for the database itself, which copy_file would refuse to overwrite.
    // The other two go as well, so that SQLite does not pair the new copy with an old log.
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(p + side);
    fs::copy_file(templateDb, p);
    return p;
  }
};

// Made on first use and shared by both benchmarks and the summary, so the logs are generated and
// sorted only once for them.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// One apply, as the system stage runs it, on a database of its own.
struct ApplyRun {
  std::shared_ptr<MyDatabase> db;
  std::vector<SysDbLogDto> logs;
  std::int64_t expected;

  explicit ApplyRun(const Fixture& f) : ApplyRun(f, f.sorted) {}
  // Takes the logs by value, since run() moves them out and the fixture's set must survive for the
  // next run. expected reads the member logs, not the parameter, which is already moved from; this
  // relies on logs being declared first.
  ApplyRun(const Fixture& f, std::vector<SysDbLogDto> sorted)
      : logs(std::move(sorted)), expected(static_cast<std::int64_t>(logs.size())) {
    db = std::make_shared<MyDatabase>(MyDatabase::fileOpener(f.freshDb()));
    engine::runUntilComplete(db->connection());
  }
  // Closing releases work.sqlite for the next freshDb.
  ~ApplyRun() { db->close(); }

  void run() {
    // Keeps the app's own collaborators and replaces just the database, so the apply writes to the
    // work copy.
    auto c = SysDbSync::appCollaborators();
    c.database = [d = db] { return d; };
    SysDbSync sync(std::move(c));
    std::int64_t done = 0;
    // The callback keeps the latest progress value; after the apply it must equal the number of
    // logs, or the run is aborted rather than timed.
    engine::runUntilComplete(sync.applySysDbLogs(std::move(logs), [&](std::int64_t d, std::int64_t) { done = d; }),
                             std::chrono::minutes(5));
    if (done != expected) std::abort();
  }
};

// The floor: the same rows with prepared statements bound by hand, in one transaction.
void insertBare(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout=5000;");
  db.exec("PRAGMA journal_mode=WAL;");
  // The logs carry milliseconds but the time columns are bound in seconds: 1700000000000 becomes
  // 1700000000.
  const std::int64_t secs = kTimeMs / 1000;
  SQLite::Transaction tx(db);
  // The four statements are prepared once and reused for each row, so the SQL is parsed four times
  // and not 20,000 times.
  SQLite::Statement word(db,
                         "INSERT OR REPLACE INTO words (id, america_pronounce, british_pronounce, popularity, "
                         "short_desc, short_desc_cn, spell, embedding1bit, create_time, update_time) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?)");
  SQLite::Statement meaning(db,
                            "INSERT OR REPLACE INTO meaning_items (id, word_id, dict_id, ci_xing, meaning, popularity, "
                            "create_time, owner_id, update_time) VALUES (?,?,?,?,?,?,?,?,?)");
  SQLite::Statement sentence(db,
                             "INSERT OR REPLACE INTO sentences (id, english, chinese, english_digest, the_type, "
                             "hand_count, foot_count, author_id, owner_id, meaning_item_id, word_meaning, create_time, "
                             "update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  SQLite::Statement link(db,
                         "INSERT OR REPLACE INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) "
                         "VALUES (?,?,?,?,?,?)");
  for (int i = 0; i < kPerTable; ++i) {
    const std::string blob = test::signatureOf(i);
    word.bind(1, wordId(i));
    word.bind(2, "/a" + std::to_string(i) + "/");
    word.bind(3, "/b" + std::to_string(i) + "/");
    word.bind(4, i);
    word.bind(5, "desc " + spellOf(i));
    word.bind(6, "单词 " + spellOf(i));
    word.bind(7, spellOf(i));
    // Binds the raw bytes, where the log carries them as Base64. The explicit size matters because
    // binary data may contain zero bytes.
    word.bind(8, blob.data(), static_cast<int>(blob.size()));
    word.bind(9, secs);
    word.bind(10, secs);
    word.exec();
    // SQLite rejects a bind on a statement that has been stepped and not reset. The old values
    // stay bound after a reset, but the next row overwrites every one of them.
    word.reset();

    meaning.bind(1, meaningId(i));
    meaning.bind(2, wordId(i));
    meaning.bind(3, kDict);
    meaning.bind(4, "n.");
    meaning.bind(5, meaningOf(i));
    meaning.bind(6, i);
    meaning.bind(7, secs);
    meaning.bind(8, "15118");
    meaning.bind(9, secs);
    meaning.exec();
    meaning.reset();

    sentence.bind(1, sentenceId(i));
    sentence.bind(2, englishOf(i));
    sentence.bind(3, chineseOf(i));
    sentence.bind(4, "digest" + std::to_string(i));
    sentence.bind(5, "sys");
    sentence.bind(6, 0);
    sentence.bind(7, 0);
    sentence.bind(8, "15118");
    sentence.bind(9, "15118");
    sentence.bind(10, meaningId(i));
    sentence.bind(11, meaningOf(i));
    sentence.bind(12, secs);
    sentence.bind(13, secs);
    sentence.exec();
    sentence.reset();

    link.bind(1, kDict);
    link.bind(2, wordId(i));
    link.bind(3, i);
    // Has to match the unit that makeLogs computes.
    link.bind(4, i / 100);
    link.bind(5, secs);
    link.bind(6, secs);
    link.exec();
    link.reset();
  }
  // Without this the destructor of tx would roll back all four tables, and checkRows would find
  // them empty.
  tx.commit();
}

void BM_ApplySysDbLogs(benchmark::State& state) {
  auto& f = fixture();
  std::unique_ptr<ApplyRun> r;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroys the previous run first; otherwise its database would still be open while the new
    // run replaces the file.
    r.reset();
    r = std::make_unique<ApplyRun>(f);
    state.ResumeTiming();
    r->run();
  }
}
// Three iterations exactly, since each needs an untimed database copy and a fresh copy of 20,000
// logs.
BENCHMARK(BM_ApplySysDbLogs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BarePreparedStatementsFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = f.freshDb();
    state.ResumeTiming();
    insertBare(db);
  }
}
BENCHMARK(BM_BarePreparedStatementsFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the summary

double medianMs(const std::function<void()>& prepare, const std::function<void()>& run, int times = 5) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The rows both ways must be the same rows.
void checkRows(const std::string& path) {
  // Compares the number of rows per table, not their contents. The ids within a table are
  // distinct, so a lost or replaced row shows up as a count below 5000.
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  for (const char* table : {"words", "meaning_items", "sentences", "dict_words"}) {
    const int n = db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    if (n != kPerTable) {
      std::fprintf(stderr, "%s holds %d rows, not %d\n", table, n, kPerTable);
      std::abort();
    }
  }
}

void printSummary() {
  auto& f = fixture();
  std::unique_ptr<ApplyRun> apply;
  const double applyMs = medianMs([&] { apply.reset(); apply = std::make_unique<ApplyRun>(f); }, [&] { apply->run(); });
  // Closes the last apply's database, so that the check reads a finished file and the floor runs
  // can replace it.
  apply.reset();
  // The path freshDb gave the last apply; it must be checked now, before the floor's first prepare
  // deletes it.
  checkRows(f.dir + "/work.sqlite");
  std::string db;
  const double floorMs = medianMs([&] { db = f.freshDb(); }, [&] { insertBare(db); });
  checkRows(db);
  std::vector<SysDbLogDto> unsorted;
  // The timed step moves the logs away, so each round needs a newly made, unsorted set.
  const double sortMs = medianMs([&] { unsorted = makeLogs(); },
                                 [&] { benchmark::DoNotOptimize(SysDbSync::sortLogs(std::move(unsorted))); });

  std::printf("\n%d system logs: %d each of words (256-byte embeddings), meanings, sentences, dict_words\n",
              4 * kPerTable, kPerTable);
  std::printf("applySysDbLogs (one transaction, then the book's clean-up): %.0f ms median of 5\n", applyMs);
  std::printf("floor (bare prepared statements, one transaction): %.0f ms median of 5\n", floorMs);
  std::printf("sortLogs before the apply: %.1f ms median of 5\n", sortMs);
  const double ratio = applyMs / floorMs;

  // The longest stall of the loop while twice as many logs are applied, worst of 3.
  const auto large = SysDbSync::sortLogs(makeLogs(2 * kPerTable));
  double worstStallMs = 0;
  for (int i = 0; i < 3; ++i) {
    ApplyRun big(f, large);
    // Declared after big, so the setup is not counted as a stall, and the timer is removed before
    // the database closes.
    vokra::bench::LoopGapMeter meter;
    big.run();
    worstStallMs = std::max(worstStallMs, meter.worstMs());
  }
  std::printf("applySysDbLogs of %zu logs: longest main-loop stall %.1f ms  budget 100 ms: %s\n", large.size(),
              worstStallMs, worstStallMs <= 100 ? "held" : "NOT held");
  // Uses the ratio computed before the stall runs, so that it can be the closing line.
  std::printf("ratio apply / floor: %.2f  budget 2: %s\n", ratio, ratio <= 2 ? "held" : "NOT held");
}

}  // namespace

// The summary is skipped, and 1 returned, if the command line holds an argument the benchmark
// library does not know.
int main(int argc, char** argv) {
  return vokra::bench::runBenchmarksThen(argc, argv, printSummary);
}
