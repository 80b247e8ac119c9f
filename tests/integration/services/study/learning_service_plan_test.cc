// Today's plan over a real database file: the day check and reset, the started-flag repair, giving
// back excess new words, the cut back to the daily target, the renumbering, the results, and the
// extra batch ("加量") of the study business object.

#include <gtest/gtest.h>

#include "app/event/events.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "tests/integration/services/study/plan_fixture.h"

namespace vokra {
namespace {

using test::kPlanNow;
using test::runUntilComplete;
using Counts = std::vector<std::int64_t>;

// Midnight of the business day that kPlanNow (10:00) falls in. A user row with this
// lastLearningDate counts as having begun today, so tests that store it get no day reset;
// std::nullopt or an earlier business date brings the reset on.
const DateTime kToday = DateTime::local(2026, 12, 15);

class LearningServicePlan : public test::PlanFixture {
 protected:
  Result<Counts> prepare(bool addIfNotEnough = false) {
    return runUntilComplete(planner().prepareTodayStudy(addIfNotEnough));
  }
  // The argument is pasted into the SELECT, so an SQL expression works as well as a column name.
  // Values come back as text: a flag reads "0" or "1".
  std::string userField(const std::string& column) { return scalar("SELECT " + column + " FROM users WHERE id = 'u1'"); }
  std::string wordField(const std::string& id, const std::string& column) {
    return scalar("SELECT " + column + " FROM learning_words WHERE word_id = '" + id + "'");
  }
  // A planned word that was never studied: word() leaves todayLearnedTimes at 0, and the null
  // date, state 0 and the new-word flag make it one the planner may give back when there are too
  // many.
  static LearningWord newWord(const std::string& id, std::int64_t batch, std::int64_t order) {
    auto w = word(id, batch, order);
    w.lastLearningDate.reset();
    w.state = 0;
    w.learnedTimes = 0;
    w.isTodayNewWord = true;
    return w;
  }
  // Works on a copy. 09:00 lies after the 03:00 turn, so the study belongs to kToday and the count
  // of 1 is not taken for a stale one.
  static LearningWord learnedToday(LearningWord w) {
    w.todayLearnedTimes = 1;
    w.lastLearningDate = DateTime::local(2026, 12, 15, 9, 0);
    w.learnedTimes += 1;
    return w;
  }
  // Writes only the log and leaves the learning word's own counters alone, so a word can count as
  // learned today through the log while its todayLearnedTimes is still 0.
  void logToday(const std::string& id) {
    db->learningLogs().insert(LearningLog{.id = "log-" + id, .userId = "u1", .wordId = id, .rating = 3, .stability = 1,
                                          .difficulty = 5, .elapsedDays = 1, .scheduledDays = 1,
                                          .createTime = DateTime::local(2026, 12, 15, 8, 0)});
  }
};

// The daily target is 20: the priority book gives its 5 words and the other book the remaining 15
// of its 30. "old" was chosen months earlier, so the result also proves that priority outweighs
// the date of choice.
TEST_F(LearningServicePlan, FirstUseResetsTheDayAndFillsFromPriorityBooksFirst) {
  addUser(std::nullopt);
  addBook("old", ids("a", 30), "UNIT", false, DateTime::local(2026, 1, 1));
  addBook("prio", ids("p", 5), "UNIT", true, DateTime::local(2026, 6, 1));

  const auto r = prepare();
  EXPECT_EQ(r.code, "200");
  EXPECT_EQ(r.msg, "成功");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.data, (Counts{20, 0}));
  EXPECT_EQ(userField("learned_days"), "1");
  EXPECT_EQ(userField("today_study_started"), "0");
  EXPECT_EQ(planIds(), "p1 p2 p3 p4 p5 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15");
  EXPECT_EQ(scalar("SELECT group_concat(learning_order) FROM (SELECT learning_order FROM learning_words "
                   "WHERE batch_id > 0 ORDER BY learning_order)"),
            "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
  // One request in all, an immediate one. It comes from the day reset, as the tests that begin on
  // a started day see none.
  EXPECT_EQ(syncs, std::vector<bool>{true});
  EXPECT_EQ(Global::loggedInUser->learnedDays, 1);
}

// The user row is dated 12-14. At 02:45 on 12-15 the business day is still 12-14, so the row
// matches and the count from 02:30 stands. At 03:00 the business day becomes 12-15 and the same
// call resets: learned days go from 4 to 5, and the started flag and the word's count go to 0.
TEST_F(LearningServicePlan, TheDayTurnsAtThreeInTheMorning) {
  addUser(kToday.subtract(std::chrono::hours(24)), true, 4);
  auto w = word("w1", 1, 1);
  w.todayLearnedTimes = 2;
  w.lastLearningDate = DateTime::local(2026, 12, 15, 2, 30);
  store(w);

  setNow(DateTime::local(2026, 12, 15, 2, 45));
  prepare();
  EXPECT_EQ(userField("learned_days"), "4");
  EXPECT_EQ(wordField("w1", "today_learned_times"), "2");
  EXPECT_TRUE(syncs.empty());

  setNow(DateTime::local(2026, 12, 15, 3, 0));
  prepare();
  EXPECT_EQ(userField("learned_days"), "5");
  EXPECT_EQ(userField("today_study_started"), "0");
  EXPECT_EQ(wordField("w1", "today_learned_times"), "0");
  EXPECT_EQ(syncs, std::vector<bool>{true});
}

// The user row is already on today, so there is no day reset to clear w2's count from 12-12. The
// planner has to judge each word by its own date: w2 loses its count and its place in the plan,
// while w1, studied at 09:00, keeps both.
TEST_F(LearningServicePlan, AStaleSyncedRowOnAStartedDayResetsOnlyThatRow) {
  addUser(kToday, true, 7);
  store(learnedToday(word("w1", 1, 1)));
  auto stale = word("w2", 1, 2);
  stale.todayLearnedTimes = 2;
  stale.lastLearningDate = DateTime::local(2026, 12, 12, 10, 0);
  store(stale);

  const auto r = prepare();
  EXPECT_EQ(r.code, "200");
  EXPECT_EQ(userField("learned_days"), "7");
  EXPECT_EQ(userField("today_study_started"), "1");
  EXPECT_EQ(wordField("w1", "today_learned_times"), "1");
  EXPECT_EQ(wordField("w2", "today_learned_times || '/' || batch_id"), "0/0");
  EXPECT_EQ(planText(), "w1:1/1");
  EXPECT_TRUE(syncs.empty());
}

// A word learned today proves that study has begun, so the flag is set from the words. It is the
// same day, so learned days stay at 2; the logged-in user in memory has to follow the row.
TEST_F(LearningServicePlan, CountsWithoutTheStartedFlagRepairTheUserRow) {
  addUser(kToday, false, 2);
  store(learnedToday(word("w1", 1, 1)));
  prepare();
  EXPECT_EQ(userField("today_study_started"), "1");
  EXPECT_EQ(userField("learned_days"), "2");
  EXPECT_TRUE(Global::loggedInUser->todayStudyStarted);
}

// Eight new words against a minimum of 5 leave 3 too many. They are taken from the front of the
// plan, so n1 to n3 go back to batch 0, order 0, and n4 to n8 stay.
TEST_F(LearningServicePlan, ExcessUntouchedNewWordsAreGivenBackFirstInPlanOrder) {
  addUser(kToday);
  minNew = 5;
  for (int i = 1; i <= 8; ++i) store(newWord("n" + std::to_string(i), 1, i));
  const auto r = prepare();
  EXPECT_EQ(planIds(), "n4 n5 n6 n7 n8");
  EXPECT_EQ(wordField("n1", "batch_id || '/' || learning_order"), "0/0");
  EXPECT_EQ(r.data, (Counts{5, 0}));
  EXPECT_EQ(logsContaining("退回 3 个多余新词").size(), 1u);
}

// Thirty ordinary words against a target of 20 mean 10 must go. Going back from r30 and passing
// over the learned r29 and r25, the cut takes r30, r28 to r26 and r24 to r19, which leaves r1 to
// r18, r25 and r29. With 25 learned the target is already exceeded and nothing is cut, not even
// the unlearned r26 to r30. Extra words count in neither case.
TEST_F(LearningServicePlan, TheCutTakesUnlearnedWordsFromTheEndAndKeepsExtraWordsLast) {
  struct Case {
    const char* name;
    std::set<int> learned;  // plan positions learned today; 8 only through today's log
    std::string expected;
  };
  std::set<int> many;
  for (int i = 1; i <= 25; ++i) many.insert(i);
  std::string all, kept;
  for (int i = 1; i <= 30; ++i) all += "r" + std::to_string(i) + " ";
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 25, 29}) kept += "r" + std::to_string(i) + " ";
  const Case cases[] = {
      {"five learned", {3, 8, 12, 25, 29}, kept + "e1 e2"},
      {"twenty-five learned", many, all + "e1 e2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one database and reuse the same ids, so the rows of the first must be gone
    // before the second inserts its own.
    runUntilComplete(db->connection())->exec("DELETE FROM users; DELETE FROM learning_words; DELETE FROM learning_logs");
    addUser(kToday);
    for (int i = 1; i <= 30; ++i) {
      const auto id = "r" + std::to_string(i);
      const bool learned = c.learned.contains(i);
      // r8 is stored as untouched and gets only a log entry. It lies outside the range that is cut
      // here, so its part is to add to the number of learned words.
      store(learned && i != 8 ? learnedToday(word(id, 1, i)) : word(id, 1, i));
      if (learned && i == 8) logToday(id);
    }
    for (int i = 1; i <= 2; ++i) {
      auto e = word("e" + std::to_string(i), 1, 30 + i);
      e.isExtra = true;
      store(e);
    }
    const auto r = prepare();
    EXPECT_EQ(r.code, "200");
    EXPECT_EQ(planIds(), c.expected);
    const auto planned = scalar("SELECT count(*) FROM learning_words WHERE batch_id > 0");
    // The ordinary words must be numbered 1 to n without gaps after the cut. The recursive query
    // builds that list, with n as the planned words less the two extra ones: 22 - 2 = 20 in the
    // first case, 32 - 2 = 30 in the second.
    EXPECT_EQ(scalar("SELECT group_concat(learning_order) FROM (SELECT learning_order FROM learning_words "
                     "WHERE batch_id > 0 AND is_extra = 0 ORDER BY batch_id, learning_order)"),
              scalar("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(std::stoi(planned) - 2) + ") SELECT group_concat(i) FROM n"));
    // The extra words arrived in batch 1 beside the ordinary ones. Moving them to batch 2 keeps
    // them last, as the plan is sorted by batch before order.
    EXPECT_EQ(scalar("SELECT group_concat(batch_id) FROM learning_words WHERE is_extra = 1"), "2,2");
  }
}

// Both plans stay far below 20 words. In the first case h2 and h3 have no word row, so
// alphabetical reading passes over them although the book still lists them: that is the error. In
// the second, d1 to d3 are all in study and the books have nothing more to give, so three words
// are accepted.
TEST_F(LearningServicePlan, AShortPlanFailsOnlyWhileTheBooksStillHoldWords) {
  struct Case {
    const char* name;
    bool booksHoldWords;
    std::string code;
  };
  const Case cases[] = {{"book words without word rows are left", true, "VOKRA-0012"},
                        {"every book word is in study", false, "200"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The book "m" is spared because SetUp inserts it once per test and addBook does not bring it
    // back.
    runUntilComplete(db->connection())
        ->exec("DELETE FROM users; DELETE FROM learning_words; DELETE FROM learning_dicts; "
               "DELETE FROM dict_words WHERE dict_id <> 'm'; DELETE FROM dicts WHERE id <> 'm'");
    addUser(std::nullopt);
    if (c.booksHoldWords) {
      addBook("b", {"h1", "h2", "h3"}, "ALPHABETICAL", false, kPlanNow, {"one", "", ""});
    } else {
      addBook("b", {"d1", "d2", "d3"});
      for (const auto& id : {"d1", "d2", "d3"}) store(word(id));
    }
    const auto r = prepare();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.success, c.code == "200");
    if (!r.success) EXPECT_EQ(r.msg, "未取到足够单词");
  }
}

// The data still holds two zeros, so a caller can read both counts without checking for success
// first.
TEST_F(LearningServicePlan, NobodyLoggedIn) {
  const auto r = prepare();
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "用户未登录");
  EXPECT_EQ(r.data, (Counts{0, 0}));
}

TEST_F(LearningServicePlan, AFailureIsToastedAndReturnedAsAnError) {
  // The user exists in memory only. That gets past the login check, and the date of today keeps
  // the day check from asking for a reset, so the call reaches the generation, which needs the
  // row.
  Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1", .lastLearningDate = kToday});
  const auto r = prepare();  // no users row: the generation fails
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "准备学习时出错: 用户不存在");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.data, (Counts{0, 0}));
  EXPECT_EQ(toasts, std::vector<std::string>{"准备学习时出错: 用户不存在"});
}

