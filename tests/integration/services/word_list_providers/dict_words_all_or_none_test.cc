// A book's list writes each of its actions whole, change-log entries with their rows: a disk that is full
// at the action's commit leaves nothing of it, and the action is one commit (the second one never comes).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/db/tables/users.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/study/word_wrapper.h"
#include "tests/support/faulty_vfs.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Puts the word and bookmark providers on a disk that can be told to fail. The disk is a member,
// so it is built before SetUp runs and exists before the base class prepares anything.
class DictWordsOnFaultyDisk : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [] {}});
    userId = "L";
    addBook("own", std::nullopt, "L", "我的词书");
    // Leaves w1, w2 and w3 in the book, spelled sw1, sw2 and sw3; the expected states in the test
    // rest on these ids and spellings.
    for (int i = 1; i <= 3; ++i) {
      const std::string id = "w" + std::to_string(i);
      addWord(id, "s" + id);
      addBookWord("own", id, i);
    }
    c->exec("UPDATE dicts SET word_count = 3 WHERE id = 'own'");
  }
  // Destroys both services before the base class tears down, because they were built on its
  // sources and its database.
  void TearDown() override {
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  DictWordsServices services() {
    return {.words = {.wordBo = [this]() -> WordBo& { return *bo; },
                      .userId = [this] { return userId; },
                      .requestSync = [] {}},
            .marks = {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
                      .userId = [this] { return userId; },
                      .database = [this] { return db; },
                      .requestSync = [] {}},
            .playEffect = [](std::string, double, double) {}};
  }
  DictVo book() {
    DictVo vo;
    vo.id = "own";
    vo.name = "我的词书";
    return vo;
  }
  // The book's words and count, its bookmark and the change log, as one line.
  std::string state() {
    // The inner select sorts the rows so that the joined text can be compared. The log is sorted
    // by time and then by rowid, which keeps entries with equal times in order of insertion.
    return scalar("SELECT group_concat(word_id, ',') FROM (SELECT word_id FROM dict_words WHERE dict_id = 'own' "
                  "ORDER BY word_id)") +
           "; count " + scalar("SELECT word_count FROM dicts WHERE id = 'own'") + "; mark " +
           scalar("SELECT spell || '@' || position FROM book_marks WHERE user_id = 'L'") + "; log " +
           scalar("SELECT group_concat(operate || ' ' || tbl_name, ', ') FROM "
                  "(SELECT * FROM user_db_logs ORDER BY create_time, rowid)");
  }

  test::FaultyVfs disk{test::FaultyVfs::Fault::fullDiskAtCommit};
  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
};

// Runs each action twice from the same start. With the first commit failing, nothing may remain;
// with the second one set to fail, the action can only succeed if it never gets to a second
// commit.
TEST_F(DictWordsOnFaultyDisk, EachActionIsStoredWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::function<Task<bool>()> act;
    const char* after;
  };
  DictWordsProvider words(book(), services());
  DictWordsBookMarkProvider marks(book(), services());
  auto w2 = std::make_shared<WordVo>();
  w2->id = "w2";
  w2->spell = "sw2";
  const Case cases[] = {
      {"a word deleted from the book, with the book's count",
       [&] { return words.deleteWord(std::make_shared<WordWrapper>(w2)); },
       "w1,w3; count 2; mark NULL; log DELETE dictWords, UPDATE dicts"},
      {"the reading position, with its change-log entry",
       [&] {
         BookMarkVo mark;
         mark.spell = "sw3";
         mark.position = 3;
         return marks.saveBookMark(mark);
       },
       "w1,w2,w3; count 3; mark sw3@3; log UPDATE bookMarks"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c->exec("DELETE FROM user_db_logs");
    const std::string before = state();
    disk.failCommit(1);
    EXPECT_FALSE(runUntilComplete(k.act())) << "the failure is answered";
    EXPECT_EQ(state(), before);
    disk.failCommit(2);
    EXPECT_TRUE(runUntilComplete(k.act()));
    // Lifts the waiting fault before the clean-up, whose own commits could otherwise be the second
    // one.
    disk.failCommit(0);
    EXPECT_EQ(state(), k.after);
    c->exec("DELETE FROM book_marks");
    // Puts w2 back only where the action removed it, so one statement suits both cases; with the
    // count at 3 again, the next case starts from the full book.
    c->exec("INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) "
            "SELECT 'own', 'w2', 2, 0, 1709251200, 1709251200 WHERE NOT EXISTS "
            "(SELECT 1 FROM dict_words WHERE dict_id = 'own' AND word_id = 'w2')");
    c->exec("UPDATE dicts SET word_count = 3 WHERE id = 'own'");
  }
  // Two cases with one failed commit each make 2; a third hit would mean that some action
  // committed twice.
  EXPECT_EQ(disk.hits(), 2);
}

}  // namespace
}  // namespace vokra
