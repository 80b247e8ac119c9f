// The study business object's batch operations over a real database file: phase progress of the word
// on screen, the completion of the current batch's "List" step, and the current batch's word list.
// The step configuration is the stored default; the sync, the meaning lookup and the presentation
// record's storage are recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/learning_words_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/memory_presentation_store.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Progress = std::optional<BatchPhaseProgress>;

// Runs StudyBo's batch operations against a real database, with its cache, tracker, batch size,
// meaning lookup and sync request replaced before the object is built. Tests insert plan rows
// straight into the tables, call the object, and then compare its answer with the learning_words
// counters, the change log, the presentation record and the sync count. The clock offset and the
// logged-in user are global state, so SetUp sets them and TearDown puts them back. The cache keeps
// a plan once it is loaded, so a test that adds rows after a read has to clear it first.
const DateTime kBatchesNow = DateTime::local(2026, 12, 15, 10, 0);
const DateTime kBatchT0 = DateTime::local(2026, 12, 1, 9, 0);

class StudyBoBatches : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ProgressionHooks::install({});
    // The offset is the distance from the real time to 10:00 on 15 December, so the clock keeps
    // running from there. Logs that planWord stamps at 08:00 then fall on the current study day.
    AppClock::setOffsetForTesting(kBatchesNow.difference(DateTime::now()));
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = kBatchT0, .updateTime = kBatchT0});
    db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                            .ownerId = "u1", .visible = true, .createTime = kBatchT0, .updateTime = kBatchT0});
    auto c = StudyBo::appCollaborators();
    c.cache = [this]() -> StudyCacheManager& { return cache; };
    c.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    c.batchSize = [this] { return size; };
    c.requestImmediateSync = [this] { ++syncRequests; };
    // Just x1 gets an entry in the returned map. Other ids are missing from it rather than mapped
    // to an empty list, which lets the word list test check how a missing entry is handled.
    c.meaningItems = [](std::vector<std::string> ids, std::string) -> Task<std::map<std::string, std::vector<MeaningItem>>> {
      std::map<std::string, std::vector<MeaningItem>> out;
      for (const auto& id : ids)
        if (id == "x1") out[id] = {MeaningItem{.id = "mi", .wordId = id, .ciXing = "n.", .meaning = "苹果", .createTime = kBatchT0}};
      co_return out;
    };
    bo = std::make_unique<StudyBo>(c);
  }
  void TearDown() override {
    // The collaborators capture this fixture and hand out references to its members, so the object
    // is destroyed before the base class tears the rest down.
    bo.reset();
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // A plan word; `logs` ratings are logged today, oldest first.
  void planWord(const std::string& id, std::int64_t batch, std::int64_t order, bool isNew, std::int64_t learned,
                std::vector<std::int64_t> logs = {}) {
    // learnedTimes is fixed at 4 while `learned` sets today's counter. A word planned with 1
    // therefore reads "4/1" in record() until a step advances it to "5/2".
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = id, .addDay = 1, .addTime = kBatchT0,
                                            .lastLearningDate = kBatchT0, .learningOrder = order, .batchId = batch,
                                            .isTodayNewWord = isNew, .learnedTimes = 4, .todayLearnedTimes = learned,
                                            .createTime = kBatchT0, .updateTime = kBatchT0});
    for (std::size_t i = 0; i < logs.size(); ++i)
      db->learningLogs().insert(LearningLog{.id = id + std::to_string(i), .userId = "u1", .wordId = id,
                                            .rating = logs[i], .stability = 1, .difficulty = 5, .elapsedDays = 2,
                                            .scheduledDays = 1,
                                            .createTime = DateTime::local(2026, 12, 15, 8, static_cast<int>(i))});
  }
  // Puts the word in the user's "已掌握" book and leaves its plan row alone, so a mastered word can
  // still sit in a batch.
  void master(const std::string& id) {
    db->dictWords().insert(DictWord{.dictId = "m", .wordId = id, .seq = 1, .unit = 0, .createTime = kBatchT0, .updateTime = kBatchT0});
  }
  // Asking is not a pure read: it also adds the word to the presentation record, so earlier calls
  // in a test leave their words there for later ones.
  Progress progress(const std::string& step, const std::string& word) {
    return runUntilComplete(bo->getBatchPhaseProgress(step, word));
  }
  std::string record(const std::string& word) {
    return scalar("SELECT learned_times || '/' || today_learned_times FROM learning_words WHERE word_id = '" + word + "'");
  }

  test::MemoryPresentationStore presentation;
  PhasePresentationTracker tracker{presentation.store()};
  StudyCacheManager cache;
  std::int64_t size = 5;
  int syncRequests = 0;
  std::unique_ptr<StudyBo> bo;
};

