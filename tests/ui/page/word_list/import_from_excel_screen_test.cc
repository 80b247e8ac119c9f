// The Excel import screen driven by real clicks: from a book's list through its "更多" menu, a
// workbook handed in through the page's file picker, the preview's rows, switch and mapping sheet,
// the import and "完成", after which the list shows the new words; and a file opened from outside
// with its books to choose from.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/word_list/column_mapping_sheet.h"
#include "app/page/word_list/import_from_excel_page.h"
#include "app/page/word_list/word_list_page.h"
#include "app/services/toast_util.h"
#include "tests/support/excel_workbooks.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// A book list that takes words: an imported item's spelling (or the library's) joins the list.
class ExcelEditableBookSource : public test::FakeWordsSource, public WordModifier {
 public:
  // The two words must agree with the ids "w_apple" and "w_pear" that bookWordIds gives in
  // importDeps(), or the preview would judge the book by other words than the list shows.
  ExcelEditableBookSource() : FakeWordsSource(WordListSourceKind::dict, {"apple", "pear"}) {}
  Task<bool> addWord(std::string) override { co_return false; }
  // Adds the spellings the list lacks and counts them as added. One that is already there counts
  // as updated when meanings are to be updated and otherwise counts as nothing. The comparison is
  // exact, so "Apple" and "apple" would be two words here.
  Task<DictImportStats> addWords(std::vector<DictWordImportItem> items, bool updateMeanings) override {
    imported.insert(imported.end(), items.begin(), items.end());  // a large import comes in slices
    updateFlag = updateMeanings;
    DictImportStats stats;
    for (const auto& item : items) {
      // An item without a spelling is a word of the library, named by its id: "w_plum" without its
      // first two characters gives "plum".
      const std::string spell = item.spell.value_or(item.wordId.substr(2));  // library ids are "w_<spell>"
      if (std::find(spells.begin(), spells.end(), spell) == spells.end()) {
        spells.push_back(spell);
        ++stats.addedCount;
      } else if (updateMeanings) {
        ++stats.updatedCount;
      }
    }
    co_return stats;
  }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return false; }
  Task<bool> deleteMeaning(std::string) override { co_return false; }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("book"); }

  std::vector<DictWordImportItem> imported;
  bool updateFlag = false;
};

