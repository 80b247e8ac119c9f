// The checks of the learner's books over a real database file against the model of the app server:
// the two reserved books with the repair through a sync and the server's base data, the desk's
// system books whose words lack the common book, and learning words without any meaning, with the
// fallback content that fills them.

#include "app/services/integrity/desk_dict_checks.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "app/db/tables/learning.h"
#include "app/global.h"
#include "app/db/tables/words.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fake_sync_server.h"
#include "tests/support/faulty_vfs.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::runUntilComplete;
namespace cat = integrity_category;

// Desk entries, learning words and word rows are stamped with this time in epoch seconds, while
// the rows written as plain SQL carry 1709251200, so the two kinds can be told apart in a dump.
const std::int64_t kDeskT0 = 1717207200;

// The id lists bound by the desk check's look-ups in the common book: the number of ids of each.
class CommonBookLookups {
 public:
  // SQLite keeps one trace callback per connection, so this replaces a trace set earlier. The
  // callback holds a plain pointer to this object, which must therefore stay at its address for as
  // long as the trace is on.
  explicit CommonBookLookups(SQLite::Database& db) : _handle(db.getHandle()) {
    sqlite3_trace_v2(_handle, SQLITE_TRACE_STMT, &CommonBookLookups::onStatement, this);
  }
  // An event mask of 0 switches the trace off. This has to run before the connection closes, and
  // before later statements could reach a destroyed object.
  ~CommonBookLookups() { sqlite3_trace_v2(_handle, 0, nullptr, nullptr); }
  std::vector<long> boundIds;

