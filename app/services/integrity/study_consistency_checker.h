#pragma once
// Two rules that catch the traces of an answer handled twice:
//  - duplicate grade: one word got two learning logs less than 2000 ms apart in one business day (no
//    person answers that fast, so two submit paths processed the same answer);
//  - progress exceeds track: a word's progress of today (`todayLearnedTimes`) is above the longest
//    track the learner has configured, so the word stays stuck on its last step.
// The checks only read; the repair cuts an overshooting progress back to the longest track. Reports
// go through the daily quota of reportClientFailure and are skipped when nobody is logged in.
//
// Stored date-times are whole seconds: two logs written in one second are 0 ms apart here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/study/study_track.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct LearningWord;
struct User;

enum class StudyConsistencyRule { progressExceedsTrack };
// "StudyConsistencyRule.progressExceedsTrack".
std::string toString(StudyConsistencyRule rule);

struct StudyConsistencyViolation {
  StudyConsistencyRule rule = StudyConsistencyRule::progressExceedsTrack;
  std::string wordId;
  std::string label;  // how messages name the word
  std::int64_t progress = 0;
  std::int64_t trackLenMax = 0;

  // Six lines for the report.
  std::string toMessage(const std::string& clientVersion) const;
  bool operator==(const StudyConsistencyViolation&) const = default;
};

struct GradeLogSummary {
  std::string logId;
  std::int64_t rating = 0;
  double stability = 0;
  DateTime createTime;
};

struct DuplicateGradeViolation {
  std::string wordId;
  std::string spelling;  // the word id when the word has no spelling
  std::string earlierLogId, laterLogId;
  std::int64_t earlierRating = 0, laterRating = 0;
  double earlierStability = 0, laterStability = 0;
  std::int64_t gapMs = 0;

  // The stabilities differ by less than 1e-9 (false when either is not a number).
  bool sameStability() const;
  // Eight lines for the report.
  std::string toMessage(const std::string& clientVersion) const;
};

struct StudyConsistencyRepairResult {
  std::string wordId;
  std::string label;
  std::int64_t progressBefore = 0;
  std::int64_t progressAfter = 0;
  bool operator==(const StudyConsistencyRepairResult&) const = default;
};

// The shortest decimal text that reads back as `v`; a whole value keeps one decimal ("12.0").
std::string stabilityText(double v);

class StudyConsistencyChecker {
 public:
  static constexpr std::int64_t kDuplicateGradeWindowMs = 2000;
  static constexpr std::int64_t kDefaultTrackLenMax = 3;
  static constexpr const char* kDuplicateGradeKind = "CLIENT_DUPLICATE_GRADE";
  static constexpr const char* kInconsistentKind = "CLIENT_DATA_INCONSISTENT";

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<Task<ThreeGroupConfig>(std::string scope)> stepConfig;
    std::function<Task<std::vector<LearningWord>>(std::string userId)> todayPlan;
    std::function<void()> requestSync;  // an ordinary (throttled) sync request
    std::function<std::shared_ptr<User>()> currentUser;  // null when nobody is logged in
    std::function<std::string()> clientVersion;
    std::function<Task<void>(std::string details, std::string kind, std::string scene)> report;
    std::function<DateTime()> now;
  };
  // The shared database, a fresh step service, today's plan of the learning service, the throttled
  // sync, Global's user, the reporter's client version and quota, the app clock.
  static Collaborators appCollaborators();
  static StudyConsistencyChecker& instance();
  explicit StudyConsistencyChecker(Collaborators collaborators = appCollaborators());

  // ---- pure rules
  // The first neighbouring pair (in create-time order) whose gap, truncated to whole ms, lies in
  // [0, 2000); none otherwise.
  static std::optional<DuplicateGradeViolation> judgeDuplicateGrade(const std::vector<GradeLogSummary>& summaries,
                                                                    const std::string& spelling,
                                                                    const std::string& wordId);
  // A violation exactly when progress >= 1, trackLenMax >= 1 and progress > trackLenMax.
  static std::optional<StudyConsistencyViolation> judgeTodayWord(std::int64_t progress, std::int64_t trackLenMax,
                                                                 const std::string& wordId);

  // The longest track: per scope ("new", "review") the larger branch plus the check and the closing
  // "List" step. 3 on any failure, with a warning. Never fails.
  Task<std::int64_t> resolveTrackLenMax();

  // ---- checks (read only; database failures reach the caller)
  Task<std::optional<DuplicateGradeViolation>> checkWordDuplicateGrade(DateTime instant, std::string userId,
                                                                       std::string wordId);
  Task<std::optional<StudyConsistencyViolation>> checkWordStudyConsistency(std::string userId, std::string wordId);
  // Today's plan in plan order; the track length is not read when no word has progress today.
  Task<std::vector<StudyConsistencyViolation>> scanTodayStudyConsistency(std::string userId);

  // Cuts the word's progress back to the longest track, unless the progress moved away from
  // `expectedProgress` since the caller saw it (then none). Touches only `todayLearnedTimes`.
  Task<std::optional<StudyConsistencyRepairResult>> repairStudyConsistency(std::int64_t expectedProgress,
                                                                           std::string userId,
                                                                           StudyConsistencyViolation violation);

  // ---- reports (nothing without a logged-in user)
  Task<void> reportDuplicateGrade(DuplicateGradeViolation violation);
  Task<void> reportStudyConsistency(StudyConsistencyViolation violation);

  // What the study screen runs after each word it prepared: the progress rule, then the duplicate
  // grade rule of today, each reported on a violation.
  Task<void> checkAndReport(std::string userId, std::string wordId);

 private:
  Collaborators _c;
};

}  // namespace vokra
