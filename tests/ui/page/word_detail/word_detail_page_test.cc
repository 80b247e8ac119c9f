// The word detail screen over a real database file and the real WordBo, driven by real pointer input:
// the star on a mastered word, the star without a user, the more-options sheet with its copy and
// picture actions, and the error page's 重试 and 返回.

#include "app/page/word_detail/word_detail_page.h"

#include <gtest/gtest.h>

#include "app/db/ext/dao_hooks.h"
#include "app/page/pic_search/models/pic_search_page_args.h"
#include "app/services/word/word_bo.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

// Runs the loop until `done` holds (at most `bound`); whether it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  test::iterateUntil(done, bound);
  return done();
}
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class WordDetailScreen : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    UserDataSyncHook::install([] {});
    bo = std::make_unique<WordBo>(sources);
    addWord("w1", "apple");
    c->exec("UPDATE words SET america_pronounce = 'ˈæpl' WHERE id = 'w1'");
    addMeaning("m1", "w1", "0", "n.", "苹果");
    addMeaning("m2", "w1", "0", "v.", "摘苹果");
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.root.remove(*page);
    page = nullptr;
    ui.settle();
    bo.reset();
    UserDataSyncHook::install({});
    WordDomainTest::TearDown();
  }
  void learnerWithBooks() {
    db->users().insert(User{
        .id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 1, .createTime = kT, .updateTime = kT});
    userId = "L";
    addBook("raw", std::nullopt, "L", "生词本");
    addBook("mastered", std::nullopt, "L", "已掌握");
  }
  WordDetailPageState::Deps deps() {
    return WordDetailPageState::Deps{
        .database = [this] { return db; },
        .wordBo = [this]() -> WordBo& { return *bo; },
        .currentUserId = [this] { return userId; },
        .isAiFeatureVisible = [] { return true; },
        .readBool = [](const std::string&) { return std::optional<bool>(); },
        .writeString = [](std::string, std::string) -> Task<void> { co_return; },
        .toastInfo = [this](const std::string& t) { toasts.push_back("info " + t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .toastSuccess = [this](const std::string& t) { toasts.push_back("success " + t); },
        .push = [this](std::string location, std::any) { pushed.push_back(location); },
        .pushUntilClosed = [this](std::string location, std::any extra) -> Task<void> {
          pushed.push_back(location);
          picArgs = std::any_cast<PicSearchPageArgs>(extra);
          co_await picClosed.wait();
        },
        .pop = [this] { ++pops; },
        .readyEmbeddingCache = []() -> LocalEmbeddingCache* { return nullptr; },
        .playWord = [](StudyAudio*, WordVo) -> Task<void> { co_return; },
        .stopSharedAudioSession = [] {},
        .databaseError = [](std::exception_ptr, std::string) {},
        .uncaughtError = [](std::exception_ptr) {},
        .setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); },
        .now = [] { return kT; },
        .scheduler = &scheduler,
    };
  }
  WordDetailPage& show(bool reQuery = true) {
    auto word = std::make_shared<WordVo>();
    word->id = "w1";
    word->spell = "apple";
    WordDetailPageArgs args{.word = word, .needReQueryWord = reQuery, .autoPlayWordOnEnter = false};
    args.onClosed = [this](bool wentOn) { closed.push_back(wentOn); };
    page = Gtk::make_managed<WordDetailPage>(std::make_shared<WordDetailPageState>(deps()), args);
    ui.root.pack_start(*page, true, true);
    page->show();
    EXPECT_TRUE(waitFor([&] { return !page->state().isLoading(); }, 5s));
    ui.settle();
    return *page;
  }
  Gtk::Widget& widget(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    if (!w) ADD_FAILURE() << "no widget " << name;
    return w ? *w : *page;
  }
  void click(const std::string& name) {
    test::clickOn(ui.window, widget(name));
    ui.settle();
  }
  std::string starLabel() { return dynamic_cast<Gtk::Button&>(widget("e2e_word_detail_star")).get_label(); }

  test::DialogTestWindow ui;
  std::unique_ptr<WordBo> bo;
  test::FakeScheduler scheduler;
  WordDetailPage* page = nullptr;
  Strings toasts, pushed;
  std::vector<bool> closed;
  int pops = 0;
  std::optional<PicSearchPageArgs> picArgs;
  Completion<bool> picClosed;
};

