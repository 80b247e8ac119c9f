// The word-list screen's actions over fake sources and fake dialogs: which tiles a row gets, the reload
// that shows an added word, the edit dialog's wait and re-read, the batch confirmation's toasts, the
// status filter flow, and the wrong-word switch with its two counts.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/word_list_providers/word_modifier.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/state/word_list/word_list_page_state.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Mode = WordListStudyMode;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

void drainRowActionsLoop() {
  // Bounded, so that a source which is always ready can't keep the drain going for ever.
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// A book the learner may edit.
class EditableBook : public FakeWordsSource, public WordModifier {
 public:
  // Spellings are numbered from 0, so row 3 of a freshly opened book is "w3". Being a WordModifier
  // as well is what lets the page open the edit dialog on this list.
  explicit EditableBook(int n) : FakeWordsSource(Kind::dict, spellings(n)) {}
  // The edits report success but leave the list as it was, so the total a test passes in still
  // holds after an "added" word.
  Task<bool> addWord(std::string) override { co_return true; }
  Task<DictImportStats> addWords(std::vector<DictWordImportItem>, bool) override { co_return DictImportStats{}; }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return true; }
  Task<bool> deleteMeaning(std::string) override { co_return true; }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("book"); }
};

// Tests describe a source and the page's arguments, and open() adds the providers and the fake
// dialogs. The fakes answer from members such as `chosenFilter`, `wrongCounts` and `saveEdit`, and
// record what they were asked in `asked`, `offered`, `edited` and `pushed`. These records aren't
// cleared by open(), so they add up over a test that opens several lists.
class WordListPageRowActionsTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    // The recorder is taken out last, so a toast raised by the dispose or the drain still lands in
    // it and not in the next test.
    if (state) state->dispose();
    drainRowActionsLoop();
    ToastUtil::install(nullptr);
  }

  // `a` needs only the title and the button flags; its three providers are filled in below, over
  // anything the caller set.
  WordListPageState& open(std::shared_ptr<FakeWordsSource> s, WordListPageArgs a) {
    // Lets a test open list after list, in a loop too, without disposing each one itself.
    if (state) state->dispose();
    source = std::move(s);
    WordListPageDeps deps;
    deps.scheduler = &scheduler;
    deps.go = [](const std::string&, std::any) {};
    deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    deps.stopAudioSession = []() -> Task<void> { co_return; };
    deps.pauseRecognition = []() -> Task<void> { co_return; };
    deps.playAddSuccessSound = [this] { ++sounds; };
    deps.push = [this](const std::string& location, std::any extra) {
      pushed.push_back(location);
      // The pointer form of any_cast gives null for another type instead of throwing, so a push
      // with other arguments leaves `detailArgs` as it was.
      if (auto* a = std::any_cast<WordDetailPageArgs>(&extra)) detailArgs = *a;
    };
    deps.showEditMeaningDialog = [this](WordRow row, WordModifier&, std::function<void()> onSaved) -> Task<void> {
      edited.push_back(row->word->spell);
      // onSaved runs before the dialog's task ends, as when the learner saves and the dialog then
      // closes.
      if (saveEdit) onSaved();
      co_return;
    };
    deps.confirmBatch = [this](BatchConfirmation ask) -> Task<bool> {
      asked.push_back(ask.title);
      // Agrees to every batch, so what a test sees afterwards depends on the source's answer
      // alone.
      co_return true;
    };
    deps.chooseStatusFilter = [this](WordStatusFilter current, std::optional<WordStatusCounts> counts)
        -> Task<std::optional<WordStatusFilter>> {
      offered.push_back(current);
      shownCounts = counts;
      co_return chosenFilter;
    };
    deps.wrongWordsCounts = [this]() -> Task<std::optional<WrongWordsCounts>> { co_return wrongCounts; };
    deps.wrongWordsProviders = [this](bool history) {
      ++switches;
      // The sizes match the default `wrongCounts`, and the prefixes tell the lists apart: "h0" can
      // only be a history row, "t0" only one of today's.
      auto list = std::make_shared<FakeWordsSource>(Kind::wrong, spellings(history ? 30 : 12, history ? "h" : "t"));
      return std::pair<std::shared_ptr<WordsProvider>, std::shared_ptr<BookMarkProvider>>(
          list, std::make_shared<MemoryBookMarks>());
    };
    deps.controller.prefetchSounds = [](Strings) {};
    // The same manual clock as the page's, so one advance() moves both the page's dialog wait and
    // the controller's row-action delay.
    deps.controller.scheduler = &scheduler;
    deps.controller.todayStudyStarted = [] { return false; };
    state = WordListPageState::create(std::move(deps));
    a.wordsProvider = source;
    a.wordProgressProvider = progressProviderFor(source->kind());
    a.bookMarkProvider = bookMarks;
    std::any extra = a;
    runUntilComplete(state->initAndLoadData(&extra, view));
    // The frame runs what the load left for after layout, and the drain then runs what that frame
    // queued, so tests start from a settled page.
    view->frame();
    drainRowActionsLoop();
    return *state;
  }
  // Gives the labels in the order shown, which the expectations check too. `current` is passed on
  // as it is, so a row can be tried as current without being pressed.
  Strings tiles(int index, bool current = false) {
    Strings out;
    const auto& row = state->words()[index];
    for (const auto& t : state->getSlidableActions(row, index, current, row->learningStatus)) out.push_back(t.label);
    return out;
  }
  // Runs `task` through the page's 350 ms wait.
  void runWithWaits(Task<void> task) {
    // Shared with the coroutine because it can outlive this function: if the wait below times out,
    // a plain local would be gone when the task finally writes to it.
    auto done = std::make_shared<bool>(false);
    // The task and flag are passed as parameters and not captured. Parameters are kept in the
    // coroutine's frame, whereas captures would die with the temporary lambda at the end of this
    // statement.
    engine::detach([](Task<void> t, std::shared_ptr<bool> d) -> Task<void> {
      co_await std::move(t);
      *d = true;
    }(std::move(task), done));
    // The clock moves only here, so a task that waits on it can't finish without this step.
    scheduler.advance(WordListPageState::kDialogDelay.count());
    iterateUntil([&] { return *done && !state->isQuerying(); }, 5s);
    // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
    ASSERT_TRUE(*done);
  }

  ManualScheduler scheduler;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakeWordsSource> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListPageState> state;
  int sounds = 0, switches = 0;
  Strings pushed;
  std::optional<WordDetailPageArgs> detailArgs;
  bool saveEdit = true;
  Strings edited, asked;
  std::vector<WordStatusFilter> offered;
  std::optional<WordStatusCounts> shownCounts;
  std::optional<WordStatusFilter> chosenFilter;
  std::optional<WrongWordsCounts> wrongCounts = WrongWordsCounts{.history = 30, .today = 12};
};

