// Preparing today's plan for a learner with 30,000 learning words and a 20,000-word book whose first
// 10,000 words are already in study: the preparation on a new business day (day reset, due words,
// new words read page by page past the words in study, renumbering), and one extra batch ("加量")
// on a prepared day. Budget: 250 ms each.
// And the study tab's load on return from the study screen, which reads everything locally: 1,000
// plan words with 3,000 answers today (the user, both step configurations, the plan twice, the
// mastered words, the check-in, the dictionary check and the progress in track steps). Budget: 100 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "bench/support/bench_db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/state/today_plan/app_today_plan_source.h"
#include "app/state/today_plan/today_plan_page_state.h"
#include "app/services/user/user_bo.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;

constexpr int kLearningWords = 30000;
constexpr int kBookWords = 20000;
constexpr int kBookWordsInStudy = 10000;

// A learner "u1" with a filled database and both services wired to it. The callbacks given to the
// services capture this object's address, so it must stay where it was built for as long as they
// are used.
struct Learner {
  Learner() {
    const auto now = AppClock::now();
    const auto t0 = now.subtract(std::chrono::hours(24 * 200));
    // The last learning date lies one day before the current business date, so the stored user has
    // not yet studied today.
    db->users().insert(User{.id = "u1", .userName = "u1",
                            .lastLearningDate = DateUtils::businessDate(now).subtract(std::chrono::hours(24)),
                            .learnedDays = 100, .wordsPerDay = 20,
                            .studyConfig = std::string(R"({"minNewWordsPerDay":5,"batchSize":10})"),
                            .createTime = t0, .updateTime = t0});
    Global::currentUserId = "u1";
    // The user is read back from the table, so the global object holds what the database stores
    // and not the literal above.
    Global::loggedInUser = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'u1')"));

    db->dicts().insert(Dict{.id = "book", .isReady = true, .isShared = false, .name = "book",
                            .wordCount = kBookWords, .ownerId = "u1", .visible = true, .createTime = t0,
                            .updateTime = t0});
    std::vector<DictWord> bookRows;
    std::vector<Word> words;
    for (int i = 0; i < kBookWords; ++i) {
      const auto id = "b" + std::to_string(i);
      // Sequence numbers start at 1 and units hold 100 words: b0 is number 1 in unit 0, and b19999
      // is number 20000 in unit 199.
      bookRows.push_back(DictWord{.dictId = "book", .wordId = id, .seq = i + 1, .unit = i / 100, .createTime = t0,
                                  .updateTime = t0});
      words.push_back(Word{.id = id, .popularity = 1, .spell = id, .createTime = t0, .updateTime = t0});
    }
    std::vector<LearningWord> learning;
    for (int i = 0; i < kLearningWords; ++i) {
      // The first 10,000 learning words are the book's own first words and the other 20,000 lie
      // outside it: index 9999 gives b9999, index 10000 gives o10000. A search for new words in
      // the book therefore has to pass 10,000 taken ones before it reaches b10000.
      const auto id = i < kBookWordsInStudy ? "b" + std::to_string(i) : "o" + std::to_string(i);
      // Last study falls 1 to 60 days back, while scheduledDays below runs from 10 to 129. The two
      // move together, so each word starts either 9 or 69 days short of its interval: index 59 was
      // studied 60 days ago with an interval of 69, index 60 one day ago with an interval of 70.
      const auto last = now.subtract(std::chrono::hours(24 * (1 + i % 60)));
      learning.push_back(LearningWord{.userId = "u1", .wordId = id, .addDay = 1 + i / 20, .addTime = t0,
                                      .lastLearningDate = last, .learningOrder = 0, .batchId = 0,
                                      .stability = 1.0 + i % 97, .scheduledDays = 10 + i % 120, .state = 2,
                                      .isTodayNewWord = false, .learnedTimes = 1 + i % 9, .todayLearnedTimes = 0,
                                      .createTime = t0, .updateTime = t0});
    }
    db->dictWords().insertAll(bookRows, db::InsertMode::insertOrReplace);
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    db->learningDicts().insert(LearningDict{.userId = "u1", .dictId = "book", .isPrivileged = false,
                                            .fetchMastered = false, .sortAlg = "UNIT", .createTime = t0,
                                            .updateTime = t0});

    // Starts from the app's own collaborators and replaces those that would reach the app's
    // database, cache, synchronisation or toasts. What is not replaced here behaves as in the app.
    auto lc = LearningService::appCollaborators();
    lc.database = [this] { return db; };
    // Reads the user again through the DAO and publishes the same object it returns, so the global
    // user and the caller's stay one. The row is dereferenced without a check, which relies on
    // "u1" having been inserted above.
    lc.reloadUser = [this]() -> Task<std::shared_ptr<User>> {
      auto row = co_await db->dao<UsersDao>().getUserById("u1");
      Global::loggedInUser = std::make_shared<User>(*row);
      co_return Global::loggedInUser;
    };
    lc.cache = [this]() -> StudyCacheManager& { return cache; };
    lc.minNewWordsPerDay = [] { return std::int64_t{5}; };
    lc.requestSync = [](bool) {};
    lc.toastError = [](const std::string&) {};
    learningService = std::make_unique<LearningService>(lc);