// Ten words make two batches of five: w0 to w4 in batch 1, w5 to w9 in batch 2. With w5 and w6
// already recorded as presented, w7 comes out as position 3 of 5.
TEST_F(StudyBoBatches, TheThirdOfFiveNewWordsAtTheCheckStep) {
  for (int i = 0; i < 10; ++i) planWord("w" + std::to_string(i), i < 5 ? 1 : 2, i, true, 0);
  runUntilComplete(tracker.markPresented(2, 0, "新词测评", "w5"));
  runUntilComplete(tracker.markPresented(2, 0, "新词测评", "w6"));

  const BatchPhaseProgress expected{.groupNo = 2, .isRetry = false, .position = 3, .total = 5, .trackName = "新词测评"};
  EXPECT_EQ(progress("En2Ch", "w7"), expected);
  // Taken after the first query, which has already recorded w7. Asking again for the same word
  // must give the same position and neither change the stored text nor write it once more.
  const auto text = presentation.stored;
  const int written = presentation.writes;
  EXPECT_EQ(progress("En2Ch", "w7"), expected);
  EXPECT_EQ(presentation.stored, text);
  EXPECT_EQ(presentation.writes, written);
  EXPECT_EQ(tracker.presentedWordIds(2, 0, "新词测评"), (std::set<std::string>{"w5", "w6", "w7"}));
}

// The study day turns at 03:00, not at midnight. At 02:59 on the 15th the record of the 14th still
// holds its one word; a minute later the same stored text reads as empty.
TEST_F(StudyBoBatches, YesterdaysRecordReadsAsEmptyFromThreeOClock) {
  presentation.stored = R"({"businessDay":"2026-12-14T03:00:00.000","presented":{"2#新词测评#0":["w5"]},"order":["w5"]})";
  AppClock::setOffsetForTesting(DateTime::local(2026, 12, 15, 2, 59).difference(DateTime::now()));
  EXPECT_EQ(tracker.presentationRanks().size(), 1u);
  AppClock::setOffsetForTesting(DateTime::local(2026, 12, 15, 3, 0).difference(DateTime::now()));
  EXPECT_TRUE(tracker.presentationRanks().empty());
  EXPECT_TRUE(tracker.presentedWordIds(2, 0, "新词测评").empty());
  // Text that cannot be parsed is treated like an empty record instead of throwing.
  presentation.stored = "not json";
  EXPECT_TRUE(tracker.presentationRanks().empty());
}

// All five words share batch 1, yet the total counts just those on the same track. The "旧词答错"
// group is r1 and r2, because r3 passed its check, n1 is a new word with a track of its own, and
// m1 is mastered. That gives totals of 2 for the review words and 1 for n1.
TEST_F(StudyBoBatches, AReviewWordAnsweredWronglyCountsOnlyItsPhase) {
  planWord("r1", 1, 1, false, 1, {1});
  planWord("r2", 1, 2, false, 1, {1, 3});  // failed its second step once: a retry
  planWord("r3", 1, 3, false, 1, {3});     // Good at the check: its track is check, List
  planWord("n1", 1, 4, true, 1, {1});      // a new word in the same step
  planWord("m1", 1, 5, false, 1, {1});
  master("m1");

  EXPECT_EQ(progress("Ch2En", "r1"),
            (BatchPhaseProgress{.groupNo = 1, .isRetry = false, .position = 1, .total = 2, .trackName = "旧词答错"}));
  // r2 has two logs today against one step passed, while r1 has one log for one step. That
  // difference is what makes r2 a retry.
  EXPECT_EQ(progress("Ch2En", "r2"),
            (BatchPhaseProgress{.groupNo = 1, .isRetry = true, .position = 2, .total = 2, .trackName = "旧词答错"}));
  EXPECT_EQ(progress("Ch2En", "n1"),
            (BatchPhaseProgress{.groupNo = 1, .isRetry = false, .position = 1, .total = 1, .trackName = "新词答错"}));
  const struct {
    const char* name;
    const char* step;
    const char* word;
  } none[] = {{"a mastered word", "Ch2En", "m1"},
              {"a word at another step", "Ch2En", "r3"},
              {"a step the word has passed", "En2Ch", "r1"},
              {"a word outside the plan", "Ch2En", "zz"}};
  for (const auto& c : none) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progress(c.step, c.word), std::nullopt);
  }
  // Without a logged-in user even r1, which had a result above, yields no progress.
  Global::loggedInUser.reset();
  EXPECT_EQ(progress("Ch2En", "r1"), std::nullopt);
}

