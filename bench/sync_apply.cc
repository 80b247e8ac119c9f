// Writing 3000 of the server's user-data changes (learning words and logs, wrong words, check-ins,
// daily stats, bookmarks and book links) through the user-data apply on a real database file, next
// to the floor: the same rows inserted with prepared statements in one bare transaction. Every run
// starts from an empty database of the app's schema.
//
// Besides the Google Benchmark runs, the program prints the median wall time of both and their
// ratio (goal: at most 2), and the longest time the main loop stood still while 40,000 changes were
// applied (budget 100 ms: the window must keep drawing).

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

#include "app/db/db.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"
#include "app/services/sync/sync_apply.h"
#include "bench/support/loop_gap_meter.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
namespace fs = std::filesystem;

// Writes one set of generated rows two ways and times both: as change entries through
// UserDataApply, and straight into the tables with insertAll. The rows and an empty template
// database are made once, in a shared Fixture; a run copies the template over the same
// work.sqlite, so the previous run's connection has to be closed before the next copy. main runs
// the registered benchmarks first, then times both ways again for the medians, and last applies
// the larger set while a LoopGapMeter watches the loop.
constexpr int kPerTable = 3000 / 7 + 1;  // 7 tables, 3003 rows
constexpr int kLargePerTable = 40000 / 7 + 1;  // 40,005 rows: a first sync of a year's data
const std::string kUser = "u1";

// The LL factors keep the product in 64 bits: from i = 25 on, 86,400,000 * i no longer fits a
// 32-bit int, and the large set goes up to i = 5714.
DateTime dayOf(int i) { return DateTime::fromMillisecondsSinceEpoch(1740787200000LL + 86400000LL * i, false); }

struct Rows {
  std::vector<LearningWord> words;
  std::vector<LearningLog> logs;
  std::vector<UserWrongWord> wrong;
  std::vector<Daka> dakas;
  std::vector<UserStudyDailyStat> stats;
  std::vector<BookMark> marks;
  std::vector<DictWord> links;
};

// Index i yields one row for each of the seven vectors: i = 7 makes word w7, log log7, bookmark
// bm7 and a link with seq 8. Nothing is random, so both ways write equal rows.
Rows makeRows(int perTable = kPerTable) {
  Rows r;
  const DateTime t = dayOf(0);
  for (int i = 0; i < perTable; ++i) {
    const std::string w = "w" + std::to_string(i);
    LearningWord lw;
    lw.userId = kUser, lw.wordId = w, lw.addDay = 1, lw.addTime = t, lw.learningOrder = i, lw.isTodayNewWord = false,
    lw.learnedTimes = 2, lw.stability = 1.5, lw.difficulty = 5.0, lw.reps = 2, lw.createTime = t, lw.updateTime = t;
    r.words.push_back(lw);
    LearningLog ll;
    ll.id = "log" + std::to_string(i), ll.userId = kUser, ll.wordId = w, ll.rating = 3, ll.stability = 1.5,
    ll.difficulty = 5.0, ll.elapsedDays = 1, ll.scheduledDays = 2, ll.createTime = t, ll.updateTime = t;
    r.logs.push_back(ll);
    UserWrongWord ww;
    ww.userId = kUser, ww.wordId = w, ww.wrongCount = 2, ww.createTime = t, ww.updateTime = t;
    r.wrong.push_back(ww);
    Daka d;
    // The user is the same in every row, so the date has to tell the check-ins apart; the daily
    // stats below do likewise.
    d.userId = kUser, d.forLearningDate = dayOf(i), d.textContent = "打卡", d.createTime = t, d.updateTime = t;
    r.dakas.push_back(d);
    UserStudyDailyStat s;
    s.userId = kUser, s.date = dayOf(i), s.studySeconds = 600, s.reviewCount = 20, s.createTime = t, s.updateTime = t;
    r.stats.push_back(s);
    BookMark m;
    m.id = "bm" + std::to_string(i), m.userId = kUser, m.bookMarkName = "书签 " + std::to_string(i), m.spell = w,
    m.position = i, m.sortAlg = "ORIGINAL", m.createTime = t, m.updateTime = t;
    r.marks.push_back(m);
    DictWord l;
    l.dictId = "d1", l.wordId = w, l.seq = i + 1, l.unit = 0, l.createTime = t, l.updateTime = t;
    r.links.push_back(l);
  }
  return r;
}

