// The track editor and the plan quick settings over the app's data side on a real database file: the
// stored step rows and their change log after drops, a configuration of a newer version that is never
// overwritten, saves serialised behind a slow write, and the words per day in the user row.

#include <gtest/gtest.h>

#include "app/db/dao/user_study_steps_dao.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/user/user_bo.h"
#include "app/state/today_plan/app_today_plan_source.h"
#include "tests/integration/services/study/plan_fixture.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

using Strings = std::vector<std::string>;

// The app's data side whose step saves can be held at their start.
class GatedSource : public AppTodayPlanSource {
 public:
  using AppTodayPlanSource::AppTodayPlanSource;
  // Tests that leave the gate alone have their saves pass straight through; the slow-save test
  // closes it before its first drop and releases it after its last.
  Gate gate;
  // Waits before handing over to the real save, so a held save has written nothing yet. The
  // arguments come by value and live in the coroutine's frame, which keeps them valid across the
  // wait.
  Task<void> saveStepConfig(std::string scope, std::string check, Strings correct, Strings wrong) override {
    co_await gate.pass();
    co_await AppTodayPlanSource::saveStepConfig(std::move(scope), std::move(check), std::move(correct),
                                                std::move(wrong));
  }
};

class TodayPlanTrackSourceTest : public PlanFixture {
 protected:
  // The base goes first, because the cache and the planner wired into the services below come from
  // it.
  void SetUp() override {
    PlanFixture::SetUp();
    // This state hangs on the class and not on a page, so entries of an earlier test in the same
    // process would still be there.
    TodayPlanPageState::recentlyDownloadedAt().clear();
    auto bc = StudyBo::appCollaborators();
    // The written return type makes the lambda hand out a reference; without it the type would be
    // deduced as a copy.
    bc.cache = [this]() -> StudyCacheManager& { return cache; };
    bc.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    bc.requestImmediateSync = [] {};
    bc.requestSync = [] {};
    bc.learning = [this]() -> LearningService& { return planner(); };
    study = std::make_unique<StudyBo>(bc);
    users = std::make_unique<UserBo>(UserBo::Collaborators{.database = [] { return MyDatabase::instance(); },
                                                            .restClient = [] { return std::shared_ptr<RestClient>(); }});
    // The source gets plain pointers to the services and does not keep them alive, so it has to go
    // before they do.
    auto parts = AppTodayPlanSource::appParts();
    parts.study = study.get();
    parts.learning = &planner();
    parts.user = users.get();
    parts.cache = &cache;
    parts.requestSync = [this](bool immediate) { syncs.push_back(immediate); };
    parts.requestSyncAndWait = []() -> Task<void> { co_return; };
    parts.warmUp = {};
    source = std::make_shared<GatedSource>(parts);
    addUser(kPlanNow.subtract(std::chrono::hours(24)));
    addBook("book", ids("b", 40));
  }
  void TearDown() override {
    // The page is disposed while its source and the services behind it still exist; then they are
    // released, users of a service before the service.
    if (state) state->dispose();
    state.reset();
    source.reset();
    study.reset();
    users.reset();
    PlanFixture::TearDown();
  }
  // Keeps the page in the fixture so that TearDown can dispose it, and waits for the progress work
  // as well as the load before a test acts on it.
  TodayPlanPageState& make() {
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
    runUntilComplete(state->loadData());
    runUntilComplete(state->progressSettled());
    return *state;
  }
  // "<scope> <group> <step> <seq> <state>" of the stored rows in key order.
  std::string stepRows() {
    // The inner query sorts the rows before they are joined into one string. The group column is
    // quoted because its name is an SQL keyword.
    return scalar("SELECT group_concat(r, '; ') FROM (SELECT scope || ' ' || \"group\" || ' ' || study_step || ' ' || "
                  "seq || ' ' || state AS r FROM user_study_steps ORDER BY scope, \"group\", seq)");
  }
  // Empty scope, no group and index -1 mark a chip that comes from no branch, so dropping it adds
  // a step and takes none away elsewhere.
  static TrackDragPayload tray(const std::string& step) { return {"", std::nullopt, -1, step}; }

  PhasePresentationTracker tracker;
  ManualScheduler clock;
  std::unique_ptr<StudyBo> study;
  std::unique_ptr<UserBo> users;
  std::shared_ptr<GatedSource> source;
  std::shared_ptr<FakePlanHost> host = std::make_shared<FakePlanHost>();
  std::shared_ptr<TodayPlanPageState> state;
  // One entry for each sync the source asks for, holding its immediate flag.
  std::vector<bool> syncs;
};

