// Merging 20,000 local and 20,000 server change entries of one learner, half of them about records
// both sides changed, then putting both results in execution order: what a user-data sync does
// between downloading the server's changes and writing them.
//
// Besides the Google Benchmark run, the program prints the median wall time of merge plus order
// (goal: at most 100 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/services/sync/change_merge.h"

namespace {

using namespace vokra;

constexpr int kPerSide = 20000;
constexpr std::int64_t kBaseUs = 1700000000LL * 1000000;

const std::array<const char*, 8> kTables = {"learningWords", "learningLogs", "userWrongWords", "dakas",
                                            "userStudyDailyStats", "bookMarks", "dictWords", "dicts"};
const std::array<const char*, 3> kOps = {"INSERT", "UPDATE", "DELETE"};

struct Sides {
  std::vector<ChangeEntry> local;
  std::vector<ChangeEntry> remote;
};

// Records 0 .. kPerSide/2 - 1 are changed on both sides, the rest on one side only. Local times are
// whole seconds, the server's carry milliseconds.
Sides makeSides() {
  std::mt19937 rng(68);
  Sides s;
  auto entry = [&](const std::string& prefix, int i, int record, bool whole) {
    const std::int64_t us = kBaseUs + static_cast<std::int64_t>(rng() % 86400000) * 1000;
    const std::int64_t at = whole ? us / 1000000 * 1000000 : us;
    return ChangeEntry{.id = prefix + std::to_string(i),
                       .userId = "u1",
                       .version = 7,
                       .operate = kOps[rng() % kOps.size()],
                       .tblName = kTables[record % kTables.size()],
                       .recordId = "r" + std::to_string(record),
                       .record = R"({"id":"r)" + std::to_string(record) + R"(","userId":"u1"})",
                       .createTime = DateTime::fromMicrosecondsSinceEpoch(at, true),
                       .updateTime = DateTime::fromMicrosecondsSinceEpoch(at, true)};
  };
  for (int i = 0; i < kPerSide; ++i) {
    const bool shared = i < kPerSide / 2;
    s.local.push_back(entry("l", i, i, true));
    s.remote.push_back(entry("s", i, shared ? i : kPerSide + i, false));
  }
  // The change log is read oldest first.
  std::stable_sort(s.local.begin(), s.local.end(),
                   [](const ChangeEntry& a, const ChangeEntry& b) { return a.createTime < b.createTime; });
  return s;
}

std::vector<ChangeEntryPtr> pointersOf(const std::vector<ChangeEntry>& entries) {
  std::vector<ChangeEntryPtr> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(std::make_shared<ChangeEntry>(e));
  return out;
}

// Merge, then order both results; the entries are fresh copies each time (the merge rewrites them).
std::size_t mergeAndOrder(const Sides& s) {
  MergedChanges merged = mergeChanges(pointersOf(s.local), pointersOf(s.remote));
  sortByExecutionOrder(merged.upload);
  sortByExecutionOrder(merged.apply);
  return merged.upload.size() + merged.apply.size();
}

void BM_MergeAndOrder(benchmark::State& state) {
  static const Sides sides = makeSides();
  std::size_t kept = 0;
  for (auto _ : state) {
    kept = mergeAndOrder(sides);
    benchmark::DoNotOptimize(kept);
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_MergeAndOrder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Sides sides = makeSides();
  std::vector<double> ms;
  std::size_t kept = 0;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    kept = mergeAndOrder(sides);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // Every record of one side only survives; each shared one keeps at least one entry.
  if (kept < static_cast<std::size_t>(kPerSide)) std::abort();
  std::printf("merge + order of %d local and %d server entries (%d shared records): median %.1f ms "
              "(goal <= 100 ms), %zu entries kept\n",
              kPerSide, kPerSide, kPerSide / 2, ms[ms.size() / 2], kept);
  return 0;
}
