/*
 * Finds and repairs damaged study data of one learner. install binds the member functions to slots
 * of a DataIntegrityChecker, which passes each one a result object and a user id. A repair
 * receives no findings from its check: it works out again what has to change, so it does not
 * depend on the check having run before it. Nothing is shared between the calls except the
 * collaborators. The difficulty repair is one transaction followed by a sync request, while the
 * progress repair goes word by word and sends a report after each word it really changed.
 */
#include "app/services/integrity/user_data_checks.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <set>

#include "app/api/api.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dao_base.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/db/table_registry.h"
#include "app/db/tables/change_log.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"
#include "app/global.h"
#include "app/services/client_error_reporter.h"
#include "app/services/integrity/integrity_guard.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "app/services/platform_utils.h"
#include "app/services/sync/throttled_db_sync_service.h"

namespace vokra {

namespace {

namespace cat = integrity_category;

// Limits the example lines in the progress issue, not the count it states.
constexpr std::size_t kProgressExamples = 10;

// The comparison is exact and case-sensitive, so an empty value or "new" written as "New" is not
// allowed.
bool studyStepValueAllowed(const std::string& value, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

std::string progressLabelQuoted(const std::string& label) { return "\"" + label + "\""; }

// `where` is pasted into the SQL after AND, so it must be a constant of this file, and a condition
// with OR at its top level needs its own parentheses or it would count other users' rows. COUNT(*)
// yields one row even when nothing matches, which is why the result of executeStep is not looked
// at.
std::int64_t countLearningWords(SQLite::Database& db, const std::string& userId, const char* where) {
  SQLite::Statement q(db, std::string(R"(SELECT COUNT(*) FROM "learning_words" WHERE "user_id" = ? AND )") + where);
  q.bind(1, userId);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// The learner's difficulty rules: a difficulty of zero or below 1.0; a mastered row (stability 120 or
// 180, which only the mastering writes) without a usable one.
constexpr const char* kDifficultyOutOfRange = R"(("difficulty" = 0.0 OR ("difficulty" IS NOT NULL AND "difficulty" < 1.0)))";
// The NULL test is needed beside the comparison: in SQL, NULL < 1.0 is not true, so a missing
// difficulty would slip through.
constexpr const char* kMasteredWithoutDifficulty =
    R"("stability" IN (120.0, 180.0) AND ("difficulty" IS NULL OR "difficulty" < 1.0))";

// Two SQL fragments, one for after SET and one for after the user filter. The same `where` first
// selects the words to be logged and then limits the UPDATE, so both see the same rows.
struct DifficultyUpdate {
  const char* set;
  const char* where;
};
// In this order: mastered rows first get the default difficulty, then never-reviewed rows lose their
// broken FSRS state, then every remaining out-of-range difficulty gets the default.
constexpr DifficultyUpdate kDifficultyUpdates[] = {
    {R"("difficulty" = 5.0)", R"("stability" IN (180.0, 120.0) AND ("difficulty" IS NULL OR "difficulty" < 1.0))"},
    {R"("stability" = NULL, "difficulty" = NULL)",
     R"(("difficulty" = 0.0 OR ("difficulty" IS NOT NULL AND "difficulty" < 1.0)) AND )"
     R"(("stability" = 0.0 OR "stability" IS NULL) AND ("reps" = 0 OR "reps" IS NULL))"},
    {R"("difficulty" = 5.0)", R"("difficulty" IS NOT NULL AND "difficulty" < 1.0)"},
};

}  // namespace

// The lambdas look the shared objects up when they are called, so making the collaborators touches
// neither the database nor the REST client.
UserDataChecks::Collaborators UserDataChecks::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .consistency = []() -> StudyConsistencyChecker& { return StudyConsistencyChecker::instance(); },
      .client = []() -> std::shared_ptr<const RestClient> { return Api::client(); },
      .clientVersion = [] { return clientVersionText(); },
      .requestSync = [] { ThrottledDbSyncService::instance().requestSync(false); },
  };
}

UserDataChecks::UserDataChecks(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Each slot holds its own shared_ptr to `checks`, which keeps the object alive as long as the slot
// exists. The tasks refer to the result and the user id by reference, so whoever calls a slot must
// keep both until the task has finished.
void UserDataChecks::install(DataIntegrityChecker::Collaborators& into, std::shared_ptr<UserDataChecks> checks) {
  using Member = Task<void> (UserDataChecks::*)(IntegrityCheckResult&, const std::string&);
  using FixMember = Task<void> (UserDataChecks::*)(IntegrityFixResult&, const std::string&);
  // Turns a member function pointer into a slot. The inner lambda is no coroutine itself; it only
  // calls the member and hands its task on.
  auto check = [checks](Member m) -> DataIntegrityChecker::Check {
    return [checks, m](IntegrityCheckResult& r, const std::string& u) { return ((*checks).*m)(r, u); };
  };
  auto repair = [checks](FixMember m) -> DataIntegrityChecker::Repair {
    return [checks, m](IntegrityFixResult& f, const std::string& u) { return ((*checks).*m)(f, u); };
  };
  into.checkUserStudySteps = check(&UserDataChecks::checkUserStudySteps);
  into.checkUserDbVersions = check(&UserDataChecks::checkUserDbVersions);
  into.checkStudyProgressConsistency = check(&UserDataChecks::checkStudyProgressConsistency);
  into.checkLearningWordDifficulty = check(&UserDataChecks::checkLearningWordDifficulty);
  // Study steps get no repair: an invalid value there is only reported.
  into.fixUserDbVersions = repair(&UserDataChecks::fixUserDbVersions);
  into.fixStudyProgressConsistency = repair(&UserDataChecks::fixStudyProgressConsistency);
  into.fixLearningWordDifficulty = repair(&UserDataChecks::fixLearningWordDifficulty);
}

// The three fields are tested independently, so one step with a bad scope and a bad group adds two
// issues.
Task<void> UserDataChecks::checkUserStudySteps(IntegrityCheckResult& r, const std::string& userId) {
  // The lambda refers to `r` and `userId` of this coroutine, which works because the guard is
  // awaited right here. Starting it without awaiting could leave those references dangling.
  co_await runIntegrityGuarded(r, "检查用户学习步骤时出错: ", [&]() -> Task<void> {
    auto db = _c.database();
    // The returned handle is not used; the rows are read through the DAO below.
    co_await db->connection();
    for (const auto& step : co_await db->dao<UserStudyStepsDao>().getUserStudySteps(userId)) {
      if (!studyStepValueAllowed(step.scope, {"new", "review"}))
        r.addIssue("学习步骤异常", "发现无效的 scope 字段: " + step.scope, cat::userStudySteps);
      if (!studyStepValueAllowed(step.group, {"check", "correct", "wrong"}))
        r.addIssue("学习步骤异常", "发现无效的 group 字段: " + step.group, cat::userStudySteps);
      if (!studyStepValueAllowed(step.studyStep, {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"}))
        r.addIssue("学习步骤异常", "发现未知的 studyStep 字段: " + step.studyStep, cat::userStudySteps);
    }
  });
}

Task<void> UserDataChecks::checkUserDbVersions(IntegrityCheckResult& r, const std::string& userId) {
  co_await runIntegrityGuarded(r, "检查用户数据库版本时出错: ", [&]() -> Task<void> {
    SQLite::Database* c = co_await _c.database()->connection();
    // However many anomalies there are, they become one issue that carries their number.
    const auto n = versionAnomaliesOf(*c, userId).size();
    if (n > 0) r.addIssue("版本号异常", "用户有 " + std::to_string(n) + " 条版本号异常的日志", cat::userDbVersion);
  });
}

Task<void> UserDataChecks::fixUserDbVersions(IntegrityFixResult& fix, const std::string& userId) {
  co_await runIntegrityGuarded(fix, "修复用户数据库版本时出错：", [&]() -> Task<void> {
    auto db = _c.database();
    SQLite::Database* c = co_await db->connection();
    // Without a version record no log entry is deleted, and the result gets neither a fixed text
    // nor an error, only a warning in the log.
    if (!co_await db->dao<UserDbVersionsDao>().getUserDbVersionByUserId(userId)) {
      Global::logger().w("⚠️ 当前用户没有数据库版本记录：userId=" + userId);
      co_return;
    }
    const int n = deleteVersionAnomalies(*c, userId);
    // A run that deletes nothing stays silent, so repeating the repair adds no second message.
    if (n > 0) fix.addFixed("删除当前用户的 " + std::to_string(n) + " 条异常日志");
  });
}

Task<void> UserDataChecks::checkStudyProgressConsistency(IntegrityCheckResult& r, const std::string& userId) {
  co_await runIntegrityGuarded(r, "检查学习进度越界时出错: ", [&]() -> Task<void> {
    const auto violations = co_await _c.consistency().scanTodayStudyConsistency(userId);
    // This leaves only the guarded lambda; no issue is added when no word is over its limit.
    if (violations.empty()) co_return;
    const std::string n = std::to_string(violations.size());
    std::string d = "今天有 " + n + " 个单词的学习进度越界。\n示例：";
    for (std::size_t i = 0; i < violations.size() && i < kProgressExamples; ++i) {
      const auto& v = violations[i];
      d += "\n" + progressLabelQuoted(v.label) + " (ID: " + v.wordId + ")：今日进度 " + std::to_string(v.progress) +
           " 超过轨道上限 " + std::to_string(v.trackLenMax);
    }
    // With 12 violations the loop above lists 10 words and this line gives the total of 12; with
    // exactly 10 there is no such line.
    if (violations.size() > kProgressExamples) d += "\n... 等共 " + n + " 个单词";
    d += "\n该问题明天会自动复位，也可以点\"一键自动修复\"立即修好：修复会将越界进度截断至正常学完上限，"
         "不删除任何学习记录、不影响记忆进度与复习安排。";
    r.addIssue("学习进度越界", std::move(d), cat::studyProgressInconsistent);
  });
}

Task<void> UserDataChecks::fixStudyProgressConsistency(IntegrityFixResult& fix, const std::string& userId) {
  StudyConsistencyChecker& consistency = _c.consistency();
  // The check's findings may be stale: the learner can have studied since.
  const auto violations = co_await consistency.scanTodayStudyConsistency(userId);
  // An empty rescan goes to the errors and not to the fixed texts, since this run has changed
  // nothing.
  if (violations.empty()) {
    fix.addError("修复时复查发现已经没有需要修复的词（数据可能已自行恢复）");
    co_return;
  }
  for (const auto& v : violations) {
    // The violation is reported before the repair, while the stored progress is still the one it
    // describes.
    co_await consistency.reportStudyConsistency(v);
    // v.progress hands over the value seen by the rescan. An empty result is treated as a changed
    // precondition: the word is skipped with an error text and the loop goes on with the next.
    const auto done = co_await consistency.repairStudyConsistency(v.progress, userId, v);
    if (!done) {
      fix.addError(progressLabelQuoted(v.label) + " 的修复前提已变化，已跳过（下次体检会重新核对）");
    } else if (done->progressBefore == done->progressAfter) {
      // Equal values before and after mean nothing was written over, so no report is sent. A
      // repair from 7 to 5 takes the branch below, with the text "7 → 5" and a report.
      fix.addFixed(progressLabelQuoted(v.label) + " 无需修复：今日进度 " + std::to_string(done->progressBefore) + " 已自洽");
    } else {
      fix.addFixed("已修复 " + progressLabelQuoted(done->label) + " 的今日进度：" + std::to_string(done->progressBefore) +
                   " → " + std::to_string(done->progressAfter));
      // A failed send ends inside this call, so it cannot stop the repair of the words that
      // follow.
      co_await reportStudyProgressRepair(userId, *done);
    }
  }
}

// Both arguments are taken by value, so the coroutine owns what it reads while the send is
// suspended.
Task<void> UserDataChecks::reportStudyProgressRepair(std::string userId, StudyConsistencyRepairResult repair) {
  // The try block also covers getting the client and the version, so an exception from either is
  // logged like a failed send.
  std::exception_ptr failure;
  try {
    const std::string details = "规则=progress_gt_track（今日环节进度 超过 轨道长度上限）\n"
                                "单词=" + repair.label + " (" + repair.wordId + ")\n"
                                "修复前 progress=" + std::to_string(repair.progressBefore) + "\n"
                                "修复后 progress=" + std::to_string(repair.progressAfter) + "\n"
                                "说明: 用户在体检页确认后执行的显式修复，仅把越界进度截断回轨道长度上限，"
                                "未改动任何学习记录与记忆参数";
    // Held in a local across the await, so that the client passed as *client lives until the send
    // is done.
    const auto client = _c.client();
    co_await OperationsEndpoints(*client).reportSysError(userId, kRepairedKind, details, _c.clientVersion(),
                                                         clientTypeName(getClientType()));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) Global::logger().w("⚠️ [Consistency] 修复结果上报失败（静默忽略）: " + engine::describeError(failure));
}

Task<void> UserDataChecks::checkLearningWordDifficulty(IntegrityCheckResult& r, const std::string& userId) {
  co_await runIntegrityGuarded(r, "检查学习数据认知难度时出错: ", [&]() -> Task<void> {
    SQLite::Database* c = co_await _c.database()->connection();
    const std::int64_t a = countLearningWords(*c, userId, kDifficultyOutOfRange);
    // A row with stability 180 and a NULL difficulty is found only by this count. A NULL
    // difficulty with a stability other than 120 or 180 is found by neither and raises no issue.
    const std::int64_t b = countLearningWords(*c, userId, kMasteredWithoutDifficulty);
    if (a + b == 0) co_return;
    r.addIssue("学习数据认知难度异常",
               "发现 " + std::to_string(a + b) + " 条学习单词记录认知难度(difficulty)异常或缺失 (越界/为零: " +
                   std::to_string(a) + ", 历史掌握词缺失: " + std::to_string(b) + ")",
               cat::learningWordDifficulty);
  });
}

// For each update the affected word ids are read first and the rows changed after that; the log
// entries follow once all updates are through.
Task<void> UserDataChecks::fixLearningWordDifficulty(IntegrityFixResult& fix, const std::string& userId) {
  auto db = _c.database();
  std::vector<std::string> changed;
  std::exception_ptr failure;
  try {
    // The updates and their change-log entries commit together; the entries carry the corrected rows
    // to the server, which would otherwise send the broken ones back with the next pull.
    co_await db->transaction([&]() -> Task<void> {
      SQLite::Database* c = co_await db->connection();
      std::set<std::string> seen;
      for (const auto& u : kDifficultyUpdates) {
        // This must run before the UPDATE: a difficulty of 0.4 becomes 5.0 and no longer matches
        // the condition, so the word could not be found afterwards.
        SQLite::Statement touched(*c, std::string(R"(SELECT "word_id" FROM "learning_words" WHERE "user_id" = ? AND )") +
                                          u.where + R"( ORDER BY rowid)");
        touched.bind(1, userId);
        while (touched.executeStep()) {
          std::string wordId = touched.getColumn(0).getString();
          // The set keeps a word id from being listed twice, while the vector keeps the order in
          // which the ids were found.
          if (seen.insert(wordId).second) changed.push_back(std::move(wordId));
        }
        SQLite::Statement update(*c, std::string(R"(UPDATE "learning_words" SET )") + u.set +
                                         R"( WHERE "user_id" = ? AND )" + u.where);
        update.bind(1, userId);
        update.exec();
      }
      // The rows are read again after the last update, inside the same transaction, so each entry
      // carries the final values.
      for (const auto& wordId : changed) {
        for (const auto& row : db->table<LearningWord>().select(R"(WHERE "user_id" = ? AND "word_id" = ?)",
                                                                {userId, wordId}))
          DbLogUtil::logOperation(*c, userId, kLogUpdateOp, sync_name::learningWords, recordIdOf(row), row);
      }
    });
  } catch (...) {
    failure = std::current_exception();
  }
  // `changed` may already hold ids whose updates did not commit, so a failure must return before
  // it is used.
  if (failure) {
    const std::string text = "修复学习数据认知难度失败: " + engine::describeError(failure);
    Global::logger().e(text, failure);
    fix.addError(text);
    co_return;
  }
  // The request comes after the transaction, when the log entries are committed. requestSync is
  // the one collaborator that may be left empty; the others are called without a test.
  if (!changed.empty() && _c.requestSync) _c.requestSync();
  fix.addFixed("已成功订正并重置本地异常难度的学习数据");
}

}  // namespace vokra
