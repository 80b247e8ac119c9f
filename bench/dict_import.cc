// Importing a dictionary resource of 10,000 words (30,000 meanings, 50,000 sentences) from a gzip file,
// next to the floor: the same rows inserted with bare prepared statements in one transaction.
//
// Then the whole fetch of a book as the chooser runs it (`downloadADict`): the same resource served
// gzip from a loopback server, streamed into a temporary file, imported by the background worker and
// reported as progress. Goals: no gap above 16 ms in the main loop while it runs, and a total within
// 1.2x of the bare import.
//
// Besides the Google Benchmark runs, the program prints a summary: the median wall time of both, their
// ratio, and the peak memory of an import measured in a fresh process (this program started again with
// --import-once), against the size of the uncompressed resource.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/api/dict_res/dict_res_file.h"
#include "app/api/http_client.h"
#include "app/db/db.h"
#include "app/db/table/table.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/dict_import/dict_import_job.h"
#include "app/services/dict_import/dict_import_worker.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/util/base64.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "bench/support/loop_gap_meter.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"
#include "engine/async/runtime.h"
#include "tests/support/dict_res_sample.h"

namespace {

using namespace vokra;
namespace fs = std::filesystem;

constexpr vokra::test::DictResShape kShape{.words = 10000, .meaningsPerWord = 3, .sentencesPerWord = 5, .extras = false};
constexpr const char* kDictId = "book-1";  // the sample resource's book

struct Fixture {
  std::string dir;
  std::string gzipFile;      // the resource as downloaded
  std::string templateDb;    // an empty database of the app's schema
  std::size_t plainBytes = 0;
  std::string packed;        // what the server sends
  DictRes decoded;           // for the floor

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "vokra-bench-import-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    const std::string plain = vokra::test::envelopeText(vokra::test::sampleDictRes(kShape));
    plainBytes = plain.size();
    gzipFile = dir + "/resource.json.gz";
    packed = gzip(plain);
    std::ofstream(gzipFile, std::ios::binary) << packed;
    decoded = decodeDictResource(dictResourceText(plain));
    templateDb = dir + "/template.sqlite";
    MyDatabase db(MyDatabase::fileOpener(templateDb));
    engine::runUntilComplete(db.connection());
    db.close();
  }
  ~Fixture() { fs::remove_all(dir); }

  // A fresh copy of the empty database.
  std::string freshDb() const {
    const std::string p = dir + "/work.sqlite";
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(p + side);
    fs::copy_file(templateDb, p);
    return p;
  }
  // A copy of the resource file for one import (the import deletes it).
  std::string freshResource() const {
    const std::string p = dir + "/download.tmp";
    fs::copy_file(gzipFile, p, fs::copy_options::overwrite_existing);
    return p;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void importOnce(const std::string& db, const std::string& file) {
  bool done = false;
  std::string error;
  engine::runUntilComplete(runDictImport(db, file, [&](DictImportMessage m) {
                             if (m.type == DictImportMessage::Type::done) done = true;
                             if (m.type == DictImportMessage::Type::error) error = m.message + " " + m.error.value_or("");
                           }),
                           std::chrono::minutes(5));
  if (!done) {
    std::fprintf(stderr, "import failed: %s\n", error.c_str());
    std::abort();
  }
}

// The floor: the rows of the resource with prepared statements bound by hand, in one transaction.
void insertBare(const std::string& path, const DictRes& res) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout=5000;");
  db.exec("PRAGMA journal_mode=WAL;");
  auto secs = [](const DateTime& d) { return static_cast<std::int64_t>(d.millisecondsSinceEpoch() / 1000); };
  auto text = [](SQLite::Statement& st, int i, const std::optional<std::string>& v) {
    if (v) {
      st.bind(i, *v);
    } else {
      st.bind(i);
    }
  };
  SQLite::Transaction tx(db);
  {
    const auto& d = *res.dict;
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO dicts (id, is_ready, is_shared, name, word_count, owner_id, visible, "
                         "editable, deletable, create_time, update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    st.bind(1, d.id);
    st.bind(2, d.isReady);
    st.bind(3, d.isShared);
    st.bind(4, d.name);
    st.bind(5, static_cast<std::int64_t>(d.wordCount));
    st.bind(6, d.ownerId);
    st.bind(7, d.visible);
    st.bind(8, 0);
    st.bind(9, 0);
    st.bind(10, secs(d.createTime));
    st.bind(11, secs(d.updateTime));
    st.exec();
  }
  {
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO words (id, america_pronounce, british_pronounce, popularity, "
                         "short_desc, short_desc_cn, spell, embedding1bit, create_time, update_time) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?)");
    for (const auto& w : *res.words) {
      const auto blob = base64::decode(*w.embedding1bit);
      st.bind(1, w.id);
      text(st, 2, w.americaPronounce);
      text(st, 3, w.britishPronounce);
      st.bind(4, static_cast<std::int64_t>(w.popularity));
      text(st, 5, w.shortDesc);
      text(st, 6, w.shortDescCn);
      st.bind(7, w.spell);
      st.bind(8, blob->data(), static_cast<int>(blob->size()));
      st.bind(9, secs(w.createTime));
      st.bind(10, secs(w.updateTime));
      st.exec();
      st.reset();
    }
  }
  {
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) "
                         "VALUES (?,?,?,?,?,?)");
    for (const auto& r : *res.dictWords) {
      st.bind(1, r.dictId);
      st.bind(2, r.wordId);
      st.bind(3, static_cast<std::int64_t>(r.seq));
      st.bind(4, static_cast<std::int64_t>(r.unit));
      st.bind(5, secs(r.createTime));
      st.bind(6, secs(r.updateTime));
      st.exec();
      st.reset();
    }
  }
  {
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO meaning_items (id, word_id, dict_id, ci_xing, meaning, popularity, "
                         "popularity_percent, create_time, owner_id, update_time) VALUES (?,?,?,?,?,?,?,?,?,?)");
    for (const auto& m : *res.meaningItems) {
      st.bind(1, m.id);
      st.bind(2, m.wordId);
      text(st, 3, m.dictId);
      st.bind(4, m.ciXing);
      st.bind(5, m.meaning);
      st.bind(6, static_cast<std::int64_t>(m.popularity));
      st.bind(7, static_cast<std::int64_t>(m.popularityPercent.value_or(0)));
      st.bind(8, secs(m.createTime));
      st.bind(9, m.ownerId.value_or(""));
      st.bind(10, secs(m.updateTime));
      st.exec();
      st.reset();
    }
  }
  {
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO sentences (id, english, chinese, english_digest, the_type, "
                         "hand_count, foot_count, author_id, owner_id, meaning_item_id, word_meaning, create_time, "
                         "update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const auto& s : *res.sentences) {
      st.bind(1, s.id);
      st.bind(2, s.english);
      st.bind(3, s.chinese);
      st.bind(4, s.englishDigest);
      st.bind(5, s.theType);
      st.bind(6, static_cast<std::int64_t>(s.handCount));
      st.bind(7, static_cast<std::int64_t>(s.footCount));
      st.bind(8, s.authorId.value_or(""));
      st.bind(9, s.ownerId.value_or(""));
      st.bind(10, s.meaningItemId);
      st.bind(11, s.wordMeaning);
      st.bind(12, secs(s.createTime));
      st.bind(13, secs(s.updateTime));
      st.exec();
      st.reset();
    }
  }
  tx.commit();
}