class ImportFromExcelScreen : public testing::Test {
 protected:
  void SetUp() override {
    ToastUtil::install(toasts);
    test::focusWindow(ui.window);
  }
  // An import page still open is closed first, through closeImport(), so that a list page waiting
  // for its result gets an empty one and is not left suspended. Then the list page goes, the loop
  // runs on briefly for what was queued, and the toasts are uninstalled last, since that work may
  // still raise one.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("import_from_excel_") + name() + "-failed.png");
    if (importPage) closeImport(std::any());
    if (listPage) ui.discard(*listPage);
    delete listPage;
    listPage = nullptr;
    test::settleWithin(50ms);
    ToastUtil::install(nullptr);
  }
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // A small world for the import: a library of apple, pear and plum, a book that already has apple
  // and pear, and two books to choose from. The ids made by matchWordIds and those in bookWordIds
  // must keep the same "w_" form, because the preview finds a word of the book by comparing them.
  ExcelImportDeps importDeps() {
    ExcelImportDeps d;
    d.loggedInUserId = [] { return std::optional<std::string>("u1"); };
    // This book and the mastered one are the targets offered for an external file. As customDicts
    // is empty, 生词本 is target 0 and 已掌握 is target 1; the latter's count of 7 is what the card
    // shows as "7 词".
    d.findRawDict = [](std::string) -> Task<std::optional<Dict>> {
      Dict raw{};
      raw.id = "raw";
      raw.name = "生词本";
      raw.wordCount = 2;
      co_return raw;
    };
    d.findMasteredDict = [](std::string) -> Task<std::optional<Dict>> {
      Dict mastered{};
      mastered.id = "mastered";
      mastered.name = "已掌握";
      mastered.wordCount = 7;
      co_return mastered;
    };
    d.customDicts = [](std::string) -> Task<std::vector<DictVo>> { co_return std::vector<DictVo>{}; };
    // A spelling missing from the result is unknown to the library. So plum maps to "w_plum" and
    // is imported by id, while zorbing gets no entry and has to be created from its spelling.
    d.matchWordIds = [](std::vector<std::string> spells) -> Task<std::map<std::string, std::string>> {
      std::map<std::string, std::string> out;
      for (const auto& s : spells)
        if (s == "apple" || s == "pear" || s == "plum") out[s] = "w_" + s;
      co_return out;
    };
    d.bookWordIds = [](std::string) -> Task<std::set<std::string>> { co_return std::set<std::string>{"w_apple", "w_pear"}; };
    // Each chosen book is written through the same `source`; `chosen` keeps the names, which is
    // how a test tells which book was picked.
    d.modifierFor = [this](const ExcelImportTarget& target) -> std::shared_ptr<WordModifier> {
      chosen.push_back(target.name);
      return source;
    };
    // Reads `workbook` at the time of the pick, so a test can replace it any time before it clicks
    // the pick button.
    d.pickFile = [this]() -> Task<std::optional<PickedExcelFile>> {
      ++picks;
      co_return PickedExcelFile{.name = "我的词表.xlsx", .bytes = workbook};
    };
    d.readExternalFile = [this](ExternalImportFile) -> Task<std::string> { co_return workbook; };
    d.publishDictWordsChanged = [this] { ++published; };
    // A large write goes in slices to the same list, in a transaction of nothing.
    d.inOneTransaction = [](std::function<Task<void>()> work) { return work(); };
    // Hands back the list's own task without awaiting it. The fixture's `source` keeps the list
    // alive while that task runs.
    d.addItems = [](std::shared_ptr<WordModifier> list, std::vector<DictWordImportItem> items, bool updateMeanings) {
      return list->addWords(std::move(items), updateMeanings);
    };
    return d;
  }

  // Takes the place of navigation: the list page is hidden, not destroyed, while the import page
  // fills the window. The returned reference is good until closeImport() runs, which the page
  // itself can trigger through its close option.
  ImportFromExcelPage& openImport(ExcelImportArgs args) {
    ImportFromExcelPageOptions options;
    options.deps = importDeps();
    options.close = [this](std::any result) { closeImport(std::move(result)); };
    importPage = new ImportFromExcelPage(std::move(args), std::move(options));
    if (listPage) listPage->hide();
    ui.root.pack_start(*importPage, true, true);
    importPage->show();
    return *importPage;
  }
  // Needs an open import page. Completing `closed` comes last because it can resume the waiting
  // list page at once, and by then the import page must be gone, its pointer null and the list
  // visible again.
  void closeImport(std::any result) {
    ui.discard(*importPage);
    delete importPage;
    importPage = nullptr;
    if (listPage) listPage->show();
    closed.complete(std::move(result));
  }

  // Opens the book's list with the import menu switched on, the book reported as the user's own
  // and editable, and a user logged in. Sounds and speech are silenced, as no test here looks at
  // them.
  WordListPage& openList() {
    extra = WordListPageArgs{.appBarTitle = "我的词书", .wordsProvider = source,
                             .wordProgressProvider = progressProviderFor(WordListSourceKind::dict),
                             .bookMarkProvider = std::make_shared<test::MemoryBookMarks>(), .showImportMenu = true};
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return true; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    options.deps.recognizesSpeech = [] { return false; };
    options.deps.userId = [] { return std::optional<std::string>("u1"); };
    options.deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
    options.deps.markGuideShownOnDevice = []() -> Task<void> { co_return; };
    // Joins the two pages: the list's push opens the import page and suspends until closeImport()
    // hands over a result. That result travels back to the list, which reloads from it.
    options.deps.pushForResult = [this](const std::string& route, std::any argument) -> Task<std::any> {
      routes.push_back(route);
      // The pointer form of any_cast gives null for an argument of another type instead of
      // throwing, so other routes are recorded and get an empty result.
      const auto* args = std::any_cast<ExcelImportArgs>(&argument);
      if (!args) co_return std::any();
      // A completion serves one opening, so each push starts a fresh one, and this must happen
      // before the page opens. The coroutine waits on its own copy, which shares the outcome with
      // `closed` but is not affected when a later push replaces that member.
      closed = Completion<std::any>();
      auto wait = closed;
      openImport(*args);
      co_return co_await wait.wait();
    };
    options.close = [] {};
    listPage = new WordListPage(&extra, std::move(options));
    ui.root.pack_start(*listPage, true, true);
    listPage->show();
    test::iterateUntil([&] { return listPage->state().dataLoaded(); }, 5s);
    settle();
    return *listPage;
  }

  void settle() { ui.settle(); }
  // Rows go by their number in the sheet, where the header is row 1, so the first word is row 2. A
  // widget of another type makes the cast throw, which fails the test.
  bool ticked(int row) { return dynamic_cast<Gtk::CheckButton&>(screen.named("e2e_excel_check_" + std::to_string(row))).get_active(); }
  std::vector<std::string> listSpells() {
    std::vector<std::string> out;
    for (const auto& w : listPage->state().words()) out.push_back(w->word->spell);
    return out;
  }

  test::PrefsHome prefs;
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window, {.mappedOnly = false}};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<ExcelEditableBookSource> source = std::make_shared<ExcelEditableBookSource>();
  // Each data row stands for one case. Row 2, apple, is already in the book; row 3, plum, is in
  // the library but not in the book; row 4, zorbing, is in neither; row 5, Apple, repeats row 2 in
  // another case; row 6 has Chinese where the spelling belongs and is invalid.
  std::string workbook = test::workbookOf({{"Word", "中文释义", "词性"},
                                           {"apple", "苹果", "n."},
                                           {"plum", "李子", "n."},
                                           {"zorbing", "滚球运动", "n."},
                                           {"Apple", "苹果树", "n."},
                                           {"苹果", "apple", ""}});
  std::any extra;
  WordListPage* listPage = nullptr;
  ImportFromExcelPage* importPage = nullptr;
  Completion<std::any> closed;
  std::vector<std::string> routes, chosen;
  int picks = 0, published = 0;
};

