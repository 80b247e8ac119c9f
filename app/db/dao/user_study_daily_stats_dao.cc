/*
 * Each counter or status change here is a read, change and save of one whole row: a writer looks
 * up the row of the instant's business date, falls back on an unsaved blank day where it may
 * create one, alters a single field and passes the row to saveEntity. That method attaches the
 * identity under which the change is logged. Reads filter on the same user and date columns. The
 * backfill goes through updateDayStatus as live updates do, while the bulk delete works on the
 * table directly.
 */
#include "app/db/dao/user_study_daily_stats_dao.h"

#include <algorithm>

#include "app/db/dao/user_activity_daos.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_sync.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"

namespace vokra {

// Subtracts one day fewer than asked because today is itself part of the window: 7 days on the
// 20th start at the 14th.
DateTime UserStudyDailyStatsDao::recentWindowStart(int days) {
  // Calendar arithmetic, so that a daylight-saving change inside the window moves no day boundary.
  const auto today = AppClock::today().fields();
  // Early in a month the day number drops to zero or below (the 3rd with 7 days gives -3), so this
  // relies on DateTime::local carrying it back into the month before.
  return DateTime::local(today.year, today.month, today.day - (days - 1));
}

Task<void> UserStudyDailyStatsDao::saveEntity(UserStudyDailyStat row, bool log) {
  // The identity must be built before the next statement, which moves the row away.
  const ChangeIdentity id{row.userId, std::string(sync_name::userStudyDailyStats), recordIdOf(row)};
  co_await insertOrUpdate(std::move(row), log, id, kLogUpdateOp);
}

Task<std::optional<UserStudyDailyStat>> UserStudyDailyStatsDao::rowOfDay(const std::string& userId,
                                                                         const DateTime& instant) {
  co_await connection();
  // The lookup tests the date for equality, so it finds a day only if the row was stored with the
  // same DateUtils::businessDate mapping that newDay uses.
  co_return table<UserStudyDailyStat>().selectFirst(R"(WHERE "user_id" = ? AND "date" = ?)",
                                                    {userId, DateUtils::businessDate(instant)});
}

// Builds the row in memory only; nothing reaches the table until a caller saves it. The status
// stays empty rather than at a lowest value, so a day known only by its counters has none.
UserStudyDailyStat UserStudyDailyStatsDao::newDay(const std::string& userId, const DateTime& instant) {
  const DateTime now = AppClock::now();
  return UserStudyDailyStat{.userId = userId,
                            .date = DateUtils::businessDate(instant),
                            .studySeconds = 0,
                            .reviewCount = 0,
                            .dayStatus = std::nullopt,
                            .createTime = now,
                            .updateTime = now};
}

Task<void> UserStudyDailyStatsDao::incrementReviewCount(std::string userId, DateTime instant) {
  // value_or evaluates its argument even when a row was found, so newDay must stay free of side
  // effects.
  auto row = (co_await rowOfDay(userId, instant)).value_or(newDay(userId, instant));
  row.reviewCount += 1;
  co_await saveEntity(std::move(row), true);
}

Task<void> UserStudyDailyStatsDao::decrementReviewCount(std::string userId, DateTime instant, std::int64_t count) {
  // Subtracting a negative count would raise the total, so such calls end before the database is
  // read.
  if (count <= 0) co_return;
  auto row = co_await rowOfDay(userId, instant);
  if (!row) co_return;
  // Taking 5 from a stored 3 gives 0, not -2. The explicit template argument is needed because the
  // literal 0 is an int and would not deduce to the same type as the count.
  row->reviewCount = std::max<std::int64_t>(0, row->reviewCount - count);
  co_await saveEntity(std::move(*row), true);
}

Task<void> UserStudyDailyStatsDao::incrementSeconds(std::string userId, DateTime instant, std::int64_t seconds) {
  auto row = (co_await rowOfDay(userId, instant)).value_or(newDay(userId, instant));
  row.studySeconds += seconds;
  co_await saveEntity(std::move(row), true);
}

Task<void> UserStudyDailyStatsDao::updateDayStatus(std::string userId, DateTime instant, UserDayStatus status) {
  auto row = (co_await rowOfDay(userId, instant)).value_or(newDay(userId, instant));
  // Leaving here also skips the log entry, and a blank day from newDay is then dropped unsaved.
  if (!dayStatusReplaces(row.dayStatus, status)) co_return;
  row.dayStatus = UserDayStatusExt::toJson(status);
  co_await saveEntity(std::move(row), true);
}

Task<std::int64_t> UserStudyDailyStatsDao::getLearnedDaysCount(std::string userId) {
  co_await connection();
  // The two literals have to match the text that UserDayStatusExt::toJson stores; rows with an
  // empty status fall out of the count.
  co_return table<UserStudyDailyStat>().count(R"("user_id" = ? AND "day_status" IN ('STUDIED', 'DAKAED'))", {userId});
}

Task<std::vector<UserStudyDailyStat>> UserStudyDailyStatsDao::getRecentStats(std::string userId, int days) {
  co_await connection();
  // Days without a row are not filled in, so the result can hold fewer entries than days asked
  // for.
  co_return table<UserStudyDailyStat>().select(R"(WHERE "user_id" = ? AND "date" >= ? ORDER BY "date")",
                                               {userId, recentWindowStart(days)});
}

// Replays check-ins, then operations, through updateDayStatus. As that only raises a status, an
// operation replayed later cannot undo a check-in, and the seconds and review counts of existing
// rows stay as they are.
Task<void> UserStudyDailyStatsDao::backfillStats(std::string userId) {
  appLogger().i("开始为用户 " + userId + " 回填每日学习统计数据...");
  const auto dakas = co_await attachedDatabase().dao<DakasDao>().getDakaRecords(userId);
  for (const Daka& daka : dakas) co_await updateDayStatus(userId, daka.forLearningDate, UserDayStatus::dakaed);
  const auto opers = co_await attachedDatabase().dao<UserOpersDao>().getUserOpers(userId);
  for (const UserOper& oper : opers) {
    // Operation types that yield no day status are passed over.
    if (auto status = UserOpersDao::dayStatusOf(oper.operType))
      co_await updateDayStatus(userId, oper.operTime, *status);
  }
  appLogger().i("用户 " + userId + " 的每日学习统计数据回填完成");
}

Task<void> UserStudyDailyStatsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  std::optional<DateTime> date;
  if (filters && filters->is_object() && filters->contains("date")) {
    const auto& value = filters->at("date");
    // Checked and parsed before the table is touched, so a bad date throws with nothing deleted.
    if (!value.is_string()) throw std::invalid_argument("每日学习统计批量删除的 date 不是文本: " + value.dump());
    date = DateTime::parse(value.get<std::string>());
  }
  // Only "date" narrows the delete; a map holding any other key cannot be applied and deletes nothing.
  if (filters && filters->is_object() && filters->size() != (date ? 1u : 0u)) {
    // The size test compares the keys present with the keys understood: a date alone is 1 against
    // 1 and passes, a date plus another key is 2 against 1 and ends here. An empty object is 0
    // against 0 and goes on to delete all the user's rows.
    appLogger().w("⚠️ " + daoName() + " 批量删除的过滤条件无法应用，未删除任何记录");
    co_return;
  }
  co_await connection();
  std::string where = R"("user_id" = ?)";
  // Parameters bind by position, so the user id has to come first and the date be appended
  // together with its placeholder.
  db::Params params{userId};
  if (date) {
    where += R"( AND "date" = ?)";
    params.emplace_back(*date);
  }
  table<UserStudyDailyStat>().deleteWhere(where, params);
}

}  // namespace vokra
