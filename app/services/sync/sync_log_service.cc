/*
 * Records sync runs by rewriting one stored JSON text and publishes the current run status beside
 * it. A run is opened by startSync, whose returned id later lets completeSync or failSync find and
 * close the same entry. Changes to single entries take a turn in the queue, load the list, edit it
 * in memory and save it; clearing overwrites the text without loading it. Loading also closes
 * entries left open by an interrupted run, so even plain reads need a turn. The status is set
 * after the turn ends and does not depend on whether the save succeeded.
 */
#include "app/services/sync/sync_log_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/db/tables/local_data.h"
#include "app/global.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/ids.h"

namespace vokra {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::minutes;

// Asks the supplied function for the database on every call instead of keeping one, so it works on
// whichever database that function currently returns.
class LocalParamsSyncLogStore final : public SyncLogStore {
 public:
  explicit LocalParamsSyncLogStore(std::function<std::shared_ptr<MyDatabase>()> database)
      : _database(std::move(database)) {}

  Task<std::optional<std::string>> read() override {
    auto db = _database();
    co_await db->connection();
    auto row = db->table<LocalParam>().selectFirst(R"(WHERE "name" = ?)", {std::string(LocalParamsDao::kSyncLogs)});
    co_return row ? std::optional<std::string>(row->value) : std::nullopt;
  }

  Task<void> write(std::string value) override {
    auto db = _database();
    co_await db->connection();
    const auto& table = db->table<LocalParam>();
    const std::string name = LocalParamsDao::kSyncLogs;
    if (table.count(R"("name" = ?)", {name}) == 0) {
      table.insert(localParamInsert(name, std::move(value), std::string("同步日志记录"), {}, AppClock::now()));
    } else {
      table.update(LocalParamsCompanion{.value = std::move(value), .updateTime = AppClock::now()}, R"("name" = ?)",
                   {name});
    }
  }

  // Unlike write, this passes no new update time. The row is looked up first because an SQL update
  // that matches nothing would otherwise succeed silently.
  Task<void> overwriteExisting(std::string value) override {
    auto db = _database();
    auto row = co_await db->localParamsDao().getParamByName();  // fails without the row
    db->table<LocalParam>().update(LocalParamsCompanion{.value = std::move(value)}, R"("name" = ?)", {row.name});
  }

 private:
  std::function<std::shared_ptr<MyDatabase>()> _database;
};

std::int64_t millisBetween(const DateTime& from, const DateTime& to) {
  return duration_cast<milliseconds>(to.difference(from)).count();
}

// Builds a fresh record rather than copying the open one, so counts, details, versions and error
// message start unset and the caller adds only what belongs to the outcome.
SyncLog closedLog(const SyncLog& open, DateTime end, bool success) {
  SyncLog log;
  log.id = open.id;
  log.startTime = open.startTime;
  log.userId = open.userId;
  log.appVersion = open.appVersion;
  log.endTime = end;
  log.durationMs = millisBetween(open.startTime, end);
  log.success = success;
  return log;
}

// Must be called inside a catch block, since it describes the exception being handled.
std::string errorText() { return engine::describeError(std::current_exception()); }

}  // namespace

std::shared_ptr<SyncLogStore> localParamsSyncLogStore(std::function<std::shared_ptr<MyDatabase>()> database) {
  return std::make_shared<LocalParamsSyncLogStore>(std::move(database));
}

// Holds one place in the queue and lets the next operation proceed when destroyed, including when
// an exception unwinds the holder.
class SyncLogService::Turn {
 public:
  explicit Turn(Completion<bool> done) : _done(std::move(done)) {}
  // A plain move would leave the source optional engaged, and its destructor would then release
  // the queue too early; exchange empties it.
  Turn(Turn&& o) noexcept : _done(std::exchange(o._done, std::nullopt)) {}
  Turn& operator=(Turn&&) = delete;
  ~Turn() {
    if (_done) _done->complete(true);
  }

 private:
  std::optional<Completion<bool>> _done;
};

