/*
 * Drives the today-plan page through loads, starts, extra study, events, wallpapers and the pet,
 * and checks both its public state and what it asked of the fakes. The fixture pins the app clock
 * to a known time, gives the page a manual scheduler and rebuilds it through make, after the test
 * has set up the fakes. Loads either run to the end through load, or are started and held at a
 * closed gate so the half-loaded page can be checked. Time limits are crossed by advancing the
 * scheduler, calendar days by moving the app clock. State shared between page instances is cleared
 * before each test.
 */
#include <gtest/gtest.h>

#include "app/event/events.h"
#include "tests/support/loop.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

class TodayPlanStateTest : public testing::Test {
 protected:
  void SetUp() override {
    setNow(kNow);
    clock = std::make_unique<ManualScheduler>();
    // This map and the wallpaper darkness below outlive a page. A download stamp left by an
    // earlier test would suppress a request this one expects.
    TodayPlanPageState::recentlyDownloadedAt().clear();
    planWallpaperIsDark().set(std::nullopt);
    // One hour ago falls on the same business day, so by default a load shows the stored plan at
    // once instead of waiting for a sync.
    source->user = planUser(kNow.subtract(std::chrono::hours(1)));
    source->dicts = {{"0", {"15118", std::nullopt}}};  // the common book is there
    source->dictsWithWords = {"0"};
  }
  void TearDown() override {
    // The page holds a raw pointer to the scheduler, so it is disposed and released before the
    // clock goes. Some tests have disposed it already, so dispose must stand a second call.
    if (state) state->dispose();
    state.reset();
    clock.reset();
    AppClock::setOffsetForTesting({});
  }
  // Sets an offset from the current time, so the app clock reads t at the moment of the call.
  static void setNow(const DateTime& t) { AppClock::setOffsetForTesting(t.difference(DateTime::now())); }

  TodayPlanPageState& make() {
    // petLines is handed over here, so a test assigns it before calling make. pick is read through
    // this at each draw and may change later. A page made earlier is replaced without dispose,
    // which is why tests that make several dispose each one themselves.
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = clock.get(),
                                        .petLines = petLines, .pick = [this](std::size_t n) { return pick % n; }});
    return *state;
  }
  void load(bool supplement = false, bool fromStudy = false) {
    // Step progress is settled separately from the load, so both are awaited before a test reads
    // the progress counts.
    runUntilComplete(state->loadData(supplement, fromStudy));
    runUntilComplete(state->progressSettled());
  }
  // Starts a load without waiting for it.
  void startLoad(bool supplement = false) { engine::detach(state->loadData(supplement)); }
  void storePlan(int n, int fresh) {
    source->words.clear();
    // The first fresh words are new and the rest are review words: storePlan(12, 5) stores 5 new
    // and 7 review.
    for (int i = 0; i < n; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < fresh));
  }

  std::unique_ptr<ManualScheduler> clock;
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  std::shared_ptr<FakePlanHost> host = std::make_shared<FakePlanHost>();
  PetLinePicker petLines;
  std::size_t pick = 0;
  std::shared_ptr<TodayPlanPageState> state;
};

TEST_F(TodayPlanStateTest, AStoredPlanShowsAtOnceWhileTheSyncIsOnlyRequested) {
  storePlan(12, 5);
  source->prepareGate.close();
  make();
  // The checks below follow without running the loop, so they rely on the load going as far as the
  // closed gate within this call.
  startLoad();
  EXPECT_TRUE(state->contentReady());
  EXPECT_TRUE(state->isLoadingData());
  EXPECT_EQ(state->totalCount(), 12);
  // The sync is asked for once with the immediate flag false, and the waiting variant is not used.
  EXPECT_EQ(source->syncRequests, std::vector<bool>{false});
  EXPECT_EQ(source->syncAndWaitCalls, 0);
  EXPECT_EQ(source->warmUps, 1);

  storePlan(14, 6);  // the preparation corrects the plan
  source->prepareGate.release();
  iterateUntil([&] { return !state->isLoadingData(); }, std::chrono::seconds(2));
  // The 12 words shown first give way to the 14 in storage: 6 new, which leaves 8 for review.
  EXPECT_EQ(state->totalCount(), 14);
  EXPECT_EQ(state->newCount(), 6);
  EXPECT_EQ(state->oldCount(), 8);
  EXPECT_TRUE(state->contentReady());
}

