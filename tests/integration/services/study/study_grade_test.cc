// Grades and mastering over a real database file: what a first attempt, a retry and a mastering
// store, that a failed step stores nothing at all, the re-grade of today's last answer, and today's
// wrong words.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/event/events.h"
#include "app/services/study/learning_service.h"
#include "tests/integration/services/study/step_engine_fixture.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using test::kStepNow;
using test::runUntilComplete;

class StudyGrade : public test::StepEngineFixture {
 protected:
  std::string dayStats() {
    return scalar("SELECT coalesce((SELECT review_count || ' ' || day_status FROM user_study_daily_stats), '')");
  }
  // A review word one step from mastering: long stable, last seen 200 days ago.
  void nearlyMastered(const std::string& id, bool started) {
    addUser(kStepNow, started);
    planWord(id, 1, false);
    auto w = row(id);
    w.stability = 100;
    w.difficulty = 1;
    w.reps = 8;
    w.lapses = 0;
    w.state = 2;
    w.scheduledDays = 100;
    w.lastLearningDate = DateTime::local(2026, 5, 29);
    db->learningWords().insert(w, db::InsertMode::insertOrReplace);
  }
  // On `y-m-d` at 10:00 in the zone in force: a review word ("r", last seen six days before) and a
  // fresh word ("n") graded Good at their check steps through the session's grading path, and then
  // whether each is due on the day before and on the day its stored interval names.
  void expectGradedWordsDueOnTheirDay(int y, int m, int d) {
    setNow(DateTime::local(y, m, d, 10, 0));
    addUser(DateTime::local(y, m, d), true);
    planWord("r", 1, false);
    planWord("n", 2, true);
    auto r = row("r");
    r.stability = 5;
    r.difficulty = 5;
    r.reps = 3;
    r.lapses = 0;
    r.state = 2;
    r.scheduledDays = 5;
    r.lastLearningDate = DateTime::local(y, m, d - 6);
    r.learnedTimes = 3;
    db->learningWords().insert(r, db::InsertMode::insertOrReplace);
    grade("r", FsrsRating::good);
    grade("n", FsrsRating::good);

    for (const auto* id : {"r", "n"}) {
      SCOPED_TRACE(id);
      const auto w = row(id);
      ASSERT_EQ(w.lastLearningDate, DateTime::local(y, m, d)) << "the steps store the business date";
      const auto days = static_cast<int>(w.scheduledDays.value_or(0));
      if (w.state == 1) {  // learning: due again on any later day
        EXPECT_FALSE(LearningService::isDue(w, DateTime::local(y, m, d)));
        EXPECT_TRUE(LearningService::isDue(w, DateTime::local(y, m, d + 1)));
        continue;
      }
      ASSERT_GE(days, 3) << "the interval spans the days that matter";
      EXPECT_FALSE(LearningService::isDue(w, DateTime::local(y, m, d + days - 1))) << days << " days";
      EXPECT_TRUE(LearningService::isDue(w, DateTime::local(y, m, d + days))) << days << " days";
    }
    EXPECT_EQ(row("n").state, 1) << "the fresh word is learning";
  }

  static LearningWordVo voOf(const std::string& id) {
    LearningWordVo vo;
    vo.word.id = id;
    return vo;
  }
};

TEST_F(StudyGrade, AFreshWordGradedGoodAtItsCheckStep) {
  addUser();
  planWord("a", 1);
  planWord("b", 2);
  EXPECT_EQ(grade("a", FsrsRating::good), "b");

  const auto logs = logsOf("a");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rating, 3);
  EXPECT_NEAR(logs[0].stability, 3.173, 1e-9);
  EXPECT_EQ(logs[0].createTime.millisecondsSinceEpoch() / 1000, kStepNow.millisecondsSinceEpoch() / 1000);
  EXPECT_EQ(dayStats(), "1 STUDIED");
  const auto a = row("a");
  EXPECT_EQ(a.todayLearnedTimes, 1);
  EXPECT_EQ(a.learnedTimes, 1);
  EXPECT_EQ(a.state, 1);  // learning: a correct step follows
  EXPECT_EQ(a.lastLearningDate, DateTime::local(2026, 12, 15));
  EXPECT_EQ(syncRequests, 1);
  EXPECT_EQ(changeLogSummary().find("INSERT learningLogs"), 0u);
}

TEST_F(StudyGrade, GradedWordsComeDueOnTheirCalendarDay) {
  test::ScopedTimeZone zone("Asia/Shanghai");
  expectGradedWordsDueOnTheirDay(2026, 12, 15);
}

TEST_F(StudyGrade, GradedWordsComeDueOnTheirCalendarDayOverTheEndOfSummerTime) {
  test::ScopedTimeZone zone("Europe/Berlin");
  expectGradedWordsDueOnTheirDay(2026, 10, 23);  // the clocks go back on 10-25
}

