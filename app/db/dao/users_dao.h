#pragma once
// The accounts that signed in on this device, the guest included. Saving the current user keeps the
// session's cached row equal to the stored one; every logged save reaches the change log as "UPDATE"
// (so a new account arrives at the server as an update of that user) and asks for a sync.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct User;

class UsersDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UsersDao"; }

  Task<std::optional<User>> getUserById(std::string id);
  // Every row, in storage order.
  Task<std::vector<User>> allUsers();
  // The most recent `lastLoginTime` first, rows without one last; none on an empty table.
  Task<std::optional<User>> getLastLoggedInUser();
  // Exact match; fails when two rows share the e-mail.
  Task<std::optional<User>> getUserByEmail(std::string email);

  // The save rule with "UPDATE" for the insert too. Then, also when nothing changed, the session hears
  // of the save (CurrentUserSavedHook), which replaces its cached user when `user` is the current
  // user. Failures go to the database error handling and are rethrown; the cache is then left as it was.
  Task<void> saveUser(User user, bool log);
  // Saves a copy with the new target (logged); nothing for an unknown id.
  Task<void> updateWordsPerDay(std::string userId, std::int64_t wordsPerDay);
  // Removes the account's row on this device; not change-logged, no sync.
  Task<void> deleteUser(std::string userId);

 private:
  Task<void> saveUserNow(User user, bool log);
};

}  // namespace vokra
