// The checks of the learner's own study data over a real database file: study-step values, change-log
// versions above the data version, today's progress past the track with its repair and the report of
// it that reaches the app server, and the FSRS difficulty rules with the repair that logs its rows.

#include "app/services/integrity/user_data_checks.h"

#include <gtest/gtest.h>

#include "app/db/tables/change_log.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "app/util/app_clock.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
namespace cat = integrity_category;

// 2024-06-01 10:00 in Shanghai, inside the business day that began at 03:00.
const std::int64_t kUserCheckNowS = 1717207200;

// Runs the checks and repairs of UserDataChecks over the database file that the base fixture
// opens, with the clock, the logged-in learner and the sync requests under the test's control. A
// test inserts rows, then calls check() or fix() with a pointer to the member to run; both drive
// the coroutine to its end and return what it collected. Progress checks go through a separate
// StudyConsistencyChecker, which a test may replace. User, clock offset and database are
// process-wide state, so TearDown must undo what SetUp sets, or the next test inherits it.
class UserDataCheckFile : public test::DaoFileTest {
 protected:
  // The base fixture goes first because the database and the fake server come from it. The clock
  // is moved by an offset, the distance from the real now to the fixed second, so it keeps ticking
  // from 10:00 instead of standing still.
  void SetUp() override {
    DaoFileTest::SetUp();
    AppClock::setOffsetForTesting(test::atSecond(kUserCheckNowS).difference(DateTime::now()));
    Global::currentUserId = "u1";
    Global::loggedInUser = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    auto cc = StudyConsistencyChecker::appCollaborators();
    cc.requestSync = [this] { ++syncRequests; };
    consistency = std::make_unique<StudyConsistencyChecker>(std::move(cc));
    auto c = UserDataChecks::appCollaborators();
    // The lambda dereferences the member on each call, so a test that assigns a new checker to it
    // needs no new UserDataChecks.
    c.consistency = [this]() -> StudyConsistencyChecker& { return *consistency; };
    c.clientVersion = [] { return "77"; };
    // Both objects count into the same syncRequests in place of a real sync, so a test sees how
    // many were asked for but not by which of the two.
    c.requestSync = [this] { ++syncRequests; };
    checks = std::make_shared<UserDataChecks>(std::move(c));
  }
  // Released in reverse order of creation: checks reaches the consistency checker through a lambda
  // and must not outlive it. The base closes last, after the objects that work on its database are
  // gone.
  void TearDown() override {
    checks.reset();
    consistency.reset();
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // Takes the step as a member pointer, so one helper serves the different checks. The result
  // starts empty on each call, which lets a test run the same check before and after a change
  // without old issues mixing in.
  IntegrityCheckResult check(Task<void> (UserDataChecks::*step)(IntegrityCheckResult&, const std::string&),
                             const std::string& userId = "u1") {
    IntegrityCheckResult r;
    runUntilComplete(((*checks).*step)(r, userId));
    return r;
  }
  // Works for u1 alone and allows 20 seconds, since a repair may also wait for its report to the
  // server.
  IntegrityFixResult fix(Task<void> (UserDataChecks::*repair)(IntegrityFixResult&, const std::string&)) {
    IntegrityFixResult f;
    runUntilComplete(((*checks).*repair)(f, "u1"), std::chrono::seconds(20));
    return f;
  }
  static std::vector<std::string> descriptions(const IntegrityCheckResult& r) {
    std::vector<std::string> out;
    for (const auto& i : r.issues) out.push_back(i.description);
    return out;
  }
  // Inserts one row stamped an hour before the test's now, 09:00, so it falls in the same business
  // day. The value of today goes into both the total and today's count. The insert itself leaves
  // no change-log entry, so whatever user_db_logs holds later comes from the repair. An empty
  // stability, difficulty or reps is stored as null.
  void learning(const std::string& wordId, std::int64_t today, std::optional<double> stability = 2.5,
                std::optional<double> difficulty = 5.0, std::optional<std::int64_t> reps = 1,
                const std::string& userId = "u1", std::int64_t order = 1) {
    const DateTime t = test::atSecond(kUserCheckNowS - 3600);
    db->learningWords().insert(LearningWord{
        .userId = userId, .wordId = wordId, .addDay = 1, .addTime = t, .learningOrder = order, .batchId = 1,
        .stability = stability, .difficulty = difficulty, .reps = reps, .isTodayNewWord = true,
        .learnedTimes = today, .todayLearnedTimes = today, .createTime = t, .updateTime = t});
  }
  // Reports of different kinds arrive at the same address, so they are told apart by the errorType
  // field of the form.
  std::vector<test::RecordedRequest> reportsOf(const std::string& kind) {
    std::vector<test::RecordedRequest> out;
    for (auto& r : server.requestsTo("/reportSysError.do"))
      if (r.formValue("errorType") == kind) out.push_back(r);
    return out;
  }

  std::unique_ptr<StudyConsistencyChecker> consistency;
  std::shared_ptr<UserDataChecks> checks;
  int syncRequests = 0;
};

// The first row is wrong in scope, group and studyStep and gives three issues, in that order. The
// second is valid throughout and adds none, which also shows that Active and Inactive are both
// accepted states.
TEST_F(UserDataCheckFile, EachBadStudyStepValueIsOneIssue) {
  EXPECT_FALSE(check(&UserDataChecks::checkUserStudySteps).hasIssues()) << "a learner without rows";
  const DateTime t = test::atSecond(kUserCheckNowS);
  db->table<UserStudyStep>().insert(UserStudyStep{.userId = "u1", .scope = "old", .group = "maybe",
                                                  .studyStep = "List", .seq = 0, .state = "Active",
                                                  .createTime = t, .updateTime = t});
  db->table<UserStudyStep>().insert(UserStudyStep{.userId = "u1", .scope = "review", .group = "wrong",
                                                  .studyStep = "ChSentence2En", .seq = 1, .state = "Inactive",
                                                  .createTime = t, .updateTime = t});
  const auto r = check(&UserDataChecks::checkUserStudySteps);
  EXPECT_EQ(descriptions(r), (std::vector<std::string>{"发现无效的 scope 字段: old", "发现无效的 group 字段: maybe",
                                                       "发现未知的 studyStep 字段: List"}));
  for (const auto& i : r.issues) {
    EXPECT_EQ(i.title, "学习步骤异常");
    EXPECT_EQ(i.category, cat::userStudySteps);
  }
  // The bad rows belong to u1, so a check for u2 must not see them.
  EXPECT_FALSE(check(&UserDataChecks::checkUserStudySteps, "u2").hasIssues());
}

TEST_F(UserDataCheckFile, OnlyEntriesAboveTheDataVersionAreAnomaliesAndGo) {
  const DateTime t = test::atSecond(kUserCheckNowS);
  int n = 0;
  // Gives log1 and log2 version 0 and log3 version 41. Against the data version 40 inserted below,
  // 41 > 40 is the one anomaly, while the zeros are local entries still to be uploaded.
  for (std::int64_t version : {0, 0, 41})
    db->table<UserDbLog>().insert(UserDbLog{.id = "log" + std::to_string(++n), .operate = "UPDATE",
                                            .recordId = "u1-w" + std::to_string(n), .record = "{}",
                                            .tblName = "learningWords", .userId = "u1", .version = version,
                                            .createTime = t, .updateTime = t});
  // Without a data version nothing counts, and the repair only warns.
  EXPECT_FALSE(check(&UserDataChecks::checkUserDbVersions).hasIssues());
  // The repair has no version to compare with here, so deleting would be a guess; the count of 3
  // proves that it left the rows alone.
  EXPECT_FALSE(fix(&UserDataChecks::fixUserDbVersions).hasFixed());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "3");

