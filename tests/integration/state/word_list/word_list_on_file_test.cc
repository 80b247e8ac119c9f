// The word-list defaults and the controller on a real database file: statuses, (un)mastering one or
// many words with their sync requests and toasts, the semantic order of an in-memory list, and the
// rows' statuses loaded after a page.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/db/tables/users.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_list/word_list_controller.h"
#include "tests/support/word_domain_test.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// A list over rows of the words table, read whole like every list but the book.
class RowsSource : public WordsProvider {
 public:
  // Ids and spellings are parallel lists: entry i of one belongs to entry i of the other, so both
  // need the same length.
  RowsSource(WordListSourceKind kind, WordsProviderServices services, Strings ids, Strings spells)
      : WordsProvider(std::move(services)), _kind(kind), _ids(std::move(ids)), _spells(std::move(spells)) {}
  WordListSourceKind kind() const override { return _kind; }
  // Reports the size of the whole list as the total and cuts the rows at its end. With 40 ids, a
  // request for 30 rows from 30 gives 10, and one starting past the end gives none.
  Task<PagedResults<WordRow>> getAPageOfWords(int from, int count) override {
    PagedResults<WordRow> page(static_cast<std::int64_t>(_ids.size()));
    for (int i = from; i < static_cast<int>(_ids.size()) && i < from + count; ++i) {
      auto word = std::make_shared<WordVo>();
      word->id = _ids[i];
      word->spell = _spells[i];
      page.rows.push_back(std::make_shared<WordWrapper>(word));
    }
    co_return page;
  }
  Task<int> getWordIndex(std::string) override { co_return -1; }
  // The one-word operations are stubs; masterWords, unmasterWords and unmasterWord are not
  // overridden, so the tests exercise the shared provider's own code.
  Task<bool> masterWord(WordRow) override { co_return false; }
  Task<bool> deleteWord(WordRow) override { co_return false; }
  // Doubles as the failure switch: the exception is thrown inside the coroutine and reaches the
  // code awaiting the sort order, here in the middle of a page query.
  Task<WordSortAlg> getSortAlg() override {
    if (failSort) throw std::runtime_error("磁盘已满");
    co_return WordSortAlg::original;
  }
  bool failSort = false;

 private:
  WordListSourceKind _kind;
  Strings _ids, _spells;
};

class WordListOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 0,
                            .createTime = DateTime::now(), .updateTime = DateTime::now()});
    userId = "L";
    // Mastering needs the user's book named 已掌握, and un-mastering puts words into 生词本; without
    // these two rows the calls under test could not succeed.
    addBook("mastered", std::nullopt, "L", "已掌握");
    addBook("raw", std::nullopt, "L", "生词本");
    for (const char* id : {"a", "b", "c", "d"}) addWord(id, std::string("s") + id);
  }
  void TearDown() override {
    bo.reset();
    WordDomainTest::TearDown();
  }
  // The lambdas read the fixture when called, so a test can change or clear userId and a source
  // built earlier follows at once.
  WordsProviderServices services() {
    return {.wordBo = [this]() -> WordBo& { return *bo; },
            .userId = [this] { return userId; },
            .requestSync = [this] { ++syncs; }};
  }
  // Spellings are derived from the ids ("a" becomes "sa") as in SetUp. An id may be listed without
  // having a row in the words table.
  std::shared_ptr<RowsSource> list(WordListSourceKind kind, Strings ids = {"a", "b", "c", "d"}) {
    Strings spells;
    for (const auto& id : ids) spells.push_back("s" + id);
    return std::make_shared<RowsSource>(kind, services(), ids, spells);
  }
  static WordRow row(const std::string& id) {
    auto word = std::make_shared<WordVo>();
    word->id = id;
    word->spell = "s" + id;
    return std::make_shared<WordWrapper>(word);
  }
  // Asks about all four ids whatever the source lists. True means mastered, false means being
  // learned, and an empty status means neither.
  std::map<std::string, LearningStatus> statuses(WordsProvider& source) {
    return runUntilComplete(source.getWordsLearningStatus({"a", "b", "c", "d"}));
  }

  std::unique_ptr<WordBo> bo;
  int syncs = 0;  // asked for by the list source itself
};

