// The sources of the study-plan, bucket, wrong-word and difficult-word lists on a real database file:
// the learning list's device-only bookmark and the move of its older parameter, the change-logged
// bookmarks of the others, "delete" as mastering, positions, the review buckets under a moved clock,
// and the wrong-word lists across the 03:00 day start.

#include <gtest/gtest.h>

#include "app/db/dao/local_params_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/bucket_words.h"
#include "app/services/word_list_providers/difficult_words.h"
#include "app/services/word_list_providers/learning_words.h"
#include "app/services/word_list_providers/today_new_words.h"
#include "app/services/word_list_providers/today_old_words.h"
#include "app/services/word_list_providers/today_words.h"
#include "app/services/word_list_providers/wrong_words.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

const DateTime kPlanT0 = DateTime::local(2026, 3, 1, 10, 0);

// One counter, syncs, collects the sync requests of the bookmark object and of both sets of
// services. The objects look up the user and the database at each call, so a test can change or
// clear userId halfway and the providers it already made follow.
class PlanSourcesOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [this] { ++syncs; }});
    db->users().insert(User{.id = "L", .userName = "L", .createTime = kPlanT0, .updateTime = kPlanT0});
    userId = "L";
    Global::loggedInUser = std::make_shared<User>(User{.id = "L", .userName = "L"});
    addBook("mastered", std::nullopt, "L", "已掌握");
    addBook("raw", std::nullopt, "L", "生词本");
  }
  void TearDown() override {
    Global::loggedInUser.reset();
    // The clock offset is global and would carry over into later tests.
    AppClock::setOffsetForTesting({});
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  WordsProviderServices words() {
    return {.wordBo = [this]() -> WordBo& { return *bo; },
            .userId = [this] { return userId; },
            .requestSync = [this] { ++syncs; }};
  }
  BookMarkServices marks() {
    return {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
            .userId = [this] { return userId; },
            .database = [this] { return db; },
            .requestSync = [this] { ++syncs; }};
  }
  // A plan word of "L" with the words row "s<id>".
  void plan(const std::string& id, std::optional<std::int64_t> batch, std::int64_t order, bool isNew,
            std::optional<double> stability = std::nullopt, int addedAt = 1) {
    addWord(id, "s" + id);
    // The fields steer different lists: the add time orders the learning list, a batch id puts the
    // word into today's plan, isNew splits that plan in two, and the stability becomes the
    // progress shown.
    db->learningWords().insert(LearningWord{.userId = "L", .wordId = id, .addDay = 1, .addTime = atSecond(addedAt),
                                            .learningOrder = order, .batchId = batch, .stability = stability,
                                            .isTodayNewWord = isNew, .learnedTimes = 0, .createTime = kPlanT0,
                                            .updateTime = kPlanT0});
  }
  // A row without an id appears as "?" instead of vanishing, so it would spoil a comparison.
  static Strings ids(const PagedResults<WordRow>& page) {
    Strings out;
    for (const auto& r : page.rows) out.push_back(r->word->id.value_or("?"));
    return out;
  }
  // A page of 100 holds more rows than any test here creates, so the result is the full list.
  Strings page(WordsProvider& source) { return ids(runUntilComplete(source.getAPageOfWords(0, 100))); }
  // Statements that change data run through here as well, with the result ignored.
  std::string stored(const std::string& sql) { return scalar(sql); }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  int syncs = 0;
};

