/*
 * Stores badges, currency ledger rows and pet states, each save passing a change identity built
 * from the row to the shared insert-or-update. Reads that expect a single row go through
 * theOnlyRow, which turns a duplicate into an exception, and the writes that start with such a
 * read fail with it. Wearing a badge may first take another one off, as a separate logged save.
 */
#include "app/db/dao/progression_daos.h"

#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_sync.h"

namespace vokra {

namespace {

// At most one row is expected: a second is a data fault that must not pass unnoticed.
template <class Row>
std::optional<Row> theOnlyRow(std::vector<Row> rows, const std::string& what) {
  // Callers select with LIMIT 2, which is just enough to tell one row from several without loading
  // them all.
  if (rows.size() > 1) throw std::runtime_error("数据异常: " + what + " 有多条记录");
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace

// ---- badges

Task<std::vector<UserBadge>> UserBadgesDao::getBadgesByUserId(std::string userId) {
  co_await connection();
  co_return table<UserBadge>().select(R"(WHERE "user_id" = ? ORDER BY "rowid")", {userId});
}

Task<std::optional<UserBadge>> UserBadgesDao::getBadgeByUserAndCode(std::string userId, std::string badgeCode) {
  co_await connection();
  co_return theOnlyRow(
      table<UserBadge>().select(R"(WHERE "user_id" = ? AND "badge_code" = ? LIMIT 2)", {userId, badgeCode}),
      "用户 " + userId + " 的徽章 " + badgeCode);
}

Task<void> UserBadgesDao::saveEntity(UserBadge row, bool log) {
  // The identity is built before the row is moved into the write below, which leaves the row
  // unusable.
  const ChangeIdentity id{row.userId, std::string(sync_name::userBadges), recordIdOf(row)};
  co_await insertOrUpdate(std::move(row), log, id, kLogInsertOp);
}

Task<void> UserBadgesDao::deleteBadge(std::string userId, std::string badgeCode) {
  // The row is fetched first because the log entry needs its id and content after the delete; a
  // duplicate throws here, before anything is deleted.
  const auto found = co_await getBadgeByUserAndCode(userId, badgeCode);
  if (!found) co_return;
  SQLite::Database* db = co_await connection();
  DbLogUtil::loggedWrite(*db, [&] {
    table<UserBadge>().deleteWhere(R"("user_id" = ? AND "badge_code" = ?)", {userId, badgeCode});
    DbLogUtil::logOperation(*db, userId, kLogDeleteOp, sync_name::userBadges, recordIdOf(*found), *found);
  });
}

Task<bool> UserBadgesDao::toggleEquipBadge(std::string userId, std::string badgeCode, bool equip) {
  auto badge = co_await getBadgeByUserAndCode(userId, badgeCode);
  if (!badge) co_return false;
  // Returning early keeps the old update time, so wearing a worn badge again does not change its
  // place in the order of removal.
  if (equip && badge->isEquipped) co_return true;
  if (equip) {
    co_await connection();
    // Update time stands for when a badge was put on, with rowid breaking ties. With three worn
    // since 09:00, 10:00 and 11:00, a fourth takes off the 09:00 one; with two worn, nothing is
    // taken off.
    auto worn = table<UserBadge>().select(
        R"(WHERE "user_id" = ? AND "is_equipped" = 1 ORDER BY "update_time", "rowid")", {userId});
    if (worn.size() >= static_cast<std::size_t>(kMaxEquipped)) {
      UserBadge oldest = worn.front();
      oldest.isEquipped = false;
      oldest.updateTime = DateTime::now();
      co_await saveEntity(std::move(oldest), true);
    }
  }
  badge->isEquipped = equip;
  badge->updateTime = DateTime::now();
  co_await saveEntity(std::move(*badge), true);
  co_return true;
}

// ---- currency ledger

Task<void> UserCowDungLogsDao::insertEntity(UserCowDungLog row, bool log) {
  const ChangeIdentity id{row.userId, std::string(sync_name::userCowDungLogs), recordIdOf(row)};
  co_await insertOrUpdate(std::move(row), log, id, kLogInsertOp);
}

// Each entry maps a filter key to its column and value kind, so "cowDung" is compared as an
// integer with cow_dung.
Task<void> UserCowDungLogsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  co_await bulkDeleteForServer(UserCowDungLog::tableInfo(), std::move(userId), std::move(filters),
                               {{"delta", "delta", BulkDeleteFilter::Kind::integer},
                                {"cowDung", "cow_dung", BulkDeleteFilter::Kind::integer},
                                {"theTime", "the_time", BulkDeleteFilter::Kind::dateTime},
                                {"reason", "reason", BulkDeleteFilter::Kind::text}});
}

// ---- guardian pet

Task<std::optional<UserPetState>> UserPetStatesDao::getEntity(std::string userId) {
  co_await connection();
  co_return theOnlyRow(table<UserPetState>().select(R"(WHERE "user_id" = ? LIMIT 2)", {userId}),
                       "用户 " + userId + " 的守护宠物");
}

Task<void> UserPetStatesDao::saveEntity(UserPetState row, bool log) {
  // This must be read before the write, as afterwards a pet would be found in either case and a
  // first save would be logged as an update. It also makes the save fail for a user with two pet
  // rows.
  const bool hadPet = (co_await getEntity(row.userId)).has_value();
  const ChangeIdentity id{row.userId, std::string(sync_name::userPetStates), recordIdOf(row)};
  co_await insertOrUpdate(std::move(row), log, id, hadPet ? kLogUpdateOp : kLogInsertOp);
  // The sync is requested only after the write has finished, so a failed save asks for none.
  if (log) UserDataSyncHook::requestSync();
}

Task<void> UserPetStatesDao::batchDeleteUserRecords(std::string userId) {
  co_await bulkDeleteForServer(UserPetState::tableInfo(), std::move(userId), std::nullopt, {});
}

}  // namespace vokra