 private:
  // SQLite calls this through a C function pointer, hence the static method with the object passed
  // as context. For a statement event the last argument is the SQL text before its parameters are
  // filled in, so the placeholders can still be counted.
  static int onStatement(unsigned, void* self, void*, void* sql) {
    const std::string text = static_cast<const char*>(sql);
    // One placeholder belongs to dict_id, so a text with 901 of them is recorded as 900 ids. The
    // match is on the exact beginning of the text: a query worded or quoted differently leaves
    // boundIds empty and fails the test that reads it.
    if (text.rfind(R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? AND "word_id" IN)", 0) == 0)
      static_cast<CommonBookLookups*>(self)->boundIds.push_back(std::count(text.begin(), text.end(), '?') - 1);
    return 0;
  }
  sqlite3* _handle;
};

// Runs the checks with their app collaborators, except for two that are replaced by recorders: the
// sync and the clearing of a book's word order. Tests seed rows, call check or fix, and read the
// result, the recorders and the tables.
class DeskDictCheckFile : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    auto c = DeskDictChecks::appCollaborators();
    // A coroutine lambda reads its captures through the closure, so the closure has to outlive the
    // task; it is moved into checks together with the other collaborators. The sync reports
    // success even when it brought nothing, which is the case that sends the repair on to the
    // server's base data.
    c.syncAndWait = [this](bool immediate) -> Task<SyncResult> {
      syncs.push_back(immediate);
      // The hook stands for what a sync would write, and it runs before the task completes, so the
      // repair finds those rows when it looks again.
      if (duringSync) duringSync();
      co_return SyncResult{.outcome = SyncOutcome::success};
    };
    c.clearWordOrder = [this](const std::string& dictId, MyDatabase&) { clearedOrders.push_back(dictId); };
    checks = std::make_shared<DeskDictChecks>(std::move(c));
  }
  void TearDown() override {
    // The collaborators capture this fixture, so the checks are released before the base class
    // takes down its own part.
    checks.reset();
    DaoFileTest::TearDown();
  }

  // Each call starts from an empty result, so issues of an earlier check never mix into a later
  // one. The steps are run for "u1", which makes a book owned by "u2" or "15118" somebody else's.
  IntegrityCheckResult check(Task<void> (DeskDictChecks::*step)(IntegrityCheckResult&, const std::string&)) {
    IntegrityCheckResult r;
    // std::shared_ptr has no operator for member pointers, hence the dereference before the call.
    runUntilComplete(((*checks).*step)(r, "u1"));
    return r;
  }
  IntegrityFixResult fix(Task<void> (DeskDictChecks::*repair)(IntegrityFixResult&, const std::string&)) {
    IntegrityFixResult f;
    runUntilComplete(((*checks).*repair)(f, "u1"), std::chrono::seconds(20));
    return f;
  }
  // Writes the row in plain SQL, past the table classes. The values are pasted into the statement,
  // so an argument with a single quote would break it.
  void book(const std::string& id, const std::string& name, const std::string& owner,
            const std::string& baseDictId = "") {
    c->exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
            "editable, deletable, base_dict_id, create_time, update_time) VALUES ('" +
            id + "', '" + name + "', '" + owner + "', 1, 0, 1, 0, 0, 1, 1, '" + baseDictId +
            "', 1709251200, 1709251200)");
  }
  // The check of system books and the one of meanings both start from these rows: a book that
  // exists but is not on the desk is left out by them.
  void onDesk(const std::string& dictId) {
    db->table<LearningDict>().insert(LearningDict{.userId = "u1", .dictId = dictId, .isPrivileged = false,
                                                  .fetchMastered = false, .createTime = test::atSecond(kDeskT0),
                                                  .updateTime = test::atSecond(kDeskT0)});
  }
  // Rows of `dictId` for the words, numbered 1..n, in one transaction.
  void links(const std::string& dictId, const std::vector<std::string>& wordIds) {
    // One transaction spares a commit for each row, which matters with books of 2000 words. If an
    // insert throws, the destructor rolls the whole batch back.
    SQLite::Transaction batch(*c);
    SQLite::Statement insert(*c, "INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) "
                                 "VALUES (?, ?, ?, 0, 1709251200, 1709251200)");
    int seq = 0;
    for (const auto& id : wordIds) {
      insert.bind(1, dictId);
      insert.bind(2, id);
      insert.bind(3, ++seq);
      insert.exec();
      // A statement that has run must be reset before new values can be bound. The reset keeps the
      // old bindings, so all three are bound anew in each round.
      insert.reset();
    }
    batch.commit();
  }
  // The book decides whether a meaning counts for a learning word: the common book "0", a desk
  // book and the base book of a desk book do, another book does not.
  void meaning(const std::string& id, const std::string& wordId, const std::string& dictId) {
    c->exec("INSERT INTO meaning_items (id, word_id, dict_id, ci_xing, meaning, create_time, update_time) VALUES ('" +
            id + "', '" + wordId + "', '" + dictId + "', 'n.', '意思', 1709251200, 1709251200)");
  }
  void studying(const std::string& wordId, std::int64_t order) {
    const DateTime t = test::atSecond(kDeskT0);
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = wordId, .addDay = 1, .addTime = t,
                                            .learningOrder = order, .batchId = 1, .isTodayNewWord = true,
                                            .learnedTimes = 0, .createTime = t, .updateTime = t});
  }
  // The server's JSON carries times in milliseconds, while the SQL inserts above write seconds.
  static json commonLinkJson(const std::string& wordId, int seq) {
    return {{"dictId", "0"}, {"wordId", wordId}, {"seq", seq}, {"unit", 0}, {"createTime", 1714523400000},
            {"updateTime", 1714523400000}};
  }
  static json commonMeaningJson(const std::string& id, const std::string& wordId) {
    return {{"id", id},           {"wordId", wordId},   {"dictId", "0"},
            {"ciXing", "n."},     {"meaning", "释义"},  {"popularity", 1},
            {"ownerId", "15118"}, {"createTime", 1714523400000}, {"updateTime", 1714523400000}};
  }
  // The flags for editing, deleting, the popularity limit and the domain are left out on purpose,
  // so that a test can see which values the repair fills in.
  static json bookDto(const std::string& id, const std::string& name) {
    return {{"id", id},      {"isReady", true},      {"isShared", false},          {"name", name},
            {"wordCount", 0}, {"ownerId", "u1"},      {"visible", true},            {"createTime", 1714523400000},
            {"updateTime", 1714523400000}};
  }

  test::FakeSyncServer model{server};
  std::shared_ptr<DeskDictChecks> checks;
  std::vector<bool> syncs;
  // Left empty, the sync changes nothing in the database.
  std::function<void()> duringSync;
  std::vector<std::string> clearedOrders;
};

