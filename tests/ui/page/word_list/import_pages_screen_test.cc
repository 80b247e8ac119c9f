// The two import screens as a learner reaches them: their own book opened as a list on a real database
// file, "更多" and the import entry clicked, the screen shown by the router, text typed or a book
// picked with real keys and clicks, the import run, and the list back with the new words after the
// screen closed with true.

#include <array>

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "app/api/dict_res/dict_res.h"
#include "app/api/result.h"
#include "app/global.h"
#include "app/page/word_list/import_from_book_page.h"
#include "app/page/word_list/import_from_scan_page.h"
#include "app/page/word_list/word_list_page.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/list/indexed_list_view.h"
#include "app/widget/router/router_view.h"
#include "tests/support/generated_book.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Fixture that puts the real list page and both import pages into a RouterView over the test
// database, signed in as learner L. Tests call openOwnBook first, then drive the screens through
// `screen` and check the outcome in toasts, in the list's state and in SQL.
class ImportPagesScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // With animations off the screens come to rest quickly and snapshots stay steady. The setting
    // belongs to the whole process, so TearDown turns it back on.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    runUntilComplete(db->connection());
    const DateTime t0 = DateTime::local(2026, 3, 1, 10, 0);
    db->users().insert(User{.id = "L", .userName = "L", .createTime = t0, .updateTime = t0});
    for (const char* w : {"apple", "banana", "cherry"}) {
      addWord(std::string("w_") + w, w);
      addMeaning(std::string("m_") + w, std::string("w_") + w, "0", "n.", std::string("释义 ") + w);
    }
    // The list under test is "mine", owned by L, made editable by the update below, and starting
    // with apple alone. "core" holds all three words, so importing it meets one word already
    // present and two new ones. "private" belongs to X and must not be offered to L.
    addBook("mine", std::nullopt, "L", "My Words");
    db->dicts().update(DictsCompanion{.editable = true}, R"("id" = ?)", {std::string("mine")});
    addBookWord("mine", "w_apple");
    addBook("core", std::nullopt, "15118", "Core Words");
    addBookWord("core", "w_apple", 1);
    addBookWord("core", "w_banana", 2);
    addBookWord("core", "w_cherry", 3);
    addBook("private", std::nullopt, "X", "Other Private");
    addBookWord("private", "w_banana");
    // The learner is set in three places, the fixture's own id, the global id and the global user
    // record, and they must all name the "L" inserted above.
    userId = "L";
    Global::currentUserId = "L";
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    // WordBo and ToastUtil are process-wide. These instances replace them until TearDown installs
    // nullptr, and `toasts` keeps the shown texts for the tests to read.
    WordBo::install(std::make_shared<WordBo>(sources));
    ToastUtil::install(toasts);

    registerImportFromScanPage();
    registerImportFromBookPage();
    // The builder stores the page in `list` so that tests can read its state. Since it captures
    // `this`, TearDown has to replace it before the fixture is destroyed.
    ScreenRegistry::registerScreen("/word_list", [this](const RoutePage& page) -> Gtk::Widget* {
      WordListPageOptions options;
      // The page's outside effects are stubbed: navigation through this hook, audio and sound
      // prefetching do nothing, the book counts as editable and the guide as already shown, so
      // that none of them disturbs the clicks.
      options.deps.go = [](const std::string&, std::any) {};
      options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return true; };
      options.deps.stopAudioSession = []() -> Task<void> { co_return; };
      options.deps.playWordSound = [](const WordVo&) {};
      options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
      options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
      options.deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
      list = Gtk::make_managed<WordListPage>(&page.extra, std::move(options));
      list->show();
      return list;
    });
    // The router is put on a neutral location before the view is built, so a location left by an
    // earlier test is not what the view starts from.
    goRouter().go("/test");
    view = std::make_unique<RouterView>(goRouter());
    ui.root.pack_start(*view, true, true);
    view->show();
    DialogService::setHost(view.get(), &goRouter());
  }
  // The order matters: the snapshot needs the failed screen still standing, the dialog host must
  // let go of the view before the view is destroyed, and the router leaves the list so that the
  // task begun in openOwnBook can end while the fixture is alive. The base class is torn down
  // last.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string("import_pages_") + name() + "-failed.png");
    DialogService::setHost(nullptr, nullptr);
    goRouter().go("/test");
    test::settleWithin(50ms);
    ui.discard(*view);
    view.reset();
    // An empty builder overwrites each registration. The one for "/word_list" holds a pointer to
    // this fixture and must not outlive it.
    for (const char* l : {"/word_list", "/import_from_scan", "/import_from_book"}) ScreenRegistry::registerScreen(l, {});
    test::settleWithin(50ms);
    ToastUtil::install(nullptr);
    WordBo::install(nullptr);
    Global::loggedInUser.reset();
    Global::currentUserId.reset();
    Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
    WordDomainTest::TearDown();
  }
  static std::string name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Opens "mine" and leaves its menu open, ready for a click on an import entry. The task is
  // started but not awaited, because it ends when the list closes; the wait below watches the
  // location and the loaded state instead.
  void openOwnBook() {
    engine::startTask(toDictWordsListPage("mine", true, &goRouter(),
                                          {.database = [this] { return db; },
                                           .fetchDictInfo = [](std::string) -> Task<Result<DictDto>> {
                                             // The remote lookup answers with a failure saying
                                             // that the book does not exist, so the list has to
                                             // open from the local database.
                                             co_return Result<DictDto>("404", "词书不存在", false);
                                           }}),
                      [this](std::exception_ptr) { opened = true; });
    test::iterateUntil([&] { return goRouter().currentLocation() == "/word_list" && list && list->state().dataLoaded(); }, 10s);
    ASSERT_TRUE(list && list->state().dataLoaded());
    screen.settle();
    // Holds for every test that calls this, so extra words for "mine" have to be added after the
    // call, as the large-book test does.
    EXPECT_EQ(spellings(), Strings{"apple"});
    // The menu and its import entry, by pointer.
    screen.click("e2e_word_list_menu");
  }
  // Reads the spellings in row order from the page's state, not from drawn widgets, so rows
  // scrolled out of view count too. `list` must already be set.
  Strings spellings() {
    Strings out;
    for (const auto& row : list->state().words()) out.push_back(row->word->spell);
    return out;
  }

  // `screen` refers to `ui.window`, so `ui` has to be declared before it. Its rest condition reads
  // `view`, which exists between SetUp and the reset in TearDown; `screen` may be used only in
  // that span.
  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !view->transitionRunning(); }}};
  std::unique_ptr<RouterView> view;
  // Not owned here: the page is a managed widget that belongs to its container. Null until the
  // router first builds the list, which is why openOwnBook tests it before use.
  WordListPage* list = nullptr;
  // The opening ends when the list leaves the stack, in TearDown at the latest, before the fixture goes.
  bool opened = false;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
};

