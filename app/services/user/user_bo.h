#pragma once
// The learner's own users row as the screens need it: the current user with the daily reset of
// today's study flags, the automatic login at start-up, deleting the account, changing e-mail and nick
// name, reporting wrong word content, the day statuses of the last 30 business days, and the
// check-in statistics (user_daka.cc). It keeps no state: the database, the REST client and Global's
// session are its collaborators.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
class RestClient;
struct User;

class UserBo {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<RestClient>()> restClient;
  };
  // The shared database and the app's REST client.
  static Collaborators appCollaborators();
  static UserBo& instance();

  explicit UserBo(Collaborators collaborators = appCollaborators());

  // "401" "用户未登录" without a user; makes the row Global's current user.
  Task<Result<UserVo>> getLoggedInUser();
  // Nothing for an unknown id.
  Task<void> handleAutoLogin(std::string userId);
  // The server deletes first; only its success removes the local data.
  Task<Result<nlohmann::json>> unRegister(std::string userId);
  Task<Result<void>> updateUserInfo(std::string email, std::string nickName, std::string userId);
  // Errors of the server call reach the caller.
  Task<Result<std::string>> saveErrorReport(std::string spell, std::string content,
                                            std::optional<std::string> imageFiles);
  static std::optional<std::string> getUserId();
  // 30 status texts, oldest business day first; database errors reach the caller.
  Task<Result<std::vector<std::string>>> getDayStatuses();

  // ---- check-in statistics
  Task<Result<bool>> hasDakaToday(std::string userId);
  // Recomputes the statistics from the check-in rows; never lowers the check-in days, the learned days
  // or the best streak. Writes (change-logged) only when a value differs. Database errors reach the caller.
  Task<void> updateAndSyncUserDakaStats(std::string userId);
  // Consecutive business days with a check-in, ending today, or yesterday while today has none.
  Task<std::int64_t> calculateContinuousDakaDays(std::string userId);

  static std::string backfillParamName(const std::string& userId) { return "backfill_stats_v1_" + userId; }

 private:
  Task<std::optional<User>> currentRow(MyDatabase& db);
  Task<UserVo> buildUserVo(MyDatabase& db, const User& row);
  Task<void> deleteLocalData(MyDatabase& db, std::string userId);

  Collaborators _c;
};

}  // namespace vokra
