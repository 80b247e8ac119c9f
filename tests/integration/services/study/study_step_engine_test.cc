// The step engine over a real database file: the order in which a batch's words take their steps,
// the day checks, the "List" stop, the progress of the day, and a rating that names no word of today.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/services/study/step_engine_fixture.h"

namespace vokra {
namespace {

using test::runUntilComplete;

class StudyStepEngine : public test::StepEngineFixture {};

// The track here has three steps: 0 is the check, 1 is graded and 2 is "List". The whole batch
// takes a step before the next one starts, so a passes the check and then waits for b and c.
// grade() sends a word with its rating and hands back the id of the word that comes next.
TEST_F(StudyStepEngine, WordsTakeTurnsStepByStepAndAFailedWordComesBackLast) {
  addUser();
  planWord("a", 1);
  planWord("b", 2);
  planWord("c", 3);

  const auto first = getWord({});
  ASSERT_TRUE(first.success) << describe(first);
  EXPECT_EQ(idOf(first), "a");
  EXPECT_EQ(first.data->stepIndex, 0);
  EXPECT_EQ(first.data->otherWords.has_value(), true);
  EXPECT_EQ(grade("a", FsrsRating::good), "b");
  EXPECT_EQ(grade("b", FsrsRating::good), "c");
  EXPECT_EQ(grade("c", FsrsRating::good), "a");  // everyone did the check before anyone does step 1

  // The failure leaves a at step 1 but behind b and c, which have not tried that step yet. The
  // third call goes through getWord itself because the step index is checked too.
  EXPECT_EQ(grade("a", FsrsRating::again), "b");  // a failed its first attempt at step 1
  EXPECT_EQ(grade("b", FsrsRating::good), "c");
  const auto retry = getWord({.gotoNext = true, .ratedWordId = "c", .fsrsRating = FsrsRating::good});
  EXPECT_EQ(idOf(retry), "a");
  EXPECT_EQ(retry.data->stepIndex, 1);

  // The batch's last graded step done: its first word at "List", as a word result.
  const auto list = getWord({.gotoNext = true, .ratedWordId = "a", .fsrsRating = FsrsRating::good});
  EXPECT_EQ(idOf(list), "a");
  EXPECT_EQ(list.data->stepIndex, 2);
  // Six done steps are two graded steps for each of three words; the failed attempt of a adds
  // nothing.
  EXPECT_EQ(list.data->progress, (std::vector<std::int64_t>{6, 9}));

  // Loaded again there: the batch's "List" result.
  const auto stop = getWord({});
  EXPECT_EQ(idOf(stop), "a");
  EXPECT_EQ(stop.data->stepIndex, 2);
  EXPECT_FALSE(stop.data->otherWords.has_value());
  EXPECT_EQ(stop.data->progress, (std::vector<std::int64_t>{0, 0}));
  EXPECT_FALSE(stop.data->finished);
}

TEST_F(StudyStepEngine, OfTwoRetryWordsTheOneShownLongerAgoComesFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> shownOrder;
    const char* expected;
  };
  // x comes first in the plan, so it wins when no rank decides, and a word without a rank goes
  // before one that was shown. The first case is the one where the rank beats the plan order.
  const std::vector<Case> cases{
      {"y shown before x", {"y", "x"}, "y"},
      {"x shown before y", {"x", "y"}, "x"},
      {"only y has a rank", {"y"}, "x"},
      {"neither has a rank", {}, "x"},
  };
  addUser();
  planWord("x", 1, true, 1, {3, 1});  // both failed their first attempt at step 1
  planWord("y", 2, true, 1, {3, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ranks of the case before must go; the two rows can stay, since getWord({}) carries no
    // rating.
    presentation.stored.reset();
    for (const auto& id : c.shownOrder) shown(id, 1, "新词答对");
    const auto r = getWord({});
    EXPECT_EQ(idOf(r), c.expected);
    EXPECT_EQ(r.data->stepIndex, 1);
  }
}

TEST_F(StudyStepEngine, TheBusinessDayDecidesWhetherTheSessionGoesOn) {
  const DateTime yesterdayEvening = DateTime::local(2026, 12, 14, 20, 0);
  addUser(yesterdayEvening, true);
  planWord("a", 1);
  struct Case {
    DateTime now;
    bool success;
    const char* code;
  };
  // Both times fall on 15 December, so the calendar date cannot tell them apart. After learning on
  // 14 December at 20:00, 02:30 still belongs to that evening's day and 03:30 to the next. The
  // refused time goes first, so the second case also shows that a refusal leaves the session
  // usable.
  for (const auto& c : {Case{DateTime::local(2026, 12, 15, 3, 30), false, "NEW_DAY"},
                        Case{DateTime::local(2026, 12, 15, 2, 30), true, "SUCCESS"}}) {
    SCOPED_TRACE(c.now.toIso8601String());
    setNow(c.now);
    const auto r = getWord({});
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.code, c.code);
    if (!c.success) EXPECT_EQ(r.msg, "已进入新的一天，今天的学习已终止");
  }
}

TEST_F(StudyStepEngine, AnEmptyListIsFinishedOnlyAfterLearningToday) {
  addUser(std::nullopt, false);
  auto r = getWord({});
  EXPECT_EQ(r.code, "NEW_DAY");
  EXPECT_EQ(r.msg, "已进入新的一天，请重新开始学习");
  EXPECT_FALSE(r.data.has_value());

  // The list is still empty, but this user has learned today: the user row separates a finished
  // day from one not begun.
  c->exec("DELETE FROM users");
  addUser(DateTime::local(2026, 12, 15, 9, 0), false);
  r = getWord({});
  ASSERT_TRUE(r.success) << describe(r);
  EXPECT_TRUE(r.data->finished);
  EXPECT_EQ(r.data->stepIndex, -1);
  EXPECT_EQ(r.data->progress, (std::vector<std::int64_t>{0, 0}));
}

TEST_F(StudyStepEngine, FailuresCarryNoData) {
  auto r = getWord({});
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "用户未登录");