// The older parameter has the form spelling:position. Exactly two parts are needed: "apple:12"
// gives position 12, "apple:x" falls back to 0, while "apple" and "a:b:c" are not moved.
TEST_F(PlanSourcesOnFile, TheLearningBookmarkMovesTheOlderParameterOnceAndStaysOnTheDevice) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> position;  // none: not moved
    const char* spell;
  } cases[] = {
      {"apple:12", 12, "apple"},
      {"apple:x", 0, "apple"},  // a position that is no number
      {"apple", std::nullopt, ""},
      {"a:b:c", std::nullopt, ""},
  };
  LearningWordsBookMarkProvider provider(marks());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The mark moved in the case before would otherwise answer the next read, and the parameter
    // would not be looked at.
    stored("DELETE FROM book_marks");
    runUntilComplete(db->localParamsDao().setValue("learning_words_list", c.value));
    // Reading is what triggers the move, so both tables are inspected after this call.
    const auto mark = runUntilComplete(provider.getBookMark());
    const auto left = stored("SELECT COUNT(*) FROM local_params WHERE name = 'learning_words_list'");
    if (!c.position) {
      EXPECT_FALSE(mark);
      EXPECT_EQ(left, "1") << "an unreadable value is left in place";
      EXPECT_EQ(stored("SELECT COUNT(*) FROM book_marks"), "0");
      continue;
    }
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->position, *c.position);
    EXPECT_EQ(mark->spell, c.spell);
    // The older value carries no sort order, so the moved mark gets the original one.
    EXPECT_EQ(mark->sortAlg, "ORIGINAL");
    EXPECT_EQ(left, "0");
    EXPECT_EQ(stored("SELECT spell || ':' || position FROM book_marks WHERE user_id = 'L' AND "
                     "book_mark_name = 'learning_words_list'"),
              std::string(c.spell) + ":" + std::to_string(*c.position));
  }

  // The last case leaves its unreadable value in place; it is removed so that the saves start
  // without it.
  stored("DELETE FROM local_params");
  // The second save must overwrite the first: one row remains, with position 7.
  for (int position : {3, 7}) {
    EXPECT_TRUE(runUntilComplete(provider.saveBookMark(
        BookMarkVo{.bookMarkName = "learning_words_list", .position = position, .spell = "pear", .sortAlg = "RANDOM"})));
  }
  EXPECT_EQ(stored("SELECT COUNT(*) || ' ' || position || ' ' || sort_alg FROM book_marks WHERE "
                   "book_mark_name = 'learning_words_list'"),
            "1 7 RANDOM");
  EXPECT_EQ(runUntilComplete(provider.getBookMark())->position, 7);
  EXPECT_TRUE(changeLog().empty()) << "the learning bookmark is never change-logged";
  // The count is a lower bound because the reads in the cases above ran on the same counter.
  EXPECT_GE(syncs, 2) << "each save still asks for a sync";

  // Without a user a save reports false and a read finds nothing; neither throws.
  userId.reset();
  EXPECT_FALSE(runUntilComplete(provider.saveBookMark(BookMarkVo{.bookMarkName = "x", .position = 1})));
  EXPECT_FALSE(runUntilComplete(provider.getBookMark()));
}

TEST_F(PlanSourcesOnFile, TheOtherListsKeepChangeLoggedBookmarksUnderTheirNames) {
  std::vector<std::shared_ptr<BookMarkProvider>> providers = {
      std::make_shared<TodayWordsBookMarkProvider>(marks()),
      std::make_shared<TodayNewWordsBookMarkProvider>(marks()),
      std::make_shared<TodayOldWordsBookMarkProvider>(marks()),
      std::make_shared<BucketWordsBookMarkProvider>(-20, marks()),
      std::make_shared<WrongWordsBookMarkProvider>(false, marks()),
      std::make_shared<WrongWordsBookMarkProvider>(true, marks()),
      std::make_shared<DifficultWordsBookMarkProvider>(marks()),
  };
  // The names are matched to the providers by index. The bucket number is part of its name, sign
  // included, so buckets do not share a mark, and the two wrong-word lists are kept apart by a
  // prefix.
  const Strings names = {"today_words_list",       "today_new_words_list", "today_old_words_list",
                         "bucket_words_list_-20",  "wrong_words_list",     "history_wrong_words_list",
                         "difficult_words_list"};
  for (std::size_t i = 0; i < providers.size(); ++i) {
    SCOPED_TRACE(names[i]);
    auto& p = *providers[i];
    EXPECT_EQ(p.bookMarkName(), names[i]);
    EXPECT_FALSE(runUntilComplete(p.getBookMark()));
    // Each mark gets its own index as position, so a mark stored under another list's name would
    // show. The fourth provider, for instance, saves position 3 with "w3". Index 0 also proves
    // that a position of zero is kept.
    ASSERT_TRUE(runUntilComplete(p.saveBookMark(BookMarkVo{.bookMarkName = p.bookMarkName(),
                                                           .position = static_cast<std::int64_t>(i),
                                                           .spell = "w" + std::to_string(i)})));
    const auto mark = runUntilComplete(p.getBookMark());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->position, static_cast<std::int64_t>(i));
    EXPECT_EQ(mark->sortAlg, "ORIGINAL") << "a mark without an order is the original one";
  }
  EXPECT_EQ(stored("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'bookMarks'"), "7");
  // Seven saves make seven requests. As the bookmark object and the services feed the same
  // counter, asking in both places would give 14.
  EXPECT_EQ(syncs, 7);

  userId.reset();
  EXPECT_FALSE(runUntilComplete(providers[0]->saveBookMark(BookMarkVo{.bookMarkName = "today_words_list", .position = 1})));
  // A save refused for want of a user asks for no sync either.
  EXPECT_EQ(syncs, 7);
}

