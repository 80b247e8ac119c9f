/*
 * Checks a learner's study rows for two contradictions, words its findings as report texts and can
 * repair one of them. The judge functions work on their arguments alone; the coroutines around
 * them load logs, rows or today's plan, hand them over and return what was judged. Databases,
 * settings, clock, sync and reporting are reached through the collaborators in `_c`, so a checker
 * can run on substitutes. checkAndReport joins checks and reports for one word, while
 * repairStudyConsistency is a separate path that starts from a violation found earlier and reads
 * the row afresh before it writes.
 */
#include "app/services/integrity/study_consistency_checker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/client_error_reporter.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/sync/throttled_db_sync_service.h"
#include "app/util/app_clock.h"

namespace vokra {

std::string toString(StudyConsistencyRule rule) {
  switch (rule) {
    case StudyConsistencyRule::progressExceedsTrack:
      return "StudyConsistencyRule.progressExceedsTrack";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new rule is added without its text.
  return "StudyConsistencyRule.unknown";
}

// to_chars without a format gives the shortest text that reads back, at most 24 characters for a
// double, so the buffer cannot overflow and `ec` needs no test. 12 comes out as "12" and becomes
// "12.0"; 0.5 has its point already; 1e+30 is left alone because of its "e".
std::string stabilityText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // "n": nan and inf stay as they are
  return s;
}

// A violation made by judgeTodayWord has the word id as its label too, so the second line then
// shows the id twice. A caller that wants the spelling there must set `label` first.
std::string StudyConsistencyViolation::toMessage(const std::string& clientVersion) const {
  return "规则=progress_gt_track（今日环节进度 超过 轨道长度上限）\n"
         "单词=" + label + " (" + wordId + ")\n"
         "实际值: progress=" + std::to_string(progress) + ", trackLenMax=" + std::to_string(trackLenMax) + "\n"
         "期望值: progress 不得超过 trackLenMax\n"
         "客户端版本=" + clientVersion + "\n"
         "说明: 环节被多推进越界，该词会被夹在最后一个环节反复出题，用户看到的画面是答案已揭晓但没有可前进的出口，只能强行切走";
}

// The comparison is absolute, not relative to the size of the values: 12.0 and 12.0000000001 count
// as the same, 12.0 and 12.00001 do not. Two equal infinities give false, because their difference
// is not a number.
bool DuplicateGradeViolation::sameStability() const {
  if (std::isnan(earlierStability) || std::isnan(laterStability)) return false;
  return std::fabs(earlierStability - laterStability) < 1e-9;
}

// The 2000 ms in the texts is written out and does not follow kDuplicateGradeWindowMs, so a change
// of the window has to be made here as well.
std::string DuplicateGradeViolation::toMessage(const std::string& clientVersion) const {
  return "规则=duplicate_grade（同一词在 2000 毫秒内出现两条评分流水）\n"
         "单词=" + spelling + " (" + wordId + ")\n"
         "先写入: id=" + earlierLogId + ", rating=" + std::to_string(earlierRating) +
         ", stability=" + stabilityText(earlierStability) + "\n"
         "后写入: id=" + laterLogId + ", rating=" + std::to_string(laterRating) +
         ", stability=" + stabilityText(laterStability) + "\n"
         "间隔=" + std::to_string(gapMs) + "ms, 两条稳定度相同=" + (sameStability() ? "true" : "false") + "\n"
         "期望值: 同一个词在 2000 毫秒内只应有一条评分流水\n"
         "客户端版本=" + clientVersion + "\n"
         "说明: 人手不可能在这个间隔内完成两次作答，说明同一次作答被多条提交路径各处理了一次；它会让环节进度比学习记录多一格，进而使该词被夹在最后一个环节反复出题";
}

StudyConsistencyChecker::Collaborators StudyConsistencyChecker::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .stepConfig = [](std::string scope) -> Task<ThreeGroupConfig> {
        // The service is a local of this coroutine, so the call must be awaited here. Returning
        // its task directly would let the service be destroyed before the task had finished with
        // it.
        StudyStepsService service;
        co_return co_await service.getThreeGroupConfig(std::move(scope));
      },
      .todayPlan = [](std::string userId) {
        return LearningService::instance().getTodayLearningWordsFromDb(std::move(userId));
      },
      .requestSync = [] { ThrottledDbSyncService::instance().requestSync(false); },
      .currentUser = [] { return Global::getLoggedInUser(); },
      .clientVersion = [] { return clientVersionText(); },
      .report = [](std::string details, std::string kind, std::string scene) {
        return reportClientFailure(std::move(details), std::move(kind), std::move(scene));
      },
      .now = [] { return AppClock::now(); },
  };
}

