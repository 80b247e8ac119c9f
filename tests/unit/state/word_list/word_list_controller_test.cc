// The word-list controller over fake sources: the opening window around the bookmark, its check and
// correction, the query rules (drops, the 300 ms gap, the pending reset), paging up and down, the
// in-memory orders, the jumps and animations after a frame, the title count and the rows' statuses.

#include <gtest/gtest.h>

#include "app/util/app_clock.h"
#include "tests/support/loop.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Move = FakeListView::Move;
using Requests = std::vector<std::pair<int, int>>;
using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

// Fixture that drives one real controller over a fake source, a bookmark store kept in memory, a
// fake list view and a shifted clock. A test calls make(), adjusts the fakes, then runs load() or
// query() to completion and compares the window with what the fakes recorded. The bookmark store
// and the view outlive a controller, so a test that calls make() repeatedly has to clear what an
// earlier round left in them.
class WordListControllerTest : public testing::Test {
 protected:
  // The clock offset is global to the process, so it goes back to zero here or it would shift the
  // time seen by later tests. Some tests dispose their last controller themselves, so dispose() is
  // then called a second time.
  void TearDown() override {
    if (controller) controller->dispose();
    controller.reset();
    AppClock::setOffsetForTesting({});
  }

  // Replaces the source and the controller but does not dispose the previous controller; loops
  // that call this do so at the end of each round. The source stays shared with the test, so its
  // fields can still be set between make() and load().
  WordListController& make(Kind kind, Strings spells) {
    source = std::make_shared<FakeWordsSource>(kind, std::move(spells));
    controller = WordListController::create(
        {.words = source, .bookMark = bookMarks, .progress = progressProviderFor(kind)}, view,
        {.semanticOrder = [this](Strings ids) -> Task<Strings> {
           semanticAsked.push_back(ids);
           co_return semanticAnswer;
         },
         .prefetchSounds = [this](Strings urls) { prefetched.push_back(std::move(urls)); }});
    return *controller;
  }
  // Writes straight into the store, so it leaves saves untouched and a test can tell a seeded
  // bookmark from one the controller saved. It works before or after make(), as long as it comes
  // before load().
  void mark(int position, const std::string& spell, const std::string& sortAlg = "ORIGINAL") {
    bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = position, .spell = spell,
                                 .sortAlg = sortAlg};
  }
  void load() { runUntilComplete(controller->loadData()); }
  // The two flags are in the opposite order to doQuery's: here force comes before scrollToEnd,
  // there scrollToEnd comes before force.
  void query(bool reset, int from, bool force = false, bool scrollToEnd = false) {
    runUntilComplete(controller->doQuery(reset, from, WordListController::kPageSize, scrollToEnd, force));
  }
  // Moves AppClock on, past the gap between queries unless told otherwise.
  void later(milliseconds by = milliseconds(1000)) {
    // The shifts add up within a test, so the clock only moves forward: two calls with 100 ms and
    // 1000 ms leave it 1100 ms ahead.
    offset += by;
    AppClock::setOffsetForTesting(offset);
  }
  // Spellings of the loaded window in row order. Entry 0 is the row at baseIndex(), not
  // necessarily row 0 of the list.
  Strings loaded() const {
    Strings out;
    for (const auto& w : controller->words()) out.push_back(w->word->spell);
    return out;
  }
  // The end is exclusive and the names match those of spellings(), so range(30, 60) is the second
  // page of a plain list.
  static Strings range(int from, int to) {  // "w<from>" … "w<to-1>"
    Strings out;
    for (int i = from; i < to; ++i) out.push_back("w" + std::to_string(i));
    return out;
  }

  std::shared_ptr<FakeWordsSource> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListController> controller;
  // One entry per request for a semantic order, holding the ids in the order they were passed.
  std::vector<Strings> semanticAsked;
  // The ids returned for a semantic order; it is read when the request runs, so set it before
  // load().
  Strings semanticAnswer;
  // One entry per prefetch call, holding that call's sound URLs.
  std::vector<Strings> prefetched;
  std::chrono::microseconds offset{0};
};

