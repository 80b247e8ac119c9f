// The word-list screen over fake sources, driven by real clicks: the position pill on a 95-row list,
// unit headings of a book opened inside a unit, the badges' numbers and rings, the empty states, and
// the Me tab when the route carries no argument, "显示全部" of an empty filter, and the speech model's
// loading card.

#include "app/page/word_list/word_list_page.h"

#include <gtest/gtest.h>

#include "app/api/vo/learning_vo.h"
#include "app/model/index_page_args.h"
#include "app/page/word_list/widgets/model_loading_card.h"
#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Kind = WordListSourceKind;

// A book whose rows carry their unit.
class UnitBook : public test::FakeWordsSource {
 public:
  // `unitOf` takes a word's index in the whole book, not its place in a page.
  UnitBook(int n, std::function<int(int)> unitOf) : FakeWordsSource(Kind::dict, test::spellings(n)), unitOf(unitOf) {}
  // Lets the base build the page, then gives each row a source holding its unit. Adding `from`
  // makes the index absolute: row 17 of a page starting at 30 asks for unitOf(47).
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    auto page = co_await FakeWordsSource::getAPageOfWords(from, count);
    for (size_t k = 0; k < page.rows.size(); ++k) {
      DictWordVo item;
      item.unit = unitOf(from + static_cast<int>(k));
      page.rows[k]->source = item;
    }
    co_return page;
  }
  std::function<int(int)> unitOf;
};

// A book of 300 words, none mastered: a filter holding only mastered words gives no rows. The filter
// is saved where the list reads it again.
class FilteredBook : public test::FakeWordsSource {
 public:
  FilteredBook() : FakeWordsSource(Kind::dict, test::spellings(300)) {
    filter = WordStatusFilter::of({WordLearningStatus::mastered});
    // The counts add up to the book's 300 words, so the book is not empty; only the filter leaves
    // nothing to show.
    counts = WordStatusCounts{.unlearned = 200, .learning = 100, .mastered = 0};
  }
  // The unfiltered case goes to the base. The filtered one answers with a total of zero and notes
  // the request itself, since the base is not called.
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    if (filter.isAll()) co_return co_await FakeWordsSource::getAPageOfWords(from, count);
    pageRequests.emplace_back(from, count);
    co_return PagedResults<WordRow>(0);
  }
  // The filter is replaced before the task completes, so a page requested afterwards is already
  // unfiltered.
  Task<void> saveStatusFilter(WordStatusFilter f) override {
    saved.push_back(f);
    filter = f;
    co_return;
  }
  std::vector<WordStatusFilter> saved;
};

// Tests set up a source and perhaps a bookmark, call open(), and read the result from the page's
// state and its row widgets. Row numbers handed to the list view count from the start of the
// loaded window, not from the start of the book; window() gives the base that converts between the
// two.
class WordListScreen : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    close();
  }
  // May be called with no page open. The page is taken out of the window before it is deleted, and
  // the loop then gets a moment to finish queued work.
  void close() {
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
  }
  // Without `withArgs` the page gets an empty value, as from a route that carries no argument. An
  // open page is closed first, so one test can open several in turn.
  WordListPage& open(std::shared_ptr<WordsProvider> source, bool withArgs = true,
                     std::function<bool()> recognizesSpeech = {}) {
    close();
    WordListPageArgs args{.appBarTitle = "测试词书", .wordsProvider = source, .wordProgressProvider =
                              progressProviderFor(source->kind()), .bookMarkProvider = bookMarks};
    extra = withArgs ? std::any(args) : std::any();
    WordListPageOptions options;
    // Navigation is only recorded. The pointer form of the cast gives null for another type, so a
    // location with a different argument is still noted and leaves `wentTab` alone.
    options.deps.go = [this](const std::string& location, std::any value) {
      went.push_back(location);
      if (auto* a = std::any_cast<IndexPageArgs>(&value)) wentTab = a->tab;
    };
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    // Gives the ids back in the order received, so no outside service decides the order.
    options.deps.controller.semanticOrder = [](std::vector<std::string> ids) -> Task<std::vector<std::string>> {
      co_return ids;
    };
    options.deps.recognizesSpeech = std::move(recognizesSpeech);
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    // A page without an argument loads no list, and waiting for one would only run into the time
    // limit.
    if (withArgs) test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  // Has to come before open(), so that the page finds the bookmark when it loads. mark(47) stores
  // position 47 with the spelling "w47".
  void mark(int position) {
    bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = position,
                                 .spell = "w" + std::to_string(position), .sortAlg = "ORIGINAL"};
  }
  // The index of the first loaded row and the number of loaded rows: (90, 5) stands for rows 90 to
  // 94. A base of -1 means that there is none yet.
  std::pair<int, int> window() const {
    const auto& s = page->state();
    return {s.baseIndex().value_or(-1), static_cast<int>(s.words().size())};
  }
  // The row of `index` in the window, when it is in view.
  WordListRow* shownRow(int index) {
    for (const auto& r : page->listView().visibleRows())
      if (r.index == index) return dynamic_cast<WordListRow*>(page->listView().rowWidget(index));
    return nullptr;
  }
  // Every loaded row as a widget, without scrolling (which would page).
  void realiseAll() {
    // An extent far beyond the list's height makes it build rows outside the view too, so
    // rowWidget() can then be asked for any loaded row.
    page->listView().setCacheExtent(100000);
    page->listView().remeasure();
    screen.settle();
  }
  std::string firstRowUnitHeading() {
    auto* row = dynamic_cast<WordListRow*>(page->listView().rowWidget(0));
    // A missing row gets a text of its own; an empty string would pass for a row without a
    // heading.
    if (!row) return "(no row)";
    return test::labelText(*row, "e2e_word_unit_title");
  }

  // Must stay above `screen`, whose initialiser uses this window.
  test::DialogTestWindow ui;
  // The condition looks at `page` when it is called, not when it is built, so the driver may only
  // settle once a page exists. It waits for queries, scrolling and row building alike, as each can
  // still change what a test reads.
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::any extra;
  WordListPage* page = nullptr;
  std::vector<std::string> went;
  std::optional<NavTabKey> wentTab;
};

