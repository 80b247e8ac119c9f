// The word-list screen's actions driven by real input: a word typed into the add-word dialog opened
// from the app bar lands at the end of the book, a row's "掌握" tile takes the row out, "编辑" opens
// the meaning editor over the row's word, whose saved meanings the row shows at once, and a long
// press starts selection mode, whose bars select all and mark the words after the confirmation.

#include <gtest/gtest.h>

#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_dialogs.h"
#include "app/page/word_list/word_list_page.h"
#include "app/widget/list/indexed_list_view.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_dialog_fakes.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Kind = WordListSourceKind;

// A book the learner edits: added words join its end.
class OwnBook : public test::FakeWordsSource, public test::RecordingModifier {
 public:
  explicit OwnBook(int n) : FakeWordsSource(Kind::dict, test::spellings(n)) {}
  // The spellings are copied before `items` is moved into the recording base, which leaves the
  // vector unspecified. An item without a spelling adds an empty one.
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings) override {
    for (const auto& item : items) spells.push_back(item.spell.value_or(""));
    co_return co_await RecordingModifier::addWords(std::move(items), updateMeanings);
  }
};

// A book whose words have meanings the learner edits: what "保存" stores is what the list reads again.
class MeaningBook : public OwnBook {
 public:
  // The base constructor has filled `spells` by now, so each word gets a starting meaning, such as
  // "旧义w1" for "w1".
  explicit MeaningBook(int n) : OwnBook(n) {
    for (const auto& spell : spells) meanings[spell] = {test::meaningVo("m-" + spell, "n.", "旧义" + spell)};
  }
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    auto page = co_await OwnBook::getAPageOfWords(from, count);
    // Meanings are attached on every read, so a page loaded after a save carries what
    // `updateMeanings` stored.
    for (auto& row : page.rows) row->word->meaningItems = meanings[row->word->spell];
    co_return page;
  }
  Task<bool> updateMeanings(std::string wordId, std::vector<MeaningUpdateItem> items) override {
    std::vector<MeaningItemVo> stored;
    for (const auto& item : items) stored.push_back(test::meaningVo("custom-" + wordId, item.ciXing, item.meanings));
    // "id-w1" without its first three characters is "w1", the key that the page reads use. Both
    // this and the loop above need the arguments intact, so they come before the moves below.
    meanings[wordId.substr(3)] = stored;  // the ids are "id-" and the spelling
    co_return co_await OwnBook::updateMeanings(std::move(wordId), std::move(items));
  }
  // Keyed by spelling and not by word id.
  std::map<std::string, std::vector<MeaningItemVo>> meanings;
};

// A press held at the centre of `target` until `done` holds (or five seconds pass), then released.
void holdOn(Gtk::Window& window, Gtk::Widget& target, const std::function<bool()>& done) {
  const int x = target.get_allocated_width() / 2, y = target.get_allocated_height() / 2;
  // Both points are the same, so the pointer stays still. The callback of the first point runs the
  // main loop while the button is down, which gives the long-press timer the time to fire.
  test::dragOn(window, target, {{x, y}, {x, y}}, 1, [&](std::size_t i) {
    if (i == 0) test::iterateUntil(done, 5s);
  });
}

