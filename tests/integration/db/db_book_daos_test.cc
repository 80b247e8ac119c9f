// The book DAOs on real database files: the learner's reserved books, appending to the new-words book,
// book numbering and its repair, counts, deletes, the server's bulk delete and the chosen books, each
// with the change-log entries it writes.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;

// The tests seed books and rows straight into the tables, run one DAO call to completion, and
// compare three results: the stored rows read back by SQL, the change-log entries, and the book
// ids passed to the hook. Seeding writes no log entries and does not run the hook, so whatever
// shows up there comes from the call under test. A log entry reads as operation, table, record id
// and user. The chosen-books tests build on the same fixture and add their own DAO and row
// builder.
const DateTime kBookT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);  // 2024-05-01 08:30 in Shanghai

class BookDaos : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The hook captures the fixture, and it checks that the DAO passes on the very database it
    // works on. The base set-up comes first because it provides db.
    TspCacheHook::install([this](const std::string& dictId, MyDatabase& on) {
      EXPECT_EQ(&on, db.get());
      cleared.push_back(dictId);
    });
  }
  void TearDown() override {
    // The installed hook points into this fixture, so it is removed before the base tears down and
    // the object goes away.
    TspCacheHook::install(nullptr);
    DaoFileTest::TearDown();
  }

  DictsDao& dicts() { return db->dao<DictsDao>(); }
  DictWordsDao& words() { return db->dao<DictWordsDao>(); }

  // Inserts below the DAO's save rule and returns the stored value, so that a test can save or
  // delete the same book later. The word count is taken as given, not computed, which lets tests
  // store a stale one.
  Dict book(std::string id, std::string name, std::string owner, std::int64_t wordCount = 0, DateTime created = kBookT0) {
    Dict d{.id = std::move(id), .isReady = true, .isShared = false, .name = std::move(name), .wordCount = wordCount,
           .ownerId = std::move(owner), .visible = true, .sortAlg = "ORIGINAL", .description = "my words",
           .createTime = created, .updateTime = kBookT0};
    db->dicts().insert(d);
    return d;
  }
  // The semantic number starts equal to seq, so a test can tell whether renumbering one has
  // touched the other.
  static DictWord member(std::string dictId, std::string wordId, std::int64_t seq) {
    return DictWord{.dictId = std::move(dictId), .wordId = std::move(wordId), .seq = seq, .unit = 0,
                    .semanticSeq = seq, .createTime = kBookT0, .updateTime = kBookT0};
  }
  // No book row is required: several tests give rows to a book that does not exist.
  void members(const std::string& dictId, const std::vector<std::pair<std::string, std::int64_t>>& rows) {
    for (const auto& [word, seq] : rows) db->dictWords().insert(member(dictId, word, seq));
  }
  // "word:seq" of the book, by seq then word.
  std::string order(const std::string& dictId) {
    // With no rows group_concat yields SQL NULL, which scalar returns as the text "NULL"; tests
    // for an emptied book compare with that, not with an empty string.
    return scalar("SELECT group_concat(word_id || ':' || seq) FROM (SELECT * FROM dict_words WHERE dict_id = '" +
                  dictId + "' ORDER BY seq, word_id)");
  }
  template <class T>
  std::string failureOf(Task<T> task) {
    // Turns a thrown std::exception into its message, so that a test can compare the text or
    // merely check that it differs from "no failure".
    try {
      runUntilComplete(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  // One entry per hook call, in call order and with repeats kept: two separate deletes in d1 give
  // d1 twice.
  std::vector<std::string> cleared;
};

using Strings = std::vector<std::string>;

TEST_F(BookDaos, AddingToTheNewWordsBookNumbersAfterTheLastWordAndLogsEachRowAndTheRecount) {
  book("raw", "生词本", "L", 2);
  members("raw", {{"x", 1}, {"b", 4}});

  // Of the four ids, b is already in the book and the second a is a repeat, so two are added.
  // Numbering goes on from the highest seq, 4, giving 5 and 6; the gap at 2 and 3 is not filled.
  EXPECT_EQ(runUntilComplete(dicts().addWordsToRawWordDict("L", {"a", "b", "c", "a"})), 2);
  EXPECT_EQ(order("raw"), "x:1,b:4,a:5,c:6");
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'raw'"), "4");
  EXPECT_EQ(changeLog(), (Strings{"INSERT dictWords raw-a L", "INSERT dictWords raw-c L", "UPDATE dicts raw L"}));
  EXPECT_EQ(record("raw-a")["unit"], 0);
  const json dictRecord = record("raw");
  EXPECT_EQ(dictRecord["wordCount"], 4);
  EXPECT_EQ(dictRecord["description"], "my words") << "the recount keeps the other fields as stored";
  EXPECT_EQ(dictRecord["sortAlg"], "ORIGINAL");
  // The hook runs once for the whole call, not once per added word.
  EXPECT_EQ(cleared, Strings{"raw"});

  // Words that are all present add nothing; an empty list does not even look for the book.
  EXPECT_EQ(runUntilComplete(dicts().addWordsToRawWordDict("L", {"a", "x"})), 0);
  EXPECT_EQ(runUntilComplete(dicts().addWordsToRawWordDict("nobody", {})), 0);
  EXPECT_EQ(changeLog().size(), 3u);
}

TEST_F(BookDaos, ALearnerWithoutTheNewWordsBookCannotAddAndNothingIsWritten) {
  // Two near misses: the right name under another owner, and the right owner with a trailing space
  // in the name. Neither may be taken for the reserved book.
  book("other", "生词本", "M");
  book("blank", "生词本 ", "L");
  EXPECT_EQ(failureOf(dicts().addWordsToRawWordDict("L", {"a"})), "用户 [L] 缺少「生词本」词书，无法加入生词本");
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words"), "0");
  EXPECT_TRUE(changeLog().empty());
}

TEST_F(BookDaos, TwoReservedBooksOfOneNameAreACoreDataFaultForEveryLookup) {
  book("r1", "生词本", "L", 0, atSecond(1714523400));
  book("r2", "生词本", "L", 0, atSecond(1714609800));
  book("m1", "已掌握", "L");
  book("r3", "生词本", "M");
  // The message lists both books with their creation times. The times are formatted here by the
  // same function, so the expectation does not depend on the machine's time zone.
  const std::string expected =
      "核心数据异常: 用户 [L] 拥有 2 本\"生词本\"词书！\n"
      "  - ID: r1, 创建于: " + atSecond(1714523400).toIso8601String() + "\n"
      "  - ID: r2, 创建于: " + atSecond(1714609800).toIso8601String();
  EXPECT_EQ(failureOf(dicts().findUserRawDict("L")), expected);
  EXPECT_TRUE(session.logged(LogLevel::error, "生词本"));
  EXPECT_EQ(failureOf(dicts().addWordsToRawWordDict("L", {"a"})), expected);
  // The fault is confined to one name of one owner: L's other reserved book and M's book of the
  // same name are still found. A missing book is an empty result, not a failure.
  EXPECT_EQ(runUntilComplete(dicts().findUserMasteredDict("L"))->id, "m1");
  EXPECT_EQ(runUntilComplete(dicts().findUserRawDict("M"))->id, "r3");
  EXPECT_FALSE(runUntilComplete(dicts().findUserMasteredDict("M")).has_value());
}

TEST_F(BookDaos, SavingAndDeletingBooks) {
  Dict d = book("d1", "my book", "L");
  runUntilComplete(dicts().saveEntity(d, true));  // equal, and still overwritten and logged
  Dict fresh = d;
  fresh.id = "d2";
  runUntilComplete(dicts().saveEntity(fresh, true));
  EXPECT_EQ(changeLog(), (Strings{"UPDATE dicts d1 L", "INSERT dicts d2 L"}));

  members("d1", {{"a", 1}});
  runUntilComplete(dicts().deleteEntity(d));
  EXPECT_FALSE(runUntilComplete(dicts().findById("d1")).has_value());
  EXPECT_EQ(order("d1"), "a:1") << "a book's rows outlive the book row";
  // Deleting a book takes no log flag here and adds no entry: the count stays at the two from the
  // saves.
  EXPECT_EQ(changeLog().size(), 2u);

  EXPECT_TRUE(runUntilComplete(dicts().findByIds({})).empty());
  // Saving in bulk writes no entries either, and the lookup after it leaves out the unknown id
  // instead of failing.
  runUntilComplete(dicts().saveAll({d, fresh}));
  EXPECT_EQ(runUntilComplete(dicts().findByIds({"d2", "d1", "none"})).size(), 2u);
  EXPECT_EQ(changeLog().size(), 2u);
}

TEST_F(BookDaos, TheRecountWritesOnlyWhenTheCountDiffers) {
  // The stored count of 2 already matches the two rows, so the recount must leave update_time
  // alone and log nothing, even with logging on.
  book("d1", "my book", "L", 2);
  members("d1", {{"a", 1}, {"b", 2}});
  runUntilComplete(dicts().updateWordCount("d1", true));
  EXPECT_EQ(scalar("SELECT update_time FROM dicts WHERE id = 'd1'"), std::to_string(db::storedSeconds(kBookT0)));
  EXPECT_TRUE(changeLog().empty());
  EXPECT_FALSE(session.logged(LogLevel::debug, "已更新词书wordCount"));

  // Removing the row by plain SQL leaves the stored count at 2, so the recount finds 1, writes it
  // and moves update_time. Logging is off, so no entry follows.
  c->exec("DELETE FROM dict_words WHERE word_id = 'a'");
  runUntilComplete(dicts().updateWordCount("d1", false));
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'd1'"), "1");
  EXPECT_NE(scalar("SELECT update_time FROM dicts WHERE id = 'd1'"), std::to_string(db::storedSeconds(kBookT0)));
  EXPECT_TRUE(session.logged(LogLevel::debug, "已更新词书wordCount: dictId=d1, 旧值=2, 新值=1"));
  EXPECT_TRUE(changeLog().empty());

  // A missing book gives a warning and a normal return, not an exception.
  runUntilComplete(dicts().updateWordCount("gone", true));
  EXPECT_TRUE(session.logged(LogLevel::warning, "词书不存在，无法更新wordCount: dictId=gone"));
}

TEST_F(BookDaos, ALoggedInsertNumbersAfterTheLastWordAndRepairsIllegalNumbersWithoutLogging) {
  book("d1", "my book", "L");
  members("d1", {{"p", 0}, {"q", 0}, {"r", 3}});
  // The seq of 1 passed in is ignored: the new word goes after the highest, 3, and gets 4. The two
  // zeros are illegal, so the book is renumbered to p 1 and q 2, while r keeps 3. Just the insert
  // is logged, not the repaired rows.
  runUntilComplete(words().insertEntity(member("d1", "new", 1), true));
  EXPECT_EQ(order("d1"), "p:1,q:2,r:3,new:4");
  EXPECT_EQ(changeLog(), Strings{"INSERT dictWords d1-new L"});
  EXPECT_EQ(record("d1-new")["seq"], 4);
  EXPECT_TRUE(session.logged(LogLevel::error, "⛔ 词书(d1)序号非法: 单词ID: p, seq: 0"));
  EXPECT_TRUE(session.logged(LogLevel::debug, "词书顺序号验证成功: 总数=4"));
  EXPECT_EQ(cleared, Strings{"d1"});

  // A pair already there stays as stored: nothing written, logged or cleared.
  runUntilComplete(words().insertEntity(member("d1", "r", 99), true));
  EXPECT_EQ(order("d1"), "p:1,q:2,r:3,new:4");
  EXPECT_EQ(changeLog().size(), 1u);
  EXPECT_EQ(cleared.size(), 1u);

  // Unlogged, the row is stored as given; an empty book starts at 1.
  runUntilComplete(words().insertEntity(member("d1", "s", 42), false, false));
  book("d2", "other", "L");
  runUntilComplete(words().insertEntity(member("d2", "a", 7), true));
  EXPECT_EQ(order("d1"), "p:1,q:2,r:3,new:4,s:42");
  EXPECT_EQ(order("d2"), "a:1");
  // One call for each logged insert that added a row; the duplicate and the insert with its last
  // argument false add none.
  EXPECT_EQ(cleared, (Strings{"d1", "d2"}));

  // Logging needs the book's owner: without the book nothing is added.
  EXPECT_NE(failureOf(words().insertEntity(member("gone", "a", 1), true)), "no failure");
  EXPECT_EQ(order("gone"), "NULL");
}

TEST_F(BookDaos, FixingTheOrderRenumbersAndLogsOnlyTheRowsThatMoved) {
  book("d1", "my book", "L");
  members("d1", {{"a", 3}, {"b", 5}, {"c", 9}});
  // Numbers 3, 5 and 9 become 1, 2 and 3, keeping their order. All three rows move, so all three
  // are logged.
  runUntilComplete(words().fixDictOrder("d1", true));
  EXPECT_EQ(order("d1"), "a:1,b:2,c:3");
  EXPECT_EQ(changeLog(), (Strings{"UPDATE dictWords d1-a L", "UPDATE dictWords d1-b L", "UPDATE dictWords d1-c L"}));
  EXPECT_EQ(record("d1-c")["seq"], 3);
  EXPECT_TRUE(record("d1-c")["semanticSeq"].is_null()) << "the semantic order never leaves the device";
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words WHERE semantic_seq IS NOT NULL"), "3")
      << "the semantic order is left alone";
  // Renumbering keeps the same words in the book, and the hook is not run for it.
  EXPECT_TRUE(cleared.empty());

  // The numbers already run from 1 to 3, so a second run finds nothing to move and logs nothing.
  runUntilComplete(words().fixDictOrder("d1", true));
  EXPECT_EQ(changeLog().size(), 3u);

  // Repeated numbers are not illegal and pass the check after a logged insert.
  members("d1", {{"dup", 1}});
  // The next number comes from the highest seq, not from the row count: four rows with a highest
  // seq of 3 give 4, not 5. The passed 0 is ignored again.
  runUntilComplete(words().insertEntity(member("d1", "e", 0), true));
  EXPECT_EQ(order("d1"), "a:1,dup:1,b:2,c:3,e:4");
}

TEST_F(BookDaos, DeletesLeaveGapsAndRecountOnlyWhereAsked) {
  book("d1", "my book", "L", 3);
  members("d1", {{"a", 1}, {"b", 2}, {"c", 3}});
  // The plain delete removes and logs the row but does not recount: the stored count stays 3 with
  // two rows left, and number 2 stays unused.
  runUntilComplete(words().deleteEntity(member("d1", "b", 2), true));
  EXPECT_EQ(order("d1"), "a:1,c:3");
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'd1'"), "3");
  EXPECT_EQ(changeLog(), Strings{"DELETE dictWords d1-b L"});

  runUntilComplete(words().deleteDictWordWithCleanup("d1", "c", true));
  EXPECT_EQ(order("d1"), "a:1");
  // The cleanup counts the rows afresh instead of subtracting one, so the stale 3 becomes 1 in a
  // single step.
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'd1'"), "1");
  EXPECT_EQ(changeLog(), (Strings{"DELETE dictWords d1-b L", "DELETE dictWords d1-c L", "UPDATE dicts d1 L"}));
  EXPECT_TRUE(session.logged(LogLevel::debug, "已删除词典单词并完成清理: dictId=d1, wordId=c, seqNo=3"));

  runUntilComplete(words().deleteDictWordWithCleanup("d1", "zz", true));
  EXPECT_TRUE(session.logged(LogLevel::warning, "词书中无该单词: dictId=d1, wordId=zz"));
  EXPECT_EQ(changeLog().size(), 3u);

  // A logged delete whose book is gone fails before deleting.
  members("gone", {{"a", 1}});
  // The log entry needs the owner, which comes from the book row. The failure must come before the
  // delete, or a row would vanish without an entry.
  EXPECT_NE(failureOf(words().deleteEntity(member("gone", "a", 1), true)), "no failure");
  EXPECT_EQ(order("gone"), "a:1");
  // Two deletes took effect and each ran the hook; the unknown word and the failed delete did not.
  EXPECT_EQ(cleared, (Strings{"d1", "d1"}));
}

TEST_F(BookDaos, ClearingABookLogsEveryRowAndRecounts) {
  book("d1", "my book", "L", 2);
  members("d1", {{"b", 2}, {"a", 1}});
  // These rows have no book row. They first show that clearing d1 leaves other books alone, then
  // that a missing book stops the clearing.
  members("d2", {{"a", 1}});
  runUntilComplete(words().clearDictWord("d1"));
  EXPECT_EQ(order("d1"), "NULL");
  EXPECT_EQ(order("d2"), "a:1");
  EXPECT_EQ(changeLog(), (Strings{"DELETE dictWords d1-a L", "DELETE dictWords d1-b L", "UPDATE dicts d1 L"}));
  // Two rows are removed, yet the hook runs once for the book.
  EXPECT_EQ(cleared, Strings{"d1"});

  // Without a book row the call warns and keeps the rows, since it returns before deleting.
  runUntilComplete(words().clearDictWord("d2"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "词书不存在: dictId=d2"));
  EXPECT_EQ(order("d2"), "a:1");
}

TEST_F(BookDaos, TheServersBulkDeleteNeverReachesBeyondTheUsersOwnBooks) {
  // Beside the surviving books, count1 is the word count stored for u1 afterwards, and clears
  // tells whether the hook ran and the recount was logged.
  struct Case {
    const char* name;
    std::optional<json> filters;
    const char* left;  // books that keep their rows
    const char* count1;
    bool clears;
  };
  // Without a filter the rows of u1 and u2 go, but u1's stored count stays 2 and the hook stays
  // silent; naming u1 recounts it to 0 and runs the hook. A key that is not honoured stops the
  // whole delete, even beside a valid dictId, because ignoring it would delete more than was
  // asked.
  const Case cases[] = {
      {"no map: every book the user owns", std::nullopt, "m1", "2", false},
      {"empty map", json::object(), "m1", "2", false},
      {"the user's own book", json{{"dictId", "u1"}}, "m1,u2", "0", true},
      {"another owner's book", json{{"dictId", "m1"}}, "m1,u1,u2", "2", false},
      {"a book that does not exist", json{{"dictId", "none"}}, "m1,u1,u2", "2", false},
      {"a key not honoured", json{{"wordId", "a"}}, "m1,u1,u2", "2", false},
      {"own book and a key not honoured", json{{"dictId", "u1"}, {"unit", 1}}, "m1,u1,u2", "2", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case starts from the same three books, so the tables, the change log and the hook's
    // list are all emptied first. The session's messages are kept and checked after the loop.
    c->exec("DELETE FROM dicts; DELETE FROM dict_words; DELETE FROM user_db_logs");
    cleared.clear();
    book("u1", "my book", "U", 2);
    book("u2", "生词本", "U", 1);
    book("m1", "生词本", "M", 1);
    members("u1", {{"a", 1}, {"b", 2}});
    members("u2", {{"a", 1}});
    members("m1", {{"a", 1}});
    runUntilComplete(words().batchDeleteUserRecords("U", k.filters));
    EXPECT_EQ(scalar("SELECT group_concat(dict_id) FROM (SELECT DISTINCT dict_id FROM dict_words ORDER BY dict_id)"),
              k.left);
    EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'u1'"), k.count1);
    EXPECT_EQ(cleared.empty(), !k.clears);
    // Only the recount of a named book reaches the change log, never the deleted rows.
    EXPECT_EQ(changeLog(), k.clears ? Strings{"UPDATE dicts u1 U"} : Strings{});
  }
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ 词典不属于用户: dictId=m1, userId=U, ownerId=M"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ 词典不属于用户: dictId=none, userId=U, ownerId=null"));
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ DictWordsDao不支持过滤字段: wordId"));
  // A dictId that is not a string throws. The four rows left are those of the last case, which
  // deleted nothing: two in u1 and one each in u2 and m1.
  EXPECT_NE(failureOf(words().batchDeleteUserRecords("U", json{{"dictId", 5}})), "no failure");
  EXPECT_EQ(scalar("SELECT count(*) FROM dict_words"), "4");
}

TEST_F(BookDaos, MembershipReadsAndTheSemanticOrder) {
  members("d1", {{"a", 1}, {"b", 2}, {"c", 3}});
  members("d2", {{"b", 1}, {"z", 2}});
  // The word b is in both books but counts once: a, b, c and z make 4.
  EXPECT_EQ(runUntilComplete(words().getUniqueWordCountInDicts({"d1", "d2"})), 4);
  EXPECT_EQ(runUntilComplete(words().getUniqueWordCountInDicts({})), 0);
  auto withWords = runUntilComplete(words().findDictsWithWords({"d2", "empty", "d1", "d2"}));
  // Sorting keeps the check independent of the order in which the books come back; the repeated d2
  // appears once and the book without rows not at all.
  std::sort(withWords.begin(), withWords.end());
  EXPECT_EQ(withWords, (Strings{"d1", "d2"}));
  EXPECT_EQ(runUntilComplete(words().getWordIdsInDict("d1", {"c", "z", "a"})), (std::set<std::string>{"a", "c"}));
  EXPECT_TRUE(runUntilComplete(words().getWordIdsInDict("d1", {})).empty());
  EXPECT_EQ(runUntilComplete(words().getDictWordCount("d2")), 2);
  EXPECT_FALSE(runUntilComplete(words().hasDictWords("empty")));
  EXPECT_EQ(runUntilComplete(words().getById("d2", "z"))->seq, 2);

  runUntilComplete(words().clearSemanticSeq("d1"));
  EXPECT_TRUE(runUntilComplete(words().getSemanticSortedWordIds("d1")).empty());
  // Positions follow the list given. The id missing from the book adds no row, and c, cleared and
  // not listed again, stays out of the semantic order.
  runUntilComplete(words().updateSemanticSeqs("d1", {"b", "a", "missing"}));
  EXPECT_EQ(runUntilComplete(words().getSemanticSortedWordIds("d1")), (Strings{"b", "a"}));
  // Clearing and renumbering d1 must not reach d2, which keeps its seeded order.
  EXPECT_EQ(runUntilComplete(words().getSemanticSortedWordIds("d2")), (Strings{"b", "z"}));

  // A batch insert-or-replace takes the rows as given and makes every touched book's order stale.
  runUntilComplete(words().insertEntities({member("d2", "b", 8), member("d3", "a", 1), member("d2", "y", 9)}, false));
  // The existing b is replaced and moves from 1 to 8. Nothing is renumbered, so the gap before z
  // stays.
  EXPECT_EQ(order("d2"), "z:2,b:8,y:9");
  // Two of the three rows belong to d2, yet the hook gets each book once.
  EXPECT_EQ(cleared, (Strings{"d2", "d3"}));
  EXPECT_TRUE(changeLog().empty());
}

// ---- the books a learner has chosen

class LearningBooks : public BookDaos {
 protected:
  LearningDictsDao& chosen() { return db->dao<LearningDictsDao>(); }
  // Apart from the ids and the priority flag the fields are constant, so building the same choice
  // twice gives equal values; the unchanged outcome below relies on that.
  static LearningDict choice(std::string user, std::string dict, bool privileged = false) {
    return LearningDict{.userId = std::move(user), .dictId = std::move(dict), .isPrivileged = privileged,
                        .fetchMastered = false, .sortAlg = "ORIGINAL", .createTime = kBookT0, .updateTime = kBookT0};
  }
  std::string rows() {
    return scalar("SELECT group_concat(user_id || '-' || dict_id) FROM "
                  "(SELECT * FROM learning_dicts ORDER BY user_id, dict_id)");
  }
};

TEST_F(LearningBooks, TheSaveRuleAndTheDelete) {
  EXPECT_EQ(runUntilComplete(chosen().saveEntity(choice("L", "d1"), true)), SaveOutcome::inserted);
  // The insert's entry is dropped so that the checks after it see just what the later saves write.
  c->exec("DELETE FROM user_db_logs");
  // Unlike a book, an equal choice is not written again, and no entry is logged even though
  // logging is asked for.
  EXPECT_EQ(runUntilComplete(chosen().saveEntity(choice("L", "d1"), true)), SaveOutcome::unchanged);
  EXPECT_TRUE(changeLog().empty());
  LearningDict sorted = choice("L", "d1");
  sorted.sortAlg = "RANDOM";
  EXPECT_EQ(runUntilComplete(chosen().saveEntity(sorted, true)), SaveOutcome::updated);
  EXPECT_EQ(changeLog(), Strings{"UPDATE learningDicts L-d1 L"});
  EXPECT_EQ(runUntilComplete(chosen().findById("L", "d1"))->sortAlg, "RANDOM");

  runUntilComplete(chosen().saveEntity(choice("L", "d2"), false));
  EXPECT_EQ(runUntilComplete(chosen().getLearningDictsOfUser("L")).size(), 2u);
  runUntilComplete(chosen().deleteEntity(choice("L", "d2"), true));
  EXPECT_EQ(rows(), "L-d1");
  // The delete is logged although d2 was saved without an entry: the flag of each call decides on
  // its own.
  EXPECT_EQ(changeLog(), (Strings{"UPDATE learningDicts L-d1 L", "DELETE learningDicts L-d2 L"}));
}

TEST_F(LearningBooks, TogglingThePriorityFlipsItAndKeepsTheUpdateTime) {
  runUntilComplete(chosen().saveEntity(choice("L", "d1"), false));
  // The result is the flag's new value: true after the first flip, false after the second.
  EXPECT_TRUE(runUntilComplete(chosen().togglePrivileged("L", "d1")));
  EXPECT_EQ(changeLog(), Strings{"UPDATE learningDicts L-d1 L"});
  EXPECT_EQ(record("L-d1")["isPrivileged"], true);
  EXPECT_FALSE(runUntilComplete(chosen().togglePrivileged("L", "d1")));
  // The second change merges into the pending entry, which carries the latest row.
  EXPECT_EQ(changeLog(), Strings{"UPDATE learningDicts L-d1 L"});
  EXPECT_EQ(record("L-d1")["isPrivileged"], false);
  // Toggling changes the stored flag but leaves update_time at its seeded value, so that time
  // cannot be used to notice a toggle.
  EXPECT_EQ(runUntilComplete(chosen().findById("L", "d1"))->updateTime, kBookT0);

  // A book that was not chosen also gives false, the same result as switching the flag off. No row
  // is created and nothing is logged.
  EXPECT_FALSE(runUntilComplete(chosen().togglePrivileged("L", "not chosen")));
  EXPECT_EQ(rows(), "L-d1");
  EXPECT_EQ(changeLog().size(), 1u);
}

TEST_F(LearningBooks, TheServersBulkDeleteNeverWidens) {
  struct Case {
    const char* name;
    std::optional<json> filters;
    const char* left;
  };
  // A flag filter deletes just the rows whose flag matches. A value that is no boolean, or a key
  // that is not honoured, deletes nothing instead of falling back to the unfiltered delete.
  const Case cases[] = {
      {"no map", std::nullopt, "M-a"},
      {"priority books", json{{"isPrivileged", true}}, "L-b,M-a"},
      {"other books", json{{"isPrivileged", false}}, "L-a,M-a"},
      {"one book", json{{"dictId", "b"}}, "L-a,M-a"},
      {"a flag that is no truth value", json{{"isPrivileged", "yes"}}, "L-a,L-b,M-a"},
      {"a key not honoured", json{{"sortAlg", "RANDOM"}}, "L-a,L-b,M-a"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c->exec("DELETE FROM learning_dicts");
    // L has one priority book and one ordinary one, so either flag value picks exactly one row.
    // M's priority row must survive every case.
    for (const auto& r : {choice("L", "a", true), choice("L", "b"), choice("M", "a", true)})
      runUntilComplete(chosen().saveEntity(r, false));
    runUntilComplete(chosen().batchDeleteUserRecords("L", k.filters));
    EXPECT_EQ(rows(), k.left);
  }
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ LearningDictsDao不支持过滤字段: sortAlg"));
  // The seeding saves are unlogged, and the bulk delete adds no entries for the rows it removes.
  EXPECT_TRUE(changeLog().empty());
}

}  // namespace
}  // namespace vokra
