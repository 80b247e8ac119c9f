// The word-list controller's changes to its rows over fake sources and a fake clock: whether a
// mastered or deleted row stays (list, filter, today's study), the bookmark shift when a row before it
// leaves, two quick taps, the refill below 30 rows, selection mode with select-all and the batch
// apply, and a status filter that hides the bookmarked word.

#include <gtest/gtest.h>

#include "app/event/events.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Drives a WordListController over an in-memory source, bookmark store and list view, with time
// moved by hand. A test calls make, then mark if it needs a bookmark, then load, starts row
// operations through run, and reads the result from the loaded rows, the saved bookmarks and the
// events. make replaces only the source and the controller; the bookmark store, view, scheduler
// and events live on, so a test that goes through several cases clears events itself. load empties
// the record of saves, so a save found afterwards belongs to the operation under test.
class WordListRowActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // An event without a word id is recorded as "-". The single event of a batch thus reads
    // "mastered -", while that of one row reads "mastered id-w3".
    mastered = EventBus::onWordMastered([this](const WordMasteredEvent& e) { events.push_back("mastered " + e.wordId.value_or("-")); });
    unmastered = EventBus::onWordUnMastered(
        [this](const WordUnMasteredEvent& e) { events.push_back("unmastered " + e.wordId.value_or("-")); });
    deleted = EventBus::onWordDeletedFromWordList(
        [this](const WordDeletedFromWordListEvent& e) { events.push_back("deleted " + e.wordId); });
  }
  // dispose runs while the scheduler, which the controller was given by address, still exists. The
  // controller is null if a test ends before make.
  void TearDown() override {
    if (controller) controller->dispose();
    controller.reset();
  }

  // The new source starts with its own default answers, so a test must set filters, answers and
  // gates after make and before the call that reads them.
  WordListController& make(Kind kind, int n, std::string title = "测试词表") {
    source = std::make_shared<FakeWordsSource>(kind, spellings(n));
    // The semantic order hands the ids back unchanged and the sound prefetch does nothing.
    // todayStudyStarted reads the fixture's flag at each call, so a test may change it before or
    // after make.
    controller = WordListController::create(
        {.words = source, .bookMark = bookMarks, .progress = progressProviderFor(kind)}, view,
        {.semanticOrder = [](Strings ids) -> Task<Strings> { co_return ids; },
         .prefetchSounds = [](Strings) {},
         .scheduler = &scheduler,
         .todayStudyStarted = [this] { return studyStarted; }});
    controller->setTitle(std::move(title));
    return *controller;
  }
  // Writes the store directly, so it has to come before load to have an effect there. The spelling
  // follows from the position, 5 giving "w5", which fits as long as the source is in its first
  // order.
  void mark(int position) {
    bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = position,
                                 .spell = "w" + std::to_string(position), .sortAlg = "ORIGINAL"};
  }
  void load() {
    runUntilComplete(controller->loadData());
    scheduler.advance(1000);  // past the gap between queries
    bookMarks->saves.clear();
  }
  // Starts each operation, then lets their 200 ms wait pass and the loop run them to the end.
  void run(std::vector<Task<void>> operations) {
    // The count is shared with the detached coroutines. If the wait below gives up after 5 s they
    // may still be pending, and a plain local would be gone when they finish.
    auto left = std::make_shared<int>(static_cast<int>(operations.size()));
    for (auto& op : operations)
      engine::detach([](Task<void> t, std::shared_ptr<int> n) -> Task<void> {
        // The task and the count come in as parameters, which live in the coroutine's frame.
        // Captures would belong to the temporary lambda and be gone while the coroutine still
        // waits.
        co_await std::move(t);
        --*n;
      }(std::move(op), left));
    // One advance serves all the operations because each was started before it. Two taps are
    // therefore both pending when the clock moves.
    scheduler.advance(WordListController::kRowActionDelay.count());
    iterateUntil([&] { return *left == 0; }, 5s);
    // A fatal failure here leaves only run; the calling test goes on with its own checks.
    ASSERT_EQ(*left, 0);
    iterateFor(5ms);  // the events' delivery
  }
  // The index counts within the loaded rows, not the whole list: with a base index of 30, row(0)
  // is the word at position 30. It is not checked here, so it must lie within what load brought
  // in.
  WordRow row(int i) const { return controller->words()[i]; }
  Strings loaded() const {
    Strings out;
    for (const auto& w : controller->words()) out.push_back(w->word->spell);
    return out;
  }
  // Looks at loaded rows only, so a word on a page not yet fetched also gives false.
  bool has(const std::string& spell) const {
    const auto l = loaded();
    return std::find(l.begin(), l.end(), spell) != l.end();
  }

  ManualScheduler scheduler;
  std::shared_ptr<FakeWordsSource> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListController> controller;
  bool studyStarted = false;
  Strings events;
  // Declared after events and so destroyed before the list that their handlers write to.
  engine::Subscription mastered, unmastered, deleted;
};

