#pragma once
// What the user-data DAOs call above their floor: the throttled user-data sync, the level and badge
// checks and the session's cached user. Each module installs its hook at start-up; while a hook is
// missing its call is left out.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct User;

// Asks the throttled user-data sync for a run, without waiting for it.
class UserDataSyncHook {
 public:
  static void install(std::function<void()> request);  // an empty function removes the hook
  static void requestSync();
  // A request that skips the throttle's wait; the plain request while no immediate one is installed.
  static void installImmediate(std::function<void()> request);
  static void requestImmediateSync();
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
  // One half each, keeping the other: the level and badge modules install theirs on their own.
  static void installProgressCheck(decltype(Checks::checkProgress) check);
  static void installMasteredWordsCheck(decltype(Checks::scheduleMasteredWordsCheck) check);
  // Completes at once while no check is installed.
  static Task<void> checkProgress(std::int64_t newCount, std::int64_t previousCount);
  static void scheduleMasteredWordsCheck(std::optional<std::int64_t> masteredCount, bool celebrate = true);
};

// The session's cached copy of the current user follows every save of that user's row. The session
// state installs the listener: it replaces its copy when `user` is the current user and says whether
// it did.
class CurrentUserSavedHook {
 public:
  static void install(std::function<bool(const User& user)> listener);  // an empty function removes it
  // False without a listener.
  static bool notify(const User& user);
};

}  // namespace vokra
