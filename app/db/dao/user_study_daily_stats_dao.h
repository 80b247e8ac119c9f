#pragma once
// One row per learner and business day (03:00 to 03:00): study seconds, graded answers and how far the
// day got. Every write is change-logged as "UPDATE"; the day status only rises.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"
#include "app/model/enums.h"

namespace vokra {

struct UserStudyDailyStat;

class UserStudyDailyStatsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserStudyDailyStatsDao"; }

  // The first business date (local midnight) of the last `days` business days, today included.
  static DateTime recentWindowStart(int days);

  // One insert-or-update by (user, date); logged "UPDATE".
  Task<void> saveEntity(UserStudyDailyStat row, bool log);

  // The writers find the row of the business date of `instant` (creating it where stated, with both
  // times now) and save it logged.
  Task<void> incrementReviewCount(std::string userId, DateTime instant);
  // Lowers the count by `count`, never below 0; nothing for count ≤ 0 or a day without a row.
  Task<void> decrementReviewCount(std::string userId, DateTime instant, std::int64_t count);
  Task<void> incrementSeconds(std::string userId, DateTime instant, std::int64_t seconds);
  // Raises the day's status; a lower status (and "NOT_LOGIN" over any status) is not written.
  Task<void> updateDayStatus(std::string userId, DateTime instant, UserDayStatus status);

  // Days that reached "STUDIED" or "DAKAED".
  Task<std::int64_t> getLearnedDaysCount(std::string userId);
  // The rows of the last `days` business days, ascending by date.
  Task<std::vector<UserStudyDailyStat>> getRecentStats(std::string userId, int days);
  // Rebuilds day statuses from the user's check-ins and operations (once per user and device).
  Task<void> backfillStats(std::string userId);

  // The server's bulk delete: "date" (ISO-8601 text) selects one day; a "date" that is not such a text
  // fails and deletes nothing.
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);

 private:
  // The row of the business date of `instant`, or none.
  Task<std::optional<UserStudyDailyStat>> rowOfDay(const std::string& userId, const DateTime& instant);
  static UserStudyDailyStat newDay(const std::string& userId, const DateTime& instant);
};

}  // namespace vokra
