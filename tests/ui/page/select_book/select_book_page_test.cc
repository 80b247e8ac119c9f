// The dictionary chooser over a small catalogue in a real database file, driven by clicks and typed
// keys: ticking books counts them in the bottom bar, a search without a match empties the tabs, the
// sort button names the stored order, a single sub-category shows no capsules, the guest's "生词本"
// can be managed but not deleted, and the painted book icons.
#include "app/page/select_book/select_book_page.h"

#include <gtest/gtest.h>

#include "app/db/tables/catalogue.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/widget/dict_book_icon.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
// Runs the dictionary chooser against a seeded database and checks what its widgets show and what
// lands in the tables. SetUp stores three groups, three shared books and the guest's own book;
// show() then builds the page from fixture-backed collaborators and waits for its tabs, so extra
// rows or a stored sort order must be in place before show() is called. Clicks and keys go through
// the window, and results are read back from labels, the page state or SQL. Two tests at the end
// need no database: they check how DictBookIcon picks its kind and paints it.
const DateTime kChooserT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class SelectBookScreen : public test::WordDomainTest {
 protected:
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
  // The expected tabs follow from these rows: tab 0 holds the guest's own books, tab 1 is g1 and
  // tab 2 is g2. g3 has g2 as its parent, so it becomes a capsule inside tab 2 and not a tab.
  void SetUp() override {
    WordDomainTest::SetUp();
    userId = "guest";
    wordBo = std::make_unique<WordBo>(sources);
    group("g1", "四级", 0);
    group("g2", "考研", 1);
    group("g3", "核心", 0, "g2");
    book("cet4", "四级词汇", "g1");
    book("ky1", "考研大纲", "g2");
    book("ky2", "考研核心", "g3");
    // Editable but not deletable, which is why its row offers the manage button and no delete
    // button.
    db->dicts().insert(Dict{.id = "raw", .isReady = true, .isShared = false, .name = "生词本", .wordCount = 0,
                            .ownerId = "guest", .visible = true, .editable = true, .deletable = false,
                            .createTime = kChooserT, .updateTime = kChooserT});
    // Puts the chooser's route on top of the router's first one, so that the back button has
    // something to pop.
    router.push("/select_book");
  }
  // The snapshot comes first, while the failed page is still on screen. The page must be gone
  // before the base class tears down, since its collaborators reach into db and wordBo; the short
  // settling lets work already queued run out in between.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    WordDomainTest::TearDown();
  }
  // Without a parent the group is a top-level one. The index orders it among its siblings, so g3
  // can have 0 as g1 does.
  void group(const std::string& id, const std::string& name, int index, std::optional<std::string> parent = {}) {
    db->dictGroups().insert(DictGroup{.id = id, .name = name, .parentId = parent, .displayIndex = index,
                                      .createTime = kChooserT, .updateTime = kChooserT});
  }
  // A shared book is placed in a group only by the link row inserted after it. The word count of
  // 1234 shows the thousands separator in the subtitle, "1,234 词".
  void book(const std::string& id, const std::string& name, const std::string& groupId) {
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = true, .name = name, .wordCount = 1234,
                            .ownerId = "15118", .visible = true, .createTime = kChooserT, .updateTime = kChooserT});
    db->groupAndDictLinks().insert(
        GroupAndDictLink{.groupId = groupId, .dictId = id, .createTime = kChooserT, .updateTime = kChooserT});
  }

  // Can be called again in the same test once the former page is discarded. The sort order is kept
  // in the fixture and not in the page, so a second page reads what the test or the first page
  // stored.
  SelectBookPage& show() {
    SelectBookPageState::Collaborators c{
        .database = [this] { return db; },
        .wordBo = wordBo.get(),
        .refreshLoggedInUser = []() -> Task<std::optional<User>> {
          // Has to be the id SetUp gives to userId and to the owner of "raw", or that book would
          // not be the user's own.
          User u;
          u.id = "guest";
          co_return u;
        },
        .storedSortOrder = [this] { return storedOrder; },
        .storeSortOrder = [this](std::string_view n) { storedOrder = std::string(n); },
        .toastError = [](const std::string&) {},
        .reportNetworkError = [](std::exception_ptr, const std::string&, bool) {},
        .withLoading = [](Task<void> step, std::string) -> Task<void> { co_await std::move(step); },
    };
    page = Gtk::make_managed<SelectBookPage>(SelectBookPageState::create(router, std::move(c)), router);
    ui.root.pack_start(*page, true, true);
    page->show();
    // Tests click tabs right after this returns, so the end of loading alone is not enough: the
    // tabs must be there too.
    test::iterateUntil([&] { return !page->state().loading() && !page->state().tabs().empty(); }, 5s);
    ui.settle();
    return *page;
  }
  std::string count() { return test::labelText(ui.window, "e2e_select_book_count"); }

  std::unique_ptr<WordBo> wordBo;
  // Declared before ui, so the window and whatever it still contains are destroyed while the
  // router is alive.
  AppRouter router;
  test::DialogTestWindow ui;
  // Initialised from ui.window, so it must stay below ui.
  test::ScreenDriver screen{ui.window};
  SelectBookPage* page = nullptr;
  // Empty means that nothing was ever stored; the page then names "最新优先" as its order.
  std::optional<std::string> storedOrder;
};