TEST_F(TodayPlanStateTest, ANewBusinessDayKeepsTheOverlayUntilTheDayIsPrepared) {
  // The business day turns at 03:00. At 03:30 on the 15th, a last learning at 02:30 is one hour
  // old but belongs to the 14th.
  setNow(DateTime::local(2026, 12, 15, 3, 30));
  clock = std::make_unique<ManualScheduler>();
  source->user = planUser(DateTime::local(2026, 12, 15, 2, 30));  // yesterday's business day
  storePlan(8, 8);
  // Preparing moves the user's last learning to now, so when the load goes on the user belongs to
  // the new day.
  source->onPrepare = [this] { source->user->lastLearningDate = AppClock::now(); };
  source->syncGate.close();
  source->prepareGate.close();
  make();
  startLoad();
  EXPECT_FALSE(state->contentReady());
  EXPECT_TRUE(state->entrySyncing());
  EXPECT_EQ(source->syncAndWaitCalls, 1);
  // Eight words are in storage, but they may be the old day's plan, so none are shown yet.
  EXPECT_EQ(state->totalCount(), 0);

  source->syncGate.release();
  EXPECT_FALSE(state->entrySyncing());
  // The end of the sync alone does not lift the overlay; the preparation is still held at its own
  // gate.
  EXPECT_FALSE(state->contentReady());
  source->prepareGate.release();
  iterateUntil([&] { return !state->isLoadingData(); }, std::chrono::seconds(2));
  EXPECT_TRUE(state->contentReady());
  EXPECT_EQ(state->totalCount(), 8);
}

TEST_F(TodayPlanStateTest, AFailedEntrySyncIsOnlyLoggedAndRunsOncePerPage) {
  // A user who has never studied also takes the path that waits for the entry sync.
  source->user = planUser(std::nullopt);
  source->syncError = "断网";
  make();
  load();
  load();
  // The last learning is still empty on the second load, so what stops another wait is that this
  // page has already tried, even though the try failed.
  EXPECT_EQ(source->syncAndWaitCalls, 1);
  EXPECT_TRUE(host->errors.empty());
  EXPECT_FALSE(state->isLoadingData());
}

TEST_F(TodayPlanStateTest, AGuestCausesNoSyncAndNoDictionaryCheck) {
  source->guest = true;
  // For a signed-in learner this id would open the download dialog, since it has no entry in
  // dicts.
  source->learningDicts = {"missing"};
  make();
  load();
  EXPECT_TRUE(source->syncRequests.empty());
  EXPECT_EQ(source->syncAndWaitCalls, 0);
  EXPECT_TRUE(host->downloads.empty());
  // One preparation and no second one, as there was no dialog to follow up.
  EXPECT_EQ(source->prepareCalls, 1);
}

