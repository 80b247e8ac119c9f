// The mastered-words DAO on real database files: mastering and un-mastering move words between the
// learner's reserved books, keep the user's counters equal to the mastered book, finish off or drop
// the study records, run the level and badge checks, and leave everything as it was when a move fails.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// The helpers give their rows this fixed past time, so a last learning date close to the present
// can only have been written by the call under test. The near-now check on finished study records
// relies on that.
const DateTime kMasteredT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);  // 2024-05-01 08:30 in Shanghai

// Tests put their rows in through plain table inserts, which leave no entries in changeLog(), so
// whatever is found there afterwards comes from the DAO calls. The two hooks are replaced by
// recorders, which lets a test count how often a move triggers them and with which numbers. The
// text helpers read the tables back in SQL instead of through the DAO being tested.
class MasteredWords : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The recorders capture this fixture, so they must not stay installed once it is gone;
    // TearDown replaces them.
    ProgressionHooks::install({
        .checkProgress =
            [this](std::int64_t now, std::int64_t before) -> Task<void> {
          // The hook receives the new count first, but the text puts the old one first: going from
          // 0 to 1 mastered words is kept as "0->1".
          progress.push_back(std::to_string(before) + "->" + std::to_string(now));
          co_return;
        },
        .scheduleMasteredWordsCheck =
            [this](std::optional<std::int64_t> count, bool) { badges.push_back(count.value_or(-1)); },
    });
    // Every test starts with this default learner; a test that needs other values calls learner()
    // again, which replaces the row.
    learner();
  }
  // The hooks are emptied before the base class tears down, because they still point into this
  // fixture's vectors.
  void TearDown() override {
    ProgressionHooks::install({});
    DaoFileTest::TearDown();
  }

  MasteredWordsDao& dao() { return db->dao<MasteredWordsDao>(); }

  void learner(bool todayStudyStarted = false, std::int64_t mastered = 0, std::optional<std::int64_t> max = {}) {
    // Insert-or-replace lets a second call overwrite the row that SetUp made for "L" instead of
    // failing on the duplicate id.
    db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = mastered,
                            .maxMasteredWords = max, .todayStudyStarted = todayStudyStarted,
                            .createTime = kMasteredT0, .updateTime = kMasteredT0},
                       db::InsertMode::insertOrReplace);
  }
  void book(const std::string& id, const std::string& name, const std::vector<std::pair<std::string, int>>& rows = {},
            const std::string& owner = "L") {
    // The stored word count is taken from the rows given, so a book starts out consistent and a
    // later mismatch is the doing of the call under test. The DAO is handed user ids and words but
    // not the ids "m" and "raw", so it has to find the reserved books by itself.
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name,
                            .wordCount = static_cast<std::int64_t>(rows.size()), .ownerId = owner, .visible = true,
                            .createTime = kMasteredT0, .updateTime = kMasteredT0});
    for (const auto& [word, seq] : rows)
      db->dictWords().insert(DictWord{.dictId = id, .wordId = word, .seq = seq, .unit = 0, .createTime = kMasteredT0,
                                      .updateTime = kMasteredT0});
  }
  // A fresh record reads "3/1/" in record(): learned three times, once of them today. The expected
  // values in the tests count from there.
  void studying(const std::string& wordId, std::int64_t learnedTimes = 3) {
    db->learningWords().insert(LearningWord{.userId = "L", .wordId = wordId, .addDay = 1, .addTime = kMasteredT0,
                                            .lastLearningDate = kMasteredT0, .learningOrder = 1, .isTodayNewWord = false,
                                            .learnedTimes = learnedTimes, .todayLearnedTimes = 1, .createTime = kMasteredT0,
                                            .updateTime = kMasteredT0});
  }
  // The number of these steps shows up in the result of mastering: today's count ends at the steps
  // plus 2, so 4 steps give 6 and 1 step gives 3.
  void groupSteps(int n) {
    for (int i = 0; i < n; ++i)
      db->userStudySteps().insert(UserStudyStep{.userId = "L", .scope = "new", .group = "correct",
                                                .studyStep = "S" + std::to_string(i), .seq = i, .state = "Active",
                                                .createTime = kMasteredT0, .updateTime = kMasteredT0});
  }
  // "word:seq" of the book, by seq.
  std::string order(const std::string& dictId) {
    // The word id breaks ties between equal seq values, which keeps the text stable. An empty book
    // makes group_concat yield NULL, which scalar() returns as the text "NULL".
    return scalar("SELECT group_concat(word_id || ':' || seq) FROM (SELECT * FROM dict_words WHERE dict_id = '" +
                  dictId + "' ORDER BY seq, word_id)");
  }
  // masteredWordsCount/maxMasteredWords of L, and the mastered book's rows and stored count.
  std::string counters() {
    // Without ifnull, a missing maximum would turn the whole concatenation into NULL. The rows are
    // counted apart from the stored word_count, so a move that updates one and forgets the other
    // is visible.
    return scalar("SELECT mastered_words_count || '/' || ifnull(max_mastered_words, 'null') FROM users WHERE id = 'L'") +
           " rows=" + scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'm'") +
           " wordCount=" + scalar("SELECT word_count FROM dicts WHERE id = 'm'");
  }
  std::string record(const std::string& wordId) {
    // The date comes last and is in seconds, so with one-digit counters the first four characters,
    // such as "4/6/", are the counters and the rest is a number. A deleted record reads "NULL".
    return scalar("SELECT learned_times || '/' || today_learned_times || '/' || last_learning_date FROM "
                  "learning_words WHERE user_id = 'L' AND word_id = '" + wordId + "'");
  }

  Strings progress;
  std::vector<std::int64_t> badges;
};