TEST_F(WordListControllerTest, OpensTheWindowAroundTheBookmarkAndJumpsAfterTheFrame) {
  struct Case {
    int position;
    int start;
    int count;
  };
  // The window is the 30-row page holding the bookmark, plus a neighbouring page when the bookmark
  // lies near that edge. Row 50 is 20 rows into page 30-59 and reads that page alone; row 51 is 21
  // rows in and reads 30-89. Row 35 is only 5 rows in, so page 0-29 comes along, while row 5 has
  // no page above it.
  const std::vector<Case> cases = {{5, 0, 30},   {25, 0, 60},  {35, 0, 60},  {45, 30, 30},
                                   {55, 30, 60}, {47, 30, 30}, {50, 30, 30}, {51, 30, 60}};
  // Both kinds must show the same window although they get it differently: the book is asked for
  // just these rows, the other list is read whole and the window cut from it.
  for (const Kind kind : {Kind::dict, Kind::learning}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.position) + (kind == Kind::dict ? " book" : " in memory"));
      // The view and the store are shared by all rounds, so their records are emptied; the source
      // is new each time and starts with none.
      view->moves.clear();
      bookMarks->saves.clear();
      make(kind, spellings(120));
      mark(c.position, "w" + std::to_string(c.position));
      load();
      EXPECT_EQ(controller->baseIndex(), c.start);
      EXPECT_EQ(loaded(), range(c.start, c.start + c.count));
      if (kind == Kind::dict)
        EXPECT_EQ(source->pageRequests, (Requests{{c.start, c.count}})) << "a hit needs no second window";
      else
        EXPECT_EQ(source->pageRequests, (Requests{{0, WordListController::kFullRead}})) << "read whole once";
      // The row at the stored position has the stored spelling, so there is no reason to look the
      // word up.
      EXPECT_TRUE(source->indexRequests.empty());
      // The scroll index counts from the start of the window, not of the list: bookmark 51 in a
      // window from 30 gives 21.
      EXPECT_EQ(controller->initialScrollIndex(), c.position - c.start);
      EXPECT_TRUE(controller->dataLoaded());
      EXPECT_TRUE(view->moves.empty()) << "nothing moves before the frame";

      view->frame();
      // A move is an index, an alignment and a duration. No duration means a jump without
      // animation, here placing the row 0.3 down the view.
      EXPECT_EQ(view->moves, (std::vector<Move>{{c.position - c.start, 0.3, std::nullopt}}));
      // The index is used up by the frame, so a later rebuild does not repeat the opening jump.
      EXPECT_EQ(controller->initialScrollIndex(), std::nullopt);
      EXPECT_TRUE(bookMarks->saves.empty());
      controller->dispose();
    }
  }
}