class StudyBoExtra : public LearningServicePlan {
 protected:
  // Built on first use and wired to the fixture's own cache, planner and `syncs`, so requests made
  // by the planner and by the business object land in one list in the order they were made.
  StudyBo& bo() {
    if (!_bo) {
      auto c = StudyBo::appCollaborators();
      c.cache = [this]() -> StudyCacheManager& { return cache; };
      c.batchSize = [] { return std::int64_t{10}; };
      c.requestImmediateSync = [this] { syncs.push_back(true); };
      c.requestSync = [this] { syncs.push_back(false); };
      c.learning = [this]() -> LearningService& { return planner(); };
      _bo = std::make_unique<StudyBo>(c);
    }
    return *_bo;
  }
  // The business object reaches the planner and the cache through `this`, so it goes before the
  // base class takes down the planner and the database.
  void TearDown() override {
    _bo.reset();
    LearningServicePlan::TearDown();
  }
  std::unique_ptr<StudyBo> _bo;
};

// Twenty learned words form the finished plan and the book holds 15 more. With a batch size of 10
// the requests add 10, then 5, then none. The refused third request leaves the plan at 35 and asks
// for no sync.
TEST_F(StudyBoExtra, EachRequestAddsABatchUntilTheBooksAreUsedUp) {
  addUser(kToday, true);
  for (int i = 1; i <= 20; ++i) store(learnedToday(word("r" + std::to_string(i), 1, i)));
  addBook("b", ids("n", 15));
  int published = 0;
  auto sub = EventBus::onTodayStudyListChanged([&](const TodayStudyListChangedEvent&) { ++published; });

  struct Step {
    std::string code, msg;
    std::optional<std::int64_t> added;
    std::string planned;
  };
  const Step steps[] = {{"SUCCESS", "已追加 10 个单词", 10, "30"},
                        {"SUCCESS", "已追加 5 个单词", 5, "35"},
                        {"VOKRA-0012", "词书已没有更多单词可供加量", std::nullopt, "35"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.msg);
    const auto r = runUntilComplete(bo().prepareExtraStudy());
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.msg, s.msg);
    EXPECT_EQ(r.data, s.added);
    EXPECT_EQ(scalar("SELECT count(*) FROM learning_words WHERE batch_id > 0"), s.planned);
  }
  // Events may arrive after the call has returned, so the loop runs until two are in or two
  // seconds have passed.
  test::iterateUntil([&] { return published >= 2; }, std::chrono::milliseconds(2000));
  EXPECT_EQ(published, 2);
  EXPECT_EQ(syncs, (std::vector<bool>{true, true}));
  // Each request opens a batch of its own: n1 is in batch 2 and n11, the first word of the second
  // request, in batch 3. The order goes on from the 20 planned words, so n1 has number 21.
  EXPECT_EQ(scalar("SELECT group_concat(t) FROM (SELECT batch_id || ':' || is_extra AS t FROM learning_words "
                   "WHERE word_id IN ('n1', 'n11') ORDER BY word_id)"),
            "2:1,3:1");
  EXPECT_EQ(wordField("n1", "learning_order"), "21");
}

