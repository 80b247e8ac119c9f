/*
 * Serves the user's profile, session, account removal, content reports and recent day statuses on
 * top of the local users row. Most work starts from a row read fresh from the database, and the
 * methods that establish a session publish that row through Global afterwards. Account removal
 * runs the other way: server first, then the local rows in one transaction, then the session. Some
 * methods turn exceptions into ERROR results while others let them through, so a caller has to
 * know which kind it uses.
 */
#include "app/services/user/user_bo.h"

#include "app/api/api.h"
#include "app/api/endpoints/account_endpoints.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/progression_daos.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/platform_utils.h"
#include "app/services/prefs.h"
#include "app/services/session_state.h"
#include "app/services/vo_rows.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

// The window includes today, so it reaches from 29 days back up to today.
constexpr int kStatusDays = 30;

std::string errorText(std::exception_ptr e) { return engine::describeError(e); }


// yyyy-MM-dd of the business date of `t`.
std::string formatPureDate(const DateTime& t) {
  // getDayStatuses builds the keys of the stored rows and of the days it looks up with this
  // function. Both sides must keep going through it, or the lookups miss.
  const auto f = DateUtils::businessDate(t).fields();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.year, f.month, f.day);
  return buf;
}

// A stored status other than these three is reported as NOT_LOGIN by getDayStatuses.
bool isShownStatus(const std::string& s) { return s == "LOGGEDIN" || s == "STUDIED" || s == "DAKAED"; }

}  // namespace

UserBo::Collaborators UserBo::appCollaborators() {
  return {.database = [] { return MyDatabase::instance(); }, .restClient = [] { return Api::client(); }};
}

UserBo& UserBo::instance() {
  static UserBo bo;
  return bo;
}