TEST_F(SelectBookScreen, TickingBooksCountsThemAndASingleSubCategoryHasNoCapsules) {
  show();
  // With nothing ticked the bar shows a prompt, not a count of 0.
  EXPECT_EQ(count(), "请勾选要学习的词书");
  screen.click("e2e_select_book_tab_1");  // 四级: one sub-category
  EXPECT_EQ(ui.find("e2e_select_book_capsules"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_select_book_subtitle"), "1,234 词");
  screen.click("e2e_select_book_row_cet4");
  EXPECT_EQ(count(), "已选择 1 本词书");
  screen.click("e2e_select_book_tab_2");  // 考研: 全部 and 核心
  EXPECT_NE(ui.find("e2e_select_book_capsules"), nullptr);
  // Capsule 0 is "全部", so 1 is g3, the group that ky2 is linked to.
  screen.click("e2e_select_book_capsule_1");
  screen.click("e2e_select_book_row_ky2");
  // The tick on cet4 in the other tab still counts: 1 + 1 = 2.
  EXPECT_EQ(count(), "已选择 2 本词书");
  EXPECT_NE(ui.find("e2e_select_book_selected"), nullptr);
  ui.snapshot("select-book-two-chosen.png");
}

TEST_F(SelectBookScreen, ASearchWithoutMatchShowsNoTabsAndTheClearButtonBringsThemBack) {
  show();
  test::clickOn(ui.window, screen.named("e2e_select_book_search"));
  test::typeKeys(ui.window, "zzz");
  ui.settle();
  EXPECT_EQ(page->state().searchText(), "zzz");
  EXPECT_NE(ui.find("e2e_select_book_no_tab"), nullptr);
  EXPECT_TRUE(ui.showsText("没有找到匹配的词书"));
  ui.snapshot("select-book-no-match.png");
  // One BackSpace for each typed letter, which leaves the field empty and the filter off.
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_select_book_no_tab"), nullptr);
  EXPECT_NE(ui.find("e2e_select_book_tab_2"), nullptr);
}

TEST_F(SelectBookScreen, TheSortButtonNamesTheStoredOrderAndItsMenuChecksIt) {
  show();
  EXPECT_EQ(screen.named("e2e_select_book_sort").get_tooltip_text(), "词书排序（当前：最新优先）");
  ui.discard(*page);
  page = nullptr;
  // The stored value is the name of the order; the menu entries carry the same name at the end of
  // their widget names.
  storedOrder = "nameAsc";
  show();
  EXPECT_EQ(screen.named("e2e_select_book_sort").get_tooltip_text(), "词书排序（当前：名称默认排序）");
  screen.click("e2e_select_book_sort");
  Gtk::Popover* menu = page->sortMenu();
  ASSERT_NE(menu, nullptr);
  Gtk::Widget* checked = test::findWidget(*menu, "e2e_select_book_sort_checked");
  ASSERT_NE(checked, nullptr);
  // The check mark has to sit inside the entry of the stored order, not merely somewhere in the
  // menu.
  EXPECT_TRUE(checked->is_ancestor(*test::findWidget(*menu, "e2e_select_book_sort_nameAsc")));
  ui.snapshot("select-book-sort-menu.png");
  test::clickOn(ui.window, *test::findWidget(*menu, "e2e_select_book_sort_oldestFirst"));
  ui.settle();
  EXPECT_EQ(storedOrder, "oldestFirst");
  EXPECT_EQ(screen.named("e2e_select_book_sort").get_tooltip_text(), "词书排序（当前：旧版优先）");
}

TEST_F(SelectBookScreen, TheGuestsNewWordsBookCanBeManagedButNotDeleted) {
  show();
  screen.click("e2e_select_book_tab_0");
  Gtk::Widget& row = screen.named("e2e_select_book_row_raw");
  EXPECT_NE(test::findWidget(row, "e2e_select_book_manage"), nullptr);
  EXPECT_EQ(test::findWidget(row, "e2e_select_book_manage")->get_tooltip_text(), "管理单词");
  EXPECT_EQ(test::findWidget(row, "e2e_select_book_delete"), nullptr);
  ui.snapshot("select-book-custom.png");

  screen.click("e2e_select_book_create");
  ASSERT_NE(ui.find("e2e_select_book_create_dialog"), nullptr);
  test::typeKeys(ui.window, "my");  // the field has the focus at once
  screen.click("e2e_select_book_create_confirm");
  // The guest starts with "raw" alone, so 2 means that the new book has been loaded into the
  // state.
  test::iterateUntil([&] { return page->state().customDicts().size() == 2; }, 5s);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_select_book_create_dialog"), nullptr);
  // Asks the table itself, so the book was stored and not just added to the page.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE owner_id = 'guest' AND name = 'my'"), "1");
}

TEST_F(SelectBookScreen, TypingKeepsTheShownRowsAndTheirTicks) {
  show();
  screen.click("e2e_select_book_tab_2");  // 考研: 全部 with both of its books
  screen.click("e2e_select_book_row_ky1");
  // Kept as a pointer: the later comparisons check widget identity, so a row rebuilt with the same
  // look would fail them.
  Gtk::Widget* ticked = ui.find("e2e_select_book_row_ky1");
  ASSERT_NE(ticked, nullptr);
  test::clickOn(ui.window, screen.named("e2e_select_book_search"));
  test::typeKeys(ui.window, "大纲");
  ui.settle();
  EXPECT_EQ(ui.find("e2e_select_book_row_ky1"), ticked) << "the same row, updated in place";
  // "大纲" is part of ky1's name "考研大纲" but not of ky2's "考研核心".
  EXPECT_EQ(ui.find("e2e_select_book_row_ky2"), nullptr);
  EXPECT_NE(test::findWidget(*ticked, "e2e_select_book_selected"), nullptr);
  // Two characters were typed, so two BackSpaces clear them, however many bytes each takes in
  // UTF-8.
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  test::pressKey(ui.window, GDK_KEY_BackSpace);
  ui.settle();
  screen.click("e2e_select_book_tab_2");  // the tab bar starts again on its first tab when its tabs change
  EXPECT_EQ(ui.find("e2e_select_book_row_ky1"), ticked);
  EXPECT_NE(ui.find("e2e_select_book_row_ky2"), nullptr) << "the hidden row is shown again";
  screen.click("e2e_select_book_row_ky1");
  EXPECT_EQ(ui.find("e2e_select_book_row_ky1"), ticked);
  EXPECT_EQ(test::findWidget(*ticked, "e2e_select_book_selected"), nullptr);
  EXPECT_EQ(count(), "请勾选要学习的词书");
}

TEST_F(SelectBookScreen, ThirtyOwnBooksOpenTheLimitDialogInsteadOfTheNameField) {
  // Inserted before show(), as the page loads its books then. With "raw" the guest owns 31, so the
  // limit of 30 is reached whether or not "raw" counts.
  for (int i = 0; i < 30; ++i) {
    db->dicts().insert(Dict{.id = "own" + std::to_string(i), .isReady = true, .isShared = false,
                            .name = "书" + std::to_string(i), .wordCount = 0, .ownerId = "guest", .visible = true,
                            .editable = true, .createTime = kChooserT, .updateTime = kChooserT});
  }
  show();
  screen.click("e2e_select_book_tab_0");
  screen.click("e2e_select_book_create");
  ASSERT_NE(ui.find("e2e_select_book_limit_dialog"), nullptr);
  EXPECT_EQ(ui.find("e2e_select_book_create_dialog"), nullptr);
  EXPECT_TRUE(ui.showsText("自定义词书数量已达上限"));
  EXPECT_TRUE(ui.showsText("最多可以创建 30 本自定义词书，请先在「自定义」里删除不再使用的词书。"));
  screen.click("e2e_select_book_limit_ok");
  EXPECT_EQ(ui.find("e2e_select_book_limit_dialog"), nullptr);
}

TEST_F(SelectBookScreen, BackLeavesWithoutSaving) {
  show();
  screen.click("e2e_select_book_tab_1");
  screen.click("e2e_select_book_row_cet4");
  screen.click("e2e_select_book_back");
  // SetUp's push made the stack two deep; the back button pops one.
  EXPECT_EQ(router.stack().size(), 1u);
  // cet4 was ticked, yet no row may appear: ticks are not written on the way out by the back
  // button.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_dicts"), "0");
}

TEST(DictBookIconTable, KindsFromEditableNameAndOwner) {
  struct Case {
    const char* name;
    std::optional<bool> editable;
    std::string book;
    std::optional<std::string> owner;
    DictBookType type;
  };
  // The rows pin the precedence. The two special names win over the flag and the owner given with
  // them, an editable flag of true wins over the system owner, and with neither flag nor owner the
  // book counts as read-only.
  const Case cases[] = {
      {"生词本 not editable", false, "生词本", "15118", DictBookType::rawBook},
      {"已掌握 owned by anyone", std::nullopt, "已掌握", "someone", DictBookType::masteredBook},
      {"system owner", std::nullopt, "四级", "15118", DictBookType::systemReadOnly},
      {"another owner", std::nullopt, "四级", "someone", DictBookType::customEditable},
      {"no owner, no flag", std::nullopt, "四级", std::nullopt, DictBookType::systemReadOnly},
      {"editable flag", true, "四级", "15118", DictBookType::customEditable},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(DictBookIcon::resolveType(k.editable, k.book, k.owner), k.type);
  }
}

TEST(DictBookIconPaint, FourKindsAt24Pixels) {
  test::DialogTestWindow ui;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  std::vector<DictBookIcon*> icons;
  // The checks below index icons in this order: 0 system, 1 custom, 2 new words, 3 mastered.
  for (DictBookType t : {DictBookType::systemReadOnly, DictBookType::customEditable, DictBookType::rawBook,
                         DictBookType::masteredBook}) {
    icons.push_back(Gtk::make_managed<DictBookIcon>(t, 24));
    row->pack_start(*icons.back(), false, false);
  }
  ui.root.pack_start(*row, false, false);
  row->show_all();
  ui.settle();
  EXPECT_EQ(icons[3]->iconColor().argb, 0xFF10B981u);
  EXPECT_EQ(icons[0]->iconColor().argb, currentPalette().primary.argb);
  // A colour passed in replaces the one the kind would choose, here the green of a mastered book.
  EXPECT_EQ(DictBookIcon(DictBookType::masteredBook, 24, Color(0xFF112233)).iconColor().argb, 0xFF112233u);
  // The cover's lower part at (6, 18) of the 24 grid is spine-darkened; (12, 18) is the cover colour.
  const unsigned cover = test::pixelAt(*icons[0], 12, 18);
  // pixelAt gives a colour without alpha, so the top byte is masked off before comparing.
  EXPECT_EQ(cover, currentPalette().primary.argb & 0xFFFFFFu);
  EXPECT_EQ(test::pixelAt(*icons[2], 15, 4), 0xF59E0Bu) << "the new-words book's ribbon";
  EXPECT_EQ(test::pixelAt(*icons[3], 12, 18), 0x10B981u);
  // Four icons and three gaps: 4 × 24 + 3 × 8 = 120 wide. Each starts 24 + 8 = 32 after the last,
  // at 0, 32, 64 and 96.
  auto cairoSurface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 4 * 24 + 3 * 8, 24);
  auto cr = Cairo::Context::create(cairoSurface);
  for (int i = 0; i < 4; ++i) {
    // Without save and restore the translations would add up to 0, 32, 96 and 192, and the last
    // icon would fall off the surface.
    cr->save();
    cr->translate(i * 32, 0);
    DictBookIcon::paint(cr, icons[i]->type(), 24, icons[i]->iconColor());
    cr->restore();
  }
  // The picture is for looking at; no check reads it.
  cairoSurface->write_to_png(std::string(VOKRA_BUNDLE_DIR) + "/../tests/dict-book-icons-24.png");
}

}  // namespace
}  // namespace vokra
