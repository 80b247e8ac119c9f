// The book list and the mastered list on a real database file: the stored status filter per user
// and book, the book bookmark (the older parameter moved once, change-logged saves, per-user cache),
// the order choice and the semantic cache, deleting with its sound, the opener's two ways of finding
// a book, and the mastered list's deleting, statuses and quiet edits without a book.

#include <gtest/gtest.h>

#include "app/api/dict_res/dict_res.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/ext/catalogue.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/mastered_words.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

const DateTime kBookT0 = DateTime::local(2026, 3, 1, 10, 0);

// Two learners, L and M, share one database and one book of six words, and each has a mastered and
// a raw book. Tests switch learner by assigning userId.
class BookSourcesOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [this] { ++syncs; }});
    // The book ids are built from the learner's id, such as "masteredL" and "rawM". master() and
    // the mastered list's checks rely on that pattern.
    for (const char* id : {"L", "M"}) {
      db->users().insert(User{.id = id, .userName = id, .createTime = kBookT0, .updateTime = kBookT0});
      addBook(std::string("mastered") + id, std::nullopt, id, "已掌握");
      addBook(std::string("raw") + id, std::nullopt, id, "生词本");
    }
    userId = "L";
    // The global user stays L for the whole test, even where userId changes. The providers are
    // given userId through their services.
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    addBook("book", std::nullopt, "15118", "CET4_核心词.json");
    // Word i has the id "w" + i, the spelling "sw" + i and place i in the book, so its index in
    // the unfiltered list is i - 1: sw2 is at index 1.
    for (int i = 1; i <= 6; ++i) {
      const std::string id = "w" + std::to_string(i);
      addWord(id, "s" + id);
      addBookWord("book", id, i);
    }
  }
  // The objects that use the database go before the base class takes it down, and the global user
  // is cleared for the next test.
  void TearDown() override {
    Global::loggedInUser.reset();
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  // The lambdas read userId and the business objects when called. A provider made for L therefore
  // acts for M as soon as userId changes, which the bookmark test depends on.
  DictWordsServices services() {
    return {.words = {.wordBo = [this]() -> WordBo& { return *bo; },
                      .userId = [this] { return userId; },
                      .requestSync = [this] { ++syncs; }},
            .marks = {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
                      .userId = [this] { return userId; },
                      .database = [this] { return db; },
                      .requestSync = [this] { ++syncs; }},
            .playEffect = [this](std::string asset, double speed, double volume) {
              // Numbers are cut to three characters, so a volume of 0.5, printed as "0.500000",
              // becomes "0.5". whenPlayed runs at the moment of the call and so records what the
              // database held when the sound started.
              effects.push_back(asset + " " + std::to_string(speed).substr(0, 3) + " " +
                                std::to_string(volume).substr(0, 3) + " " + whenPlayed());
            }};
  }
  DictVo book() {
    DictVo vo;
    vo.id = "book";
    vo.name = "CET4_核心词.json";
    return vo;
  }
  DictListOpenerServices opener() {
    return {.database = [this] { return db; },
            .fetchDictInfo = [this](std::string id) -> Task<Result<DictDto>> {
              // Every fetch is noted before it is answered, so a test can tell a book found
              // locally, with no entry, from one asked of the server.
              fetched.push_back(id);
              co_return server(id);
            }};
  }
  static Strings ids(const PagedResults<WordRow>& page) {
    Strings out;
    for (const auto& r : page.rows) out.push_back(r->word->id.value_or("?"));
    return out;
  }
  void learn(const std::string& user, const std::string& wordId) { addLearningWord(user, wordId); }
  // A word is mastered by having a row in the learner's mastered book. All such rows get place 1,
  // so several mastered words have no distinct order from this helper.
  void master(const std::string& user, const std::string& wordId) {
    addBookWord("mastered" + user, wordId, 1);
  }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  int syncs = 0;
  Strings effects;
  std::function<std::string()> whenPlayed = [] { return std::string(); };
  Strings fetched;
  // The default answer is a refusal. A test that wants the server to know the book replaces this
  // function.
  std::function<Result<DictDto>(const std::string&)> server = [](const std::string&) {
    return Result<DictDto>("404", "词书不存在", false);
  };
};