  addUser();
  planWord("a", 1);
  newConfig.check = "";
  r = getWord({});
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "用户学习步骤未配置");
  EXPECT_FALSE(r.data.has_value());
  EXPECT_EQ(logsContaining("Error: No active study steps found for user u1. Cannot proceed.").size(), 1u);
}

TEST_F(StudyStepEngine, TodayCountersOfAnEarlierDayEndTheSession) {
  addUser(DateTime::local(2026, 12, 15, 9, 0));
  planWord("a", 1);
  // The user's own learning time is today, so that date does not end the session. The row of a
  // still carries two learned steps dated 13 December, and one such row is enough.
  auto a = row("a");
  a.todayLearnedTimes = 2;
  a.lastLearningDate = DateTime::local(2026, 12, 13);
  db->learningWords().insert(a, db::InsertMode::insertOrReplace);
  const auto r = getWord({});
  EXPECT_EQ(r.code, "NEW_DAY");
  EXPECT_EQ(r.msg, "已进入新的一天，请重新开始学习");
}

TEST_F(StudyStepEngine, ProgressCountsEveryTrackOfTheDay) {
  newConfig.correct = {"Ch2En", "EnSentence2Ch"};  // check, two correct steps, "List"
  addUser();
  for (int i = 1; i <= 10; ++i) planWord("n" + std::to_string(i), i);
  // The ten done steps come from these words, planned with one learned step each. The n words have
  // taken none, so n1 is served first.
  for (int i = 11; i <= 20; ++i) planWord("g" + std::to_string(i), i, true, 1, {3});
  size = 20;
  const auto r = getWord({});
  ASSERT_TRUE(r.success) << describe(r);
  EXPECT_EQ(r.data->progress, (std::vector<std::int64_t>{10, 60}));
  EXPECT_EQ(idOf(r), "n1");
  ASSERT_EQ(prefetched.size(), 1u);
  EXPECT_EQ(prefetched[0].size(), 20u);  // the whole batch's sounds
}

TEST_F(StudyStepEngine, AResumeWordCountsOnlyInsideTheCurrentBatch) {
  size = 2;
  addUser();
  for (int i = 1; i <= 4; ++i) planWord("w" + std::to_string(i), i);
  struct Case {
    const char* resume;
    const char* expected;
  };
  // With a size of 2 the current batch is w1 and w2. w3 is planned for today but waits in the next
  // batch, so it is treated like an unknown id.
  for (const auto& c : {Case{"w2", "w2"}, Case{"w3", "w1"}, Case{"unknown", "w1"}}) {
    SCOPED_TRACE(c.resume);
    EXPECT_EQ(idOf(getWord({.currentWordId = std::string(c.resume)})), c.expected);
  }
}

TEST_F(StudyStepEngine, ARatingForAWordOutsideTodaysListChangesNoRow) {
  addUser();
  planWord("a", 1);
  planWord("b", 2);
  const auto r = getWord({.gotoNext = true, .ratedWordId = "zz", .fsrsRating = FsrsRating::again});
  ASSERT_TRUE(r.success) << describe(r);
  EXPECT_EQ(idOf(r), "a");
  EXPECT_EQ(r.data->stepIndex, 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_logs"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_wrong_words"), "0");
  // The sum is 0 and not NULL because the two planned rows exist; neither took a step.
  EXPECT_EQ(scalar("SELECT sum(today_learned_times) FROM learning_words"), "0");
  EXPECT_EQ(changeLog().size(), 0u);
  EXPECT_EQ(logsContaining("getWord: 提交评分的词不在今日列表，退回按调度优先级定位: zz").size(), 1u);
}

TEST_F(StudyStepEngine, TheMasteredActionMastersTheWordOnScreen) {
  addUser();
  planWord("a", 1);
  planWord("b", 2);
  // b is named although a comes first in the plan, so mastering the wrong word would show.
  const auto r = getWord({.isWordMastered = true, .gotoNext = true, .ratedWordId = "b"});
  ASSERT_TRUE(r.success) << describe(r);
  EXPECT_TRUE(isMastered("b"));
  EXPECT_FALSE(isMastered("a"));
  EXPECT_EQ(idOf(r), "a");
  EXPECT_EQ(row("b").todayLearnedTimes, 3);  // a new word's whole track: check, one correct step, "List"
  EXPECT_EQ(r.data->progress, (std::vector<std::int64_t>{2, 4}));
}

}  // namespace
}  // namespace vokra