// Built on first use with the app's collaborators; the language makes that initialisation run once
// even when several threads arrive together.
StudyConsistencyChecker& StudyConsistencyChecker::instance() {
  static StudyConsistencyChecker checker;
  return checker;
}

StudyConsistencyChecker::StudyConsistencyChecker(Collaborators collaborators) : _c(std::move(collaborators)) {}

std::optional<DuplicateGradeViolation> StudyConsistencyChecker::judgeDuplicateGrade(
    const std::vector<GradeLogSummary>& summaries, const std::string& spelling, const std::string& wordId) {
  // Neighbours are enough when the logs are in create-time order: if two logs lie within the
  // window, those between them are closer still. Logs at 0, 1500 and 2500 ms give the first pair
  // with a gap of 1500, and the later pair is not returned. Fewer than two logs skip the loop.
  for (std::size_t i = 1; i < summaries.size(); ++i) {
    const auto& earlier = summaries[i - 1];
    const auto& later = summaries[i];
    // Whole milliseconds, truncated: 1999.9 ms is 1999.
    const std::int64_t gap = later.createTime.difference(earlier.createTime).count() / 1000;
    // A negative gap means the pair is not in time order, and it is passed over, not swapped. A
    // gap of 1999 is a violation, one of 2000 is not.
    if (gap < 0 || gap >= kDuplicateGradeWindowMs) continue;
    return DuplicateGradeViolation{
        .wordId = wordId,
        .spelling = spelling,
        .earlierLogId = earlier.logId,
        .laterLogId = later.logId,
        .earlierRating = earlier.rating,
        .laterRating = later.rating,
        .earlierStability = earlier.stability,
        .laterStability = later.stability,
        .gapMs = gap,
    };
  }
  return std::nullopt;
}

std::optional<StudyConsistencyViolation> StudyConsistencyChecker::judgeTodayWord(std::int64_t progress,
                                                                                 std::int64_t trackLenMax,
                                                                                 const std::string& wordId) {
  // Standing exactly on the track's length is allowed: progress 3 of 3 passes, 4 of 3 is a
  // violation. A length below 1 gives nothing to measure against and so yields no violation.
  if (progress < 1 || trackLenMax < 1 || progress <= trackLenMax) return std::nullopt;
  return StudyConsistencyViolation{.wordId = wordId, .label = wordId, .progress = progress, .trackLenMax = trackLenMax};
}

// The result is the maximum over both scopes, because the progress alone does not tell which track
// the word is on. With 1 correct and 2 wrong steps for new words, and 3 and 1 for review, the
// branches are 2 and 3 and the result is 5. A failure in either scope drops what the other gave
// and yields the default.
Task<std::int64_t> StudyConsistencyChecker::resolveTrackLenMax() {
  std::exception_ptr failure;
  try {
    std::int64_t longest = 0;
    for (const char* scope : {StudyStepsService::kNewScope, StudyStepsService::kReviewScope}) {
      const ThreeGroupConfig config = co_await _c.stepConfig(scope);
      // The check step heads every track and the "List" step closes it.
      const auto branch = static_cast<std::int64_t>(std::max(config.correct.size(), config.wrong.size()));
      longest = std::max(longest, branch + 2);
    }
    co_return longest;
  } catch (...) {
    failure = std::current_exception();
  }
  Global::logger().w("获取用户轨道长度上限失败，退回默认值 3: " + engine::describeError(failure));
  co_return kDefaultTrackLenMax;
}

Task<std::optional<DuplicateGradeViolation>> StudyConsistencyChecker::checkWordDuplicateGrade(DateTime instant,
                                                                                              std::string userId,
                                                                                              std::string wordId) {
  auto db = _c.database();
  const auto logs = co_await db->dao<LearningLogsDao>().getInBusinessDay(userId, instant,
                                                                         std::vector<std::string>{wordId});
  // A single log has no neighbour, so the read of the word is saved in the usual case.
  if (logs.size() < 2) co_return std::nullopt;
  const auto word = co_await db->dao<WordsDao>().getWordById(wordId);
  const std::string spelling = word && !word->spell.empty() ? word->spell : wordId;
  std::vector<GradeLogSummary> summaries;
  summaries.reserve(logs.size());
  for (const auto& log : logs) summaries.push_back({log.id, log.rating, log.stability, log.createTime});
  co_return judgeDuplicateGrade(summaries, spelling, wordId);
}

