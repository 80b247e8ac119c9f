// The health check over a real database file: the paced progress of the user check on a fake
// clock, a check that cannot run, the order of the repair run, and the dictionary checks and
// repairs of word positions and counts.

#include "app/services/integrity/data_integrity_checker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/db/db.h"
#include "tests/support/db_file_test.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
namespace cat = integrity_category;

// One call of the progress callback. withResult tells the report before a check, which has no
// result yet, from the one after it.
struct ProgressCall {
  int step;
  std::string message;
  bool withResult;
  bool operator==(const ProgressCall&) const = default;
};

class IntegrityCheck : public test::DbFileTest {
 protected:
  // Only the database and the clock are set. A test that needs repair hooks adds its own to this
  // copy.
  DataIntegrityChecker::Collaborators collaborators() {
    DataIntegrityChecker::Collaborators c;
    c.database = [] { return MyDatabase::instance(); };
    c.scheduler = &clock;
    return c;
  }
  void exec(const std::string& sql) { test::runUntilComplete(MyDatabase::instance()->connection())->exec(sql); }
  // wordCount is the stored count and is not derived from links(), so a test can make the two
  // disagree. Owner "15118" marks the system's books, "u1" the user's own.
  void book(const std::string& id, const std::string& name, const std::string& owner, int wordCount) {
    exec("INSERT INTO dicts (id, name, owner_id, is_ready, is_shared, visible, word_count, popularity_limit, "
         "editable, deletable, create_time, update_time) VALUES ('" +
         id + "', '" + name + "', '" + owner + "', 1, 0, 1, " + std::to_string(wordCount) +
         ", 0, 1, 1, 1709251200, 1709251200)");
  }
  // Word ids follow the place in the list, not the position: links("own", {0, 0, 5}) makes ownw1,
  // ownw2 and ownw3, so repeated positions are possible.
  void links(const std::string& dictId, const std::vector<int>& seqs) {
    int n = 0;
    for (int seq : seqs)
      exec("INSERT INTO dict_words (dict_id, word_id, seq, unit, create_time, update_time) VALUES ('" + dictId +
           "', '" + dictId + "w" + std::to_string(++n) + "', " + std::to_string(seq) + ", 0, 1709251200, 1709251200)");
  }
  // Runs `task` while the fake clock moves on in steps of 100 ms; returns the fake time it took.
  template <class T>
  T runPaced(Task<T> task, std::chrono::milliseconds* took = nullptr) {
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    // startTask() takes a task without a value, so a small wrapper stores the result in `out`.
    // Task and target are passed as parameters because a coroutine keeps its parameters in its
    // frame, while captures would die with the temporary lambda.
    engine::startTask(
        [](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await std::move(t); }(std::move(task), out),
        [&](std::exception_ptr e) {
          error = e;
          done = true;
        });
    std::chrono::milliseconds fake{0};
    for (int i = 0; i < 2000 && !done; ++i) {
      // Real time lets pending database work and continuations run; only then does the fake clock
      // move on.
      test::iterateFor(1ms);
      // Leaving before the advance keeps a step the task did not need out of the measured time.
      if (done) break;
      clock.advance(100ms);
      fake += 100ms;
    }
    EXPECT_TRUE(done) << "the check did not finish";
    // An error inside the task reaches the test as if it had been awaited there.
    if (error) std::rethrow_exception(error);
    if (took) *took = fake;
    return std::move(*out);
  }
  std::vector<std::string> descriptions(const IntegrityCheckResult& r, std::string_view category) {
    std::vector<std::string> out;
    for (const auto& i : r.issues)
      if (i.category == category) out.push_back(i.description);
    return out;
  }

  test::FakeScheduler clock;
};

