#pragma once
// The bookkeeping of the user-data sync: the change log (one row per pending change; appended and
// coalesced by DbLogUtil::logOperation, read and cleared by the sync) and, per user, the server version
// of the user's data this device has fully applied. Neither table is itself change-logged.

#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct UserDbLog;
struct UserDbVersion;

class UserDbLogsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserDbLogsDao"; }

  Task<std::optional<UserDbLog>> getUserDbLogById(std::string id);
  // Inserts the row; a row with its id already stored stays and the error toast "不能重复创建用户db日志"
  // is shown instead (not an error for the caller).
  Task<void> insertEntity(UserDbLog row);
  // Overwrites every column of the row with the same id. Coalescing a change into a pending entry is
  // DbLogUtil::logOperation's job, which spares entries held by a running upload.
  Task<void> updateEntity(UserDbLog row);
  // The newest entry of one record of the user (greatest create time).
  Task<std::optional<UserDbLog>> getLatestLog(std::string userId, std::string tblName, std::string recordId);
  // The user's pending changes in the order they were first made.
  Task<std::vector<UserDbLog>> getUserDbLogs(std::string userId);
  Task<void> deleteUserDbLogs(std::string userId);
  // 400 ids per statement, one statement after the other (not atomic by itself: the sync runs it in a
  // transaction where it must be); no statement for an empty list.
  Task<void> deleteUserDbLogsByIds(std::vector<std::string> ids);
};

class UserDbVersionsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserDbVersionsDao"; }

  // None for a user who never synced (version 0).
  Task<std::optional<UserDbVersion>> getUserDbVersionByUserId(std::string userId);
  // One insert-or-update by user id; never logged.
  Task<void> saveEntity(UserDbVersion row);
};

}  // namespace vokra
