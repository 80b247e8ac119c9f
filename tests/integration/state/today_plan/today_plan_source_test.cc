// Today's plan over the app's data side on a real database file: the day prepared by the planner,
// progress from today's logs, the dictionary check over the stored dictionaries and the study start.

#include <gtest/gtest.h>

#include "app/db/tables/learning.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/user/user_bo.h"
#include "app/state/today_plan/app_today_plan_source.h"
#include "tests/integration/services/study/plan_fixture.h"
#include "tests/support/faulty_vfs.h"
#include "tests/support/prefs_home.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

// Runs the real source, study and user services over the plan fixture's database. Syncs are
// replaced by counters or empty functions, and downloads and routes end in a fake host where the
// tests read them.
class TodayPlanSourceTest : public PlanFixture {
 protected:
  void SetUp() override {
    PlanFixture::SetUp();
    // This record belongs to the class and outlives a single state, so entries left by an earlier
    // test could change which books are queued here.
    TodayPlanPageState::recentlyDownloadedAt().clear();
    auto bc = StudyBo::appCollaborators();
    bc.cache = [this]() -> StudyCacheManager& { return cache; };
    bc.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    bc.batchSize = [] { return std::int64_t{10}; };
    // The study service's own sync requests go nowhere, so syncs holds just those asked for
    // through the source.
    bc.requestImmediateSync = [] {};
    bc.requestSync = [] {};
    bc.learning = [this]() -> LearningService& { return planner(); };
    study = std::make_unique<StudyBo>(bc);
    // The REST client handed out is null, so tests here must keep to user calls that need no
    // server.
    users = std::make_unique<UserBo>(UserBo::Collaborators{.database = [] { return MyDatabase::instance(); },
                                                            .restClient = [] { return std::shared_ptr<RestClient>(); }});
    auto parts = AppTodayPlanSource::appParts();
    // parts holds plain pointers to study and users, which therefore have to exist first and
    // outlive the source.
    parts.study = study.get();
    parts.learning = &planner();
    parts.user = users.get();
    parts.cache = &cache;
    parts.requestSync = [this](bool immediate) { syncs.push_back(immediate); };
    parts.requestSyncAndWait = [this]() -> Task<void> {
      ++waitedSyncs;
      co_return;
    };
    parts.warmUp = {};
    source = std::make_shared<AppTodayPlanSource>(parts);
  }
  // Goes from user to used: the state shares the source, and the source points to study and users
  // without owning them. Releasing those two first would leave it with dangling pointers.
  void TearDown() override {
    if (state) state->dispose();
    state.reset();
    source.reset();
    study.reset();
    users.reset();
    PlanFixture::TearDown();
  }
  TodayPlanPageState& make() {
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
    return *state;
  }
  // Progress is settled separately from loadData, so both are awaited; checking after the first
  // alone could see unfinished figures.
  void load(bool isReturnFromStudy = false) {
    runUntilComplete(state->loadData(false, isReturnFromStudy));
    runUntilComplete(state->progressSettled());
  }

  PhasePresentationTracker tracker;
  ManualScheduler clock;
  std::unique_ptr<StudyBo> study;
  std::unique_ptr<UserBo> users;
  std::shared_ptr<AppTodayPlanSource> source;
  std::shared_ptr<FakePlanHost> host = std::make_shared<FakePlanHost>();
  std::shared_ptr<TodayPlanPageState> state;
  int waitedSyncs = 0;
};

TEST_F(TodayPlanSourceTest, ANewDayIsPreparedAndItsProgressFollowsTodaysLogs) {
  addUser(kPlanNow.subtract(std::chrono::hours(24)));
  addBook("book", ids("b", 30));
  make();
  load();
  EXPECT_EQ(waitedSyncs, 1);  // no plan of today stored: the entry sync is awaited
  EXPECT_EQ(state->totalCount(), 20);
  EXPECT_EQ(state->newCount(), 20);
  // The first words of the book are taken in its order.
  EXPECT_EQ(planIds().substr(0, 6), "b1 b2 ");
  // Two steps for each of the 20 new words.
  EXPECT_EQ(state->progressTotal(), 40);
  EXPECT_EQ(state->progressDone(), 0);
  // The learner's own book is never downloaded; the missing common book is.
  ASSERT_EQ(host->downloads.size(), 1u);
  EXPECT_EQ(host->downloads[0], std::vector<std::string>{"0"});

  // b1 answered Again first today, two steps done: its track has the wrong branch.
  c->exec("UPDATE learning_words SET today_learned_times = 2 WHERE word_id = 'b1'");
  db->learningLogs().insert(LearningLog{.id = "l1", .userId = "u1", .wordId = "b1", .rating = 1, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 0, .scheduledDays = 0,
                                        .createTime = kPlanNow, .updateTime = kPlanNow});
  // Later than the first answer by a minute. The creation time puts the Again answer first, which
  // is what gives b1 its extra branch.
  db->learningLogs().insert(LearningLog{.id = "l2", .userId = "u1", .wordId = "b1", .rating = 3, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 0, .scheduledDays = 0,
                                        .createTime = kPlanNow.add(std::chrono::minutes(1)),
                                        .updateTime = kPlanNow});
  // The rows were changed behind the cache's back, so it is emptied to make the next load read
  // them.
  cache.clear();
  load(true);  // back from the study screen
  // The wrong branch adds one step to b1: 40 + 1. The two done are its today_learned_times.
  EXPECT_EQ(state->progressTotal(), 41);
  EXPECT_EQ(state->progressDone(), 2);
  // Coming back from studying doesn't wait for another sync.
  EXPECT_EQ(waitedSyncs, 1);
}