// The book of "u2" does not count for "u1", so "已掌握" is reported as missing although a book of
// that name exists. Both findings share one category, and the repair has to tell them apart
// itself.
TEST_F(DeskDictCheckFile, TheTwoReservedBooksAreMissingOrSurplus) {
  book("r1", "生词本", "u1");
  book("r2", "生词本", "u1");
  book("other", "已掌握", "u2");
  const auto r = check(&DeskDictChecks::checkUserDicts);
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0].title, "用户词书冗余");
  EXPECT_EQ(r.issues[0].description, "用户拥有 2 本\"生词本\"词书 (IDs: r1, r2)");
  EXPECT_EQ(r.issues[1].title, "用户词书缺失");
  EXPECT_EQ(r.issues[1].description, "用户缺少词书：已掌握");
  for (const auto& i : r.issues) EXPECT_EQ(i.category, cat::missingUserDict);

  // Only surplus: the repair leaves it alone.
  book("m1", "已掌握", "u1");
  EXPECT_EQ(check(&DeskDictChecks::checkUserDicts).issues.size(), 1u);
  const auto f = fix(&DeskDictChecks::fixMissingUserDicts);
  EXPECT_FALSE(f.hasFixed());
  EXPECT_TRUE(f.errors.empty());
  EXPECT_TRUE(syncs.empty());
}

TEST_F(DeskDictCheckFile, ABookTheSyncBringsBackNeedsNoBaseData) {
  book("r1", "生词本", "u1");
  duringSync = [this] { book("m1", "已掌握", "u1"); };
  // Through the repair run, as the health page starts it.
  DataIntegrityChecker::Collaborators wired;
  // The checker is given only the database and what install adds, so the repair below can be
  // reached only through the category of the issue.
  wired.database = [] { return MyDatabase::instance(); };
  DeskDictChecks::install(wired, checks);
  DataIntegrityChecker checker(wired);
  // The check runs before the sync hook has added "m1"; the repair therefore starts from a finding
  // that its own sync then settles.
  const auto found = check(&DeskDictChecks::checkUserDicts);
  ASSERT_TRUE(found.hasIssue(cat::missingUserDict));
  const auto f = runUntilComplete(checker.autoFix(found, "u1"));
  EXPECT_EQ(f.fixed, (std::vector<std::string>{"通过数据同步成功补全了基础词书"}));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(syncs, std::vector<bool>{true}) << "one immediate sync, waited for";
  // Once the sync has brought the book, nothing is missing, and the server is not asked for its
  // base data.
  EXPECT_TRUE(server.requestsTo("/getUserBaseData.do").empty());
}

