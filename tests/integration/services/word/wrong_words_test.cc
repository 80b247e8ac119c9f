// The wrong-word lists on a real database file: today's list against the wrong-word book of earlier
// days, difficult words, counts, positions, and the one-time rebuild from the learning logs.

#include <gtest/gtest.h>

#include "app/db/dao/local_params_dao.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

class WrongWordLists : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 0,
                            .createTime = ago(100), .updateTime = ago(100)});
    userId = "L";
  }
  void TearDown() override {
    // The clock offset is static and would carry over into later tests. The service is dropped
    // before the base class takes down the sources it was built on.
    AppClock::setOffsetForTesting({});
    bo.reset();
    WordDomainTest::TearDown();
  }
  // Whole seconds, so that stored times read back equal.
  static DateTime ago(std::int64_t hours) {
    // Integer division drops the milliseconds. The time is taken from AppClock, so a test that
    // shifts the clock must do so before it calls this.
    const std::int64_t s = AppClock::now().millisecondsSinceEpoch() / 1000 - hours * 3600;
    return DateTime::fromMillisecondsSinceEpoch(s * 1000);
  }
  // Derives all names from the id: "a" gets the spelling "sa", the meaning id "ma" and the text
  // "义a", which the tests then look for.
  void wrong(const std::string& wordId, std::int64_t count, bool inBook, DateTime created, DateTime updated) {
    addWord(wordId, "s" + wordId);
    addMeaning("m" + wordId, wordId, "0", "n.", "义" + wordId);
    db->userWrongWords().insert(UserWrongWord{.userId = "L", .wordId = wordId, .wrongCount = count,
                                              .inWrongBook = inBook, .createTime = created, .updateTime = updated});
  }
  static Strings ids(const std::vector<WordVo>& words) {
    Strings out;
    // Gives "id:count", for example "b:4"; -1 marks a word that came back without a count.
    for (const auto& w : words) out.push_back(w.id.value_or("") + ":" + std::to_string(w.wrongCount.value_or(-1)));
    return out;
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(WrongWordLists, TodayAndTheBookOfEarlierDaysSplitAtTheBusinessDay) {
  // Fixed at 12:00 so that "today" and "two days ago" never straddle the 03:00 day start.
  const auto noon = DateUtils::businessDayStart(AppClock::now()).millisecondsSinceEpoch() + 9 * 3600 * 1000;
  // The offset is measured from DateTime::now(), and AppClock then reads noon. The rows below land
  // at fixed hours: ago(1) is 11:00 today, ago(50) is 10:00 two days earlier and ago(70) is 14:00
  // three days earlier.
  AppClock::setOffsetForTesting(std::chrono::milliseconds(noon - DateTime::now().millisecondsSinceEpoch()));
  wrong("a", 1, true, ago(60), ago(1));   // changed today: today's, not the book's
  wrong("b", 4, true, ago(60), ago(50));  // earlier day, in the book, difficult
  wrong("c", 3, false, ago(2), ago(2));   // taken out today: today's and difficult
  wrong("d", 2, true, ago(70), ago(70));  // earlier day, not difficult

  // The time of the last change decides the list, not the time of creation: "a" was created 60
  // hours ago and still belongs to today. "c" is listed although it is no longer in the book.
  EXPECT_EQ(ids(runUntilComplete(bo->getAnswerWrongWords("L"))), (Strings{"a:1", "c:3"}));
  EXPECT_EQ(ids(runUntilComplete(bo->getHistoryWrongWords("L"))), (Strings{"b:4", "d:2"}));
  // Counts 4 and 3 are difficult, 2 and 1 are not. Neither the day nor being in the book matters
  // here, so both lists contribute a word.
  EXPECT_EQ(ids(runUntilComplete(bo->getDifficultWords("L"))), (Strings{"b:4", "c:3"}));
  const auto words = runUntilComplete(bo->getAnswerWrongWords("L"));
  ASSERT_TRUE(words.front().meaningItems);
  EXPECT_EQ(words.front().meaningItems->front().meaning, "义a");

  const auto counts = runUntilComplete(bo->getWrongWordsCounts("L"));
  EXPECT_EQ(counts.today, 2);
  EXPECT_EQ(counts.history, 2);

  struct Case {
    const char* spell;
    bool history;
    std::int64_t position;
  };
  // Positions start at 1 and refer to the list chosen by the flag. A word that is not in it gives
  // -1 and still counts as success.
  for (const Case& c : {Case{"sa", false, 1}, Case{"sc", false, 2}, Case{"sb", true, 1}, Case{"sd", true, 2},
                        Case{"nothing", false, -1}}) {
    SCOPED_TRACE(c.spell);
    const auto r = runUntilComplete(bo->getWrongWordOrder(c.spell, "L", c.history));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.data, c.position);
  }
  // An unknown user is a failure with a message here, while the list itself just comes back empty.
  EXPECT_EQ(runUntilComplete(bo->getWrongWordOrder("sa", "ghost", false)).msg, "用户不存在");
  EXPECT_TRUE(runUntilComplete(bo->getAnswerWrongWords("ghost")).empty());

  const auto removed = runUntilComplete(bo->removeWrongWord("L", "b"));
  EXPECT_TRUE(removed.success);
  EXPECT_EQ(removed.msg, "已移出错题本");
  EXPECT_FALSE(runUntilComplete(bo->removeWrongWord("L", "zzz")).success);
  EXPECT_EQ(ids(runUntilComplete(bo->getHistoryWrongWords("L"))), (Strings{"d:2"}));
  // Removal keeps the row and its count of 4 but counts as a change made now. So "b" moves from
  // the earlier days to the top of today's list, which runs from the latest change back.
  EXPECT_EQ(ids(runUntilComplete(bo->getAnswerWrongWords("L"))), (Strings{"b:4", "a:1", "c:3"}));
}

