// The list of the book that ships in the prepopulated database, opened through the book opener on that
// very file for a logged-in learner: the title, the count and the rows as drawn, the first opening's
// bookmark in book_marks, real clicks on the position pill that page the last rows in from the file,
// a clicked row saved as the bookmark, and the back arrow that completes the opening.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/api/dict_res/dict_res.h"
#include "app/api/result.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/page/word_list/widgets/word_list_row.h"
#include "app/page/word_list/word_list_page.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/widget/list/indexed_list_view.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;

const DateTime kSampleT0 = DateTime::local(2026, 3, 1, 10, 0);

class SampleBookScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // The file a first start puts in place, instead of the empty one the fixture made.
    db.reset();
    MyDatabase::closeDatabase();
    for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(path() + side);
    runUntilComplete(MyDatabase::initPrepopulatedDb(assetPath()));
    db = MyDatabase::instance();
    c = runUntilComplete(db->connection());

    db->users().insert(User{.id = "L", .userName = "L", .createTime = kSampleT0, .updateTime = kSampleT0});
    addBook("rawL", std::nullopt, "L", "生词本");
    addBook("masteredL", std::nullopt, "L", "已掌握");
    userId = "L";
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    WordBo::install(std::make_shared<WordBo>(sources));
    UserDataSyncHook::install([this] { ++syncs; });
    bookId = scalar("SELECT id FROM dicts WHERE owner_id = '15118'");
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    delete page;
    page = nullptr;
    while (router.canPop()) router.pop();
    test::settleWithin(50ms);
    UserDataSyncHook::install({});
    WordBo::install(nullptr);
    Global::loggedInUser.reset();
    WordDomainTest::TearDown();
  }

  // Opens the book as the book chooser does and shows the page the opener pushed.
  WordListPage& openSampleBook() {
    router.push("/desk");
    engine::startTask(toDictWordsListPage(bookId, true, &router,
                                          {.database = [this] { return db; },
                                           .fetchDictInfo = [](std::string) -> Task<Result<DictDto>> {
                                             ADD_FAILURE() << "a local book is not fetched";
                                             co_return Result<DictDto>("404", "词书不存在", false);
                                           }}),
                      [this](std::exception_ptr) { opened = true; });
    test::iterateUntil([&] { return router.currentLocation() == "/word_list"; }, 5s);
    EXPECT_EQ(router.currentLocation(), "/word_list");
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    // A learner who has dismissed the first-use guide: it would cover the list.
    options.deps.guideShownOnDevice = []() -> Task<bool> { co_return true; };
    options.close = [this] { router.pop(); };
    page = new WordListPage(&router.top().extra, std::move(options));
    ui.root.pack_start(*page, true, true);
    page->show();
    test::iterateUntil([&] { return page->state().dataLoaded(); }, 5s);
    screen.settle();
    return *page;
  }
  WordListRow* shownRow(int index) {
    for (const auto& r : page->listView().visibleRows())
      if (r.index == index) return dynamic_cast<WordListRow*>(page->listView().rowWidget(index));
    return nullptr;
  }
  static std::string meaningOf(Gtk::Widget& row) {
    auto* view = dynamic_cast<MeaningRunsView*>(test::findWidget(row, "e2e_word_meaning"));
    if (!view) return "(none)";
    std::string out;
    for (const auto& run : view->runs()) out += run.text;
    return out;
  }

  test::DialogTestWindow ui;
  test::ScreenDriver screen{ui.window,
                            {.mappedOnly = false,
                             .restsWhen = [this] { return !page->state().isQuerying() && !page->listView().animating() && !page->listView().buildingRows(); }}};
  AppRouter router;
  WordListPage* page = nullptr;
  std::string bookId;
  int syncs = 0;
  bool opened = false;  // the opening completed
};

