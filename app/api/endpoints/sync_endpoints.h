#pragma once
// This family: the versioned change logs between the local database and the app server. The
// learner's data travels both ways as UserDbLogDto; published dictionary data arrives as SysDbLogDto.
// Versions are the server's: one per user for user data, one global for system data.

#include <cstdint>
#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

// `tblName` is the server's table name ("learning_word"); `record` the changed row as JSON text with
// camel-case keys (the text "null" for some deletions); `operate` "INSERT", "UPDATE", "DELETE" or
// "BATCH_DELETE". Integers accept any JSON number; times are ISO-8601 text or epoch milliseconds.
// What every change log carries after its owner.
#define VOKRA_DB_LOG_CHANGE_FIELDS(F) \
  F(version,    Req, Int)             \
  F(operate,    Req, Text)            \
  F(tblName,    Req, Text)            \
  F(recordId,   Req, Text)            \
  F(record,     Req, Text)            \
  F(createTime, Req, LocalDate)       \
  F(updateTime, Req, LocalDate)

#define VOKRA_USER_DB_LOG_DTO_FIELDS(F) \
  F(id,         Req, Text)              \
  F(userId,     Req, Text)              \
  VOKRA_DB_LOG_CHANGE_FIELDS(F)

// One change of one row of the learner's data. A log without "updateTime" takes its "createTime".
struct UserDbLogDto {
  VOKRA_USER_DB_LOG_DTO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(UserDbLogDto)
  VOKRA_VO_WRITER
};

#define VOKRA_SYS_DB_LOG_DTO_FIELDS(F) \
  F(id, Req, Text)                     \
  VOKRA_DB_LOG_CHANGE_FIELDS(F)

// One change of one row of system data (dictionary content), server to client only.
struct SysDbLogDto {
  VOKRA_SYS_DB_LOG_DTO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(SysDbLogDto)
  VOKRA_VO_WRITER
};

class SyncEndpoints {
 public:
  explicit SyncEndpoints(const RestClient& client) : _client(client) {}

  // GET "/getUserDbVersion.do": the user's current data version on the server.
  Task<Result<std::int64_t>> getUserDbVersion(const std::string& userId) const;
  // GET "/getUserDbLogsFromVersion.do": the logs newer than `fromVersion` (0 when none was applied),
  // plus those that rebuild `missingTables` (server names joined by ",", sent even when empty).
  Task<Result<std::vector<UserDbLogDto>>> getDbLogsFromVersion(std::int64_t fromVersion, const std::string& userId,
                                                               const std::string& missingTables) const;
  // POST "/syncUserDb2Back.do" with the logs as a JSON array: the server's version after the upload.
  // A server at another version than `expectedServerDbVersion` answers code "DB_VERSION_NOT_MATCH".
  Task<Result<std::int64_t>> syncUserDb(std::int64_t expectedServerDbVersion, const std::string& userId,
                                        const std::vector<UserDbLogDto>& logs) const;
  // The same call with the body already written as a JSON array (records keep their exact text).
  Task<Result<std::int64_t>> syncUserDbBody(std::int64_t expectedServerDbVersion, const std::string& userId,
                                            std::string jsonArray) const;
  // GET "/getSysDbVersion.do": the current system-data version.
  Task<Result<std::int64_t>> getSysDbVersion() const;
  // GET "/getSysDbLogs.do": as getDbLogsFromVersion, for system data.
  Task<Result<std::vector<SysDbLogDto>>> getNewSysDbLogs(std::int64_t fromVersion,
                                                         const std::string& missingTables) const;
  // POST "/admin/reGenerateSystemSyncLogs.do"; only success and msg matter, the data is dropped.
  Task<Result<void>> reGenerateSystemSyncLogs() const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