TEST_F(WordListControllerTest, ChecksTheBookmarkAgainstTheListAndCorrectsItUnsaved) {
  // Puts w5 at row 45, so a bookmark still saying 5 finds another word there and has to be
  // corrected.
  Strings moved = spellings(40, "new");  // 40 rows inserted before the bookmarked word
  for (const auto& s : spellings(60)) moved.push_back(s);
  struct Case {
    std::string name;
    Kind kind;
    Strings spells;
    int position;
    std::string spell;
    // When set, the fake book answers a position lookup with this number; when empty, it finds the
    // word's real row.
    std::optional<int> indexAnswer;
    // Position the bookmark must hold after the check; 0 when the word is not in the list.
    int actual;
    int base;
    int rows;
    Requests requests;  // of the book source
    // When given, their sum under the filter is the row count the controller expects, and a
    // bookmark at or past it skips the first read. When left out, the predicted window is read
    // even if it lies past the end, as in the case with {60, 60}.
    std::optional<WordStatusCounts> counts = std::nullopt;
    WordStatusFilter filter = WordStatusFilter::all();
  };
  // Keeps 20 of the 220 counted words, so position 90 is past the end under this filter although
  // it is below the unfiltered sum.
  const auto learningOnly = WordStatusFilter::of({WordLearningStatus::learning});
  // A book that misses shows two reads: the predicted window, then the one around the corrected
  // position. For w5 that is {0, 30}, then {30, 30} because the word is now at 45. Where the
  // counts rule out the first window only the second read remains. Counts that are too low, 20 for
  // 120 rows, cost only that skipped read: the lookup still finds w45 at 45.
  const std::vector<Case> cases = {
      {"moved, book", Kind::dict, moved, 5, "w5", {}, 45, 30, 30, {{0, 30}, {30, 30}}},
      {"moved, in memory", Kind::today, moved, 5, "w5", {}, 45, 30, 30, {}},
      {"left the list", Kind::dict, spellings(120), 50, "gone", {}, 0, 0, 30, {{30, 30}, {0, 30}}},
      {"left the list, in memory", Kind::today, spellings(120), 50, "gone", {}, 0, 0, 30, {}},
      {"position found beyond the total", Kind::dict, spellings(120), 50, "gone", 200, 0, 0, 30,
       {{30, 30}, {0, 30}}},
      {"bookmark past the end", Kind::dict, spellings(20), 90, "w7", {}, 7, 0, 20, {{60, 60}, {0, 30}}},
      // The counts tell the predicted window is past the rows: it is not read.
      {"past the rows the counts give", Kind::dict, spellings(20), 90, "w7", {}, 7, 0, 20, {{0, 30}},
       WordStatusCounts{.unlearned = 20}},
      {"past the rows the filter keeps", Kind::dict, spellings(20), 90, "w7", {}, 7, 0, 20, {{0, 30}},
       WordStatusCounts{.unlearned = 100, .learning = 20, .mastered = 100}, learningOnly},
      {"counts below the rows", Kind::dict, spellings(120), 45, "w45", {}, 45, 30, 30, {{30, 30}},
       WordStatusCounts{.learning = 20}},
      {"not found, past the rows", Kind::dict, spellings(20), 90, "gone", {}, 0, 0, 20, {{0, 30}},
       WordStatusCounts{.unlearned = 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->moves.clear();
    bookMarks->saves.clear();
    make(c.kind, c.spells);
    // The source's fields are set after make() and before load(), since the opening is what
    // consults them.
    source->indexAnswer = c.indexAnswer;
    source->counts = c.counts;
    source->filter = c.filter;
    mark(c.position, c.spell, "ORIGINAL");
    load();
    if (c.kind == Kind::dict) {
      EXPECT_EQ(source->pageRequests, c.requests);
      // One lookup per opening, also when the first window was never read because of the counts.
      EXPECT_EQ(source->indexRequests, (Strings{c.spell})) << "the miss asks the book for the position";
    } else {
      EXPECT_TRUE(source->indexRequests.empty()) << "the miss searches the in-memory list";
    }
    EXPECT_EQ(controller->baseIndex(), c.base);
    EXPECT_EQ(static_cast<int>(controller->words().size()), c.rows);
    ASSERT_TRUE(controller->bookMark());
    EXPECT_EQ(controller->bookMark()->position, c.actual);
    // The spelling is replaced together with the position: a bookmark on "gone" becomes row 0 with
    // "w0", so position and word agree again.
    EXPECT_EQ(controller->bookMark()->spell, c.spells[c.actual]) << "the spelling of the row found there";
    EXPECT_EQ(controller->bookMark()->sortAlg, "ORIGINAL");
    EXPECT_TRUE(bookMarks->saves.empty()) << "the corrected bookmark is saved only when the learner moves it";
    view->frame();
    // There is one jump even when the corrected position is 0, unlike a first opening without a
    // bookmark, where the view is not moved.
    ASSERT_EQ(view->moves.size(), 1u);
    EXPECT_EQ(view->moves[0].index, c.actual - c.base);
    controller->dispose();
  }
}

// Counting a book's words by status reads the whole book: an opening reads the counts once, however
// many windows it loads, and a later reset reads them again.
TEST_F(WordListControllerTest, AnOpeningReadsTheStatusCountsOnce) {
  struct Case {
    std::string name;
    // Position and spelling to seed; empty stands for a list that was never opened.
    std::optional<std::pair<int, std::string>> bookmark;
    Requests requests;
  };
  const std::vector<Case> cases = {
      {"first opening", std::nullopt, {{0, 30}}},
      {"bookmark found where predicted", std::pair<int, std::string>{45, "w45"}, {{30, 30}}},
      {"bookmark missed", std::pair<int, std::string>{90, "w7"}, {{60, 60}, {0, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first opening saves a bookmark of its own, so the store is emptied before each case sets
    // its own state.
    bookMarks->mark.reset();
    // With only 20 rows position 90 lies past the end, which forces the second window; the other
    // cases need a list that reaches row 45.
    make(Kind::dict, c.bookmark && c.bookmark->first == 90 ? spellings(20) : spellings(120));
    if (c.bookmark) mark(c.bookmark->first, c.bookmark->second);
    load();
    EXPECT_EQ(source->pageRequests, c.requests);
    EXPECT_EQ(source->countRequests, 1);
    // The reset below is not forced, so the clock is first moved beyond the 300 ms gap.
    later();
    query(true, 0);
    EXPECT_EQ(source->countRequests, 2) << "a reset after the opening reads the counts again";
    controller->dispose();
  }
}

TEST_F(WordListControllerTest, FirstOpeningSavesABookmarkAndAnEmptyListNone) {
  make(Kind::dict, spellings(50));
  // The new bookmark takes its order name from the source, so this has to be set before load();
  // the fake still returns its rows in their given order.
  source->sortAlg = WordSortAlg::alphabetical;
  load();
  EXPECT_EQ(loaded(), range(0, 30));
  EXPECT_EQ(controller->initialScrollIndex(), 0);
  // load() can return before the save has run, so the loop gets a few milliseconds before the
  // saves are counted.
  iterateFor(milliseconds(5));
  ASSERT_EQ(bookMarks->saves.size(), 1u);
  EXPECT_EQ(bookMarks->saves[0].position, 0);
  EXPECT_EQ(bookMarks->saves[0].spell, "w0");
  EXPECT_EQ(bookMarks->saves[0].sortAlg, "ALPHABETICAL");
  EXPECT_EQ(bookMarks->saves[0].bookMarkName, "test_words_list");
  view->frame();
  EXPECT_TRUE(view->moves.empty()) << "no jump from the top";

  bookMarks->saves.clear();
  // Removes the bookmark saved by the first part; with it in place this would not be a first
  // opening.
  bookMarks->mark.reset();
  make(Kind::dict, {});
  load();
  EXPECT_TRUE(controller->dataLoaded());
  EXPECT_TRUE(controller->words().empty());
  EXPECT_EQ(controller->totalWordCount(), 0);
  EXPECT_FALSE(controller->bookMark());
  // Gives a wrongly started save time to show up before its absence is checked.
  iterateFor(milliseconds(5));
  EXPECT_TRUE(bookMarks->saves.empty());

  mark(-1, "w3");  // a negative position loads from the top and keeps the bookmark as it is
  make(Kind::dict, spellings(50));
  load();
  EXPECT_EQ(loaded(), range(0, 30));
  EXPECT_EQ(controller->bookMark()->position, -1);
  EXPECT_TRUE(bookMarks->saves.empty());
}

TEST_F(WordListControllerTest, DropsQueriesByTheirRules) {
  make(Kind::dict, spellings(70));
  load();  // rows 0-29
  later(milliseconds(100));
  // Only 100 ms after the opening's query, so this one falls within the gap.
  query(false, 30);
  EXPECT_EQ(loaded(), range(0, 30)) << "within 300 ms of the last query";
  later(milliseconds(1000));
  // If the query had been put off rather than dropped, it would run now that the gap is over and
  // add a second page request.
  iterateFor(milliseconds(5));
  EXPECT_EQ(source->pageRequests.size(), 1u) << "dropped, not delayed";
  query(false, 30);
  EXPECT_EQ(loaded(), range(0, 60));
  later(milliseconds(100));
  // Asks for 30 rows from 60, but the list ends at 70, so 10 rows are added.
  query(false, 60, /*force=*/true);
  EXPECT_EQ(loaded(), range(0, 70)) << "a forced query skips the gap";

  // Force lifts only the time gap. These three are forced and still dropped: 70 is not below the
  // total of 70, the rows from 40 on are all loaded, and a window at base 0 has no page above it.
  // The request list therefore stays at three entries.
  query(false, 70, true);  // from the total on
  query(false, 40, true);  // everything below is loaded
  query(false, -30, true);  // the page above a window at the top
  EXPECT_EQ(source->pageRequests, (Requests{{0, 30}, {30, 30}, {60, 30}}));
  EXPECT_EQ(controller->baseIndex(), 0);
}

TEST_F(WordListControllerTest, AnUpwardPageAddsOnlyTheRowsAboveAndKeepsTheFirstRowInView) {
  make(Kind::dict, spellings(60));
  // A reset may start anywhere, so the window begins off a page boundary and the page above will
  // overlap it.
  query(true, 10, true);
  EXPECT_EQ(loaded(), range(10, 40));
  later();
  // Start -20 is clamped to 0 while the count stays 30, so the answer is rows 0-29. Rows 10-29 are
  // recognised by id and skipped, ten rows go in front and the base moves from 10 to 0.
  query(false, 10 - 30);  // the page above, asked for from a negative index
  EXPECT_EQ(source->pageRequests.back(), (std::pair<int, int>{0, 30}));
  EXPECT_EQ(loaded(), range(0, 40)) << "rows 0-9 added in front, 10-29 not again";
  EXPECT_EQ(controller->baseIndex(), 0);
  // Rows added in front must get their progress range just like those of the first window.
  for (const auto& w : controller->words()) EXPECT_EQ(w->progressMax, 100);
  EXPECT_TRUE(view->moves.empty());
  view->frame();
  // Ten rows were added in front, so the row formerly at index 0 is now at 10; without this move
  // the list would appear to slip.
  EXPECT_EQ(view->moves, (std::vector<Move>{{10, 0.5, milliseconds(100)}})) << "the old first row stays in view";

  // A row above that is loaded already (same id) is not added; the base moves back by the rows added.
  Strings withCopy = spellings(60);
  // Row 5 is now a second "w20" with the same id, and the words from w5 on move down by one, so
  // w10 is at row 11.
  withCopy.insert(withCopy.begin() + 5, "w20");
  make(Kind::dict, withCopy);
  query(true, 11, true);  // "w10" … "w39"
  later();
  // Rows 0-29 hold w0-w4, the copy of w20 and w5-w28. Only w0-w9 are new, so the window grows to
  // 40 rows and the base becomes 11 - 10 = 1, not 0.
  query(false, 11 - 30);
  const auto all = loaded();
  EXPECT_EQ(Strings(all.begin(), all.begin() + 10), range(0, 10));
  EXPECT_EQ(all.size(), 40u);
  EXPECT_EQ(controller->baseIndex(), 1);
}

TEST_F(WordListControllerTest, AWordAddedAtTheEndIsScrolledIntoView) {
  make(Kind::dict, spellings(60));
  // The scroll to the end is asked for here too, but with no list attached when the frame comes
  // the request has to pass without effect.
  view->attached = false;
  query(true, 30, true, /*scrollToEnd=*/true);
  view->frame();
  EXPECT_TRUE(view->moves.empty()) << "a detached view is left alone";
  view->attached = true;
  source->spells.push_back("added");
  later();
  query(false, 60, false, true);
  // The total is still known as 60, and a query from 60 starts at that total, so the new word is
  // not fetched.
  EXPECT_EQ(loaded().size(), 30u) << "the known total drops the query";
  // A total of -1 counts as unknown, which lifts the bound check. The dropped query did not
  // restart the gap, so the next one may follow at once.
  controller->setTotalWordCount(-1);  // what a caller that adds words does first
  query(false, 60, false, true);
  EXPECT_EQ(loaded().back(), "added");
  view->frame();
  // The window starts at row 30, so the added row 60 has index 30; the scroll is animated, unlike
  // the opening jump.
  EXPECT_EQ(view->moves, (std::vector<Move>{{30, 0.3, milliseconds(300)}}));
}

TEST_F(WordListControllerTest, AnEmptyListReloadsOnAReset) {
  make(Kind::dict, {});
  load();
  EXPECT_EQ(controller->totalWordCount(), 0);
  source->spells = spellings(40);
  later();
  // With a known total of 0 even row 0 is past the end. Only a reset disregards the old total and
  // reads again, which is how rows added to the source become visible.
  query(false, 0);
  EXPECT_TRUE(controller->words().empty()) << "a scroll query past the known total is dropped";
  query(true, 0);
  EXPECT_EQ(loaded(), range(0, 30));
  EXPECT_EQ(controller->totalWordCount(), 40);
}

TEST_F(WordListControllerTest, AResetMeetingARunningQueryRunsWhenItEnds) {
  make(Kind::dict, spellings(150));
  load();
  later();
  Completion<bool> release;
  // The source's next page read waits on this completion. Both copies share one state, so
  // completing release lets the read go on.
  source->gate = release;
  bool scrolled = false, firstReset = false, secondReset = false;
  // The task runs up to the gate before startTask returns, so its page request is already recorded
  // and isQuerying() is true.
  engine::startTask(controller->doQuery(false, 30, 30, false), [&](std::exception_ptr) { scrolled = true; });
  ASSERT_TRUE(controller->isQuerying());
  engine::startTask(controller->doQuery(true, 60, 30, false), [&](std::exception_ptr) { firstReset = true; });
  // One reset can be pending at a time, so this one takes the place of the reset from 60.
  engine::startTask(controller->doQuery(true, 90, 30, false), [&](std::exception_ptr) { secondReset = true; });
  // Returns while the gate is still closed, which proves that the query was dropped and did not
  // wait its turn.
  runUntilComplete(controller->doQuery(false, 40, 30, false));  // a plain query is simply dropped
  EXPECT_EQ(source->pageRequests, (Requests{{0, 30}, {30, 30}}));

  release.complete(true);
  // All three tasks have to finish, including the replaced reset, or its caller would wait
  // forever.
  iterateUntil([&] { return scrolled && firstReset && secondReset; }, std::chrono::seconds(5));
  EXPECT_TRUE(scrolled && firstReset && secondReset);
  EXPECT_EQ(source->pageRequests, (Requests{{0, 30}, {30, 30}, {90, 30}})) << "the later reset replaced the first";
  EXPECT_EQ(controller->baseIndex(), 90);
  // The scroll query's rows 30-59 are gone as well: the pending reset starts a new window instead
  // of extending the old one.
  EXPECT_EQ(loaded(), range(90, 120));
  EXPECT_FALSE(controller->isQuerying());
}

TEST_F(WordListControllerTest, InMemoryListsFollowTheBookmarksOrder) {
  make(Kind::learning, {"b", "Delta", "a", "C", "e"});
  mark(0, "a", "ALPHABETICAL");
  load();
  // Sorted without regard to case; by plain character codes "C" and "Delta" would come before "a".
  EXPECT_EQ(loaded(), (Strings{"a", "b", "C", "Delta", "e"}));
  EXPECT_EQ(controller->bookMark()->position, 0);

  // Holds an id that is not in the list and omits b and Delta. The unknown id is skipped and the
  // omitted rows disappear, leaving three rows in the answer's order.
  semanticAnswer = {"id-e", "id-unknown", "id-a", "id-C"};
  // Position 1 is where "a" stands in the semantic order e, a, C, so the bookmark is checked
  // against the sorted list and not against the source's.
  mark(1, "a", "SEMANTIC");
  make(Kind::learning, {"b", "Delta", "a", "C", "e"});
  load();
  ASSERT_EQ(semanticAsked.size(), 1u);
  EXPECT_EQ(semanticAsked[0], (Strings{"id-b", "id-Delta", "id-a", "id-C", "id-e"}));
  EXPECT_EQ(loaded(), (Strings{"e", "a", "C"})) << "rows the order leaves out are not shown";
  // The total counts the rows that remain after ordering, 3 and not the 5 that were read.
  EXPECT_EQ(controller->totalWordCount(), 3);
  EXPECT_EQ(controller->memorySortAlg(), WordSortAlg::semantic);
  EXPECT_EQ(source->pageRequests, (Requests{{0, WordListController::kFullRead}}));

  mark(0, "b", "RANDOM");
  make(Kind::learning, {"b", "Delta", "a"});
  load();
  EXPECT_EQ(loaded(), (Strings{"b", "Delta", "a"})) << "random and unit keep the source's order";
}

TEST_F(WordListControllerTest, JumpsAndScrollsOnlyWhereTheRowIsNotAlready) {
  struct Case {
    std::string name;
    int total;
    int position;
    double alignment;
  };
  // Alignment 0 puts the row at the top edge: it applies to a list of 7 rows whatever the position
  // and to position 2 of a long one, while position 3 already gets 0.3.
  const std::vector<Case> cases = {
      {"short list", 7, 5, 0},
      {"near the top", 100, 2, 0},
      {"further down", 100, 3, 0.3},
      {"second page", 100, 45, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make(Kind::dict, spellings(c.total));
    mark(c.position, "w" + std::to_string(c.position));
    load();
    // Lets the opening jump happen first, so that clearing the moves below leaves only those of
    // jumpToBookMark().
    view->frame();
    // Counts from the start of the window: position 45 in the window from 30 gives 15.
    const int u = controller->getBookMarkUiPosition();
    view->moves.clear();
    // The tolerance lies between 0.04 and 0.06. For an alignment of 0.3, a row at 0.34 stays where
    // it is and one at 0.36 is scrolled back with an animation.
    view->visible = {{u, c.alignment + 0.04}};
    controller->jumpToBookMark();
    EXPECT_TRUE(view->moves.empty()) << "within the tolerance";
    view->visible = {{u, c.alignment + 0.06}};
    controller->jumpToBookMark();
    EXPECT_EQ(view->moves, (std::vector<Move>{{u, c.alignment, milliseconds(300)}}));
    controller->dispose();
  }

  view->moves.clear();
  view->visible = {{3, 0.04}};
  // The word is shown with two rows above it, so word 5 asks for row 3 at the top; at 0.04 that
  // row is close enough.
  controller->scrollToWord(5);
  EXPECT_TRUE(view->moves.empty()) << "the row two above is at the top already";
  view->visible = {{3, 0.2}};
  controller->scrollToWord(5);
  // 1 - 2 would be negative, so the target is clamped to row 0.
  controller->scrollToWord(1);
  // An index equal to the row count is out of range and is ignored, so only two moves are
  // recorded.
  controller->scrollToWord(static_cast<int>(controller->words().size()));
  EXPECT_EQ(view->moves, (std::vector<Move>{{3, 0, std::nullopt}, {0, 0, std::nullopt}}));
  // With almost nothing left below, the list cannot scroll further down, so a request for word 8
  // is ignored.
  controller->setLastExtentAfter(1);
  controller->scrollToWord(8);
  EXPECT_EQ(view->moves.size(), 2u) << "the list is at its end";

  bookMarks->mark.reset();
  make(Kind::dict, spellings(100));
  view->moves.clear();
  controller->jumpToBookMark(true);
  EXPECT_TRUE(view->moves.empty()) << "nothing loaded yet";
}

TEST_F(WordListControllerTest, TitleCountShowsTheFilteredShareOfTheList) {
  make(Kind::dict, spellings(80));
  source->filter = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  // The counts sum to 120 while the filter leaves 80 rows, so the title shows both numbers.
  source->counts = WordStatusCounts{.unlearned = 50, .learning = 30, .mastered = 40};
  load();
  EXPECT_EQ(controller->titleCountLabel(), "80 / 120");

  make(Kind::dict, spellings(120));
  source->filter = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  source->counts = WordStatusCounts{.unlearned = 50, .learning = 30, .mastered = 40};
  load();
  EXPECT_EQ(controller->titleCountLabel(), "120") << "the counts sum to the total";

  make(Kind::dict, spellings(120));
  // The filter is not narrowed here. A sum of 170 that disagrees with 120 rows must not bring up a
  // second number.
  source->counts = WordStatusCounts{.unlearned = 100, .learning = 30, .mastered = 40};
  load();
  EXPECT_EQ(controller->titleCountLabel(), "120");

  make(Kind::mastered, spellings(12));
  source->filter = WordStatusFilter::of({WordLearningStatus::mastered});
  // These counts would add up to 3; they have to be ignored for this kind, and the title shows the
  // 12 rows alone.
  source->counts = WordStatusCounts{.unlearned = 1, .learning = 1, .mastered = 1};
  load();
  EXPECT_FALSE(controller->statusCounts()) << "a list without status filter loads no counts";
  EXPECT_EQ(controller->titleCountLabel(), "12");
}

TEST_F(WordListControllerTest, RowsGetTheirProgressStatusesAndSounds) {
  make(Kind::dict, spellings(40));
  // A status has three states: true, false and unknown. Row 0 is left out altogether and still has
  // to get its progress values.
  source->statuses = {{"id-w1", true}, {"id-w2", false}, {"id-w3", std::nullopt}};
  int notices = 0;
  auto sub = controller->listen([&] { ++notices; });
  load();
  iterateFor(milliseconds(5));
  const auto& rows = controller->words();
  EXPECT_EQ(rows[1]->learningStatus, true);
  EXPECT_EQ(rows[1]->loadedLearningStatus, true);
  EXPECT_EQ(rows[2]->learningStatus, false);
  EXPECT_EQ(rows[3]->loadedLearningStatus, std::nullopt);
  EXPECT_EQ(rows[0]->progress, 0);
  EXPECT_EQ(rows[0]->progressMax, 100);
  ASSERT_EQ(prefetched.size(), 1u);
  EXPECT_EQ(prefetched[0].size(), 30u);
  EXPECT_NE(prefetched[0][0].find("w0"), std::string::npos) << prefetched[0][0];
  EXPECT_GT(notices, 0);

  later();
  // Set after the first page's statuses were read, so it can only reach row 30 through the second
  // page.
  source->statuses["id-w30"] = true;
  // Rows 25-29 are not added twice, but their statuses and sounds are requested again with the
  // page: 5 + 10 = 15.
  query(false, 25);  // overlaps rows 25-29: every row of the page is asked about, the skipped ones too
  iterateFor(milliseconds(5));
  ASSERT_EQ(source->statusRequests.size(), 2u);
  const auto& second = source->statusRequests[1];
  EXPECT_EQ(second.size(), 15u) << "rows 25-39";
  EXPECT_EQ(controller->words()[30]->learningStatus, true);
  EXPECT_EQ(prefetched.back().size(), 15u) << "the sounds of every row of the page";

  controller->dispose();
  // The count is taken after dispose(), so only a notice sent by the explicit call below could
  // change it.
  const int before = notices;
  controller->notifyListeners();
  EXPECT_EQ(notices, before) << "no notice after dispose";
}


TEST_F(WordListControllerTest, RowsShowOnlyOnceTheirStatusesAreIn) {
  make(Kind::dict, spellings(40));
  source->statuses = {{"id-w1", true}, {"id-w2", false}};
  // What every notice shows: the rows a view would build then, each with its status.
  std::vector<std::string> seen;
  auto sub = controller->listen([&] {
    // The size check keeps row 1 from being read before the page is in.
    if (controller->words().size() > 2) seen.push_back(controller->words()[1]->learningStatus == true ? "mastered" : "none");
  });
  Completion<bool> statuses;
  // Holds back the status read while the page itself can be read, which is the moment a row could
  // appear without its status.
  source->statusGate = statuses;
  bool loaded = false;
  engine::startTask(controller->loadData(), [&](std::exception_ptr) { loaded = true; });
  iterateFor(milliseconds(5));
  EXPECT_TRUE(controller->words().empty()) << "no row shows while its status is read";
  statuses.complete(true);
  iterateUntil([&] { return loaded; }, std::chrono::seconds(5));
  ASSERT_EQ(controller->words().size(), 30u);
  EXPECT_EQ(controller->words()[2]->learningStatus, false);
  ASSERT_FALSE(seen.empty());
  // Compares with a list of equal length that holds only "mastered", so a single notice showing
  // row 1 without its status fails the test.
  EXPECT_EQ(seen, std::vector<std::string>(seen.size(), "mastered")) << "no notice showed a row without its status";

  // A failed read still shows the page, without statuses.
  later();
  // The 10 rows from 30 on must still arrive: a status read that fails costs the statuses, not the
  // page.
  source->statusesFail = true;
  query(false, 30);
  ASSERT_EQ(controller->words().size(), 40u);
  EXPECT_EQ(controller->words()[35]->learningStatus, std::nullopt);
}

TEST_F(WordListControllerTest, TheCountsOfANewWindowFollowItsRowsAndTheLatestReadIsKept) {
  make(Kind::dict, spellings(100));
  source->filter = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  // Sums to 120 against 100 rows; the later sums of 125 and 130 change only the second number of
  // the title.
  source->counts = WordStatusCounts{.unlearned = 60, .learning = 40, .mastered = 20};
  load();
  EXPECT_EQ(controller->titleCountLabel(), "100 / 120");

  // Two resets whose count reads end in the opposite order: the rows come at once, the counts of the
  // later read stay.
  later();
  Completion<bool> first, second;
  // Each count read takes the next gate, so the first reset waits on first and the second on
  // second.
  source->countGates = {first, second};
  source->counts = WordStatusCounts{.unlearned = 60, .learning = 40, .mastered = 25};
  int notices = 0;
  auto sub = controller->listen([&] { ++notices; });
  // The query runs to completion while its count read is still held; if it awaited the counts,
  // this line would not return.
  query(true, 60, true);
  EXPECT_EQ(controller->baseIndex(), 60);
  EXPECT_FALSE(controller->isQuerying()) << "the query does not wait for its counts";
  later();
  source->counts = WordStatusCounts{.unlearned = 60, .learning = 40, .mastered = 30};
  query(true, 0, true);
  EXPECT_EQ(controller->titleCountLabel(), "100 / 120") << "the old counts until the new arrive";
  second.complete(true);
  iterateFor(milliseconds(5));
  EXPECT_EQ(controller->titleCountLabel(), "100 / 130");
  // The notices are remembered before the late read ends, since a dropped result must not cause a
  // redraw either.
  const int before = notices;
  first.complete(true);
  iterateFor(milliseconds(5));
  EXPECT_EQ(controller->titleCountLabel(), "100 / 130") << "the earlier read, ended later, is dropped";
  EXPECT_EQ(notices, before);
  EXPECT_EQ(source->countRequests, 3);

  // Under "all" the opening does not wait for the counts; they arrive when read.
  make(Kind::dict, spellings(100));
  Completion<bool> counted;
  // Held open over the whole of load(), which therefore has to finish with its rows and without
  // counts.
  source->countGates = {counted};
  source->counts = WordStatusCounts{.unlearned = 60, .learning = 30, .mastered = 10};
  load();
  EXPECT_TRUE(controller->dataLoaded());
  EXPECT_EQ(controller->words().size(), 30u);
  EXPECT_FALSE(controller->statusCounts());
  counted.complete(true);
  iterateFor(milliseconds(5));
  ASSERT_TRUE(controller->statusCounts());
  EXPECT_EQ(controller->statusCounts()->total(), 100);
}

}  // namespace
}  // namespace vokra::test
