// The debug overlay's model: step rows, batch order, pending list, next step and cells.

#include "app/state/kivo/models/debug_pipeline_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// Ch2En stands in both lists, EnSentence2Ch only under correct and ChSentence2En only under wrong.
// That gives one row of each kind, which the row and cell tests rely on.
const ThreeGroupConfig kNew{.check = "En2Ch", .correct = {"Ch2En", "EnSentence2Ch"}, .wrong = {"Ch2En", "ChSentence2En"}};
// With no correct steps, a review word that passes its check has only List left, and the review
// track adds just two rows.
const ThreeGroupConfig kReview{.check = "Ch2En", .correct = {}, .wrong = {"En2Ch"}};

// The learned count doubles as the index of the step the word is at: 0 means the check is still to
// come, 1 the first step after it.
LearningWord word(std::string id, std::int64_t order, bool isNew = true, std::int64_t learned = 0, std::int64_t batch = 1) {
  return LearningWord{.wordId = std::move(id), .learningOrder = order, .batchId = batch, .isTodayNewWord = isNew,
                      .todayLearnedTimes = learned};
}

// No first logs, mastered words, ranks or current word are set, so each test adds just what it
// needs. A batch size of 10 keeps the words in one batch unless a test lowers it.
DebugPipelineInput input(std::vector<LearningWord> words) {
  DebugPipelineInput in;
  in.todayWords = std::move(words);
  in.newConfig = kNew;
  in.reviewConfig = kReview;
  in.batchSize = 10;
  return in;
}

Strings labels(const std::vector<DebugStepRow>& rows) {
  Strings out;
  for (const auto& r : rows) out.push_back(r.label);
  return out;
}

Strings columnIds(const DebugBatchCard& card) {
  Strings out;
  for (const auto& w : card.words) out.push_back(w.wordId);
  return out;
}

// "." no cell, "o" grey, "#" green, "C" current, "N" next; one string per row for one word column.
std::string column(const DebugPipeline& p, std::size_t batch, std::size_t word) {
  std::string out;
  for (const auto& row : p.batches[batch].cells) {
    const DebugCell& c = row[word];
    // The order of these tests matters: a cell shows only its first matching mark, so current
    // hides next, and next hides filled.
    out += !c.hasStep ? '.' : c.current ? 'C' : c.next ? 'N' : c.filled ? '#' : 'o';
  }
  return out;
}

TEST(DebugPipelineModel, StepRowsMarkStepsOfBothListsAndLeaveOutCheckAndList) {
  ThreeGroupConfig withRepeats = kNew;
  // En2Ch is the check itself, Ch2En appears twice and List has its own shared row. None of them
  // may add another row, so the labels match those of the plain configuration.
  withRepeats.correct = {"Ch2En", "En2Ch", "EnSentence2Ch", "Ch2En", "List"};
  const auto rows = DebugPipelineModel::stepRows(withRepeats, kReview);
  EXPECT_EQ(labels(rows), (Strings{"新·测: En2Ch", "新·通: Ch2En", "新·对: EnSentence2Ch", "新·错: ChSentence2En",
                                   "旧·测: Ch2En", "旧·错: En2Ch", "List"}));
  EXPECT_TRUE(rows[0].isCheck);
  EXPECT_EQ(rows[0].trackType, "new");
  EXPECT_EQ(rows[4].trackType, "review");
  EXPECT_EQ(rows[1].stepName, "Ch2En");
  EXPECT_TRUE(rows.back().isList);
  EXPECT_EQ(rows.back().trackType, "shared");
  EXPECT_EQ(rows.back().stepName, "List");
}

TEST(DebugPipelineModel, AnEmptyPlanHasNoBatchesAndNoNextStep) {
  const auto p = DebugPipelineModel::build(input({}));
  EXPECT_TRUE(p.batches.empty());
  EXPECT_TRUE(p.pending.empty());
  EXPECT_FALSE(p.next);
  // Rows come from the two configurations and not from the words: four for new words, two for
  // review words and the shared List.
  EXPECT_EQ(p.rows.size(), 7u);
}