UserBo::UserBo(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Prefers the loaded user and falls back to the bare id, which can be set while no user row is
// loaded. Empty when neither is there.
std::optional<std::string> UserBo::getUserId() {
  if (const auto user = Global::getLoggedInUser()) return user->id;
  return Global::currentUserId;
}

// Reads the row from the database rather than using Global::loggedInUser, so changes saved since
// that copy was made are seen.
Task<std::optional<User>> UserBo::currentRow(MyDatabase& db) {
  if (!Global::currentUserId) co_return std::nullopt;
  co_return co_await db.dao<UsersDao>().getUserById(*Global::currentUserId);
}

// ---- the current user

Task<Result<UserVo>> UserBo::getLoggedInUser() {
  std::exception_ptr failure;
  try {
    auto db = _c.database();
    auto row = co_await currentRow(*db);
    // Without a current id, or with an id that has no row, the remembered user is tried before the
    // answer is "401".
    if (!row) {
      const auto remembered = co_await Global::loadUserFromDb();
      if (remembered) row = *remembered;
    }
    if (!row) co_return Result<UserVo>("401", "用户未登录", false);

    const DateTime today = AppClock::today();
    Global::logger().d("getLoggedInUser: todayStudyStarted=" + std::string(row->todayStudyStarted ? "true" : "false") +
                       ", lastLearningDate=" + isoTextOrNull(row->lastLearningDate) + ", today=" + today.toIso8601String());
    // With today at 10 May, a row started on business date 9 May is reset, and one from 10 May is
    // kept. A row that was not started, or has no learning date, is left alone.
    if (row->todayStudyStarted && row->lastLearningDate && DateUtils::businessDate(*row->lastLearningDate) < today) {
      Global::logger().w("getLoggedInUser: 检测到持久过的今日状态已过期(跨天)，正在重置... userId=" + row->id);
      User reset = *row;
      reset.todayStudyStarted = false;
      reset.todayLearningSeconds = 0;
      // A failed save does not fail the whole call. `row` takes the reset values only after the
      // save succeeded, so the profile built below matches what the database holds.
      try {
        co_await db->dao<UsersDao>().saveUser(reset, true);
        row = std::move(reset);
      } catch (...) {
        Global::logger().e("getLoggedInUser: 重置跨天状态失败: " + errorText(std::current_exception()));
      }
    }

    // The profile is built before the session is set, so an exception here skips both assignments
    // below. The id has to be copied before the row is moved into the shared user.
    UserVo vo = co_await buildUserVo(*db, *row);
    Global::currentUserId = row->id;
    Global::loggedInUser = std::make_shared<User>(std::move(*row));
    co_return Result<UserVo>("SUCCESS", "获取成功", true, std::move(vo));
  } catch (...) {
    failure = std::current_exception();
  }
  ErrorHandler::handleError(failure, engine::currentStackTrace(), "getLoggedInUser", {.showToast = false});
  co_return Result<UserVo>("ERROR", "获取用户信息失败: " + ErrorHandler::userMessageOf(failure), false);
}

// A failure is reported here with its own context and then rethrown, so getLoggedInUser's handler
// turns it into the ERROR result.
Task<UserVo> UserBo::buildUserVo(MyDatabase& db, const User& row) {
  std::exception_ptr failure;
  try {
    // The level comes with the profile from the installed level table.
    UserVo vo = userVoFromUser(row);
    vo.hasDakaToday = (co_await db.dao<DakasDao>().findById(row.id, AppClock::today())).has_value();
    co_return vo;
  } catch (...) {
    failure = std::current_exception();
  }
  ErrorHandler::handleError(failure, engine::currentStackTrace(), "getLoggedInUser: 构造UserVo对象失败",
                            {.showToast = false});
  std::rethrow_exception(failure);
}

// The login time is saved before the row becomes the session's user, so a failed save leaves
// Global::loggedInUser as it was. Exceptions reach the caller, and Global::currentUserId is not
// touched here.
Task<void> UserBo::handleAutoLogin(std::string userId) {
  auto db = _c.database();
  auto& users = db->dao<UsersDao>();
  auto row = co_await users.getUserById(userId);
  if (!row) co_return;
  row->lastLoginTime = AppClock::now();
  co_await users.saveUser(*row, true);
  Global::loggedInUser = std::make_shared<User>(*row);
  co_await db->dao<UserOpersDao>().recordLogin(userId);
  Global::logger().i("已完成自动登录业务逻辑处理: userId=" + userId);
}

// ---- the account

Task<Result<nlohmann::json>> UserBo::unRegister(std::string userId) {
  std::exception_ptr failure;
  try {
    // Held in a local because the endpoint object works on a reference to the client, which must
    // stay alive until the awaited call ends.
    const auto client = _c.restClient();
    auto result = co_await AccountEndpoints(*client).unRegister(userId);
    if (!result.success) co_return result;
    auto db = _c.database();
    // Throws when the transaction fails. The caller then gets the ERROR result below and not the
    // server's success.
    co_await deleteLocalData(*db, userId);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  Global::logger().e("注销用户失败: " + errorText(failure));
  ErrorHandler::handleError(failure, engine::currentStackTrace(), "unRegister",
                            {.userMessage = "注销失败，请稍后重试", .showToast = true});
  co_return Result<nlohmann::json>("ERROR", "注销失败: " + ErrorHandler::userMessageOf(failure), false);
}

// `userId` is a copy on purpose of lifetime: the session's own strings are released near the end,
// and the last log line still needs the id.
Task<void> UserBo::deleteLocalData(MyDatabase& db, std::string userId) {
  Global::logger().i("开始清理用户本地数据: userId=" + userId);
  // One transaction: a failure half-way must not leave part of a deleted account on the device. The
  // server has forgotten the account, so nothing of it is change-logged.
  const std::size_t books = co_await db.transaction([&]() -> Task<std::size_t> {
    co_await db.dao<LearningDictsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<LearningWordsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<MasteredWordsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<UserWrongWordsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<DakasDao>().batchDeleteUserRecords(userId);
    co_await db.dao<UserOpersDao>().batchDeleteUserRecords(userId);
    co_await db.dao<BookmarksDao>().batchDeleteUserRecords(userId);
    co_await db.dao<UserStudyStepsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<UserCowDungLogsDao>().batchDeleteUserRecords(userId);
    co_await db.dao<UserDbLogsDao>().deleteUserDbLogs(userId);
    // The user's own books are read first because their word rows are found by book id, not by
    // owner. For each book the word rows go before the book itself.
    const auto owned = db.dicts().select(R"(WHERE "owner_id" = ?)", {userId});
    for (const Dict& book : owned) {
      db.dictWords().deleteWhere(R"("dict_id" = ?)", {book.id});
      co_await db.dao<DictsDao>().deleteEntity(book);
    }
    co_await db.dao<UsersDao>().deleteUser(userId);
    co_return owned.size();
  });
  Global::logger().i("已删除用户词典: " + std::to_string(books) + "个");

  // The session forgets the account only once its rows are gone.
  Global::loggedInUser.reset();
  co_await Prefs::remove(SessionState::kCurrentUserIdKey);
  Global::currentUserId.reset();
  Global::logger().i("用户本地数据清理完成: userId=" + userId);
}

// Only an empty e-mail is refused; an empty nick name is stored as given. The row is read again
// and just two fields are replaced, so its other values survive the save. Global::loggedInUser
// keeps its old copy.
Task<Result<void>> UserBo::updateUserInfo(std::string email, std::string nickName, std::string userId) {
  if (email.empty()) co_return Result<void>("ERROR", "邮箱不能为空", false);
  std::exception_ptr failure;
  try {
    auto db = _c.database();
    auto& users = db->dao<UsersDao>();
    auto row = co_await users.getUserById(userId);
    if (!row) co_return Result<void>("ERROR", "用户不存在", false);
    row->email = std::move(email);
    row->nickName = std::move(nickName);
    co_await users.saveUser(std::move(*row), true);
    co_return Result<void>("SUCCESS", "修改成功", true);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return Result<void>("ERROR", "本地修改失败: " + ErrorHandler::userMessageOf(failure), false);
}

Task<Result<std::string>> UserBo::saveErrorReport(std::string spell, std::string content,
                                                  std::optional<std::string> imageFiles) {
  const auto client = _c.restClient();
  // The user id is optional here: with no known user, an empty value is passed to the endpoint.
  co_return co_await FeedbackEndpoints(*client).saveErrorReport(spell, content, clientTypeName(getClientType()),
                                                                getUserId(), imageFiles);
}

// ---- day statuses

Task<Result<std::vector<std::string>>> UserBo::getDayStatuses() {
  auto db = _c.database();
  // Falls back to the last user who logged in, so the statuses can be shown before a session is
  // set.
  auto user = co_await currentRow(*db);
  if (!user) user = co_await db->dao<UsersDao>().getLastLoggedInUser();
  if (!user || user->id.empty()) co_return Result<std::vector<std::string>>("ERROR", "用户未登录", false);
  const std::string userId = user->id;

  auto& stats = db->dao<UserStudyDailyStatsDao>();
  auto& params = db->localParamsDao();
  const std::string flag = backfillParamName(userId);
  // Runs the backfill once per user. The flag is written only after the backfill finished, so one
  // that throws is tried again on the next call.
  if (co_await params.getValue(flag) != std::optional<std::string>("true")) {
    co_await stats.backfillStats(userId);
    co_await params.setValue(flag, "true");
  }

  std::map<std::string, std::string> byDate;
  for (const auto& row : co_await stats.getRecentStats(userId, kStatusDays))
    byDate[formatPureDate(row.date)] = row.dayStatus.value_or("NOT_LOGIN");

  // Calendar days, not 24-hour steps, so a change of daylight saving time cannot skip or repeat a date.
  const auto first = AppClock::today().fields();
  std::vector<std::string> out;
  out.reserve(kStatusDays);
  for (int i = 0; i < kStatusDays; ++i) {
    // With today at 10 March, i = 0 asks for day 10 - 29 = -19, which DateTime::local has to carry
    // back to 9 February in a common year; i = 29 gives 10 March itself.
    const DateTime day = DateTime::local(first.year, first.month, first.day - (kStatusDays - 1) + i);
    const auto it = byDate.find(formatPureDate(day));
    // Dates without a row are filled in, so the list has 30 entries even for a new account.
    out.push_back(it != byDate.end() && isShownStatus(it->second) ? it->second : "NOT_LOGIN");
  }
  co_return Result<std::vector<std::string>>("SUCCESS", "获取成功", true, std::move(out));
}

}  // namespace vokra