// Puts the real page and its real dialogs over fake sources. A test calls `open`, works the screen
// by clicks and keys, and then compares three things: the page's state, the widgets, and the calls
// the fake book recorded. `sounds`, `switches` and `studyStarted` are tied to the page's
// dependencies through lambdas that capture the fixture.
class WordListActionsScreen : public testing::Test {
 protected:
  void SetUp() override {
    ToastUtil::install(toasts);
    test::focusWindow(ui.window);
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("word_list_actions_") + name() + ".png");
    // The page is taken out of the window before it is deleted, and the pointer is cleared so that
    // nothing later uses it.
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    test::settleWithin(20ms);
    // The toasts go last, after the page is deleted and the loop has run, so that a late message
    // still finds its receiver.
    ToastUtil::install(nullptr);
  }
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  WordListPage& open(std::shared_ptr<WordsProvider> source, WordListPageArgs args) {
    args.wordsProvider = source;
    // The progress provider is chosen by the source's kind, so a test changes the whole setup by
    // passing another source.
    args.wordProgressProvider = progressProviderFor(source->kind());
    args.bookMarkProvider = bookMarks;
    // The page gets a pointer to this copy. It has to be a member, because `args` ends with this
    // call while the page lives on until TearDown.
    extra = args;
    WordListPageOptions options;
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.pauseRecognition = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.playAddSuccessSound = [this] { ++sounds; };
    // The dialog itself is the real one; just the domain under it is fake. The page's own
    // `onAdded` is passed through, so its handling of an added word is tested too.
    options.deps.showAddWordDialog = [this](WordModifier& m, std::function<Task<void>()> onAdded) {
      return AddWordDialog::show(m, std::move(onAdded), domain.deps());
    };
    options.deps.showEditMeaningDialog = [this](WordRow row, WordModifier& m, std::function<void()> onSaved) {
      // The editor works on the row's own word object and not on a copy made here.
      return EditMeaningDialog::show(row->word, m, std::move(onSaved), domain.deps());
    };
    // The counts match the sizes of the lists built below, 30 and 12, so the labels stay the same
    // after a switch.
    options.deps.wrongWordsCounts = []() -> Task<std::optional<WrongWordsCounts>> {
      co_return WrongWordsCounts{.history = 30, .today = 12};
    };
    options.deps.wrongWordsProviders = [this](bool history) {
      // Counts each request for another list, which lets a test tell a real switch from a tap
      // without effect.
      ++switches;
      return std::pair<std::shared_ptr<WordsProvider>, std::shared_ptr<BookMarkProvider>>(
          std::make_shared<test::FakeWordsSource>(Kind::wrong, test::spellings(history ? 30 : 12, history ? "h" : "t")),
          std::make_shared<test::MemoryBookMarks>());
    };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    // Reads the flag at the time of the call, so a test can start the day's study while the page
    // is open.
    options.deps.controller.todayStudyStarted = [this] { return studyStarted; };
    options.close = [] {};
    page = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  // Null when the list has no widget for that index or the widget is of another type, so callers
  // check it first.
  WordListRow* rowWidget(int index) { return dynamic_cast<WordListRow*>(page->listView().rowWidget(index)); }
  std::vector<std::string> spells() {
    std::vector<std::string> out;
    for (const auto& r : page->state().words()) out.push_back(r->word->spell);
    return out;
  }
  // Slides row `index` open and taps its tile by a real click.
  void tapTile(int index, const std::string& tile) {
    auto* row = rowWidget(index);
    // The row must have a widget and be slidable. A failure here ends the helper and not the test
    // that called it.
    ASSERT_TRUE(row && row->slidable()) << "row " << index << " slides";
    // Measured before the row opens, to show that the tiles do not make it taller.
    const int height = row->get_allocated_height();
    row->slidable()->open();
    // The tiles are built as the row opens, so they can be looked up only after the window has
    // settled.
    ui.settle();
    EXPECT_EQ(row->get_allocated_height(), height) << "the tiles, built as the row opens, fit in it";
    Gtk::Widget* button = test::DialogTestWindow::find(*row, tile);
    ASSERT_TRUE(button) << tile;
    test::clickOn(ui.window, *button);
  }

  test::DialogTestWindow ui;
  // The condition reads `page`, so this driver may settle only between `open` and the deletion of
  // the page.
  test::ScreenDriver screen{ui.window,
                            {.restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  test::FakeWordDomain domain;
  std::any extra;
  WordListPage* page = nullptr;
  int sounds = 0, switches = 0;
  bool studyStarted = false;
};

TEST_F(WordListActionsScreen, AWordTypedIntoTheAddDialogAppearsAtTheEndOfTheBook) {
  auto book = std::make_shared<OwnBook>(40);
  open(book, {.appBarTitle = "我的词书", .showImportMenu = true});
  // Opens the dialog through the app bar's button, so the wiring from the button to the dependency
  // is covered as well.
  test::clickOn(ui.window, screen.named("e2e_word_list_add"));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_add_word_dialog") != nullptr; }));
  EXPECT_TRUE(page->state().isDialogOpen);
  ui.settle();
  // The dialog has just opened over the page; the window takes the focus again so that the keys
  // arrive in it.
  test::focusWindow(ui.window);
  test::typeKeys(ui.window, "zorb");
  test::pressKey(ui.window, GDK_KEY_Return);
  ASSERT_TRUE(test::waitFor([&] { return ui.find("add_word_meaning_fields") != nullptr; }));
  ui.settle();
  test::typeKeys(ui.window, "球");
  test::clickOn(ui.window, screen.named("add_word_submit"));
  // The widget's disappearance and the state's flag are separate facts, and the page has finished
  // with the dialog only when both hold.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_add_word_dialog") == nullptr && !page->state().isDialogOpen; }));
  screen.settle();
  ASSERT_EQ(book->imported.size(), 1u);
  EXPECT_EQ(book->imported[0].meaning, "球");
  EXPECT_EQ(spells().back(), "zorb");
  // 40 words at the start and one added. The title's count below has to follow the state.
  EXPECT_EQ(page->state().totalWordCount(), 41);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "41");
  EXPECT_EQ(sounds, 1);
  // The new last row is brought into view.
  const int last = static_cast<int>(page->state().words().size()) - 1;
  ASSERT_TRUE(test::waitFor([&] {
    for (const auto& r : page->listView().visibleRows())
      if (r.index == last) return true;
    return false;
  }));
  // Taken after the wait above, so the picture shows the list scrolled to its new last row.
  ui.snapshot("word-list-added-word.png");
}

TEST_F(WordListActionsScreen, TheMasterTileTakesTheRowOutAndEditOpensTheMeaningEditor) {
  auto learning = std::make_shared<test::FakeWordsSource>(Kind::learning, test::spellings(40));
  open(learning, {.appBarTitle = "学习中"});
  // The spellings count from 0, so index 2 holds "w2".
  tapTile(2, "e2e_row_action_master");
  ASSERT_TRUE(test::waitFor([&] { return page->state().totalWordCount() == 39; }));
  screen.settle();
  // With "w2" gone, "w3" moves up to index 2. Badges count from 1, so it must now show 3.
  EXPECT_EQ(spells()[2], "w3");
  ASSERT_TRUE(rowWidget(2) && rowWidget(2)->card()->ringBadge());
  EXPECT_EQ(rowWidget(2)->card()->ringBadge()->number(), 3) << "the row moved up takes its new number";
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "39");
  // Comparing the whole list also shows that the source received one call and no repeat.
  EXPECT_EQ(learning->calls, std::vector<std::string>{"master w2"});

  // Once today's study has started the row stays, full, with "已掌握" as its first tile.
  studyStarted = true;
  // After the removal index 4 holds "w5". This time the row stays in place, so the count remains
  // 39.
  tapTile(4, "e2e_row_action_master");
  // `learningStatus` is optional; comparing it with an engaged `true` keeps the wait going while
  // it is empty or false.
  ASSERT_TRUE(test::waitFor([&] { return page->state().words()[4]->learningStatus == std::optional<bool>(true); }));
  screen.settle();
  EXPECT_EQ(spells()[4], "w5");
  EXPECT_EQ(page->state().totalWordCount(), 39);
  ASSERT_TRUE(rowWidget(4) && rowWidget(4)->card()->ringBadge());
  EXPECT_EQ(rowWidget(4)->card()->ringBadge()->fill(), 1);
  // The row is opened again because its tiles depend on the word's status, which has changed since
  // the last time.
  rowWidget(4)->slidable()->open();
  ui.settle();
  EXPECT_NE(test::DialogTestWindow::find(*rowWidget(4), "e2e_row_action_unmaster"), nullptr);
  EXPECT_EQ(test::DialogTestWindow::find(*rowWidget(4), "e2e_row_action_master"), nullptr);
  ui.snapshot("word-list-row-tiles.png");

  auto book = std::make_shared<OwnBook>(20);
  // `open` overwrites `page` and TearDown deletes a single page, so the first one has to be
  // removed and deleted here.
  if (page) ui.discard(*page);
  delete page;
  page = nullptr;
  open(book, {.appBarTitle = "我的词书", .showDelBtn = true, .showEditBtn = true});
  // Written straight into the row's word, which is the object handed to the editor, so its first
  // card has a text to extend.
  page->state().words()[1]->word->meaningItems = std::vector<MeaningItemVo>{test::meaningVo("m1", "n.", "词一")};
  tapTile(1, "e2e_row_action_edit");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_edit_meaning_dialog") != nullptr; }));
  ui.settle();
  EXPECT_TRUE(ui.showsText("编辑释义: w1"));
  EXPECT_TRUE(page->state().isDialogOpen);
  test::focusWindow(ui.window);
  test::clickOn(ui.window, screen.named("edit_meaning_text_0"));
  // Puts the cursor at the end, so the typed character follows "词一" and the saved meaning reads
  // "词一再".
  test::pressKey(ui.window, GDK_KEY_End);
  test::typeKeys(ui.window, "再");
  ui.settle();
  test::clickOn(ui.window, screen.named("edit_meaning_save"));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_edit_meaning_dialog") == nullptr && !page->state().isDialogOpen; }));
  ASSERT_EQ(book->updates.size(), 1u);
  // The update goes by word id, which the fake source makes from "id-" and the spelling.
  EXPECT_EQ(book->updates[0].first, "id-w1");
  ASSERT_EQ(book->updates[0].second.size(), 1u);
  EXPECT_EQ(book->updates[0].second[0].meanings, "词一再");
}