// Each case masters w3 on a fresh controller. The learning list keeps the row only once today's
// study has started, while the book takes no notice of the start and goes by whether its filter
// admits mastered words.
TEST_F(WordListRowActionsTest, AMasteredRowStaysOrLeavesByListFilterAndTodaysStudy) {
  struct Case {
    const char* name;
    Kind kind;
    const char* title;
    bool started;
    WordStatusFilter filter;
    bool stays;
  };
  const auto withoutMastered = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  for (const auto& c : std::vector<Case>{
           {"learning, study started", Kind::learning, "学习中", true, WordStatusFilter::all(), true},
           {"learning, before the start", Kind::learning, "学习中", false, WordStatusFilter::all(), false},
           {"wrong words, study started", Kind::wrong, "今日错词", true, WordStatusFilter::all(), true},
           {"a batch, study started", Kind::batch, "本组", true, WordStatusFilter::all(), true},
           {"a book, filter with mastered", Kind::dict, "测试词书", false, WordStatusFilter::all(), true},
           {"a book, filter without mastered", Kind::dict, "测试词书", true, withoutMastered, false},
       }) {
    SCOPED_TRACE(c.name);
    events.clear();
    studyStarted = c.started;
    make(c.kind, 40, c.title);
    source->filter = c.filter;
    load();
    const auto total = controller->totalWordCount();
    // Held across the operation: once w3 has left, row(3) would be w4, but this pointer still
    // shows the fields of the mastered row.
    auto w3 = row(3);
    std::vector<Task<void>> ops;
    ops.push_back(controller->masterWord(w3, 3));
    run(std::move(ops));
    EXPECT_EQ(source->calls, Strings{"master w3"});
    EXPECT_EQ(events, Strings{"mastered id-w3"});
    EXPECT_EQ(has("w3"), c.stays);
    // The total stays at 40 with the row and drops to 39 without it.
    EXPECT_EQ(controller->totalWordCount(), c.stays ? total : total - 1);
    EXPECT_EQ(w3->learningStatus, std::optional<bool>(true));
    EXPECT_EQ(w3->progress, w3->progressMax.value_or(100)) << "a full ring";
  }
}

// w2 and w3 both lie before the bookmark at 5, so a row removed despite the refusal would show up
// as a saved bookmark too.
TEST_F(WordListRowActionsTest, ARefusalChangesNothing) {
  make(Kind::learning, 40);
  mark(5);
  load();
  source->masterAnswer = source->deleteAnswer = false;
  const auto before = loaded();
  std::vector<Task<void>> ops;
  ops.push_back(controller->masterWord(row(2), 2));
  ops.push_back(controller->deleteWord(row(3), 3));
  run(std::move(ops));
  EXPECT_EQ(loaded(), before);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(bookMarks->saves.empty());
  // No status may be put on the row before the source has agreed.
  EXPECT_FALSE(row(2)->learningStatus.has_value());
}

