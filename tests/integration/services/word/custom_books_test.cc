// The learner's own books on a real database file: limits of creation, the new-words book and its
// move out of "已掌握", who may edit a book, deleting a book with everything that points at it,
// imports, a book's own meanings, and renaming or merging a learner's own word.

#include <gtest/gtest.h>

#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/ext/dao_hooks.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/word_bo.h"
#include "tests/support/probes/word_bo_probe.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Runs WordBo's book and word operations against a real database file and checks the returned
// message together with the rows, stored counts and change log they leave. The tests share a
// fixture that signs in learner L with two empty books, counts sync requests in syncs and collects
// the ids of books whose cache is cleared. Tests usually seed rows through the fixture helpers or
// plain SQL, call one operation and then read the tables back as text. The merge rule for learning
// records is checked separately, on values in memory.
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class CustomBooks : public test::WordDomainTest {
 protected:
  // The base class runs first because db, sources and the connection come from it. The hooks
  // capture this fixture, so TearDown has to replace them.
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    UserDataSyncHook::install([this] { ++syncs; });
    TspCacheHook::install([this](const std::string& dictId, MyDatabase&) { cleared.push_back(dictId); });
    learner("L");
    userId = "L";
    addBook("raw", std::nullopt, "L", "生词本");
    addBook("mastered", std::nullopt, "L", "已掌握");
  }
  // The hooks are emptied first because they point into this fixture, and bo is dropped before the
  // base class takes down what it was built from.
  void TearDown() override {
    UserDataSyncHook::install({});
    TspCacheHook::install(nullptr);
    bo.reset();
    WordDomainTest::TearDown();
  }
  // masteredWordsCount is stored as 0 rather than left unset, which gives the recount tests a
  // definite starting value.
  void learner(const std::string& id, bool inputor = false) {
    db->users().insert(User{.id = id, .userName = id, .isInputor = inputor, .wordsPerDay = 20,
                            .masteredWordsCount = 0, .createTime = kT, .updateTime = kT});
  }
  // The result comes back as text, so numbers are compared with strings such as "32".
  std::string count(const std::string& sql) { return scalar(sql); }
  // The stored count and the links of the book, "stored/links".
  std::string counts(const std::string& dictId) {
    // A book whose stored count lags behind its links shows up as two different numbers, for
    // example "0/1".
    return scalar("SELECT word_count FROM dicts WHERE id = '" + dictId + "'") + "/" +
           scalar("SELECT COUNT(*) FROM dict_words WHERE dict_id = '" + dictId + "'");
  }
  // The subquery orders by position and then by word id before the rows are joined, so a book
  // reads like "w1:40,new1:41" and words at the same position still have a fixed order.
  std::string links(const std::string& dictId) {
    return scalar("SELECT group_concat(word_id || ':' || seq) FROM (SELECT * FROM dict_words WHERE dict_id = '" +
                  dictId + "' ORDER BY seq, word_id)");
  }

  std::unique_ptr<WordBo> bo;
  int syncs = 0;
  // Ids are appended in the order the hook reports them, and a book can appear more than once.
  Strings cleared;
};

// The two books from SetUp do not use up the limit: L can still create thirty more and ends with
// 32.
TEST_F(CustomBooks, ThirtyOwnBooksAtMostAndNamesUniquePerOwner) {
  for (int i = 0; i < 30; ++i) {
    const auto r = runUntilComplete(bo->createCustomDict("b" + std::to_string(i), "L"));
    ASSERT_TRUE(r.success) << r.toString();
  }
  EXPECT_EQ(syncs, 30);
  const auto full = runUntilComplete(bo->createCustomDict("b30", "L"));
  EXPECT_FALSE(full.success);
  EXPECT_EQ(full.msg, "自定义词书最多 30 本，请先删除不再使用的词书");
  // L is already at the limit here, yet the answer is about the name, so the duplicate check comes
  // before the limit check.
  EXPECT_EQ(runUntilComplete(bo->createCustomDict("b3", "L")).msg, "已存在同名词典");
  EXPECT_TRUE(runUntilComplete(bo->createCustomDict("b3", "M")).success) << "another owner's name does not count";
  EXPECT_EQ(count("SELECT COUNT(*) FROM dicts WHERE owner_id = 'L'"), "32");
  // Thirty inserts for L and one for M. The refused calls log nothing, and neither do the books
  // stored by the fixture helper.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'dicts' AND operate = 'INSERT'"), "31");

  const auto listed = runUntilComplete(bo->getCustomDicts("L"));
  ASSERT_EQ(listed.size(), 32u);
  EXPECT_EQ(listed.front().name, "b29") << "newest first";
}