TEST_F(IntegrityCheck, TheUserCheckReports32StepsInOrderAndAFailingCheckAddsOneError) {
  // The common book's meanings cannot be read: only that step fails.
  book("0", "通用", "15118", 1);
  // One word at position 1 and a stored count of 1 agree, so the dropped table is the only thing
  // wrong with this book.
  links("0", {1});
  exec("DROP TABLE meaning_items");
  DataIntegrityChecker checker(collaborators());
  std::vector<ProgressCall> calls;
  std::chrono::milliseconds took{0};
  const auto result = runPaced(
      checker.performUserCheck("u1", [&](int step, const std::string& message, const IntegrityCheckResult* r) {
        calls.push_back({step, message, r != nullptr});
      }),
      &took);

  // One opening call, two for each of the 15 checks and one closing call: 1 + 30 + 1. Check k is
  // at indexes 2k - 1 and 2k, so check 9 starts at 17 and check 15 at 29.
  ASSERT_EQ(calls.size(), 32u);
  EXPECT_EQ(calls.front(), (ProgressCall{0, "开始健康检查...", false}));
  EXPECT_EQ(calls[1], (ProgressCall{1, "检查词典单词序号连续性...", false}));
  EXPECT_EQ(calls[2], (ProgressCall{1, "检查词典单词序号连续性...", true}));
  EXPECT_EQ(calls[17], (ProgressCall{9, "检查网络连接...", false}));
  EXPECT_EQ(calls[29], (ProgressCall{15, "检查学习数据认知难度...", false}));
  EXPECT_EQ(calls.back(), (ProgressCall{15, "检查完成！", true}));
  for (int k = 1; k <= 15; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calls[2 * k - 1].step, k);
    EXPECT_EQ(calls[2 * k].message, calls[2 * k - 1].message);
  }
  // The failed check left its error and the remaining steps were still reported.
  ASSERT_EQ(result.errors.size(), 1u);
  // rfind() at position 0 tests the start only; the database's own words after it are left open.
  EXPECT_EQ(result.errors[0].rfind("检查通用词典完整性时出错: ", 0), 0u) << result.errors[0];
  // 200 + 15 × (100 + 200) + 200 ms of pauses, all on the fake clock.
  EXPECT_GE(took, 4900ms);
  // One clock step of 100 ms is allowed above the sum.
  EXPECT_LE(took, 5000ms);
}