// Each stored text is read by a newly made provider, so a filter held by an earlier one cannot
// answer for it. The second half saves through the provider and reads the same parameter back.
TEST_F(BookSourcesOnFile, TheStoredFilterBelongsToItsUserAndBlankOrUnknownCodesReadAsAll) {
  struct Case {
    const char* stored;
    WordStatusFilter expected;
  } cases[] = {
      {"", WordStatusFilter::all()},
      {"FOO", WordStatusFilter::all()},
      {"LEARNING", WordStatusFilter::of({WordLearningStatus::learning})},
      {"UNLEARNED,MASTERED", WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::mastered})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    runUntilComplete(db->localParamsDao().setValue("dict_L_book_status_filter", c.stored));
    DictWordsProvider source(book(), services());
    EXPECT_EQ(runUntilComplete(source.getStatusFilter()), c.expected);
  }

  learn("L", "w2");
  master("L", "w3");
  DictWordsProvider source(book(), services());
  // This overwrites the "UNLEARNED,MASTERED" left by the loop's last case. Of the six words only
  // w2 is being learned, so only w2 can pass the filter.
  runUntilComplete(source.saveStatusFilter(WordStatusFilter::of({WordLearningStatus::learning})));
  EXPECT_EQ(scalar("SELECT value FROM local_params WHERE name = 'dict_L_book_status_filter'"), "LEARNING");
  const auto page = runUntilComplete(source.getAPageOfWords(0, 30));
  EXPECT_EQ(ids(page), Strings{"w2"}) << "the filter is in the query";
  EXPECT_EQ(page.total, 1);
  // The index counts within the filtered list: sw2 is second in the book but 0 here, and sw1,
  // filtered out, gives -1.
  EXPECT_EQ(runUntilComplete(source.getWordIndex("sw2")), 0);
  EXPECT_EQ(runUntilComplete(source.getWordIndex("sw1")), -1);
  // An empty status stands for a word not yet started, which the learning-only filter hides.
  EXPECT_FALSE(source.isStatusVisible(std::nullopt));

  userId = "M";
  // M's parameter name contains M's id, and nothing is stored under it, so the filter falls back
  // to all and the page has all six words.
  DictWordsProvider ofAnother(book(), services());
  EXPECT_TRUE(runUntilComplete(ofAnother.getStatusFilter()).isAll()) << "another learner starts with all three";
  EXPECT_EQ(runUntilComplete(ofAnother.getAPageOfWords(0, 30)).total, 6);
  // Without a learner the id's place in the key stays blank, which leaves the two underscores side
  // by side.
  userId.reset();
  DictWordsProvider ofNobody(book(), services());
  EXPECT_EQ(ofNobody.statusFilterKey(), "dict__book_status_filter");
}

TEST_F(BookSourcesOnFile, TheOlderParameterBecomesABookMarkRowOnceAndOddValuesAreIgnored) {
  // The old parameter and the new bookmark row use the same name, so one constant serves both
  // tables.
  const std::string name = "dict_book_words_list";
  struct Case {
    const char* value;
    bool moved;
  } cases[] = {{"apple:12", true}, {"nocolon", false}, {"a:b:c", false}};
  // "apple:12" splits into a spelling and a position. "nocolon" has one part and "a:b:c" has
  // three, so neither is moved and the parameter stays as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    scalar("DELETE FROM book_marks");
    bo = std::make_unique<WordBo>(sources);  // an empty bookmark cache
    runUntilComplete(db->localParamsDao().setValue(name, c.value));
    DictWordsBookMarkProvider marks(book(), services());
    EXPECT_EQ(marks.bookMarkName(), name);
    const auto mark = runUntilComplete(marks.getBookMark());
    if (!c.moved) {
      EXPECT_FALSE(mark);
      // That nothing was written can only be checked after the loop has had time to run a pending
      // move, hence the wait before counting.
      test::iterateFor(20ms);
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM book_marks"), "0");
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_params WHERE name = '" + name + "'"), "1");
      continue;
    }
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->position, 12);
    EXPECT_EQ(mark->spell, "apple");
    // The mark is returned to the caller without a promise that the old parameter is already gone,
    // so its removal is polled for up to 5 s.
    test::iterateUntil([&] { return scalar("SELECT COUNT(*) FROM local_params WHERE name = '" + name + "'") == "0"; },
                       5s);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_params WHERE name = '" + name + "'"), "0");
    // The old text holds no sort order, so the row gets ORIGINAL, and it belongs to the learner
    // who was reading.
    EXPECT_EQ(scalar("SELECT user_id || ' ' || spell || ' ' || position || ' ' || sort_alg FROM book_marks WHERE "
                     "book_mark_name = '" + name + "'"),
              "L apple 12 ORIGINAL");
  }
}