TEST_F(CustomBooks, ListingRepairsAStaleCountAndShortensDictNames) {
  addBook("d1", std::nullopt, "L", "toefl.core.dict");
  addWord("w1", "apple");
  addBookWord("d1", "w1");
  const auto listed = runUntilComplete(bo->getCustomDicts("L"));
  const auto d1 = std::find_if(listed.begin(), listed.end(), [](const DictVo& d) { return d.id == "d1"; });
  ASSERT_NE(d1, listed.end());
  // Only the ending ".dict" is dropped; the earlier dot in the name stays.
  EXPECT_EQ(d1->shortName, "toefl.core");
  EXPECT_EQ(d1->wordCount, 1);
  EXPECT_EQ(counts("d1"), "1/1");
  // The listing itself writes the corrected count and logs it. The two empty books already agree
  // with their links, so they produce no entry.
  EXPECT_EQ(changeLog(), (Strings{"UPDATE dicts d1 L"}));
}

TEST_F(CustomBooks, AddingAMasteredWordToTheNewWordsBookMovesItAndRecounts) {
  addWord("w1", "apple");
  addBookWord("mastered", "w1");
  // addBookWord stores a link without touching the counts, so both counts are set by hand to start
  // from a consistent state of one mastered word.
  c->exec("UPDATE dicts SET word_count = 1 WHERE id = 'mastered'");
  c->exec("UPDATE users SET mastered_words_count = 1 WHERE id = 'L'");

  const auto added = runUntilComplete(bo->addRawWord("apple"));
  ASSERT_TRUE(added.success) << added.msg.value_or("");
  EXPECT_EQ(added.data->word.spell, "apple");
  // The raw book was empty, so its first word gets position 1.
  EXPECT_EQ(links("raw"), "w1:1");
  EXPECT_EQ(counts("raw"), "1/1");
  EXPECT_EQ(counts("mastered"), "0/0");
  // The learner's own mastered total is kept apart from the book's count and has to fall with it,
  // here from 1 to 0.
  EXPECT_EQ(count("SELECT mastered_words_count FROM users WHERE id = 'L'"), "0");

  const auto again = runUntilComplete(bo->addRawWord("apple"));
  EXPECT_FALSE(again.success);
  EXPECT_EQ(again.msg, "单词已在生词本中");
  EXPECT_EQ(counts("raw"), "1/1");
  EXPECT_EQ(runUntilComplete(bo->addRawWord("pear")).msg, "单词在词库中不存在");
  // The word is already in the book, so this answer also shows that the login check comes before
  // the lookup of the word.
  userId.reset();
  EXPECT_EQ(runUntilComplete(bo->addRawWord("apple")).msg, "用户未登录");
}