TEST_F(IntegrityCheck, TheRepairRunFollowsTheTableOrderAndRunsEachRepairOnce) {
  // Each book has one fault: the first has wrong positions but a right count of 3, the second a
  // right position but a count of 7 for one word.
  book("own", "我的书", "u1", 3);
  links("own", {0, 0, 5});
  book("own2", "我的书二", "u1", 7);
  links("own2", {1});
  std::vector<std::string> ran;
  auto c = collaborators();
  // The stub notes its name twice: in `ran` for the order of calls, and as a fixed entry to show
  // where its result lands in the list.
  auto record = [&ran](std::string name) {
    return [&ran, name](IntegrityFixResult& f, const std::string&) -> Task<void> {
      ran.push_back(name);
      f.addFixed(name);
      co_return;
    };
  };
  c.fixMissingUserDicts = record("missing_user_dict");
  c.fixSysDictMissingFallback = record("sys_dict_missing_fallback");
  c.fixLearningWordMissingMeaning = record("learning_word_missing_meaning");
  // The unreachable co_return makes this lambda a coroutine, so the exception travels in the task
  // instead of being thrown by the call itself.
  c.fixLearningWordDifficulty = [&ran](IntegrityFixResult&, const std::string&) -> Task<void> {
    ran.push_back("learning_word_difficulty");
    throw std::runtime_error("磁盘已满");
    co_return;
  };
  c.repairSystemDictContent = [&ran](std::string dictId) -> Task<SystemDictRepairResult> {
    ran.push_back("system " + dictId);
    co_return SystemDictRepairResult{.dictId = dictId, .serverCount = 4, .localBefore = 4};
  };
  c.fixUserDbVersions = record("user_db_version");
  c.fixStudyProgressConsistency = record("study_progress_inconsistent");
  DataIntegrityChecker checker(c);

  IntegrityCheckResult found;
  // Against the table order and with one category twice, so neither the order of the issues nor
  // their number can explain the result.
  const char* reversed[] = {cat::studyProgressInconsistent, cat::localTts, cat::userDbVersion,
                            cat::commonDictIntegrity, cat::learningWordDifficulty, cat::learningWordMissingMeaning,
                            cat::sysDictMissingFallback, cat::missingUserDict, cat::dictWordCount,
                            cat::dictWordSequence, cat::dictWordSequence, cat::networkConnectivity};
  for (const char* category : reversed) found.addIssue("t", "d", category);
  const auto fix = test::runUntilComplete(checker.autoFix(found, "u1"));

  // The position and count repairs have no stub here. They run on the database and show only in
  // the fixed list below.
  EXPECT_EQ(ran, (std::vector<std::string>{"missing_user_dict", "sys_dict_missing_fallback",
                                           "learning_word_missing_meaning", "learning_word_difficulty", "system 0",
                                           "user_db_version", "study_progress_inconsistent"}));
  EXPECT_EQ(fix.fixed, (std::vector<std::string>{
                           "修复词典 \"我的书\" 异常单词序号", "修复词典 \"我的书二\" 单词数量：1", "missing_user_dict",
                           "sys_dict_missing_fallback", "learning_word_missing_meaning",
                           "词书 0: 服务端 4 条, 本地原 4 条, 本次补 0 条, 清多余 0 条, 仍缺 0 条", "user_db_version",
                           DataIntegrityChecker::kTtsAdvice, "study_progress_inconsistent"}));
  // A failing repair becomes an error line and does not stop those after it.
  EXPECT_EQ(fix.errors, (std::vector<std::string>{"修复学习数据认知难度失败: 磁盘已满"}));
  // The inner query sorts first, so that the joined text comes in the order of positions.
  EXPECT_EQ(scalar("SELECT group_concat(seq) FROM (SELECT seq FROM dict_words WHERE dict_id = 'own' ORDER BY seq)"),
            "1,2,3");
  EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'own2'"), "1");
  // Only the second book's count changed, so there is a single entry for this table.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs WHERE tbl_name = 'dicts'"), "1") << "the recount is logged";
}

TEST_F(IntegrityCheck, AdviceOnlyAndCategoriesWithoutRepair) {
  DataIntegrityChecker checker(collaborators());
  IntegrityCheckResult tts;
  tts.addIssue("TTS不支持", "d", cat::localTts);
  const auto advice = test::runUntilComplete(checker.autoFix(tts, "u1"));
  // There is nothing to repair for speech; the advice to the user is put in the fixed list
  // instead.
  EXPECT_EQ(advice.fixed, (std::vector<std::string>{DataIntegrityChecker::kTtsAdvice}));
  EXPECT_TRUE(advice.errors.empty());

  IntegrityCheckResult unrepaired;
  for (const char* c : {cat::userStudySteps, cat::networkConnectivity, cat::backendServer, cat::gameServer,
                        cat::duplicateDictWord, cat::sysDbVersionIntegrity, cat::generalError})
    unrepaired.addIssue("t", "d", c);
  // These categories are passed over silently: neither a fixed entry nor an error.
  const auto none = test::runUntilComplete(checker.autoFix(unrepaired, "u1"));
  EXPECT_FALSE(none.hasFixed());
  EXPECT_TRUE(none.errors.empty());
}

