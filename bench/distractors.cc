// The two distractors of one choice question, per call, on a database file of 30,000 and of 100,000
// words (each with one common meaning): a learner with a book of 20,000 words and 1,000 learning
// words, and a fresh learner without either, whose pool comes from the count and the random-offset
// read of the words table. The look-alike strategy finds no similar-words rows and walks the
// alphabetical neighbours. getWord has 5 ms for everything; the distractors' share is 3 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/services/study/distractor/distractor_strategy_factory.h"
#include "app/services/word/word_bo.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);
constexpr int kBookWords = 20000;
constexpr int kLearningWords = 1000;
constexpr int kTodayWords = 40;

// Distinct made-up spellings: consonant-vowel syllables of the index in base 105.
std::string spellOf(std::size_t i) {
  static const char* consonants = "bcdfghjklmnprstvwxyz";
  static const char* vowels = "aeiou";
  std::string out;
  do {
    const std::size_t s = i % 105;
    out += consonants[s % 20];
    out += vowels[(s / 20) % 5];
    if (s >= 100) out += 'q';
    i /= 105;
  } while (i);
  return out;
}

struct Library : bench::BenchDb {
  explicit Library(int words) {
    std::vector<Word> rows;
    std::vector<MeaningItem> meanings;
    std::vector<DictWord> bookWords;
    std::vector<LearningWord> learning;
    for (int i = 0; i < words; ++i) {
      const std::string id = "w" + std::to_string(i);
      rows.push_back(Word{.id = id, .popularity = i % 5000, .shortDesc = (i % 3 ? "n. 义" : "v. 义") + std::to_string(i),
                          .spell = spellOf(static_cast<std::size_t>(i)), .createTime = kT, .updateTime = kT});
      meanings.push_back(MeaningItem{.id = "m" + id, .wordId = id, .dictId = "0", .ciXing = i % 3 ? "n." : "v.",
                                     .meaning = "义" + std::to_string(i), .popularity = 1, .createTime = kT,
                                     .updateTime = kT});
      if (i < kBookWords) {
        bookWords.push_back(DictWord{.dictId = "book", .wordId = id, .seq = i, .createTime = kT, .updateTime = kT});
      }
      if (i < kLearningWords) {
        learning.push_back(LearningWord{.userId = "u1", .wordId = id, .addDay = 1,
                                        .addTime = DateTime::fromMillisecondsSinceEpoch(1714523400000 + i * 1000),
                                        .learningOrder = i, .batchId = i < kTodayWords ? 1 : 0,
                                        .isTodayNewWord = false, .learnedTimes = 1, .createTime = kT,
                                        .updateTime = kT});
      }
    }
    db->words().insertAll(rows, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    db->dicts().insert(Dict{.id = "book", .isReady = true, .isShared = false, .name = "book", .wordCount = kBookWords,
                            .visible = true, .createTime = kT, .updateTime = kT});
    db->dictWords().insertAll(bookWords, db::InsertMode::insertOrReplace);
    db->learningDicts().insert(LearningDict{.userId = "u1", .dictId = "book", .isPrivileged = false,
                                            .fetchMastered = false, .createTime = kT, .updateTime = kT});
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    today.assign(learning.begin(), learning.begin() + kTodayWords);
    bo = std::make_unique<WordBo>(WordSources{.database = [this] { return db; }});
  }
  ~Library() {
    bo.reset();
  }
  std::unique_ptr<WordBo> bo;
  std::vector<LearningWord> today;
};

Library& library(int words) {
  static std::map<int, std::unique_ptr<Library>> libraries;
  auto& l = libraries[words];
  if (!l) l = std::make_unique<Library>(words);
  return *l;
}

// Arguments: words in the table, 0 learning words / 1 look-alikes, 0 the learner / 1 a fresh learner.
void BM_Distractors(benchmark::State& state) {
  auto& l = library(static_cast<int>(state.range(0)));
  const bool shape = state.range(1) == 1;
  const bool fresh = state.range(2) == 1;
  state.SetLabel(std::string(shape ? "ShapeSimilar" : "RecentlyLearned") + (fresh ? ", fresh learner" : ""));
  const DistractorCollaborators c{.words = [&l]() -> WordBo& { return *l.bo; },
                                  .random = std::make_shared<DistractorRandom>(42)};
  const std::vector<std::string> track = {"En2Ch", "Ch2En", "List"};
  std::size_t i = 0;
  std::size_t offered = 0;
  for (auto _ : state) {
    // A different target each call, from today's plan (or anywhere for the fresh learner).
    const std::string target = "w" + std::to_string(fresh ? (i * 7919) % state.range(0) : i % kTodayWords);
    ++i;
    const LearningWord word{.userId = fresh ? "fresh" : "u1", .wordId = target};
    const std::vector<MeaningItemVo> meanings = {MeaningItemVo{.id = "m" + target, .ciXing = "n.", .meaning = "x"}};
    auto strategy = DistractorStrategyFactory::getStrategy(shape ? "ShapeSimilar" : "RecentlyLearned", c);
    auto words = engine::runUntilComplete(
        strategy->getTwoOtherWords(*l.db, 0, meanings, word, fresh ? std::vector<LearningWord>{} : l.today, track));
    offered += words.size();
    benchmark::DoNotOptimize(words);
  }
  state.counters["offered"] = benchmark::Counter(static_cast<double>(offered), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Distractors)
    ->ArgsProduct({{30000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