template <class Row>
void addChanges(std::vector<ChangeEntryPtr>& out, const char* table, const std::vector<Row>& rows) {
  // The id takes the size before the push, so the numbering runs on across tables: with 429 rows
  // each, learningWords get s0 to s428 and learningLogs start at s429.
  for (const auto& row : rows)
    out.push_back(std::make_shared<ChangeEntry>(ChangeEntry{.id = "s" + std::to_string(out.size()),
                                                            .userId = kUser,
                                                            .version = 2,
                                                            .operate = "INSERT",
                                                            .tblName = table,
                                                            .recordId = recordIdOf(row),
                                                            .record = row.toJson().dump(),
                                                            .createTime = row.createTime,
                                                            .updateTime = row.updateTime}));
}

std::string recordIdOfLink(const DictWord& l) { return l.dictId + "-" + l.wordId; }

std::vector<ChangeEntryPtr> changesOf(const Rows& r) {
  std::vector<ChangeEntryPtr> out;
  addChanges(out, "learningWords", r.words);
  addChanges(out, "learningLogs", r.logs);
  addChanges(out, "userWrongWords", r.wrong);
  addChanges(out, "dakas", r.dakas);
  addChanges(out, "userStudyDailyStats", r.stats);
  addChanges(out, "bookMarks", r.marks);
  // The links have a loop of their own because their record id comes from recordIdOfLink, as in
  // d1-w7. With 429 rows a table they take the ids s2574 to s3002.
  for (const auto& l : r.links)
    out.push_back(std::make_shared<ChangeEntry>(ChangeEntry{.id = "s" + std::to_string(out.size()),
                                                            .userId = kUser,
                                                            .version = 2,
                                                            .operate = "INSERT",
                                                            .tblName = "dictWords",
                                                            .recordId = recordIdOfLink(l),
                                                            .record = l.toJson().dump(),
                                                            .createTime = l.createTime,
                                                            .updateTime = l.updateTime}));
  return out;
}

struct Fixture {
  std::string dir;
  std::string templateDb;
  Rows rows = makeRows();

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vokra-bench-userapply-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in tmpl, so dir can be set only afterwards.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    templateDb = dir + "/template.sqlite";
    MyDatabase db(MyDatabase::fileOpener(templateDb));
    engine::runUntilComplete(db.connection());
    // freshDb copies the main file alone, so the template is closed first: content still in a -wal
    // file would be missing from the copies.
    db.close();
  }
  // Runs at normal exit, since the fixture is a static; std::abort skips it and leaves the
  // directory behind.
  ~Fixture() { fs::remove_all(dir); }

  std::string freshDb() const {
    const std::string p = dir + "/work.sqlite";
    // copy_file fails if its target exists, so the old database goes first, and a leftover -wal or
    // -shm would be taken as part of the new copy. Removing an absent file is no error, which
    // covers the first run.
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(p + side);
    fs::copy_file(templateDb, p);
    return p;
  }
};

// Built on the first call. The benchmarks make that call before their loop, which keeps the
// template and the rows out of the timings.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Good for one run() only, because that moves the changes away. Just one may be alive at a time:
// they all use the same database file.
struct ApplyRun {
  std::shared_ptr<MyDatabase> db;
  std::vector<ChangeEntryPtr> changes;
  std::int64_t expected;

  explicit ApplyRun(const Fixture& f) : ApplyRun(f, f.rows) {}
  // expected is computed from changes, so changes must stay declared before it. It keeps the count
  // that run() needs after the entries are gone.
  ApplyRun(const Fixture& f, const Rows& rows)
      : changes(changesOf(rows)), expected(static_cast<std::int64_t>(changes.size())) {
    db = std::make_shared<MyDatabase>(MyDatabase::fileOpener(f.freshDb()));
    engine::runUntilComplete(db->connection());
  }
  ~ApplyRun() { db->close(); }

