/*
 * Runs one user's data sync as coroutines over callables handed in as Collaborators. syncUserDb
 * takes a process-wide flag and awaits runOnce, which checks and repairs local data, reads the
 * pending log entries, downloads the server's changes and passes both lists to doSyncUserDb. There
 * a worker merges them, and the installed phases prepare the upload, write the server's side and
 * then send the device's. The order matters: the repair comes before the log is read, and the
 * in-flight mark lives in runOnce's frame so that it covers the deletes made further down.
 */
#include "app/services/sync/user_db_sync.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include <SQLiteCpp/Column.h>

#include "app/api/api.h"
#include "app/db/dao/change_log_daos.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/db_log_util.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/server_table_names.h"
#include "app/db/table_registry.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_sync.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/prefs.h"
#include "app/services/sync/apply_slices.h"
#include "app/services/sync/sync_driver.h"
#include "app/services/sync/sync_exceptions.h"
#include "app/services/sync/sync_status.h"
#include "app/services/sync/sync_versions.h"
#include "app/services/user/user_bo.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

#include <SQLiteCpp/Statement.h>

namespace vokra {

namespace {

// Compared with a count of code points, not bytes: a name of 200 Chinese characters takes 600
// bytes in UTF-8 and still passes.
constexpr std::size_t kMaxBookMarkNameLength = 255;

// Held by the run that is under way, for the whole process.
bool userDbSyncRunning = false;
// Built on first use, so phases can be installed even from another file's static initialiser.
std::shared_ptr<UserDataSyncPhases>& installedUserPhases() {
  static std::shared_ptr<UserDataSyncPhases> phases;
  return phases;
}

// The whole progress value is replaced, so the zero counts also clear what the previous stage had
// reached.
void publishUserStage(const char* stage) {
  SyncStatus::instance().progress.set(SyncProgress{.stage = stage, .done = 0, .total = 0});
}

// Measured on the steady clock, so a change of the system time during a run does not distort the
// logged duration.
std::string userSyncMs(std::chrono::steady_clock::time_point since) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// An empty list gives an empty string, which is what the server request carries when no table is
// missing. {"daka", "learning_log"} with "," gives daka,learning_log.
std::string joinUserTables(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Looks a table up by its getter name, the second half of the pairs in probedTables(). A name
// without a schema entry is a mistake in the program's own tables, hence logic_error.
std::string_view sqlNameOfLocalTable(std::string_view local) {
  for (const auto& t : schemaTables())
    if (t.getter == local) return t.sqlName;
  throw std::logic_error("no such table: " + std::string(local));
}

ChangeEntryPtr entryOfLocal(const UserDbLog& row) {
  return std::make_shared<ChangeEntry>(ChangeEntry{.id = row.id,
                                                   .userId = row.userId,
                                                   .version = row.version,
                                                   .operate = row.operate,
                                                   .tblName = row.tblName,
                                                   .recordId = row.recordId,
                                                   .record = row.record,
                                                   .createTime = row.createTime,
                                                   .updateTime = row.updateTime});
}

// The server's table name is replaced by the local one, so that both lists reach mergeChanges with
// tblName in the same naming. The other fields are carried over as they are.
ChangeEntryPtr entryOfRemote(const UserDbLogDto& dto, std::string localTable) {
  return std::make_shared<ChangeEntry>(ChangeEntry{.id = dto.id,
                                                   .userId = dto.userId,
                                                   .version = dto.version,
                                                   .operate = dto.operate,
                                                   .tblName = std::move(localTable),
                                                   .recordId = dto.recordId,
                                                   .record = dto.record,
                                                   .createTime = dto.createTime,
                                                   .updateTime = dto.updateTime});
}

}  // namespace

// Takes effect for collaborators gathered afterwards. A sync already built holds its own
// shared_ptr and finishes with the phases it began with.
void setUserDataSyncPhases(std::shared_ptr<UserDataSyncPhases> phases) { installedUserPhases() = std::move(phases); }
std::shared_ptr<UserDataSyncPhases> userDataSyncPhases() { return installedUserPhases(); }

// The first name goes into the server request and the remembered list. The second must equal a
// getter in schemaTables(), or findMissingUserTables throws when it looks that table up.
const std::vector<std::pair<std::string, std::string>>& UserDbSync::probedTables() {
  static const std::vector<std::pair<std::string, std::string>> tables = {
      {"user_badge", "userBadges"},         {"user_pet_state", "userPetStates"},
      {"user_study_daily_stat", "userStudyDailyStats"}, {"learning_dict", "learningDicts"},
      {"user_study_step", "userStudySteps"}, {"user_oper", "userOpers"},
      {"user_wrong_word", "userWrongWords"}, {"user_cow_dung_log", "userCowDungLogs"},
      {"learning_log", "learningLogs"},     {"learning_word", "learningWords"},
      {"daka", "dakas"}};
  return tables;
}

// The database and endpoints are callables, looked up when a run needs them, whereas the phases
// are read once, here. To pick up newly installed phases the collaborators have to be gathered
// again.
UserDbSync::Collaborators UserDbSync::appCollaborators() {
  Collaborators c;
  c.database = [] { return MyDatabase::instance(); };
  c.endpoints = [] { return SyncEndpoints(*Api::client()); };
  c.phases = userDataSyncPhases();
  c.readStringList = [](const std::string& key) { return Prefs::getStringList(key); };
  // Key and value are taken by value, so they live in this coroutine's frame while Prefs::write is
  // awaited.
  c.writeStringList = [](std::string key, std::vector<std::string> value) -> Task<void> {
    co_await Prefs::write(key, value);
  };
  c.updateDakaStats = [](std::string userId) { return UserBo::instance().updateAndSyncUserDakaStats(std::move(userId)); };
  c.handleDatabaseError = [](std::exception_ptr error, std::string scene) -> Task<void> {
    // This shared_ptr keeps the database alive until the handler, which also gets the raw pointer,
    // has finished.
    auto db = MyDatabase::instance();
    co_await ErrorHandler::handleDatabaseErrorOn(error, engine::currentStackTrace(), std::move(scene), db.get(), db);
  };
  return c;
}

UserDbSync::UserDbSync(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<void> UserDbSync::syncUserDb(std::string userId, bool retried) {
  auto& log = Global::logger();
  if (!retried) {
    // No co_await lies between this test and setting the flag, so another coroutine on the same
    // loop cannot get in between.
    if (userDbSyncRunning) {
      log.w("⚠️ [CONCURRENCY SHIELD] 拦截到并发的 syncUserDb 请求，用户: " + userId + " 的同步已在运行中");
      co_return;
    }
    userDbSyncRunning = true;
  }
  // Released by the call that took it, however it ends; the retry runs under it.
  struct GuardRelease {
    // The guard object is created after the early return above, so a refused call does not clear
    // the flag that belongs to the run in progress.
    bool owner;
    ~GuardRelease() {
      if (owner) userDbSyncRunning = false;
    }
  } release{!retried};

  const auto started = std::chrono::steady_clock::now();
  // C++ forbids co_await inside a handler, so the catch blocks just note the outcome; the retry,
  // the logging and the rethrow follow after them.
  std::exception_ptr failure;
  bool retry = false;
  try {
    co_await runOnce(userId);
  } catch (const DbVersionNotMatchException& e) {
    // A second version mismatch counts as an ordinary failure, which limits a sync to two
    // attempts.
    if (retried) failure = std::current_exception();
    else {
      log.w(std::string("⚠️ 服务端同步版本号已变化，重新获取版本号与增量日志后重试一次: ") + e.what());
      retry = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (retry) {
    // The first attempt may already have applied server changes and stored a new version, so the
    // retry passes through runOnce from the top and reads the versions and the log again. What it
    // throws goes straight to the caller, already logged by the inner call.
    co_await syncUserDb(userId, true);
    co_return;
  }
  if (failure) {
    log.e("❌ 同步用户数据库失败: " + engine::describeError(failure) + " - 耗时: " + userSyncMs(started) + "ms", failure);
    std::rethrow_exception(failure);
  }
}

// userId refers into syncUserDb's frame, which stays suspended until this coroutine ends.
Task<void> UserDbSync::runOnce(const std::string& userId) {
  auto& log = Global::logger();
  publishUserStage("PREPARING USER DATA");
  const auto started = std::chrono::steady_clock::now();
  auto db = _c.database();

  const auto versionRow = co_await db->dao<UserDbVersionsDao>().getUserDbVersionByUserId(userId);
  // Without a stored row the version is 0, and the core books are not demanded then. From 1
  // upwards a missing book ends the run before any request is made.
  const std::int64_t localVersion = versionRow ? versionRow->version : 0;
  if (localVersion > 0) co_await validateCoreData(userId);
  // Has to come before readPendingLogs: it deletes the log entries of the bookmarks it removes,
  // and an entry read earlier would still go into the merge and the upload.
  co_await repairInvalidBookMarkNames(userId);

  const SyncEndpoints api = _c.endpoints();
  const auto versionAnswer = co_await api.getUserDbVersion(userId);
  // An answer that reports success but carries no version is treated as a failure too, since
  // nothing below works without the number.
  if (!versionAnswer.success || !versionAnswer.data)
    throw std::runtime_error(versionAnswer.msg.value_or("获取服务端数据库版本失败"));
  const std::int64_t serverVersion = *versionAnswer.data;

  std::vector<UserDbLog> local = co_await readPendingLogs(*db, userId);
  std::vector<std::string> readIds;
  readIds.reserve(local.size());
  for (const auto& row : local) readIds.push_back(row.id);
  // Until the last delete of these entries has committed: this frame outlives doSyncUserDb.
  DbLogUtil::UploadInFlight inFlight(readIds);

  std::vector<std::string> missing;
  if (localVersion >= 1) missing = co_await findMissingUserTables(userId);
  if (!missing.empty()) log.w("⚠️ 用户数据本地缺少这些表: " + joinUserTables(missing, ", ") + "，向服务端按需补拉");

  // Equal versions alone are not enough: with 12 on both sides, one pending local entry or one
  // empty probed table still carries the run on. Returning here also skips the check-in
  // statistics.
  if (localVersion == serverVersion && local.empty() && missing.empty()) {
    log.i("✅ 用户数据库已是最新状态 - 耗时: " + userSyncMs(started) + "ms");
    co_return;
  }

  publishUserStage("FETCHING USER DATA");
  // Changes since localVersion would not bring rows older than it, so the empty tables are named
  // in the request as well.
  auto logsAnswer = co_await api.getDbLogsFromVersion(localVersion, userId, joinUserTables(missing, ","));
  if (!logsAnswer.success || !logsAnswer.data) throw std::runtime_error(logsAnswer.msg.value_or("获取远程变更日志失败"));
  std::vector<UserDbLogDto> remote = std::move(*logsAnswer.data);

  publishUserStage("MERGING USER DATA");
  if (_c.addUploadCount) _c.addUploadCount(static_cast<std::int64_t>(local.size()));
  if (_c.addDownloadCount) _c.addDownloadCount(static_cast<std::int64_t>(remote.size()));
  // Counted as read, before the merge drops or rewrites anything.
  SyncDetails uploadDetails;
  for (const auto& row : local) addSyncCount(uploadDetails, row.tblName, row.operate);
  if (_c.addUploadDetails && !uploadDetails.empty()) _c.addUploadDetails(uploadDetails);
  SyncDetails downloadDetails;
  const auto& names = remoteTableNameToLocal();
  for (const auto& dto : remote) {
    auto it = names.find(dto.tblName);
    // Changes of unknown and ignored tables are part of the download total above but are left out
    // of the per-table details.
    if (it == names.end() || it->second == kIgnoredTable) continue;
    addSyncCount(downloadDetails, it->second, dto.operate);
  }
  if (_c.addDownloadDetails && !downloadDetails.empty()) _c.addDownloadDetails(downloadDetails);

  // Both vectors are moved away in the next call, so their sizes are kept for the closing log
  // line.
  const std::size_t localCount = local.size();
  const std::size_t remoteCount = remote.size();
  co_await doSyncUserDb(std::move(local), std::move(remote), localVersion, serverVersion, userId);

  // Only once the server's copy was written can a table count as fetched.
  if (!missing.empty() && _c.phases && _c.writeStringList) {
    // Names remembered earlier are kept and new ones added once. A table the server has no rows
    // for stays empty on the device, and without this list it would be requested again on every
    // run.
    std::vector<std::string> probed = _c.readStringList ? _c.readStringList(probedTablesKey(userId)).value_or(
                                                              std::vector<std::string>{})
                                                        : std::vector<std::string>{};
    for (const auto& name : missing)
      if (std::find(probed.begin(), probed.end(), name) == probed.end()) probed.push_back(name);
    co_await _c.writeStringList(probedTablesKey(userId), std::move(probed));
  }

  if (_c.updateDakaStats) {
    // A failure of the statistics is logged and goes no further; the sync itself still counts as
    // done.
    std::exception_ptr statsFailure;
    try {
      co_await _c.updateDakaStats(userId);
    } catch (...) {
      statsFailure = std::current_exception();
    }
    if (statsFailure) log.e("纠正打卡天数统计失败: " + engine::describeError(statsFailure), statsFailure);
  }
  log.i("✅ 用户数据库同步完成 - 耗时: " + userSyncMs(started) + "ms, 本地变更: " + std::to_string(localCount) +
        ", 远程变更: " + std::to_string(remoteCount));
}

Task<void> UserDbSync::doSyncUserDb(std::vector<UserDbLog> localChanges, std::vector<UserDbLogDto> remoteChanges,
                                    std::int64_t localVersion, std::int64_t serverVersion, std::string userId) {
  auto& log = Global::logger();
  const auto started = std::chrono::steady_clock::now();
  std::exception_ptr failure;
  try {
    // Stays empty when no change arrived, so afterDownload can tell that case from a received
    // version. Versions 14, 17 and 15 give 17, whatever their order in the list.
    std::optional<std::int64_t> highest;
    for (const auto& dto : remoteChanges)
      if (!highest || dto.version > *highest) highest = dto.version;
    const std::int64_t storedVersion = sync_versions::afterDownload(localVersion, serverVersion, highest);
    if (storedVersion != serverVersion)
      log.w("⚠️ 服务端用户数据版本 " + std::to_string(serverVersion) + " 超出收到的变更，只记到 " +
            std::to_string(storedVersion) + "，下次从这里继续拉取");

    // Thousands of changes are converted and merged on a worker, over values of their own.
    struct Merge {
      MergedChanges merged;
      std::vector<std::string> unknown;  // remote changes of tables the device does not know
    };
    // localChanges is copied because its ids are needed after the merge; remoteChanges is moved
    // because nothing below reads it. Unknown tables are collected and returned, so the logging
    // happens after the worker is done.
    Merge merge = co_await engine::runInBackground(
        [names = remoteTableNameToLocal(), localChanges, remoteChanges = std::move(remoteChanges)] {
          Merge out;
          std::vector<ChangeEntryPtr> remote;
          remote.reserve(remoteChanges.size());
          for (const auto& dto : remoteChanges) {
            auto it = names.find(dto.tblName);
            // Just a name absent from the map counts as unknown here. A table mapped to
            // kIgnoredTable goes on to mergeChanges under that name.
            if (it == names.end()) {
              out.unknown.push_back(dto.tblName + ", ID: " + dto.recordId);
              continue;
            }
            remote.push_back(entryOfRemote(dto, it->second));
          }
          std::vector<ChangeEntryPtr> local;
          local.reserve(localChanges.size());
          for (const auto& row : localChanges) local.push_back(entryOfLocal(row));
          out.merged = mergeChanges(local, remote);
          return out;
        });
    for (const auto& what : merge.unknown) log.w("⚠️ 忽略不认识的后端表: " + what);
    MergedChanges& merged = merge.merged;

    // This is a normal return, not an error, which is why runOnce looks at the phases again before
    // it records tables as probed.
    if (!_c.phases) {
      log.w("用户数据的写入与上传尚未安装：本次只合并，不写入、不删除变更日志");
      co_return;
    }
    // Awaited before applyRemote on purpose: if it throws, the server's changes are still
    // unwritten and the log entries still in place, so the next run starts from the same state.
    std::vector<ChangeEntryPtr> prepared = co_await _c.phases->prepareUpload(merged.upload, userId);
    const UserDataApplyOutcome outcome = co_await _c.phases->applyRemote(std::move(merged.apply), storedVersion, userId);

    std::vector<std::string> readIds;
    readIds.reserve(localChanges.size());
    for (const auto& row : localChanges) readIds.push_back(row.id);
    std::int64_t lastVersion = serverVersion;
    // With nothing to send, the entries read are finished with. Deleting by their ids, not by
    // user, leaves entries written during the run for the next one.
    if (prepared.empty()) {
      auto db = _c.database();
      co_await db->transaction([&]() -> Task<void> { co_await db->dao<UserDbLogsDao>().deleteUserDbLogsByIds(readIds); });
    } else {
      // Dropped means read at the start but absent from the prepared set. With a, b and c read and
      // a and p prepared, b and c are dropped; p, added by prepareUpload, does not matter here.
      // The ids are collected before the entries are moved into the upload.
      std::unordered_set<std::string> kept;
      for (const auto& e : prepared) kept.insert(e->id);
      std::vector<std::string> dropped;
      for (const auto& id : readIds)
        if (!kept.count(id)) dropped.push_back(id);
      lastVersion = co_await _c.phases->upload(UserDataUpload{.entries = std::move(prepared),
                                                              .droppedIds = std::move(dropped),
                                                              .readIds = std::move(readIds),
                                                              .serverVersion = serverVersion,
                                                              .storedVersion = storedVersion,
                                                              .userId = userId});
    }
    log.i("✅ 用户数据库同步操作完成 - 耗时: " + userSyncMs(started) + "ms, 成功: " + std::to_string(outcome.applied) +
          ", 失败: " + std::to_string(outcome.skipped) + ", 云端版本: " + std::to_string(lastVersion));
    // Skipped records do not fail the run; they end in this warning.
    if (outcome.skipped > 0)
      log.w("⚠️ 注意：同步过程中跳过了 " + std::to_string(outcome.skipped) + " 条解析失败的记录。建议检查网络或联系客服。");
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is reported first and then rethrown, so syncUserDb still sees the original type. A
  // version conflict thrown by the upload takes this way too before it leads to the retry.
  if (failure) {
    log.e("❌ 执行用户数据库同步失败: " + engine::describeError(failure) + " - 耗时: " + userSyncMs(started) + "ms",
          failure);
    if (_c.handleDatabaseError) co_await _c.handleDatabaseError(failure, "doSyncUserDb");
    std::rethrow_exception(failure);
  }
}

// The order (pendingLogsOf's) is taken first from the row ids alone; a row written meanwhile waits for the
// next run, as one written just after a single read would.
Task<std::vector<UserDbLog>> UserDbSync::readPendingLogs(MyDatabase& db, std::string userId) {
  // Up to this many rows are read in one go. 4500 rows become the slices 0 to 2000, 2000 to 4000
  // and 4000 to 4500, with a pause before the second and the third.
  constexpr std::size_t kRowsPerSlice = 2000;
  std::vector<std::int64_t> order;
  {
    // The enclosing block ends this statement before the first pause, so no open read is held
    // while other work runs.
    SQLite::Statement ids(*co_await db.connection(),
                          R"(SELECT "rowid" FROM "user_db_logs" WHERE "user_id" = ? ORDER BY "create_time", "rowid")");
    ids.bind(1, userId);
    while (ids.executeStep()) order.push_back(ids.getColumn(0).getInt64());
  }
  if (order.size() <= kRowsPerSlice) co_return pendingLogsOf(UserDbLogsTable(*co_await db.connection()), userId);
  std::vector<UserDbLog> out;
  out.reserve(order.size());
  for (std::size_t at = 0; at < order.size(); at += kRowsPerSlice) {
    if (at > 0) co_await engine::delay(ApplySlices{}.pause);
    const std::size_t end = std::min(order.size(), at + kRowsPerSlice);
    // Fetched again for each slice, after the pause. A row deleted during a pause matches nothing
    // any more, so the result can be shorter than the order read at the start.
    const UserDbLogsTable table(*co_await db.connection());
    // Each statement reads a run of the order, so its own order by the same keys keeps the whole in order.
    db::forEachChunk(std::vector<std::int64_t>(order.begin() + static_cast<std::ptrdiff_t>(at),
                                               order.begin() + static_cast<std::ptrdiff_t>(end)),
                     db::kIdsPerStatement, [&](const std::vector<std::int64_t>& chunk) {
                       for (auto& row : table.select(R"(WHERE "rowid" IN ()" + db::placeholders(chunk.size()) +
                                                         R"() ORDER BY "create_time", "rowid")",
                                                     db::paramsOf(chunk)))
                         out.push_back(std::move(row));
                     });
  }
  co_return out;
}

// Stops at the first missing book, so the message names one even if both are gone.
Task<void> UserDbSync::validateCoreData(std::string userId) {
  auto db = _c.database();
  if (!co_await db->dao<DictsDao>().findUserRawDict(userId))
    throw CoreDataMissingException("核心数据丢失: 用户 [" + userId + "] 缺少 \"生词本\" 词书！");
  if (!co_await db->dao<DictsDao>().findUserMasteredDict(userId))
    throw CoreDataMissingException("核心数据丢失: 用户 [" + userId + "] 缺少 \"已掌握\" 词书！");
  Global::logger().i("✓ [IntegrityCheck] 核心数据验证通过: userId=" + userId);
}

Task<void> UserDbSync::repairInvalidBookMarkNames(std::string userId) {
  std::exception_ptr failure;
  try {
    auto db = _c.database();
    SQLite::Database& connection = *co_await db->connection();
    std::vector<std::string> ids;
    for (const auto& mark : BookMarksTable(connection).select(R"(WHERE "user_id" = ?)", {userId}))
      if (text::codePointCount(mark.bookMarkName) > kMaxBookMarkNameLength) ids.push_back(mark.id);
    if (!ids.empty()) {
      const std::set<std::string> bad(ids.begin(), ids.end());
      // Bookmarks and their log entries go in one transaction. If the entries stayed behind, the
      // next upload would still carry the rows just removed.
      co_await db->transaction([&]() -> Task<void> {
        co_await db->connection();
        db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
          BookMarksTable(connection).deleteWhere(R"("id" IN ()" + db::placeholders(chunk.size()) + ")",
                                                 db::paramsOf(chunk));
        });
        std::vector<std::string> logIds;
        // Entries are matched by record id in code, not in SQL, so the number of bad bookmarks
        // does not run into the limit of parameters per statement.
        for (const auto& row : UserDbLogsTable(connection).select(R"(WHERE "user_id" = ? AND "tbl_name" = ?)",
                                                                   {userId, std::string(sync_name::bookMarks)}))
          if (bad.count(row.recordId)) logIds.push_back(row.id);
        co_await db->dao<UserDbLogsDao>().deleteUserDbLogsByIds(std::move(logIds));
      });
      Global::logger().w("🧹 已清理 " + std::to_string(ids.size()) + " 条超长书签名坏数据及其待同步日志");
    }
  } catch (...) {
    // Kept from the caller: the repair is an extra, and as it runs at the start of each attempt, a
    // later one tries again.
    failure = std::current_exception();
  }
  if (failure) Global::logger().w("⚠️ 自愈超长书签名失败: " + engine::describeError(failure));
}

Task<std::vector<std::string>> UserDbSync::findMissingUserTables(std::string userId) {
  // Without a reader nothing counts as probed, so every empty table is reported.
  const std::vector<std::string> probed =
      _c.readStringList ? _c.readStringList(probedTablesKey(userId)).value_or(std::vector<std::string>{})
                        : std::vector<std::string>{};
  auto db = _c.database();
  SQLite::Database& connection = *co_await db->connection();
  std::vector<std::string> missing;
  for (const auto& [server, local] : probedTables()) {
    if (std::find(probed.begin(), probed.end(), server) != probed.end()) continue;
    // Any user's row counts: the table itself is there.
    SQLite::Statement any(connection, "SELECT 1 FROM \"" + std::string(sqlNameOfLocalTable(local)) + "\" LIMIT 1");
    if (!any.executeStep()) missing.push_back(server);
  }
  co_return missing;
}

// The collaborators are gathered inside the stage, so each run uses the phases installed by then.
// The four counters hold a reference to the driver, which must therefore outlive the run.
void installUserDbSyncStage(SyncDriver& driver) {
  driver.setUserStage([](SyncDriver& d, std::string userId) -> Task<void> {
    auto c = UserDbSync::appCollaborators();
    c.addUploadCount = [&d](std::int64_t n) { d.addUploadCount(n); };
    c.addDownloadCount = [&d](std::int64_t n) { d.addDownloadCount(n); };
    c.addUploadDetails = [&d](const SyncDetails& details) { d.addUploadDetails(details); };
    c.addDownloadDetails = [&d](const SyncDetails& details) { d.addDownloadDetails(details); };
    UserDbSync sync(std::move(c));
    co_await sync.syncUserDb(std::move(userId));
  });
}

}  // namespace vokra