SyncLogService& SyncLogService::instance() {
  static SyncLogService service(localParamsSyncLogStore([] { return MyDatabase::instance(); }));
  return service;
}

SyncLogService::SyncLogService(std::shared_ptr<SyncLogStore> store) : _store(std::move(store)) {}

// Each caller installs its own completion as the tail before it first suspends, then waits for the
// one it replaced. With A running, B waits for A and C waits for B, so operations run in call
// order. Taking a second turn while holding one would wait forever, which is why readLogs and
// saveLogs take none.
Task<SyncLogService::Turn> SyncLogService::takeTurn() {
  auto previous = std::exchange(_tail, Completion<bool>{});
  // Created before the wait, so the operations queued behind are released even if the wait throws.
  Turn turn(*_tail);
  if (previous) co_await previous->wait();
  co_return std::move(turn);
}

Task<std::vector<SyncLog>> SyncLogService::readLogs() {
  std::vector<SyncLog> logs;
  try {
    const auto text = co_await _store->read();
    // A missing row, an empty text and a JSON null all count as an empty history, with no error
    // logged.
    if (!text || text->empty() || *text == "null") co_return logs;
    const auto array = boundedJson::parse<nlohmann::ordered_json>(*text);
    if (!array.is_array()) throw std::invalid_argument("sync_logs is not a JSON array");
    for (const auto& item : array) logs.push_back(SyncLog::fromJson(item));
  } catch (...) {
    Global::logger().e("获取同步日志失败: " + errorText());
    co_return std::vector<SyncLog>{};
  }
  // A log still open two whole minutes after its start belongs to a run the process never finished.
  const DateTime now = AppClock::now();
  bool closedAny = false;
  for (auto& log : logs) {
    // The cast drops partial minutes: 1 min 59 s counts as 1 and the log stays open, while 2 min
    // exactly closes it.
    if (log.endTime || duration_cast<minutes>(now.difference(log.startTime)).count() < 2) continue;
    // The real end is unknown, so the entry gets a nominal one ten seconds after its start, giving
    // a durationMs of 10000. If the run is in fact still going, closeLog later rebuilds the entry
    // with its actual outcome.
    SyncLog interrupted = closedLog(log, log.startTime.add(std::chrono::seconds(10)), false);
    interrupted.errorMessage = kInterruptedMessage;
    log = std::move(interrupted);
    closedAny = true;
  }
  if (closedAny) co_await saveLogs(logs);
  co_return logs;
}

// Errors stop here, so callers carry on as if the save had worked.
Task<void> SyncLogService::saveLogs(const std::vector<SyncLog>& logs) {
  try {
    auto array = nlohmann::ordered_json::array();
    for (const auto& log : logs) array.push_back(log.toJson());
    co_await _store->write(array.dump());
  } catch (...) {
    Global::logger().e("保存同步日志失败: " + errorText());
  }
}

Task<std::string> SyncLogService::startSync(std::optional<std::string> userId, std::optional<std::string> appVersion) {
  SyncLog log;
  log.id = newUuid();
  // Taken before queueing, so time spent waiting for a turn counts toward the run's duration.
  log.startTime = AppClock::now();
  log.userId = std::move(userId);
  log.appVersion = std::move(appVersion);
  {
    auto turn = co_await takeTurn();
    try {
      auto logs = co_await readLogs();
      logs.push_back(log);
      // The list is sorted only when it overflows: the 101st log triggers a newest-first sort and
      // the oldest start is dropped. Stored order is therefore not dependable, and readers that
      // need an order compare start times themselves.
      if (logs.size() > kMaxLogs) {
        std::stable_sort(logs.begin(), logs.end(),
                         [](const SyncLog& a, const SyncLog& b) { return b.startTime < a.startTime; });
        logs.resize(kMaxLogs);
      }
      co_await saveLogs(logs);
    } catch (...) {
      Global::logger().e("添加同步日志失败: " + errorText());
    }
  }
  status.set(SyncRunStatus::syncing);
  co_return log.id;
}