// Follows four typed words to the end: apple, banana and cherry are known, zorb is not. Three are
// imported, of which apple is already in the book, so two are added and the list grows from one
// row to three.
TEST_F(ImportPagesScreen, TypedTextIsImportedAndTheListShowsTheNewWords) {
  openOwnBook();
  screen.click("e2e_menu_扫描导入");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/import_from_scan"; }, 10s));
  screen.settle();
  ASSERT_TRUE(test::findWidget(ui.window, "e2e_scan_camera"));
  ui.snapshot("import_from_scan_entry.png");

  // No camera on this desktop.
  screen.click("e2e_scan_camera");
  // The expected text says that taking the photo failed and permissions should be checked. The
  // whole list is compared, so a second error toast would fail the test too.
  ASSERT_TRUE(test::waitFor([&] { return !toasts->texts(ToastType::error).empty(); }, 10s));
  EXPECT_EQ(toasts->texts(ToastType::error), Strings{"拍照失败，请检查相关权限"});

  screen.click("e2e_scan_manual");
  auto* field = test::findWidget(ui.window, "e2e_scan_text");
  ASSERT_TRUE(field);
  EXPECT_TRUE(test::holdsFocus(ui.window, *field)) << "the field takes the focus";
  // The capital A, the comma and the plain spaces are deliberate input: all three known words must
  // still be found, as the count of 3 below shows.
  test::typeKeys(ui.window, "Apple banana, cherry zorb");
  screen.click("e2e_scan_extract");
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_scan_chip_zorb") != nullptr; }, 10s));
  screen.settle();
  // The labels read "importable 3/3", "unrecognised 1" and "import the 3 selected words". Apple
  // counts as importable here although the book has it; the split into new and present words shows
  // up in the closing toast.
  EXPECT_EQ(test::labelText(ui.window, "e2e_scan_importable"), "可导入 3/3");
  EXPECT_EQ(test::labelText(ui.window, "e2e_scan_invalid"), "未识别 1");
  EXPECT_EQ(test::labelText(ui.window, "e2e_scan_import_label"), "导入选中的 3 个单词");
  ui.snapshot("import_from_scan_chips.png");

  // A tap on the unknown word removes it; apple is in the book already.
  screen.click("e2e_scan_chip_zorb");
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_scan_chip_zorb") == nullptr; }, 10s));
  screen.click("e2e_scan_import");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/word_list"; }, 10s));
  const auto info = toasts->texts(ToastType::info);
  ASSERT_FALSE(info.empty());
  // The summary reads: 2 imported, 1 already in the book. The last info toast is taken, so earlier
  // ones do not matter.
  EXPECT_EQ(info.back(), "本次处理完成：\n• 成功导入: 2 个\n• 已在词书中: 1 个");
  // The location changes back before the list has necessarily reloaded, hence a second wait on the
  // number of rows.
  ASSERT_TRUE(test::waitFor([&] { return spellings().size() == 3; }, 10s)) << "the list reloads after true";
  screen.settle();
  EXPECT_EQ(spellings(), (Strings{"apple", "banana", "cherry"}));
  // One row from SetUp plus two new ones gives 3; a count of 4 would mean that apple was stored
  // twice.
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'mine'"), "3");
}

