// Answer matching: loading the two generated tables, and one judging pass of a Chinese answer against a
// word of 10 merged meaning items, cold (no readings cached) and warm (the word's cache and the
// character cache filled), for answers of 2 to 20 characters.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/util/logger.h"
#include "app/util/matching/word_util.h"
#include "app/util/phoneme/phoneme_dictionary.h"
#include "app/util/pinyin/pinyin.h"
#include "app/util/pinyin/pinyin_readings.h"
#include "app/util/scheduler.h"
#include "app/util/text.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

std::string asset(const char* name) { return std::string(VOKRA_BUNDLE_DIR) + "/assets/" + name; }

const std::vector<std::string> kMeanings = {
    "跑；奔跑", "运行；运转", "经营；管理", "竞选", "流动；流淌", "连续；连续上演", "（口）逃跑",
    "趋势；趋向", "一段路程；旅程", "[棒球]得分",
};

// A spoken-style answer that names none of the meanings, so every part is aligned.
std::string answerOf(int characters) {
  const std::u32string pool = U"我觉得这个词的意思应该是在路上慢慢地走过去然后回家吃饭";
  std::string out;
  for (int i = 0; i < characters; ++i) text::appendUtf8(out, pool[static_cast<std::size_t>(i) % pool.size()]);
  return out;
}

void BM_ReadingsLoadWithPrewarm(benchmark::State& state) {
  for (auto _ : state) {
    PinyinReadings::install(PinyinReadings::fromFile(asset(PinyinReadings::kAssetName)));
    prewarmPinyin();
  }
}
BENCHMARK(BM_ReadingsLoadWithPrewarm)->Unit(benchmark::kMillisecond);

void BM_PhonemeDictionaryLoad(benchmark::State& state) {
  Logger log(false);
  for (auto _ : state) {
    PhonemeDictionary dictionary(PhonemeDictionary::fileLoader(asset("cmudict.pho")), Scheduler::mainLoop(), log);
    engine::runUntilComplete(dictionary.load());
    if (!dictionary.isReady()) state.SkipWithError("the phoneme dictionary did not load");
  }
}
BENCHMARK(BM_PhonemeDictionaryLoad)->Unit(benchmark::kMillisecond);

void judge(benchmark::State& state, bool warm) {
  const auto readings = PinyinReadings::fromFile(asset(PinyinReadings::kAssetName));
  PinyinReadings::install(readings);
  const std::vector<std::string> answers{answerOf(static_cast<int>(state.range(0)))};
  PinyinCache cache;
  for (auto _ : state) {
    if (!warm) {
      state.PauseTiming();
      PinyinReadings::install(readings);  // empties the character cache
      cache.clear();
      state.ResumeTiming();
    }
    std::vector<MeaningPartAddress> matched;
    benchmark::DoNotOptimize(matchInputChineseWithMeaningItems("run", kMeanings, matched, &cache, answers));
  }
}

void BM_JudgeCold(benchmark::State& state) { judge(state, false); }
void BM_JudgeWarm(benchmark::State& state) { judge(state, true); }
BENCHMARK(BM_JudgeCold)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JudgeWarm)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