TEST_F(WordListPageRowActionsTest, TilesFollowTheTitleTheSourceAndTheRow) {
  struct Case {
    const char* title;
    Kind kind;
    bool showDel, showEdit;
    std::optional<bool> status;
    Strings tiles;
  };
  // The mastered list offers 重学 and no edit or delete even with both flags on, and the learning
  // list ignores showDel too. The wrong-word list has 移出 without any flag, while in the book 编辑
  // and 删除 come with the flags.
  for (const auto& c : std::vector<Case>{
           {"已掌握", Kind::mastered, true, true, true, {"重学", "详情"}},
           {"学习中", Kind::learning, true, false, false, {"掌握", "详情"}},
           {"学习中", Kind::learning, true, false, true, {"已掌握", "详情"}},
           {"今日错词", Kind::wrong, false, false, std::nullopt, {"掌握", "移出", "详情"}},
           {"测试词书", Kind::dict, true, true, std::nullopt, {"掌握", "编辑", "删除", "详情"}},
           {"测试词书", Kind::dict, false, false, std::nullopt, {"掌握", "详情"}},
       }) {
    SCOPED_TRACE(std::string(c.title) + (c.status ? (*c.status ? " mastered" : " learning") : " none"));
    open(std::make_shared<FakeWordsSource>(c.kind, spellings(5)),
         {.appBarTitle = c.title, .showDelBtn = c.showDel, .showEditBtn = c.showEdit});
    // Set by hand after the load, so the tile depends on the case and not on what the source gave
    // the row.
    state->words()[1]->learningStatus = c.status;
    EXPECT_EQ(tiles(1), c.tiles);
  }

  // "重置" only on the current row after a hint, in the four hint modes.
  open(std::make_shared<FakeWordsSource>(Kind::learning, spellings(5)), {.appBarTitle = "学习中"});
  // Set directly, as if two letters had been hinted, to leave the mode and `current` as the only
  // things that vary below.
  state->words()[0]->hintLetterCount = 2;
  state->studyMode = Mode::dictation;
  EXPECT_EQ(tiles(0, true), (Strings{"掌握", "重置", "详情"}));
  EXPECT_EQ(tiles(0, false), (Strings{"掌握", "详情"}));
  state->studyMode = Mode::hideChinese;
  EXPECT_EQ(tiles(0, true), (Strings{"掌握", "详情"}));
}