TEST_F(WordListActionsScreen, SavedMeaningsShowOnTheRowAtOnce) {
  // This book returns saved meanings on later reads, so the row can show the new text whether it
  // is patched or loaded again.
  auto book = std::make_shared<MeaningBook>(20);
  open(book, {.appBarTitle = "我的词书", .showDelBtn = true, .showEditBtn = true});
  page->state().studyMode = WordListStudyMode::list;  // the meanings in view
  page->state().notify();
  screen.settle();
  // Looks the row's widget up afresh on each call, as the save may have replaced it. It joins the
  // texts of the runs, and gives "" when the row has no meaning view, in which case the checks
  // below fail.
  const auto meaningOf = [&](int index) {
    auto* view = dynamic_cast<MeaningRunsView*>(test::findWidget(*rowWidget(index), "e2e_word_meaning"));
    std::string out;
    if (view)
      for (const auto& run : view->runs()) out += run.text;
    return out;
  };
  ASSERT_NE(meaningOf(1).find("旧义w1"), std::string::npos) << meaningOf(1);
  tapTile(1, "e2e_row_action_edit");
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_edit_meaning_dialog") != nullptr; }));
  ui.settle();
  EXPECT_EQ(ui.find("edit_meaning_hint_0"), nullptr) << "no hint over a meaning";
  test::clickOn(ui.window, screen.named("edit_meaning_add"));
  ui.settle();
  // The new card is empty and so has a hint, while the card with a meaning has none.
  EXPECT_EQ(test::labelText(ui.window, "edit_meaning_hint_1"), "输入释义 (例如: 脸;脸面)");
  ui.snapshot("word-list-edit-meaning-hint.png");
  test::focusWindow(ui.window);
  test::clickOn(ui.window, screen.named("edit_meaning_hint_1"));  // the hint lets the click through to the field
  test::typeKeys(ui.window, "跑");
  ui.settle();
  // The hint goes as soon as the field has text.
  EXPECT_EQ(ui.find("edit_meaning_hint_1"), nullptr);
  test::clickOn(ui.window, screen.named("edit_meaning_text_0"));
  // "新" is typed at the end of the old meaning, so the first card becomes "旧义w1新".
  test::pressKey(ui.window, GDK_KEY_End);
  test::typeKeys(ui.window, "新");
  test::clickOn(ui.window, screen.named("edit_meaning_save"));
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_edit_meaning_dialog") == nullptr && !page->state().isDialogOpen; }));
  // The save can start a new read of the list, so the row is inspected only after the page has
  // come to rest.
  screen.settle();
  ASSERT_EQ(book->updates.size(), 1u);
  EXPECT_EQ(book->updates[0].second.size(), 2u);
  // Both texts are looked for in the row itself, with no reopening of the page.
  const std::string shown = meaningOf(1);
  EXPECT_NE(shown.find("旧义w1新"), std::string::npos) << shown;
  EXPECT_NE(shown.find("跑"), std::string::npos) << shown;
  ui.snapshot("word-list-edited-meaning.png");

  // The row acts on the word it now shows: its hide mask still opens.
  page->state().studyMode = WordListStudyMode::hideChinese;
  page->state().notify();
  screen.settle();
  test::clickOn(ui.window, *test::findWidget(*rowWidget(1), "e2e_word_hide_mask"));
  screen.settle();
  // The flag is read from the row the state holds now. A widget still bound to an earlier row
  // object would reveal that one and fail here.
  EXPECT_TRUE(page->state().words()[1]->answerVisible);
  EXPECT_EQ(test::findWidget(*rowWidget(1), "e2e_word_hide_mask"), nullptr);
}