// Goes through three answers in turn: both books absent, a local book of the same name under
// another id, and a refusal by the server. No sync hook is set, so each repair gets past the sync
// and asks for the base data.
TEST_F(DeskDictCheckFile, TheServersBooksAreStoredWhereAbsentAndAConflictFails) {
  model.setUserBaseData("u1", {{"rawDict", bookDto("srv-raw", "生词本")}, {"masteredDict", bookDto("srv-m", "已掌握")}});
  const auto restored = fix(&DeskDictChecks::fixMissingUserDicts);
  EXPECT_EQ(restored.fixed, (std::vector<std::string>{"成功拉取服务端同步补全了缺失的基础词书: 生词本, 已掌握"}));
  EXPECT_TRUE(restored.errors.empty());
  ASSERT_EQ(server.requestsTo("/getUserBaseData.do").size(), 1u);
  EXPECT_EQ(server.requestsTo("/getUserBaseData.do")[0].queryValue("userId"), "u1");
  // The server left out the flags: a learner's own book is editable, not deletable, without a limit.
  EXPECT_EQ(scalar("SELECT group_concat(id || ':' || editable || deletable || popularity_limit || ifnull(domain, '-'), ' ') "
                   "FROM (SELECT * FROM dicts ORDER BY id)"),
            "srv-m:100- srv-raw:100-");
  // Books that came from the server are not entered in the change log, as they are not changes of
  // the learner.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");

  // A local "生词本" under another id: restoring the missing "已掌握" fails as a whole.
  c->exec("DELETE FROM dicts");
  book("loc-raw", "生词本", "u1");
  const auto conflict = fix(&DeskDictChecks::fixMissingUserDicts);
  // A failed repair gives two errors: the cause, and then the book that is still missing. Only
  // "已掌握" is named there, as a "生词本" does exist locally, though under another id.
  EXPECT_EQ(conflict.errors,
            (std::vector<std::string>{"请求服务端基础数据时发生异常: 数据完整性损坏: 本地已存在名为 \"生词本\" 的词书但 ID "
                                      "不匹配 (本地 ID: loc-raw, 服务端 ID: srv-raw)",
                                      "用户缺少基础词书: 已掌握. 同步恢复失败。"}));
  EXPECT_FALSE(conflict.hasFixed());
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM dicts"), "loc-raw");

  // The scripted reply takes the place of the model's stored base data for this request.
  model.scriptNext("/getUserBaseData.do", FakeReply::failedResult("ERROR", "用户不存在"));
  const auto refused = fix(&DeskDictChecks::fixMissingUserDicts);
  EXPECT_EQ(refused.errors, (std::vector<std::string>{"从服务端获取基础数据失败: 用户不存在",
                                                      "用户缺少基础词书: 已掌握. 同步恢复失败。"}));
}

// The two books of the server's base data are stored together: a conflict on the second, or a disk
// full at the commit, leaves the first out too.
class DeskDictCheckOnFaultyDisk : public DeskDictCheckFile {
 protected:
  // As a member of the fixture it is constructed before SetUp runs.
  test::FaultyVfs disk{test::FaultyVfs::Fault::fullDiskAtCommit};
};

TEST_F(DeskDictCheckOnFaultyDisk, TheServersBooksAreStoredBothOrNeither) {
  model.setUserBaseData("u1", {{"rawDict", bookDto("srv-raw", "生词本")}, {"masteredDict", bookDto("srv-m", "已掌握")}});
  // The inner query fixes the order of the ids. Over an empty table group_concat gives NULL, which
  // scalar returns as the text "NULL".
  const auto books = [&] { return scalar("SELECT group_concat(id, ' ') FROM (SELECT id FROM dicts ORDER BY id)"); };

  book("loc-m", "已掌握", "u1");  // the server's "已掌握" has another id: the raw book is not stored either
  const auto conflict = fix(&DeskDictChecks::fixMissingUserDicts);
  EXPECT_FALSE(conflict.hasFixed());
  ASSERT_FALSE(conflict.errors.empty());
  EXPECT_NE(conflict.errors[0].find("本地 ID: loc-m, 服务端 ID: srv-m"), std::string::npos) << conflict.errors[0];
  EXPECT_EQ(books(), "loc-m");

  c->exec("DELETE FROM dicts");
  // Both books are free to be stored now, so the failing commit is the only thing that can keep
  // them out.
  disk.failCommit(1);
  const auto full = fix(&DeskDictChecks::fixMissingUserDicts);
  EXPECT_FALSE(full.hasFixed());
  EXPECT_FALSE(full.errors.empty());
  EXPECT_EQ(books(), "NULL");
  EXPECT_EQ(disk.hits(), 1);

  // The fault is set for the second commit. The repair succeeds and the hit count stays at 1, so a
  // second commit never came; storing each book in its own transaction would have hit the fault.
  disk.failCommit(2);
  const auto stored = fix(&DeskDictChecks::fixMissingUserDicts);
  disk.failCommit(0);
  EXPECT_EQ(stored.fixed, (std::vector<std::string>{"成功拉取服务端同步补全了缺失的基础词书: 生词本, 已掌握"}));
  EXPECT_EQ(books(), "srv-m srv-raw");
  EXPECT_EQ(disk.hits(), 1) << "one commit for both books";
}