TEST_F(MasteredWords, MasteringAppendsTheWordRecountsTheUserAndRunsTheChecksOnce) {
  book("m", "已掌握");
  // The book is empty, so the word gets seq 1, and the user's missing maximum becomes 1 together
  // with the count.
  runUntilComplete(dao().saveMasteredWord("L", "a"));
  EXPECT_EQ(order("m"), "a:1");
  EXPECT_EQ(counters(), "1/1 rows=1 wordCount=1");
  // The entries are compared in order as well: the book's new word, then the book with its new
  // count, then the user.
  EXPECT_EQ(changeLog(), (Strings{"INSERT dictWords m-a L", "UPDATE dicts m L", "UPDATE users L L"}));
  EXPECT_EQ(progress, Strings{"0->1"});
  EXPECT_EQ(badges, std::vector<std::int64_t>{1});

  // Already there: nothing written, no checks.
  runUntilComplete(dao().saveMasteredWord("L", "a"));
  EXPECT_EQ(changeLog().size(), 3u);
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_TRUE(session.logged(LogLevel::debug, "单词已在已掌握词书中: wordId=a"));

  EXPECT_TRUE(runUntilComplete(dao().isWordMastered("L", "a")));
  EXPECT_FALSE(runUntilComplete(dao().isWordMastered("L", "b")));
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordIdSet("L")), (std::set<std::string>{"a"}));
}

