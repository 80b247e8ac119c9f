// Choosing the words of today's plan over a real database file: which learning words are due, the
// new-word quota and its squeeze, the order of due words, and the reading of new words from the books
// in each book's order, page by page.

#include <gtest/gtest.h>

#include "tests/integration/services/study/plan_fixture.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using test::kPlanNow;
using test::runUntilComplete;

// Joins the ids with single spaces and keeps their order, so one string comparison checks both
// choice and order. An empty list gives an empty string.
std::string idsOf(const std::vector<LearningWord>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w.wordId;
  return out;
}

// Dates are compared as business days. A review at 02:30 on 12-13 belongs to 12-12, so 3 days lead
// to 12-15 and it is due; by the calendar date it would be 12-16. State 1 ignores the interval and
// asks only for an earlier day, and a word never studied is due whatever its interval says.
TEST(LearningServiceIsDue, ByStateIntervalAndBusinessDay) {
  const auto today = DateTime::local(2026, 12, 15);
  struct Case {
    const char* name;
    std::optional<DateTime> last;
    std::int64_t state;
    std::optional<std::int64_t> scheduledDays;
    bool due;
  };
  const Case cases[] = {
      {"never studied", std::nullopt, 0, 99, true},
      {"review 3 days ago, 3 scheduled", DateTime::local(2026, 12, 12, 20, 0), 2, 3, true},
      {"review 3 days ago, 4 scheduled", DateTime::local(2026, 12, 12, 20, 0), 2, 4, false},
      {"review at 02:30, counted on the day before", DateTime::local(2026, 12, 13, 2, 30), 2, 3, true},
      {"learning state yesterday, long interval", DateTime::local(2026, 12, 14, 9, 0), 1, 30, true},
      {"learning state today", DateTime::local(2026, 12, 15, 9, 0), 1, 1, false},
      {"review today without interval", DateTime::local(2026, 12, 15, 9, 0), 2, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LearningWord w{.wordId = "w", .lastLearningDate = c.last, .scheduledDays = c.scheduledDays, .state = c.state};
    EXPECT_EQ(LearningService::isDue(w, today), c.due);
  }
}

// The study steps store the business date itself (local midnight): a word graded on a date with n
// scheduled days is due n calendar days later, also across a change of daylight saving time.
TEST(LearningServiceIsDue, StoredBusinessDatesComeDueOnTheirCalendarDayInEveryZone) {
  // Plain numbers instead of a DateTime, because local midnight depends on the zone and the table
  // is built before the zone is set.
  struct Day {
    int y, m, d;
  };
  struct Case {
    const char* zone;
    const char* name;
    Day last;
    std::int64_t state;
    std::int64_t scheduledDays;
    Day today;
    bool due;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "3 days after 12-15: not on 12-17", {2026, 12, 15}, 2, 3, {2026, 12, 17}, false},
      {"Asia/Shanghai", "3 days after 12-15: on 12-18", {2026, 12, 15}, 2, 3, {2026, 12, 18}, true},
      {"Asia/Shanghai", "1 day after 12-15: on 12-16", {2026, 12, 15}, 2, 1, {2026, 12, 16}, true},
      {"Asia/Shanghai", "learning state, studied today", {2026, 12, 15}, 1, 1, {2026, 12, 15}, false},
      {"Asia/Shanghai", "learning state, studied yesterday", {2026, 12, 15}, 1, 30, {2026, 12, 16}, true},
      {"Europe/Berlin", "3 days after 12-15: not on 12-17", {2026, 12, 15}, 2, 3, {2026, 12, 17}, false},
      {"Europe/Berlin", "3 days after 12-15: on 12-18", {2026, 12, 15}, 2, 3, {2026, 12, 18}, true},
      {"Europe/Berlin", "over the 25-hour day: not on 10-25", {2026, 10, 23}, 2, 3, {2026, 10, 25}, false},
      {"Europe/Berlin", "over the 25-hour day: on 10-26", {2026, 10, 23}, 2, 3, {2026, 10, 26}, true},
      {"Europe/Berlin", "over the 23-hour day: not on 03-29", {2026, 3, 27}, 2, 3, {2026, 3, 29}, false},
      {"Europe/Berlin", "over the 23-hour day: on 03-30", {2026, 3, 27}, 2, 3, {2026, 3, 30}, true},
      {"Europe/Berlin", "learning state, studied today", {2026, 10, 25}, 1, 1, {2026, 10, 25}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
    // Has to come before the DateTime::local calls below, so that both dates are midnights of the
    // tested zone.
    test::ScopedTimeZone zone(c.zone);
    LearningWord w{.wordId = "w", .lastLearningDate = DateTime::local(c.last.y, c.last.m, c.last.d),
                   .scheduledDays = c.scheduledDays, .state = c.state};
    EXPECT_EQ(LearningService::isDue(w, DateTime::local(c.today.y, c.today.m, c.today.d)), c.due);
  }
}

class LearningServiceSelection : public test::PlanFixture {
 protected:
  // Calls the generation directly with a given plan, so the day check, the repairs and the cut of
  // prepareTodayStudy stay out of these tests. Failures reach the test as exceptions here.
  std::vector<LearningWord> gen(std::vector<LearningWord> plan, std::int64_t min,
                                LearningService::GenOptions options = {}) {
    return runUntilComplete(planner().genTodayWords("u1", AppClock::now(), std::move(plan), min, std::move(options)));
  }
  // Reads new words only, with no due reviews mixed in. The words it returns are also stored as
  // learning words, so a second call in the same test does not find them again unless those rows
  // are deleted.
  std::vector<LearningWord> fetch(std::int64_t count, std::unordered_set<std::string> exclude = {}) {
    return runUntilComplete(planner().fetchNewWordsToLearn("u1", 1, count, std::move(exclude), false));
  }
};

// Eighteen untouched reviews and a quota of 5 make 23 against a target of 20, so 3 reviews give
// way. They come from the front, r1 to r3, which leaves 15 reviews followed by the 5 new words.
TEST_F(LearningServiceSelection, QuotaSqueezesUntouchedReviewsAtTheFrontForNewWords) {
  addUser(DateTime::local(2026, 12, 15), false, 3);
  addBook("b", ids("n", 10));
  std::vector<LearningWord> plan;
  for (int i = 1; i <= 18; ++i) {
    auto w = word("r" + std::to_string(i), 1, i);
    store(w);
    plan.push_back(w);
  }
  const auto out = gen(plan, 5);

  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(idsOf({out.begin(), out.begin() + 15}), idsOf({plan.begin() + 3, plan.end()}));
  EXPECT_EQ(idsOf({out.begin() + 15, out.end()}), "n1 n2 n3 n4 n5");
  for (const auto& w : out) EXPECT_EQ(w.batchId, 2) << w.wordId;  // untouched plan words join the new batch
  // The squeezed words must also lose their place in the database, not just in the returned list,
  // or they would still be part of the stored plan.
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM (SELECT word_id FROM learning_words WHERE word_id LIKE 'r%' "
                   "AND batch_id = 0 ORDER BY word_id)"),
            "r1,r2,r3");
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_words WHERE word_id LIKE 'n%' AND is_today_new_word = 1"), "5");
}

