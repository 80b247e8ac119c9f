// Positions of a word in the learner's built-in lists on a real database file.

#include <gtest/gtest.h>

#include "app/services/word/word_bo.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Checks the 1-based position of a word in the learner's learning, new, review and today lists.
// Six learning rows are shaped so that each list has its own order and its own members, and a
// table of cases calls the matching WordBo method for each. The last test covers the answers for
// an unknown user and an ambiguous spelling.
class PositionsOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "u1", .userName = "u1", .nickName = "u1", .createTime = atSecond(1),
                            .updateTime = atSecond(1)});
    // word, add second, learning order, batch, today's new word
    struct Row {
      const char* id;
      // The values contain ties on purpose: a, c and e share an add second, a and e a learning
      // order. Their positions therefore show the second sort key, the word id.
      int added, order, batch;
      bool isNew;
    } rows[] = {{"a", 10, 3, 2, true}, {"b", 5, 9, 1, true}, {"c", 10, 1, 1, false}, {"d", 7, 2, 0, true},
                {"e", 10, 3, 1, true}, {"f", 1, 5, 2, false}};
    for (const auto& r : rows) {
      addWord(r.id, std::string("spell-") + r.id);
      db->learningWords().insert(LearningWord{.userId = "u1", .wordId = r.id, .addDay = 1, .addTime = atSecond(r.added),
                                              .learningOrder = r.order, .batchId = r.batch, .isTodayNewWord = r.isNew,
                                              .learnedTimes = 0, .createTime = atSecond(1), .updateTime = atSecond(1)});
    }
    // Exists in the words table but has no learning row, so it differs from "nothing", which has
    // no word at all. Both give -1.
    addWord("x", "spell-x");
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(PositionsOnFile, EachListCountsUnderItsOwnOrder) {
  using Op = Task<Result<int>> (WordBo::*)(std::string, std::string);
  struct Case {
    const char* list;
    Op op;
    const char* word;
    int position;
  } cases[] = {
      // in learning: f(1) b(5) d(7) a(10) c(10) e(10): equal add times by word id
      {"learning", &WordBo::getLearningWordOrder, "f", 1},
      {"learning", &WordBo::getLearningWordOrder, "a", 4},
      {"learning", &WordBo::getLearningWordOrder, "e", 6},
      {"learning", &WordBo::getLearningWordOrder, "x", -1},
      {"learning", &WordBo::getLearningWordOrder, "nothing", -1},
      // today's new words (batch > 0): a(3) e(3) b(9); d has batch 0
      {"new", &WordBo::getTodayNewWordOrder, "a", 1},
      {"new", &WordBo::getTodayNewWordOrder, "e", 2},
      {"new", &WordBo::getTodayNewWordOrder, "b", 3},
      {"new", &WordBo::getTodayNewWordOrder, "d", -1},
      {"new", &WordBo::getTodayNewWordOrder, "c", -1},
      // today's review words: c(1) f(5)
      {"old", &WordBo::getTodayOldWordOrder, "c", 1},
      {"old", &WordBo::getTodayOldWordOrder, "f", 2},
      {"old", &WordBo::getTodayOldWordOrder, "a", -1},
      // today's words, batch first: batch 1 c(1) e(3) b(9), batch 2 a(3) f(5)
      {"today", &WordBo::getTodayWordOrder, "c", 1},
      {"today", &WordBo::getTodayWordOrder, "b", 3},
      {"today", &WordBo::getTodayWordOrder, "a", 4},
      {"today", &WordBo::getTodayWordOrder, "f", 5},
      {"today", &WordBo::getTodayWordOrder, "d", -1},
  };
  // In the today list batch outranks learning order: "a" and "e" both have order 3, but "e" is in
  // batch 1 and "a" in batch 2, so "a" comes after "b" with its order 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.word);
    const auto r = runUntilComplete((bo.get()->*c.op)(std::string("spell-") + c.word, "u1"));
    // Checked for the -1 cases too: a word outside the list is a successful answer, not an error.
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.code, "SUCCESS");
    EXPECT_EQ(r.data, c.position);
  }
}

TEST_F(PositionsOnFile, AnUnknownUserAndADoubledSpellingFail) {
  // The user is checked even though "spell-a" is a known word, so the message is about the user.
  for (auto op : {&WordBo::getLearningWordOrder, &WordBo::getTodayNewWordOrder, &WordBo::getTodayOldWordOrder}) {
    const auto r = runUntilComplete((bo.get()->*op)("spell-a", "nobody"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, "ERROR");
    EXPECT_EQ(r.msg, "用户不存在");
  }
  // A second word row with the same spelling leaves no single word to place, and the lookup fails
  // with a message that begins with a fixed prefix.
  addWord("a2", "spell-a");
  const auto r = runUntilComplete(bo->getLearningWordOrder("spell-a", "u1"));
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.msg->starts_with("查询单词位置失败: "));
  // The mastered list answers differently: the doubled spelling does not make it fail, the learner
  // has no mastered book here, and the result is -1 with code "200" instead of "SUCCESS".
  EXPECT_EQ(runUntilComplete(bo->getMasteredWordOrder("spell-a", "u1")).data, -1);
  EXPECT_EQ(runUntilComplete(bo->getMasteredWordOrder("spell-a", "u1")).code, "200");
}

}  // namespace
}  // namespace vokra
