// Stopping a desk book and clearing its learning words is all or nothing: a process killed at any row
// change inside it, or a disk that fills at one of its commits, leaves the book with every word and no
// change-log entry, or neither book nor words with an entry for each.
#include <gtest/gtest.h>

#include <string>

#include "app/api/dict_res/dict_res.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/state/word_lists/desk_data.h"
#include "tests/support/faulty_vfs.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;

constexpr const char* kStopBefore = "book 1; words w0,w1,w2,w3,w4,w5; log NULL";
// w0 is mastered and w5 lies in B, another desk book: both stay.
constexpr const char* kStopAfter =
    "book 0; words w0,w5; log DELETE learningDicts u1-A; DELETE learningWords u1-w1; DELETE learningWords u1-w2; "
    "DELETE learningWords u1-w3; DELETE learningWords u1-w4";

class DeskStopAtomic : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    addBook("A");
    addBook("B");
    addBook("M", std::nullopt, "u1", "已掌握");
    for (const char* w : {"w0", "w1", "w2", "w3", "w4", "w5"}) {
      addWord(w, w);
      addBookWord("A", w);
      addLearningWord("u1", w);
    }
    addBookWord("B", "w5");
    addBookWord("M", "w0");
    addLearningBook("u1", "A");
    addLearningBook("u1", "B");
    ASSERT_EQ(state(), kStopBefore);
  }
  // The book's row, the learner's words and the change log, as one line.
  std::string state() {
    return "book " + scalar("SELECT COUNT(*) FROM learning_dicts WHERE user_id = 'u1' AND dict_id = 'A'") +
           "; words " + scalar("SELECT group_concat(word_id, ',') FROM (SELECT word_id FROM learning_words "
                               "WHERE user_id = 'u1' ORDER BY word_id)") +
           "; log " + changeLogSummary();
  }
  void reopen() {
    db.reset();
    MyDatabase::closeDatabase();
    db = MyDatabase::instance();
    c = runUntilComplete(db->connection());
  }
};

TEST_F(DeskStopAtomic, AProcessKilledAtAnyChangeInsideTheStopLeavesTheBookWithAllItsWords) {
  struct Case {
    const char* killAt;  // the row change after which the probe kills itself
    int status;
    const char* state;
  };
  const Case cases[] = {
      {"learning_dicts:DELETE:1", 128 + 9, kStopBefore},  // the book is off the desk, its words not yet
      {"learning_words:DELETE:1", 128 + 9, kStopBefore},
      {"learning_words:DELETE:3", 128 + 9, kStopBefore},
      {"user_db_logs:INSERT:5", 128 + 9, kStopBefore},  // the last change-log entry: the commit is next
      {"none", 0, kStopAfter},
  };
  const std::string probePath = std::string(VOKRA_BUNDLE_DIR) + "/../tests/probes/desk_stop_kill_probe";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.killAt);
    db.reset();
    MyDatabase::closeDatabase();  // the probe is the only writer, as after a restart
    test::ChildProcess probe({probePath, path(), "u1", "A", k.killAt});
    const auto status = probe.wait(20s * test::kSanitizerSlowdown);
    if (!status) probe.terminate();
    ASSERT_TRUE(status.has_value()) << "the probe hangs";
    EXPECT_EQ(*status, k.status) << probe.err();
    EXPECT_EQ(probe.out(), "4\n") << "the words held only in A and not mastered";
    reopen();
    EXPECT_EQ(state(), k.state);
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
  }
}

class DeskStopOnFaultyDisk : public DeskStopAtomic {
 protected:
  test::FaultyVfs disk{test::FaultyVfs::Fault::fullDiskAtCommit};
};

TEST_F(DeskStopOnFaultyDisk, ADiskFullAtTheStopsCommitUndoesTheWholeStopAndTellsNoOne) {
  int changed = 0, published = 0, syncs = 0;
  DeskService desk({.database = [this] { return db; },
                    .loggedInUserId = []() -> std::optional<std::string> { return "u1"; },
                    .fetchDictInfo = [](std::string) -> Task<Result<DictDto>> {
                      co_return Result<DictDto>("ERROR", "offline", false);
                    },
                    .requestSync = [&] { ++syncs; },
                    .publishLearningDictChanged = [&] { ++published; }});
  const auto row = runUntilComplete(db->dao<LearningDictsDao>().findById("u1", "A"));
  ASSERT_TRUE(row);
  const auto check = runUntilComplete(desk.checkStop(*row));
  // The first commit of the stop fails, then the second: one commit or several, nothing half-done stays.
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    disk.failCommit(failing);
    std::string error;
    try {
      runUntilComplete(desk.stopLearning(*row, check.heldOnlyHere, [&] { ++changed; }));
    } catch (const std::exception& e) {
      error = e.what();
    }
    disk.failCommit(0);
    if (failing == 1) {
      EXPECT_FALSE(error.empty()) << "the failure reaches the card";
      EXPECT_EQ(state(), kStopBefore);
      EXPECT_EQ(changed + published + syncs, 0) << "nothing changed, so nothing is told";
    } else {
      EXPECT_EQ(error, "") << "the stop is a single commit";
      EXPECT_EQ(state(), kStopAfter);
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(published, 1);
      EXPECT_EQ(syncs, 1);
    }
  }
  EXPECT_EQ(disk.hits(), 1);
}

}  // namespace
}  // namespace vokra