// The widget as drawn now, pixel by pixel.
std::vector<unsigned char> pixelsOf(Gtk::Widget& w) {
  // At least one pixel each way, so that a widget without a size still yields a surface with bytes
  // to copy.
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, w.get_allocated_width()),
                                             std::max(1, w.get_allocated_height()));
  {
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(w.gobj()), cr->cobj());
  }
  // Cairo requires a flush before the surface's memory is read directly. The bytes are then copied
  // into the vector, because the memory goes away with the surface.
  surface->flush();
  const unsigned char* data = surface->get_data();
  return {data, data + surface->get_stride() * surface->get_height()};
}

// The widget's rectangle in the window: x, y, right, bottom.
std::array<int, 4> rectIn(Gtk::Widget& w, Gtk::Window& window) {
  int x = 0, y = 0;
  // Maps the widget's own origin into window coordinates. Right and bottom are one past the last
  // pixel: a widget 80 wide at x = 100 gives 180.
  w.translate_coordinates(window, 0, 0, x, y);
  return {x, y, x + w.get_allocated_width(), y + w.get_allocated_height()};
}

// The colour of a button's own fill: an eighth of the way in, beside its centred face.
unsigned centreColour(Gtk::Widget& w, Gtk::Window& window) {
  const auto r = rectIn(w, window);
  // For a button spanning x 100 to 180 and y 20 to 60 this reads the pixel at (110, 40): halfway
  // down, but well left of the label, whose glyphs would otherwise be sampled in place of the
  // fill.
  return test::pixelAt(window, r[0] + (r[2] - r[0]) / 8, (r[1] + r[3]) / 2);
}