TEST_F(DeskDictCheckFile, ADeskSystemBookWithWordsAbsentFromTheCommonBook) {
  std::vector<std::string> all, common;
  // The absent words are spread over the book: with lists of 900 ids, w5 and w100 fall in the
  // first, w901, w1000 and w1500 in the second, w1998 and w1999 in the third. There are seven, two
  // more than the issue gives as examples.
  const std::set<int> absent = {5, 100, 901, 1000, 1500, 1998, 1999};
  for (int i = 0; i < 2000; ++i) {
    all.push_back("w" + std::to_string(i));
    if (!absent.contains(i)) common.push_back(all.back());
  }
  book("0", "通用", "15118");
  links("0", common);
  book("sys", "系统书", "15118");
  links("sys", all);
  book("mine", "我的书", "u1");
  // w5 and w100 lack the common book as well, so these two books would raise issues of their own
  // if they were not skipped.
  links("mine", {"w5"});
  book("sysRaw", "生词本", "15118");
  links("sysRaw", {"w100"});
  EXPECT_FALSE(check(&DeskDictChecks::checkDeskSystemDictWordFallback).hasIssues()) << "nothing on the desk";
  for (const char* id : {"mine", "sysRaw", "sys"}) onDesk(id);

  IntegrityCheckResult r;
  {
    // The inner scope ends the trace right after the check, so the look-ups of the repair and of
    // the later check are not recorded.
    CommonBookLookups lookups(*c);
    r = check(&DeskDictChecks::checkDeskSystemDictWordFallback);
    // 2000 ids make two full lists of 900 and one of 200. A look-up for one of the skipped books,
    // with its single word, would add a 1 here.
    EXPECT_EQ(lookups.boundIds, (std::vector<long>{900, 900, 200}));
  }
  ASSERT_EQ(r.issues.size(), 1u) << "own books and reserved names are skipped";
  EXPECT_EQ(r.issues[0].title, "系统词书单词缺失托底");
  EXPECT_EQ(r.issues[0].category, cat::sysDictMissingFallback);
  // The count covers all seven words, the examples stop at five. They follow the book's order;
  // sorted as text, w100 would come before w5.
  EXPECT_EQ(r.issues[0].description, "词书 \"系统书\" 有 7 个单词在底层通用词典中查无释义 (示例: w5, w100, w901, w1000, w1500)");

  // The server's common rows of every word, in their rows' JSON form, without sentences.
  json content = {{"dictWords", json::array()}, {"meaningItems", json::array()}};
  // The model holds rows for all 2000 words, so the 7 links and 7 meanings reported below show
  // that the repair takes in just the words it lacked.
  for (int i = 0; i < 2000; ++i) {
    const std::string id = "w" + std::to_string(i);
    content["dictWords"].push_back(commonLinkJson(id, i + 1));
    content["meaningItems"].push_back(commonMeaningJson("fm-" + id, id));
  }
  model.setFallbackContent(content);
  const auto f = fix(&DeskDictChecks::fixSysDictMissingFallback);
  EXPECT_EQ(f.fixed, (std::vector<std::string>{
                         "成功向云端获取并静默缝合了 7 个查无释义的丢失托底数据包！(包含 7 条物理连结，7 条释义，0 条例句)"}));
  EXPECT_TRUE(f.errors.empty()) << f.errors.front();
  const auto asked = server.requestsTo("/api/getFallbackWordsData.do");
  ASSERT_EQ(asked.size(), 1u);
  // The ids travel as a JSON array in one form field. A request without that field compares as an
  // empty array and fails here, instead of throwing.
  EXPECT_EQ(json::parse(asked[0].formValue("wordIds").value_or("[]")),
            json({"w5", "w100", "w901", "w1000", "w1500", "w1998", "w1999"}));
  // New rows in the common book make its stored word order stale, so the order is cleared, once
  // for the whole batch.
  EXPECT_EQ(clearedOrders, std::vector<std::string>{"0"});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0") << "dictionary content is not the learner's";
  EXPECT_FALSE(check(&DeskDictChecks::checkDeskSystemDictWordFallback).hasIssues());
}

