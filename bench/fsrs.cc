// One scheduling step of a grade: a review some days after the last one, and a further grade on the
// same business day. Each iteration is one step; the figure is the time per step.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/services/study/study_track.h"
#include "app/util/fsrs/fsrs.h"

namespace {

using namespace vokra;

// A review 1 to 30 days later, with every grade, so that no result repeats between iterations.
void BM_FsrsNextReview(benchmark::State& state) {
  const FSRS fsrs;
  const FSRSItem start = fsrs.init(FsrsRating::good);
  std::int64_t t = 0;
  int g = 0;
  for (auto _ : state) {
    t = t % 30 + 1;
    g = g % 4 + 1;
    FSRSItem item = start;
    benchmark::DoNotOptimize(item);
    benchmark::DoNotOptimize(t);
    const FSRSItem next = fsrs.next(item, static_cast<FsrsRating>(g), t);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_FsrsNextReview);

// The same-day step over the four grades (two of them keep the state, two take the short-term step).
void BM_SameDayStep(benchmark::State& state) {
  const FSRSItem start = FSRS().init(FsrsRating::good);
  int g = 0;
  for (auto _ : state) {
    g = g % 4 + 1;
    FSRSItem item = start;
    benchmark::DoNotOptimize(item);
    const FSRSItem next = StudyTrack::sameDayStep(item, static_cast<FsrsRating>(g), std::nullopt);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_SameDayStep);

}  // namespace

BENCHMARK_MAIN();