TEST_F(TodayPlanStateTest, TheDictionaryCheckQueuesWhatHasNoLocalWords) {
  using Info = TodayPlanSource::DictInfo;
  struct Case {
    const char* name;
    std::vector<std::string> learning;
    std::map<std::string, Info> dicts;
    std::unordered_set<std::string> withWords;
    std::vector<std::string> queued;  // empty: no dialog
  };
  // The first field tells whose book it is, the second names an optional base book. An empty book
  // whose first field is the learner's own id "u1" is left alone, while other books without words
  // are queued with an empty base ahead of them. Book "0" is checked even when the learner does
  // not list it.
  const Info common{"15118", std::nullopt};
  const std::vector<Case> cases = {
      {"system book over an empty base: base first", {"b"}, {{"b", {"15118", "base"}}, {"base", {"15118", {}}}, {"0", common}},
       {"0"}, {"base", "b"}},
      {"a book missing locally", {"x"}, {{"0", common}}, {"0"}, {"x"}},
      {"a learner's own empty book never", {"own"}, {{"own", {"u1", {}}}, {"0", common}}, {"0"}, {}},
      {"a system book with words", {"b"}, {{"b", {"15118", {}}}, {"0", common}}, {"b", "0"}, {}},
      {"the common book missing", {}, {}, {}, {"0"}},
      {"the common book empty", {}, {{"0", common}}, {}, {"0"}},
      {"a base shared by two books once", {"b1", "b2"},
       {{"b1", {"15118", "base"}}, {"b2", {"15118", "base"}}, {"base", {"15118", {}}}, {"0", common}},
       {"0"}, {"base", "b1", "b2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the case with the common book empty would find "0" already requested by the
    // case before it and queue nothing.
    TodayPlanPageState::recentlyDownloadedAt().clear();
    // Fresh fakes per case, as downloads and prepareFlags are checked in full and would otherwise
    // add up over the loop.
    source = std::make_shared<FakePlanSource>();
    host = std::make_shared<FakePlanHost>();
    source->user = planUser(kNow);
    source->learningDicts = c.learning;
    source->dicts = c.dicts;
    source->dictsWithWords = c.withWords;
    make();
    load();
    if (c.queued.empty()) {
      EXPECT_TRUE(host->downloads.empty());
      EXPECT_EQ(source->prepareCalls, 1);
    } else {
      // One dialog takes the whole queue, in the order a book needs its base.
      ASSERT_EQ(host->downloads.size(), 1u);
      EXPECT_EQ(host->downloads[0], c.queued);
      EXPECT_EQ(source->prepareFlags, (std::vector<bool>{false, false}));  // the day again after the dialog
    }
    EXPECT_FALSE(state->isLoadingData());
    // The next case replaces state and the fakes, so this page is disposed while it still has its
    // own.
    state->dispose();
  }
}

TEST_F(TodayPlanStateTest, ADictionaryIsNotRequestedAgainWithinThirtySeconds) {
  // The fake download adds no words, so "x" stays missing and nothing but the time window can hold
  // back a second request.
  source->learningDicts = {"x"};
  make();
  load();
  ASSERT_EQ(host->downloads.size(), 1u);

  auto other = TodayPlanPageState::create({.source = source, .host = host, .scheduler = clock.get()});
  // Milliseconds: 29 s is inside the window and 29 + 2 = 31 s is past it. The refused load at 29 s
  // must not restart the window, or the request at 31 s would be refused too.
  clock->advance(29'000);
  runUntilComplete(other->loadData());
  EXPECT_EQ(host->downloads.size(), 1u);  // the window holds across page instances
  clock->advance(2'000);
  runUntilComplete(other->loadData());
  ASSERT_EQ(host->downloads.size(), 2u);
  EXPECT_EQ(host->downloads[1], std::vector<std::string>{"x"});
  // This page is not the fixture's state, so TearDown would not dispose it.
  other->dispose();
}

TEST_F(TodayPlanStateTest, NoDownloadWhileTheDialogIsOpenOrWithoutOne) {
  source->learningDicts = {"x"};
  host->downloadOpen = true;
  make();
  load();
  host->downloadOpen = false;
  host->downloadInstalled = false;
  load();
  EXPECT_TRUE(host->downloads.empty());
  // A request that was not made leaves no stamp. A stamp here would block the book for thirty
  // seconds once a dialog is available.
  EXPECT_TRUE(TodayPlanPageState::recentlyDownloadedAt().empty());
}

TEST_F(TodayPlanStateTest, ProgressCountsTrackStepsOfPlanAndExtraWords) {
  struct Case {
    const char* name;
    LearningWord word;
    std::optional<std::int64_t> firstRating;
    bool mastered;
    std::int64_t done, total, extraDone;
  };
  // Without a rating the branch is unknown and a word counts 2 steps. A rating adds the steps of
  // the branch taken: 3 takes the correct branch and 1 the wrong one, each with one step in the
  // new track, giving 3. The review track has no correct steps, so it stays at 2 and the 5 steps
  // done are capped there. A mastered word counts as finished. Extra words stay out of done and
  // total and are counted on their own.
  const std::vector<Case> cases = {
      {"new word, no log", planWord("a"), std::nullopt, false, 0, 2, 0},
      {"new word, one step", planWord("a", true, 1), std::nullopt, false, 1, 2, 0},
      {"mastered", planWord("a", true, 0), std::nullopt, true, 2, 2, 0},
      {"first answer right: check, Ch2En, List", planWord("a", true, 1), 3, false, 1, 3, 0},
      {"first answer Again: the wrong branch", planWord("a", true, 2), 1, false, 2, 3, 0},
      {"review word right: no correct steps", planWord("a", false, 5), 3, false, 2, 2, 0},
      {"extra word short of its track", planWord("a", true, 1, true), std::nullopt, false, 0, 0, 0},
      {"extra word at full length", planWord("a", true, 2, true), std::nullopt, false, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->words = {c.word};
    source->ratings.clear();
    // Two entries for the same word, the first answer ahead of a later one; the fake returns them
    // in this order.
    if (c.firstRating) source->ratings = {{"a", *c.firstRating}, {"a", 4}};
    source->mastered.clear();
    if (c.mastered) source->mastered.insert("a");
    make();
    load();
    EXPECT_EQ(state->progressDone(), c.done);
    EXPECT_EQ(state->progressTotal(), c.total);
    EXPECT_EQ(state->extraCount(), c.word.isExtra ? 1 : 0);
    EXPECT_EQ(state->extraDoneCount(), c.extraDone);
    state->dispose();
  }
}

TEST_F(TodayPlanStateTest, TheStatusRowAndTheSupplementNoticeBeforeAndAfterTheStart) {
  storePlan(15, 15);
  make();
  load();
  // Fifteen words are fewer than the 20 wanted per day, so the target is shown and a top-up is
  // offered. Once the day has started, neither appears.
  EXPECT_EQ(state->dailyCountText(), "今日 15 / 20 词");
  EXPECT_EQ(state->batchText(), "每组 10 词");
  EXPECT_EQ(state->statusText(), "未开始");
  EXPECT_TRUE(state->showSupplementNotice());
  EXPECT_TRUE(state->onPlanSizeTap());
  EXPECT_TRUE(host->infos.empty());

  // The fake's user is changed directly, so the page sees the start only after the next load.
  source->user->todayStudyStarted = true;
  load();
  EXPECT_EQ(state->dailyCountText(), "今日 15 词");
  EXPECT_FALSE(state->showSupplementNotice());
  EXPECT_EQ(state->statusText(), "学习中 0%");
  EXPECT_FALSE(state->onPlanSizeTap());
  EXPECT_EQ(host->infos, std::vector<std::string>{"今日学习已开始，设置已锁定"});
}

TEST_F(TodayPlanStateTest, StartingAsksConfirmationThenMarksTheDayAndOpensTheStudyScreen) {
  storePlan(20, 10);
  make();
  load();
  host->confirmAnswer = false;  // a tap outside
  // Declining must leave no trace: no start mark, no page arguments and no route.
  runUntilComplete(state->onStartTap());
  EXPECT_EQ(host->confirmCalls, 1);
  EXPECT_TRUE(source->startedUsers.empty());
  EXPECT_TRUE(source->prefWrites.empty());
  EXPECT_TRUE(host->routes.empty());

  host->confirmAnswer = true;
  // Keeps the study screen open, so the state right after the start can be checked before the
  // reload on return.
  host->routeGate.close();
  const int prepares = source->prepareCalls;
  engine::detach(state->onStartTap());
  EXPECT_EQ(source->startedUsers, std::vector<std::string>{"u1"});
  // Starting asks for an immediate sync, unlike the plain request made during a load.
  EXPECT_EQ(source->syncRequests.back(), true);
  // The study screen takes its arguments from this preference, so it has to be written before the
  // route opens.
  EXPECT_EQ(source->prefs["KivoPageArgs"], R"({"fromPage":"before_kivo"})");
  EXPECT_EQ(host->routes, std::vector<std::string>{"/kivo"});
  EXPECT_EQ(state->startButtonLabel(), "继续学习");

  host->routeGate.release();  // back from the study screen: reloaded, the day not prepared again
  iterateUntil([&] { return !state->isLoadingData(); }, std::chrono::seconds(2));
  // The count was taken before the start, so this covers both the start itself and the reload on
  // return.
  EXPECT_EQ(source->prepareCalls, prepares);

  runUntilComplete(state->onStartTap());  // continuing asks nothing
  // Still the two confirmations from before the day was started, while the second route shows that
  // the tap went through.
  EXPECT_EQ(host->confirmCalls, 2);
  EXPECT_EQ(host->routes.size(), 2u);
}

TEST_F(TodayPlanStateTest, ATapDuringTheFirstLoadWaitsForThePlan) {
  storePlan(20, 10);
  source->prepareGate.close();
  make();
  startLoad();
  engine::detach(state->onStartTap());
  EXPECT_TRUE(state->starting());
  EXPECT_EQ(state->startButtonLabel(), "正在准备今日计划…");
  // The gate is still closed, so this can complete only if a second tap returns at once instead of
  // queueing another start.
  runUntilComplete(state->onStartTap());  // ignored while waiting
  EXPECT_EQ(host->confirmCalls, 0);
  source->prepareGate.release();
  iterateUntil([&] { return host->routes.size() == 1; }, std::chrono::seconds(2));
  EXPECT_FALSE(state->starting());
  // One confirmation for two taps, asked after the plan was there.
  EXPECT_EQ(host->confirmCalls, 1);
}

// The learner's first tap may come before the page has read the track: it is not lost.
TEST_F(TodayPlanStateTest, ATapBeforeTheTrackIsReadWaitsForItInsteadOfAskingForTheSteps) {
  storePlan(20, 10);
  make();
  // No load has been run since make, so the tap itself has to wait until the track is read before
  // it can judge whether steps are set.
  runUntilComplete(state->onStartTap());
  EXPECT_TRUE(host->errors.empty());
  EXPECT_EQ(host->confirmCalls, 1);
}

TEST_F(TodayPlanStateTest, TheIslandForSmallBooksAndExtraStudy) {
  using R = Result<std::vector<std::int64_t>>;
  // The preparation fails with no words at all, so the island names the small book but offers no
  // plan to accept.
  source->prepareResults = {R("VOKRA-0012", "未取到足够单词", false, std::vector<std::int64_t>{0, 0})};
  source->words.clear();
  make();
  load();
  EXPECT_EQ(state->islandMode(), PlanIslandMode::bookTooSmall);
  EXPECT_FALSE(state->showAcceptPlan());

  storePlan(5, 5);
  // The same failure with 5 words found can be accepted: the learner may study the short plan.
  source->prepareResults = {R("VOKRA-0012", "未取到足够单词", false, std::vector<std::int64_t>{5, 0})};
  load(true);
  EXPECT_EQ(state->islandMode(), PlanIslandMode::bookTooSmall);
  EXPECT_TRUE(state->showAcceptPlan());
  EXPECT_TRUE(state->supplementing());
  runUntilComplete(state->onAcceptPlanTap());
  EXPECT_EQ(host->routes, std::vector<std::string>{"/kivo"});
  // Accepting opens the study screen without the start mark that onStartTap writes after its
  // confirmation.
  EXPECT_TRUE(source->startedUsers.empty());

  // A top-up that still leaves the plan short shows the same actions; a plain load clears it.
  load(true);
  // The queued results are used up, so the fake reports success with 5 new words. Five is still
  // below 20, and that alone keeps this mode.
  EXPECT_EQ(state->islandMode(), PlanIslandMode::bookTooSmall);
  EXPECT_FALSE(state->showSupplementNotice());
  load();
  EXPECT_EQ(state->islandMode(), PlanIslandMode::start);
  EXPECT_FALSE(state->supplementing());
  EXPECT_TRUE(state->showSupplementNotice());

  // Each word has 2 of its 2 steps done. With the check-in also there, the day is complete and an
  // extra batch is offered.
  source->words = {planWord("a", true, 2), planWord("b", true, 2)};
  source->daka = true;
  load();
  EXPECT_EQ(state->islandMode(), PlanIslandMode::extraAgain);
  EXPECT_EQ(state->startButtonLabel(), "再来一组（加量）");
  EXPECT_EQ(state->statusText(), "已打卡");
  EXPECT_EQ(state->extraProgressText(), std::nullopt);
  EXPECT_EQ(state->petMood(), PetMood::excited);

  // Two extra words, one finished and one untouched: 1 of 2 gives the 50% below. An open extra
  // batch is continued before a new one is offered.
  source->words.push_back(planWord("x", true, 2, true));
  source->words.push_back(planWord("y", true, 0, true));
  load();
  EXPECT_EQ(state->islandMode(), PlanIslandMode::extraContinue);
  EXPECT_EQ(state->startButtonLabel(), "继续学习（加量）");
  EXPECT_EQ(state->extraProgressText(), "加量中 50%");
  EXPECT_EQ(state->petMood(), PetMood::excited);
}

TEST_F(TodayPlanStateTest, AFailedExtraBatchShowsItsMessage) {
  source->words = {planWord("a", true, 2)};
  source->daka = true;
  make();
  load();
  struct Case {
    Result<std::int64_t> result;
    std::string toast;
  };
  // The second case has no message, so the page falls back to its own text.
  for (const auto& c : {Case{{"VOKRA-0012", "词书已没有更多单词可供加量", false}, "词书已没有更多单词可供加量"},
                        Case{{"ERROR", std::nullopt, false}, "加量失败"}}) {
    host->errors.clear();
    source->extraResult = c.result;
    runUntilComplete(state->onExtraTap());
    EXPECT_EQ(host->errors, std::vector<std::string>{c.toast});
  }
  // After a failed batch the page stays where it is; the study screen opens only on the success
  // that follows.
  EXPECT_TRUE(host->routes.empty());
  source->extraResult = {"SUCCESS", "已追加 10 个单词", true, 10};
  runUntilComplete(state->onExtraTap());
  EXPECT_EQ(host->routes, std::vector<std::string>{"/kivo"});
}

TEST_F(TodayPlanStateTest, OneLoadAtATime) {
  storePlan(20, 10);
  source->prepareGate.close();
  make();
  startLoad(true);
  bool secondDone = false;
  // A second load during the first joins it: it is not done while the first is held, finishes with
  // it, and starts no preparation of its own.
  engine::startTask(state->loadData(true), [&](std::exception_ptr) { secondDone = true; });
  EXPECT_FALSE(secondDone);
  source->prepareGate.release();
  iterateUntil([&] { return secondDone; }, std::chrono::seconds(2));
  EXPECT_EQ(source->prepareCalls, 1);
}

TEST_F(TodayPlanStateTest, ReturningFromStudyPreparesAgainOnlyAfterAFailure) {
  using R = Result<std::vector<std::int64_t>>;
  storePlan(20, 10);
  // The failed result carries counts of 0 and 0, so the 20 below can come only from the stored
  // words.
  source->prepareResults = {R("ERROR", "失败", false, std::vector<std::int64_t>{0, 0})};
  make();
  load();
  EXPECT_EQ(state->totalCount(), 20);  // counts from storage after a failed preparation
  // The queue is empty by now, so this second preparation succeeds, and the next return from study
  // has no reason to prepare again.
  load(false, true);
  EXPECT_EQ(source->prepareCalls, 2);
  load(false, true);
  EXPECT_EQ(source->prepareCalls, 2);
}

TEST_F(TodayPlanStateTest, EventsAndTheFirstAttachReload) {
  storePlan(20, 10);
  make();
  state->onAttached();
  EXPECT_EQ(source->prepareCalls, 0);  // on the next turn of the loop
  // The first attach puts its load on the scheduler, and advancing by 0 runs what is due now. A
  // second attach schedules no further load.
  clock->advance(0);
  iterateUntil([&] { return !state->isLoadingData() && state->contentReady(); }, std::chrono::seconds(2));
  EXPECT_EQ(source->prepareCalls, 1);
  state->onAttached();
  clock->advance(0);
  EXPECT_EQ(source->prepareCalls, 1);

  EventBus::publishWordMastered({"w1"});
  iterateUntil([&] { return source->prepareCalls == 2 && !state->isLoadingData(); }, std::chrono::seconds(2));
  EventBus::publishTodayStudyListChanged();  // a return-from-study load: the day stays prepared
  // Nothing is expected to happen, so there is no condition to wait for; the loop gets a fixed 50
  // ms in which a wrong load would show.
  iterateFor(std::chrono::milliseconds(50));
  EXPECT_EQ(source->prepareCalls, 2);

  state->dispose();
  // A disposed page must no longer react to the event bus.
  EventBus::publishTodayStudyPlanFinished();
  iterateFor(std::chrono::milliseconds(50));
  EXPECT_EQ(source->prepareCalls, 2);
}

// Each focus-in of the window (a dialog closed, another window left) reaches the page; the plan is read
// again only on a new business day or after a failed load, while a return from being away always reads it.
TEST_F(TodayPlanStateTest, AFocusReturnReadsThePlanOnlyOnANewDayOrAfterAFailure) {
  storePlan(20, 10);
  make();
  load();
  ASSERT_EQ(source->prepareCalls, 1);
  // Waits for the expected number of preparations, then runs the loop a little longer so an extra
  // load would show, and returns the true count.
  const auto settle = [&](int calls) {
    iterateUntil([&] { return source->prepareCalls >= calls && !state->isLoadingData(); }, std::chrono::seconds(2));
    iterateFor(std::chrono::milliseconds(20));
    return source->prepareCalls;
  };

  state->onFocusReturned();
  iterateFor(std::chrono::milliseconds(50));
  EXPECT_EQ(source->prepareCalls, 1) << "the same day's plan was read again on a focus-in";
  state->onAppResumed();
  EXPECT_EQ(settle(2), 2);

  setNow(kNow.add(std::chrono::hours(24)));
  // Keeps the user current on the new day, as SetUp does for the first.
  source->user->lastLearningDate = AppClock::now();
  state->onFocusReturned();
  EXPECT_EQ(settle(3), 3) << "a new business day";
  // The reload above has taken over the new day, so a further focus-in finds nothing to do.
  state->onFocusReturned();
  iterateFor(std::chrono::milliseconds(50));
  EXPECT_EQ(source->prepareCalls, 3);

  // The exception breaks off the load, unlike a failed Result, after which the page goes on with
  // the stored words.
  source->onPrepare = [] { throw std::runtime_error("网络错误"); };
  state->onAppResumed();
  EXPECT_EQ(settle(4), 4);
  source->onPrepare = nullptr;
  state->onFocusReturned();
  EXPECT_EQ(settle(5), 5) << "after a failed load";
}

TEST_F(TodayPlanStateTest, ALoadFailureToastsAndStillEnds) {
  source->user.reset();
  make();
  load();
  EXPECT_EQ(host->errors, std::vector<std::string>{"加载失败: 用户未登录"});
  EXPECT_FALSE(state->isLoadingData());
  // The overlay is lifted even though nothing loaded, so the learner is not left behind it.
  EXPECT_TRUE(state->contentReady());
  EXPECT_EQ(state->petMood(), PetMood::sleepy);
}

TEST_F(TodayPlanStateTest, TheWallpaperInForceAndItsPublishedDarkness) {
  source->prefs[kPlanWallpaperPref] = "assets/images/wallpaper/glaze.jpg";
  make();
  // At this wide size the stored picture is not in force, so there is no darkness to publish and
  // no frame callback is registered.
  EXPECT_EQ(state->effectiveWallpaperPath(1280, 720), "none");
  state->publishWallpaperIsDark(1280, 720);
  EXPECT_TRUE(host->frameCallbacks.empty());
  EXPECT_EQ(planWallpaperIsDark().get(), std::nullopt);

  state->publishWallpaperIsDark(400, 800);
  // The value changes after the frame; here it is merely scheduled, and runFrame delivers it.
  EXPECT_EQ(planWallpaperIsDark().get(), std::nullopt);  // never during the build
  host->runFrame();
  EXPECT_EQ(planWallpaperIsDark().get(), std::optional<bool>(true));

  state->chooseWallpaper("assets/images/wallpaper/bamboo.jpg");
  state->publishWallpaperIsDark(400, 800);
  host->runFrame();
  EXPECT_EQ(planWallpaperIsDark().get(), std::optional<bool>(false));
  EXPECT_EQ(source->prefs[kPlanWallpaperPref], "assets/images/wallpaper/bamboo.jpg");

  state->chooseWallpaper("none");
  state->publishWallpaperIsDark(400, 800);
  host->runFrame();
  // Without a wallpaper the value goes back to empty, which is not the same as false for a light
  // picture.
  EXPECT_EQ(planWallpaperIsDark().get(), std::nullopt);

  // A stored path that the page does not know is read as "none" when the page is created.
  source->prefs[kPlanWallpaperPref] = "assets/images/wallpaper/unknown.jpg";
  state->dispose();
  make();
  EXPECT_EQ(state->wallpaperKey(), "none");
}

TEST_F(TodayPlanStateTest, TheRandomWallpaperLastsABusinessDay) {
  source->prefs[kPlanWallpaperPref] = "random";
  pick = 3;
  make();
  const auto first = state->effectiveWallpaperPath(400, 800);
  // The draw is stored with its business day, which lets the second page below repeat it although
  // pick is now 7.
  EXPECT_EQ(source->prefs[kPlanRandomDatePref], "2026-12-15");
  pick = 7;
  state->dispose();
  make();  // a second start on the same business day
  EXPECT_EQ(state->effectiveWallpaperPath(400, 800), first);

  // One minute before 03:00 still belongs to the 15th, so the picture stays. At 03:01 the 16th has
  // begun and a new one is drawn.
  setNow(DateTime::local(2026, 12, 16, 2, 59));
  load();
  EXPECT_EQ(state->effectiveWallpaperPath(400, 800), first);
  setNow(DateTime::local(2026, 12, 16, 3, 1));
  pick = 3;  // the same index, but the previous picture left the candidates
  load();
  const auto second = state->effectiveWallpaperPath(400, 800);
  EXPECT_NE(second, first);
  EXPECT_EQ(source->prefs[kPlanRandomDatePref], "2026-12-16");

  state->chooseWallpaper("random");  // a new draw on the explicit pick
  EXPECT_NE(state->effectiveWallpaperPath(400, 800), second);
}

TEST_F(TodayPlanStateTest, ThePetSpeaksItsIntroductionFirstAndFallsSilentAfterItsTime) {
  std::vector<std::optional<int>> asked;
  petLines = [&](PetMood mood, std::optional<int> previous) {
    asked.push_back(previous);
    // Returns the previous index plus one, so the argument of the next call shows whether the page
    // kept the last index.
    return std::pair<int, std::string>{previous.value_or(0) + 1, "line"};
  };
  make();
  state->onPetTap();
  EXPECT_EQ(state->petSpeech(), std::optional<std::string>(kPetIntroLine));
  clock->advance(2000);
  state->onPetTap();
  EXPECT_EQ(state->petSpeech(), std::optional<std::string>("line"));
  EXPECT_EQ(asked, std::vector<std::optional<int>>{0});
  // A picked line stays for 2600 ms from its tap: it is still there after 2599 and gone one later.
  clock->advance(2599);
  EXPECT_TRUE(state->petSpeech());
  clock->advance(1);
  EXPECT_FALSE(state->petSpeech());

  state->onPetTap();
  EXPECT_EQ(asked.back(), std::optional<int>(1));
  state->dismissPetSpeech();
  EXPECT_FALSE(state->petSpeech());
}

TEST_F(TodayPlanStateTest, ThePetsMood) {
  struct Case {
    const char* name;
    std::optional<DateTime> lastLearning;
    bool started;
    PetMood mood;
  };
  // The dates are taken from the business day, so the distances below are whole business days.
  const DateTime today = DateUtils::businessDate(kNow);
  const std::vector<Case> cases = {
      {"two days back", today.subtract(std::chrono::hours(48)), false, PetMood::sad},
      {"two days back, started", today.subtract(std::chrono::hours(48)), true, PetMood::happy},
      {"yesterday", today.subtract(std::chrono::hours(24)), false, PetMood::sleepy},
      {"never", std::nullopt, false, PetMood::sleepy},
  };
  // Four cases take one preparation each, so ten failures are enough for every load here to fail.
  source->prepareResults.assign(10, Result<std::vector<std::int64_t>>("ERROR", "失败", false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->user = planUser(c.lastLearning, 20, c.started);
    make();
    load();
    // Two days without learning makes the pet sad unless today has been started. A gap of one day,
    // or no learning date at all, gives sleepy.
    EXPECT_EQ(state->petMood(), c.mood);
    state->dispose();
  }
}

}  // namespace
}  // namespace vokra::test