TEST_F(SampleBookScreen, OpensWithItsTitleCountAndRowsAndPagesFromTheFile) {
  ASSERT_FALSE(bookId.empty()) << "the prepopulated file holds its book";
  openSampleBook();
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_title"), "入门核心100词");
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "100");
  EXPECT_EQ(page->state().studyMode, WordListStudyMode::hideChinese);

  // The book's first words in its order, each with its common meaning; nothing learned yet.
  struct Row {
    const char* spell;
    const char* meaningPart;
  } rows[] = {{"go", "去，走"}, {"make", "做，制造"}, {"know", "知道"}, {"time", "时间"}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].spell);
    auto* row = shownRow(i);
    ASSERT_TRUE(row);
    EXPECT_EQ(test::labelText(*row, "e2e_word_spell"), rows[i].spell);
    EXPECT_NE(meaningOf(*row).find(rows[i].meaningPart), std::string::npos) << meaningOf(*row);
    ASSERT_TRUE(row->card() && row->card()->ringBadge());
    EXPECT_EQ(row->card()->ringBadge()->number(), i + 1);
    EXPECT_EQ(row->card()->ringBadge()->fill(), 0) << "unlearned";
    // 遮挡中文: the meaning keeps its place but stands covered by the closed eye and its label.
    auto* hideLabel = test::findWidget(*row, "e2e_word_hide_label");
    ASSERT_TRUE(hideLabel) << "the meaning is covered";
    EXPECT_TRUE(hideLabel->get_is_drawable());
    EXPECT_EQ(test::labelText(*row, "e2e_word_hide_label"), "释义");
    auto* meaning = test::findWidget(*row, "e2e_word_meaning");
    ASSERT_TRUE(meaning);
    EXPECT_EQ(meaning->get_opacity(), 0) << "laid out, not drawn";
  }
  // A first opening marks the first row.
  const auto markRow = [&] {
    return scalar("SELECT group_concat(user_id || ' ' || book_mark_name || ' ' || position || ' ' || spell || ' ' || "
                  "sort_alg, '; ') FROM book_marks");
  };
  test::iterateUntil([&] { return markRow() != "NULL"; }, 5s);
  EXPECT_EQ(markRow(), "L dict_" + bookId + "_words_list 0 go ORIGINAL");
  EXPECT_EQ(scalar("SELECT count(*) FROM user_db_logs WHERE operate = 'UPDATE' AND tbl_name = 'bookMarks'"), "1");
  ui.snapshot("word-list-sample-book.png");

  // "E" pages the book's last rows in from the file; "S" goes back to its first page.
  test::clickOn(ui.window, *test::findWidget(ui.window, "e2e_word_list_jump_end"));
  test::iterateUntil([&] { return page->state().baseIndex() == 90; }, 5s);
  screen.settle();
  ASSERT_EQ(page->state().baseIndex(), 90);
  ASSERT_EQ(page->state().words().size(), 10u);
  auto* last = shownRow(9);
  ASSERT_TRUE(last) << "the last row is in view";
  EXPECT_EQ(test::labelText(*last, "e2e_word_spell"), "bread");
  EXPECT_EQ(last->card()->ringBadge()->number(), 100);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_list_count"), "100");
  ui.snapshot("word-list-sample-book-end.png");
  test::clickOn(ui.window, *test::findWidget(ui.window, "e2e_word_list_jump_start"));
  test::iterateUntil([&] { return page->state().baseIndex() == 0; }, 5s);
  screen.settle();
  ASSERT_TRUE(shownRow(0));
  EXPECT_EQ(test::labelText(*shownRow(0), "e2e_word_spell"), "go");

  // A click on a row makes it the current word and saves the bookmark in the file, with the order in force.
  test::clickOn(ui.window, *test::findWidget(*shownRow(2), "e2e_word_left_pane"));
  test::iterateUntil([&] { return markRow() == "L dict_" + bookId + "_words_list 2 know ORIGINAL"; }, 5s);
  EXPECT_EQ(markRow(), "L dict_" + bookId + "_words_list 2 know ORIGINAL");
  EXPECT_EQ(page->state().getBookMarkUiPosition(), 2);

  // The back arrow closes the list and the opening completes.
  EXPECT_GE(syncs, 1) << "the first opening's bookmark is synced";
  test::clickOn(ui.window, *test::findWidget(ui.window, "e2e_word_list_back"));
  test::iterateUntil([&] { return opened; }, 5s);
  EXPECT_TRUE(opened);
  EXPECT_EQ(router.currentLocation(), "/desk");
}

}  // namespace
}  // namespace vokra
