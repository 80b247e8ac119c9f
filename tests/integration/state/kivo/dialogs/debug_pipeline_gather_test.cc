// The debug overlay's data read from a real database file, and its order against the step engine's.

#include "app/state/kivo/models/debug_pipeline_model.h"

#include <gtest/gtest.h>

#include "app/db/tables/words.h"
#include "app/services/study/learning_service.h"
#include "tests/integration/services/study/step_engine_fixture.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// Compares what the debug overlay shows with what the step engine does, both fed from the same
// rows and fixture settings. `gather` collects the input from the database and the sources, and
// `build` turns it into batches, a pending list and the next word. The sources read the fixture
// when they are called, so a test sets `size` before gathering. The second test repeats this
// around each grade, so every prediction is made from fresh data.
class DebugPipelineGather : public test::StepEngineFixture {
 protected:
  DebugPipelineModel::Sources sources() {
    return {.todayWords = [](std::string userId) { return LearningService::instance().getTodayLearningWordsFromDb(userId); },
            .stepConfig = [this](std::string scope) -> Task<ThreeGroupConfig> {
              // Any scope other than "new" gets the review steps.
              co_return scope == "new" ? newConfig : reviewConfig;
            },
            .ranks = [this] { return tracker.presentationRanks(); },
            .batchSize = [this] { return size; }};
  }
  DebugPipeline gathered(std::optional<std::string> current = std::nullopt) {
    return DebugPipelineModel::build(
        test::runUntilComplete(DebugPipelineModel::gather(*db, "u1", std::move(current), sources())));
  }
  // A word counts as mastered through its entry in the book "m". The word "m" in the first test is
  // a separate id that merely looks the same.
  void master(const std::string& id) {
    db->dictWords().insert(DictWord{.dictId = "m", .wordId = id, .seq = 1, .unit = 1, .createTime = test::kStepT0,
                                    .updateTime = test::kStepT0});
  }
  static Strings pendingIds(const DebugPipeline& p) {
    Strings out;
    for (const auto& e : p.pending) out.push_back(e.wordId);
    return out;
  }
};

TEST_F(DebugPipelineGather, ReadsTodaysWordsLogsMasteredSetAndSpellings) {
  addUser();
  planWord("a", 1, true, 1, {1});     // first graded Again: the wrong steps
  planWord("b", 2, true, 0);
  planWord("c", 3, false, 1, {3, 1});  // a review word graded twice
  planWord("m", 4, true, 0);
  master("m");
  // Leaves the plan entry without its word row, which forces the spelling to fall back to the id.
  c->exec("DELETE FROM words WHERE id = 'b'");
  planWord("later", 1, true, 0, {}, 2);
  size = 10;
  const auto in = test::runUntilComplete(DebugPipelineModel::gather(*db, "u1", "a", sources()));
  // The mastered word is still among these five; it drops out in `build`, whose pending list has
  // four.
  EXPECT_EQ(in.todayWords.size(), 5u);
  EXPECT_EQ(in.spellings.at("a"), "sa");
  EXPECT_EQ(in.spellings.at("b"), "b") << "no word row: the id";
  EXPECT_EQ(in.mastered, (std::unordered_set<std::string>{"m"}));
  EXPECT_EQ(in.firstLogs.at("a").rating, 1);
  EXPECT_EQ(in.firstLogs.at("c").logCount, 2);
  EXPECT_EQ(in.firstLogs.count("b"), 0u);
  EXPECT_EQ(in.currentWordId, "a");

  const auto p = DebugPipelineModel::build(in);
  ASSERT_EQ(p.batches.size(), 1u) << "one run of ten";
  EXPECT_EQ(pendingIds(p), (Strings{"later", "b", "a", "c"})) << "c is due at List";
  // With "a" as the current word, the next one is "c", which follows it in the pending list, and
  // not "later" at its head.
  EXPECT_EQ(p.next, (DebugPendingEntry{"c", 1}));
}

TEST_F(DebugPipelineGather, TheFirstPendingWordIsTheOneTheStepEngineServes) {
  addUser();
  planWord("w1", 1, true, 1, {3});
  planWord("w2", 2, true, 0);
  planWord("w3", 3, true, 1, {1, 1});  // a retry
  planWord("w4", 4, true, 2, {3, 3});  // due at List
  planWord("w5", 5, false, 0);
  size = 5;
  // Each round predicts first, then asks the engine and grades the word, so the next prediction
  // starts from a changed state.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const auto p = gathered();
    if (p.pending.empty()) break;
    const auto& first = p.pending.front();
    std::size_t trackLength = 0;
    for (const auto& w : p.batches[0].words)
      if (w.wordId == first.wordId) trackLength = w.track.size();
    // `sIndex` counts from 0: on a track of three steps, index 2 is the last, and 2 + 1 == 3 ends
    // the loop. A word not found in the batch leaves the length at 0, which no index from 0 up can
    // match.
    if (first.sIndex + 1 == static_cast<std::int64_t>(trackLength)) break;  // the batch summary comes next
    const auto served = getWord({});
    ASSERT_TRUE(served.success) << describe(served);
    EXPECT_EQ(idOf(served), first.wordId);
    // Rounds 1, 4 and 7 are graded Again, the others Good, so words on both kinds of track get
    // compared.
    grade(first.wordId, round % 3 == 1 ? FsrsRating::again : FsrsRating::good);
  }
}

}  // namespace
}  // namespace vokra