TEST_F(MasteredWords, MasteringOneWordFinishesOffItsStudyRecordOrDropsIt) {
  struct Case {
    const char* name;
    bool started;
    bool alreadyMastered;
    std::string expected;  // learned/today/last-learning seconds, or NULL when deleted
  };
  // Taken before the loop, hence the tolerance of 5 seconds when it is compared with the dates
  // written later.
  const auto now = std::to_string(db::storedSeconds(AppClock::now()));
  const std::vector<Case> cases = {
      {"started, 4 group steps", true, false, "4/6/"},
      {"not started", false, false, "NULL"},
      {"already mastered, started", true, true, "4/6/"},
      {"already mastered, not started", false, true, "NULL"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // All cases share one database file, so books, words, records and steps are cleared here, and
    // learner() then replaces the user row.
    c->exec("DELETE FROM dicts; DELETE FROM dict_words; DELETE FROM learning_words; DELETE FROM user_study_steps");
    learner(k.started);
    // Both branches spell out the vector type because a braced list cannot be an operand of the
    // conditional operator.
    book("m", "已掌握", k.alreadyMastered ? std::vector<std::pair<std::string, int>>{{"a", 1}}
                                         : std::vector<std::pair<std::string, int>>{});
    groupSteps(4);
    studying("a");
    runUntilComplete(dao().setLearningWordAsMastered("L", "a"));
    const std::string got = record("a");
    if (k.expected == "NULL") {
      EXPECT_EQ(got, "NULL");
    } else {
      // With a started study day the record is kept and counted up: learned goes from 3 to 4, and
      // today's count from 1 to 6 with the four steps. This holds for a word that was already
      // mastered too.
      EXPECT_EQ(got.substr(0, 4), k.expected);
      EXPECT_NEAR(std::stoll(got.substr(4)), std::stoll(now), 5) << "last learning date is now";
    }
    // In the already mastered cases this also shows that the word was not added a second time or
    // renumbered.
    EXPECT_EQ(order("m"), "a:1");
  }
}

TEST_F(MasteredWords, MasteringManyNumbersAfterTheLastWordAndSkipsTheMasteredOnes) {
  // The maximum of 7 is above anything this test reaches, so it has to survive, while the count
  // moves from 2 to 5.
  learner(true, 2, 7);
  book("m", "已掌握", {{"p", 10}, {"y", 4}});
  groupSteps(1);
  for (const char* w : {"x", "y", "z"}) studying(w);

  // Numbering goes on from the highest seq, 10, not from the row count of 2. In request order x
  // gets 11, z 12 and w 13; y is already there and the second x is a duplicate, which leaves 3.
  // The word w has no study record and is mastered all the same.
  EXPECT_EQ(runUntilComplete(dao().setLearningWordsAsMastered("L", {"x", "y", "z", "w", "x"})), 3);
  EXPECT_EQ(order("m"), "y:4,p:10,x:11,z:12,w:13");
  EXPECT_EQ(counters(), "5/7 rows=5 wordCount=5") << "the maximum stays when it is higher";
  EXPECT_EQ(record("y").substr(0, 4), "3/1/") << "an already mastered word keeps its record";
  EXPECT_EQ(record("x").substr(0, 4), "4/3/");
  // One check for the whole batch, from the count before it to the count after it, not one for
  // each word.
  EXPECT_EQ(progress, Strings{"2->5"});
  // The badge check is given the maximum, 7, and not the current count of 5.
  EXPECT_EQ(badges, std::vector<std::int64_t>{7});

  // Both words are in the book by now, so the batch returns 0 and, like the empty one after it,
  // runs no further check.
  EXPECT_EQ(runUntilComplete(dao().setLearningWordsAsMastered("L", {"x", "p"})), 0);
  EXPECT_EQ(runUntilComplete(dao().setLearningWordsAsMastered("L", {})), 0);
  EXPECT_EQ(progress.size(), 1u);
}

TEST_F(MasteredWords, UnmasteringMovesTheWordToTheNewWordsBookAndKeepsTheMaximum) {
  learner(false, 3, 3);
  book("m", "已掌握", {{"a", 1}, {"b", 2}, {"c", 3}});
  book("raw", "生词本", {{"b", 1}});
  studying("a");
  studying("b");

  runUntilComplete(dao().deleteMasteredWord("L", "a"));
  // The remaining words keep their seq; the gap left by a is not closed. In the new-words book a
  // goes after the last word, as number 2.
  EXPECT_EQ(order("m"), "b:2,c:3");
  EXPECT_EQ(order("raw"), "b:1,a:2");
  EXPECT_EQ(record("a"), "NULL");
  EXPECT_EQ(counters(), "2/3 rows=2 wordCount=2");
  EXPECT_EQ(progress, Strings{"3->2"});

  // A word already in the new-words book is there once afterwards.
  EXPECT_EQ(runUntilComplete(dao().deleteMasteredWords("L", {"b", "nope", "c"})), 2);
  EXPECT_EQ(order("raw"), "b:1,a:2,c:3");
  EXPECT_EQ(record("b"), "NULL");
  EXPECT_EQ(counters(), "0/3 rows=0 wordCount=0");

  // Nothing mastered among the words: nothing written.
  const auto logged = changeLog().size();
  // The words are no longer mastered, and the three calls report this differently: the batch
  // returns 0, removeFromMasteredDict returns false, and the single delete logs a warning without
  // throwing.
  EXPECT_EQ(runUntilComplete(dao().deleteMasteredWords("L", {"a", "zz"})), 0);
  EXPECT_FALSE(runUntilComplete(dao().removeFromMasteredDict("L", "a")));
  runUntilComplete(dao().deleteMasteredWord("L", "a"));
  EXPECT_EQ(changeLog().size(), logged);
  EXPECT_TRUE(session.logged(LogLevel::warning, "要移出的已掌握单词不在词书中: userId=L, wordId=a"));
}

TEST_F(MasteredWords, UnmasteringWithoutTheNewWordsBookChangesNothing) {
  learner(false, 2, 2);
  book("m", "已掌握", {{"a", 1}, {"b", 2}});
  studying("a");
  const std::string before = counters();

  // With no "生词本" book there is nowhere to move the word, so both the single and the batch call
  // throw. The checks below compare book, counters, record, change log and hooks with the state
  // before, so a half-done move would be noticed.
  EXPECT_ANY_THROW(runUntilComplete(dao().deleteMasteredWord("L", "a")));
  EXPECT_TRUE(session.logged(LogLevel::error, "删除已掌握单词失败: userId=L, wordId=a"));
  EXPECT_ANY_THROW(runUntilComplete(dao().deleteMasteredWords("L", {"a", "b"})));

  EXPECT_EQ(order("m"), "a:1,b:2");
  EXPECT_EQ(counters(), before);
  EXPECT_NE(record("a"), "NULL");
  EXPECT_TRUE(changeLog().empty());
  EXPECT_TRUE(progress.empty());
}

// SetUp makes the learner but no books. Reads answer with an empty set, an empty list, 0 or -1;
// saving one word logs a warning and returns, while marking study words as mastered throws.
TEST_F(MasteredWords, WithoutTheMasteredBookReadsAreEmptyAndWritesRefuse) {
  EXPECT_TRUE(runUntilComplete(dao().getMasteredWordIdSet("L")).empty());
  EXPECT_TRUE(runUntilComplete(dao().getMasteredWordsForUser("L")).empty());
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordsCountInDicts("L", {"A"})), 0);
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordOrder("L", "apple")), -1);
  runUntilComplete(dao().saveMasteredWord("L", "a"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "用户的\"已掌握\"词书不存在，无法保存记录: userId=L"));
  // A try block rather than EXPECT_THROW, because the exact message is part of what is checked;
  // ADD_FAILURE covers the case that nothing is thrown.
  try {
    runUntilComplete(dao().setLearningWordsAsMastered("L", {"a"}));
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "用户 [L] 缺少「已掌握」词书，无法标记掌握");
  }
  EXPECT_EQ(runUntilComplete(dao().deleteMasteredWords("L", {"a"})), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words"), "0");
  EXPECT_TRUE(changeLog().empty());
}

