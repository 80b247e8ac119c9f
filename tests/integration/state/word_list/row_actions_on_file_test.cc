// The list controller's row and batch operations over the real book source on a database file: a
// word mastered from a row is in "已掌握" and its row stays or leaves by the book's stored filter,
// un-mastering shows the status the database now holds, and a batch under a filter without mastered
// words takes its rows out and reloads the counts.

#include <gtest/gtest.h>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/state/word_list/word_list_controller.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/word_domain_test.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

const DateTime kRowActionsT0 = DateTime::local(2026, 3, 1, 10, 0);

// The book holds w1 to w40 at positions 1 to 40, spelled "sw1" to "sw40", and no word has a
// learning row. A test calls open() first, then acts on the controller it made.
class RowActionsOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    // The database is fetched through a function at the time of a call, and sync requests go
    // nowhere.
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [] {}});
    db->users().insert(User{.id = "L", .userName = "L", .createTime = kRowActionsT0, .updateTime = kRowActionsT0});
    addBook("masteredL", std::nullopt, "L", "已掌握");
    addBook("rawL", std::nullopt, "L", "生词本");
    userId = "L";
    // The user is set in two places, the base's userId, which the services read, and the global
    // login. They must name the same learner.
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    addBook("book", std::nullopt, "15118", "CET4_核心词.json");
    for (int i = 1; i <= 40; ++i) {
      const std::string id = "w" + std::to_string(i);
      addWord(id, "s" + id);
      addBookWord("book", id, i);
    }
  }
  void TearDown() override {
    // The controller goes first, since its source reaches bo and bookmarkBo by reference through
    // services(). A test that failed before open() has none to dispose.
    if (controller) controller->dispose();
    controller.reset();
    Global::loggedInUser.reset();
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  // Each accessor looks its object up when called, so the services hold no copy of the user id or
  // the database.
  DictWordsServices services() {
    return {.words = {.wordBo = [this]() -> WordBo& { return *bo; },
                      .userId = [this] { return userId; },
                      .requestSync = [] {}},
            .marks = {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
                      .userId = [this] { return userId; },
                      .database = [this] { return db; },
                      .requestSync = [] {}},
            .playEffect = [](std::string, double, double) {}};
  }
  WordListController& open(WordStatusFilter filter) {
    DictVo book;
    book.id = "book";
    book.name = "CET4_核心词.json";
    source = std::make_shared<DictWordsProvider>(book, services());
    // The filter is stored before the controller loads, because loadData() takes it from the
    // book's stored settings.
    runUntilComplete(source->saveStatusFilter(filter));
    controller = WordListController::create(
        {.words = source, .bookMark = bookMarks, .progress = progressProviderFor(WordListSourceKind::dict)}, view,
        {.semanticOrder = [](Strings ids) -> Task<Strings> { co_return ids; },
         .prefetchSounds = [](Strings) {},
         .scheduler = &scheduler,
         .todayStudyStarted = [] { return false; }});
    controller->setTitle("CET4_核心词");
    runUntilComplete(controller->loadData());
    // The manual clock stands still by itself, so it is moved on to let work scheduled by the load
    // run before a test acts.
    scheduler.advance(1000);
    return *controller;
  }
  // A row action waits on the manual scheduler, so simply running it to completion would hang:
  // nothing would move the clock. It is started detached, the clock is advanced, and then the loop
  // turns until the action and any query it set off are over.
  void afterTheWait(Task<void> op) {
    auto done = std::make_shared<bool>(false);
    // The task and the flag are passed as parameters, not captured, because the lambda object dies
    // at the end of this statement while its coroutine may still run. The shared flag also
    // survives an early return of the helper.
    engine::detach([](Task<void> t, std::shared_ptr<bool> d) -> Task<void> {
      co_await std::move(t);
      *d = true;
    }(std::move(op), done));
    scheduler.advance(WordListController::kRowActionDelay.count());
    test::iterateUntil([&] { return *done && !controller->isQuerying(); }, 5s);
    ASSERT_TRUE(*done);
  }
  // This looks at the loaded rows, whereas mastered() asks the database, so a test can tell the
  // two apart.
  bool shows(const std::string& id) {
    for (const auto& r : controller->words())
      if (r->word->id == id) return true;
    return false;
  }
  bool mastered(const std::string& id) {
    return runUntilComplete(db->dao<MasteredWordsDao>().isWordMastered("L", id));
  }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  // The controller gets a plain pointer to it, so the scheduler must outlive the controller.
  test::ManualScheduler scheduler;
  std::shared_ptr<DictWordsProvider> source;
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::shared_ptr<test::FakeListView> view = std::make_shared<test::FakeListView>();
  std::shared_ptr<WordListController> controller;
};

// Both cases share one database. The first un-masters its word again, so the second also starts
// with nothing mastered and a total of 40, which falls to 39.
TEST_F(RowActionsOnFile, AMasteredRowStaysUnderAFilterWithMasteredAndLeavesUnderOneWithout) {
  struct Case {
    const char* name;
    WordStatusFilter filter;
    bool stays;
  };
  const auto notMastered = WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning});
  for (const auto& c : std::vector<Case>{{"all three", WordStatusFilter::all(), true}, {"without mastered", notMastered, false}}) {
    SCOPED_TRACE(c.name);
    open(c.filter);
    const auto total = controller->totalWordCount();
    // The row and its id are copied out first, because under the second filter the controller
    // drops the row from its list.
    const auto row = controller->words()[2];
    const std::string id = *row->word->id;
    afterTheWait(controller->masterWord(row, 2));
    EXPECT_TRUE(mastered(id));
    EXPECT_EQ(shows(id), c.stays);
    EXPECT_EQ(controller->totalWordCount(), c.stays ? total : total - 1);
    if (c.stays) {
      // Back out of "已掌握": the row stays and shows what the database holds now.
      afterTheWait(controller->unmasterWord(row, 2));
      EXPECT_FALSE(mastered(id));
      EXPECT_TRUE(shows(id));
      // A status of true means mastered; learning and unlearned are both accepted here. Progress
      // is 0 as the word has no learning row.
      EXPECT_NE(row->learningStatus, std::optional<bool>(true));
      EXPECT_EQ(row->progress, 0);
    }
  }
}

TEST_F(RowActionsOnFile, ABatchUnderAFilterWithoutMasteredTakesItsRowsOutAndRecounts) {
  open(WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::learning}));
  ASSERT_EQ(controller->totalWordCount(), 40);
  controller->enterSelection();
  // The rows are picked while the list is still whole, so indexes 0 to 2 are w1 to w3.
  // applySelection() then reports how many words it handled.
  for (int i : {0, 1, 2}) controller->toggleSelection(controller->words()[i]);
  EXPECT_EQ(runUntilComplete(controller->applySelection()), 3);
  // The reload goes on after applySelection() has returned, so the totals are read once no query
  // is running.
  test::iterateUntil([&] { return !controller->isQuerying(); }, 5s);
  for (const char* id : {"w1", "w2", "w3"}) {
    EXPECT_TRUE(mastered(id)) << id;
    EXPECT_FALSE(shows(id)) << id;
  }
  EXPECT_EQ(controller->totalWordCount(), 37);
  // The counts are optional, so their presence is asserted before they are read.
  ASSERT_TRUE(controller->statusCounts());
  EXPECT_EQ(controller->statusCounts()->mastered, 3);
  EXPECT_EQ(controller->words().size(), 37u) << "topped up with the rest of the book";
}

}  // namespace
}  // namespace vokra