TEST_F(StudyGrade, ARetryFeedsNoLogAndAFailedRetryOnlyCountsTheWrongAnswer) {
  addUser();
  planWord("a", 1);
  int events = 0;
  const auto sub = EventBus::onNewWrongWord([&](const NewWrongWordEvent& e) { events += e.wordId == "a"; });

  EXPECT_EQ(grade("a", FsrsRating::good), "a");   // check passed
  EXPECT_EQ(grade("a", FsrsRating::again), "a");  // first attempt at step 1 failed
  EXPECT_EQ(logsOf("a").size(), 2u);
  EXPECT_EQ(logsOf("a")[1].rating, 1);
  EXPECT_EQ(row("a").todayLearnedTimes, 1);
  EXPECT_EQ(wrongCount("a"), "1");
  EXPECT_EQ(dayStats(), "2 STUDIED");

  const auto before = row("a");
  grade("a", FsrsRating::again);  // the retry failed again: only the wrong-word book changes
  EXPECT_EQ(wrongCount("a"), "2");
  test::iterateUntil([&] { return events == 2; }, std::chrono::seconds(2));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(logsOf("a").size(), 2u);
  EXPECT_EQ(dayStats(), "2 STUDIED");
  EXPECT_EQ(row("a").updateTime, before.updateTime);

  const auto r = getWord({.gotoNext = true, .ratedWordId = "a", .fsrsRating = FsrsRating::good});
  EXPECT_EQ(logsOf("a").size(), 2u);  // a passed retry writes no log
  const auto a = row("a");
  EXPECT_EQ(a.todayLearnedTimes, 2);
  EXPECT_EQ(a.stability, before.stability);
  EXPECT_EQ(dayStats(), "2 STUDIED");
  EXPECT_EQ(r.data->stepIndex, 2);  // its "List" step
}

TEST_F(StudyGrade, GraduationWithTodaysStudyStartedKeepsTheWordAtItsTracksEnd) {
  nearlyMastered("a", true);
  planWord("b", 2);
  EXPECT_EQ(grade("a", FsrsRating::easy), "b");
  ASSERT_EQ(logsOf("a").size(), 1u);
  EXPECT_GE(logsOf("a")[0].stability, 120.0);
  EXPECT_TRUE(isMastered("a"));
  EXPECT_EQ(row("a").todayLearnedTimes, 3);  // the "new" correct steps + 2
  EXPECT_GE(*row("a").stability, 120.0);
  EXPECT_EQ(dayStats(), "1 STUDIED");
}

TEST_F(StudyGrade, GraduationBeforeTodaysStudyStartedDeletesTheLearningRow) {
  nearlyMastered("a", false);
  planWord("b", 2);
  EXPECT_EQ(grade("a", FsrsRating::easy), "b");
  EXPECT_EQ(logsOf("a").size(), 1u);
  EXPECT_TRUE(isMastered("a"));
  EXPECT_FALSE(hasRow("a"));
}

TEST_F(StudyGrade, AFailureBeforeTheWordIsSavedLeavesNothingOfTheStep) {
  addUser();
  planWord("a", 1);
  planWord("b", 2);
  ASSERT_EQ(idOf(getWord({})), "a");
  c->exec("CREATE TRIGGER no_word_update BEFORE UPDATE ON learning_words BEGIN SELECT RAISE(ABORT, 'disk'); END");
  c->exec("CREATE TRIGGER no_word_insert BEFORE INSERT ON learning_words BEGIN SELECT RAISE(ABORT, 'disk'); END");
  int events = 0;
  const auto sub = EventBus::onNewWrongWord([&](const NewWrongWordEvent&) { ++events; });

  EXPECT_ANY_THROW(getWord({.gotoNext = true, .ratedWordId = "a", .fsrsRating = FsrsRating::again}));
  // Whatever the failed step set going has run once the loop has nothing left: no timer due, no worker.
  ASSERT_TRUE(test::settleWithin(std::chrono::seconds(5)));
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_logs"), "0");
  EXPECT_EQ(dayStats(), "");
  EXPECT_EQ(wrongCount("a"), "0");
  EXPECT_EQ(changeLog().size(), 0u);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(syncRequests, 0);
  EXPECT_EQ(logsContaining("获取下一个单词失败 [StudyBo]: ").size(), 1u);

  c->exec("DROP TRIGGER no_word_update");
  c->exec("DROP TRIGGER no_word_insert");
  EXPECT_EQ(grade("a", FsrsRating::good), "b");  // the cache still holds the word as stored
  EXPECT_EQ(logsOf("a").size(), 1u);
  EXPECT_EQ(row("a").todayLearnedTimes, 1);
}