TEST_F(BookSourcesOnFile, SavesAreChangeLoggedAndEachLearnerHasTheirOwnMark) {
  DictWordsBookMarkProvider marks(book(), services());
  // The name "x" given by the caller is ignored: the row is found below under the provider's own
  // name.
  ASSERT_TRUE(runUntilComplete(marks.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 4, .spell = "sw5",
                                                             .sortAlg = "RANDOM"})));
  ASSERT_TRUE(runUntilComplete(marks.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 5, .spell = "sw6",
                                                             .sortAlg = "RANDOM"})));
  // Both saves write the same row. The count is 1 and the position is that of the second save, 5.
  EXPECT_EQ(scalar("SELECT COUNT(*) || ' ' || position FROM book_marks WHERE book_mark_name = 'dict_book_words_list'"),
            "1 5");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'bookMarks' AND operate = 'UPDATE'"), "1")
      << "the second save merges into the first entry";
  // Each save asks for a sync, even though the two share one log entry.
  EXPECT_EQ(syncs, 2);
  DictWordsProvider source(book(), services());
  EXPECT_EQ(runUntilComplete(source.getSortAlg()), WordSortAlg::random) << "the bookmark's order first";

  userId = "M";
  // The same provider object now serves M. A cache not separated by learner would return L's
  // position 5 here.
  EXPECT_FALSE(runUntilComplete(marks.getBookMark())) << "the first learner's mark stays theirs";
  // M has neither a bookmark nor a learning book at this point, so the order falls back to the
  // original one.
  EXPECT_EQ(runUntilComplete(source.getSortAlg()), WordSortAlg::original);
  ASSERT_TRUE(runUntilComplete(marks.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 1, .spell = "sw2"})));
  userId = "L";
  // L's mark is unchanged after M saved under the same bookmark name, and the query below finds
  // both rows side by side.
  EXPECT_EQ(runUntilComplete(marks.getBookMark())->position, 5);
  EXPECT_EQ(scalar("SELECT group_concat(user_id || position, ',') FROM (SELECT * FROM book_marks ORDER BY user_id)"),
            "L5,M1");

  // Without a learner there is no owner for a row, so saving reports false and reading finds
  // nothing.
  userId.reset();
  EXPECT_FALSE(runUntilComplete(marks.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 2})));
  EXPECT_FALSE(runUntilComplete(marks.getBookMark()));
  EXPECT_TRUE(session.toasts().shown.empty()) << "bookmarks never toast";
}