TEST_F(CustomBooks, OnlyTheOwnerOrAnInputorEditsABook) {
  learner("M");
  learner("I", /*inputor=*/true);
  addBook("mine", std::nullopt, "M", "M's book");
  addWord("w1", "apple");
  addWord("w2", "pear");
  addBookWord("mine", "w1");

  struct Case {
    const char* actor;
    const char* removeMsg;
    const char* addMsg;
  };
  // The order of the cases matters: the two refused actors must leave the book as it was, so that
  // the inputor still finds w1 to remove and w2 to add. "nobody" has no user row, which gives a
  // different message from a user who lacks the right.
  for (const Case& c : {Case{"L", "你只能编辑自己的词书", "你只能编辑自己的词书"}, Case{"nobody", "用户不存在", "用户不存在"},
                        Case{"I", "删除成功", "添加成功"}}) {
    SCOPED_TRACE(c.actor);
    userId = c.actor;
    EXPECT_EQ(runUntilComplete(bo->addWordToCustomDict("mine", "w2")).msg, c.addMsg);
    EXPECT_EQ(runUntilComplete(bo->removeWordFromDict("mine", "w1", c.actor)).msg, c.removeMsg);
  }
  // w2 was added while w1 still held position 1, so it got 2, and removing w1 does not renumber
  // what remains.
  EXPECT_EQ(links("mine"), "w2:2");
  EXPECT_EQ(counts("mine"), "1/1");
  userId = "M";
  EXPECT_EQ(runUntilComplete(bo->addWordToCustomDict("mine", "w2")).msg, "单词已在词典中");
  EXPECT_EQ(runUntilComplete(bo->addWordToCustomDict("mine", "nope")).msg, "单词在词库中不存在");
  EXPECT_EQ(runUntilComplete(bo->removeWordFromDict("mine", "w1", "M")).msg, "词书中无该单词");
  EXPECT_EQ(runUntilComplete(bo->removeWordFromDict("mine", "w2", "M")).msg, "删除成功");
  EXPECT_EQ(counts("mine"), "0/0") << "removing the last word leaves the count 0";
}

TEST_F(CustomBooks, DeletingRawWordWithoutTheBookFails) {
  db->dicts().deleteWhere("\"id\" = ?", {"raw"});
  const auto r = runUntilComplete(bo->deleteRawWord("w1"));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.msg, "生词本不存在");
}

TEST_F(CustomBooks, DeletingABookTakesEverythingThatPointsAtIt) {
  // The refusal applies to the owner too: L is signed in and owns this book.
  EXPECT_EQ(runUntilComplete(bo->deleteCustomDict("raw")).msg, "该词书不能删除");
  addBook("keep", std::nullopt, "L", "locked");
  c->exec("UPDATE dicts SET deletable = 0 WHERE id = 'keep'");
  EXPECT_EQ(runUntilComplete(bo->deleteCustomDict("keep")).msg, "该词书不能删除");

  addBook("d1", std::nullopt, "L", "mine");
  c->exec("UPDATE dicts SET deletable = 1 WHERE id = 'd1'");
  addWord("w1", "apple");
  addBookWord("d1", "w1");
  addMeaning("m1", "w1", "d1", "n.", "苹果");
  addLearningBook("L", "d1");
  // A bookmark has no book column; it is tied to the book only by the id inside its name, so
  // deletion has to find it by that name.
  db->bookMarks().insert(BookMark{.id = "bm1", .userId = "L", .bookMarkName = "dict_d1_words_list", .spell = "apple",
                                  .position = 0, .createTime = kT, .updateTime = kT});
  const auto r = runUntilComplete(bo->deleteCustomDict("d1"));
  ASSERT_TRUE(r.success) << r.toString();
  for (const char* table : {"dicts WHERE id", "dict_words WHERE dict_id", "meaning_items WHERE dict_id",
                            "learning_dicts WHERE dict_id"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " = 'd1'"), "0") << table;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM book_marks"), "0");
  // The rows that point at the book are logged before the book itself, and each carries its own
  // record id, such as d1-w1 for the link.
  EXPECT_EQ(changeLogSummary(),
            "DELETE meaningItems m1; DELETE dictWords d1-w1; DELETE learningDicts L-d1; DELETE bookMarks bm1; "
            "DELETE dicts d1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dict_words WHERE dict_id = 'raw'"), "0");
}