// Goes the whole way from the menu to the reloaded list. The steps build on each other: the ticks
// left by the preview and the mapping sheet decide what is imported, so a click added in between
// has to be undone before the import.
TEST_F(ImportFromExcelScreen, AWorkbookFromTheListsMenuIsPreviewedAdjustedImportedAndTheListReloads) {
  openList();
  EXPECT_EQ(listSpells(), (std::vector<std::string>{"apple", "pear"}));
  screen.click("e2e_word_list_menu");
  screen.click("e2e_menu_从 Excel 导入");
  ASSERT_TRUE(screen.settleWhen([&] { return importPage != nullptr; }, 10s));
  EXPECT_EQ(routes, std::vector<std::string>{"/import_from_excel"});

  // The start view, and the file handed in through the picker.
  ASSERT_TRUE(test::findWidget(ui.window, "e2e_excel_hint_card"));
  EXPECT_TRUE(ui.showsText("会自动识别这些列"));
  EXPECT_TRUE(ui.showsText("音标、例句、序号等列会自动忽略"));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_reselect"));
  ui.snapshot("import_from_excel_start.png");
  screen.click("e2e_excel_pick");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_preview") != nullptr; }, 10s));
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_file_name"), "我的词表.xlsx");
  // The six rows include the header; five hold words.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_file_meta"), "工作表「词表」 · 6 行");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_recognition"), "✓ 已识别：单词列 A 列 · 释义列 B 列 · 词性列 C 列");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_change_target"));
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_excel_reselect"));
  // Ready are plum and zorbing, rows 3 and 4. New is zorbing alone and is part of those two.
  // Existing is apple in row 2 and invalid is row 6. The repeat in row 5 is in none of these
  // counts and turns up later as merged.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_count_ready"), "2");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_count_new"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_count_existing"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_count_invalid"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_state_4"), "新词");
  EXPECT_EQ(test::colourOf(screen.named("e2e_excel_state_4")), "#10b981");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_state_2"), "已存在");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_state_5"), "重复");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_state_6"), "格式错误");
  EXPECT_FALSE(ticked(2));
  EXPECT_TRUE(ticked(3));
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_excel_import")).get_label(), "导入 2 个单词");

  // Taps: a chosen row goes out and back in; a repeat and a word of the book ignore them.
  screen.click("e2e_excel_row_3");
  EXPECT_FALSE(ticked(3));
  // With plum unticked, zorbing is the one left.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_selected"), "已选 1 个");
  screen.click("e2e_excel_row_3");
  screen.click("e2e_excel_row_5");
  screen.click("e2e_excel_row_2");
  EXPECT_TRUE(ticked(3));
  EXPECT_FALSE(ticked(5));
  EXPECT_FALSE(ticked(2));
  // The switch ticks the word of the book, and off again unticks it.
  screen.click("e2e_excel_update_switch");
  // Updating meanings gives the word of the book something to do, so apple joins plum and zorbing
  // and the button goes from 2 to 3. The switch is turned off again below, so that the import
  // leaves apple alone.
  EXPECT_TRUE(ticked(2));
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(screen.named("e2e_excel_import")).get_label(), "导入 3 个单词");
  screen.click("e2e_excel_update_switch");
  EXPECT_FALSE(ticked(2));
  ui.snapshot("import_from_excel_preview.png");

  // The mapping sheet: one list open at a time, then "应用" unchanged keeps the preview.
  const auto mappingBefore = importPage->state().mapping();
  screen.click("e2e_excel_adjust");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_mapping_sheet") != nullptr; }, 10s));
  EXPECT_EQ(test::labelText(ui.window, "e2e_mapping_value_spell"), "A 列 · Word");
  EXPECT_EQ(test::labelText(ui.window, "e2e_mapping_value_unit"), "未指定");
  EXPECT_TRUE(dynamic_cast<Gtk::Switch&>(screen.named("e2e_mapping_skip_header")).get_active());
  screen.click("e2e_mapping_field_spell");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_mapping_list_spell") != nullptr; }, 10s));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_mapping_option_spell_none")) << "the spelling has no 未指定";
  screen.click("e2e_mapping_field_unit");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_mapping_list_unit") != nullptr; }, 10s));
  // Opening the unit's list must have closed the spelling's.
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_mapping_list_spell"));
  EXPECT_LE(screen.named("e2e_mapping_list_unit").get_allocated_height(), ColumnMappingSheet::kMaxListHeight);
  ui.snapshot("import_from_excel_mapping_sheet.png");
  // The unit was 未指定 already, so this choice closes the list and leaves the mapping as it was.
  screen.click("e2e_mapping_option_unit_none");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_mapping_list_unit") == nullptr; }, 10s));
  screen.click("e2e_mapping_apply");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_mapping_sheet") == nullptr; }, 10s));
  EXPECT_EQ(importPage->state().mapping(), mappingBefore);
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_file_meta"), "工作表「词表」 · 6 行");
  // Applying an unchanged mapping must also keep the ticks, as the import below counts on rows 3
  // and 4.
  EXPECT_TRUE(ticked(3));
  EXPECT_TRUE(ticked(4));

  screen.click("e2e_excel_import");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_outcome") != nullptr; }, 10s));
  // Added are plum and zorbing, and created is zorbing, which the library lacked. Skipped is
  // apple, since the update switch is off; invalid is row 6 and merged is row 5. With no meanings
  // updated, that line is absent altogether.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_added"), "2");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_created"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_skipped"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_invalid"), "1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_merged"), "1");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_outcome_updated"));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_reselect"));
  EXPECT_EQ(published, 1);
  // The size is asserted first because the next line indexes the second item. Plum comes first and
  // zorbing second, in sheet order.
  ASSERT_EQ(source->imported.size(), 2u);
  EXPECT_EQ(source->imported[1].spell, "zorbing");
  ui.snapshot("import_from_excel_outcome.png");

  screen.click("e2e_excel_done");
  // Waits for both the page to close and the list to reload, as the reload runs after the close.
  // Two words from before and two imported make four.
  ASSERT_TRUE(screen.settleWhen([&] { return importPage == nullptr && listPage->state().words().size() == 4; }, 10s));
  EXPECT_EQ(listSpells(), (std::vector<std::string>{"apple", "pear", "plum", "zorbing"}));
  ui.snapshot("import_from_excel_list_after.png");
}