  db->table<UserDbVersion>().insert(UserDbVersion{.userId = "u1", .version = 40, .createTime = t, .updateTime = t});
  const auto r = check(&UserDataChecks::checkUserDbVersions);
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].title, "版本号异常");
  EXPECT_EQ(r.issues[0].description, "用户有 1 条版本号异常的日志");

  // Through the repair run, as the health page starts it.
  DataIntegrityChecker::Collaborators c;
  // The collaborators get their database and the user-data steps before the checker is built from
  // them. autoFix then receives the result of the check above and has to find the matching repair
  // from its issues.
  c.database = [] { return MyDatabase::instance(); };
  UserDataChecks::install(c, checks);
  DataIntegrityChecker checker(c);
  const auto f = runUntilComplete(checker.autoFix(r, "u1"));
  EXPECT_EQ(f.fixed, (std::vector<std::string>{"删除当前用户的 1 条异常日志"}));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM user_db_logs ORDER BY id)"), "log1,log2")
      << "the pending local entries stay for the next upload";
}

// Eleven words need the extra line with the total; ten fit the list exactly and must not have it.
TEST_F(UserDataCheckFile, ProgressPastTheTrackListsTenExamples) {
  struct Case {
    int words;
    bool totalLine;
  };
  for (const Case k : {Case{11, true}, Case{10, false}}) {
    SCOPED_TRACE(k.words);
    // The second case reuses the ids w0 to w9, so the rows of the first have to go.
    c->exec("DELETE FROM learning_words");
    for (int i = 0; i < k.words; ++i) learning("w" + std::to_string(i), 5, 2.5, 5.0, 1, "u1", i);
    const auto r = check(&UserDataChecks::checkStudyProgressConsistency);
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].title, "学习进度越界");
    const std::string& d = r.issues[0].description;
    EXPECT_EQ(d.rfind("今天有 " + std::to_string(k.words) + " 个单词的学习进度越界。\n示例：\n\"w0\" (ID: w0)：今日进度 5 超过轨道上限 3\n", 0),
              0u)
        << d;
    // Two heading lines and ten examples end in a newline, the closing hint does not: 12 for ten
    // words, 13 when the total line is added.
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 10 + 2 + (k.totalLine ? 1 : 0)) << d;
    // In text order w10 would come right after w1 and be listed, so its absence also shows that
    // the examples follow the learning order.
    EXPECT_EQ(d.find("\"w10\""), std::string::npos) << "only the first ten";
    EXPECT_EQ(d.find("... 等共 11 个单词") != std::string::npos, k.totalLine);
    EXPECT_NE(d.find("\n该问题明天会自动复位，也可以点\"一键自动修复\"立即修好："), std::string::npos);
  }
  c->exec("UPDATE learning_words SET today_learned_times = 0");
  EXPECT_FALSE(check(&UserDataChecks::checkStudyProgressConsistency).hasIssues());
}

