/*
 * Keeps the stored user id preference, Global::currentUserId and the cached users row in step
 * through login, guest login, logout and start-up. Logins end in setLoggedInUser, which writes the
 * preference and then reloads the row through it. Logout clears all three before dropping
 * connections and caches. Hooks that are still null are skipped, so these paths also work before
 * the other modules have installed theirs.
 */
#include "app/services/session_state.h"

#include "app/api/api.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/user_extensions.h"
#include "app/global.h"
#include "app/services/analytics_util.h"
#include "app/services/prefs.h"
#include "app/util/ids.h"
#include "app/socket_io/socket_io_client.h"

namespace vokra {

namespace {

// The id is a constant, so later guest logins find this same row again instead of adding another.
User newGuest(const DateTime& now) {
  const std::string email(SessionState::kGuestEmail);
  return User{.id = std::string(kGuestUserId),
              .userName = email,
              .nickName = std::string(SessionState::kGuestNickName),
              .gameScore = 0,
              .dakaScore = 0,
              .lastLoginTime = now,
              .email = email,
              .learnedDays = 0,
              .learningFinished = false,
              .inviteAwardTaken = false,
              .isSuperAdmin = false,
              .isAdmin = false,
              .isInputor = false,
              .wordsPerDay = SessionState::kGuestWordsPerDay,
              .dakaDayCount = 0,
              .masteredWordsCount = 0,
              .cowDung = 0,
              .throwDiceChance = 0,
              .continuousDakaDayCount = 0,
              .maxContinuousDakaDayCount = 0,
              .todayStudyStarted = false,
              .totalLearningSeconds = 0,
              .todayLearningSeconds = 0,
              .createTime = now,
              .updateTime = now};
}

}  // namespace

SessionState::Collaborators SessionState::appCollaborators() {
  return {.database = [] { return MyDatabase::instance(); }, .resetRestClients = [] { Api::resetClients(); }};
}

SessionState::SessionState(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<std::shared_ptr<User>> SessionState::loadUserFromDb() {
  try {
    // The preference, not Global::currentUserId, decides which row is loaded. Without one, only
    // the cached row is cleared and the id stays as it was.
    const auto id = Prefs::read<std::string>(kCurrentUserIdKey);
    if (!id) {
      Global::loggedInUser.reset();
      co_return nullptr;
    }
    auto db = _c.database();
    auto row = co_await db->dao<UsersDao>().getUserById(*id);
    Global::loggedInUser = row ? std::make_shared<User>(std::move(*row)) : nullptr;
    if (Global::loggedInUser) Global::currentUserId = Global::loggedInUser->id;
    co_return Global::loggedInUser;
  } catch (...) {
    // A failure is logged, not thrown, so callers get the same null as for a missing row.
    Global::logger().e("loadUserFromDb 失败: " + engine::describeError(std::current_exception()));
  }
  Global::loggedInUser.reset();
  co_return nullptr;
}

void SessionState::resetConnections() {
  if (_c.resetRestClients) _c.resetRestClients();
  if (SessionHooks::resetSocket) SessionHooks::resetSocket();
}

Task<void> SessionState::setLoggedInUser(std::string userId) {
  // This has to run before currentUserId is overwritten below, or a switch could not be detected.
  // A first login or a repeated login of the same user resets nothing.
  if (Global::currentUserId && *Global::currentUserId != userId) {
    resetConnections();
    Global::logger().i("检测到用户切换: " + *Global::currentUserId + " -> " + userId + "，已重置会话");
  }
  // Written before the reload because loadUserFromDb finds the user through this preference.
  if (!co_await Prefs::write(kCurrentUserIdKey, userId)) Global::logger().w("保存当前用户失败: " + userId);
  Global::currentUserId = userId;
  co_await loadUserFromDb();
}

Task<std::optional<User>> SessionState::refreshLoggedInUser() {
  if (!SessionHooks::fetchLoggedInUser) co_return std::nullopt;
  auto user = co_await SessionHooks::fetchLoggedInUser();
  if (!user) co_return std::nullopt;
  co_await setLoggedInUser(user->id);
  co_return user;
}

Task<void> SessionState::loginAsGuest() {
  const DateTime now = storedNow();
  auto db = _c.database();
  auto& users = db->dao<UsersDao>();
  auto guest = co_await users.getUserById(std::string(kGuestUserId));
  // A returning guest keeps the stored progress; only the login time changes.
  if (guest) {
    guest->lastLoginTime = now;
  } else {
    guest = newGuest(now);
  }
  // The row has to be stored before setLoggedInUser, which reads it back from the database.
  co_await users.saveUser(*guest, false);
  co_await ensureGuestBook(*db, std::string(kNewWordsBookName), true);
  co_await ensureGuestBook(*db, std::string(kMasteredBookName), false);
  co_await setLoggedInUser(guest->id);
  AnalyticsUtil::trackLogin("guest", true);
}

Task<void> SessionState::ensureGuestBook(MyDatabase& db, std::string name, bool editable) {
  auto& dicts = db.dao<DictsDao>();
  const std::string guest(kGuestUserId);
  // Any name other than the mastered book's is looked up as the raw-word book.
  const bool mastered = name == kMasteredBookName;
  const auto present = mastered ? co_await dicts.findUserMasteredDict(guest) : co_await dicts.findUserRawDict(guest);
  // Makes repeated guest logins harmless: an existing book is left as it is and no second one is
  // created.
  if (present) co_return;
  const DateTime now = storedNow();
  Dict book{.id = newUuid(), .isReady = true, .isShared = false, .name = name, .wordCount = 0, .ownerId = guest,
            .visible = true, .editable = editable, .deletable = false, .createTime = now, .updateTime = now};
  // Copied first because the book is moved into the save and the log line still needs its id.
  const std::string id = book.id;
  co_await dicts.saveEntity(std::move(book), false);
  Global::logger().i(std::string(mastered ? "已为访客创建已掌握词书: id=" : "已为访客创建生词本: id=") + id);
}

Task<void> SessionState::logout() {
  // With the preference gone, the next start finds nobody to restore. This method itself deletes
  // no database rows, so a later guest login can pick up the same guest row and books.
  co_await Prefs::remove(kCurrentUserIdKey);
  Global::currentUserId.reset();
  Global::loggedInUser.reset();
  resetConnections();
  if (SessionHooks::resetSync) SessionHooks::resetSync();
  if (SessionHooks::clearStudyCaches) SessionHooks::clearStudyCaches();
  Global::logger().i("用户已退出登录");
}

Task<void> SessionState::restoreAtStartup() {
  const auto user = co_await loadUserFromDb();
  if (!user) co_return;
  if (user->id == kGuestUserId) {
    // loadUserFromDb has already made the guest current, so the full logout is needed to undo that
    // as well.
    co_await logout();
  } else if (SessionHooks::autoLogin) {
    co_await SessionHooks::autoLogin(user->id);
  }
}

void installSessionWiring() {
  CurrentUserSavedHook::install([](const User& user) {
    // Saves of other users' rows must not touch the session. For example, loginAsGuest saves the
    // guest row while the previous user may still be current.
    if (!Global::currentUserId || *Global::currentUserId != user.id) return false;
    // A new object replaces the cached one, so code still holding the old pointer keeps its
    // earlier values and must fetch the user again to see the save.
    Global::loggedInUser = std::make_shared<User>(user);
    return true;
  });
  SessionHooks::resetSocket = [] { SocketIoClient::instance().reset(); };
}

}  // namespace vokra
