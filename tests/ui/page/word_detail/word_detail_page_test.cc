// The word detail screen over a real database file and the real WordBo, driven by real pointer input:
// the star on a mastered word, the star without a user, the more-options sheet with its copy and
// picture actions, and the error page's 重试 and 返回.

#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::WordDetailScreen;
using test::Strings;

TEST_F(WordDetailScreen, TheStarMovesAMasteredWordIntoTheNewWordsBookAndFills) {
  learnerWithBooks();
  // The word starts out in 已掌握, so the star has two things to do: add it to one book and remove it
  // from the other.
  addBookWord("mastered", "w1");
  show();
  ASSERT_NE(ui.find("e2e_word_detail"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_spell"), "apple");
  EXPECT_EQ(starLabel(), "☆");
  ui.snapshot("word-detail.png");
  screen.click("e2e_word_detail_star");
  // Waits for the new state and also for the end of the toggle, so the label, the toast and the
  // table are read after the work is done.
  ASSERT_TRUE(test::waitFor([&] { return page->state().isRawWord() && !page->state().isTogglingRawWord(); }, 5s));
  ui.settle();
  EXPECT_EQ(starLabel(), "★");
  EXPECT_EQ(toasts, Strings{"info 已加入生词本"});
  // group_concat joins the ids of all books holding the word, so the bare "raw" proves there is
  // exactly one. A word left in both books would give two ids.
  EXPECT_EQ(scalar("SELECT group_concat(dict_id) FROM dict_words WHERE word_id = 'w1'"), "raw")
      << "in 生词本, out of 已掌握";
}

// learnerWithBooks is not called, so there is neither a user nor a book. The star must stop at the
// login message without writing a row.
TEST_F(WordDetailScreen, TheStarWithoutAUserOnlyAsksToLogIn) {
  show();
  screen.click("e2e_word_detail_star");
  EXPECT_EQ(toasts, Strings{"error 请先登录"});
  EXPECT_EQ(starLabel(), "☆");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words"), "0");
}

TEST_F(WordDetailScreen, TheCopyActionPutsTheWordWithItsMeaningsOnTheClipboard) {
  show();
  screen.click("e2e_word_detail_more");
  ASSERT_NE(ui.find("dismiss_more_options"), nullptr);
  ASSERT_NE(ui.find("e2e_word_detail_more_sheet"), nullptr);
  EXPECT_TRUE(ui.showsText("复制单词及释义"));
  EXPECT_TRUE(ui.showsText("apple · [ˈæpl]"));
  EXPECT_TRUE(ui.showsText("添加或更换配图"));
  ui.snapshot("word-detail-more-options.png");
  screen.click("e2e_word_detail_copy");
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr) << "the sheet closes first";
  // The text is the spelling with its pronunciation in brackets, then one line per meaning. It is
  // read back from the real GTK clipboard, which the fake port writes to.
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "apple [ˈæpl]\nn. 苹果\nv. 摘苹果");
  EXPECT_EQ(toasts, Strings{"success 已复制到剪贴板"});
}

TEST_F(WordDetailScreen, ATapOutsideTheSheetClosesIt) {
  show();
  screen.click("e2e_word_detail_more");
  auto& barrier = screen.named("dismiss_more_options");
  // Ten pixels below the top edge of the barrier, at half its width, is well above the sheet at
  // the bottom.
  ui.tapAt(barrier, barrier.get_allocated_width() / 2, 10);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr);
  // No route was pushed, so the tap closed the sheet without also triggering one of its actions.
  EXPECT_TRUE(pushed.empty());
}

TEST_F(WordDetailScreen, ThePictureActionOpensTheSearchAndReadsTheWordAgainOnReturn) {
  show();
  screen.click("e2e_word_detail_more");
  screen.click("e2e_word_detail_pictures");
  EXPECT_EQ(ui.find("e2e_word_detail_more_sheet"), nullptr);
  EXPECT_EQ(pushed, Strings{"/pic_search"});
  ASSERT_TRUE(picArgs);
  EXPECT_EQ(picArgs->wordId, "w1");
  // Changed while the search is still open, so the new text can reach the page only by another
  // read. The second meaning stays as it was.
  c->exec("UPDATE meaning_items SET meaning = '苹果树' WHERE id = 'm1'");
  picClosed.complete(true);
  ASSERT_TRUE(
      test::waitFor([&] { return meaningTableText() == "n. 苹果树\nv. 摘苹果"; }, 5s)) << meaningTableText();
}

TEST_F(WordDetailScreen, TheErrorPageRetriesAndGoesBack) {
  learnerWithBooks();
  // Same owner and same name as the book that learnerWithBooks adds.
  addBook("raw2", std::nullopt, "L", "生词本");  // two new-words books: the load fails
  show();
  ASSERT_NE(ui.find("e2e_word_detail_error"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_error_message"), "加载单词详情失败");
  EXPECT_TRUE(ui.showsText("加载失败"));
  ui.snapshot("word-detail-error.png");

  screen.click("e2e_word_detail_retry");  // still two books
  ASSERT_TRUE(test::waitFor([&] { return page->state().hasError(); }, 5s));
  ui.settle();
  ASSERT_NE(ui.find("e2e_word_detail_retry"), nullptr);

  // With one new-words book left, the same retry button now leads to a loaded page.
  c->exec("DELETE FROM dicts WHERE id = 'raw2'");
  screen.click("e2e_word_detail_retry");
  ASSERT_TRUE(test::waitFor([&] { return page->state().hasLoaded(); }, 5s));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_word_detail_error"), nullptr);
  EXPECT_EQ(test::labelText(ui.window, "e2e_word_detail_spell"), "apple");

  // Fail again and leave through 返回.
  addBook("raw2", std::nullopt, "L", "生词本");
  // A loaded page shows no retry button, so the load is started through the state.
  page->state().retryLoad();
  ASSERT_TRUE(test::waitFor([&] { return page->state().hasError(); }, 5s));
  ui.settle();
  screen.click("e2e_word_detail_error_return");
  EXPECT_EQ(pops, 1);
  // False tells the opener that the page was left without going on to a next word.
  EXPECT_EQ(closed, std::vector<bool>{false});
}

}  // namespace
}  // namespace vokra