TEST_F(PlanSourcesOnFile, DeletingFromAPlanListMastersTheWordAndKeepsItInThePlan) {
  stored("UPDATE users SET today_study_started = 1");  // a word mastered while today's study runs stays in the plan
  // The add times 3, 2, 1 run against the plan order 1, 2, 3, so the learning list must read c, b,
  // a while today's list starts with a. Equal directions would hide a wrong sort.
  plan("a", 1, 1, true, 30.5, 3);
  plan("b", 1, 2, false, std::nullopt, 2);
  plan("c", std::nullopt, 3, true, std::nullopt, 1);  // in learning, not in today's plan
  LearningWordsProvider learning(words());
  TodayWordsProvider today(words());
  EXPECT_EQ(page(learning), (Strings{"c", "b", "a"})) << "by the time the words were added";
  EXPECT_EQ(page(today), (Strings{"a", "b"}));
  EXPECT_EQ(page(*std::make_shared<TodayNewWordsProvider>(words())), (Strings{"a"}));
  EXPECT_EQ(page(*std::make_shared<TodayOldWordsProvider>(words())), (Strings{"b"}));

  // The rows are kept for the rest of the test: index 0 is c, 1 is b and 2 is a.
  const auto rows = runUntilComplete(learning.getAPageOfWords(0, 100)).rows;
  EXPECT_TRUE(runUntilComplete(learning.deleteWord(rows[1])));  // b
  EXPECT_EQ(stored("SELECT COUNT(*) FROM learning_words WHERE word_id = 'b'"), "1") << "nothing leaves the plan";
  EXPECT_EQ(stored("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'mastered'"), "b");
  // The mastered word is still listed, since the learning list follows the plan rows and not the
  // mastered book.
  EXPECT_EQ(page(learning), (Strings{"c", "b", "a"}));
  EXPECT_TRUE(runUntilComplete(today.deleteWord(runUntilComplete(today.getAPageOfWords(0, 1)).rows[0])));  // a
  // The inner query sorts first, because group_concat alone promises no order.
  EXPECT_EQ(stored("SELECT group_concat(word_id, ',') FROM (SELECT word_id FROM dict_words WHERE dict_id = "
                   "'mastered' ORDER BY word_id)"),
            "a,b");

  // The map has an entry for each id asked about, even "zz", which has no word row. The single
  // lookup on today's list below differs: it has no answer for "zz".
  EXPECT_EQ(runUntilComplete(learning.getWordsLearningStatus({"a", "b", "c", "zz"})),
            (std::map<std::string, LearningStatus>{{"a", true}, {"b", true}, {"c", false}, {"zz", false}}))
      << "every id of the learning list is learning unless mastered";
  EXPECT_EQ(runUntilComplete(today.getWordLearningStatus("a")), true);
  // A word outside today's plan still has a status here, because it has a learning row.
  EXPECT_EQ(runUntilComplete(today.getWordLearningStatus("c")), false);
  EXPECT_EQ(runUntilComplete(today.getWordLearningStatus("zz")), std::nullopt);

  const auto progress = progressProviderFor(WordListSourceKind::learning);
  // The progress is the stability of the learning row behind the list row, and a row without one
  // counts as 0.
  EXPECT_EQ(progress->getWordProgress(rows[2]->source), 30.5);
  EXPECT_EQ(progress->getWordProgress(rows[1]->source), 0);
  EXPECT_EQ(progress->getWordProgressMax(), 120);

  // The trigger makes the insert into the mastered book fail inside the database. It stays for the
  // rest of the test, so nothing after it can master a word.
  stored("CREATE TRIGGER full BEFORE INSERT ON dict_words BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
  // A failure comes back as false plus a toast, with the database's text after the fixed prefix;
  // it does not throw.
  EXPECT_FALSE(runUntilComplete(learning.masterWord(rows[0])));  // c
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"标记单词为已掌握失败: 磁盘已满"});
  // The failed attempt must not leave the word looking mastered.
  EXPECT_EQ(runUntilComplete(learning.getWordsLearningStatus({"c"})).at("c"), false);

  userId.reset();
  // Without a user, paging and deleting throw, whereas the status query returns an empty map.
  EXPECT_THROW(runUntilComplete(learning.getAPageOfWords(0, 30)), std::exception);
  EXPECT_THROW(runUntilComplete(today.deleteWord(rows[0])), std::exception);
  EXPECT_TRUE(runUntilComplete(learning.getWordsLearningStatus({"a"})).empty());
}