TEST_F(StudyBoBatches, CompletingTheListStepAdvancesOnlyTheWordsAtList) {
  planWord("a", 1, 1, true, 1);     // no grade today: check, List, and it stands at List
  planWord("b", 1, 2, true, 0);     // still at its check step
  planWord("c", 1, 3, false, 1, {3});
  planWord("d", 2, 1, true, 1);     // the next batch's word at List stays
  size = 3;
  // Loads the plan into the cache before the operation, so the later check on todayLearnedTimes
  // shows that the cached copy was updated and not merely read fresh.
  runUntilComplete(cache.getTodayWords(*db, "u1"));

  auto r = runUntilComplete(bo->completeListStepForCurrentBatch());
  EXPECT_EQ(r.code, "SUCCESS");
  EXPECT_EQ(r.msg, "完成列表学习成功");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(syncRequests, 1);
  // a and c stood at List, so both counters rise by one, from 4/1 to 5/2. b keeps 4/0 because it
  // is still at its check, and d keeps 4/1 because it belongs to batch 2.
  EXPECT_EQ(record("a") + " " + record("b") + " " + record("c") + " " + record("d"), "5/2 4/0 5/2 4/1");
  EXPECT_EQ(changeLogSummary(), "UPDATE learningWords u1-a; UPDATE learningWords u1-c");
  const auto a = runUntilComplete(db->dao<LearningWordsDao>().getById("u1", "a"));
  EXPECT_EQ(a->lastLearningDate, AppClock::today());
  EXPECT_EQ(runUntilComplete(cache.getTodayWords(*db, "u1"))->front().todayLearnedTimes, 2);  // cache in step

  // A call that finds nothing to advance still succeeds, but with a different message and without
  // a second sync request.
  r = runUntilComplete(bo->completeListStepForCurrentBatch());  // b holds the batch open, nothing at List
  EXPECT_EQ(r.code, "SUCCESS");
  EXPECT_EQ(r.msg, "无需更新");
  EXPECT_EQ(syncRequests, 1);
}

TEST_F(StudyBoBatches, CompletingTheListStepFailures) {
  auto r = runUntilComplete(bo->completeListStepForCurrentBatch());
  EXPECT_EQ(r.code + " " + r.msg.value_or("") + " " + std::to_string(r.success), "ERROR 今日没有学习单词 0");

  // With no grade today the track is check then List, so two steps learned means the word has
  // finished both.
  planWord("a", 1, 1, true, 2);  // through its track
  // An empty plan counts as a loaded value, so without this the cache could go on reporting that
  // there are no words today.
  cache.clear();
  r = runUntilComplete(bo->completeListStepForCurrentBatch());
  EXPECT_EQ(r.code + " " + r.msg.value_or(""), "ERROR 所有单词已完成列表学习");

  Global::loggedInUser.reset();
  r = runUntilComplete(bo->completeListStepForCurrentBatch());
  EXPECT_EQ(r.code + " " + r.msg.value_or(""), "ERROR 用户未登录");
  EXPECT_EQ(syncRequests, 0);
}

// With a batch size of 3 the current batch is x1, x2 and x3. x2 has a plan row but no word row, so
// it is left out and logged while the others are still returned; y1 belongs to batch 2.
TEST_F(StudyBoBatches, CurrentBatchWordListSkipsWordsWithoutAWordRow) {
  for (const char* id : {"x1", "x3", "y1"})
    db->words().insert(Word{.id = id, .popularity = 7, .shortDesc = std::string("d-") + id, .spell = std::string("s-") + id,
                            .createTime = kBatchT0, .updateTime = kBatchT0});
  planWord("x1", 1, 1, true, 0);
  planWord("x2", 1, 2, true, 0);
  planWord("x3", 1, 3, true, 0);
  planWord("y1", 2, 1, true, 0);
  size = 3;
  std::vector<std::string> errors;
  // Collects error entries alone, so that messages of other levels cannot upset the exact
  // comparison at the end.
  auto sub = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::error) errors.push_back(e.message);
  });

  const auto list = runUntilComplete(bo->getCurrentBatchCache());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].word.id, "x1");
  EXPECT_EQ(list[0].word.spell, "s-x1");
  EXPECT_EQ(list[0].word.shortDesc, "d-x1");
  ASSERT_TRUE(list[0].word.meaningItems);
  ASSERT_EQ(list[0].word.meaningItems->size(), 1u);
  EXPECT_EQ((*list[0].word.meaningItems)[0].meaning, "苹果");
  EXPECT_EQ(list[1].word.id, "x3");
  // x3 had no entry in the meaning lookup, and its list is present but empty, not unset.
  ASSERT_TRUE(list[1].word.meaningItems);
  EXPECT_TRUE(list[1].word.meaningItems->empty());
  EXPECT_EQ(list[1].batchId, 1);
  ASSERT_TRUE(list[1].user);
  EXPECT_EQ(list[1].user->id, "u1");
  EXPECT_EQ(errors, std::vector<std::string>{"批次单词不存在: wordId=x2"});

  Global::loggedInUser.reset();
  EXPECT_TRUE(runUntilComplete(bo->getCurrentBatchCache()).empty());
}

}  // namespace
}  // namespace vokra
