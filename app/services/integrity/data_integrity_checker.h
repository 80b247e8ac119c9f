#pragma once
// The health check of the local database: what it finds becomes issues of fixed categories, and the
// repair run takes one repair per category found. Checks and repairs never fail to their caller: a
// check that cannot run adds one error text, a repair that fails adds its prefix and the error.
//
// The user check paces its progress with pauses on the injected scheduler, so that tests skip them.
// Checks and repairs of the learner's study data come in through Collaborators; one left empty runs
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class Scheduler;

struct IntegrityIssue {
  std::string title;
  std::string description;
  std::string category;
  std::optional<std::string> logMessage;
  bool operator==(const IntegrityIssue&) const = default;
};

struct IntegrityCheckResult {
  std::vector<std::string> errors;
  std::vector<IntegrityIssue> issues;

  void addIssue(std::string title, std::string description, std::string category,
                std::optional<std::string> logMessage = std::nullopt);
  void addError(std::string text) { errors.push_back(std::move(text)); }
  bool hasIssue(std::string_view category) const;
  bool hasErrors() const { return !errors.empty(); }
  bool hasIssues() const { return !issues.empty(); }
};

struct IntegrityFixResult {
  std::vector<std::string> errors;
  std::vector<std::string> fixed;

  void addFixed(std::string text) { fixed.push_back(std::move(text)); }
  void addError(std::string text) { errors.push_back(std::move(text)); }
  bool hasFixed() const { return !fixed.empty(); }
};

struct SystemDictRepairResult {
  std::string dictId;
  std::int64_t serverCount = 0;
  std::int64_t localBefore = 0;
  std::int64_t added = 0;
  std::int64_t removed = 0;
  std::int64_t stillMissing = 0;
  std::optional<std::string> error;

  std::string summary() const;
};

namespace integrity_category {
inline constexpr const char* dictWordSequence = "dict_word_sequence";
inline constexpr const char* dictWordCount = "dict_word_count";
inline constexpr const char* userStudySteps = "user_study_steps";
inline constexpr const char* userDbVersion = "user_db_version";
inline constexpr const char* commonDictIntegrity = "common_dict_integrity";
inline constexpr const char* missingUserDict = "missing_user_dict";
inline constexpr const char* sysDictMissingFallback = "sys_dict_missing_fallback";
inline constexpr const char* learningWordMissingMeaning = "learning_word_missing_meaning";
inline constexpr const char* networkConnectivity = "network_connectivity";
inline constexpr const char* backendServer = "backend_server";
inline constexpr const char* gameServer = "game_server";
inline constexpr const char* localTts = "local_tts";
inline constexpr const char* duplicateDictWord = "duplicate_dict_word";
inline constexpr const char* studyProgressInconsistent = "study_progress_inconsistent";
inline constexpr const char* learningWordDifficulty = "learning_word_difficulty";
inline constexpr const char* sysDbVersionIntegrity = "sys_db_version_integrity";
inline constexpr const char* generalError = "general_error";
}  // namespace integrity_category

class DataIntegrityChecker {
 public:
  // Step 0…15, the step's text, and the result being filled (null on a step's first call).
  using Progress = std::function<void(int step, const std::string& message, const IntegrityCheckResult* result)>;
  using Check = std::function<Task<void>(IntegrityCheckResult& result, const std::string& userId)>;
  using Repair = std::function<Task<void>(IntegrityFixResult& fix, const std::string& userId)>;

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    Scheduler* scheduler = nullptr;
    // Brings a system book's words in line with the server's list; its summary is reported.
    std::function<Task<SystemDictRepairResult>(std::string dictId)> repairSystemDictContent;
    // The learner's study data and books: steps 3, 4, 6, 7, 8, 14 and 15.
    Check checkUserStudySteps, checkUserDbVersions, checkUserDicts, checkDeskSystemDictWordFallback,
        checkLearningWordsMeanings, checkStudyProgressConsistency, checkLearningWordDifficulty;
    // The service probes: steps 9 to 12.
    Check checkNetworkConnectivity, checkBackendServer, checkGameServer, checkTtsFunctionality;
    // Repairs of those categories.
    Repair fixMissingUserDicts, fixSysDictMissingFallback, fixLearningWordMissingMeaning, fixLearningWordDifficulty,
        fixUserDbVersions, fixStudyProgressConsistency;
  };

  static DataIntegrityChecker& instance();
  static Collaborators appCollaborators();
  explicit DataIntegrityChecker(Collaborators collaborators);

  Task<IntegrityCheckResult> performUserCheck(std::string userId, Progress onProgress);
  Task<IntegrityCheckResult> performFullCheck();
  Task<IntegrityFixResult> autoFix(IntegrityCheckResult result, std::string userId);

  static constexpr const char* kTtsAdvice =
      "请检查您的系统设置 -> 辅助功能/语言与输入 -> 文字转语音输出，确保已下载对应的中文/英文语音包。";

 private:
  Task<void> checkUserDictWordSequences(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkUserDictWordCounts(IntegrityCheckResult& r, const std::string& userId);
  Task<void> checkCommonDictIntegrity(IntegrityCheckResult& r);
  Task<void> checkDuplicateDictWords(IntegrityCheckResult& r);
  Task<void> checkDictWordSequences(IntegrityCheckResult& r);
  Task<void> checkDictWordCounts(IntegrityCheckResult& r);
  Task<void> checkAllUserDbVersions(IntegrityCheckResult& r);
  Task<void> checkSysDbVersion(IntegrityCheckResult& r);
  Task<void> fixDictWordSequences(IntegrityFixResult& fix, const std::string& userId);
  Task<void> fixDictWordCounts(IntegrityFixResult& fix, const std::string& userId);
  Task<void> pause(std::int64_t ms);

  Collaborators _c;
};

}  // namespace vokra