TEST_F(WordListScreen, WithoutAnArgumentItGoesToTheMeTab) {
  open(std::make_shared<test::FakeWordsSource>(Kind::learning), false);
  test::iterateUntil([&] { return !went.empty(); }, 5s);
  // Comparing the whole list also shows that the page navigated just once.
  EXPECT_EQ(went, std::vector<std::string>{"/index"});
  EXPECT_EQ(wentTab, NavTabKey::me);
  EXPECT_FALSE(page->state().controllerReady());
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_loading"), "正在整理词单...");
}

TEST_F(WordListScreen, ThePositionPillJumpsToTheEndsAndShowsTheBookmark) {
  auto source = std::make_shared<test::FakeWordsSource>(Kind::learning, test::spellings(95));
  // Set before the page is built, or the first request could slip past it.
  source->gate.emplace();  // the first page waits: nothing is loaded yet
  auto gate = *source->gate;
  // The page's load waits on the gate: the label is read before any bookmark exists.
  WordListPageArgs args{.appBarTitle = "学习中", .wordsProvider = source,
                        .wordProgressProvider = progressProviderFor(Kind::learning), .bookMarkProvider = bookMarks};
  // The page is built by hand because open() waits for loaded data, which cannot arrive while the
  // gate is shut.
  extra = args;
  WordListPageOptions options;
  options.deps.stopAudioSession = []() -> Task<void> { co_return; };
  options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
  options.close = [] {};
  page = new WordListPage(&extra, std::move(options));
  ui.root.pack_start(*page, true, true);
  page->show();
  // Not screen.settle(), which also waits for queries to end and would hang on the one held back
  // here.
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_bookmark_label"), "—");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_loading"), "正在整理词单...");
  gate.complete(true);
  test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
  screen.settle();
  // The label counts from 1, so position 0 reads "1".
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_bookmark_label"), "1") << "a first opening marks position 0";
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "95");

  screen.click("e2e_word_list_jump_end");
  // Pages hold 30 rows: 95 is three full pages and 5 rows more, so the last page starts at 90.
  EXPECT_EQ(window(), std::make_pair(90, 5));
  // Index 4 in a window based at 90 is row 94, whose badge reads 95.
  auto* last = shownRow(4);
  ASSERT_TRUE(last) << "row 94 is in view";
  ASSERT_TRUE(last->card() && last->card()->ringBadge());
  EXPECT_EQ(last->card()->ringBadge()->number(), 95);
  // Taken between the two clicks, so that only requests made by the second one would show.
  const auto requests = source->pageRequests.size();
  screen.click("e2e_word_list_jump_end");
  EXPECT_EQ(source->pageRequests.size(), requests) << "with the end loaded it only jumps";

  screen.click("e2e_word_list_jump_start");
  // The jump replaces the window and does not extend it: the five rows from the end are gone.
  EXPECT_EQ(window(), std::make_pair(0, 30));
  ASSERT_TRUE(shownRow(0));
  EXPECT_EQ(shownRow(0)->card()->ringBadge()->number(), 1);
  ui.snapshot("word-list-start.png");
}