TEST_F(TodayPlanSourceTest, ASystemBookOverAnEmptyBaseQueuesTheBaseFirst) {
  addUser(kPlanNow);
  // The common book has its one word stored, so it isn't queued as it was for the new day above.
  db->dicts().insert(Dict{.id = "0", .isReady = true, .isShared = true, .name = "通用", .wordCount = 1,
                          .ownerId = "15118", .visible = true, .createTime = kPlanT0, .updateTime = kPlanT0});
  db->dictWords().insert(DictWord{.dictId = "0", .wordId = "c1", .seq = 1, .createTime = kPlanT0, .updateTime = kPlanT0});
  for (const auto& [id, base] : std::vector<std::pair<std::string, std::optional<std::string>>>{{"sys", "base"}, {"base", {}}})
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = true, .name = id, .wordCount = 10,
                            .ownerId = "15118", .visible = true, .baseDictId = base, .createTime = kPlanT0,
                            .updateTime = kPlanT0});
  // The learner picked only "sys". "base" reaches the queue through baseDictId, and both lack
  // their 10 words.
  db->learningDicts().insert(LearningDict{.userId = "u1", .dictId = "sys", .isPrivileged = false,
                                          .fetchMastered = false, .createTime = kPlanT0, .updateTime = kPlanT0});
  make();
  load();
  ASSERT_EQ(host->downloads.size(), 1u);
  EXPECT_EQ(host->downloads[0], (std::vector<std::string>{"base", "sys"}));
}

TEST_F(TodayPlanSourceTest, StartingMarksTheDayInTheUserRow) {
  addUser(kPlanNow.subtract(std::chrono::hours(24)));
  addBook("book", ids("b", 30));
  make();
  load();
  runUntilComplete(state->onStartTap());
  EXPECT_EQ(scalar("SELECT today_study_started FROM users WHERE id = 'u1'"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_opers WHERE user_id = 'u1' AND oper_type = 'START_LEARN'"), "1");
  EXPECT_TRUE(Global::getLoggedInUser()->todayStudyStarted);
  // The last sync asked for is an immediate one.
  EXPECT_EQ(syncs.back(), true);
  EXPECT_EQ(host->routes, std::vector<std::string>{"/kivo"});
  EXPECT_EQ(state->dailyCountText(), "今日 20 词");
}

class TodayPlanSourceOnFaultyDisk : public TodayPlanSourceTest {
 protected:
  PrefsHome prefs;  // where the session keeps its user's id
  FaultyVfs disk{FaultyVfs::Fault::fullDiskAtCommit};
};

// The start's record and the user's flag are stored together or not at all, whichever commit fails.
TEST_F(TodayPlanSourceOnFaultyDisk, AStartThatCannotBeStoredLeavesNeitherTheRecordNorTheFlag) {
  addUser(kPlanNow.subtract(std::chrono::hours(24)));
  // The session needs a cached user, or there would be nothing to compare with the stored row
  // after the failed start.
  runUntilComplete(Global::setLoggedInUser("u1"));
  ASSERT_TRUE(Global::getLoggedInUser());
  // Gives the flag, the number of start records and the number of pending changes for both tables
  // as one string. All three are read together, so a half-stored start shows at once.
  const auto started = [&] {
    return scalar("SELECT today_study_started FROM users WHERE id = 'u1'") + " " +
           scalar("SELECT COUNT(*) FROM user_opers WHERE user_id = 'u1' AND oper_type = 'START_LEARN'") + " " +
           scalar("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name IN ('users', 'userOpers')");
  };
  disk.failCommit(1);
  EXPECT_ANY_THROW(runUntilComplete(source->markStudyStarted("u1")));
  EXPECT_EQ(started(), "0 0 0");
  ASSERT_TRUE(Global::getLoggedInUser());
  EXPECT_FALSE(Global::getLoggedInUser()->todayStudyStarted) << "the session's user follows the stored row";
  // Now the second commit from here would fail. If the record and the flag were stored in separate
  // commits, the call would throw at the second; with a single one it succeeds.
  disk.failCommit(2);
  runUntilComplete(source->markStudyStarted("u1"));
  disk.failCommit(0);
  // The two pending changes are one for the users row and one for the start record.
  EXPECT_EQ(started(), "1 1 2") << "one commit: the second failing one never comes";
  ASSERT_TRUE(Global::getLoggedInUser());
  EXPECT_TRUE(Global::getLoggedInUser()->todayStudyStarted);
  // The one hit is from the first attempt.
  EXPECT_EQ(disk.hits(), 1);
}

}  // namespace
}  // namespace vokra::test
