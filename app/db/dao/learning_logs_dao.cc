#include "app/db/dao/learning_logs_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/off_thread_read.h"
#include "app/db/tables/daily_stats.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

constexpr const char* kInRange =
    R"(WHERE "user_id" = ? AND "create_time" >= ? AND "create_time" < ? ORDER BY "create_time", "rowid")";

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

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

// The local zone's offset from UTC, in seconds, at an instant.
std::int64_t utcOffsetAt(std::int64_t epochSeconds) {
  const DateTime::Fields f = DateTime::fromMicrosecondsSinceEpoch(epochSeconds * kMicrosPerSecond).fields();
  return DateTime::utc(f.year, f.month, f.day, f.hour, f.minute, f.second).microsecondsSinceEpoch() /
             kMicrosPerSecond -
         epochSeconds;
}

// Groups time-ordered (epoch second, rating) pairs by business date without asking the zone about
// every log: the zone's offset is looked up once per day and the date follows from the local
// seconds. A log on local midnight exactly keeps its own date, as DateUtils::businessDate has it.
class BusinessDayGrouper {
 public:
  void add(std::int64_t at, std::int64_t rating) {
    const std::int64_t day = businessDayNumber(at + offsetAt(at));
    if (!_bucket || day != _day) {
      _day = day;
      _bucket = &_out[DateTime::local(1970, 1, 1 + static_cast<int>(day))];
    }
    _bucket->push_back(rating);
  }
  std::map<DateTime, std::vector<std::int64_t>> take() {
    _bucket = nullptr;
    return std::move(_out);
  }

 private:
  static constexpr std::int64_t kDay = 86'400;
  static constexpr std::int64_t kDayStart = DateUtils::kDayStartHour * 3'600;

  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
  // Days since 1970-01-01 of the business date of a local wall time in seconds.
  static std::int64_t businessDayNumber(std::int64_t localSeconds) {
    const std::int64_t days = floorDiv(localSeconds, kDay);
    const std::int64_t ofDay = localSeconds - days * kDay;
    return ofDay == 0 || ofDay >= kDayStart ? days : days - 1;
  }

  // The offset at an instant, from what is known of its UTC day: the offsets at the day's two ends
  // and, when they differ, the second of the change (found by halving). Zones change their clocks at
  // most once a day.
  std::int64_t offsetAt(std::int64_t at) {
    const std::int64_t utcDay = floorDiv(at, kDay);
    if (!_lastZoneDay || _lastZoneDayNumber != utcDay) {
      auto it = _zoneDays.find(utcDay);
      if (it == _zoneDays.end()) it = _zoneDays.emplace(utcDay, zoneDayOf(utcDay)).first;
      _lastZoneDay = &it->second;
      _lastZoneDayNumber = utcDay;
    }
    return at < _lastZoneDay->change ? _lastZoneDay->before : _lastZoneDay->after;
  }
  struct ZoneDay {
    std::int64_t change, before, after;
  };
  static ZoneDay zoneDayOf(std::int64_t utcDay) {
    const std::int64_t first = utcDay * kDay, last = first + kDay - 1;
    const std::int64_t before = utcOffsetAt(first), after = utcOffsetAt(last);
    if (before == after) return {std::numeric_limits<std::int64_t>::max(), before, after};
    std::int64_t same = first, other = last;
    while (other - same > 1) {
      const std::int64_t mid = same + (other - same) / 2;
      (utcOffsetAt(mid) == before ? same : other) = mid;
    }
    return {other, before, after};
  }

  std::map<DateTime, std::vector<std::int64_t>> _out;
  std::vector<std::int64_t>* _bucket = nullptr;
  std::int64_t _day = 0;
  std::unordered_map<std::int64_t, ZoneDay> _zoneDays;
  const ZoneDay* _lastZoneDay = nullptr;
  std::int64_t _lastZoneDayNumber = 0;
};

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
  // The badge wall's repair reads every log of the learner on each opening, so this read takes only
  // the two columns it needs, from a scan of the table sorted by time: through the (user, time) index
  // each log's rating would cost a lookup in the table, several times the scan and the sort.
  SQLite::Database* db = co_await connection();
  SQLite::Statement st(*db, R"(SELECT "create_time", "rating" FROM "learning_logs" NOT INDEXED
    WHERE "user_id" = ? ORDER BY "create_time", "rowid")");
  db::bindParams(st, {userId});
  BusinessDayGrouper grouper;
  while (st.executeStep()) grouper.add(st.getColumn(0).getInt64(), st.getColumn(1).getInt64());
  co_return grouper.take();
}

// A month of a year's answers is thousands of rows: they are read and counted per business day on a
// worker, over a connection of its own, so that the page that shows them keeps drawing meanwhile.
template <class Count>
Task<std::vector<HeatMapDay>> LearningLogsDao::countPerDayOfWindow(const std::string& userId, Count count) {
  const DateTime from = DateUtils::businessDayStart(UserStudyDailyStatsDao::recentWindowStart(kHeatMapDays));
  co_return co_await db::readOffUiThread(attachedDatabase(), [userId, from, count](MyDatabase& own, SQLite::Database&) {
    return perBusinessDay(
        own.table<LearningLog>().select(R"(WHERE "user_id" = ? AND "create_time" >= ? ORDER BY "create_time", "rowid")",
                                        {userId, from}),
        count);
  });
}

Task<std::vector<HeatMapDay>> LearningLogsDao::getDailyWordCounts(std::string userId) {
  co_return co_await countPerDayOfWindow(userId, [](const std::vector<const LearningLog*>& day) {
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
  co_return co_await countPerDayOfWindow(
      userId, [](const std::vector<const LearningLog*>& day) { return static_cast<std::int64_t>(day.size()); });
}

Task<void> LearningLogsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(LearningLog::tableInfo(), std::move(userId), std::move(filters),
                               {{"wordId", "word_id", BulkDeleteFilter::Kind::text}});
}

}  // namespace vokra