TEST_F(WordListPageRowActionsTest, DetailOpensTheWordReadAgainWithoutTheNextWordBar) {
  open(std::make_shared<FakeWordsSource>(Kind::learning, spellings(5)), {.appBarTitle = "学习中"});
  // Returns no task, and the push is expected by the next line, so opening the detail must not
  // wait on anything.
  state->onRowAction(RowAction::detail, state->words()[3], 3);
  EXPECT_EQ(pushed, Strings{"/word_detail"});
  ASSERT_TRUE(detailArgs);
  EXPECT_EQ(detailArgs->word, state->words()[3]->word);
  EXPECT_TRUE(detailArgs->needReQueryWord);
  EXPECT_FALSE(detailArgs->isThisAnswerWrong);
  EXPECT_FALSE(detailArgs->showNextWordButton);
  EXPECT_TRUE(detailArgs->autoPlayWordOnEnter);
  EXPECT_FALSE(detailArgs->priorityDictIds);
}

TEST_F(WordListPageRowActionsTest, AfterAnAddedWordTheListShowsItsLastRows) {
  struct Case {
    int total;
    int from, count;
  };
  // Up to 100 words the whole list is read from 0. Beyond that a window of 30 is asked for,
  // starting at a multiple of 30: 101 gives 90 and 250 gives 240.
  for (const auto& c : std::vector<Case>{{45, 0, 45}, {100, 0, 100}, {101, 90, 30}, {250, 240, 30}}) {
    SCOPED_TRACE(c.total);
    open(std::make_shared<EditableBook>(c.total), {.appBarTitle = "测试词书"});
    runUntilComplete(state->refreshAfterAdd());
    EXPECT_EQ(source->pageRequests.back(), std::make_pair(c.from, c.count));
    EXPECT_EQ(state->baseIndex(), c.from);
    // The last window may be short: of 101 words, min(30, 101 - 90) leaves 11 rows, though 30 were
    // asked for.
    EXPECT_EQ(static_cast<int>(state->words().size()), std::min(c.count, c.total - c.from));
  }
  // One for each of the four totals; the counter isn't reset by open().
  EXPECT_EQ(sounds, 4) << "each with the add-success sound";
}

TEST_F(WordListPageRowActionsTest, TheEditDialogOpensAfterTheWaitAndASaveRereadsTheWindow) {
  open(std::make_shared<EditableBook>(80), {.appBarTitle = "测试词书", .showEditBtn = true});
  auto task = state->showEditMeaningDialog(state->words()[3]);
  engine::detach(std::move(task));
  // Runs all that can run without the clock moving, so the task is now held by its wait. The open
  // flag is already up at this point, ahead of the dialog itself.
  drainRowActionsLoop();
  EXPECT_TRUE(state->isDialogOpen);
  EXPECT_TRUE(edited.empty()) << "not before 350 ms";
  // Noted before the save, because the first load may have asked for the same window; only a
  // higher count proves a second read.
  const auto requests = source->pageRequests.size();
  scheduler.advance(WordListPageState::kDialogDelay.count());
  iterateUntil([&] { return !state->isDialogOpen && !state->isQuerying(); }, 5s);
  EXPECT_EQ(edited, Strings{"w3"});
  EXPECT_FALSE(state->isDialogOpen);
  ASSERT_GT(source->pageRequests.size(), requests);
  // The window on show is read again, the first 30 of 80 words, and not the whole book.
  EXPECT_EQ(source->pageRequests.back(), std::make_pair(0, 30));

  // A list whose source takes no edits opens nothing.
  open(std::make_shared<FakeWordsSource>(Kind::learning, spellings(5)), {.appBarTitle = "学习中"});
  runWithWaits(state->showEditMeaningDialog(state->words()[0]));
  // Still the one entry from the book above, so this list's dialog never opened; the flag must be
  // down again all the same.
  EXPECT_EQ(edited, Strings{"w3"});
  EXPECT_FALSE(state->isDialogOpen);
}

TEST_F(WordListPageRowActionsTest, TheBatchConfirmationAsksAndToastsWhatChanged) {
  open(std::make_shared<FakeWordsSource>(Kind::learning, spellings(40)), {.appBarTitle = "学习中"});
  // Entering with a row selects it, and the toggle adds a second, which gives the 2 in the
  // question.
  state->enterSelectionMode(&state->words()[1]);
  state->controller()->toggleSelection(state->words()[2]);
  // The source reports that no word changed. That brings an info toast and keeps the selection, so
  // the learner can go on from it.
  source->batchAnswer = 0;
  runUntilComplete(state->confirmBatchApply());
  EXPECT_EQ(asked, Strings{"将 2 个词标记为已掌握？"});
  EXPECT_EQ(toasts->texts(ToastType::info), Strings{"所选单词无需变更"});
  EXPECT_TRUE(state->controller()->selection.isSelectionMode);

  // Without a set answer the fake reports both selected words as changed, which ends the selection
  // mode.
  source->batchAnswer.reset();
  runUntilComplete(state->confirmBatchApply());
  EXPECT_EQ(toasts->texts(ToastType::success), Strings{"已掌握 2 个单词"});
  EXPECT_FALSE(state->controller()->selection.isSelectionMode);

  open(std::make_shared<FakeWordsSource>(Kind::mastered, spellings(10)), {.appBarTitle = "已掌握"});
  asked.clear();
  // On the mastered list the same action runs the other way: it asks to learn the word again.
  state->enterSelectionMode(&state->words()[0]);
  runUntilComplete(state->confirmBatchApply());
  EXPECT_EQ(asked, Strings{"将 1 个词重新学习？"});
  // back(), because the recorder still holds the success toast of the first list; `asked` was
  // cleared, so it can be compared whole.
  EXPECT_EQ(toasts->texts(ToastType::success).back(), "已重新学习 1 个单词");
}

