// Opening the look-alike list ("形近词"): what the list screen reads on opening a source that is read
// whole (every row with its meanings, then the bookmarked word's position), for a learner whose desk
// book holds 100 words and for one whose desk books hold 30,000, each over a dictionary of 50,000
// words with their common meanings. Every opening starts with a fresh word domain, so the look-alike
// order is worked out anew, as on the first opening after a start. Budget: 300 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/confusable_words.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "bench/support/look_alike_spelling.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kDictionaryWords = 50000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Spellings of 5 to 8 letters over 10 letters, so that look-alikes are common.
std::string lookAlikeSpell(int i) { return bench::lookAlikeSpelling(i, 977u, 5, 4, 10); }

// A dictionary of 50,000 words, each with two common meanings, and one learner per library size:
// "small" studies a book of the first 100 words, "large" three books of 10,000 words each.
struct Library : bench::BenchDb {
  Library() {
    db->users().insert(User{.id = "small", .userName = "small", .createTime = kT, .updateTime = kT});
    db->users().insert(User{.id = "large", .userName = "large", .createTime = kT, .updateTime = kT});
    std::vector<Word> words;
    std::vector<MeaningItem> meanings;
    for (int i = 0; i < kDictionaryWords; ++i) {
      const std::string id = "w" + std::to_string(i);
      words.push_back(Word{.id = id, .popularity = i % 5000, .spell = lookAlikeSpell(i), .createTime = kT,
                           .updateTime = kT});
      if (i % 50 == 7) continue;  // a few words without meanings, as in books imported from a list
      for (int k = 0; k < 2; ++k)
        meanings.push_back(MeaningItem{.id = id + "-" + std::to_string(k), .wordId = id, .dictId = "0",
                                       .ciXing = k ? "v." : "n.", .meaning = "释义" + std::to_string(i),
                                       .popularity = k, .createTime = kT, .updateTime = kT});
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    std::vector<DictWord> links;
    std::vector<LearningWord> learning;
    auto book = [&](const std::string& user, const std::string& id, int first, int count) {
      db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = true, .name = id + ".dict", .wordCount = count,
                              .ownerId = "15118", .visible = true, .createTime = kT, .updateTime = kT});
      db->learningDicts().insert(LearningDict{.userId = user, .dictId = id, .isPrivileged = false,
                                              .fetchMastered = false, .createTime = kT, .updateTime = kT});
      for (int j = 0; j < count; ++j) {
        const std::string word = "w" + std::to_string(first + j);
        links.push_back(DictWord{.dictId = id, .wordId = word, .seq = j + 1, .createTime = kT, .updateTime = kT});
        if (j % 3 == 0)
          learning.push_back(LearningWord{.userId = user, .wordId = word, .addDay = 1, .addTime = kT,
                                          .lastLearningDate = kT.add(std::chrono::seconds(j)), .learningOrder = j,
                                          .state = 2, .isTodayNewWord = false, .learnedTimes = 1,
                                          .createTime = kT, .updateTime = kT});
      }
    };
    book("small", "S", 0, 100);
    for (int k = 0; k < 3; ++k) book("large", "L" + std::to_string(k), k * 10000, 10000);
    db->dictWords().insertAll(links, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
  }

  WordSources sourcesFor(std::string user) {
    return WordSources{.database = [this] { return db; },
                       .currentUserId = [user]() -> std::optional<std::string> { return user; }};
  }
};

Library& library() {
  static Library l;
  return l;
}

bench::Budget& openBudget() {
  static bench::Budget b("the look-alike list opened, rows and bookmark position", 300);
  return b;
}

// Argument: 0 the 100-word library, 1 the 30,000-word one.
void BM_OpenConfusableList(benchmark::State& state) {
  auto& l = library();
  const bool large = state.range(0) == 1;
  const std::string user = large ? "large" : "small";
  state.SetLabel(large ? "30,000 words" : "100 words");
  std::size_t rows = 0;
  int position = -1;
  for (auto _ : state) {
    state.PauseTiming();
    auto bo = std::make_unique<WordBo>(l.sourcesFor(user));
    ConfusableWordsProvider source({.wordBo = [&bo]() -> WordBo& { return *bo; },
                                    .userId = [user]() -> std::optional<std::string> { return user; },
                                    .requestSync = [] {}});
    state.ResumeTiming();
    openBudget().time(large ? "30,000-word library" : "100-word library", [&] {
      const auto page = engine::runUntilComplete(source.getAPageOfWords(0, 999999), std::chrono::minutes(5));
      rows = page.rows.size();
      position = engine::runUntilComplete(source.getWordIndex(rows ? page.rows.back()->word->spell : std::string()));
    });
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["position"] = position;
}
BENCHMARK(BM_OpenConfusableList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarksThen(argc, argv, [] { openBudget().print(); });
}