// Four learning words cover the cases: one with a meaning in the common book, one in the base of a
// desk book, one only in a book outside the desk, and one with no meaning at all. The last two are
// the findings.
TEST_F(DeskDictCheckFile, LearningWordsWithoutAnyMeaning) {
  book("desk", "我的书", "u1", "base");
  book("base", "基础书", "15118");
  book("B1", "B1", "15118");
  onDesk("desk");
  meaning("m-common", "common", "0");
  meaning("m-base", "inBase", "base");
  meaning("m-elsewhere", "abcdefgh", "B1");  // a book that does not count
  links("B1", {"abcdefgh"});
  db->words().insert(Word{.id = "abcdefgh", .popularity = 1, .spell = "gamma", .createTime = test::atSecond(kDeskT0),
                          .updateTime = test::atSecond(kDeskT0)});
  int order = 0;
  for (const char* id : {"common", "inBase", "abcdefgh", "zz9999"}) studying(id, ++order);

  EXPECT_EQ(runUntilComplete(checks->findLearningWordsMissingCommonMeaning("u1")),
            (std::vector<std::string>{"abcdefgh", "zz9999"}));
  const auto r = check(&DeskDictChecks::checkLearningWordsMeanings);
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].title, "学习单词缺少释义");
  // The ids are cut to six characters, so "abcdefgh" is shown as "abcdef" and "zz9999" stays
  // whole. The spelling comes from the word row and the book from its link; "zz9999" has neither
  // and gets the two placeholders for unknown.
  EXPECT_EQ(r.issues[0].description,
            "您正在学习的单词中有 2 个在本地查不到释义：学习中的词书里没有这些词，通用词典里也没有。\n示例：\n"
            "\"gamma\" (ID: abcdef, 来自词典: B1)\n\"未知拼写\" (ID: zz9999, 来自词典: 未知)");

  model.scriptNext("/api/getFallbackWordsData.do", FakeReply::failedResult("ERROR", "服务繁忙"));
  const auto refused = fix(&DeskDictChecks::fixLearningWordMissingMeaning);
  EXPECT_EQ(refused.errors, (std::vector<std::string>{"请求云端补全学习单词数据失败: 服务繁忙"}));

  // The content is uneven on purpose: "abcdefgh" gets a meaning without a link, "zz9999" gets
  // both, and the sentence hangs on the meaning "fm1". Each kind of row is counted by itself,
  // which gives 1, 2 and 1.
  model.setFallbackContent(
      {{"dictWords", json::array({commonLinkJson("zz9999", 7)})},
       {"meaningItems", json::array({commonMeaningJson("fm1", "abcdefgh"), commonMeaningJson("fm2", "zz9999")})},
       {"sentences",
        json::array({{{"id", "fs1"}, {"english", "Gamma rays."}, {"chinese", "伽马射线。"}, {"englishDigest", "d1"},
                      {"theType", "normal"}, {"handCount", 0}, {"footCount", 0}, {"authorId", "15118"},
                      {"ownerId", "15118"}, {"meaningItemId", "fm1"}, {"wordMeaning", "伽马"},
                      {"createTime", 1714523400000}, {"updateTime", 1714523400000}}})}});
  const auto f = fix(&DeskDictChecks::fixLearningWordMissingMeaning);
  EXPECT_EQ(f.fixed, (std::vector<std::string>{
                         "成功向云端获取并补全了 2 个学习单词的释义数据！(包含 1 条物理连结，2 条释义，1 条例句)"}));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(scalar("SELECT seq FROM dict_words WHERE dict_id = '0' AND word_id = 'zz9999'"), "7")
      << "a new row keeps the position it came with";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
  EXPECT_FALSE(check(&DeskDictChecks::checkLearningWordsMeanings).hasIssues());
}