// A started day alone is not enough: without planned words there is nothing to extend.
TEST_F(StudyBoExtra, NothingToExtendAndNobodyLoggedIn) {
  EXPECT_EQ(runUntilComplete(bo().prepareExtraStudy()).msg, "用户未登录");
  addUser(kToday, true);
  const auto r = runUntilComplete(bo().prepareExtraStudy());
  EXPECT_EQ(r.code, "ERROR");
  EXPECT_EQ(r.msg, "请先完成今日学习");
}

TEST_F(StudyBoExtra, PrepareForStudyRequestsASyncOnlyOnSuccess) {
  addUser(std::nullopt);
  addBook("b", ids("a", 25));
  auto r = runUntilComplete(bo().prepareForStudy(false));
  EXPECT_EQ(r.code, "200");
  EXPECT_EQ(syncs, (std::vector<bool>{true, false}));  // the day reset's, then the preparation's

  // The first call has moved the user row to today, so the second does no day reset and the list
  // stays empty throughout. With no plan and no book words at all the result is an error, unlike a
  // short plan from used-up books.
  runUntilComplete(db->connection())->exec("DELETE FROM dict_words WHERE dict_id = 'b'; DELETE FROM learning_words");
  syncs.clear();
  r = runUntilComplete(bo().prepareForStudy(false));
  EXPECT_EQ(r.code, "VOKRA-0012");
  EXPECT_TRUE(syncs.empty());
}

}  // namespace
}  // namespace vokra
