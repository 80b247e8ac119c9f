/*
 * Keeps one session for the process and forwards the account operations to it, and implements the
 * stopwatch's time accounting. The session slot is filled by installSession or, failing that, by
 * the first call that needs it.
 */
#include "app/global.h"

#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/services/session_state.h"
#include "app/services/toast_util.h"

namespace vokra {

namespace {

std::shared_ptr<SessionState>& sessionSlot() {
  static std::shared_ptr<SessionState> slot;
  return slot;
}

}  // namespace

Logger& Global::logger() { return appLogger(); }

std::shared_ptr<User> Global::getLoggedInUserNotNull() {
  if (loggedInUser) return loggedInUser;
  ToastUtil::error("请先登录");
  throw std::runtime_error("用户未登录");
}

// The reference stays valid only while the instance has an owner; installing another session drops
// the slot's ownership.
SessionState& Global::session() {
  auto& slot = sessionSlot();
  if (!slot) slot = std::make_shared<SessionState>(SessionState::appCollaborators());
  return *slot;
}

void Global::installSession(std::shared_ptr<SessionState> session) { sessionSlot() = std::move(session); }

Task<std::shared_ptr<User>> Global::loadUserFromDb() { return session().loadUserFromDb(); }
Task<void> Global::setLoggedInUser(std::string userId) { return session().setLoggedInUser(std::move(userId)); }
Task<std::optional<User>> Global::refreshLoggedInUser() { return session().refreshLoggedInUser(); }
Task<void> Global::loginAsGuest() { return session().loginAsGuest(); }
Task<void> Global::logout() { return session().logout(); }

// Starting twice keeps the first start time, so no running time is lost.
void Stopwatch::start() {
  if (_running) return;
  _running = true;
  _startedAt = Clock::now();
}

void Stopwatch::stop() {
  if (!_running) return;
  _accumulated += Clock::now() - _startedAt;
  _running = false;
}

// A running stopwatch keeps running and counts from now.
void Stopwatch::reset() {
  _accumulated = {};
  if (_running) _startedAt = Clock::now();
}

// Adds finished runs to the current one: run 0 to 2 s, restarted at 5 s, reads 3 s at 6 s.
std::chrono::milliseconds Stopwatch::elapsed() const {
  auto total = _accumulated + (_running ? Clock::now() - _startedAt : Clock::duration{});
  return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

}  // namespace vokra