// Five places: the due reviews by rising stability (0.5 before 9), then the word never studied,
// then two of the three book words. "later" was studied on 12-14 with 10 days to wait and is not
// due; "gone" would be due but is mastered.
TEST_F(LearningServiceSelection, WithoutQuotaDueReviewsLeastStableFirstThenNeverStudiedThenBooks) {
  addUser(DateTime::local(2026, 12, 15));
  addBook("b", {"b1", "b2", "b3"});
  auto firm = word("firm");
  firm.stability = 9;
  auto shaky = word("shaky");
  shaky.stability = 0.5;
  auto later = word("later");
  later.lastLearningDate = DateTime::local(2026, 12, 14, 10, 0);
  later.scheduledDays = 10;
  auto fresh = word("fresh");
  fresh.lastLearningDate.reset();
  fresh.state = 0;
  fresh.learnedTimes = 0;
  auto gone = word("gone");
  for (const auto& w : {firm, shaky, later, fresh, gone}) store(w);
  master("gone");
  // Written straight to the row, past the logged-in user in memory, which still says 20. The five
  // words below show that the generation reads the target from the database.
  db->users().update(UsersCompanion{.wordsPerDay = 5}, R"("id" = 'u1')");

  EXPECT_EQ(idsOf(gen({}, 0)), "shaky firm fresh b1 b2");
  EXPECT_FALSE(logsContaining("[FETCH-WORD] [genTodayWords] 排除了 1").empty());
}