// Without w2 the word w5 slides from 5 to 4, which is saved once. Removing the bookmarked row
// itself, or row 7 behind it, leaves the position at 5 and saves nothing.
TEST_F(WordListRowActionsTest, TheBookmarkMovesBackOnlyForARowBeforeIt) {
  struct Case {
    int removed;
    std::optional<int> savedPosition;
  };
  for (const auto& c : std::vector<Case>{{2, 4}, {5, std::nullopt}, {7, std::nullopt}}) {
    SCOPED_TRACE(c.removed);
    make(Kind::dict, 40);
    mark(5);
    load();
    events.clear();
    std::vector<Task<void>> ops;
    ops.push_back(controller->deleteWord(row(c.removed), c.removed));
    run(std::move(ops));
    EXPECT_FALSE(has("w" + std::to_string(c.removed)));
    EXPECT_EQ(events, Strings{"deleted id-w" + std::to_string(c.removed)});
    ASSERT_TRUE(controller->bookMark());
    if (c.savedPosition) {
      ASSERT_EQ(bookMarks->saves.size(), 1u);
      EXPECT_EQ(bookMarks->saves[0].position, *c.savedPosition);
      EXPECT_EQ(bookMarks->saves[0].spell, std::optional<std::string>("w5")) << "the same word";
    } else {
      EXPECT_TRUE(bookMarks->saves.empty());
      EXPECT_EQ(controller->bookMark()->position, 5);
    }
  }
}

// Two taps within the wait: each operation finds its own row again, wherever the other left it.
TEST_F(WordListRowActionsTest, TwoQuickMasterTapsRemoveExactlyTheirTwoWords) {
  make(Kind::learning, 60, "学习中");
  mark(10);
  load();
  std::vector<Task<void>> ops;
  ops.push_back(controller->masterWord(row(3), 3));
  // Both indexes are taken before any row leaves. Once w3 is gone, w5 sits at 4 and index 5 means
  // w6, so trusting the old index would remove the wrong word.
  ops.push_back(controller->masterWord(row(5), 5));
  run(std::move(ops));
  EXPECT_FALSE(has("w3"));
  EXPECT_FALSE(has("w5"));
  EXPECT_TRUE(has("w4"));
  EXPECT_TRUE(has("w6"));
  EXPECT_EQ(controller->totalWordCount(), 58);
  ASSERT_TRUE(controller->bookMark());
  // Both words lay before the mark, so it moves back twice, from 10 to 8.
  EXPECT_EQ(controller->bookMark()->position, 8);
  EXPECT_EQ(controller->bookMark()->spell, std::optional<std::string>("w10"));
  EXPECT_EQ(loaded()[8], "w10");
}

// The first page holds 30 of the 45 words. Without w0 there are 29, which is below 30, so the
// remaining 15 are fetched: 29 + 15 = 44.
TEST_F(WordListRowActionsTest, BelowThirtyRowsTheNextPageIsAppended) {
  make(Kind::learning, 45);
  load();
  ASSERT_EQ(loaded().size(), 30u);
  std::vector<Task<void>> ops;
  ops.push_back(controller->masterWord(row(0), 0));
  run(std::move(ops));
  // run waits for the operation only; the refill it set off may still be under way.
  iterateUntil([&] { return !controller->isQuerying(); }, 5s);
  ASSERT_EQ(loaded().size(), 44u);
  EXPECT_EQ(loaded().front(), "w1");
  EXPECT_EQ(loaded().back(), "w44");
}