TEST_F(PlanSourcesOnFile, PositionsAreTheDomainsPlaceLessOneAndOnlyAFailureToasts) {
  // Odd words are new and even ones are for review, with add time and plan order both equal to i.
  // The review list is therefore w2, w4, and "sw4" in second place has index 1.
  for (int i = 1; i <= 4; ++i) plan("w" + std::to_string(i), 1, i, i % 2 == 1, std::nullopt, i);
  LearningWordsProvider learning(words());
  TodayOldWordsProvider old(words());
  EXPECT_EQ(runUntilComplete(learning.getWordIndex("sw3")), 2);
  EXPECT_EQ(runUntilComplete(old.getWordIndex("sw4")), 1);
  EXPECT_EQ(runUntilComplete(old.getWordIndex("sw3")), -1) << "a new word is not in the review list";
  EXPECT_EQ(runUntilComplete(learning.getWordIndex("nothing")), -1);
  // A word that is simply absent gives -1 quietly. The unknown user below gives -1 too, so the
  // toast is what tells a failure from an absence.
  EXPECT_TRUE(session.toasts().shown.empty());

  userId = "ghost";  // no user row
  EXPECT_EQ(runUntilComplete(learning.getWordIndex("sw1")), -1);
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"用户不存在"});
}

TEST_F(PlanSourcesOnFile, BucketsByDueDayUnderAMovedClock) {
  // The offset is the distance from the real time to noon on 20 May, so the clock reads noon now
  // and runs on from there.
  AppClock::setOffsetForTesting(DateTime::local(2026, 5, 20, 12, 0).difference(DateTime::now()));
  struct Row {
    const char* id;
    int learned;
    std::optional<DateTime> last;
    // The due day is the last review plus this many days: 18 May plus 2 is 20 May, today. With 0
    // the due day is the day of the last review, so 10 May is 10 days overdue.
    int scheduled;
  } rows[] = {
      {"due", 1, DateTime::local(2026, 5, 18, 9, 0), 2},     // due today
      {"late1", 1, DateTime::local(2026, 5, 19, 9, 0), 0},   // 1 day overdue
      {"late10", 1, DateTime::local(2026, 5, 10, 9, 0), 0},  // 10 days overdue, reviewed longer ago
      {"late11", 1, DateTime::local(2026, 5, 9, 9, 0), 0},   // 11 days overdue
      {"fresh", 0, std::nullopt, 0},                         // never reviewed
      {"done", 1, DateTime::local(2026, 5, 19, 9, 0), 1},    // due today, but mastered
  };
  for (const auto& r : rows) {
    addWord(r.id, r.id);
    db->learningWords().insert(LearningWord{.userId = "L", .wordId = r.id, .addDay = 1, .addTime = kPlanT0,
                                            .lastLearningDate = r.last, .learningOrder = 1,
                                            .scheduledDays = r.scheduled, .isTodayNewWord = false,
                                            .learnedTimes = r.learned, .createTime = kPlanT0, .updateTime = kPlanT0});
  }
  // The learning row of "done" is due today like that of "due", so its place in the mastered book
  // is the sole reason for its absence from bucket 0.
  addBookWord("mastered", "done");
  auto bucket = [&](int n) {
    BucketWordsProvider source(n, words());
    return page(source);
  };
  EXPECT_EQ(bucket(0), Strings{"due"});
  // Bucket -10 covers 1 to 10 days overdue, both ends included, and the eleventh day falls into
  // -20.
  EXPECT_EQ(bucket(-10), (Strings{"late10", "late1"})) << "the word reviewed longest ago first";
  EXPECT_EQ(bucket(-20), Strings{"late11"});
  EXPECT_EQ(bucket(9999), Strings{"fresh"});
  // No row here is due in the future, so this bucket must be empty.
  EXPECT_EQ(bucket(1), Strings{});

  BucketWordsProvider overdue(-10, words());
  EXPECT_EQ(runUntilComplete(overdue.getWordIndex("late1")), 1);
  EXPECT_TRUE(session.toasts().shown.empty());
  // Here an absent word does toast, unlike in the learning and review lists.
  EXPECT_EQ(runUntilComplete(overdue.getWordIndex("due")), -1);
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"未找到单词"});
  // As in the plan list test, this keeps the learning row when its word is mastered; the row is
  // counted below.
  stored("UPDATE users SET today_study_started = 1");
  EXPECT_TRUE(runUntilComplete(overdue.deleteWord(runUntilComplete(overdue.getAPageOfWords(0, 1)).rows[0])));
  EXPECT_EQ(bucket(-10), Strings{"late1"}) << "a mastered word leaves every bucket";
  EXPECT_EQ(stored("SELECT COUNT(*) FROM learning_words WHERE word_id = 'late10'"), "1");

  userId.reset();
  // Without a user this list is empty, where the learning list throws.
  const auto none = runUntilComplete(overdue.getAPageOfWords(0, 30));
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(runUntilComplete(overdue.getWordIndex("late1")), -1);
  // No page can supply a row without a user, so one is built by hand to reach masterWord().
  auto row = std::make_shared<WordWrapper>(std::make_shared<WordVo>(WordVo{.id = "late1", .spell = "late1"}));
  EXPECT_FALSE(runUntilComplete(overdue.masterWord(row)));
}