TEST_F(ImportPagesScreen, OnA1280By720WindowTheScanImportButtonShowsWholeAndLooksDisabledWithNothingChosen) {
  // Resized before the first screen opens, so the pages are laid out for this size from the start.
  ui.window.resize(1280, 720);
  openOwnBook();
  // With nothing chosen the import button looks disabled, not like the enabled one.
  screen.click("e2e_menu_扫描导入");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/import_from_scan"; }, 10s));
  screen.settle();
  screen.click("e2e_scan_manual");
  test::typeKeys(ui.window, "banana cherry");
  screen.click("e2e_scan_extract");
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_scan_chip_cherry") != nullptr; }, 10s));
  screen.settle();
  auto* import = test::findWidget(ui.window, "e2e_scan_import");
  ASSERT_TRUE(import && import->is_sensitive());
  // Sampled while both words are chosen; the same button is sampled again after the choice is
  // cleared, so the two colours differ by state alone.
  const unsigned enabled = centreColour(*import, ui.window);
  screen.click("e2e_scan_toggle_all");  // 取消全选
  // Waits for "import the 0 selected words" and then settles, so that the second colour is read
  // after the button has been redrawn.
  ASSERT_TRUE(test::waitFor([&] { return test::labelText(ui.window, "e2e_scan_import_label") == "导入选中的 0 个单词"; }, 10s));
  screen.settle();
  ui.snapshot("import_from_scan_none_chosen.png");
  EXPECT_FALSE(import->is_sensitive());
  const unsigned disabled = centreColour(*import, ui.window);
  // Takes the largest gap among the three channels, not their sum: gaps of 109, 74 and 12 give
  // 109, which passes the limit of 40. The casts to int let a difference go negative before
  // std::abs.
  int apart = 0;
  for (int shift : {16, 8, 0})
    apart = std::max(apart, std::abs(static_cast<int>(test::colourChannel(enabled, shift)) -
                                     static_cast<int>(test::colourChannel(disabled, shift))));
  EXPECT_GT(apart, 40) << std::hex << enabled << " vs " << disabled;
  const auto r = rectIn(*import, ui.window);
  EXPECT_LE(r[3], ui.window.get_allocated_height()) << "whole in the window";
}

