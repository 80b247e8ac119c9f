// One check-in poster painted into a PNG at three times its size (810 × 1440), as a share channel
// does before it hands the file on: the painting, the QR code and the PNG encoding, per theme.
// Budget: 150 ms a poster.

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "app/page/finish/daka_poster.h"

namespace {

using namespace vokra;

void BM_PosterToPng(benchmark::State& st) {
  const auto theme = kPosterThemes[static_cast<std::size_t>(st.range(0))];
  const PosterData data{.name = "学习者", .streakDays = 365, .wordsPerDay = 30, .dakaRatioPercent = 98,
                        .masteredWords = 1234567, .dateText = "2025.12.07"};
  const std::tm today = posterToday();
  const std::string path = std::string(VOKRA_BENCH_DIR) + "/poster_render.png";
  for (auto _ : st) {
    if (!writeDakaPosterPng(path, data, theme, 3.0, today, "http://127.0.0.1:8080/app")) {
      st.SkipWithError("the poster could not be written");
      return;
    }
  }
  st.SetLabel(posterThemeConfig(theme).name);
}
BENCHMARK(BM_PosterToPng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
