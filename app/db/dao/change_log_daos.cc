/*
 * Runs the change-log and sync-version statements, and each method awaits connection() before it
 * touches a table. The two reads that pick entries by user go through latestLogOf and
 * pendingLogsOf, on a table object built over the open connection; the other methods use the table
 * the database holds. No method here opens a transaction itself, so a caller that needs several
 * calls to take effect together must wrap them.
 */
#include "app/db/dao/change_log_daos.h"

#include "app/db/ext/sql_lists.h"
#include "app/db/tables/change_log.h"
#include "app/db/db_notices.h"

namespace vokra {

Task<std::optional<UserDbLog>> UserDbLogsDao::getUserDbLogById(std::string id) {
  co_await connection();
  co_return table<UserDbLog>().selectFirst(std::string("WHERE ") + kIdIs, {id});
}

// The id is looked up before the insert, so a duplicate ends in the toast and a normal return, and
// the caller cannot tell it from a stored row.
Task<void> UserDbLogsDao::insertEntity(UserDbLog row) {
  co_await connection();
  const auto& t = table<UserDbLog>();
  if (t.count(kIdIs, {row.id}) > 0) {
    DbNotices::current()->toast(DbNotices::Toast::error, "不能重复创建用户db日志");
    co_return;
  }
  t.insert(row);
}

Task<void> UserDbLogsDao::updateEntity(UserDbLog row) {
  co_await connection();
  table<UserDbLog>().replace(row);
}

Task<std::optional<UserDbLog>> UserDbLogsDao::getLatestLog(std::string userId, std::string tblName,
                                                           std::string recordId) {
  SQLite::Database* db = co_await connection();
  co_return latestLogOf(UserDbLogsTable(*db), userId, tblName, recordId);
}

Task<std::vector<UserDbLog>> UserDbLogsDao::getUserDbLogs(std::string userId) {
  SQLite::Database* db = co_await connection();
  co_return pendingLogsOf(UserDbLogsTable(*db), userId);
}

Task<void> UserDbLogsDao::deleteUserDbLogs(std::string userId) {
  co_await connection();
  table<UserDbLog>().deleteWhere(R"("user_id" = ?)", {userId});
}

Task<void> UserDbLogsDao::deleteUserDbLogsByIds(std::vector<std::string> ids) {
  co_await connection();
  const auto& t = table<UserDbLog>();
  // The raw literal ends with an open parenthesis; the closing one follows after one placeholder
  // per id of the chunk.
  db::forEachChunk(ids, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    t.deleteWhere(R"("id" IN ()" + db::placeholders(chunk.size()) + ")", db::paramsOf(chunk));
  });
}

Task<std::optional<UserDbVersion>> UserDbVersionsDao::getUserDbVersionByUserId(std::string userId) {
  co_await connection();
  co_return table<UserDbVersion>().selectFirst(R"(WHERE "user_id" = ?)", {userId});
}

Task<void> UserDbVersionsDao::saveEntity(UserDbVersion row) {
  co_await connection();
  table<UserDbVersion>().insert(row, db::InsertMode::insertOrUpdate);
}

}  // namespace vokra
