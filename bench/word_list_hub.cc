// The word-list hub of a learner with 30,000 words in study from five desk books of 10,000 words each
// (neighbouring books share a fifth of their words, a tenth of the studied words mastered, some wrong
// answers and word roots): one hub load is the eleven list counts plus the desk (its three counts over
// all books and the five books' card counts), as the hub and its desk read them whenever the hub is
// shown or reloads. The first load after a start shows without the look-alike and root-family counts,
// which it fills in once their groups are worked out; later loads find them cached. The "停学" check asks which of a book's words would be left without a desk book, for a
// learner with 10,000 words in study.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/db.h"
#include "app/services/word/confusable_sort.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_lists/desk_data.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "bench/support/look_alike_spelling.h"
#include "bench/support/summary_main.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kBooks = 5;
constexpr int kBookWords = 10000;
constexpr int kStride = 8000;  // book k holds words [k * 8000, k * 8000 + 10000)
constexpr int kWords = (kBooks - 1) * kStride + kBookWords;
constexpr int kHubLearning = 30000;
constexpr int kStopLearning = 10000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Spellings of 5 to 9 letters over 12 letters: look-alikes occur.
std::string spellOf(int i) { return bench::lookAlikeSpelling(i, 12345u, 5, 5, 12); }

std::string bookId(int k) { return "B" + std::to_string(k); }

