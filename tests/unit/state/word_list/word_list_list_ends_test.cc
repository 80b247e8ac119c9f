// Paging at the ends of the word list as the list stands, over a fake book and a fake view that
// says how far it can still scroll: an update dropped by the gap between queries, or by a running
// query, is asked for again once that has passed; after every page the end is looked at again; and
// a scroll bar let go at the end of the loaded rows goes to the book's end.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

constexpr std::int64_t kPastTheGap = WordListController::kQueryGap.count() + 10;

// Runs what is ready on the main loop, without waiting for anything timed.
void drainListEndsLoop() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// A view standing where the test puts it.
class StandingListView : public FakeListView {
 public:
  std::optional<Extents> scrollExtents() const override { return extents; }
  std::optional<Extents> extents;
};

class WordListEnds : public testing::Test {
 protected:
  void SetUp() override {
    auto deps = quietPageDeps();
    deps.scheduler = &scheduler;
    state = WordListPageState::create(std::move(deps));
    std::any extra = WordListPageArgs{.wordsProvider = book,
                                      .wordProgressProvider = progressProviderFor(WordListSourceKind::dict),
                                      .bookMarkProvider = bookMarks};
    runUntilComplete(state->initAndLoadData(&extra, view));
    view->frame();
  }
  void TearDown() override {
    state->dispose();
    drainListEndsLoop();
  }
  std::pair<int, int> window() const {
    return {state->baseIndex().value_or(-1), static_cast<int>(state->words().size())};
  }
  // The learner moves the list `delta` towards its end and it then stands `after` from it.
  void scrolled(double delta, double after, bool byBar = false) {
    view->extents = WordListView::Extents{.before = 1000, .after = after};
    state->onScrollUpdate({.delta = delta, .pixels = 1000, .minExtent = 0, .maxExtent = 1000 + after, .byScrollBar = byBar});
  }
  // Runs what the scheduler holds for now, then the next frame's calls.
  void settle(std::int64_t ms = 0) {
    scheduler.advance(ms);
    drainListEndsLoop();
    view->frame();
    drainListEndsLoop();
    scheduler.advance(0);
    drainListEndsLoop();
  }

  ManualScheduler scheduler;
  std::shared_ptr<FakeWordsSource> book = std::make_shared<FakeWordsSource>(WordListSourceKind::dict, spellings(200));
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<StandingListView> view = std::make_shared<StandingListView>();
  std::shared_ptr<WordListPageState> state;
};

TEST_F(WordListEnds, AnUpdateAtTheEndInsideTheGapIsAskedForOnceTheGapHasPassed) {
  ASSERT_EQ(window(), std::make_pair(0, 30));
  scrolled(40, 20);  // right after the opening query
  settle();
  EXPECT_EQ(window(), std::make_pair(0, 30)) << "dropped inside the gap";
  settle(kPastTheGap);
  EXPECT_EQ(window(), std::make_pair(0, 60)) << "asked for again once it has passed";
}

TEST_F(WordListEnds, AfterEachPageTheEndIsLookedAtAgainUntilTheListNoLongerStandsAtIt) {
  scheduler.advance(kPastTheGap);
  scrolled(40, 20);
  settle();
  ASSERT_EQ(window(), std::make_pair(0, 60));
  // The view has not moved away from its end (its new rows are shorter than the viewport).
  for (int page = 3; page <= 5; ++page) {
    settle(kPastTheGap);
    EXPECT_EQ(window(), std::make_pair(0, 30 * page)) << "page " << page;
  }
  view->extents = WordListView::Extents{.before = 1000, .after = 2000};
  settle(kPastTheGap);
  settle(kPastTheGap);
  EXPECT_EQ(window(), std::make_pair(0, 150)) << "away from the end: no more pages";
}

TEST_F(WordListEnds, AnUpdateWhileAQueryRunsIsAskedForWhenItEnds) {
  scheduler.advance(kPastTheGap);
  book->gate.emplace();
  auto gate = *book->gate;
  scrolled(40, 20);
  settle();
  ASSERT_TRUE(state->isQuerying());
  scrolled(40, 5);  // dropped: the page is on its way
  view->extents = WordListView::Extents{.before = 1000, .after = 5};
  gate.complete(true);
  iterateUntil([&] { return !state->isQuerying(); }, std::chrono::seconds(5));
  settle(kPastTheGap);
  EXPECT_EQ(window(), std::make_pair(0, 90));
}

TEST_F(WordListEnds, AScrollBarLetGoAtTheEndOfTheLoadedRowsGoesToTheBooksEnd) {
  scheduler.advance(kPastTheGap);
  scrolled(400, 2000, true);
  state->onScrollUpdate({.pixels = 1000, .maxExtent = 3000, .byScrollBar = true, .scrollBarReleased = true});
  settle();
  EXPECT_EQ(window(), std::make_pair(0, 30)) << "let go away from the end: stays";

  scrolled(400, 0, true);
  settle();
  ASSERT_EQ(window(), std::make_pair(0, 60)) << "the end reached while held pages on";
  view->extents = WordListView::Extents{.before = 1000, .after = 2000};  // the new rows lie below
  state->onScrollUpdate({.pixels = 1000, .maxExtent = 3000, .byScrollBar = true, .scrollBarReleased = true});
  settle();
  EXPECT_EQ(window(), std::make_pair(180, 20)) << "the book's last page";
  ASSERT_FALSE(view->moves.empty());
  EXPECT_EQ(view->moves.back().index, 19) << "shown at its last row";
}

}  // namespace
}  // namespace vokra::test