TEST_F(WordListRowActionsTest, UnmasteringShowsTheSourcesStatusAndDeletingAfterTheStartKeepsTheRow) {
  make(Kind::dict, 40);
  load();
  // The source says learning (false) while the row is made to look mastered at 100. Afterwards the
  // row must show the source's answer, with its progress back at 0.
  source->statuses["id-w2"] = false;
  row(2)->learningStatus = true;
  row(2)->progress = 100;
  std::vector<Task<void>> ops;
  ops.push_back(controller->unmasterWord(row(2), 2));
  run(std::move(ops));
  EXPECT_TRUE(has("w2")) << "the book shows every status";
  EXPECT_EQ(row(2)->learningStatus, std::optional<bool>(false));
  EXPECT_EQ(row(2)->progress, 0);

  // Once today's study has started, a deleted row stays and is shown as mastered. Mastering fills
  // the ring, but deleting leaves the progress at 30.
  studyStarted = true;
  make(Kind::today, 40, "今日单词");
  load();
  row(4)->progress = 30;
  // run took the vector by move; clear brings it back to a known empty state before it is used
  // again.
  ops.clear();
  ops.push_back(controller->deleteWord(row(4), 4));
  run(std::move(ops));
  EXPECT_TRUE(has("w4"));
  EXPECT_EQ(row(4)->learningStatus, std::optional<bool>(true));
  EXPECT_EQ(row(4)->progress, 30) << "its progress is left";

  // The study flag is still set from the part above, yet deleting removes the row. Mastering on
  // the same list under the same title keeps it, as the first test shows.
  make(Kind::wrong, 40, "今日错词");
  load();
  ops.clear();
  ops.push_back(controller->deleteWord(row(4), 4));
  run(std::move(ops));
  EXPECT_FALSE(has("w4")) << "the wrong-word titles are no study list here";
}

TEST_F(WordListRowActionsTest, SelectAllTakesTheSourcesIdsAndLateIdsAreDropped) {
  make(Kind::dict, 100);
  load();
  source->selectable = Strings{};
  for (int i = 0; i < 100; ++i) source->selectable->push_back("id-w" + std::to_string(i));
  auto w2 = row(2);
  // The row passed in is selected at once, hence the count of 1 before the full set of ids has
  // arrived.
  controller->enterSelection(&w2);
  EXPECT_TRUE(controller->selection.isSelectionMode);
  EXPECT_EQ(controller->selectedCount(), 1u);
  iterateUntil([&] { return controller->canSelectAll(); }, 5s);
  EXPECT_EQ(controller->selectableCount(), 100u);
  EXPECT_TRUE(runUntilComplete(controller->selectAll()));
  EXPECT_EQ(controller->selectedCount(), 100u);
  EXPECT_TRUE(controller->selection.selectedWordIds.contains("id-w80")) << "a word not loaded";
  // Toggling a selected row takes it out again, also after select-all.
  controller->toggleSelection(w2);
  EXPECT_FALSE(controller->isWordSelected(w2));
  controller->exitSelection();
  EXPECT_FALSE(controller->selection.selectableWordIds.has_value());

  // Ids that arrive after the mode ended are dropped.
  source->selectableGate.emplace();
  auto gate = *source->selectableGate;
  controller->enterSelection();
  controller->exitSelection();
  gate.complete(true);
  // Gives the late answer time to arrive; without this the next check would pass even if the ids
  // were kept.
  iterateFor(5ms);
  EXPECT_FALSE(controller->selection.selectableWordIds.has_value());
  EXPECT_FALSE(runUntilComplete(controller->selectAll())) << "only in the mode";
}

TEST_F(WordListRowActionsTest, ABatchThatChangesNothingKeepsTheSelection) {
  make(Kind::learning, 40);
  load();
  controller->enterSelection();
  controller->toggleSelection(row(1));
  controller->toggleSelection(row(2));
  source->batchAnswer = 0;
  EXPECT_EQ(runUntilComplete(controller->applySelection()), 0);
  EXPECT_TRUE(controller->selection.isSelectionMode);
  EXPECT_EQ(controller->selectedCount(), 2u);
  // The flag must come down on this path too, as the mode stays open for another try.
  EXPECT_FALSE(controller->selection.isApplyingSelection);
  EXPECT_EQ(loaded().size(), 30u);
  // Events are delivered through the loop, so it has to run before their absence proves anything.
  iterateFor(5ms);
  EXPECT_TRUE(events.empty());
}