TEST_F(CustomBooks, ImportNumbersOnTakesRepeatsOnceAndReplacesMeaningsOnlyWhenAsked) {
  // d1 does not exist yet, so an empty import is answered before the book is looked up.
  EXPECT_EQ(runUntilComplete(bo->addWordsToCustomDict("d1", {})).msg, "没有需要导入的单词");
  EXPECT_EQ(runUntilComplete(bo->addWordsToCustomDict("nope", {{.wordId = "w1"}})).msg, "词表不存在");

  addBook("d1", std::nullopt, "M", "theirs");
  addWord("w1", "apple");
  // Position 40 makes the numbering visible: new words must continue from the highest position,
  // not from the number of words.
  addBookWord("d1", "w1", 40);
  addMeaning("old", "w1", "d1", "n.", "旧");
  // Traced in order: w1 is already linked and keeps 40, new1 is created at 41, its repeat is
  // skipped together with its meaning, and w2 is linked at 42 although its spelling is empty.
  const std::vector<DictWordImportItem> rows{
      {.wordId = "w1", .meaning = "苹果", .ciXing = "n."},
      {.wordId = "new1", .spell = "  kiwi ", .unit = 2, .meaning = "猕猴桃；奇异果;", .ciXing = "n."},
      {.wordId = "new1", .spell = "kiwi", .meaning = "重复", .ciXing = "n."},
      {.wordId = "w2", .spell = "", .unit = 0},
  };
  const auto first = runUntilComplete(bo->addWordsToCustomDict("d1", rows));
  ASSERT_TRUE(first.success) << first.msg.value_or("");
  EXPECT_EQ(*first.data, (DictImportStats{.addedCount = 2, .updatedCount = 0}));
  EXPECT_EQ(links("d1"), "w1:40,new1:41,w2:42");
  EXPECT_EQ(counts("d1"), "3/3");
  // The spelling arrives as "  kiwi " and is stored without the outer spaces.
  EXPECT_EQ(count("SELECT spell || ' ' || owner_id FROM words WHERE id = 'new1'"), "kiwi M")
      << "a created word belongs to the book's owner";
  // The text splits at both the full-width and the ASCII semicolon, and the trailing one adds no
  // empty meaning. The repeated row's meaning is absent.
  EXPECT_EQ(count("SELECT group_concat(meaning, ',') FROM (SELECT * FROM meaning_items WHERE word_id = 'new1' "
                  "ORDER BY popularity)"),
            "猕猴桃,奇异果");
  // Without the update flag, a word the book already holds keeps its meaning, which is also why
  // updatedCount was 0.
  EXPECT_EQ(count("SELECT meaning FROM meaning_items WHERE word_id = 'w1'"), "旧");
  EXPECT_EQ(cleared.back(), "d1");

  // The same row as before, now with the flag: the word counts as updated, not added, and its old
  // meaning is replaced rather than joined.
  const auto second = runUntilComplete(bo->addWordsToCustomDict("d1", {rows[0]}, /*updateMeanings=*/true));
  EXPECT_EQ(*second.data, (DictImportStats{.addedCount = 0, .updatedCount = 1}));
  EXPECT_EQ(count("SELECT meaning FROM meaning_items WHERE word_id = 'w1'"), "苹果");
}