TEST_F(TodayPlanTrackSourceTest, ATrayChipDroppedIntoABranchIsStoredAndLogged) {
  auto& s = make();
  // No step rows were added beforehand, so these are the default tracks.
  EXPECT_EQ(s.newTrack(), (ThreeGroupConfig{"En2Ch", {"Ch2En"}, {}, {"Ch2En"}}));
  EXPECT_EQ(s.reviewTrack(), (ThreeGroupConfig{"En2Ch", {}, {}, {"Ch2En"}}));
  c->exec("DELETE FROM user_db_logs");

  runUntilComplete(s.onDropTrackStep(tray("EnSentence2Ch"), "new", "correct", 1));
  // The drop at index 1 lands behind Ch2En and gets seq 1. The rows cover the untouched groups and
  // the review scope too.
  EXPECT_EQ(stepRows(),
            "new check En2Ch 0 Active; new correct Ch2En 0 Active; new correct EnSentence2Ch 1 Active; "
            "new wrong Ch2En 0 Active; review check En2Ch 0 Active; review wrong Ch2En 0 Active");
  const auto log = changeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "INSERT userStudySteps u1-new-correct-EnSentence2Ch u1"), log.end());
  EXPECT_TRUE(host->errors.empty());

  // The next load reads what was stored: A moved between B and C stays there.
  runUntilComplete(s.onDropTrackStep(tray("ChSentence2En"), "new", "correct", 2));
  // The target index counts places before the chip is taken out. From Ch2En, EnSentence2Ch,
  // ChSentence2En, moving index 0 to place 2 puts Ch2En between the other two, not at the end.
  runUntilComplete(s.onDropTrackStep({"new", "correct", 0, "Ch2En"}, "new", "correct", 2));
  runUntilComplete(s.loadData());
  EXPECT_EQ(s.trackStepsOf("new", "correct"), (Strings{"EnSentence2Ch", "Ch2En", "ChSentence2En"}));
  // Moving to the other scope removes it from the source.
  runUntilComplete(s.onDropTrackStep({"new", "correct", 1, "Ch2En"}, "review", "correct", 0));
  // Both scopes are read, new before review. The first two rows show that the gap left by Ch2En
  // was closed to 0 and 1; the last is its new place in review.
  EXPECT_EQ(scalar("SELECT group_concat(study_step || ' ' || seq, ', ') FROM (SELECT * FROM user_study_steps "
                   "WHERE \"group\" = 'correct' ORDER BY scope, seq)"),
            "EnSentence2Ch 0, ChSentence2En 1, Ch2En 0");
}

TEST_F(TodayPlanTrackSourceTest, AStepOfANewerVersionIsShownAndNeverOverwritten) {
  // The rows are stored before the page is made, so its first load already meets the unknown step.
  runUntilComplete(db->dao<UserStudyStepsDao>().saveUserStudyStep(
      UserStudyStep{.userId = "u1", .scope = "new", .group = "check", .studyStep = "En2Ch", .seq = 0,
                    .state = "Active", .createTime = kPlanT0, .updateTime = kPlanT0},
      false));
  runUntilComplete(db->dao<UserStudyStepsDao>().saveUserStudyStep(
      UserStudyStep{.userId = "u1", .scope = "new", .group = "correct", .studyStep = "Foo", .seq = 0,
                    .state = "Active", .createTime = kPlanT0, .updateTime = kPlanT0},
      false));
  auto& s = make();
  ASSERT_EQ(s.trackStepsOf("new", "correct"), Strings{"Foo"});
  EXPECT_EQ(StudyStepExt::displayName(s.trackStepsOf("new", "correct")[0]), "本版本不支持：Foo");
  const auto before = stepRows();
  const auto logBefore = changeLog().size();

  // Both an addition beside the unknown step and the removal of that step itself have to be
  // refused.
  runUntilComplete(s.onDropTrackStep(tray("Ch2En"), "new", "correct", 1));
  runUntilComplete(s.removeTrackStep({"new", "correct", 0, "Foo"}));
  EXPECT_EQ(host->errors, Strings(2, "保存失败，请重试"));
  EXPECT_EQ(stepRows(), before);
  // The log is compared as well as the rows, since a rewrite with the same values would leave the
  // rows equal but could still add entries.
  EXPECT_EQ(changeLog().size(), logBefore);
  EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.starts_with("保存学习轨道失败: "); }),
            2);
}

