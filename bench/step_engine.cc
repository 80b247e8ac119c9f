// One step of a study session: StudyBo::getWord carrying the grade of the word on screen (its FSRS
// update, learning log, daily statistic and learning-word row in one transaction) and choosing the
// next word with its meanings and its two distractors. On a database file with 30,000 words (each
// with one meaning), 30,000 learning words, a 200-word plan in batches of 10 of which the first 50
// words are through their tracks with two logs each today. The budget is 3 ms per call with a grade.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "bench/support/budget.h"
#include "app/db/tables/users.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/services/study/distractor/distractor_strategy_factory.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/memory_presentation_store.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

// Times StudyBo::getWord over a seeded database file, in one benchmark with a grade in each timed
// call and in the other without. Learner holds the database and the StudyBo wired to it; each
// benchmark keeps its own static Learner, so grades written by one do not reach the other. In the
// graded loop the word a call returns is the word the next call grades, with list steps and day
// restarts done while the timer is paused. Both benchmarks record into the Budget behind
// stepBudget(), which main prints last.
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);
constexpr int kWords = 30000;
constexpr int kPlan = 200;
constexpr int kDoneWords = 50;

// The functions given to StudyBo capture this, so a Learner must stay at one address; the deleted
// copy operations of BenchDb see to that. The base opens db before this constructor body runs and
// closes it after the destructor body.
struct Learner : bench::BenchDb {
  Learner() {
    const DateTime now = AppClock::now();
    const DateTime today = AppClock::today();
    std::vector<Word> rows;
    std::vector<MeaningItem> meanings;
    std::vector<LearningWord> learning;
    for (int i = 0; i < kWords; ++i) {
      const std::string id = "w" + std::to_string(i);
      rows.push_back(Word{.id = id, .popularity = i % 5000, .shortDesc = "n. 义" + std::to_string(i),
                          .spell = "s" + std::to_string(i), .createTime = kT, .updateTime = kT});
      meanings.push_back(MeaningItem{.id = "m" + id, .wordId = id, .dictId = "0", .ciXing = "n.",
                                     .meaning = "义" + std::to_string(i), .popularity = 1, .createTime = kT,
                                     .updateTime = kT});
      // w0 to w49 get orders 1 to 50 and a count of 3 for today, w50 to w199 get orders 51 to 200
      // and a count of 0, and from w200 on order and batch are both 0. Even numbers are new today,
      // so the plan mixes 100 new words with 100 older ones.
      const bool inPlan = i < kPlan;
      const bool done = i < kDoneWords;
      learning.push_back(LearningWord{
          .userId = "u1", .wordId = id, .addDay = 1, .addTime = DateTime::fromMillisecondsSinceEpoch(1714523400000 + i),
          .lastLearningDate = done ? std::optional(today) : std::optional(kT), .learningOrder = inPlan ? i + 1 : 0,
          .batchId = inPlan ? 1 : 0, .stability = 4.0, .difficulty = 5.0, .elapsedDays = 3, .scheduledDays = 4,
          .reps = 2, .lapses = 0, .state = 2, .isTodayNewWord = i % 2 == 0, .learnedTimes = 2,
          .todayLearnedTimes = done ? 3 : 0, .createTime = kT, .updateTime = kT});
    }
    db->words().insertAll(rows, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    // Log times step by one second from the start of the business day: log0-0 at 0 s, log0-1 at 1
    // s, log49-1 at 99 s. The id prefix matters, because restart() keeps the rows that have it and
    // deletes the others.
    std::vector<LearningLog> logs;
    for (int i = 0; i < kDoneWords; ++i)
      for (int k = 0; k < 2; ++k)
        logs.push_back(LearningLog{.id = "log" + std::to_string(i) + "-" + std::to_string(k), .userId = "u1",
                                   .wordId = "w" + std::to_string(i), .rating = 3, .stability = 4, .difficulty = 5,
                                   .elapsedDays = 0, .scheduledDays = 4,
                                   .createTime = DateUtils::businessDayStart(now).add(std::chrono::seconds(i * 2 + k)),
                                   .updateTime = now});
    db->learningLogs().insertAll(logs);
    db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                            .ownerId = "u1", .visible = true, .createTime = kT, .updateTime = kT});
    user = std::make_shared<User>(User{.id = "u1", .userName = "u1", .lastLearningDate = now,
                                       .todayStudyStarted = true, .createTime = kT, .updateTime = kT});
    db->users().insert(*user);