// A sheet of hundreds of rows: the preview's 300 rows come in over the frames after the first ones; a
// row far down, scrolled to with the wheel, takes a tap like the first; the outcome replaces them all.
TEST_F(ImportFromExcelScreen, AWorkbookOfHundredsOfRowsPreviewsItsFirstThreeHundredAndImportsAll) {
  workbook = test::workbookOf(test::numberedWordRows(320));
  // With a modifier given and no file, the page opens at the pick button and asks for no book. No
  // list page is open here, so nothing waits for the result.
  openImport(ExcelImportArgs{.file = std::nullopt, .modifier = source});
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_pick") != nullptr; }, 10s));
  screen.click("e2e_excel_pick");
  // Row 301 is the last one previewed, because the rows start at 2 and there are 300 of them.
  // Waiting for it means that the rows added over later frames are in as well.
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_row_301") != nullptr; },
                                10s * test::kSanitizerSlowdown));
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_excel_row_2"));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_row_302")) << "the preview stops at 300 rows";
  EXPECT_TRUE(ui.showsText("仅预览前 300 行，共 320 行；勾选与导入仍基于全部数据"));
  // The selection covers the whole sheet, so it is 320 although 300 rows are shown.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_selected"), "已选 320 个");

  auto& scroll = screen.named("e2e_excel_preview_scroll");
  auto& far = screen.named("e2e_excel_row_290");
  // True when the row lies wholly inside the scrolled area: its top at or below the upper edge and
  // its bottom at or above the lower one. A row partly cut off does not count, as a click at its
  // centre could miss.
  const auto inView = [&] {
    int x = 0, y = 0;
    return far.translate_coordinates(scroll, 0, 0, x, y) && y >= 0 &&
           y + far.get_allocated_height() <= scroll.get_allocated_height();
  };
  // Each notch is settled before the position is read again, or the row would be measured where it
  // was before the scroll. The limit of 400 ends the loop if the row never comes into view, and
  // the assertion after it then fails.
  for (int notch = 0; notch < 400 && !inView(); ++notch) {
    test::scrollOn(ui.window, scroll, GDK_SCROLL_DOWN);
    settle();
  }
  ASSERT_TRUE(inView());
  EXPECT_TRUE(ticked(290));
  screen.click("e2e_excel_row_290");
  EXPECT_FALSE(ticked(290));
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_selected"), "已选 319 个");

  screen.click("e2e_excel_import");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_outcome") != nullptr; },
                                10s * test::kSanitizerSlowdown));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_row_2")) << "the preview's rows are out of the window";
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_outcome_added"), "319");
  // Row 290 was unticked, so 319 of the 320 words arrive. `imported` gathers them over however
  // many slices were written, while `published` must still be one: a single notice for the whole
  // import.
  EXPECT_EQ(source->imported.size(), 319u);
  EXPECT_EQ(published, 1);
}

