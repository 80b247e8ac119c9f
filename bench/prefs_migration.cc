// The first start over a legacy settings file of 300,000 keys: opening the store, migrating every
// entry and writing the store file, all before the first window.
//
// Besides the Google Benchmark run, the program prints the median wall time of three starts
// (goal: under 2 s).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/prefs.h"
#include "app/util/app_dirs.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
namespace fs = std::filesystem;

constexpr int kKeys = 300'000;

// Texts, integers, reals, booleans, lists of texts and small objects, as earlier versions kept them.
std::string legacyText() {
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) {
    const std::string n = std::to_string(i);
    text += (i ? ",\n\"key_" : "\"key_") + n + "\": ";
    switch (i % 6) {
      case 0: text += "\"value " + n + "\""; break;
      case 1: text += n; break;
      case 2: text += n + ".25"; break;
      case 3: text += i % 2 ? "true" : "false"; break;
      case 4: text += "[\"a\", \"b" + n + "\"]"; break;
      default: text += "{\"day\": " + n + ", \"words\": [1, 2, 3]}"; break;
    }
  }
  return text + "}\n";
}

struct LegacyHome {
  LegacyHome() {
    std::string tmpl = (fs::temp_directory_path() / "vokra-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    fs::create_directories(AppDirs::documents());
    std::ofstream(AppDirs::documents() + "/" + Prefs::kLegacyFileName) << legacyText();
  }
  ~LegacyHome() { fs::remove_all(dir); }

  // A first start: no store file yet, so the migration runs.
  double firstStartMs() {
    engine::runUntilComplete(Prefs::closeForTesting(), std::chrono::seconds(60));
    fs::remove(Prefs::filePath());
    const auto start = std::chrono::steady_clock::now();
    engine::runUntilComplete(Prefs::init(), std::chrono::seconds(600));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (Prefs::read<bool>(Prefs::kLegacyMigrated) != true || !Prefs::read<std::string>("key_299999")) std::abort();
    return ms;
  }

  std::string dir;
};

LegacyHome& home() {
  static LegacyHome h;
  return h;
}

void BM_FirstStartWithLegacyFile(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(home().firstStartMs() / 1000);
}
BENCHMARK(BM_FirstStartWithLegacyFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::vector<double> ms;
  for (int i = 0; i < 3; ++i) ms.push_back(home().firstStartMs());
  std::sort(ms.begin(), ms.end());
  std::printf("first start migrating %d legacy keys: median %.0f ms (goal < 2000 ms)\n", kKeys, ms[1]);
  return 0;
}
