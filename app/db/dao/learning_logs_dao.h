#pragma once
// One row per graded answer: the rating and the FSRS state it produced. Every question about "today"
// is asked of the business day (03:00 to 03:00 local time), never of the calendar day.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct LearningLog;

// One day of a statistics heat map: the business date as yyyy-MM-dd and its count; days read from the
// daily statistics also carry the study seconds.
struct HeatMapDay {
  std::string day;
  std::int64_t count = 0;
  std::optional<std::int64_t> seconds;

  // {"day", "count"} and, when known, "seconds".
  nlohmann::ordered_json toJson() const;
  bool operator==(const HeatMapDay&) const = default;
};

class LearningLogsDao : public DaoBase {
 public:
  // Heat maps cover the last 30 business days, today included.
  static constexpr int kHeatMapDays = 30;

  using DaoBase::DaoBase;
  std::string daoName() const override { return "LearningLogsDao"; }

  // One insert-or-update by id; logged "INSERT" (also for an overwrite).
  Task<void> saveEntity(LearningLog row, bool log);

  // The user's answers to the word, newest first.
  Task<std::vector<LearningLog>> getHistory(std::string userId, std::string wordId);
  // The ratings of today's business day (by the app clock), oldest first.
  Task<std::vector<std::int64_t>> getTodayRatings(std::string userId);
  // The logs of the business day of `instant` (default: now by the app clock), oldest first; only those
  // of `wordIds` when given, none at all for an empty collection.
  Task<std::vector<LearningLog>> getInBusinessDay(std::string userId, std::optional<DateTime> instant = std::nullopt,
                                                  std::optional<std::vector<std::string>> wordIds = std::nullopt);
  // Every rating under its business date, days and ratings in time order.
  Task<std::map<DateTime, std::vector<std::int64_t>>> getRatingsGroupedByDay(std::string userId);
  // Distinct words answered per business day of the heat-map window; days without answers are absent.
  Task<std::vector<HeatMapDay>> getDailyWordCounts(std::string userId);
  // Graded answers per day: the daily statistics of the window when there are any (with seconds), else
  // the answers counted from the logs.
  Task<std::vector<HeatMapDay>> getDailyReviewCounts(std::string userId);

  // The server's bulk delete: "wordId" (text).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);

 private:
  // The user's logs from the start of the heat-map window on, `count`ed per business day, oldest first.
  template <class Count>
  Task<std::vector<HeatMapDay>> countPerDayOfWindow(const std::string& userId, Count count);
};

}  // namespace vokra
