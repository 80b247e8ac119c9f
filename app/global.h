#pragma once
// The process-wide session holder: the logged-in user, the logger and the start-up error. The
// operations that change the session are SessionState's (app/services/session_state.h); the handles
// here forward to the process's one instance.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/api/requests_in_flight.h"
#include "app/model/guest_user.h"
#include "app/util/logger.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;  // a row of the users table
class SessionState;

// Measures elapsed time between start and stop; restartable.
class Stopwatch {
 public:
  void start();
  void stop();
  void reset();
  bool isRunning() const { return _running; }
  std::chrono::milliseconds elapsed() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool _running = false;
  Clock::time_point _startedAt{};
  Clock::duration _accumulated{};
};

class Global {
 public:
  static Logger& logger();

  static inline engine::Observable<std::optional<std::string>> startupError{std::nullopt};
  static inline engine::Observable<int>& activeRequestCount = requestsInFlight();
  static inline Stopwatch openPencilStopwatch;
  // From the package information (the build manifest), read at start-up; "NONE" until then.
  static inline std::string appVersion = "NONE";
  static inline std::string buildNumber = "NONE";
  static inline std::optional<std::string> currentUserId;
  static inline std::shared_ptr<User> loggedInUser;

  // The two values once read: absent while they are "NONE" or empty.
  static std::optional<std::string> knownAppVersion() { return known(appVersion); }
  static std::optional<std::string> knownBuildNumber() { return known(buildNumber); }

  static bool isGuest() { return currentUserId == kGuestUserId; }
  static std::shared_ptr<User> getLoggedInUser() { return loggedInUser; }
  static void setStartupError(std::string text) { startupError.set(std::move(text)); }
  // The cached row; without one the error toast "请先登录" and an exception "用户未登录".
  static std::shared_ptr<User> getLoggedInUserNotNull();

  // The session's operations, on the process's SessionState.
  static Task<std::shared_ptr<User>> loadUserFromDb();
  static Task<void> setLoggedInUser(std::string userId);
  static Task<std::optional<User>> refreshLoggedInUser();
  static Task<void> loginAsGuest();
  static Task<void> logout();
  // The process's instance: the one installed, else one over the app's collaborators made on first use.
  static SessionState& session();
  static void installSession(std::shared_ptr<SessionState> session);

 private:
  static std::optional<std::string> known(const std::string& v) {
    if (v.empty() || v == "NONE") return std::nullopt;
    return v;
  }
};

}  // namespace vokra
