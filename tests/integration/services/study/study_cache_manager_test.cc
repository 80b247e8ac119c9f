// The study cache over a real database file: values belong to one user at a time, loaded values (empty
// ones too) are not queried again, the write-through helpers write and change-log while keeping the
// cached values in step, and a sync merge.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/db/ext/dao_hooks.h"
#include "app/services/study/study_cache_manager.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Finds out whether StudyCacheManager answers from memory or from the database. The put and
// mastered helpers write rows without telling the cache, while today and masteredIds read through
// it, so an answer that lacks a new row proves that no query ran. The cache holds the values of
// one user at a time and drops them when another user is asked for or saved. Its write-through
// helpers change the database and any loaded value together, whereas mergeSyncData is given no
// database and works on the loaded values alone.
const DateTime kCacheT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// A batch of 0 and a missing batch both stand for a word outside today's plan. todayLearnedTimes
// is left at its default, so a test that sets it can recognise the changed row.
LearningWord word(const std::string& user, const std::string& id, std::optional<std::int64_t> batch,
                  std::int64_t order) {
  return LearningWord{.userId = user, .wordId = id, .addDay = 1, .addTime = kCacheT0, .learningOrder = order,
                      .batchId = batch, .isTodayNewWord = true, .learnedTimes = 0, .createTime = kCacheT0,
                      .updateTime = kCacheT0};
}

class StudyCache : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ProgressionHooks::install({});
    // Each user gets a "已掌握" book of their own, with the id "mA" or "mB"; mastered() builds the
    // same id from the user's name.
    for (const char* u : {"A", "B"}) {
      db->users().insert(User{.id = u, .userName = u, .createTime = kCacheT0, .updateTime = kCacheT0});
      db->dicts().insert(Dict{.id = std::string("m") + u, .isReady = true, .isShared = false, .name = "已掌握",
                              .wordCount = 0, .ownerId = u, .visible = true, .createTime = kCacheT0, .updateTime = kCacheT0});
    }
  }
  void TearDown() override {
    cache.clear();
    DaoFileTest::TearDown();
  }
  void put(const LearningWord& w) { db->learningWords().insert(w); }
  void mastered(const std::string& user, const std::string& id) {
    db->dictWords().insert(DictWord{.dictId = "m" + user, .wordId = id, .seq = 1, .unit = 0, .createTime = kCacheT0,
                                    .updateTime = kCacheT0});
  }
  // "word:batch" of the cached list.
  std::string today(const std::string& user) {
    // Keeps the order of the cached list, so the expected strings check the sorting as well as the
    // content.
    auto words = runUntilComplete(cache.getTodayWords(*db, user));
    std::string out;
    for (const auto& w : *words) out += (out.empty() ? "" : " ") + w.wordId + ":" + std::to_string(w.batchId.value_or(0));
    return out;
  }
  Strings masteredIds(const std::string& user) {
    // Sorted before comparing, so that the result does not depend on the iteration order of the
    // set.
    auto ids = runUntilComplete(cache.getMasteredWordIds(*db, user));
    Strings out(ids->begin(), ids->end());
    std::sort(out.begin(), out.end());
    return out;
  }

  StudyCacheManager cache;
};

// The plan is sorted by batch and then by learning order: a0 (batch 1, order 2) precedes a1 (batch
// 1, order 5), and a2 comes last in spite of its order 1. The words with batch 0 and with no batch
// do not appear.
TEST_F(StudyCache, ReadsThePlanInBatchOrderAndKeepsEachUsersValuesApart) {
  put(word("A", "a2", 2, 1));
  put(word("A", "a1", 1, 5));
  put(word("A", "a0", 1, 2));
  put(word("A", "outside", 0, 0));
  put(word("A", "unplanned", std::nullopt, 0));
  put(word("B", "b1", 1, 1));
  mastered("A", "ma");
  EXPECT_EQ(today("A"), "a0:1 a1:1 a2:2");
  EXPECT_EQ(masteredIds("A"), Strings{"ma"});

  // Rows written behind the cache's back show whether a read queried again.
  put(word("A", "late", 3, 1));
  mastered("A", "mb");
  EXPECT_EQ(today("A"), "a0:1 a1:1 a2:2");
  EXPECT_EQ(masteredIds("A"), Strings{"ma"});

  // Reading for B discards what was held for A. The next read for A therefore queries again and
  // finds "late" and "mb", which were hidden while the old values were cached.
  EXPECT_EQ(today("B"), "b1:1");
  EXPECT_EQ(masteredIds("B"), Strings{});
  EXPECT_EQ(cache.userId(), "B");
  EXPECT_EQ(today("A"), "a0:1 a1:1 a2:2 late:3");
  EXPECT_EQ(masteredIds("A"), (Strings{"ma", "mb"}));

  cache.clear();
  put(word("A", "later", 4, 1));
  EXPECT_EQ(today("A"), "a0:1 a1:1 a2:2 late:3 later:4");
}

// An empty result must not be mistaken for "not loaded yet", otherwise a learner without a plan
// would cause a query on each read.
TEST_F(StudyCache, AnEmptyPlanIsAValueUntilTheCacheIsDropped) {
  EXPECT_EQ(today("A"), "");
  put(word("A", "a1", 1, 1));
  EXPECT_EQ(today("A"), "");
  cache.clear();
  EXPECT_EQ(today("A"), "a1:1");
}