TEST_F(BookSourcesOnFile, ChoosingSemanticClearsTheCacheBeforeTheLearningBookHoldsIt) {
  addLearningBook("L", "book");
  // Gives all six words a stored semantic place, so there is something to clear.
  scalar("UPDATE dict_words SET semantic_seq = seq WHERE dict_id = 'book'");
  scalar("CREATE TABLE probe (stale INTEGER)");
  // The trigger runs at the moment the learning book's order changes and notes how many semantic
  // places are still stored. Had the order been saved first, it would note 6.
  scalar("CREATE TRIGGER seen AFTER UPDATE OF sort_alg ON learning_dicts BEGIN INSERT INTO probe SELECT COUNT(*) FROM "
         "dict_words WHERE dict_id = 'book' AND semantic_seq IS NOT NULL; END");
  DictWordsProvider source(book(), services());
  runUntilComplete(source.saveSortAlg(WordSortAlg::semantic));
  EXPECT_EQ(scalar("SELECT sort_alg FROM learning_dicts WHERE user_id = 'L' AND dict_id = 'book'"), "SEMANTIC");
  // A single "0" proves two things: the places were cleared before the order was written, and the
  // order was written only once.
  EXPECT_EQ(scalar("SELECT group_concat(stale) FROM probe"), "0") << "the stored order was gone before";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'learningDicts'"), "1");
  // This must be read before the bookmark below is saved, because a bookmark's order takes
  // precedence over the learning book's.
  EXPECT_EQ(runUntilComplete(source.getSortAlg()), WordSortAlg::semantic) << "the learning book's order";

  DictWordsBookMarkProvider marks(book(), services());
  runUntilComplete(marks.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 3, .spell = "sw4"}));
  // With a bookmark present the new order goes into its row too, while position 3 is kept.
  runUntilComplete(source.saveSortAlg(WordSortAlg::alphabetical));
  EXPECT_EQ(scalar("SELECT position || ' ' || sort_alg FROM book_marks WHERE user_id = 'L'"), "3 ALPHABETICAL")
      << "the bookmark keeps its place under the new order";
}

TEST_F(BookSourcesOnFile, DeletingAWordPlaysTheSoundOnlyAfterTheRowAndItsLogAreWritten) {
  // Reports the remaining rows of w2 and its DELETE log entries as "rows/entries". "0/1" means
  // both writes were done when the sound started; "1/0" would mean that neither was. The log's
  // record id is the book id and the word id joined by a dash.
  whenPlayed = [this] {
    return scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'book' AND word_id = 'w2'") + "/" +
           scalar("SELECT COUNT(*) FROM user_db_logs WHERE operate = 'DELETE' AND record_id = 'book-w2'");
  };
  DictWordsProvider source(book(), services());
  const auto rows = runUntilComplete(source.getAPageOfWords(0, 30)).rows;
  ASSERT_EQ(rows.size(), 6u);
  // rows[1] is w2, the word that whenPlayed looks up.
  EXPECT_TRUE(runUntilComplete(source.deleteWord(rows[1])));
  EXPECT_EQ(effects, Strings{"delete.mp3 1.0 0.5 0/1"}) << "row gone and its DELETE entry written first";
  EXPECT_EQ(runUntilComplete(source.getAPageOfWords(0, 30)).total, 5);
  EXPECT_EQ(syncs, 1);

  // The trigger aborts the next DELETE on the table, so the failure comes from the database itself
  // and passes through the normal error path.
  scalar("CREATE TRIGGER full BEFORE DELETE ON dict_words BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
  EXPECT_FALSE(runUntilComplete(source.deleteWord(rows[2])));
  EXPECT_EQ(effects.size(), 1u) << "no sound for a failed delete";
  ASSERT_EQ(session.toasts().texts(ToastType::error).size(), 1u);
  // Only the start of the toast is checked, as the rest carries the database's own message.
  EXPECT_EQ(session.toasts().texts(ToastType::error)[0].rfind("删除失败: ", 0), 0u);
}

// One word is being learned and one is mastered, which leaves four of the six unlearned. Only the
// mastered one is left out of the selection, so it holds five.
TEST_F(BookSourcesOnFile, UnitsCountsAndSelectAllComeFromTheBook) {
  learn("L", "w1");
  master("L", "w2");
  DictWordsProvider source(book(), services());
  EXPECT_FALSE(runUntilComplete(source.hasUnits()));
  // One word in a unit is enough for the book to count as having units.
  scalar("UPDATE dict_words SET unit = 2 WHERE dict_id = 'book' AND word_id = 'w5'");
  EXPECT_TRUE(runUntilComplete(source.hasUnits()));
  const auto counts = runUntilComplete(source.getStatusCounts());
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->unlearned, 4);
  EXPECT_EQ(counts->learning, 1);
  EXPECT_EQ(counts->mastered, 1);
  const auto selectable = runUntilComplete(source.getSelectableWordIds());
  ASSERT_TRUE(selectable);
  EXPECT_EQ(selectable->size(), 5u) << "mastered words are not selected";
  // The three answers are true for mastered, false for being learned, and no value for a word not
  // started.
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("w2")), true);
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("w1")), false);
  EXPECT_EQ(runUntilComplete(source.getWordLearningStatus("w3")), std::nullopt);
  // Without a learner the selection has no value at all, which differs from an empty set.
  userId.reset();
  EXPECT_FALSE(runUntilComplete(source.getSelectableWordIds()));
}