// Imports from "core", which shares apple with the list's book. Apple starts unticked, cherry is
// unticked by hand, and banana alone is added, so the list ends with two rows.
TEST_F(ImportPagesScreen, APickedBookIsImportedAndTheListShowsTheNewWords) {
  openOwnBook();
  screen.click("e2e_menu_从词书导入");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/import_from_book"; }, 10s));
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_book_sheet") != nullptr; }, 10s)) << "the picker opens by itself";
  screen.settle();
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_book_pick_core"));
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_book_pick_mine"));
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_book_pick_private")) << "another learner's own book";
  ui.snapshot("import_from_book_sheet.png");

  // The window gets the keyboard focus but no field is clicked, so the picker's search has to
  // receive the keys by itself. The leading spaces and capitals must not keep "Core Words" from
  // matching.
  test::focusWindow(ui.window);
  test::typeKeys(ui.window, "  CORE");
  screen.settle();
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_book_pick_mine"));
  screen.click("e2e_book_pick_core");
  // Cherry is the last word of the book, so once its check box exists the word list has been
  // filled.
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_book_check_w_cherry") != nullptr; }, 10s));
  screen.settle();
  EXPECT_EQ(test::findWidget(ui.window, "e2e_book_sheet"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_book_selector_name"), "Core Words");
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_book_tag_w_apple")) << "apple is in the list's book";
  EXPECT_FALSE(test::findWidget(ui.window, "e2e_book_tag_w_banana"));
  auto* appleCheck = dynamic_cast<Gtk::CheckButton*>(test::findWidget(ui.window, "e2e_book_check_w_apple"));
  ASSERT_TRUE(appleCheck);
  EXPECT_FALSE(appleCheck->get_active());
  ui.snapshot("import_from_book_words.png");
  // "全选" stands inside the window, what it draws too.
  auto* toggle = test::findWidget(ui.window, "e2e_book_toggle_all");
  ASSERT_TRUE(toggle);
  const auto at = rectIn(*toggle, ui.window);
  const Gtk::Allocation own = toggle->get_allocation(), drawn = toggle->get_clip();
  // Allocation and clip share one coordinate space, so their difference is how far the drawing
  // reaches past the widget. With the widget at 900 in the window, its allocation at 500 and its
  // clip at 497, drawing starts at 897; a clip 86 wide then ends at 983.
  EXPECT_GE(at[0] + drawn.get_x() - own.get_x(), 0);
  EXPECT_GE(at[1] + drawn.get_y() - own.get_y(), 0);
  EXPECT_LE(at[0] + drawn.get_x() - own.get_x() + drawn.get_width(), ui.window.get_allocated_width());
  EXPECT_LE(at[2] + 8, ui.window.get_allocated_width()) << "with the bar's margin beside it";
  EXPECT_EQ(test::labelText(ui.window, "e2e_book_toggle_all_text"), "全选");
  EXPECT_EQ(test::colourOf(*test::findWidget(ui.window, "e2e_book_toggle_all_text")), "#ffffff") << "white on the bar";

  // Unticking cherry by a click leaves banana.
  screen.click("e2e_book_check_w_cherry");
  auto* import = dynamic_cast<Gtk::Button*>(test::findWidget(ui.window, "e2e_book_import"));
  ASSERT_TRUE(import);
  // Three words, less apple, which starts unticked, and cherry, just unticked, leave 1 selected.
  EXPECT_EQ(import->get_label(), "导入选中 (1)");
  screen.click("e2e_book_import");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/word_list"; }, 10s));
  EXPECT_EQ(toasts->texts(ToastType::info).back(), "成功导入 1 个单词");
  EXPECT_EQ(DialogService::openDialogCount(), 0) << "the busy dialog is closed";
  ASSERT_TRUE(test::waitFor([&] { return spellings().size() == 2; }, 10s)) << "the list reloads after true";
  EXPECT_EQ(spellings(), (Strings{"apple", "banana"}));
}

// A book of thousands of words: the list builds only the rows near the view, the wheel brings later
// ones, and the import goes in slices with frames drawn between them under a turning spinner, every
// ticked word landing in the list's book.
TEST_F(ImportPagesScreen, ABookOfThousandsOfWordsListsAtOnceAndImportsUnderATurningSpinner) {
  constexpr int kWords = 6000;  // batches of at most 2,000: frames between them
  // The returned ids follow the book's order, so ids[n] is used below as the word shown in row n.
  const auto ids = test::generateBook(*db, {.id = "big", .name = "Big Book", .count = kWords});
  openOwnBook();
  // Two of its words are in the list's book already.
  addBookWord("mine", ids[10], 2);
  addBookWord("mine", ids[2000], 3);
  screen.click("e2e_menu_从词书导入");
  ASSERT_TRUE(test::waitFor([] { return goRouter().currentLocation() == "/import_from_book"; }, 10s));
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_book_pick_big") != nullptr; }, 10s));
  screen.settle();
  const auto picked = std::chrono::steady_clock::now();
  screen.click("e2e_book_pick_big");
  ASSERT_TRUE(test::waitFor([&] { return test::findWidget(ui.window, "e2e_book_check_" + ids[0]) != nullptr; }, 10s));
  // The time is printed for information and not asserted, so a slow machine does not fail here;
  // the 10 s wait above is the limit.
  std::cout << "[ timing ] " << kWords << " words listed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - picked).count()
            << " ms after the pick (a click and its settling included)\n";
  screen.settle();
  auto* page = dynamic_cast<ImportFromBookPage*>(test::findWidget(ui.window, "e2e_import_from_book_page"));
  auto* rows = dynamic_cast<IndexedListView*>(test::findWidget(ui.window, "e2e_book_words"));
  ASSERT_TRUE(page && rows);
  auto& state = page->state();
  ASSERT_EQ(state.words().size(), static_cast<std::size_t>(kWords));
  EXPECT_EQ(rows->rowCount(), kWords);
  EXPECT_LT(rows->realisedCount(), 40) << "only the rows near the view are built";
  // 6,000 less the two words already in "mine" is 5,998. The one at index 2000 has no built row,
  // so this count is what shows that unbuilt rows are marked as well.
  EXPECT_EQ(state.selectedCount(), static_cast<std::size_t>(kWords - 2));
  EXPECT_TRUE(test::findWidget(ui.window, "e2e_book_tag_" + ids[10])) << "a word of the list's book is marked";
  auto* marked = dynamic_cast<Gtk::CheckButton*>(test::findWidget(ui.window, "e2e_book_check_" + ids[10]));
  ASSERT_TRUE(marked);
  EXPECT_FALSE(marked->get_active());

  // The wheel brings later rows, and still builds only those near the view.
  for (int i = 0; i < 8; ++i) test::scrollOn(ui.window, *rows, GDK_SCROLL_DOWN);
  screen.settle();
  EXPECT_FALSE(rows->isRealised(0));
  EXPECT_LT(rows->realisedCount(), 40);
  // Looks for a row whose start lies well inside the view, away from its edges, so that the click
  // can land on it. An index above 12 also rules out row 10, which is already unticked, so the
  // click takes a tick away. -1 means no such row.
  int later = -1;
  for (const auto& r : rows->visibleRows())
    if (r.index > 12 && r.leadingEdge > 0.2 && r.leadingEdge < 0.7) {
      later = r.index;
      break;
    }
  ASSERT_GE(later, 0) << "a row past the first screen is in view";
  screen.click("e2e_book_check_" + ids[later]);
  EXPECT_FALSE(state.isSelected(ids[later]));
  auto* import = dynamic_cast<Gtk::Button*>(test::findWidget(ui.window, "e2e_book_import"));
  ASSERT_TRUE(import);
  // 5,998 less the row just unticked is 5,997, the total that the progress and result checks below
  // rely on.
  EXPECT_EQ(import->get_label(), "导入选中 (5997)");

  // Every frame painted while the import runs: how far it was, and the spinner as drawn.
  struct Frame {
    std::size_t done;
    bool spinning;
    std::vector<unsigned char> spinner;
  };
  std::vector<Frame> frames;
  // Paints outside the import are skipped. The spinner is looked up again at each paint, because
  // it need not exist when the hook is connected.
  std::function<void()> onPaint = [&] {
    if (!state.isImporting()) return;
    auto* spinner = dynamic_cast<Gtk::Spinner*>(test::findWidget(ui.window, "e2e_book_import_busy"));
    Frame f{state.importDone(), spinner && spinner->get_mapped() && spinner->property_active().get_value(), {}};
    if (spinner) f.spinner = pixelsOf(*spinner);
    frames.push_back(std::move(f));
  };
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(ui.window.gobj()));
  ASSERT_TRUE(clock);
  // The unary plus turns the captureless lambda into the plain function pointer that the C signal
  // needs; `onPaint` travels as user data by address. It therefore has to stay alive until the
  // handler is disconnected.
  const gulong hook = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer fn) {
                                         (*static_cast<std::function<void()>*>(fn))();
                                       }),
                                       &onPaint);
  // The spinner turns only with the toolkit's animations on.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
  const auto started = std::chrono::steady_clock::now();
  screen.click("e2e_book_import");
  // The result is kept and asserted only after the hook is removed and animations are off again.
  // Asserting here would leave the test early with a handler pointing at a dead local.
  const bool back = test::waitFor([] { return goRouter().currentLocation() == "/word_list"; }, 60s);
  g_signal_handler_disconnect(clock, hook);
  Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  ASSERT_TRUE(back);
  std::cout << "[ timing ] 5997 words imported in about "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
            << " ms (the click's settling included), " << frames.size() << " frames drawn meanwhile\n";

  std::vector<const Frame*> between;  // frames drawn with part of the words in
  // Paints at 0 and at the full 5,997 are left out, as they would also occur if the whole import
  // ran in one blocking step.
  for (const auto& f : frames)
    if (f.done > 0 && f.done < 5997) between.push_back(&f);
  ASSERT_GE(between.size(), 3u) << "frames are drawn between the import's slices";
  // Sets keep distinct values: `stages` the progress counts seen, `looks` the spinner pictures.
  // Steps of a full 2,000 would give just 2,000 and 4,000 in between, so three stages call for
  // finer progress than that.
  std::set<std::size_t> stages;
  std::set<std::vector<unsigned char>> looks;
  for (const Frame* f : between) {
    EXPECT_TRUE(f->spinning) << "at " << f->done;
    stages.insert(f->done);
    looks.insert(f->spinner);
  }
  EXPECT_GE(stages.size(), 3u) << "the import goes on between frames";
  EXPECT_GE(looks.size(), 2u) << "the spinner is drawn turning";

  EXPECT_EQ(toasts->texts(ToastType::info).back(), "成功导入 5997 个单词");
  EXPECT_EQ(DialogService::openDialogCount(), 0) << "the busy dialog is closed";
  // Two generated words added by hand plus 5,997 imported make 5,999; apple's id does not match
  // the pattern.
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'mine' AND word_id LIKE 'gw%'"), "5999");
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'mine' AND word_id = '" + ids[later] + "'"), "0")
      << "the unticked word stays out";
  // The count stored with the book has to agree with its rows: 5,999 generated words and apple
  // make 6,000.
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'mine'"), "6000");
}

}  // namespace
}  // namespace vokra