TEST(DebugPipelineModel, CellsFollowEachWordsTrackAndKind) {
  // Rows: 新测 新通Ch2En 新对EnS2Ch 新错ChS2En 旧测 旧错En2Ch List.
  auto in = input({word("fresh", 1), word("wrongFirst", 2, true, 1), word("rightFirst", 3, true, 2),
                   word("review", 4, false, 1)});
  // The rating of the first log picks the list of steps: 1 leads to the wrong steps, 3 to the
  // correct ones. A word without a first log has no list yet.
  in.firstLogs["wrongFirst"] = {.logCount = 1, .rating = 1};
  in.firstLogs["rightFirst"] = {.logCount = 2, .rating = 3};
  in.firstLogs["review"] = {.logCount = 1, .rating = 1};
  in.currentWordId = "wrongFirst";
  const auto p = DebugPipelineModel::build(in);
  ASSERT_EQ(p.batches.size(), 1u);
  // Order: fewer steps done first (fresh 0, wrongFirst 1, review 1, rightFirst 2).
  EXPECT_EQ(columnIds(p.batches[0]), (Strings{"fresh", "wrongFirst", "review", "rightFirst"}));
  EXPECT_EQ(column(p, 0, 0), "o.....o") << "not graded yet: the check and List only";
  EXPECT_EQ(column(p, 0, 1), "#C.o..o") << "after Again: the wrong steps; on screen at index 1";
  EXPECT_EQ(column(p, 0, 2), "....#No") << "a review word: review rows and List only";
  EXPECT_EQ(column(p, 0, 3), "##o...o") << "after a pass: the correct steps";
  EXPECT_TRUE(p.batches[0].holdsCurrent);
  // The entry holds the word and its step index. The batch order puts review right after the
  // current wrongFirst, and its learned count of 1 points to En2Ch, the N in its column.
  EXPECT_EQ(p.next, (DebugPendingEntry{"review", 1}));
}

TEST(DebugPipelineModel, MasteredWordsAreGreenSquareAndNeverPending) {
  auto in = input({word("m", 1), word("a", 2)});
  // The word m comes first in the plan and has no steps done, so only its mastery can move it
  // behind a.
  in.mastered = {"m"};
  const auto p = DebugPipelineModel::build(in);
  EXPECT_EQ(columnIds(p.batches[0]), (Strings{"a", "m"})) << "done words go last";
  EXPECT_EQ(p.pending, (std::vector<DebugPendingEntry>{{"a", 0}}));
  const auto& cells = p.batches[0].cells;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    const DebugCell& c = cells[r][1];
    if (!c.hasStep) continue;
    EXPECT_TRUE(c.filled) << r;
    EXPECT_TRUE(c.squareCorners) << r;
    EXPECT_FALSE(c.current || c.next) << r;
  }
  EXPECT_FALSE(cells[0][0].squareCorners);
}