TEST_F(WordListActionsScreen, ALongPressStartsSelectionAndTheBarsMarkTheWords) {
  auto book = std::make_shared<test::FakeWordsSource>(Kind::dict, test::spellings(50));
  // Mastered words are outside this filter, which is why the list is empty once all 50 have been
  // marked.
  book->filter = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  // The field is optional, so it is given an empty vector before the loop pushes ids through it.
  book->selectable = std::vector<std::string>{};
  for (int i = 0; i < 50; ++i) book->selectable->push_back("id-w" + std::to_string(i));
  open(book, {.appBarTitle = "测试词书"});
  auto* row = rowWidget(1);
  ASSERT_TRUE(row && row->card());
  // Holds the badge column until the state enters selection mode, so the press lasts as long as
  // needed and not for a fixed time.
  holdOn(ui.window, *test::DialogTestWindow::find(*row, "e2e_word_row_badge_column"),
         [&] { return page->state().controller()->selection.isSelectionMode; });
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_selection_select_all") != nullptr; }));
  screen.settle();
  // The word under the long press is selected by the same gesture, so the count starts at 1 and
  // not at 0.
  EXPECT_EQ(test::labelText(ui.window, "e2e_selection_title"), "已选 1 个");
  EXPECT_EQ(test::labelText(ui.window, "e2e_selection_note"), "标记后不再出现在今日任务");
  // The button's number is the count of selectable words, all 50 here, and not the number of those
  // still unselected.
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_selection_select_all")).get_label(), "全选 50");
  EXPECT_EQ(ui.find("e2e_word_list_back"), nullptr) << "the selection bar replaces the title bar";

  test::clickOn(ui.window, screen.named("e2e_selection_select_all"));
  // The word already chosen is not counted twice: selecting all gives 50 and not 51.
  ASSERT_TRUE(test::waitFor([&] { return page->state().controller()->selectedCount() == 50; }));
  screen.settle();
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_selection_select_all")).get_label(), "取消全选");
  ui.snapshot("word-list-selection.png");

  test::clickOn(ui.window, screen.named("e2e_selection_apply"));
  // Applying asks first; nothing is marked until the confirmation is clicked.
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_batch_confirm_dialog") != nullptr; }));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_batch_confirm_title"), "将 50 个词标记为已掌握？");
  test::clickOn(ui.window, screen.named("e2e_batch_confirm_ok"));
  ASSERT_TRUE(test::waitFor([&] { return !toasts->texts(ToastType::success).empty(); }));
  screen.settle();
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"已掌握 50 个单词"});
  // Marking ends selection mode, and the title bar with its back button returns.
  EXPECT_FALSE(page->state().controller()->selection.isSelectionMode);
  EXPECT_NE(ui.find("e2e_word_list_back"), nullptr);
  EXPECT_EQ(page->state().totalWordCount(), 0) << "the filter hides mastered words";
}