    words = std::make_unique<WordBo>(WordSources{.database = [this] { return db; },
                                                 .currentUserId = [] { return std::optional<std::string>("u1"); }});
    // Starts from the app's own collaborators; a field not replaced below keeps the app's
    // function. Sync requests and sound prefetching become empty calls, so they add no work to the
    // measured time.
    auto c = StudyBo::appCollaborators();
    c.database = [this] { return db; };
    c.currentUser = [this] { return user; };
    c.cache = [this]() -> StudyCacheManager& { return cache; };
    c.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    // The service is a local of this coroutine, and the co_await keeps it alive until its task is
    // done. Returning that task directly would destroy the service first.
    c.stepConfig = [this](std::string scope) -> Task<ThreeGroupConfig> {
      StudyStepsService steps({.database = [this] { return db; }, .currentUser = [this] { return user; }});
      co_return co_await steps.getThreeGroupConfig(std::move(scope));
    };
    c.batchSize = [] { return std::int64_t{10}; };
    c.meaningItems = [this](std::vector<std::string> ids, std::string userId) {
      return words->getWordMeaningItemsBatch(std::move(ids), std::move(userId));
    };
    c.requestSync = [] {};
    c.replaceUser = [this](const User& u) { user = std::make_shared<User>(u); };
    c.prefetchSounds = [](std::vector<std::string>) {};
    // Each lookup makes a new DistractorRandom from 42, so its starting point does not depend on
    // how many words were chosen before.
    c.distractors = [this](std::string_view name) {
      return DistractorStrategyFactory::getStrategy(
          name, {.words = [this]() -> WordBo& { return *words; }, .random = std::make_shared<DistractorRandom>(42)});
    };
    bo = std::make_unique<StudyBo>(c);
  }
  // bo goes first because its collaborators reach words, cache, tracker and db; words goes next,
  // while the base still has db open.
  ~Learner() {
    bo.reset();
    words.reset();
  }

  // Today's plan back at its start: the graded words' rows and today's new logs undone.
  void restart() {
    auto* c = engine::runUntilComplete(db->connection());
    // Orders 1 to 50 were seeded as done and keep their count; orders 51 to 200 go back to 0.
    c->exec("UPDATE learning_words SET today_learned_times = 0 WHERE batch_id > 0 AND learning_order > " +
            std::to_string(kDoneWords));
    c->exec("DELETE FROM learning_logs WHERE id NOT LIKE 'log%'");
    // The SQL above bypasses StudyBo, so what was cached before it has to be dropped too.
    cache.clear();
  }

  std::shared_ptr<User> user;
  std::unique_ptr<WordBo> words;
  test::MemoryPresentationStore presentation;
  PhasePresentationTracker tracker{presentation.store()};
  StudyCacheManager cache;
  std::unique_ptr<StudyBo> bo;
};

bench::Budget& stepBudget() {
  static bench::Budget b("StudyBo::getWord on 30,000 learning words", 3.0);
  return b;
}

void BM_GetWordWithGrade(benchmark::State& state) {
  // Static because the library may call this function several times with growing iteration counts:
  // the database is seeded once, and the day's progress carries over between those calls.
  static Learner learner;
  auto first = engine::runUntilComplete(learner.bo->getWord({}));
  std::string onScreen = first.data->learningWord->word.id.value_or("");
  std::size_t i = 0;
  for (auto _ : state) {
    // Mostly good, every fifth answer again.
    const auto rating = ++i % 5 == 0 ? FsrsRating::again : FsrsRating::good;
    const auto start = std::chrono::steady_clock::now();
    auto r = engine::runUntilComplete(
        learner.bo->getWord({.gotoNext = true, .ratedWordId = onScreen, .fsrsRating = rating}));
    stepBudget().record("with a grade",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // At a batch's "List" step the session shows the batch list and completes the step; after the
    // last batch the day starts over.
    while (r.success && !r.data->finished && (!r.data->otherWords || r.data->otherWords->empty())) {
      state.PauseTiming();
      engine::runUntilComplete(learner.bo->completeListStepForCurrentBatch());
      r = engine::runUntilComplete(learner.bo->getWord({}));
      state.ResumeTiming();
    }
    if (!r.success || r.data->finished) {
      state.PauseTiming();
      learner.restart();
      r = engine::runUntilComplete(learner.bo->getWord({}));
      state.ResumeTiming();
    }
    onScreen = r.data->learningWord->word.id.value_or("");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GetWordWithGrade)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same call on a reload: no grade to store, the next word chosen.
void BM_GetWordOnReload(benchmark::State& state) {
  static Learner learner;
  for (auto _ : state) {
    stepBudget().time("on a reload", [&] { benchmark::DoNotOptimize(engine::runUntilComplete(learner.bo->getWord({}))); });
  }
}
BENCHMARK(BM_GetWordOnReload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Samples from the library's trial runs count as well, since each iteration records one. A
  // benchmark left out by a filter has no samples and gets no line.
  stepBudget().print();
  return 0;
}
