// The same-root list on a real database file with the real word domain, driven by real input: each
// family begins with its heading card (kind, root, meaning, variants, count) on top of the family's
// grouped card, the first word in the middle and the last at the bottom; tapping or sliding a heading
// does nothing; a click on "掌握" among a word row's tiles answers with the browse-only toast and keeps
// the row.

#include <gtest/gtest.h>

#include "app/global.h"
#include "app/page/word_list/widgets/root_family_header_item.h"
#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/root_family_words.h"
#include "app/widget/list/indexed_list_view.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using P = GroupCardPosition;

// Fills a database with seven words in three root families and shows them through the real
// provider and WordBo, with toasts, bookmarks and opened details recorded in memory. The families
// have three, two and two words, so they begin at rows 0, 3 and 5, and the tests address rows by
// these numbers. A heading is no row of its own: it is a widget inside the row of its family's
// first word. SetUp writes the data before open() reads it, and the screen driver needs the page
// that open() creates.
class RootFamilyScreen : public test::WordDomainTest {
 protected:
  // The base fixture goes first, because the database, its connection and the sources used below
  // come from it. The learner is set up in the users table, in `userId` and as the global
  // logged-in user, all under the id L.
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "L", .userName = "L", .createTime = atSecond(1), .updateTime = atSecond(1)});
    userId = "L";
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    addBook("mastered", std::nullopt, "L", "已掌握");
    addBook("b1");
    addLearningBook("L", "b1");
    for (auto [id, spell] : {std::pair{"w1", "aspect"}, {"w2", "inspect"}, {"w3", "respect"}, {"w4", "export"},
                             {"w5", "report"}, {"w6", "action"}, {"w7", "nation"}}) {
      addWord(id, spell);
      addBookWord("b1", id);
      // Gives each word its own meaning text, for instance 义aspect for w1.
      addMeaning("m-" + std::string(id), id, "0", "n.", std::string("义") + spell);
    }
    addRoot("spect", "spect", "look", "ROOT", "看，观察");
    // Sets the variants straight in the table. This is the one root that has them, and its heading
    // shows them as "· spic, spis".
    c->exec("UPDATE cigens SET spell_variants = 'spic, spis' WHERE id = 'spect'");
    addRoot("port", "port", "carry", "ROOT", "拿，运");
    // A suffix without a spelling: its heading is expected to show "-tion 名词后缀" in the place of
    // the root and to leave the meaning empty.
    addRoot("tion", "", "-tion 名词后缀", "SUFFIX");
    // These links decide the families and their counts: three words for spect, two for port and
    // two for tion.
    for (auto [r, w] : {std::pair{"spect", "w1"}, {"spect", "w2"}, {"spect", "w3"}, {"port", "w4"}, {"port", "w5"},
                        {"tion", "w6"}, {"tion", "w7"}}) {
      addLink(r, w);
    }
    ToastUtil::install(toasts);
    test::focusWindow(ui.window);
  }
  // Goes from the page downwards. The provider's lambda dereferences `bo` whenever it is called,
  // so the page is deleted and the loop settled before `bo` is reset, and the base fixture is torn
  // down last because `bo` was built on its sources.
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(50ms);
    ToastUtil::install(nullptr);
    Global::loggedInUser.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }

  WordListPage& open() {
    auto args = rootFamilyWordsListArgs();
    // The standard arguments of the same-root list are kept except for the provider, which gets
    // this fixture's WordBo and user, and the bookmarks, which stay in memory.
    args.wordsProvider = std::make_shared<RootFamilyWordsProvider>(
        WordsProviderServices{.wordBo = [this]() -> WordBo& { return *bo; },
                              .userId = [this] { return userId; },
                              .requestSync = [] {}});
    args.bookMarkProvider = bookMarks;
    extra = args;
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.pauseRecognition = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    // Keeps the spelling of a word whose detail page would open, so a tap that wrongly reaches a
    // word shows up in `details`.
    options.deps.openWordDetail = [this](const WordRow& row) { details.push_back(row->word->spell); };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    // Reports the first-use guide as already seen; it would otherwise cover the list.
    options.deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  // Null when the list has no row widget of this type at the index, so callers check it before
  // use.
  WordListRow* row(int index) { return dynamic_cast<WordListRow*>(page->listView().rowWidget(index)); }
  // Null for a row that does not begin a family, which the tests use to tell the two kinds of row
  // apart.
  RootFamilyHeaderItem* headerOf(int index) {
    auto* r = row(index);
    return r ? dynamic_cast<RootFamilyHeaderItem*>(test::DialogTestWindow::find(*r, "e2e_root_family_header")) : nullptr;
  }
  // A horizontal drag from the right end of `target` to its left end, as `to` receives it (the list
  // view: a heading has no window of its own).
  void slideLeft(Gtk::Widget& target, Gtk::Widget& to) {
    const int w = target.get_allocated_width(), h = target.get_allocated_height();
    std::vector<std::pair<int, int>> points;
    // Runs from 20 pixels inside the right edge towards the left in steps of 40. A target 400 wide
    // gives 380, 340 and so on down to 60, nine points in all.
    for (int x = w - 20; x >= 40; x -= 40) {
      int tx = 0, ty = 0;
      // A failed ASSERT leaves just this helper, not the test that called it.
      ASSERT_TRUE(target.translate_coordinates(to, x, h / 2, tx, ty));
      points.emplace_back(tx, ty);
    }
    test::dragOn(ui.window, to, points);
    ui.settle();
  }
  // A click at the centre of `target` as the list view receives it.
  void tapThroughList(Gtk::Widget& target) {
    int x = 0, y = 0;
    ASSERT_TRUE(target.translate_coordinates(page->listView(), target.get_allocated_width() / 2,
                                             target.get_allocated_height() / 2, x, y));
    test::clickOn(ui.window, page->listView(), x, y);
    ui.settle();
  }

  std::unique_ptr<WordBo> bo;
  test::DialogTestWindow ui;
  // Besides queries, the driver waits for list animations and for rows still being built, since
  // the tests measure positions and look up row widgets.
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::vector<std::string> details;
  std::any extra;
  WordListPage* page = nullptr;
};