TEST_F(StudyGrade, ReGradingEasyToAgainRewritesTheLastLogAndUnmasters) {
  addUser();
  planWord("a", 1, true, 3, {4});
  master("a");
  const auto original = logsOf("a").at(0);
  const FSRSItem replayed{.stability = 80, .difficulty = 6, .elapsedDays = 0, .scheduledDays = 1, .reps = 2,
                          .lapses = 1, .nextState = FsrsState::relearning};
  const FSRSItem target{.stability = 0.4, .difficulty = 7, .elapsedDays = 0, .scheduledDays = 1};
  runUntilComplete(study().saveHistoryFSRSUpdate(voOf("a"), FsrsRating::again, replayed, target));

  const auto logs = logsOf("a");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].id, original.id);
  EXPECT_EQ(logs[0].createTime, original.createTime);
  EXPECT_EQ(logs[0].rating, 1);
  EXPECT_DOUBLE_EQ(logs[0].stability, 0.4);
  EXPECT_EQ(wrongCount("a"), "1");
  EXPECT_FALSE(isMastered("a"));
  const auto a = row("a");
  EXPECT_EQ(a.stability, 80);
  EXPECT_EQ(a.state, 3);
  EXPECT_EQ(a.todayLearnedTimes, 3);  // the counters stay
  EXPECT_EQ(dayStats(), "");           // a re-grade touches no statistic
  EXPECT_NE(changeLogSummary().find("INSERT learningLogs " + original.id), std::string::npos);
}

TEST_F(StudyGrade, AReGradeAboveGraduationNeverMasters) {
  addUser();
  planWord("a", 1, true, 1, {3});
  runUntilComplete(study().saveHistoryFSRSUpdate(voOf("a"), FsrsRating::easy, FSRSItem{.stability = 130, .difficulty = 2},
                                                 FSRSItem{.stability = 130, .difficulty = 2}));
  EXPECT_FALSE(isMastered("a"));
  EXPECT_EQ(row("a").stability, 130);
  EXPECT_EQ(logsOf("a").at(0).rating, 4);
}

TEST_F(StudyGrade, MasteringAWordFromTheHistoryKeepsItsEmptyState) {
  addUser();
  planWord("a", 1);
  runUntilComplete(study().markWordAsMastered(voOf("a")));
  EXPECT_TRUE(isMastered("a"));
  const auto a = row("a");
  EXPECT_FALSE(a.stability.has_value());
  EXPECT_EQ(a.todayLearnedTimes, 3);
  runUntilComplete(study().markWordAsMastered(voOf("nobody")));  // no row: nothing happens
  EXPECT_FALSE(isMastered("nobody"));
}

// "掌握" during today's study gives the word progress but no grade: the preparation after a restart
// keeps it among today's new words.
TEST_F(StudyGrade, MasteringAWordInTheSessionKeepsThePlansCountsOverARestart) {
  test::PlanFixture::addUser(std::nullopt, false, 0, 5);
  addBook("b", ids("w", 8));
  const auto first = runUntilComplete(planner().prepareTodayStudy(true));
  ASSERT_TRUE(first.success) << first.msg.value_or("");
  ASSERT_EQ(first.data, (std::vector<std::int64_t>{5, 0}));
  c->exec("UPDATE users SET today_study_started = 1 WHERE id = 'u1'");  // the learner starts
  reloadUser();

  const auto shown = idOf(getWord({}));
  ASSERT_FALSE(shown.empty());
  const auto r = getWord({.isWordMastered = true, .gotoNext = true, .ratedWordId = shown});
  ASSERT_TRUE(r.success) << describe(r);
  ASSERT_TRUE(isMastered(shown));
  ASSERT_GT(row(shown).todayLearnedTimes, 0);
  ASSERT_TRUE(logsOf(shown).empty()) << "mastering writes no grade";

  bo.reset();  // the restart: a fresh session and planner over the same file
  service.reset();
  cache.clear();
  const auto again = runUntilComplete(planner().prepareTodayStudy(true));
  ASSERT_TRUE(again.success) << again.msg.value_or("");
  EXPECT_EQ(again.data, (std::vector<std::int64_t>{5, 0}));
  EXPECT_TRUE(row(shown).isTodayNewWord);
}

TEST_F(StudyGrade, TodaysWrongWordsAtTheCheckStepAndLater) {
  addUser();
  planWord("both", 1, true, 1, {1, 3, 1});
  planWord("later", 2, true, 1, {3, 1});
  planWord("check", 3, true, 0, {1});
  planWord("right", 4, true, 1, {3, 3});
  const auto ids = runUntilComplete(study().getTodayWrongWordIds({"both", "later", "check", "right"}));
  EXPECT_EQ(ids.checkWrong, (std::unordered_set<std::string>{"both", "check"}));
  EXPECT_EQ(ids.laterWrong, (std::unordered_set<std::string>{"both", "later"}));

  Global::loggedInUser.reset();
  EXPECT_EQ(runUntilComplete(study().getTodayWrongWordIds({"both"})), TodayWrongWordIds{});
}

TEST_F(StudyGrade, TheMasteredPopPlaysAtFullSpeedAndEightTenthsVolume) {
  study().playMasteredBubbleSound();
  EXPECT_EQ(effects, (std::vector<std::string>{"bubble-pop.wav@1.0/0.8"}));
}

}  // namespace
}  // namespace vokra
