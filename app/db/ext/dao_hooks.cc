/*
 * Stores callbacks installed by higher layers and forwards calls to them, so this layer needs no
 * dependency on those modules. Each slot is a function-local static, created on first use, so
 * installing works even during static initialisation. No lock guards the slots: installing must
 * not overlap with a call on another thread.
 */
#include "app/db/ext/dao_hooks.h"

#include <utility>

namespace vokra {

namespace {

std::function<void()>& syncRequest() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& immediateSyncRequest() {
  static std::function<void()> hook;
  return hook;
}

ProgressionHooks::Checks& progressionChecks() {
  static ProgressionHooks::Checks hooks;
  return hooks;
}

std::function<bool(const User&)>& currentUserSaved() {
  static std::function<bool(const User&)> hook;
  return hook;
}

}  // namespace

void UserDataSyncHook::install(std::function<void()> request) { syncRequest() = std::move(request); }

void UserDataSyncHook::requestSync() {
  if (syncRequest()) syncRequest()();
}

void UserDataSyncHook::installImmediate(std::function<void()> request) {
  immediateSyncRequest() = std::move(request);
}

void UserDataSyncHook::requestImmediateSync() {
  if (immediateSyncRequest()) {
    immediateSyncRequest()();
  } else {
    // Without an immediate hook the request still goes out through the plain one, and is dropped
    // only if that is missing too.
    requestSync();
  }
}

// Replaces both checks at once, so a check left empty in `checks` removes one installed earlier on
// its own.
void ProgressionHooks::install(Checks checks) { progressionChecks() = std::move(checks); }

void ProgressionHooks::installProgressCheck(decltype(Checks::checkProgress) check) {
  progressionChecks().checkProgress = std::move(check);
}

void ProgressionHooks::installMasteredWordsCheck(decltype(Checks::scheduleMasteredWordsCheck) check) {
  progressionChecks().scheduleMasteredWordsCheck = std::move(check);
}

Task<void> ProgressionHooks::checkProgress(std::int64_t newCount, std::int64_t previousCount) {
  if (progressionChecks().checkProgress) co_await progressionChecks().checkProgress(newCount, previousCount);
}

void ProgressionHooks::scheduleMasteredWordsCheck(std::optional<std::int64_t> masteredCount, bool celebrate) {
  if (progressionChecks().scheduleMasteredWordsCheck)
    progressionChecks().scheduleMasteredWordsCheck(masteredCount, celebrate);
}

void CurrentUserSavedHook::install(std::function<bool(const User&)> listener) {
  currentUserSaved() = std::move(listener);
}

// Short-circuits when no listener is set, since calling an empty std::function throws.
bool CurrentUserSavedHook::notify(const User& user) { return currentUserSaved() && currentUserSaved()(user); }

}  // namespace vokra