    auto bc = StudyBo::appCollaborators();
    bc.database = [this] { return db; };
    // Both services get the same cache object, so what one stores there the other sees.
    bc.cache = [this]() -> StudyCacheManager& { return cache; };
    bc.batchSize = [] { return std::int64_t{10}; };
    bc.requestImmediateSync = [] {};
    bc.requestSync = [] {};
    // The service is looked up at each call, so learningService has to exist whenever bo is used.
    bc.learning = [this]() -> LearningService& { return *learningService; };
    bo = std::make_unique<StudyBo>(bc);
  }
  ~Learner() {
    // bo goes first, because its callback dereferences learningService. Both go before the cache
    // and the database, which are members and are destroyed after this body.
    bo.reset();
    learningService.reset();
  }

  // Moves the app's clock on before preparing, so each call meets a new business day. The clock is
  // shared by the whole process: the shift stays in force for whatever runs later, PlanTab
  // included.
  void prepareOnNewDay() {
    AppClock::advanceDays();
    const auto r = engine::runUntilComplete(bo->prepareForStudy(false), std::chrono::seconds(60));
    // A failed preparation could return early and look fast, so it ends the run instead of being
    // counted.
    if (r.code != "200") std::abort();
  }

  // Must stay declared before db, whose initialiser reads it; members are initialised in
  // declaration order.
  bench::BenchDb file;
  std::shared_ptr<MyDatabase> db = file.db;
  StudyCacheManager cache;
  std::unique_ptr<LearningService> learningService;
  std::unique_ptr<StudyBo> bo;
};

// Built on the first call and then shared by both benchmarks that use it. The days and plans of
// the first one are thus still in the database when the second starts.
Learner& learner() {
  static Learner l;
  return l;
}

void BM_PrepareForStudyOnANewDay(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) l.prepareOnNewDay();
}
// The iteration count is fixed because each iteration advances the day and changes the learner's
// data. With a count chosen by time, the state being measured would depend on the machine's speed.
BENCHMARK(BM_PrepareForStudyOnANewDay)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ExtraBatch(benchmark::State& state) {
  auto& l = learner();
  for (auto _ : state) {
    state.PauseTiming();
    // A new day is prepared with the clock stopped, so each measured batch is added to a freshly
    // prepared plan and batches do not pile up on one day.
    l.prepareOnNewDay();
    state.ResumeTiming();
    const auto r = engine::runUntilComplete(l.bo->prepareExtraStudy(), std::chrono::seconds(60));
    // This call reports success as "SUCCESS", unlike prepareForStudy, whose code is "200".
    if (r.code != "SUCCESS") std::abort();
  }
}
BENCHMARK(BM_ExtraBatch)->Unit(benchmark::kMillisecond)->Iterations(20);

// The screen side of the plan's load: nothing is shown.
class QuietHost final : public TodayPlanHost {
 public:
  void toastError(const std::string&) override {}
  void toastInfo(const std::string&) override {}
  Task<void> openRoute(std::string) override { co_return; }
  // Answers no, so a start that asks for confirmation goes no further.
  Task<bool> confirmStart() override { co_return false; }
  bool canDownloadDicts() override { return false; }
  bool pageShown() override { return true; }
  bool dictDownloadOpen() override { return false; }
  Task<void> downloadDicts(std::vector<std::string>, std::function<void()>) override { co_return; }
  // The callback is dropped, so work put off until after a frame does not run in this benchmark.
  void afterFrame(std::function<void()>) override {}
};

constexpr int kPlanWords = 1000;
constexpr int kLogsToday = 3000;

