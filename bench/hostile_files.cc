// Hostile input files against the readers that take them: a workbook whose 100,000 rows each name
// only column XFD, a workbook with one 60 MB shared string shown by 2,000 cells, a workbook of a few
// hundred kilobytes whose sheet and shared strings each inflate to 64 MiB of XML, 10,000 rows of one
// spelling through the Excel parser, and a dictionary resource that gzip packs from 5 GB into 5 MB.
// Goals: each read or refused within 5 s and 300 MiB (the resource: under its cap plus 100 MiB).
//
// `--once <case>` runs one case in this process and prints what it gave, for /usr/bin/time -v under
// an address-space cap (ulimit -v); cases: xfd, shared, expanded, duplicates, bomb. `--write expanded
// <file>` saves that workbook and `--read <file>` reads any workbook, so that the peak of a read is the
// read's alone, not that of building the workbook.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/services/dict_import/dict_import_job.h"
#include "app/services/formats/excel_import_parser.h"
#include "app/services/formats/xlsx_reader.h"
#include "app/util/files.h"
#include "app/util/gzip.h"
#include "engine/async/run_loop.h"
#include "tests/support/zip_builder.h"

namespace {

using namespace vokra;
namespace fs = std::filesystem;

std::string xfdWorkbook() {
  std::string data;
  data.reserve(100000 * 64);
  for (int r = 1; r <= 100000; ++r)
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c></row>";
  return test::makeXlsx({{"S", data, ""}});
}

std::string sharedStringWorkbook() {
  std::string row = "<row>";
  for (int i = 0; i < 2000; ++i) row += R"(<c t="s"><v>0</v></c>)";
  row += "</row>";
  return test::makeXlsx({{"S", row, ""}}, "<si><t>" + std::string(60u << 20, 'a') + "</t></si>");
}

// Millions of shared strings and cells, each part just under the part cap once inflated.
std::string expandedWorkbook() {
  const auto repeated = [](const std::string& unit) {
    std::string part;
    part.reserve(64u << 20);
    while (part.size() + unit.size() < (64u << 20) - 4096) part += unit;
    return part;
  };
  std::string row = "<row>";
  for (int i = 0; i < 100; ++i) row += R"(<c t="s"><v>0</v></c>)";
  return test::makeXlsx({{"S", repeated(row + "</row>"), ""}}, repeated("<si><t>x</t></si>"));
}

SheetRows duplicateRows() {
  SheetRows rows;
  for (int i = 0; i < 10000; ++i) rows.push_back({"apple", "释义" + std::to_string(i) + "；义项"});
  return rows;
}

// What a read gave: its rows, or the refusal.
std::string outcomeOf(const std::string& bytes) {
  try {
    return std::to_string(XlsxReader::read(bytes).rows.size()) + " rows";
  } catch (const XlsxFormatError& e) {
    return std::string("refused: ") + e.what();
  }
}

std::string bombImport() {
  const fs::path dir = fs::temp_directory_path() / ("vokra-bomb-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "resource.json.gz").string();
  std::string packed;
  {
    // 5 GB of one byte, deflated in pieces: the stream of one member, about 5 MB.
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
    const std::string piece(64u << 20, ' ');
    std::string out;
    char buf[1 << 16];
    for (int i = 0; i < 80; ++i) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      zs.avail_in = static_cast<uInt>(piece.size());
      const int flush = i == 79 ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        deflate(&zs, flush);
        out.append(buf, sizeof buf - zs.avail_out);
      } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    packed = std::move(out);
  }
  files::writeFileAtomically(file, packed);
  const std::string db = (dir / "db.sqlite").string();
  std::string last;
  const auto started = std::chrono::steady_clock::now();
  engine::runUntilComplete(runDictImport(db, file, [&](DictImportMessage m) {
    if (m.ends()) last = m.type == DictImportMessage::Type::done ? "done" : "error: " + m.message;
  }), std::chrono::seconds(60));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  fs::remove_all(dir);
  return std::to_string(packed.size() >> 10) + " KB gzip: " + last + " (the import alone " + std::to_string(ms.count()) +
         " ms)";
}

void BM_ReadXfdRows(benchmark::State& state) {
  const std::string bytes = xfdWorkbook();
  for (auto _ : state) benchmark::DoNotOptimize(outcomeOf(bytes));
  state.counters["workbookKB"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(BM_ReadXfdRows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadSharedStringInEveryCell(benchmark::State& state) {
  const std::string bytes = sharedStringWorkbook();
  for (auto _ : state) benchmark::DoNotOptimize(outcomeOf(bytes));
  state.counters["workbookKB"] = static_cast<double>(bytes.size()) / 1024;
}
BENCHMARK(BM_ReadSharedStringInEveryCell)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ParseTenThousandDuplicates(benchmark::State& state) {
  const SheetRows rows = duplicateRows();
  for (auto _ : state) benchmark::DoNotOptimize(ExcelRowParser::parse(rows, {0, 1, {}, {}, {}}));
}
BENCHMARK(BM_ParseTenThousandDuplicates)->Unit(benchmark::kMillisecond);

int once(const std::string& which) {
  const auto started = std::chrono::steady_clock::now();
  std::string what;
  if (which == "xfd") {
    const std::string bytes = xfdWorkbook();
    what = std::to_string(bytes.size() / 1024) + " KB workbook: " + outcomeOf(bytes);
  } else if (which == "shared") {
    const std::string bytes = sharedStringWorkbook();
    what = std::to_string(bytes.size() / 1024) + " KB workbook: " + outcomeOf(bytes);
  } else if (which == "expanded") {
    const std::string bytes = expandedWorkbook();
    what = std::to_string(bytes.size() / 1024) + " KB workbook: " + outcomeOf(bytes);
  } else if (which == "duplicates") {
    const auto entries = ExcelRowParser::parse(duplicateRows(), {0, 1, {}, {}, {}});
    what = std::to_string(entries.size()) + " entries, merged meaning " + std::to_string(entries[0].meaning.size()) +
           " bytes";
  } else if (which == "bomb") {
    what = bombImport();
  } else {
    std::fprintf(stderr, "unknown case %s\n", which.c_str());
    return 2;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::printf("%s: %s in %lld ms\n", which.c_str(), what.c_str(), static_cast<long long>(ms.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--once") return once(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "--write" && std::string(argv[2]) == "expanded") {
    files::writeFileAtomically(argv[3], expandedWorkbook());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--read") {
    const auto started = std::chrono::steady_clock::now();
    const std::string what = outcomeOf(files::readFile(argv[2]));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("%s: %s in %lld ms\n", argv[2], what.c_str(), static_cast<long long>(ms.count()));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