// An import in slices: each call finds the words the book holds among its own (past one statement's
// worth of ids too), numbers on from the book's last position, and replaces only its own words' meanings.
TEST_F(CustomBooks, ImportSlicesFindTheBooksWordsNumberOnAndLeaveOtherMeaningsAlone) {
  addBook("d1", std::nullopt, "L", "mine");
  addWord("held", "held");
  // The highest position belongs to the word linked first, so numbering must go by the maximum, 7,
  // and not by the latest link, 3.
  addBookWord("d1", "held", 7);
  addWord("kept", "kept");
  addBookWord("d1", "kept", 3);
  addMeaning("own", "kept", "d1", "n.", "保留");
  std::vector<DictWordImportItem> first;
  for (int i = 0; i < 450; ++i) {
    const std::string id = "w" + std::to_string(i);
    addWord(id, "word" + std::to_string(i));
    // Index 420 refers to the held word instead of its own, placing a known word deep in the list;
    // w420 exists in the word table but is not imported.
    first.push_back({.wordId = i == 420 ? std::string("held") : id, .meaning = "义" + std::to_string(i), .ciXing = "n."});
  }
  const auto a = runUntilComplete(bo->addWordsToCustomDict("d1", first));
  ASSERT_TRUE(a.success) << a.msg.value_or("");
  EXPECT_EQ(*a.data, (DictImportStats{.addedCount = 449, .updatedCount = 0})) << "the held word, 421st, is found";
  EXPECT_EQ(count("SELECT seq FROM dict_words WHERE dict_id = 'd1' AND word_id = 'w0'"), "8");
  // w0 takes 8, so w449 would take 457, but the held word in between uses up no position, which
  // leaves 456.
  EXPECT_EQ(count("SELECT seq FROM dict_words WHERE dict_id = 'd1' AND word_id = 'w449'"), "456");

  const auto b = runUntilComplete(bo->addWordsToCustomDict(
      "d1", {{.wordId = "w3", .meaning = "新义", .ciXing = "v."}, {.wordId = "late", .spell = "late", .meaning = "晚"}},
      /*updateMeanings=*/true));
  ASSERT_TRUE(b.success) << b.msg.value_or("");
  EXPECT_EQ(*b.data, (DictImportStats{.addedCount = 1, .updatedCount = 1}));
  // The second call reads the last position afresh and continues after 456.
  EXPECT_EQ(count("SELECT seq FROM dict_words WHERE dict_id = 'd1' AND word_id = 'late'"), "457");
  EXPECT_EQ(count("SELECT ci_xing || meaning FROM meaning_items WHERE word_id = 'w3' AND dict_id = 'd1'"), "v.新义");
  EXPECT_EQ(count("SELECT meaning FROM meaning_items WHERE word_id = 'w4' AND dict_id = 'd1'"), "义4");
  // kept belongs to the book but was in neither slice, so replacing meanings must not reach it.
  EXPECT_EQ(count("SELECT meaning FROM meaning_items WHERE word_id = 'kept' AND dict_id = 'd1'"), "保留");
  // Two words at the start, 449 from the first slice and one from the second.
  EXPECT_EQ(counts("d1"), "452/452");
}