// Tests set the time with at() and add rows with wrong(), whose time is the moment the word was
// last touched. The lists divide today from history by that moment.
class WrongSourcesOnFile : public PlanSourcesOnFile {
 protected:
  // Id and spelling are given apart, since some tests need a capital in the spelling. The time
  // goes into both the create and the update field.
  void wrong(const std::string& id, const std::string& spell, std::int64_t count, bool inBook, DateTime at) {
    addWord(id, spell);
    db->userWrongWords().insert(UserWrongWord{.userId = "L", .wordId = id, .wrongCount = count, .inWrongBook = inBook,
                                              .createTime = at, .updateTime = at});
  }
  // The business day of 15 May 2026 runs from 03:00.
  void at(int hour, int minute) {
    // The clock runs on from the given minute, so checks made after at(2, 59) have a minute before
    // the day changes.
    AppClock::setOffsetForTesting(DateTime::local(2026, 5, 15, hour, minute).difference(DateTime::now()));
  }
  // No rebuild from the learning logs: the rows are the test's.
  void SetUp() override {
    PlanSourcesOnFile::SetUp();
    // The name ends in the user's id, and the value must be stored before a wrong-word list is
    // first read.
    runUntilComplete(db->localParamsDao().setValue("backfill_wrong_words_v2_L", "true"));
  }
};

