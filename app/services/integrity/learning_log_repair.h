#pragma once
// Removes the learning logs that an answer handled twice left behind, and corrects what they inflated.
//
// A duplicate is a log written less than 50 ms after the log just before it of the same word, in the
// order word id, create time, row order (that log may itself be a duplicate; a word's first log never
// is). For each user a run deletes the duplicates (each with its "DELETE" change-log entry), lowers
// the review counts of their business dates, lowers the words' counters (today's progress only by
// today's duplicates) and gives every reached word the FSRS values of its latest kept log, unless the
// word is mastered. A run deletes at most 5000 logs; one that stops there leaves the preference
// "learningLogRepairPending" true and the next start goes on. One transaction per run: a failure
// leaves everything, the preference too, as it was.
//
// Stored create times are whole seconds, so logs written in one second have the same time and the
// later row is the duplicate.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

// One log as the walk sees it; the logs come in the order word id, create time, row order.
struct LogStamp {
  std::string_view wordId;
  std::int64_t createTimeUs = 0;
};

struct LogWalk {
  std::vector<std::size_t> duplicates;  // indices, in walk order
  // Per reached word, in walk order: the index of its first log, of its latest kept log, and how many
  // of its logs are among `duplicates`.
  struct Word {
    std::size_t first = 0;
    std::size_t latestKept = 0;
    std::int64_t duplicates = 0;
  };
  std::vector<Word> words;
  bool limitReached = false;  // the walk stopped inside words.back()'s logs
};

// The walk over one user's logs; stops at the first duplicate beyond `budget`.
LogWalk walkLearningLogs(const std::vector<LogStamp>& logs, std::size_t budget);

struct LearningLogRepairRun {
  std::int64_t affectedWords = 0;
  bool completed = true;
  std::int64_t deletedLogs = 0;
  bool operator==(const LearningLogRepairRun&) const = default;
};

struct LearningLogUserRepair {
  std::int64_t affectedWords = 0;
  std::int64_t deletedLogs = 0;
  bool limitReached = false;
  bool operator==(const LearningLogUserRepair&) const = default;
};

class LearningLogRepair {
 public:
  static constexpr std::int64_t kWindowUs = 50'000;
  static constexpr std::int64_t kRunLimit = 5000;
  static constexpr const char* kPendingPref = "learningLogRepairPending";

  // Every user of learning_logs in one transaction on `db`, then the preference. Fails when the
  // database fails (rolled back, preference untouched).
  static Task<LearningLogRepairRun> repairDuplicateLearningLogs(MyDatabase& db);
  // Runs the repair on the shared database when the preference says a run is pending. Never fails.
  static Task<void> resumePendingIfNeeded();

 private:
  // One user inside the caller's transaction; `budget` (at least 1) is what this user may still lose.
  static Task<LearningLogUserRepair> _repairUser(MyDatabase& db, std::string userId, std::int64_t budget);
};

}  // namespace vokra