Task<std::optional<StudyConsistencyViolation>> StudyConsistencyChecker::checkWordStudyConsistency(std::string userId,
                                                                                                 std::string wordId) {
  auto db = _c.database();
  const auto row = co_await db->dao<LearningWordsDao>().getById(userId, wordId);
  // A word without a learning row has no progress to judge; leaving here also saves reading the
  // step settings.
  if (!row) co_return std::nullopt;
  const std::int64_t trackLenMax = co_await resolveTrackLenMax();
  co_return judgeTodayWord(row->todayLearnedTimes, trackLenMax, wordId);
}

Task<std::vector<StudyConsistencyViolation>> StudyConsistencyChecker::scanTodayStudyConsistency(std::string userId) {
  std::vector<LearningWord> plan = co_await _c.todayPlan(userId);
  // Dropped before the track length is resolved, so a plan nobody has started costs no read of the
  // settings. judgeTodayWord would pass these words anyway.
  std::erase_if(plan, [](const LearningWord& w) { return w.todayLearnedTimes <= 0; });
  std::vector<StudyConsistencyViolation> out;
  if (plan.empty()) co_return out;
  const std::int64_t trackLenMax = co_await resolveTrackLenMax();
  for (const auto& word : plan) {
    if (auto v = judgeTodayWord(word.todayLearnedTimes, trackLenMax, word.wordId)) out.push_back(std::move(*v));
  }
  co_return out;
}

// The row is read again, and both the new progress and the result's numbers come from that
// reading, not from the violation, which supplies only the word's id and label. With 5 expected, 5
// stored and a track of 3, the row is saved with 3 and the result says 5 before and 3 after.
Task<std::optional<StudyConsistencyRepairResult>> StudyConsistencyChecker::repairStudyConsistency(
    std::int64_t expectedProgress, std::string userId, StudyConsistencyViolation violation) {
  auto db = _c.database();
  auto& dao = db->dao<LearningWordsDao>();
  auto row = co_await dao.getById(userId, violation.wordId);
  if (!row) co_return std::nullopt;
  const std::int64_t current = row->todayLearnedTimes;
  // A study answer may have moved the word since the caller decided to repair it.
  if (current != expectedProgress) {
    Global::logger().w("⚠️ [Consistency] 修复前提已变化（当前进度 " + std::to_string(current) + "，确认时为 " +
                       std::to_string(expectedProgress) + "），放弃修复: " + violation.wordId);
    co_return std::nullopt;
  }
  const std::int64_t trackLenMax = co_await resolveTrackLenMax();
  // Progress is only ever lowered. If the track has grown since the violation was found, the
  // target equals the current value, nothing is saved or synced, and the result carries the same
  // number twice.
  const std::int64_t target = current > trackLenMax ? trackLenMax : current;
  if (target != current) {
    row->todayLearnedTimes = target;
    co_await dao.saveEntity(std::move(*row), true);
    // Asked for after the save has completed, so the sync can find the new value. This is the one
    // collaborator that may be empty; the others are called untested, and calling an empty
    // std::function throws.
    if (_c.requestSync) _c.requestSync();
    Global::logger().i("🔧 [Consistency] 已修复越界的今日学习进度: word=" + violation.wordId + ", progress " +
                       std::to_string(current) + " -> " + std::to_string(target));
  }
  co_return StudyConsistencyRepairResult{violation.wordId, violation.label, current, target};
}

Task<void> StudyConsistencyChecker::reportDuplicateGrade(DuplicateGradeViolation violation) {
  if (!_c.currentUser()) co_return;
  const std::string version = _c.clientVersion();
  // The scene joins the rule's name and the word id, which keeps reports of different words, and
  // of the two rules on one word, apart.
  co_await _c.report(violation.toMessage(version), kDuplicateGradeKind, "duplicate_grade|" + violation.wordId);
}

Task<void> StudyConsistencyChecker::reportStudyConsistency(StudyConsistencyViolation violation) {
  if (!_c.currentUser()) co_return;
  const std::string version = _c.clientVersion();
  co_await _c.report(violation.toMessage(version), kInconsistentKind, "progress_gt_track|" + violation.wordId);
}

// The checks run one after the other, and an exception from the first leaves here before the
// second starts. The clock is read only after the first check and its report are done, and that
// instant picks the business day whose logs are compared.
Task<void> StudyConsistencyChecker::checkAndReport(std::string userId, std::string wordId) {
  if (auto v = co_await checkWordStudyConsistency(userId, wordId)) co_await reportStudyConsistency(std::move(*v));
  if (auto v = co_await checkWordDuplicateGrade(_c.now(), userId, wordId)) co_await reportDuplicateGrade(std::move(*v));
}

}  // namespace vokra