// The two words lie one minute apart on either side of the boundary. At 02:59 the business day is
// still that of 14 May, which takes in "night" and leaves out "morning", whose time is the start
// of the next day.
TEST_F(WrongSourcesOnFile, AWordWrongAt0259IsAHistoryWordFrom0300) {
  wrong("night", "Night", 1, true, DateTime::local(2026, 5, 15, 2, 59));
  wrong("morning", "morning", 3, true, DateTime::local(2026, 5, 15, 3, 0));
  WrongWordsProvider today(false, words());
  WrongWordsProvider history(true, words());
  at(2, 59);
  EXPECT_EQ(page(today), (Strings{"night"})) << "before 03:00 it is still the day it was wrong";
  EXPECT_EQ(page(history), Strings{});
  at(3, 0);
  EXPECT_EQ(page(today), (Strings{"morning"}));
  EXPECT_EQ(page(history), (Strings{"night"}));
  // Page numbers start at 0, so page 1 of 30 lies past a single row. The total is still reported,
  // which lets a list know its length from any page.
  EXPECT_EQ(ids(runUntilComplete(today.getAPageOfWords(1, 30))), Strings{}) << "a page after the end is empty";
  EXPECT_EQ(runUntilComplete(today.getAPageOfWords(1, 30)).total, 1);
}

TEST_F(WrongSourcesOnFile, AWordTakenOutOfTheBookTodayStaysInTodaysList) {
  at(12, 0);
  // The two rows differ in day and in count: "old" is from two days before and was wrong four
  // times, "new" is from today and was wrong once. That puts them on opposite sides of both the
  // history and the difficult list.
  wrong("old", "Old", 4, true, DateTime::local(2026, 5, 13, 9, 0));
  wrong("new", "new", 1, true, DateTime::local(2026, 5, 15, 9, 0));
  WrongWordsProvider today(false, words());
  WrongWordsProvider history(true, words());
  DifficultWordsProvider difficult(words());
  ASSERT_EQ(page(history), Strings{"old"});
  at(12, 5);
  // Deleting from a wrong-word list clears the book flag and renews the time of the row, here to
  // 12:05. The row itself remains, which is why the word moves from history into today's list
  // instead of vanishing.
  EXPECT_TRUE(runUntilComplete(history.deleteWord(runUntilComplete(history.getAPageOfWords(0, 1)).rows[0])));
  EXPECT_EQ(session.toasts().texts(ToastType::success), Strings{"已移出错题本"});
  EXPECT_EQ(page(history), Strings{}) << "out of the book";
  EXPECT_EQ(page(today), (Strings{"old", "new"})) << "its row was touched today";
  EXPECT_EQ(page(difficult), Strings{"old"}) << "wrong four times, in the book or not";
  EXPECT_EQ(stored("SELECT in_wrong_book FROM user_wrong_words WHERE word_id = 'old'"), "0");
  // Unlike deleting from a plan list, this touches no learning data.
  EXPECT_EQ(stored("SELECT COUNT(*) FROM learning_words"), "0");

  // Positions: the wrong lists need the stored spelling, the difficult list ignores case.
  EXPECT_EQ(runUntilComplete(today.getWordIndex("new")), 1);
  // The stored spelling is "Old", so the lower-case form is not found here, while "oLD" is found
  // in the difficult list.
  EXPECT_EQ(runUntilComplete(today.getWordIndex("old")), -1);
  EXPECT_EQ(runUntilComplete(difficult.getWordIndex("oLD")), 0);
  EXPECT_EQ(runUntilComplete(difficult.getWordIndex("new")), -1);

  // Earlier toasts are dropped so that the next comparison sees those of the difficult list alone.
  session.toasts().shown.clear();
  EXPECT_TRUE(runUntilComplete(difficult.deleteWord(runUntilComplete(difficult.getAPageOfWords(0, 1)).rows[0])));
  // The count of four is unchanged by the deletion, and that count, not the book flag, places the
  // word in this list.
  EXPECT_EQ(page(difficult), Strings{"old"}) << "a difficult word comes back while its count stays";
  EXPECT_TRUE(runUntilComplete(difficult.masterWord(runUntilComplete(difficult.getAPageOfWords(0, 1)).rows[0])));
  EXPECT_EQ(session.toasts().texts(ToastType::success), (Strings{"已从错题本移出", "已标记掌握"}));

  auto stranger = std::make_shared<WordWrapper>(std::make_shared<WordVo>(WordVo{.id = "zz", .spell = "zz"}));
  EXPECT_FALSE(runUntilComplete(today.deleteWord(stranger)));
  // The text is the same as in the success toast above, so the type of the toast is what marks the
  // failure.
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"已移出错题本"}) << "the domain's message";

  userId.reset();
  EXPECT_THROW(runUntilComplete(today.getAPageOfWords(0, 30)), std::exception);
  EXPECT_EQ(runUntilComplete(today.getWordLearningStatus("old")), std::nullopt);
}