TEST_F(DeskDictCheckFile, AFallbackThatFailsToStoreRollsBackAndLogsTheErrorWithItsStack) {
  studying("zz9999", 1);
  // The link is stored first; the meaning without its required fields then fails the transaction.
  model.setFallbackContent({{"dictWords", json::array({commonLinkJson("zz9999", 7)})},
                            {"meaningItems", json::array({{{"id", "broken"}, {"wordId", "zz9999"}}})}});
  std::vector<LogEntry> infos;
  // The listener is told of other log entries too, so only info entries with the repair's prefix
  // are kept. The subscription is held in a variable to span the repair.
  auto subscription = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::info && e.message.rfind("【修复】", 0) == 0) infos.push_back(e);
  });
  const auto f = fix(&DeskDictChecks::fixLearningWordMissingMeaning);
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_EQ(f.errors[0].rfind("修复学习单词释义缺失时出错: ", 0), 0u) << f.errors[0];
  EXPECT_TRUE(f.fixed.empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE word_id = 'zz9999'"), "0") << "the link is rolled back";
  // Two entries are expected in this order, the error and then its stack.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].message.rfind("【修复】!!! 事务内部发生错误 (info级别打印以防过滤) !!!: ", 0), 0u) << infos[0].message;
  EXPECT_EQ(infos[1].message.rfind("【修复】堆栈: ", 0), 0u) << infos[1].message;
  EXPECT_GT(infos[1].message.size(), std::string("【修复】堆栈: ").size()) << "the trace itself follows";
}

TEST_F(DeskDictCheckFile, ACheckThatCannotReadItsTableAddsOneErrorWithItsPrefix) {
  book("desk", "系统书", "15118");
  // The link, the desk row and the learning word give each check something to work on, so that it
  // gets as far as reading the table that is taken away.
  links("desk", {"w1"});
  onDesk("desk");
  studying("w1", 1);
  struct Case {
    const char* table;
    Task<void> (DeskDictChecks::*step)(IntegrityCheckResult&, const std::string&);
    const char* prefix;
  } cases[] = {
      {"dicts", &DeskDictChecks::checkUserDicts, "检查用户词书时出错: "},
      {"dict_words", &DeskDictChecks::checkDeskSystemDictWordFallback, "检查书桌系统词库底层托底时出错: "},
      {"meaning_items", &DeskDictChecks::checkLearningWordsMeanings, "检查学习单词释义完整性时出错: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.table);
    // Renaming makes the table unreadable but keeps its rows, so it can be put back for the next
    // case.
    c->exec(std::string("ALTER TABLE \"") + k.table + "\" RENAME TO \"gone\"");
    const auto r = check(k.step);
    // The name is restored before the assertions, as a failed ASSERT leaves the test at once.
    c->exec(std::string("ALTER TABLE \"gone\" RENAME TO \"") + k.table + "\"");
    // A check that could not read has found nothing: it reports an error, not an issue that a
    // repair would act on.
    EXPECT_FALSE(r.hasIssues());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].rfind(k.prefix, 0), 0u) << r.errors[0];
    EXPECT_NE(r.errors[0].find("no such table"), std::string::npos) << r.errors[0];
  }
}

}  // namespace
}  // namespace vokra