TEST_F(RootFamilyScreen, EachFamilyStartsWithItsHeadingCardAndItsWordsFollowInOneCard) {
  open();
  // Seven is the number of words alone; the three headings do not add to it.
  ASSERT_EQ(page->state().totalWordCount(), 7);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_title"), "同根词");

  // The expected layout, row by row. The heading takes the top of the card, so a family's first
  // word is already in the middle, and its last word closes the card at rows 2, 4 and 6. The gap
  // of 14 stands above the second and third family but not above the first, which starts the list.
  struct Expect {
    int index;
    bool heading;
    P position;
    int spacing;
  } rows[] = {{0, true, P::middle, 0},  {1, false, P::middle, 0}, {2, false, P::bottom, 0}, {3, true, P::middle, 14},
              {4, false, P::bottom, 0}, {5, true, P::middle, 14}, {6, false, P::bottom, 0}};
  for (const auto& e : rows) {
    SCOPED_TRACE(e.index);
    auto* r = row(e.index);
    ASSERT_TRUE(r && r->card());
    EXPECT_EQ(r->card()->position(), e.position) << toString(r->card()->position());
    EXPECT_EQ(r->get_margin_top(), e.spacing);
    auto* header = headerOf(e.index);
    // Works both ways: a missing heading fails, and so does one on a row inside a family. Rows
    // without a heading are finished here.
    ASSERT_EQ(header != nullptr, e.heading);
    if (!header) continue;
    EXPECT_EQ(header->position(), P::top);
    EXPECT_FALSE(header->drawsDivider());
    EXPECT_EQ(header->ringBadge(), nullptr) << "no badge column";
    int hx = 0, hy = 0, cx = 0, cy = 0;
    ASSERT_TRUE(header->translate_coordinates(*r, 0, 0, hx, hy));
    ASSERT_TRUE(r->card()->translate_coordinates(*r, 0, 0, cx, cy));
    // Both tops are measured from the row, so a heading at 0 with a height of 40 needs the card to
    // begin at exactly 40, with neither gap nor overlap.
    EXPECT_EQ(hy + header->get_allocated_height(), cy) << "the heading stands right on top of the first word";
  }

  // The headings' lines.
  struct Line {
    // The three cases differ in what they fill: spect has a meaning and variants, port a meaning
    // alone, and tion neither. The chip names the kind, 词根 for ROOT and 后缀 for SUFFIX.
    int index;
    const char *chip, *root, *meaning, *variants, *count;
  } lines[] = {{0, "词根", "spect", "看，观察", "· spic, spis", "3 词"},
               {3, "词根", "port", "拿，运", "", "2 词"},
               {5, "后缀", "-tion 名词后缀", "", "", "2 词"}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.root);
    auto* header = headerOf(l.index);
    ASSERT_TRUE(header);
    auto* line = dynamic_cast<RootFamilyHeaderLine*>(test::findWidget(*header, "root_family_header_content"));
    ASSERT_TRUE(line);
    EXPECT_EQ(test::labelText(*line, "e2e_root_family_chip"), l.chip);
    EXPECT_EQ(test::labelText(*line, "e2e_root_family_root"), l.root);
    EXPECT_EQ(test::labelText(*line, "e2e_root_family_meaning"), l.meaning);
    EXPECT_EQ(test::labelText(*line, "e2e_root_family_variants"), l.variants);
    EXPECT_EQ(test::labelText(*line, "e2e_root_family_count"), l.count);
    // The count sits right-aligned in its box at the line's right end; the root keeps within 40 %.
    auto* count = line->count();
    ASSERT_TRUE(count);
    int x = 0, y = 0;
    ASSERT_TRUE(count->translate_coordinates(*line, 0, 0, x, y));
    EXPECT_EQ(count->get_allocated_width(), 46);
    EXPECT_EQ(x + 46, line->get_allocated_width() - 14);
    // The 40 % is taken of the width without the 14 pixels at either side, plus one for rounding:
    // a line of 600 allows 0.4 * 572 + 1, a little under 230.
    EXPECT_LE(line->root()->get_allocated_width(), 0.4 * (line->get_allocated_width() - 28) + 1);
    // The order can be compared only where both labels exist.
    if (line->variants() && line->meaning()) {
      int mx = 0, vx = 0;
      ASSERT_TRUE(line->meaning()->translate_coordinates(*line, 0, 0, mx, y));
      ASSERT_TRUE(line->variants()->translate_coordinates(*line, 0, 0, vx, y));
      EXPECT_GT(vx, mx + line->meaning()->get_allocated_width()) << "the variants follow the meaning";
    }
  }
  ui.snapshot("word-list-root-families.png");
}

