/*
 * Stores and looks up the accounts kept on this device. A save runs in a fixed order: the row is
 * written, a sync is requested if something changed, and then the session is told, so the cached
 * user is never replaced ahead of the stored one. Changing the daily target goes through that same
 * save, whereas deleting an account touches only the table.
 */
#include "app/db/dao/users_dao.h"

#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/users.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

constexpr const char* kById = R"(WHERE "id" = ?)";

// Used only for the log line below; "null" stands for a missing date.
std::string utcText(const std::optional<DateTime>& d) {
  if (!d) return "null";
  return d->isUtc() ? "true" : "false";
}

}  // namespace

Task<std::optional<User>> UsersDao::getUserById(std::string id) {
  co_await connection();
  co_return table<User>().selectFirst(kById, {id});
}

Task<std::vector<User>> UsersDao::allUsers() {
  co_await connection();
  co_return table<User>().select(R"(ORDER BY "rowid")");
}

Task<std::optional<User>> UsersDao::getLastLoggedInUser() {
  co_await connection();
  // In SQLite the IS NULL test yields 0 or 1, so rows with a login time (0) sort ahead of those
  // without.
  co_return table<User>().selectFirst(R"(ORDER BY "last_login_time" IS NULL, "last_login_time" DESC)");
}

Task<std::optional<User>> UsersDao::getUserByEmail(std::string email) {
  co_await connection();
  // Two rows are enough to tell a unique match from a duplicate, so no more are read.
  auto rows = table<User>().select(R"(WHERE "email" = ? LIMIT 2)", {email});
  if (rows.size() > 1) throw std::runtime_error("多个用户使用同一邮箱: " + email);
  co_return rows.empty() ? std::nullopt : std::optional<User>(std::move(rows.front()));
}

// The work sits in saveUserNow so that routed can wrap all of it, the session notice included.
Task<void> UsersDao::saveUser(User user, bool log) { co_await routed("saveUser", saveUserNow(std::move(user), log)); }

Task<void> UsersDao::saveUserNow(User user, bool log) {
  // The user is passed as a copy, not moved, because the notice and the log line below still read
  // it.
  const SaveOutcome outcome = co_await saveByRule(
      user, log, ChangeIdentity{user.id, std::string(sync_name::users), recordIdOf(user)}, kLogUpdateOp);
  if (log && outcome != SaveOutcome::unchanged) UserDataSyncHook::requestSync();
  if (CurrentUserSavedHook::notify(user)) {
    appLogger().i("💡 [UsersDao-saveUser] 已同步更新全局用户内存缓存：id=" + user.id + ", lastLearningDate=" +
                  isoTextOrNull(user.lastLearningDate) + " (isUtc: " + utcText(user.lastLearningDate) + ")");
  }
}

Task<void> UsersDao::updateWordsPerDay(std::string userId, std::int64_t wordsPerDay) {
  auto user = co_await getUserById(userId);
  if (!user) co_return;
  // The full row was loaded first because saveUser writes a whole user, not one column.
  user->wordsPerDay = wordsPerDay;
  co_await saveUser(std::move(*user), true);
}

Task<void> UsersDao::deleteUser(std::string userId) {
  co_await connection();
  table<User>().deleteWhere(R"("id" = ?)", {userId});
}

}  // namespace vokra