// A second learner, "p1", on a database of its own, in the middle of a day whose plan is already
// stored. The page state is driven through the app's real plan source, with only the host and the
// outward calls replaced.
struct PlanTab {
  PlanTab() {
    const auto now = AppClock::now();
    const auto t0 = now.subtract(std::chrono::hours(24 * 30));
    db->users().insert(User{.id = "p1", .userName = "p1", .lastLearningDate = now, .learnedDays = 10,
                            .wordsPerDay = kPlanWords, .todayStudyStarted = true, .createTime = t0, .updateTime = t0});
    for (const char* id : {"book", "0"})
      db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = id, .wordCount = kPlanWords,
                              .ownerId = "15118", .visible = true, .createTime = t0, .updateTime = t0});
    db->learningDicts().insert(LearningDict{.userId = "p1", .dictId = "book", .isPrivileged = false,
                                            .fetchMastered = false, .createTime = t0, .updateTime = t0});
    std::vector<DictWord> bookRows;
    std::vector<LearningWord> plan;
    std::vector<LearningLog> logs;
    for (int i = 0; i < kPlanWords; ++i) {
      const auto id = "p" + std::to_string(i);
      bookRows.push_back(DictWord{.dictId = "book", .wordId = id, .seq = i + 1, .createTime = t0, .updateTime = t0});
      // The same words go into both dictionaries, "book" and "0", which makes 2,000 rows for 1,000
      // words.
      bookRows.push_back(DictWord{.dictId = "0", .wordId = id, .seq = i + 1, .createTime = t0, .updateTime = t0});
      // Batches hold ten words, with order and batch both counted from 1: index 0 is first in
      // batch 1, index 999 is tenth in batch 100. Even indexes are new words, and
      // todayLearnedTimes cycles through 0 to 3.
      plan.push_back(LearningWord{.userId = "p1", .wordId = id, .addDay = 1, .addTime = t0, .lastLearningDate = now,
                                  .learningOrder = i % 10 + 1, .batchId = i / 10 + 1, .stability = 2.0, .state = 2,
                                  .isTodayNewWord = i % 2 == 0, .learnedTimes = 3, .todayLearnedTimes = i % 4,
                                  .createTime = t0, .updateTime = t0});
    }
    const auto dayStart = DateUtils::businessDayStart(now);
    // Each word gets three answers: p0 has g0, g1000 and g2000. They are one second apart and fill
    // the first 50 minutes after the business day's start.
    for (int i = 0; i < kLogsToday; ++i)
      logs.push_back(LearningLog{.id = "g" + std::to_string(i), .userId = "p1",
                                 .wordId = "p" + std::to_string(i % kPlanWords), .rating = 1 + i % 4, .stability = 2,
                                 .difficulty = 5, .elapsedDays = 1, .scheduledDays = 1,
                                 .createTime = dayStart.add(std::chrono::seconds(1 + i)), .updateTime = now});
    db->dictWords().insertAll(bookRows, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(plan, db::InsertMode::insertOrReplace);
    db->learningLogs().insertAll(logs, db::InsertMode::insertOrReplace);

    auto lc = LearningService::appCollaborators();
    lc.database = [this] { return db; };
    lc.cache = [this]() -> StudyCacheManager& { return cache; };
    lc.requestSync = [](bool) {};
    lc.toastError = [](const std::string&) {};
    learning = std::make_unique<LearningService>(lc);
    auto bc = StudyBo::appCollaborators();
    bc.database = [this] { return db; };
    bc.cache = [this]() -> StudyCacheManager& { return cache; };
    bc.requestImmediateSync = [] {};
    bc.requestSync = [] {};
    bc.learning = [this]() -> LearningService& { return *learning; };
    study = std::make_unique<StudyBo>(bc);
    users = std::make_unique<UserBo>(UserBo::Collaborators{.database = [this] { return db; },
                                                            .restClient = [] { return std::shared_ptr<RestClient>(); }});
    // The source is handed plain pointers to the services and the cache, so these have to outlive
    // the page state that uses it.
    auto parts = AppTodayPlanSource::appParts();
    parts.database = [this] { return db; };
    parts.study = study.get();
    parts.learning = learning.get();
    parts.user = users.get();
    parts.cache = &cache;
    parts.steps.database = [this] { return db; };
    parts.requestSync = [](bool) {};
    parts.requestSyncAndWait = []() -> Task<void> { co_return; };
    parts.warmUp = {};
    // Must come before the first load: the globals may still name "u1" from the other benchmarks
    // in this process.
    becomeCurrent();
    state = TodayPlanPageState::create({.source = std::make_shared<AppTodayPlanSource>(parts),
                                        .host = std::make_shared<QuietHost>()});
    engine::runUntilComplete(state->loadData(), std::chrono::seconds(60));  // prepares the day once
    // Confirms that the first load kept the stored plan at its full size; a smaller plan would
    // make the later timings meaningless.
    if (state->planWordCount() != kPlanWords) std::abort();
  }
  ~PlanTab() {
    // The page state goes first because its source points to the services below. study precedes
    // learning, since its callback dereferences it.
    state->dispose();
    state.reset();
    study.reset();
    learning.reset();
    users.reset();
  }
  void becomeCurrent() {
    Global::currentUserId = "p1";
    Global::loggedInUser = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'p1')"));
  }

  bench::BenchDb file;
  std::shared_ptr<MyDatabase> db = file.db;
  StudyCacheManager cache;
  std::unique_ptr<LearningService> learning;
  std::unique_ptr<StudyBo> study;
  std::unique_ptr<UserBo> users;
  std::shared_ptr<TodayPlanPageState> state;
};

void BM_TodayPlanLoadOnReturn(benchmark::State& st) {
  // Built outside the loop, so neither filling the database nor the first load is timed.
  PlanTab tab;
  for (auto _ : st) {
    engine::runUntilComplete(tab.state->loadData(false, true), std::chrono::seconds(60));
    // The progress is awaited separately, so the time covers the whole load up to the final
    // progress figures.
    engine::runUntilComplete(tab.state->progressSettled(), std::chrono::seconds(60));
  }
  // The total counts track steps and not words: 1,000 words must give at least 2,000 steps, or the
  // load measured less than intended.
  if (tab.state->progressTotal() < 2 * kPlanWords) std::abort();
}
BENCHMARK(BM_TodayPlanLoadOnReturn)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