TEST_F(WordListActionsScreen, TheStatusFilterDialogTogglesRowsAndFiltersOnDone) {
  auto book = std::make_shared<test::FakeWordsSource>(Kind::dict, test::spellings(40));
  // The three counts add up to the 40 words of the book. Each must appear beside its own status.
  book->counts = WordStatusCounts{.unlearned = 25, .learning = 10, .mastered = 5};
  open(book, {.appBarTitle = "测试词书"});
  // The task stays open as long as the dialog does, so it is detached; awaiting it here would keep
  // the test from clicking.
  engine::detach(page->state().showStatusFilterDialog());  // the list menu's "状态筛选"
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_status_filter_dialog") != nullptr; }));
  ui.settle();
  EXPECT_EQ(test::labelText(ui.window, "e2e_status_filter_count_UNLEARNED"), "25");
  EXPECT_EQ(test::labelText(ui.window, "e2e_status_filter_count_MASTERED"), "5");
  // All three statuses are ticked at first. Clicking "UNLEARNED" and "LEARNING" takes those two
  // out, which leaves the mastered words as the saved filter.
  test::clickOn(ui.window, screen.named("e2e_status_filter_UNLEARNED"));
  ui.settle();
  test::clickOn(ui.window, screen.named("e2e_status_filter_LEARNING"));
  ui.settle();
  ui.snapshot("word-list-status-filter.png");
  test::clickOn(ui.window, screen.named("e2e_status_filter_done"));
  // The filter is saved after the dialog's answer, so the wait covers both the save and the end of
  // the dialog.
  ASSERT_TRUE(test::waitFor([&] { return !book->savedFilters.empty() && !page->state().isDialogOpen; }));
  screen.settle();
  EXPECT_EQ(book->savedFilters, std::vector<WordStatusFilter>{WordStatusFilter::of({WordLearningStatus::mastered})});
  EXPECT_FALSE(page->state().isSwitchingMode);
  EXPECT_EQ(ui.find("e2e_status_filter_dialog"), nullptr);

  // "全部" ticks all three again; "取消" then changes nothing.
  engine::detach(page->state().showStatusFilterDialog());
  ASSERT_TRUE(test::waitFor([&] { return ui.find("e2e_status_filter_dialog") != nullptr; }));
  ui.settle();
  test::clickOn(ui.window, screen.named("e2e_status_filter_all"));
  ui.settle();
  test::clickOn(ui.window, screen.named("e2e_status_filter_cancel"));
  ASSERT_TRUE(test::waitFor([&] { return !page->state().isDialogOpen; }));
  // Still the one filter from the first round: the ticks changed by "全部" were dropped with the
  // dialog.
  EXPECT_EQ(book->savedFilters.size(), 1u);
}