TEST_F(RootFamilyScreen, HeadingsTakeNoTapsNorSlidesAndMasteringShowsTheBrowseOnlyToast) {
  open();
  // The state before the input is kept for comparison, since opening the list may itself have set
  // a current word and saved a bookmark.
  const int current = page->state().currentIndex.get();
  const auto saves = bookMarks->saves.size();

  // A tap on the heading, and a slide across it, change nothing.
  auto* header = headerOf(3);
  ASSERT_TRUE(header);
  tapThroughList(*header);
  slideLeft(*header, page->listView());
  EXPECT_EQ(page->state().currentIndex.get(), current);
  EXPECT_EQ(bookMarks->saves.size(), saves) << "no bookmark moved";
  // The slidable belongs to the word below the heading in the same row; it must exist before its
  // state can be asked for.
  ASSERT_TRUE(row(3)->slidable());
  EXPECT_FALSE(row(3)->slidable()->isOpen()) << "the word under the heading stays closed";
  // The heading hangs directly on the row, beside the sliding part and not within it, so a slide
  // of the word does not carry it along.
  EXPECT_EQ(header->get_parent(), row(3)) << "the heading sits in no sliding row";
  EXPECT_EQ(test::findWidget(*header, "e2e_word_row_slidable"), nullptr);
  EXPECT_EQ(test::findWidget(*header, "e2e_word_row_badge_column"), nullptr) << "nothing in it takes a tap";
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_TRUE(details.empty());

  // A word row does slide (opened as its drag opens it); its "掌握" answers that the list is for browsing.
  ASSERT_TRUE(row(4)->slidable());
  row(4)->slidable()->open();
  ui.settle();
  // The delete action is absent while the mastering one is there, so the two are looked up
  // separately.
  EXPECT_EQ(test::DialogTestWindow::find(*row(4), "e2e_row_action_remove"), nullptr) << "no delete action";
  Gtk::Widget* master = test::DialogTestWindow::find(*row(4), "e2e_row_action_master");
  ASSERT_TRUE(master);
  ui.snapshot("word-list-root-family-slid.png");
  test::clickOn(ui.window, *master);
  // The answer may come after the click has returned, so the toast is awaited before the rest is
  // checked.
  test::iterateUntil([&] { return !toasts->shown.empty(); }, 5s);
  screen.settle();
  // Comparing the whole list also shows that there was one info toast and no second.
  EXPECT_EQ(toasts->texts(ToastType::info), std::vector<std::string>{"仅浏览：同根词词表不提供掌握操作"});
  EXPECT_EQ(page->state().totalWordCount(), 7) << "the row stays";
  EXPECT_EQ(page->state().words()[4]->word->spell, "report");
  // The mastered book was created empty in SetUp, so a count of 0 shows that the click wrote no
  // word into it, beyond the row merely staying on screen.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'mastered'"), "0");
}

}  // namespace
}  // namespace vokra