// Each case builds the arguments through the function that opens the list, then checks the three
// providers behind them. A provider wired to the wrong list would show up as a wrong kind or
// bookmark name.
TEST_F(PlanSourcesOnFile, OpenersNameTheirListsByTheTitlesTheRowActionsKnow) {
  struct Case {
    WordListPageArgs args;
    const char* title;
    WordListSourceKind kind;
    bool progress;
    const char* bookMark;
  } cases[] = {
      {learningWordsListArgs(), "学习中", WordListSourceKind::learning, true, "learning_words_list"},
      {todayWordsListArgs(), "今日单词", WordListSourceKind::today, true, "today_words_list"},
      {todayNewWordsListArgs(), "今日新词", WordListSourceKind::todayNew, true, "today_new_words_list"},
      {todayOldWordsListArgs(), "今日旧词", WordListSourceKind::todayOld, true, "today_old_words_list"},
      {bucketWordsListArgs(9999, "新词库"), "新词库", WordListSourceKind::bucket, true, "bucket_words_list_9999"},
      {wrongWordsListArgs(false), "今日错词", WordListSourceKind::wrong, false, "wrong_words_list"},
      {wrongWordsListArgs(true), "历史错词", WordListSourceKind::wrong, false, "history_wrong_words_list"},
      {difficultWordsListArgs(), "我的难词", WordListSourceKind::difficult, false, "difficult_words_list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.args.appBarTitle, c.title);
    // The pointers are asserted first, since the checks below dereference them.
    ASSERT_TRUE(c.args.wordsProvider && c.args.bookMarkProvider && c.args.wordProgressProvider);
    EXPECT_EQ(c.args.wordsProvider->kind(), c.kind);
    EXPECT_EQ(c.args.bookMarkProvider->bookMarkName(), c.bookMark);
    EXPECT_TRUE(c.args.showDelBtn);
    EXPECT_EQ(c.args.showWordProgress, c.progress);
    EXPECT_EQ(c.args.wordProgressLabel, "掌握度");
    // The scale depends on the source: lists of the study plan run to 120, the wrong and difficult
    // lists to 5, and these also hide the progress.
    EXPECT_EQ(c.args.wordProgressProvider->getWordProgressMax(), c.progress ? 120 : 5);
    EXPECT_FALSE(c.args.showImportMenu || c.args.showEditBtn || c.args.showAiStory || c.args.minimalFlowButton);
  }
  // Both wrong-word lists report the same kind, so the concrete type is needed to see that the
  // seventh case really got the history source.
  auto* history = dynamic_cast<WrongWordsProvider*>(cases[6].args.wordsProvider.get());
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->isHistory());

  // An opened list completes when its page leaves, so that its opener can reload.
  AppRouter router;
  bool closed = false;
  // The task stays open while the page is shown, and the handler sets closed when it ends.
  engine::startTask(toBucketWordsListPage(-10, "逾期", &router), [&](std::exception_ptr) { closed = true; });
  ASSERT_EQ(router.currentLocation(), "/word_list");
  const auto* shown = router.top().extraAs<WordListPageArgs>();
  // The arguments come back by type, so null here would mean the page was pushed with something
  // else.
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->appBarTitle, "逾期");
  // The second page has the same location as the first, so the first pop shows that completion is
  // tied to the page itself and not to its path.
  router.push("/word_list", wrongWordsListArgs(true));
  router.pop();
  EXPECT_FALSE(closed) << "another page left";
  router.pop();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace vokra