// w1 stands at 5 and is cut to the limit of 3. w2 stands exactly at 3, which is still within the
// track, so it appears neither in the result nor in the change log.
TEST_F(UserDataCheckFile, TheProgressRepairScansAgainAndReportsEachRepairedWord) {
  learning("w1", 5);
  learning("w2", 3, 2.5, 5.0, 1, "u1", 2);
  const auto f = fix(&UserDataChecks::fixStudyProgressConsistency);
  EXPECT_EQ(f.fixed, (std::vector<std::string>{"已修复 \"w1\" 的今日进度：5 → 3"}));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(scalar("SELECT today_learned_times FROM learning_words WHERE word_id = 'w1'"), "3");
  EXPECT_EQ(changeLogSummary(), "UPDATE learningWords u1-w1");

  // The event loop is run until the report has reached the fake server, for five seconds at most.
  test::iterateUntil([&] { return reportsOf(UserDataChecks::kRepairedKind).size() == 1; }, std::chrono::seconds(5));
  const auto repaired = reportsOf(UserDataChecks::kRepairedKind);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].formValue("userId"), "u1");
  EXPECT_EQ(repaired[0].formValue("clientVersion"), "77");
  EXPECT_EQ(repaired[0].formValue("clientType"), "linux");
  EXPECT_EQ(repaired[0].formValue("details"),
            "规则=progress_gt_track（今日环节进度 超过 轨道长度上限）\n单词=w1 (w1)\n修复前 progress=5\n修复后 progress=3\n"
            "说明: 用户在体检页确认后执行的显式修复，仅把越界进度截断回轨道长度上限，未改动任何学习记录与记忆参数");
  test::iterateUntil([&] { return !reportsOf(StudyConsistencyChecker::kInconsistentKind).empty(); },
                     std::chrono::seconds(5));

  // The learner finished the day's words since the check: nothing is left to repair.
  const auto again = fix(&UserDataChecks::fixStudyProgressConsistency);
  // With w1 now at 3 the fresh scan finds nothing, which the repair tells the learner as an error
  // line. The report count stays at 1, so an empty repair sends none.
  EXPECT_EQ(again.errors, (std::vector<std::string>{"修复时复查发现已经没有需要修复的词（数据可能已自行恢复）"}));
  EXPECT_FALSE(again.hasFixed());
  EXPECT_EQ(reportsOf(UserDataChecks::kRepairedKind).size(), 1u);
}