// prepareTodayStudy turns this exception into an ERROR result; here it is seen as thrown.
TEST_F(LearningServiceSelection, WithoutTheUserRowGenerationFails) {
  EXPECT_THROW(gen({}, 0), std::runtime_error);
}

// The first 1000 words are mastered, so page one yields nothing and reading has to go on. Page two
// gives w1001 to w1020, which is enough, and the other three pages are never read.
TEST_F(LearningServiceSelection, ABookIsReadInPagesOfAThousandAndOnlyUntilEnough) {
  addUser(std::nullopt);
  addBook("big", ids("w", 5000));
  // One transaction for the thousand inserts, as SQLite would otherwise commit each one to the
  // file by itself.
  c->exec("BEGIN");
  for (const auto& id : ids("w", 1000)) master(id);  // the first page is all mastered
  c->exec("COMMIT");
  const auto out = fetch(20);
  EXPECT_EQ(idsOf(out), idsOf([&] {
              std::vector<LearningWord> v;
              for (const auto& id : ids("w", 20, 1001)) v.push_back(LearningWord{.wordId = id});
              return v;
            }()));
  const auto pages = logsContaining("[FETCH-NEW-WORDS] 从词书 big 读取到批次");
  EXPECT_EQ(pages, (std::vector<std::string>{"[FETCH-NEW-WORDS] 从词书 big 读取到批次 (size=1000, offset=0)",
                                             "[FETCH-NEW-WORDS] 从词书 big 读取到批次 (size=1000, offset=1000)"}));
  // Rows and change log entries exist for the 20 chosen words only, not for the whole page that
  // was read.
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_words"), "20");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE operate = 'INSERT'"), "20");
}

