// The word detail screen's load in a dictionary of 50,000 words, each with two common meanings and a
// 2048-bit embedding: a word that needs a re-read (10 similar words, 3 roots, a core image) from the
// entry to its first complete state, on the main loop (budget 100 ms); and the nearest-word search over
// the 50,000 embeddings on the worker (budget 10 ms).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/db/tables/cigens.h"
#include "app/db/tables/images.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/word_relations.h"
#include "app/db/tables/words.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_detail/word_detail_page_state.h"
#include "bench/support/bench_db.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr std::size_t kWords = 50000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Discards each callback and returns an empty handle, so delayed work of the page does not run and
// cannot disturb the timings.
class NoScheduler final : public Scheduler {
 public:
  ScheduledCall callAfter(std::chrono::milliseconds, std::function<void()>) override { return {}; }
};

// The filled dictionary, with what a page and the embedding search need. The database comes from
// the base class, so it is open before this constructor's body runs. The callbacks capture this
// object's address, which is why it is kept in one place by dictionary().
struct Dictionary : bench::BenchDb {
  Dictionary() {
    // A fixed seed gives the same embeddings in each run, so results from different runs can be
    // compared.
    std::mt19937 random(7);
    std::vector<Word> words;
    std::vector<MeaningItem> meanings;
    for (std::size_t i = 0; i < kWords; ++i) {
      const std::string id = "w" + std::to_string(i);
      std::vector<std::uint8_t> vector(LocalEmbeddingCache::kVectorBytes);
      // The cast keeps the low 8 bits of each 32-bit draw.
      for (auto& b : vector) b = static_cast<std::uint8_t>(random());
      words.push_back(Word{.id = id,
                           .popularity = static_cast<std::int64_t>(i % 5000),
                           .spell = "word" + std::to_string(i),
                           .embedding1bit = vector,
                           .createTime = kT,
                           .updateTime = kT});
      // Gives each word a noun and a verb meaning, w5-0 and w5-1 for example, which makes 100,000
      // meaning rows.
      for (int k = 0; k < 2; ++k)
        meanings.push_back(MeaningItem{.id = id + "-" + std::to_string(k),
                                       .wordId = id,
                                       .dictId = "0",
                                       .ciXing = k ? "v." : "n.",
                                       .meaning = "义" + std::to_string(i),
                                       .popularity = k,
                                       .createTime = kT,
                                       .updateTime = kT});
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    std::vector<SimilarWord> similar;
    // The ten similar words of w0 are w37, w74 and so on up to w370, with distances 1 to 10.
    for (int k = 1; k <= 10; ++k)
      similar.push_back(SimilarWord{.wordId = "w0",
                                    .similarWordId = "w" + std::to_string(k * 37),
                                    .similarWordSpell = "word" + std::to_string(k * 37),
                                    .distance = k,
                                    .createTime = kT,
                                    .updateTime = kT});
    db->similarWords().insertAll(similar, db::InsertMode::insertOrReplace);
    for (int r = 0; r < 3; ++r) {
      const std::string root = "r" + std::to_string(r);
      db->cigens().insert(Cigen{.id = root,
                                .description = root + "-",
                                .spell = root,
                                .category = "ROOT",
                                .createTime = kT,
                                .updateTime = kT});
      // Spreads 20 words over each root, 101 apart and shifted by the root's number: r0 gets w0,
      // w101 up to w1919, and r1 gets w1, w102 up to w1920. The shift keeps the three sets apart.
      for (int k = 0; k < 20; ++k)
        db->cigenWordLinks().insert(CigenWordLink{.cigenId = root,
                                                  .wordId = "w" + std::to_string(k * 101 + r),
                                                  .theExplain = "",
                                                  .createTime = kT,
                                                  .updateTime = kT});
    }
    // The loop has already linked w0 to r0, at k = 0 and r = 0. This link and the next add r1 and
    // r2, whose own sets start at w1 and w2, so w0 ends with three roots and no link is inserted
    // twice.
    db->cigenWordLinks().insert(
        CigenWordLink{.cigenId = "r1", .wordId = "w0", .theExplain = "", .createTime = kT, .updateTime = kT});
    db->cigenWordLinks().insert(
        CigenWordLink{.cigenId = "r2", .wordId = "w0", .theExplain = "", .createTime = kT, .updateTime = kT});
    // Gives w0 its core image, marked as applicable.
    db->wordCoreImages().insert(WordCoreImage{.id = "c0",
                                              .wordId = "w0",
                                              .word = "word0",
                                              .schemaDesc = "desc",
                                              .isApplicable = true,
                                              .createTime = kT,
                                              .updateTime = kT});
    sources = WordSources{.database = [this] { return db; },
                          .currentUserId = [] { return std::optional<std::string>(); },
                          .databaseError = [](std::exception_ptr, std::string) {}};
    bo = std::make_unique<WordBo>(sources);
    // Runs after the words are inserted, since the cache is filled from the database, and waits
    // for the end so that the search benchmark starts with a loaded cache.
    engine::runUntilComplete(cache.initialize(db), std::chrono::seconds(60));
  }

  // Builds a new set of callbacks for each page. They refer to this object's database, service and
  // scheduler, so a page must not outlive the dictionary. There is no signed-in user, no stored
  // preference is found, and the AI feature is reported as visible.
  WordDetailPageState::Deps deps() {
    return WordDetailPageState::Deps{
        .database = [this] { return db; },
        .wordBo = [this]() -> WordBo& { return *bo; },
        .currentUserId = [] { return std::optional<std::string>(); },
        .isAiFeatureVisible = [] { return true; },
        .readBool = [](const std::string&) { return std::optional<bool>(); },
        .writeString = [](std::string, std::string) -> Task<void> { co_return; },
        .toastInfo = [](const std::string&) {},
        .toastError = [](const std::string&) {},
        .toastSuccess = [](const std::string&) {},
        .push = [](std::string, std::any) {},
        .pushUntilClosed = [](std::string, std::any) -> Task<void> { co_return; },
        .pop = [] {},
        .readyEmbeddingCache = []() -> LocalEmbeddingCache* { return nullptr; },  // not part of the first state
        .playWord = [](StudyAudio*, WordVo) -> Task<void> { co_return; },
        .stopSharedAudioSession = [] {},
        .databaseError = [](std::exception_ptr, std::string) {},
        .uncaughtError = [](std::exception_ptr) {},
        .setClipboard = [](const std::string&) {},
        .now = [] { return kT; },
        .scheduler = &scheduler,
    };
  }

  WordSources sources;
  std::unique_ptr<WordBo> bo;
  LocalEmbeddingCache cache;
  NoScheduler scheduler;
};

// Filled once, on the first call, and shared by both benchmarks. They call it before their timed
// loops, so the filling is not counted.
Dictionary& dictionary() {
  static Dictionary d;
  return d;
}

void BM_LoadToFirstCompleteState(benchmark::State& state) {
  auto& d = dictionary();
  int tabs = 0;
  for (auto _ : state) {
    // Each iteration uses a new page and a new word object, so nothing loaded by an earlier page
    // is carried over in them.
    auto page = std::make_shared<WordDetailPageState>(d.deps());
    auto word = std::make_shared<WordVo>();
    // Only the id and the spelling are set; the rest has to come from the database, which is what
    // the re-read flag below asks for.
    word->id = "w0";
    word->spell = "word0";
    page->enter(WordDetailPageArgs{.word = word, .needReQueryWord = true, .autoPlayWordOnEnter = false});
    // enter() only starts the load. The main loop is then turned until the page reports that it
    // has loaded, for at most 10 seconds.
    engine::iterateUntil([&] { return page->hasLoaded(); }, std::chrono::seconds(10));
    // Read before dispose(), while the page still holds its loaded state.
    tabs = page->calcTabsCount();
    page->dispose();
  }
  // Shows the count from the last iteration. Fewer than the five tabs listed here means that part
  // of the word's data did not arrive.
  state.counters["tabs"] = tabs;  // 详情 意象 形近 同根 AI 助教
}
BENCHMARK(BM_LoadToFirstCompleteState)->Unit(benchmark::kMillisecond);

void BM_FindSimilarWords(benchmark::State& state) {
  auto& d = dictionary();
  std::size_t found = 0;
  for (auto _ : state) {
    // The main loop runs until the result is back, so the time includes the hand-over to the
    // worker and the return, not just the search.
    auto results = engine::runUntilComplete(d.cache.findSimilarWords("w0"));
    found = results.size();
    benchmark::DoNotOptimize(results);
  }
  state.counters["results"] = static_cast<double>(found);
}
BENCHMARK(BM_FindSimilarWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