TEST_F(MasteredWords, PositionsCountsAcrossBooksAndTheAccountDelete) {
  // The seq values have a gap and are not given in order, so that a position in the book can be
  // told from a stored seq. "solo" gets no row in the words table but still takes up a place.
  book("m", "已掌握", {{"w1", 1}, {"w2", 2}, {"w5", 5}, {"solo", 3}});
  book("A", "book A", {{"w1", 1}, {"w2", 1}, {"other", 1}});
  book("B", "book B", {{"w1", 1}});
  for (const char* w : {"w1", "w2", "w5", "twin1", "twin2"})
    db->words().insert(Word{.id = w, .spell = std::string(w).starts_with("twin") ? "twin" : w, .createTime = kMasteredT0,
                            .updateTime = kMasteredT0});

  // The position is counted from 1 by seq: w1, w2, solo, w5 makes w5 the fourth, although its seq
  // is 5.
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordOrder("L", "w5")), 4);
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordOrder("L", "w2")), 2);
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordOrder("L", "nothing")), -1);
  // Two words share this spelling, so there is no single answer: the call logs an error and
  // returns -1, the same value as for an unknown word.
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordOrder("L", "twin")), -1);
  EXPECT_TRUE(session.logged(LogLevel::error, "获取已掌握单词位置失败"));

  // The word w1 is in both books but counts once: w1 and w2 give 2. An empty list of books gives
  // 0.
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordsCountInDicts("L", {"A", "B"})), 2);
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordsCountInDicts("L", {})), 0);
  EXPECT_EQ(runUntilComplete(dao().getMasteredWordIdSetForWords("L", {"w5", "other"})), (std::set<std::string>{"w5"}));
  const auto rows = runUntilComplete(dao().getMasteredWordsForUser("L"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].wordId, "solo");

  // Deleting the account's records empties the mastered book and sets its count to 0. Book A
  // belongs to the same user and keeps its words, and the change log stays empty.
  runUntilComplete(dao().batchDeleteUserRecords("L"));
  EXPECT_EQ(order("m"), "NULL");
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'm'"), "0");
  EXPECT_EQ(order("A"), "other:1,w1:1,w2:1");
  EXPECT_TRUE(changeLog().empty());
}

}  // namespace
}  // namespace vokra