  void run() {
    UserDataApply::Collaborators c;
    // Hands over the database the constructor already opened, so opening it is not part of the
    // timed run.
    c.database = [d = db] { return d; };
    UserDataApply apply(std::move(c));
    const auto outcome =
        engine::runUntilComplete(apply.apply(std::move(changes), 2, kUser), std::chrono::minutes(5));
    // A short or partly skipped apply would look fast, so it ends the program instead of giving a
    // time.
    if (outcome.applied != expected || outcome.skipped != 0) std::abort();
  }
};

void insertBare(const std::string& path, const Rows& r) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout=5000;");
  // SQLite cannot switch to WAL inside a transaction, so this comes before tx.
  db.exec("PRAGMA journal_mode=WAL;");
  // Spans all seven tables; if an insert throws, the destructor of tx rolls the whole set back.
  SQLite::Transaction tx(db);
  db::Table<LearningWord>(db).insertAll(r.words);
  db::Table<LearningLog>(db).insertAll(r.logs);
  db::Table<UserWrongWord>(db).insertAll(r.wrong);
  db::Table<Daka>(db).insertAll(r.dakas);
  db::Table<UserStudyDailyStat>(db).insertAll(r.stats);
  db::Table<BookMark>(db).insertAll(r.marks);
  db::Table<DictWord>(db).insertAll(r.links);
  tx.commit();
}

void BM_ApplyUserDbLogs(benchmark::State& state) {
  auto& f = fixture();
  std::unique_ptr<ApplyRun> r;
  for (auto _ : state) {
    state.PauseTiming();
    // The old run must close its database before the new one deletes and copies the same file;
    // assigning alone would build the new one first.
    r.reset();
    r = std::make_unique<ApplyRun>(f);
    state.ResumeTiming();
    r->run();
  }
}
// A fixed count stops the library from repeating the costly untimed setup until it has gathered
// enough measured time.
BENCHMARK(BM_ApplyUserDbLogs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BarePreparedStatementsFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = f.freshDb();
    state.ResumeTiming();
    insertBare(db, f.rows);
  }
}
BENCHMARK(BM_BarePreparedStatementsFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times only run, not prepare. With 5 times the result is the third smallest; an even count gives
// the upper of the two middle values. times must be at least 1.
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto& f = fixture();
  std::unique_ptr<ApplyRun> r;
  const double applyMs = medianMs([&] { r.reset(); r = std::make_unique<ApplyRun>(f); }, [&] { r->run(); });
  // Closes the last apply's database before the bare runs replace the file under it.
  r.reset();
  std::string path;
  const double bareMs = medianMs([&] { path = f.freshDb(); }, [&] { insertBare(path, f.rows); });
  std::printf("apply of %d user-data changes: median %.1f ms; bare prepared inserts: median %.1f ms; "
              "ratio %.2f (goal <= 2)\n",
              7 * kPerTable, applyMs, bareMs, applyMs / bareMs);

  // The longest stall of the loop while a first sync's changes are written, worst of 3.
  const Rows large = makeRows(kLargePerTable);
  double worstStallMs = 0;
  double wallMs = 0;
  for (int i = 0; i < 3; ++i) {
    // Building the 40,005 entries and copying the template happen here, before the clock and the
    // meter start. The destructor closes the database at the end of each round.
    ApplyRun big(f, large);
    const auto start = std::chrono::steady_clock::now();
    double stall = 0;
    {
      vokra::bench::LoopGapMeter meter;
      big.run();
      stall = meter.worstMs();
    }
    wallMs = std::max(wallMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // The budget is for the longest stall, so the worst round counts and not the median.
    worstStallMs = std::max(worstStallMs, stall);
  }
  std::printf("apply of %d user-data changes: longest main-loop stall %.1f ms (wall %.0f ms)  budget 100 ms: %s\n",
              7 * kLargePerTable, worstStallMs, wallMs, worstStallMs <= 100 ? "held" : "NOT held");
  return 0;
}
