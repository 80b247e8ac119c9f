#pragma once
// What the user-data DAOs call above their floor: the throttled user-data sync and the level and badge
// checks. Each module installs its hook at start-up; while a hook is missing its call is left out.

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