TEST_F(WordListPageRowActionsTest, TheStatusFilterFlowAppliesOnlyAChangedFilter) {
  auto book = std::make_shared<FakeWordsSource>(Kind::dict, spellings(40));
  book->counts = WordStatusCounts{.unlearned = 20, .learning = 15, .mastered = 5};
  open(book, {.appBarTitle = "测试词书"});
  chosenFilter = WordStatusFilter::all();  // the same set: nothing happens
  runWithWaits(state->showStatusFilterDialog());
  // The dialog was shown once even though nothing came of it; ASSERT also guards the reading of
  // `shownCounts` below, which is filled by that same call.
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(shownCounts->mastered, 5);
  EXPECT_TRUE(book->savedFilters.empty());
  EXPECT_FALSE(state->isDialogOpen);

  chosenFilter = WordStatusFilter::of({WordLearningStatus::mastered});
  runWithWaits(state->showStatusFilterDialog());
  ASSERT_EQ(book->savedFilters.size(), 1u);
  // The new filter has been both saved to the source and taken over by the page, and the flags
  // below show that the reload has ended.
  EXPECT_EQ(state->statusFilter(), *chosenFilter);
  EXPECT_FALSE(state->isSwitchingMode);
  EXPECT_FALSE(state->isDialogOpen);
  EXPECT_TRUE(state->dataLoaded());

  // A list that hides the filter never opens the dialog.
  open(std::make_shared<FakeWordsSource>(Kind::learning, spellings(5)), {.appBarTitle = "学习中"});
  runWithWaits(state->showStatusFilterDialog());
  // The two dialogs of the book above and none from this list.
  EXPECT_EQ(offered.size(), 2u);
}

TEST_F(WordListPageRowActionsTest, TheWrongWordTitleSwitchesListsInPlace) {
  open(std::make_shared<FakeWordsSource>(Kind::wrong, spellings(12, "t")), {.appBarTitle = "今日错词"});
  // The counts come in apart from the rows, and the optional is empty until they do, so the title
  // can't be checked right after open().
  iterateUntil([&] { return state->historyWrongCount.has_value(); }, 5s);
  auto t = state->wrongWordsTitle();
  EXPECT_FALSE(t.historyShown);
  EXPECT_EQ(t.todayCount, 12);
  EXPECT_EQ(t.historyCount, 30);

  runUntilComplete(state->switchWrongWordsMode(true));
  iterateUntil([&] { return !state->isQuerying(); }, 5s);
  // The page's arguments and the controller each hold a title, and the switch has to change both.
  EXPECT_EQ(state->args->appBarTitle, "历史错词");
  EXPECT_EQ(state->controller()->title(), "历史错词");
  EXPECT_EQ(state->totalWordCount(), 30);
  // "h0" shows that the rows come from the history provider and that the new list opens at its
  // start.
  EXPECT_EQ(state->words().front()->word->spell, "h0");
  t = state->wrongWordsTitle();
  EXPECT_TRUE(t.historyShown);
  EXPECT_EQ(t.historyCount, 30);
  EXPECT_EQ(t.todayCount, 12);

  runUntilComplete(state->switchWrongWordsMode(true));
  // Counts calls to the provider factory: asking for the list already shown must not build
  // another.
  EXPECT_EQ(switches, 1) << "a second tap does nothing";
  // Changed before the removal, so that the title can reach 29 only by asking for the counts
  // again.
  wrongCounts = WrongWordsCounts{.history = 29, .today = 12};
  state->onDelBtnPressed(state->words()[0], 0);
  // The removal waits on the controller's delay, so nothing happens until the clock is moved.
  scheduler.advance(WordListController::kRowActionDelay.count());
  iterateUntil([&] { return state->historyWrongCount == 29 && !state->isQuerying(); }, 5s);
  EXPECT_EQ(state->wrongWordsTitle().historyCount, 29) << "after 移出 the counts reload";
}

}  // namespace
}  // namespace vokra::test