TEST_F(StudyCache, SavingAndDeletingWriteThroughAndKeepTheListInStep) {
  put(word("A", "a1", 1, 1));
  put(word("A", "a2", 1, 2));
  EXPECT_EQ(today("A"), "a1:1 a2:1");

  // Same user and word id as the cached row, so the save replaces that entry in the list and is
  // logged as an UPDATE; the unknown word "fresh" is logged as an INSERT.
  auto changed = word("A", "a1", 1, 1);
  changed.todayLearnedTimes = 2;
  runUntilComplete(cache.saveAndSyncWordState(*db, changed));
  runUntilComplete(cache.saveAndSyncWordState(*db, word("A", "fresh", 1, 3)));
  EXPECT_EQ(runUntilComplete(cache.getTodayWords(*db, "A"))->front().todayLearnedTimes, 2);
  EXPECT_EQ(today("A"), "a1:1 a2:1");  // the uncached row is written but not added
  EXPECT_EQ(scalar("SELECT today_learned_times FROM learning_words WHERE word_id = 'a1'"), "2");
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_words WHERE word_id = 'fresh'"), "1");

  runUntilComplete(cache.deleteAndSyncWordState(*db, word("A", "a2", 1, 2)));
  EXPECT_EQ(today("A"), "a1:1");
  EXPECT_EQ(scalar("SELECT count(*) FROM learning_words WHERE word_id = 'a2'"), "0");
  EXPECT_EQ(changeLogSummary(),
            "UPDATE learningWords A-a1; INSERT learningWords A-fresh; DELETE learningWords A-a2");
}

// B's row is written while A's plan is cached. The cache has to switch to B first, or B's word
// would end up beside A's values.
TEST_F(StudyCache, SavingForAnotherUserDropsTheCachedValuesFirst) {
  put(word("A", "a1", 1, 1));
  EXPECT_EQ(today("A"), "a1:1");
  runUntilComplete(cache.saveAndSyncWordState(*db, word("B", "b1", 1, 1)));
  EXPECT_EQ(cache.userId(), "B");
  EXPECT_EQ(today("B"), "b1:1");
}

TEST_F(StudyCache, MasteringKeepsALoadedSetInStepAndLeavesAnUnloadedOneAlone) {
  runUntilComplete(cache.saveMasteredWordAndSync(*db, "A", "w1"));  // set not loaded: nothing cached
  EXPECT_EQ(masteredIds("A"), Strings{"w1"});                        // read from the database
  runUntilComplete(cache.saveMasteredWordAndSync(*db, "A", "w2"));
  EXPECT_EQ(masteredIds("A"), (Strings{"w1", "w2"}));
  runUntilComplete(cache.removeFromMasteredDictAndSync(*db, "A", "w1"));
  // Removing a word that is not in the book is harmless: the set and the table keep w2.
  runUntilComplete(cache.removeFromMasteredDictAndSync(*db, "A", "never"));
  EXPECT_EQ(masteredIds("A"), Strings{"w2"});
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'mA'"), "w2");

  // Without the book the id still joins a loaded set, and nothing is written.
  db->dicts().deleteWhere(R"("id" = 'mB')");
  // This read loads B's set as empty, which matters because an id joins a set that is already
  // loaded.
  EXPECT_EQ(masteredIds("B"), Strings{});
  runUntilComplete(cache.saveMasteredWordAndSync(*db, "B", "x"));
  EXPECT_EQ(masteredIds("B"), Strings{"x"});
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE word_id = 'x'"), "0");
}

// The cases run in order on one cache, so each starts from the list the previous one left. For
// example, n2 from the second case is still there in the third and fourth.
TEST_F(StudyCache, MergeAfterASync) {
  put(word("A", "a1", 1, 1));
  put(word("A", "a2", 2, 1));
  put(word("A", "a3", 2, 2));
  EXPECT_EQ(today("A"), "a1:1 a2:2 a3:2");
  EXPECT_EQ(masteredIds("A"), Strings{});

  struct Case {
    const char* name;
    std::vector<LearningWord> synced;
    Strings deleted;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"unplanned uncached rows are skipped", {word("A", "n0", 0, 1), word("A", "nn", std::nullopt, 1)}, {},
       "a1:1 a2:2 a3:2"},
      {"a planned uncached row joins in order", {word("A", "n2", 2, 0)}, {}, "a1:1 n2:2 a2:2 a3:2"},
      {"an unplanned row replaces its cached word and sorts first", {word("A", "a3", 0, 9)}, {},
       "a3:0 a1:1 n2:2 a2:2"},
      {"deleted words leave", {}, {"a1", "absent"}, "a3:0 n2:2 a2:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments after the user are the mastered ids, the ids of deleted words and the synced
    // rows.
    cache.mergeSyncData("A", {}, c.deleted, c.synced);
    EXPECT_EQ(today("A"), c.expected);
  }
  // The set was loaded as empty above, so the id joins it even though dict_words has no such row.
  cache.mergeSyncData("A", {"m1"}, {}, {});
  EXPECT_EQ(masteredIds("A"), Strings{"m1"});
}

// Nothing has been read yet, so the merge has no values to change. The reads that follow come from
// the database and show neither m1 nor n1, and a1 is still there because the merge deletes no row.
// Keeping the merged ids would have passed off a partial set as the whole one.
TEST_F(StudyCache, MergeLeavesUnloadedValuesUnloaded) {
  put(word("A", "a1", 1, 1));
  mastered("A", "ma");
  cache.mergeSyncData("A", {"m1"}, {"a1"}, {word("A", "n1", 1, 2)});
  EXPECT_EQ(masteredIds("A"), Strings{"ma"});
  EXPECT_EQ(today("A"), "a1:1");
}

}  // namespace
}  // namespace vokra
