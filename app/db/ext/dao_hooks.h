#pragma once
// What the user-data DAOs call outside their own tables: the throttled user-data sync, the learner's
// "已掌握" book (kept by the dictionary-side DAOs) and the level and badge checks. Each module installs
// its hook at start-up; while a hook is missing its call is left out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

// Asks the throttled user-data sync for a run, without waiting for it.
class UserDataSyncHook {
 public:
  static void install(std::function<void()> request);  // an empty function removes the hook
  static void requestSync();
};

// The id of the learner's "已掌握" book on `db`, none when the learner has none. A learner with two such
// books is a data fault: the lookup fails and its error reaches the DAO's caller.
class MasteredBookHook {
 public:
  using Lookup = std::function<Task<std::optional<std::string>>(MyDatabase& db, std::string userId)>;
  static void install(Lookup lookup);
  // None while no lookup is installed.
  static Task<std::optional<std::string>> masteredDictId(MyDatabase& db, std::string userId);
};

// The checks that follow a change of the learner's mastered-word count: a level or star advance
// (awaited) and the badge check (scheduled, never awaited).
class ProgressionHooks {
 public:
  struct Checks {
    std::function<Task<void>(std::int64_t newCount, std::int64_t previousCount)> checkProgress;
    std::function<void(std::optional<std::int64_t> masteredCount, bool celebrate)> scheduleMasteredWordsCheck;
  };
  static void install(Checks checks);
  // Completes at once while no check is installed.
  static Task<void> checkProgress(std::int64_t newCount, std::int64_t previousCount);
  static void scheduleMasteredWordsCheck(std::optional<std::int64_t> masteredCount, bool celebrate = true);
};

}  // namespace vokra
