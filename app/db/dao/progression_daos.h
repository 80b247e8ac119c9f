#pragma once
// The records of the progression layer: the badges a learner has earned (at most three worn), the
// ledger of the currency 智慧果 (one row per change of the balance, with the balance after it) and the
// learner's guardian pet (one row per learner).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct UserBadge;
struct UserCowDungLog;
struct UserPetState;

class UserBadgesDao : public DaoBase {
 public:
  static constexpr int kMaxEquipped = 3;

  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserBadgesDao"; }

  Task<std::vector<UserBadge>> getBadgesByUserId(std::string userId);
  // Fails when the user has two rows of the code.
  Task<std::optional<UserBadge>> getBadgeByUserAndCode(std::string userId, std::string badgeCode);
  // One insert-or-update by id; logged "INSERT" (also for an overwrite).
  Task<void> saveEntity(UserBadge row, bool log);
  // Deletes the user's rows of the code, always logged; nothing for a badge the user lacks.
  Task<void> deleteBadge(std::string userId, std::string badgeCode);
  // Wears or takes off the user's badge (update time by the system clock, logged); false when the user
  // lacks it. Wearing a fourth takes off the one worn longest without change; a badge already worn
  // stays as it is.
  Task<bool> toggleEquipBadge(std::string userId, std::string badgeCode, bool equip);
};

class UserCowDungLogsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserCowDungLogsDao"; }

  // One insert-or-update by id; logged "INSERT". The users row's balance is the writer's business.
  Task<void> insertEntity(UserCowDungLog row, bool log);
  // The server's bulk delete (also used when an account is deleted here): "delta" and "cowDung"
  // (integers), "theTime" (date-time), "reason" (text).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);
};

class UserPetStatesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserPetStatesDao"; }

  // Fails when the user has more than one pet row.
  Task<std::optional<UserPetState>> getEntity(std::string userId);
  // One insert-or-update by id, logged "INSERT" for a user without a pet, else "UPDATE"; a logged save
  // asks for a sync.
  Task<void> saveEntity(UserPetState row, bool log);
  // All the user's pet rows; no filters, never change-logged.
  Task<void> batchDeleteUserRecords(std::string userId);
};

}  // namespace vokra