TEST_F(LearningServiceSelection, EachBookOrderAndPriorityBooksFirst) {
  addUser(std::nullopt);
  struct Case {
    std::string sortAlg;
    std::string expected;
  };
  // The seq values are set below to the digit in the id, so unit order is k1 to k4. The spellings
  // are alpha for k3, charlie for k1 and delta for k4, which gives the alphabetical order. RANDOM
  // also leaves out k2, and its order is repeatable enough to be expected here. An unknown name
  // reads like UNIT.
  const Case cases[] = {
      {"UNIT", "k1 k2 k3 k4"},
      {"ALPHABETICAL", "k3 k1 k4"},  // k2 has no word row
      {"RANDOM", "k1 k3 k4"},
      {"ORIGINAL", "k1 k2 k3 k4"},
      {"SOMETHING", "k1 k2 k3 k4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sortAlg);
    // The learning words go too, because the previous case has put k1 to k4 in study and they
    // would no longer count as new.
    runUntilComplete(db->connection())->exec("DELETE FROM learning_dicts; DELETE FROM learning_words");
    runUntilComplete(db->connection())->exec("DELETE FROM dict_words WHERE dict_id = 'k'; DELETE FROM dicts WHERE id = 'k'");
    addBook("k", {"k4", "k1", "k3", "k2"}, c.sortAlg, false, kPlanNow, {"delta", "charlie", "alpha", ""});
    // addBook numbers words by their position in the list, which would put k4 first. This has to
    // run after it and before the fetch.
    runUntilComplete(db->connection())->exec("UPDATE dict_words SET seq = CAST(substr(word_id, 2) AS INTEGER) WHERE dict_id = 'k'");
    EXPECT_EQ(idsOf(fetch(10)), c.expected);
  }

  runUntilComplete(db->connection())->exec("DELETE FROM learning_dicts; DELETE FROM learning_words");
  // Within each group the earlier choice comes first: August before September among the priority
  // books, then January before June. Both priority books were chosen last and are still read
  // first.
  addBook("old", {"o1"}, "UNIT", false, DateTime::local(2026, 1, 1));
  addBook("new", {"p1"}, "UNIT", false, DateTime::local(2026, 6, 1));
  addBook("prio2", {"q1"}, "UNIT", true, DateTime::local(2026, 9, 1));
  addBook("prio1", {"r1"}, "UNIT", true, DateTime::local(2026, 8, 1));
  EXPECT_EQ(idsOf(fetch(4)), "r1 q1 o1 p1");
}

// The first page of 1000 ids is 5 real words and 995 without a row. A page with few hits must not
// be taken for the end of the book: the other 7 of the 12 words, s10 to s4, come from the second
// page.
TEST_F(LearningServiceSelection, SemanticOrderSkipsIdsWithoutRowsAndStillReadsTheNextPage) {
  addUser(std::nullopt);
  addBook("s", ids("s", 15), "SEMANTIC");
  std::vector<std::string> order;
  for (int i = 15; i >= 11; --i) order.push_back("s" + std::to_string(i));
  for (int i = 0; i < 995; ++i) order.push_back("ghost" + std::to_string(i));  // no row of the book
  for (int i = 10; i >= 1; --i) order.push_back("s" + std::to_string(i));
  std::vector<std::string> asked;
  // Must be assigned before the first fetch, since the planner copies it when it is built.
  semantic = [&](std::string dictId) -> Task<std::vector<std::string>> {
    asked.push_back(dictId);
    co_return order;
  };
  EXPECT_EQ(idsOf(fetch(12)), "s15 s14 s13 s12 s11 s10 s9 s8 s7 s6 s5 s4");
  EXPECT_EQ(asked, std::vector<std::string>{"s"});  // one semantic order per book and call
  EXPECT_EQ(logsContaining("读取到批次").size(), 2u);
}

// The book lists x2 first, so unit order gives x2 x1 and the installed order the reverse. The
// planner already exists when the source is installed, so it has to look the source up at the time
// of the fetch.
TEST_F(LearningServiceSelection, SemanticBookWithoutAnOrderSourceReadsInUnitOrder) {
  addUser(std::nullopt);
  addBook("s", {"x2", "x1"}, "SEMANTIC");
  EXPECT_EQ(idsOf(fetch(5)), "x2 x1");
  EXPECT_EQ(logsContaining("语义顺序不可用").size(), 1u);

  runUntilComplete(db->connection())->exec("DELETE FROM learning_words");
  LearningService::installSemanticOrderSource([](std::string) -> Task<std::vector<std::string>> {
    co_return std::vector<std::string>{"x1", "x2"};
  });
  const auto installed = fetch(5);
  // The source is static and shared by every planner in the process, so it is taken out again
  // before later tests run.
  LearningService::installSemanticOrderSource({});
  EXPECT_EQ(idsOf(installed), "x1 x2");
}

// Three reasons to skip a word: "both" was already taken from book a, a0 is in study and c1 is
// excluded by the caller. Ten words were asked for and three are left; the shorter list is
// returned without an error.
TEST_F(LearningServiceSelection, AWordInTwoBooksIsFetchedOnce) {
  addUser(std::nullopt);
  addBook("a", {"a1", "both"}, "UNIT", false, DateTime::local(2026, 1, 1));
  addBook("b", {"both", "b1"}, "UNIT", false, DateTime::local(2026, 2, 1));
  auto taken = word("a0");
  store(taken);
  addBook("c", {"a0", "c1"}, "UNIT", false, DateTime::local(2026, 3, 1));
  EXPECT_EQ(idsOf(fetch(10, {"c1"})), "a1 both b1");
}

// The latest added word has addDay 4 and was added on 12-14, so a word added on 12-15 gets 5. The
// user's learned days are 0 here and cannot be the source. "old" is not due, which leaves the
// single place to b1, and with no plan before it the batch is 1.
TEST_F(LearningServiceSelection, AddDayFollowsTheLatestAddedWord) {
  addUser(std::nullopt);
  addBook("b", {"b1"});
  auto old = word("old");
  old.addDay = 4;
  old.addTime = DateTime::local(2026, 12, 14, 22, 0);
  old.lastLearningDate = kPlanNow;  // studied today, not due
  old.scheduledDays = 5;
  store(old);
  db->users().update(UsersCompanion{.wordsPerDay = 1}, R"("id" = 'u1')");
  const auto out = gen({}, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].addDay, 5);
  EXPECT_EQ(out[0].batchId, 1);
}

}  // namespace
}  // namespace vokra