TEST_F(WrongWordLists, TheRebuildRunsOnceAndIsRetriedAfterAFailure) {
  addWord("a", "sa");
  const std::string flag = "backfill_wrong_words_v2_L";
  // The rebuild reads this table, so renaming it makes the rebuild fail. The flag must stay unset,
  // or the next call would skip the rebuild and the history would be lost.
  c->exec("ALTER TABLE learning_logs RENAME TO learning_logs_away");
  runUntilComplete(bo->getHistoryWrongWords("L"));
  EXPECT_EQ(runUntilComplete(db->localParamsDao().getValue(flag)), std::nullopt) << "a failed rebuild is not marked";

  c->exec("ALTER TABLE learning_logs_away RENAME TO learning_logs");
  // One log with rating 1 becomes a wrong word with count 1. At 80 hours old it falls on an
  // earlier day, so it shows up in the history.
  db->learningLogs().insert(LearningLog{.id = "l1", .userId = "L", .wordId = "a", .rating = 1, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1, .createTime = ago(80),
                                        .updateTime = ago(80)});
  EXPECT_EQ(ids(runUntilComplete(bo->getHistoryWrongWords("L"))), (Strings{"a:1"}));
  EXPECT_EQ(runUntilComplete(db->localParamsDao().getValue(flag)), "true");

  // The log stays in place, so a second rebuild would write the row again.
  c->exec("DELETE FROM user_wrong_words");
  EXPECT_TRUE(runUntilComplete(bo->getDifficultWords("L")).empty()) << "the second list does not rebuild again";
  // The decisive check: "a" with a count of 1 is not difficult, so the list above would be empty
  // even after another rebuild.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_wrong_words"), "0");
}

TEST_F(WrongWordLists, MasteringManyCountsOnlyTheNewOnes) {
  addBook("mastered", std::nullopt, "L", "已掌握");
  addBook("raw", std::nullopt, "L", "生词本");
  addWord("a", "sa");
  addWord("b", "sb");
  // The results count words newly mastered: none for an empty list, two for "a" and "b", and none
  // when "a" is sent again.
  EXPECT_EQ(runUntilComplete(bo->setWordsAsMastered("L", {})).data, 0);
  EXPECT_EQ(runUntilComplete(bo->setWordsAsMastered("L", {"a", "b"})).data, 2);
  EXPECT_EQ(runUntilComplete(bo->setWordsAsMastered("L", {"a"})).data, 0);
  addLearningWord("L", "b");
  // Taking "b" back does three things, checked below: it puts the word into the 生词本 book, deletes
  // its learning row and lowers the user's mastered count from 2 to 1.
  EXPECT_EQ(runUntilComplete(bo->unmasterWords("L", {"b"})).data, 1);
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'raw'"), "b");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_words"), "0");
  EXPECT_EQ(scalar("SELECT mastered_words_count FROM users WHERE id = 'L'"), "1");
  // "M" has no 已掌握 book. The error does not reach the caller as an exception but as a failed
  // result, with its text behind a general prefix.
  const auto none = runUntilComplete(bo->setWordsAsMastered("M", {"a"}));
  EXPECT_FALSE(none.success);
  EXPECT_EQ(none.msg, "批量标记掌握失败: 用户 [M] 缺少「已掌握」词书，无法标记掌握");
}

}  // namespace
}  // namespace vokra