TEST_F(WordListScreen, ABookOpenedInsideUnit3ShowsItsHeadingAndUnit0NeverGetsOne) {
  // Unit 3 begins at row 20, and rows 0 to 19 belong to unit 0.
  auto book = std::make_shared<UnitBook>(80, [](int i) { return i < 20 ? 0 : 3; });
  mark(47);
  open(book);
  // Position 47 lies in the page of rows 30 to 59.
  EXPECT_EQ(window().first, 30);
  // The list opens at the bookmark, so its first loaded row may be above the view and have no
  // widget until now.
  realiseAll();
  // The unit began ten rows before this window. Its first loaded row gets the heading all the
  // same, or nothing would tell the reader which unit this is.
  EXPECT_EQ(firstRowUnitHeading(), "第 3 单元");
  ui.snapshot("word-list-unit-3.png");
  screen.click("e2e_word_list_jump_start");
  EXPECT_EQ(window().first, 0);
  EXPECT_EQ(firstRowUnitHeading(), "") << "rows of unit 0 have no heading";
  realiseAll();
  // Here the heading comes from a change of unit: row 19 is in unit 0 and row 20 in unit 3.
  auto* row20 = dynamic_cast<WordListRow*>(page->listView().rowWidget(20));
  ASSERT_TRUE(row20);
  EXPECT_EQ(test::labelText(*row20, "e2e_word_unit_title"), "第 3 单元");
}

TEST_F(WordListScreen, BadgesNumberFromTheWindowsBaseAndRingTheStatus) {
  auto source = std::make_shared<test::FakeWordsSource>(Kind::learning, test::spellings(1001));
  struct Case {
    int bookmark, position;  // the row looked at
    int number;
    double size;
  };
  // The number's font shrinks with its digits: 9.5 for two, 8.5 for three, 7.5 for four. The pair
  // 98 and 99 sits on either side of the step from 99 to 100. Two of the cases look at a row other
  // than the bookmark, which must not be drawn as current.
  for (const auto& c : std::vector<Case>{{310, 300, 301, 8.5}, {98, 98, 99, 9.5}, {98, 99, 100, 8.5}, {999, 999, 1000, 7.5}}) {
    SCOPED_TRACE(c.number);
    mark(c.bookmark);
    open(source);
    // From the book's index to the window's: in the last case 999 - 960 = 39.
    const int i = c.position - window().first;
    realiseAll();
    auto* row = dynamic_cast<WordListRow*>(page->listView().rowWidget(i));
    ASSERT_TRUE(row && row->card()->ringBadge());
    EXPECT_EQ(row->card()->ringBadge()->number(), c.number);
    EXPECT_EQ(row->card()->ringBadge()->fontSize(), c.size);
    EXPECT_EQ(row->isCurrent(), c.position == c.bookmark);
  }
  // Still the window of the last case. It starts a page before the one that begins at 990 and
  // holds the bookmark.
  EXPECT_EQ(window().first, 960);

  // True stands for mastered and false for learning; a word left out, such as the one in row 3,
  // has an empty ring.
  source->statuses = {{"id-w1", true}, {"id-w2", false}};
  // Without a bookmark the list opens at its start, where rows 0 to 3 are in view.
  bookMarks->mark.reset();
  open(source);
  // The statuses arrive after the words do, so loaded data alone is not enough. The rows are then
  // rebuilt to draw them.
  test::iterateUntil([&] { return page->state().words()[2]->learningStatus.has_value(); }, 5s);
  page->listView().rebuildRows();
  screen.settle();
  ASSERT_TRUE(shownRow(0) && shownRow(1) && shownRow(2) && shownRow(3));
  EXPECT_EQ(shownRow(1)->card()->ringBadge()->fill(), 1) << "mastered: a full ring with progress off";
  EXPECT_EQ(shownRow(2)->card()->ringBadge()->fill(), 0.5) << "learning: a half ring";
  EXPECT_EQ(shownRow(3)->card()->ringBadge()->fill(), 0);
  // filled() is about the badge of the current row, while fill() is the share of the ring that is
  // drawn.
  EXPECT_TRUE(shownRow(0)->card()->ringBadge()->filled()) << "the current row";
  ui.snapshot("word-list-rings.png");
}

TEST_F(WordListScreen, EmptyBooksAndEmptyFilters) {
  // No words and no filter: there is nothing that a reset could bring back, so no button is
  // offered.
  open(std::make_shared<test::FakeWordsSource>(Kind::dict));
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_empty_message"), "词单暂无单词");
  EXPECT_EQ(test::findWidget(ui.window, "e2e_word_list_show_all"), nullptr);

  auto filtered = std::make_shared<test::FakeWordsSource>(Kind::dict);
  filtered->filter = WordStatusFilter::of({WordLearningStatus::mastered});
  // The list is as empty as the one above, but these counts tell of 300 words, so the message
  // blames the filter and the button appears.
  filtered->counts = WordStatusCounts{.unlearned = 200, .learning = 100, .mastered = 0};
  open(filtered);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_empty_message"), "还没有已掌握的词");
  EXPECT_NE(test::findWidget(ui.window, "e2e_word_list_show_all"), nullptr);
  ui.snapshot("word-list-empty-filter.png");
}