// Opening a book is a task that ends only when its list is closed. Where a list is pushed, the
// test waits for the location first, then pops the page and waits for the task.
TEST_F(BookSourcesOnFile, TheOpenerFindsTheBookLocallyOrOnTheServerAndElsePushesNothing) {
  AppRouter router;
  router.push("/desk");
  bool done = false;
  // The book is neither in the database nor known to the default server, so the task ends by
  // itself with one error toast, and waiting for `done` is enough.
  engine::startTask(toDictWordsListPage(std::string("nowhere"), true, &router, opener()),
                    [&](std::exception_ptr) { done = true; });
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_EQ(fetched, Strings{"nowhere"});
  EXPECT_EQ(router.currentLocation(), "/desk") << "nothing pushed";
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"词书数据缺失，无法打开词表"});

  // From here the server knows any book it is asked for and returns it with the id from the
  // request.
  server = [](const std::string& id) {
    DictDto d;
    d.id = id;
    d.isReady = true;
    d.isShared = true;
    d.name = "高考_3500.json";
    d.wordCount = 3500;
    d.ownerId = "15118";
    d.visible = true;
    d.createTime = kBookT0;
    d.updateTime = kBookT0;
    return Result<DictDto>("200", std::nullopt, true, d);
  };
  done = false;
  engine::startTask(toDictWordsListPage(std::string("remote"), false, &router, opener()),
                    [&](std::exception_ptr) { done = true; });
  // Waiting for `done` here would run into the timeout, since the opening stays suspended while
  // the list is shown.
  test::iterateUntil([&] { return router.currentLocation() == "/word_list"; }, 5s);
  ASSERT_EQ(router.currentLocation(), "/word_list");
  // The fetched book is also written to the local table, with editable 0 and deletable 1.
  EXPECT_EQ(scalar("SELECT name || ' ' || editable || ' ' || deletable FROM dicts WHERE id = 'remote'"),
            "高考_3500.json 0 1");
  // The arguments are taken from the route on top, so they are checked before the page is popped.
  const auto* args = router.top().extraAs<WordListPageArgs>();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->appBarTitle, dictShortName("高考_3500.json"));
  // The opener's second argument was false, and every editing option is off. The local book below
  // is opened with true and shows the delete, import and edit options.
  EXPECT_FALSE(args->showDelBtn || args->showImportMenu || args->showEditBtn || args->showWordProgress ||
               args->showAiStory || args->minimalFlowButton);
  EXPECT_EQ(args->bookMarkProvider->bookMarkName(), "dict_remote_words_list");
  router.pop();
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_TRUE(done) << "the opening completes when the list closes";

  // The list still holds the ids of the first two openings; without clearing it the emptiness
  // check would fail for the wrong reason.
  fetched.clear();
  done = false;
  engine::startTask(toDictWordsListPage(std::string("book"), true, &router, opener()),
                    [&](std::exception_ptr) { done = true; });
  test::iterateUntil([&] { return router.currentLocation() == "/word_list"; }, 5s);
  EXPECT_TRUE(fetched.empty()) << "a local book is not fetched";
  args = router.top().extraAs<WordListPageArgs>();
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->showDelBtn && args->showImportMenu && args->showEditBtn);
  EXPECT_EQ(args->wordsProvider->kind(), WordListSourceKind::dict);
  EXPECT_EQ(args->wordProgressProvider->getWordProgressMax(), 100);
  router.pop();  // the opening waits on the list; left open, its frame would outlive the test
  test::iterateUntil([&] { return done; }, 5s);
}