void BM_ImportGzipResource(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = f.freshDb();
    const std::string file = f.freshResource();
    state.ResumeTiming();
    importOnce(db, file);
  }
}
BENCHMARK(BM_ImportGzipResource)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BarePreparedStatementsFloor(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = f.freshDb();
    state.ResumeTiming();
    insertBare(db, f.decoded);
  }
}
BENCHMARK(BM_BarePreparedStatementsFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the download

// Serves the resource on the system books' endpoint, with its length, from a thread of its own.
struct ResourceServer {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  explicit ResourceServer(const std::string& body) {
    server.Get("/res/getSysDictResById.do", [&body](const httplib::Request&, httplib::Response& r) {
      r.set_content(body, "application/octet-stream");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~ResourceServer() {
    server.stop();
    thread.join();
  }
};

// The longest wait between two turns of the main loop while it runs: a 1 ms timer's late arrivals.
using bench::LoopGapMeter;

struct DownloadRig {
  ResourceServer server{fixture().packed};
  std::shared_ptr<HttpClient> http =
      HttpClient::create({.baseUrl = "http://127.0.0.1:" + std::to_string(server.port)});
  std::shared_ptr<MyDatabase> db;
  std::string dbPath;
  std::string tempDir = fixture().dir + "/tmp";

  DownloadRig() {
    fs::create_directories(tempDir);
    engine::runUntilComplete(DictImportWorker::instance().ensureStarted());
  }
  // A fresh empty database for the next fetch.
  void reset() {
    if (db) db->close();
    dbPath = fixture().freshDb();
    db = std::make_shared<MyDatabase>(MyDatabase::fileOpener(dbPath));
    engine::runUntilComplete(db->connection());
  }
  DictDownloadCollaborators collaborators() {
    return {
        .currentUserId = [] { return std::optional<std::string>(); },
        .database = [this] { return db; },
        .http = [this] { return http; },
        .dbFilePath = [this]() -> Task<std::string> { co_return dbPath; },
        .temporaryDir = [this] { return tempDir; },
        .nowMs = [] { return static_cast<std::int64_t>(g_get_real_time() / 1000); },
        .worker = &DictImportWorker::instance(),
        .sync = &ThrottledDbSyncService::instance(),
        .wordBo = nullptr,  // the book is not derived
        .endOfFrame = []() -> Task<void> { co_await engine::delay(std::chrono::milliseconds(0)); },
        .reportNetworkError =
            [](std::exception_ptr e, const std::string& scene, bool) {
              try {
                std::rethrow_exception(e);
              } catch (const std::exception& x) {
                std::fprintf(stderr, "%s: %s\n", scene.c_str(), x.what());
              }
            },
    };
  }
  // One fetch; its main-loop gap in ms.
  double fetch() {
    DictVo book;
    book.id = kDictId;
    LoopGapMeter meter;
    const bool done =
        engine::runUntilComplete(downloadADict(book, [](double) {}, collaborators()), std::chrono::minutes(5));
    if (!done) {
      std::fprintf(stderr, "download did not finish\n");
      std::abort();
    }
    return meter.worstMs();
  }
};

DownloadRig& downloadRig() {
  static DownloadRig rig;
  return rig;
}

void BM_DownloadADict(benchmark::State& state) {
  auto& rig = downloadRig();
  double worstGap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
    worstGap = std::max(worstGap, rig.fetch());
  }
  state.counters["worst_loop_gap_ms"] = worstGap;
}
BENCHMARK(BM_DownloadADict)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// A line of /proc/self/status in kB.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return -1;
}

// In a fresh process: the resident memory the import adds at its peak, in kB.
int importOnceMeasured(const std::string& db, const std::string& file) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the current size
  const long before = statusKb("VmRSS:");
  importOnce(db, file);
  const long peak = statusKb("VmHWM:");
  std::printf("%ld\n", peak - before);
  return 0;
}

void printSummary() {
  auto& f = fixture();
  std::string db, file;
  const double importMs = medianMs([&] { db = f.freshDb(); file = f.freshResource(); }, [&] { importOnce(db, file); });
  const double floorMs = medianMs([&] { db = f.freshDb(); }, [&] { insertBare(db, f.decoded); });
  // The floor that starts where the import starts: the same gzip file read and decoded, then inserted.
  const double floorFromFileMs = medianMs([&] { db = f.freshDb(); }, [&] {
    insertBare(db, decodeDictResource(dictResourceText(files::readFile(f.gzipFile))));
  });
  std::string packed;
  const double decodeMs = medianMs([&] { packed = files::readFile(f.gzipFile); },
                                   [&] { benchmark::DoNotOptimize(decodeDictResource(dictResourceText(std::move(packed)))); });

  auto& rig = downloadRig();
  double idleGap = 0;
  {
    // The floor: the same meter over an idle loop for a second, what the machine's scheduling adds.
    LoopGapMeter meter;
    engine::iterateFor(std::chrono::seconds(1));
    idleGap = meter.worstMs();
  }
  double worstGap = 0;
  const double downloadMs = medianMs([&] { rig.reset(); }, [&] { worstGap = std::max(worstGap, rig.fetch()); });

  db = f.freshDb();
  file = f.freshResource();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "'" + self + "' --import-once '" + db + "' '" + file + "'";
  long peakKb = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%ld", &peakKb) != 1) peakKb = -1;
    pclose(p);
  }
  const double plainMb = static_cast<double>(f.plainBytes) / (1024 * 1024);
  const double gzipMb = static_cast<double>(fs::file_size(f.gzipFile)) / (1024 * 1024);
  std::printf("\nresource: %d words, %d meanings, %d sentences; %.1f MB plain, %.1f MB gzip\n", kShape.words,
              kShape.words * kShape.meaningsPerWord, kShape.words * kShape.sentencesPerWord, plainMb, gzipMb);
  std::printf("import (gzip file to committed rows): %.0f ms median of 5\n", importMs);
  std::printf("  of which decoding (gunzip, UTF-8 check, DictRes): %.0f ms median of 5\n", decodeMs);
  std::printf("floor (bare prepared statements, one transaction): %.0f ms median of 5\n", floorMs);
  std::printf("floor with its resource read from the same file (read, gunzip, decode, bare inserts): %.0f ms median of 5\n",
              floorFromFileMs);
  const double ratio = importMs / floorFromFileMs;
  std::printf("ratio import / floor from the same file: %.2f (budget 1.5: %s); import / bare inserts alone: %.2f\n", ratio,
              ratio <= 1.5 ? "held" : "NOT held", importMs / floorMs);
  std::printf("download (loopback, gzip, %.1f MB) and import by the worker: %.0f ms median of 5 = %.2f x the import "
              "(goal: at most 1.2)\n",
              gzipMb, downloadMs, downloadMs / importMs);
  std::printf("  longest main-loop gap during those 5: %.1f ms (goal: at most 16); on an idle loop for 1 s: %.1f ms\n",
              worstGap, idleGap);
  const double memoryRatio = (peakKb / 1024.0) / plainMb;
  std::printf("peak memory added by one import: %.1f MB = %.2f x the plain resource (budget 3: %s)\n",
              peakKb / 1024.0, memoryRatio, peakKb >= 0 && memoryRatio <= 3 ? "held" : "NOT held");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--import-once") return importOnceMeasured(argv[2], argv[3]);
  return vokra::bench::runBenchmarksThen(argc, argv, printSummary);
}