TEST_F(WordListScreen, ShowAllOnAnEmptyFilterResetsTheFilterAndReloads) {
  auto book = std::make_shared<FilteredBook>();
  open(book);
  ASSERT_EQ(test::labelText(ui.window, "e2e_word_list_empty_message"), "还没有已掌握的词");
  ASSERT_TRUE(page->state().words().empty());

  screen.click("e2e_word_list_show_all");
  // Both conditions are needed: dataLoaded() may still hold from the empty list, before the reload
  // has begun.
  test::iterateUntil([&] { return !page->state().isSwitchingMode && page->state().dataLoaded(); }, 5s);
  screen.settle();
  ASSERT_EQ(book->saved.size(), 1u);
  EXPECT_TRUE(book->saved[0].isAll());
  // The controller's filter is checked beside the saved one, since the two are held separately.
  EXPECT_TRUE(page->state().controller()->statusFilter().isAll());
  EXPECT_EQ(window(), std::make_pair(0, 30)) << "the list reloads from the top";
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "300");
  ASSERT_TRUE(shownRow(0));
  EXPECT_EQ(shownRow(0)->card()->ringBadge()->number(), 1);
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_word_list_busy", false)->get_mapped()) << "the busy veil is gone";
  auto* showAll = test::findWidget(ui.window, "e2e_word_list_show_all", false);
  // Either outcome will do: the button removed, or kept but hidden. The lookup is told to include
  // hidden widgets.
  EXPECT_TRUE(!showAll || !showAll->get_mapped());
}

// Out to full size in one second and back in the next, easing at both ends.
TEST(ModelLoadingCardPulse, GrowsAndShrinksBackEachSecond) {
  struct Case {
    double phase, scale;
  };
  // A phase of 0.25 has covered only 0.0625 of the way, 1 + 0.2 * 0.0625 = 1.0125, which shows the
  // slow start. Phase 1.5 mirrors 0.5, and 3 equals 1 because the pulse repeats every two seconds.
  for (const auto& c : std::vector<Case>{{0, 1.0}, {0.25, 1.0125}, {0.5, 1.1}, {1, 1.2}, {1.5, 1.1}, {2, 1.0}, {3, 1.2}}) {
    SCOPED_TRACE(c.phase);
    EXPECT_NEAR(ModelLoadingCard::scaleAt(c.phase), c.scale, 1e-9);
  }
}

// The card is always built. Where speech is not recognised (this desktop) no model load shows it;
// where it is, the card covers the list and pulses until the load ends.
TEST_F(WordListScreen, TheModelLoadingCardShowsOnlyWhereSpeechIsRecognised) {
  struct Case {
    const char* name;
    std::function<bool()> recognizesSpeech;  // none: the process's own recogniser
    bool shown;
  };
  for (const auto& c : std::vector<Case>{{"this desktop", {}, false},
                                         {"no recogniser", [] { return false; }, false},
                                         {"a recogniser", [] { return true; }, true}}) {
    SCOPED_TRACE(c.name);
    open(std::make_shared<test::FakeWordsSource>(Kind::learning, test::spellings(40)), true, c.recognizesSpeech);
    // The last argument lets the search find the card while it is hidden.
    auto* card = dynamic_cast<ModelLoadingCard*>(test::findWidget(ui.window, "e2e_word_list_model_loading", false));
    ASSERT_TRUE(card) << "built";
    EXPECT_FALSE(card->get_mapped());

    // The same request is made in all cases; without a recogniser the state does not take it up
    // and stays false.
    page->state().setAsrModelLoading(true);
    screen.settle();
    EXPECT_EQ(page->state().isAsrModelLoading(), c.shown);
    EXPECT_EQ(card->get_mapped(), c.shown);
    if (c.shown) {
      ui.snapshot("word-list-model-loading.png");
      // The scale moves with time, so the loop has to run until it has visibly grown.
      test::iterateUntil([&] { return card->scale() > 1.05; }, 5s);
      EXPECT_GT(card->scale(), 1.05) << "the card pulses";
      EXPECT_LE(card->scale(), ModelLoadingCard::kMaxScale);
    }
    page->state().setAsrModelLoading(false);
    screen.settle();
    EXPECT_FALSE(card->get_mapped());
  }
}

}  // namespace
}  // namespace vokra