TEST_F(WordListActionsScreen, TheWrongWordTitleSwitchesToTheHistoryListOnce) {
  open(std::make_shared<test::FakeWordsSource>(Kind::wrong, test::spellings(12, "t")), {.appBarTitle = "今日错词"});
  // The counts arrive from an asynchronous call, and the labels are complete only after that.
  ASSERT_TRUE(test::waitFor([&] { return page->state().historyWrongCount.has_value(); }));
  screen.settle();
  // Both references are used again after the switch, so this test also depends on the title
  // keeping its buttons instead of building new ones.
  auto& today = dynamic_cast<Gtk::Button&>(screen.named("e2e_wrong_words_today"));
  auto& history = dynamic_cast<Gtk::Button&>(screen.named("e2e_wrong_words_history"));
  EXPECT_EQ(today.get_label(), "今日 12");
  EXPECT_EQ(history.get_label(), "历史 30");
  ui.snapshot("word-list-wrong-title.png");
  test::clickOn(ui.window, history);
  // The title alone is not enough, since the words of the new list may still be loading when it
  // changes.
  ASSERT_TRUE(test::waitFor([&] { return page->state().args->appBarTitle == "历史错词" && page->state().dataLoaded(); }));
  screen.settle();
  EXPECT_EQ(spells().front(), "h0");
  EXPECT_EQ(history.get_label(), "历史 30");
  EXPECT_EQ(today.get_label(), "今日 12");
  // The history list is already shown. The first list was passed to `open` directly, so `switches`
  // counts just the taps, and it must stay at 1.
  test::clickOn(ui.window, history);
  screen.settle();
  EXPECT_EQ(switches, 1) << "a second tap does nothing";
}

}  // namespace
}  // namespace vokra