TEST_F(TodayPlanTrackSourceTest, FiveDropsWithinOneSlowSaveLeaveStorageAsTheScreen) {
  auto& s = make();
  // Closed before the first drop, so that its save hangs at the start and the other four drops
  // arrive meanwhile.
  source->gate.close();
  // The drops are detached because waiting for this one would block on the closed gate.
  engine::detach(s.onDropTrackStep(tray("EnSentence2Ch"), "new", "correct", 1));
  engine::detach(s.onDropTrackStep(tray("ChSentence2En"), "new", "correct", 0));
  engine::detach(s.onDropTrackStep(tray("EnSentence2Ch"), "new", "wrong", 1));
  engine::detach(s.onDropTrackStep(tray("En2Ch"), "new", "correct", 3));
  // The new scope's correct group goes from Ch2En to Ch2En, EnSentence2Ch, then ChSentence2En is
  // put in front and En2Ch at the end. This drop takes index 0 away again, which leaves Ch2En,
  // EnSentence2Ch, En2Ch.
  engine::detach(s.onDropTrackStep({"new", "correct", 0, "ChSentence2En"}, "review", "correct", 0));
  source->gate.release();
  iterateUntil([&] { return !s.trackSaving(); }, std::chrono::seconds(5));

  // The configuration is asked of the source and then compared with the page, so a save lost or
  // applied out of order shows as a difference.
  const auto storedNew = runUntilComplete(source->stepConfig("new"));
  const auto storedReview = runUntilComplete(source->stepConfig("review"));
  EXPECT_EQ(storedNew.correct, s.trackStepsOf("new", "correct"));
  EXPECT_EQ(storedNew.wrong, s.trackStepsOf("new", "wrong"));
  EXPECT_EQ(storedReview.correct, s.trackStepsOf("review", "correct"));
  EXPECT_EQ(storedNew.correct, (Strings{"Ch2En", "EnSentence2Ch", "En2Ch"}));
  EXPECT_EQ(storedReview.correct, Strings{"ChSentence2En"});
  // Counts places held by more than one row, which overlapping saves could leave behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM (SELECT 1 FROM user_study_steps GROUP BY user_id, scope, \"group\", seq "
                   "HAVING COUNT(*) > 1)"),
            "0");
  EXPECT_TRUE(host->errors.empty());
}

TEST_F(TodayPlanTrackSourceTest, PickingADailyCountStoresItAndTopsThePlanUp) {
  c->exec("UPDATE users SET words_per_day = 25 WHERE id = 'u1'");
  // The row was changed behind the session's back, so the logged-in user has to be read again
  // before the page is made.
  runUntilComplete(Global::loadUserFromDb());
  auto& s = make();
  const auto sheet = s.showWordsPerDaySheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->current, 25);
  c->exec("DELETE FROM user_db_logs");
  syncs.clear();

  runUntilComplete(s.applyWordsPerDay(20));
  EXPECT_EQ(scalar("SELECT words_per_day FROM users WHERE id = 'u1'"), "20");
  // Only the first entry is pinned down, because topping up the plan may log more changes after
  // it.
  EXPECT_EQ(changeLog().front(), "UPDATE users u1 u1");
  // The new count has to reach the session's user and the page's user as well as the row.
  EXPECT_EQ(Global::getLoggedInUser()->wordsPerDay, 20);
  EXPECT_EQ(s.user()->wordsPerDay, 20);
  EXPECT_FALSE(syncs.empty());

  // The batch size goes into the configuration JSON; the stored size again writes nothing.
  c->exec("DELETE FROM user_db_logs");
  runUntilComplete(s.applyBatchSize(12));
  EXPECT_EQ(StudyConfig::fromCurrentUser().batchSize, 12);
  EXPECT_EQ(changeLog(), Strings{"UPDATE users u1 u1"});
  // The log is not cleared before this call, so a size of one means that the repeated value added
  // nothing.
  runUntilComplete(s.applyBatchSize(12));
  EXPECT_EQ(changeLog().size(), 1u);
  EXPECT_EQ(s.showBatchSizeSheet()->options.size(), 17u);
}

}  // namespace
}  // namespace vokra::test