TEST_F(WordListRowActionsTest, ABatchRemovesTheRowsMovesTheBookmarkAndLeavesTheMode) {
  make(Kind::learning, 40);
  mark(6);
  load();
  controller->enterSelection();
  // The picks are out of list order and straddle the bookmark, so removal by index must not count
  // on ascending positions.
  for (int i : {9, 1, 6, 3}) controller->toggleSelection(row(i));
  source->batchAnswer = 4;
  EXPECT_EQ(runUntilComplete(controller->applySelection()), 4);
  // Four of the 30 loaded rows leave, which sets off the refill; it must end before the rows are
  // compared.
  iterateUntil([&] { return !controller->isQuerying(); }, 5s);
  iterateFor(5ms);
  ASSERT_EQ(source->batches.size(), 1u);
  EXPECT_EQ(source->batches[0].first, "master");
  EXPECT_EQ(source->batches[0].second, (Strings{"id-w9", "id-w1", "id-w6", "id-w3"})) << "in the order picked";
  EXPECT_EQ(events, Strings{"mastered -"}) << "one event, no id";
  for (const char* gone : {"w1", "w3", "w6", "w9"}) EXPECT_FALSE(has(gone)) << gone;
  EXPECT_EQ(controller->totalWordCount(), 36);
  // Two selected rows lay before the bookmark and one on it: it moves back by two and takes the
  // spelling of the row now there.
  ASSERT_EQ(bookMarks->saves.size(), 1u);
  EXPECT_EQ(bookMarks->saves[0].position, 4);
  // Rows 1 and 3 lay before the mark, so 6 - 2 = 4. The list now begins w0, w2, w4, w5, w7, which
  // makes w7 the marked word.
  EXPECT_EQ(bookMarks->saves[0].spell, std::optional<std::string>(loaded()[4]));
  EXPECT_FALSE(controller->selection.isSelectionMode);
  EXPECT_EQ(controller->selectedCount(), 0u);

  // On the mastered list the batch un-masters; a book under the all-three filter keeps its rows.
  make(Kind::mastered, 10, "已掌握");
  load();
  EXPECT_TRUE(controller->batchActionIsUnmaster());
  make(Kind::dict, 40);
  load();
  controller->enterSelection();
  controller->toggleSelection(row(2));
  EXPECT_EQ(runUntilComplete(controller->applySelection()), 1);
  EXPECT_TRUE(has("w2"));
  EXPECT_EQ(row(2)->learningStatus, std::optional<bool>(true));
  EXPECT_EQ(controller->totalWordCount(), 40);
}

TEST_F(WordListRowActionsTest, AFilterThatHidesTheBookmarkedWordOpensAtTheFirstRow) {
  make(Kind::dict, 80);
  mark(45);
  load();
  // Position 45 falls on the second page of 30 rows, so the window opens at 30.
  ASSERT_EQ(controller->baseIndex(), 30);
  const auto onlyMastered = WordStatusFilter::of({WordLearningStatus::mastered});
  source->indexAnswer = -1;  // w45 is learning: the new filter hides it
  runUntilComplete(controller->changeStatusFilter(onlyMastered));
  ASSERT_EQ(source->savedFilters.size(), 1u);
  EXPECT_EQ(source->savedFilters[0], onlyMastered);
  EXPECT_EQ(controller->statusFilter(), onlyMastered);
  ASSERT_EQ(bookMarks->saves.size(), 1u);
  // Position -1 records that the word is not in the filtered list, while its spelling is kept.
  EXPECT_EQ(bookMarks->saves[0].position, -1);
  EXPECT_EQ(bookMarks->saves[0].spell, std::optional<std::string>("w45"));
  EXPECT_EQ(source->indexRequests.back(), "w45");
  EXPECT_EQ(controller->baseIndex(), 0);
  EXPECT_TRUE(controller->dataLoaded());

  const auto requests = source->pageRequests.size();
  runUntilComplete(controller->changeStatusFilter(onlyMastered));
  EXPECT_EQ(source->pageRequests.size(), requests) << "the same filter does nothing";
  EXPECT_EQ(source->savedFilters.size(), 1u);
}

}  // namespace
}  // namespace vokra::test
