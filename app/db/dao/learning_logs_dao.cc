#include "app/db/dao/learning_logs_dao.h"

#include <set>
#include <unordered_set>

#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

constexpr const char* kInRange =
    R"(WHERE "user_id" = ? AND "create_time" >= ? AND "create_time" < ? ORDER BY "create_time", "rowid")";

std::string dayText(const DateTime& date) { return date.toLocal().toIso8601String().substr(0, 10); }

// One heat-map day per business date of the logs, counted by `count` over that day's logs.
template <class Count>
std::vector<HeatMapDay> perBusinessDay(const std::vector<LearningLog>& logs, Count count) {
  std::map<DateTime, std::vector<const LearningLog*>> days;
  for (const auto& l : logs) days[DateUtils::businessDate(l.createTime)].push_back(&l);
  std::vector<HeatMapDay> out;
  for (const auto& [date, dayLogs] : days) out.push_back({dayText(date), count(dayLogs), std::nullopt});
  return out;
}

}  // namespace

nlohmann::ordered_json HeatMapDay::toJson() const {
  nlohmann::ordered_json out{{"day", day}, {"count", count}};
  if (seconds) out["seconds"] = *seconds;
  return out;
}

Task<void> LearningLogsDao::saveEntity(LearningLog row, bool log) {
  const ChangeIdentity id{row.userId, std::string(sync_name::learningLogs), recordIdOf(row)};
  co_await insertOrUpdate(std::move(row), log, id, kLogInsertOp);
}

Task<std::vector<LearningLog>> LearningLogsDao::getHistory(std::string userId, std::string wordId) {
  co_await connection();
  co_return table<LearningLog>().select(
      R"(WHERE "user_id" = ? AND "word_id" = ? ORDER BY "create_time" DESC, "rowid" DESC)", {userId, wordId});
}

Task<std::vector<std::int64_t>> LearningLogsDao::getTodayRatings(std::string userId) {
  const auto logs = co_await getInBusinessDay(std::move(userId));
  std::vector<std::int64_t> out;
  for (const auto& l : logs) out.push_back(l.rating);
  co_return out;
}

Task<std::vector<LearningLog>> LearningLogsDao::getInBusinessDay(std::string userId, std::optional<DateTime> instant,
                                                                 std::optional<std::vector<std::string>> wordIds) {
  if (wordIds && wordIds->empty()) co_return std::vector<LearningLog>{};
  const DateTime at = instant.value_or(AppClock::now());
  co_await connection();
  auto logs =
      table<LearningLog>().select(kInRange, {userId, DateUtils::businessDayStart(at), DateUtils::businessDayEnd(at)});
  if (!wordIds) co_return logs;
  // A day's answers are few; filtering here keeps one ordered statement for any number of word ids.
  const std::unordered_set<std::string> wanted(wordIds->begin(), wordIds->end());
  std::erase_if(logs, [&](const LearningLog& l) { return !wanted.contains(l.wordId); });
  co_return logs;
}

Task<std::map<DateTime, std::vector<std::int64_t>>> LearningLogsDao::getRatingsGroupedByDay(std::string userId) {
  co_await connection();
  std::map<DateTime, std::vector<std::int64_t>> out;
  for (const auto& l :
       table<LearningLog>().select(R"(WHERE "user_id" = ? ORDER BY "create_time", "rowid")", {userId})) {
    out[DateUtils::businessDate(l.createTime)].push_back(l.rating);
  }
  co_return out;
}

Task<std::vector<LearningLog>> LearningLogsDao::logsOfWindow(const std::string& userId) {
  const DateTime from = DateUtils::businessDayStart(UserStudyDailyStatsDao::recentWindowStart(kHeatMapDays));
  co_await connection();
  co_return table<LearningLog>().select(R"(WHERE "user_id" = ? AND "create_time" >= ? ORDER BY "create_time", "rowid")",
                                        {userId, from});
}

Task<std::vector<HeatMapDay>> LearningLogsDao::getDailyWordCounts(std::string userId) {
  const auto logs = co_await logsOfWindow(userId);
  co_return perBusinessDay(logs, [](const std::vector<const LearningLog*>& day) {
    std::set<std::string> words;
    for (const auto* l : day) words.insert(l->wordId);
    return static_cast<std::int64_t>(words.size());
  });
}

Task<std::vector<HeatMapDay>> LearningLogsDao::getDailyReviewCounts(std::string userId) {
  const auto stats = co_await attachedDatabase().dao<UserStudyDailyStatsDao>().getRecentStats(userId, kHeatMapDays);
  if (!stats.empty()) {
    std::vector<HeatMapDay> out;
    for (const auto& s : stats) out.push_back({dayText(s.date), s.reviewCount, s.studySeconds});
    co_return out;
  }
  const auto logs = co_await logsOfWindow(userId);
  co_return perBusinessDay(
      logs, [](const std::vector<const LearningLog*>& day) { return static_cast<std::int64_t>(day.size()); });
}

Task<void> LearningLogsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(LearningLog::tableInfo(), std::move(userId), std::move(filters),
                               {{"wordId", "word_id", BulkDeleteFilter::Kind::text}});
}

}  // namespace vokra