TEST_F(UserDataCheckFile, ARepairWhosePremiseChangedSinceTheScanWritesNothing) {
  learning("w1", 5);
  struct Case {
    const char* name;
    int planBump;    // the scan saw a progress this much above the stored one
    int laterTrack;  // correct steps configured by the time of the repair; 0: as at the scan
    std::vector<std::string> fixed, errors;
  } cases[] = {
      {"the word moved", 1, 0, {}, {"\"w1\" 的修复前提已变化，已跳过（下次体检会重新核对）"}},
      {"the track grew", 0, 5, {"\"w1\" 无需修复：今日进度 5 已自洽"}, {}},
  };
  // Both cases start from the same stored progress of 5, which holds because neither repair may
  // write.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Counts the reads of one case. The lambda below holds it by reference, so the checker built
    // here must not be run after this round of the loop.
    int configReads = 0;
    auto cc = StudyConsistencyChecker::appCollaborators();
    cc.requestSync = [this] { ++syncRequests; };
    // Raises the progress only in the rows handed to the scan. In the first case the scan sees 6
    // while the database holds 5, as if the word had changed in between.
    cc.todayPlan = [this, bump = k.planBump](std::string userId) -> Task<std::vector<LearningWord>> {
      auto plan = db->learningWords().select(R"(WHERE "user_id" = ?)", {userId});
      for (auto& w : plan) w.todayLearnedTimes += bump;
      co_return plan;
    };
    // The scan reads both scopes once; later reads see the grown track.
    cc.stepConfig = [&configReads, grown = k.laterTrack](std::string) -> Task<ThreeGroupConfig> {
      // Reads one and two return a single correct step, so a progress of 5 is past the track. In
      // the second case the third read returns five, and 5 then fits.
      const int steps = ++configReads > 2 ? grown : 1;
      co_return ThreeGroupConfig{.check = "En2Ch", .correct = std::vector<std::string>(steps, "Ch2En"),
                                 .wrong = {"Ch2En"}};
    };
    consistency = std::make_unique<StudyConsistencyChecker>(std::move(cc));
    const auto f = fix(&UserDataChecks::fixStudyProgressConsistency);
    EXPECT_EQ(f.fixed, k.fixed);
    EXPECT_EQ(f.errors, k.errors);
    // The stored value and the empty change log together show that a skipped repair leaves no
    // trace to be uploaded.
    EXPECT_EQ(scalar("SELECT today_learned_times FROM learning_words WHERE word_id = 'w1'"), "5");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_db_logs"), "0");
  }
  EXPECT_TRUE(reportsOf(UserDataChecks::kRepairedKind).empty()) << "the repair waits for its report";
}