TEST_F(CustomBooks, MeaningTextsSplitAtBothSemicolonsAndDropRepeats) {
  struct Case {
    const char* name;
    std::vector<MeaningUpdateItem> items;
    Strings expected;  // "ciXing meaning popularity"
  };
  // Popularity runs on across the whole list instead of restarting for each part of speech, as "v.
  // 甲 2" shows. Blank and repeated pieces use up no number, so 丙 gets 3 although it is the fourth
  // piece.
  const std::vector<Case> cases{
      {"both separators and a blank piece", {{"n.", "甲；乙;  ；丙"}}, {"n. 甲 1", "n. 乙 2", "n. 丙 3"}},
      {"a repeat under the same part of speech", {{"n.", "甲"}, {"n.", " 甲 ;乙"}}, {"n. 甲 1", "n. 乙 2"}},
      {"the same text under another part of speech", {{"n.", "甲"}, {"v.", "甲"}}, {"n. 甲 1", "v. 甲 2"}},
      {"nothing at all", {{"n.", ""}, {"v.", "；;"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strings got;
    // Pieces are trimmed before they are compared, so " 甲 " under the same part of speech counts
    // as a repeat of "甲".
    for (const auto& m : WordBo::buildCustomMeaningItems("d1", c.items, kT, "L", "w1")) {
      EXPECT_EQ(m.dictId, "d1");
      EXPECT_EQ(m.id.size(), 32u);
      got.push_back(m.ciXing + " " + m.meaning + " " + std::to_string(m.popularity));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(CustomBooks, EditingMeaningsTwiceKeepsTheSecondSetAndRestoringLogsEachDelete) {
  addBook("d1", std::nullopt, "L", "mine");
  addWord("w1", "apple");
  ASSERT_TRUE(runUntilComplete(bo->updateMeaningForCustomDict("d1", "w1", {{"n.", "一；二"}})).success);
  ASSERT_TRUE(runUntilComplete(bo->updateMeaningForCustomDict("d1", "w1", {{"v.", "三"}})).success);
  EXPECT_EQ(count("SELECT group_concat(meaning) FROM meaning_items WHERE dict_id = 'd1'"), "三");
  // Replacing logs one delete for each old row: the first set had two meanings, 一 and 二.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_db_logs WHERE operate = 'DELETE' AND tbl_name = 'meaningItems'"), "2");
  EXPECT_EQ(runUntilComplete(bo->deleteMeaningForCustomDict("d1", "w1")).msg, "已恢复默认释义");
  EXPECT_EQ(count("SELECT COUNT(*) FROM meaning_items WHERE dict_id = 'd1'"), "0");
  // Restoring the default removes the one remaining meaning, 三, which brings the total to three.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_db_logs WHERE operate = 'DELETE' AND tbl_name = 'meaningItems'"), "3");
}

TEST_F(CustomBooks, ASpellingIsNormalisedAndRefusedWhenNotEnglish) {
  // The owner is set to L because only a learner's own words may be renamed; the ordinary word w1
  // below is refused for that reason.
  db->words().insert(Word{.id = "c1", .popularity = 5, .spell = "colour", .createTime = kT, .updateTime = kT,
                          .ownerId = "L"});
  struct Case {
    const char* given;
    const char* msg;
    const char* stored;
  };
  // The cases run in order on one row, so each starts from the spelling the previous one left.
  // Outer spaces go and inner runs shrink to one, which is why "ice cream" is then unchanged. A
  // digit or a leading apostrophe is refused and leaves the row alone, while an inner apostrophe,
  // a hyphen and a final period are accepted.
  for (const Case& c : {Case{"  ice   cream ", "拼写已修改", "ice cream"}, Case{"ice cream", "拼写未变化", "ice cream"},
                        Case{"b2b", "单词只能是英文字母，可含空格、撇号、连字符或句点", "ice cream"},
                        Case{"'tis", "单词只能是英文字母，可含空格、撇号、连字符或句点", "ice cream"},
                        Case{"o'clock-ish.", "拼写已修改", "o'clock-ish."}}) {
    SCOPED_TRACE(c.given);
    const auto r = runUntilComplete(bo->changeCustomWordSpell("c1", c.given));
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_EQ(count("SELECT spell FROM words WHERE id = 'c1'"), c.stored);
  }
  addWord("w1", "apple");
  EXPECT_EQ(runUntilComplete(bo->changeCustomWordSpell("w1", "apples")).msg, "只能修改自己添加的单词");
  EXPECT_EQ(runUntilComplete(bo->changeCustomWordSpell("nope", "apples")).msg, "单词不存在");
}

TEST_F(CustomBooks, MergingIntoTheCommonWordKeepsProgressWrongCountsAndBookmarks) {
  addBook("d1", std::nullopt, "L", "mine");
  addBook("d2", std::nullopt, "L", "other");
  addWord("w1", "apple");
  db->words().insert(Word{.id = "c1", .popularity = 5, .spell = "aple", .createTime = kT, .updateTime = kT,
                          .ownerId = "L"});
  // The two books cover both situations: d1 holds only the custom word, at 7, while d2 holds the
  // custom word at 3 and the common word at 9.
  addBookWord("d1", "c1", 7);
  addBookWord("d2", "c1", 3);
  addBookWord("d2", "w1", 9);
  c->exec("UPDATE dicts SET word_count = 1 WHERE id = 'd1'");
  c->exec("UPDATE dicts SET word_count = 2 WHERE id = 'd2'");
  // cm1 matches the common word's meaning in the same book and should vanish in the merge; cm2
  // differs and should move over.
  addMeaning("cm1", "c1", "d1", "n.", "苹果");
  addMeaning("wm1", "w1", "d1", "n.", "苹果");
  addMeaning("cm2", "c1", "d1", "n.", "苹果树");
  db->userWrongWords().insert(UserWrongWord{.userId = "L", .wordId = "c1", .wrongCount = 2, .inWrongBook = true,
                                            .createTime = kT, .updateTime = kT});
  db->userWrongWords().insert(UserWrongWord{.userId = "L", .wordId = "w1", .wrongCount = 3, .inWrongBook = false,
                                            .createTime = kT, .updateTime = kT});
  db->learningLogs().insert(LearningLog{.id = "log1", .userId = "L", .wordId = "c1", .rating = 1, .stability = 1,
                                        .difficulty = 5, .elapsedDays = 0, .scheduledDays = 1, .createTime = kT,
                                        .updateTime = kT});
  // Only the custom word has a learning record, so the record passes to w1 without being combined
  // with another.
  addLearningWord("L", "c1");
  // The bookmark finds its word by spelling, not by id, so the merge must rewrite that text as
  // well.
  db->bookMarks().insert(BookMark{.id = "bm1", .userId = "L", .bookMarkName = "dict_d1_words_list", .spell = "aple",
                                  .position = 0, .createTime = kT, .updateTime = kT});

  // The new spelling already belongs to a common word, so the rename becomes a merge and returns
  // that word's id, w1.
  const auto r = runUntilComplete(bo->changeCustomWordSpell("c1", "apple"));
  ASSERT_TRUE(r.success) << r.toString();
  EXPECT_EQ(r.msg, "已替换为通用词典里的「apple」，学习进度与错题记录已保留");
  EXPECT_EQ(r.data, "w1");
  EXPECT_EQ(links("d1"), "w1:7") << "the common word takes the custom word's place";
  EXPECT_EQ(links("d2"), "w1:9") << "a book that held both keeps the common word's place";
  EXPECT_EQ(counts("d1"), "1/1");
  // Two links became one, so the stored count must drop from 2 to 1.
  EXPECT_EQ(counts("d2"), "1/1");
  EXPECT_EQ(count("SELECT group_concat(meaning) FROM (SELECT * FROM meaning_items WHERE word_id = 'w1' "
                  "ORDER BY meaning)"),
            "苹果,苹果树")
      << "an identical meaning is not duplicated";
  // The counts add up, 2 + 3 = 5, and the word stays in the wrong book because one of the two
  // records was there.
  EXPECT_EQ(count("SELECT wrong_count || ' ' || in_wrong_book FROM user_wrong_words WHERE word_id = 'w1'"), "5 1");
  EXPECT_EQ(count("SELECT word_id FROM learning_logs WHERE id = 'log1'"), "w1");
  EXPECT_EQ(count("SELECT word_id FROM learning_words WHERE user_id = 'L'"), "w1");
  EXPECT_EQ(count("SELECT spell FROM book_marks WHERE id = 'bm1'"), "apple");
  for (const char* t : {"words WHERE id", "dict_words WHERE word_id", "meaning_items WHERE word_id",
                        "user_wrong_words WHERE word_id"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + t + " = 'c1'"), "0") << t;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'words' AND operate = 'DELETE' "
                  "AND record_id = 'c1'"),
            "1");
  // Both books' links changed, so each must have its cache cleared; only the last two entries are
  // compared.
  const Strings touched(cleared.end() - 2, cleared.end());
  EXPECT_EQ(touched, (Strings{"d1", "d2"}));
}

TEST_F(CustomBooks, AMergedWordLeavesTheEmbeddingCache) {
  const std::vector<std::uint8_t> vector(256, 0x0F);
  for (auto [id, owner] : {std::pair{"w1", "15118"}, {"c1", "L"}}) {
    db->words().insert(Word{.id = id, .popularity = 5, .spell = id == std::string("w1") ? "apple" : "aple",
                            .embedding1bit = vector, .createTime = kT, .updateTime = kT, .ownerId = owner});
  }
  LocalEmbeddingCache cache;
  // The cache is filled from the database, so the word rows with their vectors have to be stored
  // first.
  runUntilComplete(cache.initialize(db));
  sources.embeddingCache = [&cache] { return &cache; };
  WordBo withCache(sources);
  // Checking that the vector is present beforehand is what gives its absence after the merge a
  // meaning.
  ASSERT_TRUE(cache.getEmbedding("c1"));
  ASSERT_TRUE(runUntilComplete(withCache.changeCustomWordSpell("c1", "apple")).success);
  EXPECT_FALSE(cache.getEmbedding("c1"));
  EXPECT_TRUE(cache.getEmbedding("w1"));
}

TEST_F(CustomBooks, AnotherOwnWordOfTheSpellingBlocksTheRename) {
  // Both words belong to L, so no common word can absorb the rename. The call is refused, and the
  // message points to the existing entry.
  for (auto [id, spell] : {std::pair{"c1", "aple"}, {"c2", "apple"}}) {
    db->words().insert(Word{.id = id, .popularity = 5, .spell = spell, .createTime = kT, .updateTime = kT,
                            .ownerId = "L"});
  }
  EXPECT_EQ(runUntilComplete(bo->changeCustomWordSpell("c1", "apple")).msg,
            "已有一条同拼写的自建词「apple」，请先去那条上修改");
}

TEST(MergeLearningWords, TheLastStudiedRecordGivesTheStateAndCountersAddUp) {
  const auto at = [](std::int64_t s) { return DateTime::fromMillisecondsSinceEpoch(s * 1000); };
  // a stands for the custom word's record and b for the common word's. Nearly every field differs
  // between them, so the result shows which side or rule each value came from.
  LearningWord a{.userId = "L", .wordId = "c1", .addDay = 5, .addTime = at(50), .lastLearningDate = at(900),
                 .learningOrder = 3, .batchId = 0, .isExtra = true, .stability = 2.5, .reps = 4,
                 .isTodayNewWord = false, .learnedTimes = 3, .todayLearnedTimes = 1, .createTime = at(10),
                 .updateTime = at(10)};
  LearningWord b = a;
  b.wordId = "w1";
  b.addDay = 2;
  b.addTime = at(20);
  // A missing date ranks as time zero, so a, studied at 900, supplies the memory state even though
  // b has the higher stability.
  b.lastLearningDate = std::nullopt;
  b.learningOrder = 9;
  b.batchId = 4;
  b.isExtra = false;
  b.stability = 9.0;
  b.isTodayNewWord = true;
  b.learnedTimes = 2;
  b.createTime = at(30);
  const auto m = WordBoProbe::mergeLearningWords(a, b, "w1", at(1000));
  EXPECT_EQ(m.wordId, "w1");
  EXPECT_EQ(m.stability, 2.5) << "a was studied last (a missing date counts as the epoch)";
  EXPECT_EQ(m.lastLearningDate, at(900));
  // The earlier start wins: day 2 rather than 5, and below that add time 20 rather than 50, order
  // 3 rather than 9, and creation time 10 rather than 30.
  EXPECT_EQ(m.addDay, 2);
  EXPECT_EQ(m.addTime, at(20));
  EXPECT_EQ(m.learningOrder, 3);
  EXPECT_EQ(m.batchId, 4);
  // These flags do not follow the last studied record: a is extra and not new today, yet the
  // result is the opposite on both.
  EXPECT_FALSE(m.isExtra);
  EXPECT_TRUE(m.isTodayNewWord);
  EXPECT_EQ(m.learnedTimes, 5);
  // b was copied from a and still has its one study of today, so the sum is 1 + 1.
  EXPECT_EQ(m.todayLearnedTimes, 2);
  EXPECT_EQ(m.createTime, at(10));
  EXPECT_EQ(m.updateTime, at(1000));

  // With both dates at 900 neither record is later, and the second argument decides the state.
  b.lastLearningDate = at(900);
  EXPECT_EQ(WordBoProbe::mergeLearningWords(a, b, "w1", at(1000)).stability, 9.0) << "equal dates: the common word's";
}

}  // namespace
}  // namespace vokra
