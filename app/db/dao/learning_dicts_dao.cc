/*
 * Stores which books a learner studies, each row found by learner and book together. Saves and
 * deletes hand the row to the shared DaoBase helpers along with an identity for the change log,
 * while togglePrivileged reads, flips and writes the flag itself. The bulk delete only declares
 * which filters it accepts.
 */
#include "app/db/dao/learning_dicts_dao.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"

namespace vokra {

namespace {

// Holds the condition without WHERE: selects put the word in front, while the update takes the
// bare condition. Values are bound as user first, then book.
constexpr const char* kUserDictPairWhere = "\"user_id\" = ? AND \"dict_id\" = ?";

ChangeIdentity identityOf(const LearningDict& row) {
  return {row.userId, std::string(sync_name::learningDicts), recordIdOf(row)};
}

}  // namespace

Task<std::vector<LearningDict>> LearningDictsDao::getLearningDictsOfUser(std::string userId) {
  co_await connection();
  co_return learningDicts().select("WHERE \"user_id\" = ?", {userId});
}

Task<std::optional<LearningDict>> LearningDictsDao::findById(std::string userId, std::string dictId) {
  co_await connection();
  co_return learningDicts().selectFirst(std::string("WHERE ") + kUserDictPairWhere, {userId, dictId});
}

Task<SaveOutcome> LearningDictsDao::saveEntity(LearningDict row, bool log) {
  // Must be built before `row` is moved into the save.
  const ChangeIdentity id = identityOf(row);
  co_return co_await routed("saveEntity(LearningDict)", saveByRule(std::move(row), log, id));
}

Task<void> LearningDictsDao::deleteEntity(LearningDict row, bool log) {
  const ChangeIdentity id = identityOf(row);
  co_await deleteByKey(std::move(row), log, id);
}

Task<bool> LearningDictsDao::togglePrivileged(std::string userId, std::string dictId) {
  SQLite::Database* db = co_await connection();
  auto row = learningDicts().selectFirst(std::string("WHERE ") + kUserDictPairWhere, {userId, dictId});
  // A false result therefore means either that the flag is now off or that there is no such row.
  if (!row) co_return false;
  // Flipped in memory first, so the update, the logged row and the return value all carry the same
  // new flag.
  row->isPrivileged = !row->isPrivileged;
  DbLogUtil::loggedWrite(*db, [&] {
    learningDicts().update(LearningDictsCompanion{.isPrivileged = row->isPrivileged}, kUserDictPairWhere, {userId, dictId});
    const ChangeIdentity id = identityOf(*row);
    DbLogUtil::logOperation(*db, id.userId, kLogUpdateOp, id.syncName, id.recordId, *row);
  });
  co_return row->isPrivileged;
}

Task<int> LearningDictsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  // Each entry maps a JSON filter key to its column and the kind of value expected.
  return bulkDeleteForServer(LearningDict::tableInfo(), std::move(userId), std::move(filters),
                             {{"dictId", "dict_id", BulkDeleteFilter::Kind::text},
                              {"isPrivileged", "is_privileged", BulkDeleteFilter::Kind::boolean}});
}

}  // namespace vokra