struct Hub : bench::BenchDb {
  Hub() {
    for (const char* u : {"u", "v"})
      db->users().insert(User{.id = u, .userName = u, .createTime = kT, .updateTime = kT});
    std::vector<Word> words;
    for (int i = 0; i < kWords; ++i)
      words.push_back(Word{.id = "w" + std::to_string(i), .popularity = i % 5000, .spell = spellOf(i),
                           .createTime = kT, .updateTime = kT});
    db->words().insertAll(words, db::InsertMode::insertOrReplace);

    std::vector<DictWord> links;
    for (int k = 0; k < kBooks; ++k) {
      db->dicts().insert(Dict{.id = bookId(k), .isReady = true, .isShared = true, .name = "书" + std::to_string(k) + ".dict",
                              .wordCount = kBookWords, .ownerId = "15118", .visible = true, .createTime = kT,
                              .updateTime = kT});
      for (int j = 0; j < kBookWords; ++j)
        links.push_back(DictWord{.dictId = bookId(k), .wordId = "w" + std::to_string(k * kStride + j), .seq = j + 1,
                                 .createTime = kT, .updateTime = kT});
    }
    for (const char* u : {"u", "v"}) {
      const std::string user = u;
      db->dicts().insert(Dict{.id = "M" + user, .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                              .ownerId = user, .visible = true, .createTime = kT, .updateTime = kT});
      db->dicts().insert(Dict{.id = "R" + user, .isReady = true, .isShared = false, .name = "生词本", .wordCount = 0,
                              .ownerId = user, .visible = true, .createTime = kT, .updateTime = kT});
      for (int k = 0; k < kBooks; ++k)
        db->learningDicts().insert(LearningDict{.userId = user, .dictId = bookId(k), .isPrivileged = false,
                                                .fetchMastered = false, .createTime = kT,
                                                .updateTime = kT.add(std::chrono::seconds(k))});
    }
    // The new-words book is a desk book of "u" too.
    for (int j = 0; j < 200; ++j)
      links.push_back(DictWord{.dictId = "Ru", .wordId = "w" + std::to_string(j * 97), .seq = j + 1, .createTime = kT,
                               .updateTime = kT});
    db->learningDicts().insert(LearningDict{.userId = "u", .dictId = "Ru", .isPrivileged = true, .fetchMastered = false,
                                            .createTime = kT, .updateTime = kT});

    std::vector<LearningWord> learning;
    std::vector<UserWrongWord> wrong;
    const auto addLearner = [&](const std::string& user, int count, int step) {
      for (int n = 0; n < count; ++n) {
        const int i = (n * step) % kWords;
        const std::string id = "w" + std::to_string(i);
        learning.push_back(LearningWord{
            .userId = user, .wordId = id, .addDay = 1, .addTime = kT.add(std::chrono::seconds(n)),
            .lastLearningDate = n % 3 == 0 ? std::optional<DateTime>(DateTime::now().subtract(std::chrono::hours(n % 400)))
                                           : std::nullopt,
            .learningOrder = n, .batchId = n % 50 == 0 ? std::optional<std::int64_t>(1 + n % 3) : std::nullopt,
            .scheduledDays = n % 15, .state = n % 3 == 0 ? 2 : 0, .isTodayNewWord = n % 2 == 0,
            .learnedTimes = n % 3 == 0 ? 1 + n % 4 : 0, .createTime = kT, .updateTime = kT});
        if (n % 10 == 0)
          links.push_back(DictWord{.dictId = "M" + user, .wordId = id, .seq = n + 1, .createTime = kT, .updateTime = kT});
        if (n % 37 == 0)
          wrong.push_back(UserWrongWord{.userId = user, .wordId = id, .wrongCount = 1 + n % 5, .inWrongBook = true,
                                        .createTime = kT, .updateTime = kT});
      }
    };
    addLearner("u", kHubLearning, 11);  // steps prime to the word count: distinct words
    addLearner("v", kStopLearning, 13);
    db->dictWords().insertAll(links, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    db->userWrongWords().insertAll(wrong, db::InsertMode::insertOrReplace);

    // 800 roots linking 12 words each.
    std::vector<Cigen> roots;
    std::vector<CigenWordLink> rootLinks;
    for (int r = 0; r < 800; ++r) {
      roots.push_back(Cigen{.id = "r" + std::to_string(r), .description = "root " + std::to_string(r),
                            .spell = spellOf(kWords + r).substr(0, 4), .category = r % 3 == 0 ? "PREFIX" : "ROOT",
                            .createTime = kT, .updateTime = kT});
      for (int j = 0; j < 12; ++j)
        rootLinks.push_back(CigenWordLink{.cigenId = "r" + std::to_string(r),
                                          .wordId = "w" + std::to_string((r * 53 + j * 3001) % kWords),
                                          .theExplain = "", .createTime = kT, .updateTime = kT});
    }
    db->cigens().insertAll(roots, db::InsertMode::insertOrReplace);
    db->cigenWordLinks().insertAll(rootLinks, db::InsertMode::insertOrReplace);
  }

  WordSources sourcesFor(std::string user) {
    return WordSources{.database = [this] { return db; },
                       .currentUserId = [user]() -> std::optional<std::string> { return user; }};
  }
  DeskService desk(std::string user) {
    return DeskService({.database = [this] { return db; },
                        .loggedInUserId = [user]() -> std::optional<std::string> { return user; },
                        .fetchDictInfo = {},
                        .requestSync = [] {},
                        .publishLearningDictChanged = [] {}});
  }
};

Hub& hub() {
  static Hub h;
  return h;
}

bench::Budget& hubBudget() {
  static bench::Budget b("the word-list hub of 30,000 words in study", 50);
  return b;
}

// What the hub and its desk read on one load before it shows: the counts known now (the look-alike
// and root-family counts only when their groups need no working out) and the desk. `pending` is set
// to the grouped lists that the hub then fills in.
Task<std::int64_t> loadHub(WordBo& bo, DeskService& desk, MyDatabase& db, bool* pending = nullptr) {
  const auto lists = co_await bo.getKnownWordLists();
  std::int64_t sum = 0;
  std::size_t listed = 0;
  for (const auto& l : lists.data.value_or(std::vector<WordList>{})) sum += l.wordCount, ++listed;
  const auto rows = co_await db.dao<LearningDictsDao>().getLearningDictsOfUser("u");
  const auto data = co_await desk.load(rows);
  sum += data.totalWordCount + data.masteredCount + data.learningCount;
  for (const auto& item : data.items) {
    const auto counts = co_await desk.cardCounts(item.learningDict, item.dict);
    sum += counts.learningCount + counts.masteredCount + counts.wordCount(item.dict);
  }
  if (pending) *pending = listed < 11;
  co_return sum;
}

// The hub's fill-in of the counts it showed pending.
Task<std::int64_t> fillInGroupedLists(WordBo& bo) {
  std::int64_t sum = 0;
  for (const auto& l : (co_await bo.getGroupedWordLists()).data.value_or(std::vector<WordList>{})) sum += l.wordCount;
  co_return sum;
}

// A whole load: shown, then filled in where the hub showed counts pending.
Task<std::int64_t> loadHubWhole(WordBo& bo, DeskService& desk, MyDatabase& db) {
  bool pending = false;
  auto sum = co_await loadHub(bo, desk, db, &pending);
  if (pending) sum += co_await fillInGroupedLists(bo);
  co_return sum;
}

void countersOf(benchmark::State& state, WordBo& bo) {
  const auto lists = engine::runUntilComplete(bo.getWordLists());
  for (const auto& l : lists.data.value_or(std::vector<WordList>{})) {
    if (l.name == "学习中") state.counters["learning"] = static_cast<double>(l.wordCount);
    if (l.name == "形近词") state.counters["confusable_groups"] = static_cast<double>(l.wordCount);
    if (l.name == "同根词") state.counters["root_families"] = static_cast<double>(l.wordCount);
  }
}

// Every later load: the look-alike groups are cached under their signature.
void BM_HubLoad(benchmark::State& state) {
  auto& h = hub();
  WordBo bo(h.sourcesFor("u"));
  auto desk = h.desk("u");
  engine::runUntilComplete(loadHubWhole(bo, desk, *h.db), std::chrono::minutes(5));  // groups once
  for (auto _ : state)
    hubBudget().time("later load", [&] { benchmark::DoNotOptimize(engine::runUntilComplete(loadHubWhole(bo, desk, *h.db))); });
  countersOf(state, bo);
}
BENCHMARK(BM_HubLoad)->Unit(benchmark::kMillisecond);

// The parts of a later load: the eleven counts, the look-alike order behind one of them (its
// signature read anew, the order itself cached), and the desk with its five cards.
void BM_ListCounts(benchmark::State& state) {
  auto& h = hub();
  WordBo bo(h.sourcesFor("u"));
  engine::runUntilComplete(bo.getWordLists(), std::chrono::minutes(5));
  for (auto _ : state) benchmark::DoNotOptimize(engine::runUntilComplete(bo.getWordLists()));
}
BENCHMARK(BM_ListCounts)->Unit(benchmark::kMillisecond);

void BM_ConfusableOrderCached(benchmark::State& state) {
  auto& h = hub();
  WordBo bo(h.sourcesFor("u"));
  engine::runUntilComplete(bo.getConfusableWordIds("u"), std::chrono::minutes(5));
  for (auto _ : state) benchmark::DoNotOptimize(engine::runUntilComplete(bo.getConfusableWordIds("u")));
}
BENCHMARK(BM_ConfusableOrderCached)->Unit(benchmark::kMillisecond);

void BM_RootFamiliesCached(benchmark::State& state) {
  auto& h = hub();
  WordBo bo(h.sourcesFor("u"));
  engine::runUntilComplete(bo.getRootFamilyGroupCount("u"));
  for (auto _ : state) benchmark::DoNotOptimize(engine::runUntilComplete(bo.getRootFamilyGroupCount("u")));
}
BENCHMARK(BM_RootFamiliesCached)->Unit(benchmark::kMillisecond);

void BM_Desk(benchmark::State& state) {
  auto& h = hub();
  auto desk = h.desk("u");
  const auto rows = engine::runUntilComplete(h.db->dao<LearningDictsDao>().getLearningDictsOfUser("u"));
  for (auto _ : state) {
    hubBudget().time("desk", [&] {
      const auto data = engine::runUntilComplete(desk.load(rows));
      for (const auto& item : data.items)
        benchmark::DoNotOptimize(engine::runUntilComplete(desk.cardCounts(item.learningDict, item.dict)));
    });
  }
}
BENCHMARK(BM_Desk)->Unit(benchmark::kMillisecond);

// The first load after a start. The hub shows once the counts known without grouping and the desk are
// read ("first load, shown"); the look-alike and root-family cards show no figure until their groups of
// the desk books' 42,000 words are worked out ("first load, every count in", timed from the same start).
void BM_HubFirstLoad(benchmark::State& state) {
  auto& h = hub();
  std::int64_t pendingLists = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bo = std::make_unique<WordBo>(h.sourcesFor("u"));
    auto desk = h.desk("u");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    bool pending = false;
    hubBudget().time("first load, shown", [&] {
      benchmark::DoNotOptimize(engine::runUntilComplete(loadHub(*bo, desk, *h.db, &pending), std::chrono::minutes(5)));
    });
    if (pending) {
      benchmark::DoNotOptimize(engine::runUntilComplete(fillInGroupedLists(*bo), std::chrono::minutes(5)));
      ++pendingLists;
    }
    hubBudget().recordUnbudgeted("first load, every count in",
                       std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["loads_with_pending_counts"] = static_cast<double>(pendingLists);
}
BENCHMARK(BM_HubFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// The grouping alone, on a worker's copy of the desk books' 42,000 words, a third of them studied.
void BM_ConfusableGrouping(benchmark::State& state) {
  ConfusableSortParams params;
  for (int i = 0; i < kWords; ++i) {
    const std::string id = "w" + std::to_string(i);
    params.wordIds.push_back(id);
    params.wordSpells.push_back(spellOf(i));
    params.anchorIds.push_back(id);
    params.anchorSpells.push_back(spellOf(i));
    params.anchorTimes.push_back(i % 3 == 0 ? std::optional<DateTime>(kT.add(std::chrono::seconds(i))) : std::nullopt);
  }
  std::size_t groups = 0;
  for (auto _ : state) groups = confusableClusterSortInIsolate(params).anchorIds.size();
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_ConfusableGrouping)->Unit(benchmark::kMillisecond);

// "停学" on the first desk book of the learner with 10,000 words in study.
void BM_StopCheck(benchmark::State& state) {
  auto& h = hub();
  auto desk = h.desk("v");
  const LearningDict row{.userId = "v", .dictId = bookId(0), .isPrivileged = false, .fetchMastered = false,
                         .createTime = kT, .updateTime = kT};
  std::size_t held = 0;
  for (auto _ : state) {
    const auto check = engine::runUntilComplete(desk.checkStop(row));
    held = check.heldOnlyHere.size();
    benchmark::DoNotOptimize(held);
  }
  state.counters["held_only_here"] = static_cast<double>(held);
}
BENCHMARK(BM_StopCheck)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarksThen(argc, argv, [] { hubBudget().print(); });
}