// `id` is a reference held across suspensions; this works because the callers keep the string in
// their own frames while they await.
Task<void> SyncLogService::closeLog(const std::string& id, bool success, std::function<void(SyncLog&)> fill,
                                    const char* failureText) {
  auto turn = co_await takeTurn();
  try {
    auto logs = co_await readLogs();
    auto it = std::find_if(logs.begin(), logs.end(), [&](const SyncLog& l) { return l.id == id; });
    // Happens when the entry was deleted or cleared during the run, or was never saved; the
    // outcome is then only logged as missing.
    if (it == logs.end()) {
      Global::logger().w("未找到同步日志: " + id);
    } else {
      SyncLog closed = closedLog(*it, AppClock::now(), success);
      fill(closed);
      *it = std::move(closed);
      co_await saveLogs(logs);
    }
  } catch (...) {
    Global::logger().e(failureText + errorText());
  }
}

Task<void> SyncLogService::completeSync(std::string id, SyncCompletion completion) {
  co_await closeLog(id, true, [&completion](SyncLog& done) {
    done.uploadCount = completion.uploadCount;
    done.downloadCount = completion.downloadCount;
    done.uploadDetails = std::move(completion.uploadDetails);
    done.downloadDetails = std::move(completion.downloadDetails);
    done.dbVersion = completion.dbVersion;
    done.sysDbVersion = completion.sysDbVersion;
  }, "完成同步日志失败: ");
  // Set even when the entry could not be closed, so the status does not stay at syncing after the
  // run.
  status.set(SyncRunStatus::idle);
}

Task<void> SyncLogService::failSync(std::string id, std::string errorMessage) {
  co_await closeLog(id, false, [&errorMessage](SyncLog& failed) { failed.errorMessage = std::move(errorMessage); },
                    "标记同步失败日志失败: ");
  status.set(SyncRunStatus::failed);
}

Task<std::vector<SyncLog>> SyncLogService::getAllLogs() {
  auto turn = co_await takeTurn();
  co_return co_await readLogs();
}

Task<std::vector<SyncLog>> SyncLogService::getRecentLogs() {
  auto logs = co_await getAllLogs();
  std::stable_sort(logs.begin(), logs.end(), [](const SyncLog& a, const SyncLog& b) { return b.startTime < a.startTime; });
  if (logs.size() > kMaxLogs) logs.resize(kMaxLogs);
  co_return logs;
}

// Latest means by start time, not end time. Logs closed as interrupted count as finished, so one
// of them can make refreshSyncStatus report failed.
Task<std::optional<SyncLog>> SyncLogService::getLastFinishedSyncLog() {
  std::optional<SyncLog> last;
  for (auto& log : co_await getAllLogs()) {
    if (log.endTime && (!last || last->startTime < log.startTime)) last = std::move(log);
  }
  co_return last;
}

Task<void> SyncLogService::deleteLog(std::string id) {
  auto turn = co_await takeTurn();
  try {
    auto logs = co_await readLogs();
    // An unknown id removes nothing, and the list is written back unchanged.
    std::erase_if(logs, [&](const SyncLog& l) { return l.id == id; });
    co_await saveLogs(logs);
  } catch (...) {
    Global::logger().e("删除同步日志失败: " + errorText());
  }
}

Task<void> SyncLogService::clearAllLogs() {
  auto turn = co_await takeTurn();
  try {
    co_await _store->overwriteExisting("[]");
  } catch (...) {
    Global::logger().e("清空同步日志失败: " + errorText());
  }
}

Task<SyncRunStatus> SyncLogService::refreshSyncStatus() {
  if (isSyncing()) co_return SyncRunStatus::syncing;
  const auto last = co_await getLastFinishedSyncLog();
  // An empty history, or one with no finished log, counts as idle.
  const SyncRunStatus next = !last || last->success ? SyncRunStatus::idle : SyncRunStatus::failed;
  // A run may have opened while the history was read.
  if (isSyncing()) co_return SyncRunStatus::syncing;
  // Nothing is awaited between the check above and this call, so the result cannot go stale during
  // a suspension.
  status.set(next);
  co_return next;
}

}  // namespace vokra