// The list is driven through its route arguments first, as a page would do, and then through the
// concrete provider for adding and editing.
TEST_F(BookSourcesOnFile, TheMasteredListUnmastersOnDeleteAndEditsQuietlyWithoutItsBook) {
  master("L", "w1");
  master("L", "w4");
  const auto args = masteredWordsListArgs(services().words, services().marks);
  EXPECT_EQ(args.appBarTitle, "已掌握");
  EXPECT_TRUE(args.showDelBtn && args.showWordProgress && args.showImportMenu && args.showEditBtn);
  EXPECT_EQ(args.wordProgressLabel, "掌握度");
  EXPECT_EQ(args.bookMarkProvider->bookMarkName(), "mastered_words_list");
  // Only a reference is taken, so `args` must stay alive while `source` is used; it owns the
  // provider.
  auto& source = *args.wordsProvider;
  const auto rows = runUntilComplete(source.getAPageOfWords(0, 30)).rows;
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    // Progress is 5 out of 5 on every row, whatever the row's source holds, because these words
    // are already mastered.
    EXPECT_EQ(args.wordProgressProvider->getWordProgress(r->source), 5);
    EXPECT_EQ(args.wordProgressProvider->getWordProgressMax(), 5);
  }
  // A word of this list is mastered already, so mastering it again reports false.
  EXPECT_FALSE(runUntilComplete(source.masterWord(rows[0])));
  // The list answers true for any id without looking it up: "zz" is not a word in the database.
  EXPECT_EQ(runUntilComplete(source.getWordsLearningStatus({"w1", "zz"})),
            (std::map<std::string, LearningStatus>{{"w1", true}, {"zz", true}}));

  // Deleting here means unmastering. The row leaves the mastered book and the word goes into the
  // raw book "rawL", which the toast tells the learner.
  EXPECT_TRUE(runUntilComplete(source.deleteWord(rows[0])));
  const std::string spell = rows[0]->word->spell;
  EXPECT_EQ(session.toasts().texts(ToastType::info), Strings{spell + " 已重新加入生词本"});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'rawL' AND word_id = '" +
                   rows[0]->word->id.value_or("") + "'"),
            "1");
  EXPECT_EQ(runUntilComplete(source.getAPageOfWords(0, 30)).rows.size(), 1u);

  // Adding and editing are called on the concrete type, so the cast must succeed before the rest
  // makes sense.
  auto* editable = dynamic_cast<MasteredWordsProvider*>(&source);
  ASSERT_TRUE(editable);
  EXPECT_EQ(runUntilComplete(editable->resolveTargetDictId()), "masteredL");
  // w4 has to be the word still mastered, so this refusal relies on rows[0] having been w1 when it
  // was deleted.
  EXPECT_FALSE(runUntilComplete(editable->addWord("w4")));
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"单词已在词典中"});
  EXPECT_TRUE(runUntilComplete(editable->addWord("w5")));

  // No mastered book exists for this id. The number of toasts is noted first because earlier steps
  // have already shown some.
  userId = "nobook";
  const auto before = session.toasts().shown.size();
  EXPECT_FALSE(runUntilComplete(editable->addWord("w6")));
  // The bulk import reports zero counts where the single add reports false; neither throws.
  const auto stats = runUntilComplete(editable->addWords({DictWordImportItem{.wordId = "w6"}}));
  EXPECT_EQ(stats.addedCount + stats.updatedCount, 0);
  EXPECT_FALSE(runUntilComplete(editable->updateMeanings("w6", {})));
  EXPECT_FALSE(runUntilComplete(editable->deleteMeaning("w6")));
  EXPECT_EQ(session.toasts().shown.size(), before) << "without a mastered book nothing is said";
}

}  // namespace
}  // namespace vokra
