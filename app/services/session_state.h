#pragma once
// The operations that change the session: the logged-in user restored from the database, login, the
// local guest session and logout. The session's values live in Global (its id, its cached users row);
// the preference "currentUserId" names the last logged-in user across restarts. A user switch and a
// logout drop the REST client and reset the socket, so nothing of the previous user's connection
// serves the next one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct User;

// What the session calls in modules that install themselves later; each stays null until its module
// fills it in, and its step is left out meanwhile.
struct SessionHooks {
  static inline std::function<void()> resetSocket;        // the socket client's reset
  static inline std::function<void()> resetSync;          // the throttled sync's reset
  static inline std::function<void()> clearStudyCaches;   // the study caches of the previous user
  // The user business object's current user (its row refreshed): the row on success, none otherwise.
  static inline std::function<Task<std::optional<User>>()> fetchLoggedInUser;
  // The automatic login of a restored user (last-login time, login record).
  static inline std::function<Task<void>(std::string userId)> autoLogin;
};

class SessionState {
 public:
  static constexpr const char* kCurrentUserIdKey = "currentUserId";
  static constexpr std::string_view kGuestEmail = "guest@vokra.example";
  static constexpr std::string_view kGuestNickName = "游客";
  static constexpr std::int64_t kGuestWordsPerDay = 20;

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;  // the shared database
    std::function<void()> resetRestClients;                 // drops the REST client and its HTTP client
  };
  // The app's own: MyDatabase::instance and Api::resetClients.
  static Collaborators appCollaborators();

  explicit SessionState(Collaborators collaborators);

  // The users row named by "currentUserId", cached in Global (null when absent, missing or failing).
  Task<std::shared_ptr<User>> loadUserFromDb();
  // Makes the user current; a switch from another user first resets the REST client and the socket.
  Task<void> setLoggedInUser(std::string userId);
  // Asks the user business object for the current user and makes it current; none on failure.
  Task<std::optional<User>> refreshLoggedInUser();
  // The local guest: its users row and its two reserved books, none of it change-logged.
  Task<void> loginAsGuest();
  Task<void> logout();

  // The start-up's user step: a restored guest is logged out (a guest session never survives a
  // restart); any other restored user logs in automatically.
  Task<void> restoreAtStartup();

 private:
  Task<void> ensureGuestBook(MyDatabase& db, std::string name, bool editable);
  void resetConnections();

  Collaborators _c;
};

// Connects the session to the database floor: every save of the current user's row replaces the
// session's cached copy. Once at start-up.
void installSessionWiring();

}  // namespace vokra
