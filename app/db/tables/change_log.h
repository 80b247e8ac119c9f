#pragma once
// The change log of user data (pending changes that still have to reach the app server) and the
// server's user-data version reached per user. Entries are written only by DbLogUtil
// (app/db/db_log_util.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/table/declare.h"

namespace vokra {

#define VOKRA_USER_DB_LOGS_COLUMNS(C)                                       \
  C(id,         "id",          text,     notNull,  none)                    \
  C(operate,    "operate",     text,     notNull,  none)                    \
  C(recordId,   "record_id",   text,     notNull,  none)                    \
  C(record,     "record",      text,     notNull,  none)                    \
  C(tblName,    "tbl_name",    text,     notNull,  none)                    \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(version,    "version",     integer,  notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  none)                    \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserDbLog, UserDbLogsCompanion, UserDbLogsTable, VOKRA_USER_DB_LOGS_COLUMNS, yes)

#define VOKRA_USER_DB_VERSIONS_COLUMNS(C)                                   \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(version,    "version",     integer,  notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  none)                    \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserDbVersion, UserDbVersionsCompanion, UserDbVersionsTable, VOKRA_USER_DB_VERSIONS_COLUMNS,
                       no)

// The three operations the device writes.
inline constexpr std::string_view kLogInsert = "INSERT";
inline constexpr std::string_view kLogUpdate = "UPDATE";
inline constexpr std::string_view kLogDelete = "DELETE";

// The user's pending entries, oldest create time first (row order breaks ties).
std::vector<UserDbLog> pendingLogsOf(const UserDbLogsTable& table, std::string_view userId);

// The newest entry (greatest create time; of equal ones the last written) of one record of the user.
std::optional<UserDbLog> latestLogOf(const UserDbLogsTable& table, std::string_view userId,
                                     std::string_view tblName, std::string_view recordId);

// Version anomalies: pending entries that carry a version above the user's stored data version, which
// no entry written on this device can (they all carry 0). None without a version row.
std::vector<UserDbLog> versionAnomaliesOf(SQLite::Database& db, std::string_view userId);
// Deletes only those entries and returns their number; the user's other pending entries stay for the
// next upload. 0 without a version row.
int deleteVersionAnomalies(SQLite::Database& db, std::string_view userId);

}  // namespace vokra