TEST(DebugPipelineModel, TheNextStepFollowsTheCurrentWordsPendingEntry) {
  // The next entry is the one after the current word. Being last gives none, without wrapping
  // round to the front, while a current word missing from the list gives the first entry.
  const std::vector<DebugPendingEntry> pending{{"a", 0}, {"b", 1}, {"c", 2}};
  const struct {
    const char* name;
    std::vector<DebugPendingEntry> pending;
    std::optional<std::string> current;
    std::optional<DebugPendingEntry> next;
  } cases[] = {
      {"nothing pending", {}, "a", std::nullopt},
      {"no current word", pending, std::nullopt, DebugPendingEntry{"a", 0}},
      {"current not pending", pending, "x", DebugPendingEntry{"a", 0}},
      {"current first", pending, "a", DebugPendingEntry{"b", 1}},
      {"current in the middle", pending, "b", DebugPendingEntry{"c", 2}},
      {"current last", pending, "c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DebugPipelineModel::nextStep(c.pending, c.current), c.next);
  }
}

TEST(DebugPipelineModel, WithTheCurrentWordLastPendingNoCellIsNext) {
  auto in = input({word("a", 1, true, 2), word("b", 2, true, 0)});
  in.firstLogs["a"] = {.logCount = 2, .rating = 3};
  in.currentWordId = "a";  // b comes first in the batch order, a last
  const auto p = DebugPipelineModel::build(in);
  EXPECT_EQ(columnIds(p.batches[0]), (Strings{"b", "a"}));
  EXPECT_FALSE(p.next);
  for (const auto& row : p.batches[0].cells)
    for (const auto& c : row) EXPECT_FALSE(c.next);
  // The current cell is the one at the word's todayLearnedTimes (EnSentence2Ch, row 2).
  EXPECT_TRUE(p.batches[0].cells[2][1].current);

  // An id that is not in the plan counts as not pending, so the first entry b is next, at its
  // check in row 0, and no batch is marked as holding the current word.
  in.currentWordId = "gone";
  const auto q = DebugPipelineModel::build(in);
  EXPECT_EQ(q.next, (DebugPendingEntry{"b", 0}));
  EXPECT_TRUE(q.batches[0].cells[0][0].next);
  EXPECT_FALSE(q.batches[0].holdsCurrent);
}

TEST(DebugPipelineModel, BatchesFollowBatchIdThenPlanOrderAndTheBatchSize) {
  // Sorting by batch id and then plan order gives none (0), a (1), b (1), late (2). Slices of two
  // then make {none, a} and {b, late}, so ids 1 and 2 can share a card. Inside the second card
  // both words have done no steps, and plan order 1 puts late before b.
  auto in = input({word("late", 1, true, 0, 2), word("b", 3), word("a", 2), word("none", 0, true, 0, 0)});
  in.todayWords[3].batchId.reset();
  in.batchSize = 2;
  in.currentWordId = "late";
  const auto p = DebugPipelineModel::build(in);
  ASSERT_EQ(p.batches.size(), 2u);
  EXPECT_EQ(p.batches[0].number, 1);
  EXPECT_EQ(columnIds(p.batches[0]), (Strings{"none", "a"})) << "an absent batch id counts as 0";
  EXPECT_EQ(columnIds(p.batches[1]), (Strings{"late", "b"}));
  EXPECT_FALSE(p.batches[0].holdsCurrent);
  EXPECT_TRUE(p.batches[1].holdsCurrent);
  EXPECT_EQ(p.batches[1].words[0].spelling, "late") << "no spelling: the id";
}

TEST(DebugPipelineModel, WordsTakeTurnsAsTheStepEngineOrdersThem) {
  // All at index 1 unless said: "list" is due at List, "retryOld"/"retryNew" were graded without moving
  // on and were last shown at ranks 5 and 2; "later" has done more steps.
  auto in = input({word("list", 1, true, 3), word("retryOld", 2, true, 1), word("retryNew", 3, true, 1),
                   word("plain", 4, true, 1), word("later", 5, true, 2), word("norank", 0, true, 1)});
  // Log counts equal to the learned counts mark words that moved on with each grading; the next
  // two lines bring list to 3 and later to 2.
  for (const char* id : {"list", "plain", "later"}) in.firstLogs[id] = {.logCount = 1, .rating = 3};
  in.firstLogs["list"].logCount = 3;
  in.firstLogs["later"].logCount = 2;
  // Two logs against one learned step mean a grading that did not advance the word. Such retries
  // come after plain, though plain has a later plan order than any of them.
  for (const char* id : {"retryOld", "retryNew", "norank"}) in.firstLogs[id] = {.logCount = 2, .rating = 3};
  in.ranks = {{"retryOld", 5}, {"retryNew", 2}};
  const auto p = DebugPipelineModel::build(in);
  // The word norank has no rank, so its plan order 0 places it before both retries. Between those
  // two the ranks 2 and 5 decide, against their plan order.
  EXPECT_EQ(columnIds(p.batches[0]), (Strings{"plain", "norank", "retryNew", "retryOld", "later", "list"}))
      << "ranks order two retries only when both have one";

  // With a rank of its own, norank is compared by 9 and falls behind both retries, while the other
  // words stay where they were.
  in.ranks = {{"retryOld", 5}, {"retryNew", 2}, {"norank", 9}};
  const auto q = DebugPipelineModel::build(in);
  EXPECT_EQ(columnIds(q.batches[0]), (Strings{"plain", "retryNew", "retryOld", "norank", "later", "list"}));
  EXPECT_EQ(q.pending.front(), (DebugPendingEntry{"plain", 1}));
}

}  // namespace
}  // namespace vokra