TEST_F(WordListOnFile, MasteringManyAsksForASyncAndReportsTheDomainsMessage) {
  auto source = list(WordListSourceKind::today);
  addLearningWord("L", "c");
  EXPECT_EQ(runUntilComplete(source->masterWords({})), 0);
  EXPECT_EQ(syncs, 0) << "nothing to do, nothing asked";

  EXPECT_EQ(runUntilComplete(source->masterWords({"a", "b"})), 2);
  EXPECT_EQ(syncs, 1);
  // The word is already mastered, so the count of changed words is 0, but the call itself
  // succeeded and still asks for a sync.
  EXPECT_EQ(runUntilComplete(source->masterWords({"a"})), 0);
  EXPECT_EQ(syncs, 2) << "a success asks for a sync even when nothing changed";
  const auto after = statuses(*source);
  EXPECT_EQ(after.at("a"), true);
  EXPECT_EQ(after.at("c"), false);
  EXPECT_EQ(after.at("d"), std::nullopt);

  EXPECT_EQ(runUntilComplete(source->unmasterWords({"b"})), 1);
  EXPECT_EQ(syncs, 3);
  // Only b was un-mastered by the bulk call so far, and that call moves it into the raw book.
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'raw'"), "b");

  EXPECT_TRUE(runUntilComplete(source->unmasterWord(row("a"))));
  EXPECT_EQ(syncs, 3) << "the single un-master asks for no sync";
  EXPECT_EQ(statuses(*source).at("a"), std::nullopt);
  EXPECT_TRUE(session.toasts().shown.empty());

  // Domain failures do not escape as exceptions: the call returns 0, shows the message as an error
  // toast and asks for no sync.
  userId = "M";  // a user without "已掌握"
  EXPECT_EQ(runUntilComplete(source->masterWords({"d"})), 0);
  EXPECT_EQ(session.toasts().texts(ToastType::error),
            Strings{"批量标记掌握失败: 用户 [M] 缺少「已掌握」词书，无法标记掌握"});
  EXPECT_EQ(syncs, 3);

  // With nobody logged in each call returns its empty result (0, false, an empty map) and stays
  // silent. The earlier error toast is cleared first so that the last check sees only new ones.
  userId.reset();
  session.toasts().shown.clear();
  EXPECT_EQ(runUntilComplete(source->masterWords({"d"})), 0);
  EXPECT_FALSE(runUntilComplete(source->unmasterWord(row("b"))));
  EXPECT_TRUE(statuses(*source).empty());
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(WordListOnFile, BrowseOnlyListsMasterNothing) {
  // For these two kinds the bulk calls end without touching the database or asking for a sync,
  // even though the user is logged in and the word exists.
  for (const auto kind : {WordListSourceKind::confusable, WordListSourceKind::rootFamily}) {
    auto source = list(kind);
    EXPECT_EQ(runUntilComplete(source->masterWords({"a"})), 0);
    EXPECT_EQ(runUntilComplete(source->unmasterWords({"a"})), 0);
  }
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'mastered'"), "0");
}

TEST_F(WordListOnFile, ControllerShowsTheSemanticOrderAndTheRowsStatuses) {
  // Sets up one word per status: b mastered, c being learned, a and d neither.
  runUntilComplete(bo->setWordsAsMastered("L", {"b"}));
  addLearningWord("L", "c");
  auto source = list(WordListSourceKind::learning, {"a", "ghost", "b", "c", "d"});  // "ghost" has no word row
  auto bookMarks = std::make_shared<test::MemoryBookMarks>();
  // The stored bookmark carries the sort order, so loading it is what makes the controller ask
  // semanticOrder for the sequence.
  bookMarks->mark = BookMarkVo{.bookMarkName = "learning_words_list", .position = 0, .spell = "sa",
                               .sortAlg = "SEMANTIC"};
  auto view = std::make_shared<test::FakeListView>();
  auto controller = WordListController::create(
      {.words = source, .bookMark = bookMarks, .progress = progressProviderFor(WordListSourceKind::learning)}, view,
      {.semanticOrder = [this](Strings ids) { return bo->getTspSortedWordIdsForList(std::move(ids)); },
       .prefetchSounds = [](Strings) {}});
  runUntilComplete(controller->loadData());
  // Statuses are filled in after loadData has completed, so the loop has to keep running until
  // they arrive; reading them at once could find them still empty.
  test::iterateUntil(
      [&] {
        const auto& rows = controller->words();
        return std::any_of(rows.begin(), rows.end(), [](const WordRow& w) { return w->loadedLearningStatus; });
      },
      std::chrono::seconds(5));
  // Keyed by id, so the check covers which words are shown and with what status, not the sequence
  // the semantic order picked.
  std::map<std::string, LearningStatus> shown;
  for (const auto& w : controller->words()) shown[*w->word->id] = w->learningStatus;
  EXPECT_EQ(shown, (std::map<std::string, LearningStatus>{
                       {"a", std::nullopt}, {"b", true}, {"c", false}, {"d", std::nullopt}}))
      << "the word the order does not return is left out";
  // The source reports five rows, but the total follows the list actually shown, which has lost
  // "ghost".
  EXPECT_EQ(controller->totalWordCount(), 4);
  for (const auto& w : controller->words()) {
    EXPECT_EQ(w->progress, 0);
    EXPECT_EQ(w->progressMax, 120);
  }
  controller->dispose();
}

TEST_F(WordListOnFile, AFailingPageKeepsTheRowsAndIsOnlyLogged) {
  Strings ids;
  // Forty rows are more than one page: the first load takes 30 and leaves 10 for the queries
  // below.
  for (int i = 0; i < 40; ++i) {
    ids.push_back("x" + std::to_string(i));
    addWord(ids.back(), "s" + ids.back());
  }
  auto source = list(WordListSourceKind::dict, ids);  // a book pages through its source
  auto controller = WordListController::create(
      {.words = source, .bookMark = std::make_shared<test::MemoryBookMarks>(),
       .progress = progressProviderFor(WordListSourceKind::dict)},
      std::make_shared<test::FakeListView>(), {.semanticOrder = {}, .prefetchSounds = [](Strings) {}});
  runUntilComplete(controller->loadData());
  ASSERT_EQ(controller->words().size(), 30u);
  // Set only after the first page is in, so the failure hits the second page while there are rows
  // to lose.
  source->failSort = true;
  runUntilComplete(controller->doQuery(false, 30, 30, false, true));
  EXPECT_EQ(controller->words().size(), 30u);
  // The busy flag must be cleared on the failure path too, or the list would go on counting as
  // loading.
  EXPECT_FALSE(controller->isQuerying());
  EXPECT_TRUE(session.logged(LogLevel::error, "加载单词失败: 磁盘已满"));
  EXPECT_TRUE(session.toasts().shown.empty());
  source->failSort = false;
  // The same request as the failed one: it starts at row 30 and appends the remaining 10, giving
  // 40 with none repeated.
  runUntilComplete(controller->doQuery(false, 30, 30, false, true));
  EXPECT_EQ(controller->words().size(), 40u) << "the next query tries again";
  controller->dispose();
}

}  // namespace
}  // namespace vokra