TEST_F(ImportFromExcelScreen, AnExternalFileOffersTheBooksAndCanChangeTheChoice) {
  // A file without a modifier is the case of a file opened from outside: the page knows what to
  // import but not where to, so it first offers the books.
  auto& page = openImport(ExcelImportArgs{.file = ExternalImportFile{.name = "外部词表.xlsx", .path = "/tmp/外部词表.xlsx"},
                                          .modifier = nullptr});
  settle();
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_targets_card") != nullptr; }, 10s));
  EXPECT_TRUE(ui.showsText("选择接收这个文件的词表"));
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_targets_file"), "外部词表.xlsx");
  EXPECT_TRUE(ui.showsText("7 词"));
  ui.snapshot("import_from_excel_targets.png");
  // Target 1 is 已掌握, the second book of importDeps(). Choosing it asks for that book's modifier
  // and reads the file, which gives the fixture's usual workbook, hence the same six rows.
  screen.click("e2e_excel_target_1");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_preview") != nullptr; }, 10s));
  // Exactly one name shows that offering the books asks for no modifier; that happens on the
  // choice.
  EXPECT_EQ(chosen, std::vector<std::string>{"已掌握"});
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_file_meta"), "导入到「已掌握」 · 工作表「词表」 · 6 行");
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_excel_reselect")) << "an external file is not chosen again";
  screen.click("e2e_excel_change_target");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_targets_card") != nullptr; }, 10s));
  // Going back to the books must also forget the earlier choice, so that the next import cannot
  // end up in 已掌握.
  EXPECT_EQ(page.state().chosenTarget(), std::nullopt);
  screen.click("e2e_excel_target_0");
  ASSERT_TRUE(screen.settleWhen([&] { return test::findWidget(ui.window, "e2e_excel_preview") != nullptr; }, 10s));
  // The preview is now headed with the second choice, and the file did not have to be opened again
  // from outside.
  EXPECT_EQ(test::labelText(ui.window, "e2e_excel_file_meta"), "导入到「生词本」 · 工作表「词表」 · 6 行");
}

}  // namespace
}  // namespace vokra