// The server answers the report with 500. The progress is already repaired by then, so the result
// still lists 6 → 3 without an error and the failure shows up only in the log.
TEST_F(UserDataCheckFile, AFailedRepairedReportOnlyWarns) {
  server.on("POST", "/reportSysError.do", test::FakeReply::withStatus(500));
  learning("w1", 6);
  const auto f = fix(&UserDataChecks::fixStudyProgressConsistency);
  EXPECT_EQ(f.fixed, (std::vector<std::string>{"已修复 \"w1\" 的今日进度：6 → 3"}));
  EXPECT_TRUE(f.errors.empty());
  EXPECT_TRUE(session.logged(LogLevel::warning, "⚠️ [Consistency] 修复结果上报失败（静默忽略）: "));
}

// Three rows of u1 have a difficulty below 1: mastered 0.5, fresh 0.0 and reviewed 0.3. mastered,
// with stability 120, is counted again as a mastered word, so the total reads 3 + 1 = 4 for three
// rows. The row of u2 is bad too but belongs to someone else.
TEST_F(UserDataCheckFile, DifficultiesAreCountedTwiceAndRepairedWithTheirChangeLog) {
  learning("mastered", 0, 120.0, 0.5, 4);
  learning("fresh", 0, 0.0, 0.0, 0);
  learning("reviewed", 0, 4.2, 0.3, 3);
  learning("healthy", 0, 3.0, 6.0, 2);
  learning("masteredOk", 0, 180.0, 4.0, 5);
  learning("theirs", 0, 0.0, 0.2, 0, "u2");
  const auto r = check(&UserDataChecks::checkLearningWordDifficulty);
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].title, "学习数据认知难度异常");
  EXPECT_EQ(r.issues[0].description, "发现 4 条学习单词记录认知难度(difficulty)异常或缺失 (越界/为零: 3, 历史掌握词缺失: 1)");

  // fresh has no reviews and goes back to null in both fields. reviewed and mastered keep their
  // stability and get the middle difficulty 5.0.
  const auto f = fix(&UserDataChecks::fixLearningWordDifficulty);
  EXPECT_EQ(f.fixed, (std::vector<std::string>{"已成功订正并重置本地异常难度的学习数据"}));
  EXPECT_TRUE(f.errors.empty());
  // Joining text with null gives null in SQLite, and group_concat skips nulls, so without ifnull
  // the reset row would vanish from the string.
  const std::string values = scalar(
      "SELECT group_concat(word_id || '=' || ifnull(stability, 'null') || '/' || ifnull(difficulty, 'null'), ' ') "
      "FROM (SELECT * FROM learning_words ORDER BY user_id, word_id)");
  EXPECT_EQ(values, "fresh=null/null healthy=3.0/6.0 mastered=120.0/5.0 masteredOk=180.0/4.0 reviewed=4.2/5.0 "
                    "theirs=0.0/0.2");
  // Each changed row goes to the server with one entry, and one sync carries them.
  EXPECT_EQ(changeLogSummary(), "UPDATE learningWords u1-mastered; UPDATE learningWords u1-fresh; "
                                "UPDATE learningWords u1-reviewed");
  EXPECT_EQ(record("u1-mastered").at("difficulty"), 5.0);
  // The null has to be in the logged record as a value; a key left out would not tell the server
  // to clear the field.
  EXPECT_TRUE(record("u1-fresh").at("difficulty").is_null());
  EXPECT_EQ(syncRequests, 1);
  EXPECT_FALSE(check(&UserDataChecks::checkLearningWordDifficulty).hasIssues());
}

}  // namespace
}  // namespace vokra