TEST_F(IntegrityCheck, RenumberingTheNewWordsBookLogsEachChangedRow) {
  book("raw", "生词本", "u1", 3);
  // Positions 0, 0, 5 become 1, 2, 3, so all three rows change and three log entries are expected,
  // joined by two commas.
  links("raw", {0, 0, 5});
  book("sys", "系统书", "15118", 3);
  // Its positions are wrong as well, which shows that the owner decides and not the state of the
  // book.
  links("sys", {0, 1, 2});
  DataIntegrityChecker checker(collaborators());
  IntegrityCheckResult found;
  // The issue names no book: the repair finds the ones to renumber by itself.
  found.addIssue("序号非法", "d", cat::dictWordSequence);
  const auto fix = test::runUntilComplete(checker.autoFix(found, "u1"));
  EXPECT_EQ(fix.fixed, (std::vector<std::string>{"修复词典 \"生词本\" 异常单词序号"}));
  EXPECT_EQ(scalar("SELECT group_concat(seq) FROM (SELECT seq FROM dict_words WHERE dict_id = 'raw' ORDER BY seq)"),
            "1,2,3");
  EXPECT_EQ(scalar("SELECT group_concat(seq) FROM (SELECT seq FROM dict_words WHERE dict_id = 'sys' ORDER BY seq)"),
            "0,1,2")
      << "system books are never renumbered here";
  const std::string logged = scalar(
      "SELECT group_concat(operate || ' ' || tbl_name || ' ' || record_id) FROM "
      "(SELECT * FROM user_db_logs ORDER BY record_id)");
  // Each renumbered row once; the row already at its position is not written.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), ','), 2) << logged;
  // The log calls the table dictWords, and its record id joins book and word id, as in raw-raww1.
  EXPECT_NE(logged.find("UPDATE dictWords raw-raww"), std::string::npos) << logged;
}

TEST_F(IntegrityCheck, PositionsAndCountsOfTheCommonAndSystemBooks) {
  // In {1, 2, 2, 4} position 3 holds 2, which is the gap reported. {2, 3} is wrong from its first
  // word and gives the other message alone.
  struct Case {
    const char* name;
    std::vector<int> commonSeqs;
    std::vector<std::string> sequenceIssues;
  } cases[] = {
      {"a gap at position 3", {1, 2, 2, 4}, {"通用兜底词书序号在位置 3 断层"}},
      {"not from 1", {2, 3}, {"通用兜底词书序号发生断层或未从1开始"}},
      {"whole", {1, 2, 3}, {}},
  };
  DataIntegrityChecker checker(collaborators());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM dicts");
    exec("DELETE FROM dict_words");
    // The stored count matches the links, so only the positions differ from case to case.
    book("0", "通用", "15118", static_cast<int>(c.commonSeqs.size()));
    links("0", c.commonSeqs);
    std::vector<std::string> got;
    // The user check pauses on the fake clock and needs runPaced(); the full check further down
    // finishes without the clock moving.
    const auto r = runPaced(checker.performUserCheck("u1", [](int, const std::string&, const IntegrityCheckResult*) {}));
    // Only findings about positions are compared; others in the same category are left out.
    for (const auto& d : descriptions(r, cat::commonDictIntegrity))
      if (d.find("序号") != std::string::npos) got.push_back(d);
    EXPECT_EQ(got, c.sequenceIssues);
  }

  exec("DELETE FROM dicts");
  exec("DELETE FROM dict_words");
  book("sys", "系统书", "15118", 3);
  // Three words at 2, 3, 4 break all three rules: the first is not 1, position 1 holds 2, and the
  // highest, 4, is not the count of 3. Only the first wrong position is named.
  links("sys", {2, 3, 4});
  book("empty", "空书", "u1", 5);  // not downloaded: the full check leaves it alone
  book("mine", "我的书", "u1", 9);
  // Starts at 3, yet is expected only among the count issues, with 9 stored against 3 linked.
  links("mine", {3, 4, 5});
  const auto full = test::runUntilComplete(checker.performFullCheck());
  EXPECT_EQ(descriptions(full, cat::dictWordSequence),
            (std::vector<std::string>{"系统词典 \"系统书\" 第一个单词序号不是1", "系统词典 \"系统书\" 位置1的单词序号不正确",
                                      "系统词典 \"系统书\" 最大序号不等于总单词数"}));
  EXPECT_EQ(descriptions(full, cat::dictWordCount),
            (std::vector<std::string>{"词典 \"我的书\" 元数据(Metadata)记录数: 9, 数据库实际关联单词数: 3"}));
  EXPECT_TRUE(full.hasIssue(cat::sysDbVersionIntegrity));
  // The message is built only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(full.errors.empty()) << full.errors.front();
}

}  // namespace
}  // namespace vokra
