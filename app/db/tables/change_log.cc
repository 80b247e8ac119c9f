/*
 * Defines the log of pending changes and the table of versions reached, and holds the queries over
 * them. Reading and deleting version anomalies share one condition, so both pick entries by the
 * same rule.
 */
#include "app/db/tables/change_log.h"

#include "app/db/table/define.h"

namespace vokra {

// The index columns are the three that latestLogOf compares for equality; pendingLogsOf can use
// the leading user_id.
VOKRA_DB_DEFINE_TABLE(UserDbLog, UserDbLogsCompanion, VOKRA_USER_DB_LOGS_COLUMNS, yes,
                      .sqlName = "user_db_logs", .primaryKey = {"id"},
                      .indexes = {{"idx_user_db_logs_user_tbl_record", {"user_id", "tbl_name", "record_id"},
                                   db::IndexDef::Use::query}})

VOKRA_DB_DEFINE_TABLE(UserDbVersion, UserDbVersionsCompanion, VOKRA_USER_DB_VERSIONS_COLUMNS, no,
                      .sqlName = "user_db_versions", .primaryKey = {"user_id"})

std::vector<UserDbLog> pendingLogsOf(const UserDbLogsTable& table, std::string_view userId) {
  return table.select(R"(WHERE "user_id" = ? ORDER BY "create_time", "rowid")", {userId});
}

std::optional<UserDbLog> latestLogOf(const UserDbLogsTable& table, std::string_view userId,
                                     std::string_view tblName, std::string_view recordId) {
  // With both sort keys descending, the first row is the one pendingLogsOf would list last for
  // this record.
  return table.selectFirst(
      R"(WHERE "user_id" = ? AND "tbl_name" = ? AND "record_id" = ? ORDER BY "create_time" DESC, "rowid" DESC)",
      {userId, tblName, recordId});
}

namespace {
// Inside the sub-select, version and user_id mean the columns of user_db_versions; outside, those
// of the log. Hence two placeholders, both bound to the same user. With a stored version of 7, an
// entry with 9 matches, while 7 and 0 do not.
constexpr std::string_view kAnomalyWhere =
    R"("user_id" = ? AND "version" > (SELECT "version" FROM "user_db_versions" WHERE "user_id" = ?))";
}

std::vector<UserDbLog> versionAnomaliesOf(SQLite::Database& db, std::string_view userId) {
  // Without a version row the sub-select is NULL and the comparison selects nothing.
  return UserDbLogsTable(db).select("WHERE " + std::string(kAnomalyWhere) + R"( ORDER BY "create_time", "rowid")",
                                    {userId, userId});
}

int deleteVersionAnomalies(SQLite::Database& db, std::string_view userId) {
  // The condition goes in without the WHERE keyword, which the select above has to add itself.
  return UserDbLogsTable(db).deleteWhere(kAnomalyWhere, {userId, userId});
}

}  // namespace vokra