TEST_F(WordDetailScreen, TheStarMovesAMasteredWordIntoTheNewWordsBookAndFills) {
  learnerWithBooks();
  addBookWord("mastered", "w1");
  show();
  ASSERT_NE(ui.find("e2e_word_detail"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_spell"), "apple");
  EXPECT_EQ(starLabel(), "☆");
  ui.snapshot("word-detail.png");
  click("e2e_word_detail_star");
  ASSERT_TRUE(waitFor([&] { return page->state().isRawWord() && !page->state().isTogglingRawWord(); }, 5s));
  ui.settle();
  EXPECT_EQ(starLabel(), "★");
  EXPECT_EQ(toasts, Strings{"info 已加入生词本"});
  EXPECT_EQ(scalar("SELECT group_concat(dict_id) FROM dict_words WHERE word_id = 'w1'"), "raw")
      << "in 生词本, out of 已掌握";
}

TEST_F(WordDetailScreen, TheStarWithoutAUserOnlyAsksToLogIn) {
  show();
  click("e2e_word_detail_star");
  EXPECT_EQ(toasts, Strings{"error 请先登录"});
  EXPECT_EQ(starLabel(), "☆");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words"), "0");
}

TEST_F(WordDetailScreen, TheCopyActionPutsTheWordWithItsMeaningsOnTheClipboard) {
  show();
  click("e2e_word_detail_more");
  ASSERT_NE(ui.find("dismiss_more_options"), nullptr);
  ASSERT_NE(ui.find("e2e_word_detail_more_sheet"), nullptr);
  EXPECT_TRUE(ui.showsText("复制单词及释义"));
  EXPECT_TRUE(ui.showsText("apple · [ˈæpl]"));
  EXPECT_TRUE(ui.showsText("添加或更换配图"));
  ui.snapshot("word-detail-more-options.png");
  click("e2e_word_detail_copy");
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr) << "the sheet closes first";
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "apple [ˈæpl]\nn. 苹果\nv. 摘苹果");
  EXPECT_EQ(toasts, Strings{"success 已复制到剪贴板"});
}

TEST_F(WordDetailScreen, ATapOutsideTheSheetClosesIt) {
  show();
  click("e2e_word_detail_more");
  auto& barrier = widget("dismiss_more_options");
  ui.tapAt(barrier, barrier.get_allocated_width() / 2, 10);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr);
  EXPECT_TRUE(pushed.empty());
}

TEST_F(WordDetailScreen, ThePictureActionOpensTheSearchAndReadsTheWordAgainOnReturn) {
  show();
  click("e2e_word_detail_more");
  click("e2e_word_detail_pictures");
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr);
  EXPECT_EQ(pushed, Strings{"/pic_search"});
  ASSERT_TRUE(picArgs);
  EXPECT_EQ(picArgs->wordId, "w1");
  c->exec("UPDATE meaning_items SET meaning = '苹果树' WHERE id = 'm1'");
  picClosed.complete(true);
  ASSERT_TRUE(
      waitFor([&] { return test::labelText(ui.window, "e2e_word_detail_meanings") == "n. 苹果树\nv. 摘苹果"; }, 5s));
}

TEST_F(WordDetailScreen, TheErrorPageRetriesAndGoesBack) {
  learnerWithBooks();
  addBook("raw2", std::nullopt, "L", "生词本");  // two new-words books: the load fails
  show();
  ASSERT_NE(ui.find("e2e_word_detail_error"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_error_message"), "加载单词详情失败");
  EXPECT_TRUE(ui.showsText("加载失败"));
  ui.snapshot("word-detail-error.png");

  click("e2e_word_detail_retry");  // still two books
  ASSERT_TRUE(waitFor([&] { return page->state().hasError(); }, 5s));
  ui.settle();
  ASSERT_NE(ui.find("e2e_word_detail_retry"), nullptr);

  c->exec("DELETE FROM dicts WHERE id = 'raw2'");
  click("e2e_word_detail_retry");
  ASSERT_TRUE(waitFor([&] { return page->state().hasLoaded(); }, 5s));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_detail_error"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_spell"), "apple");

  // Fail again and leave through 返回.
  addBook("raw2", std::nullopt, "L", "生词本");
  page->state().retryLoad();
  ASSERT_TRUE(waitFor([&] { return page->state().hasError(); }, 5s));
  ui.settle();
  click("e2e_word_detail_error_return");
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(closed, std::vector<bool>{false});
}

}  // namespace
}  // namespace vokra
