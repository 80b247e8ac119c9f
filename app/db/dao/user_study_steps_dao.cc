/*
 * Reads a learner's study steps in a fixed order and writes them one at a time under a four-part
 * key of user, scope, group and step. Saves and deletes derive the logged identity through the
 * same helper, so both name a step alike in the change log. The comparison, logging and
 * bulk-delete mechanics come from the base class; this code supplies the rule for equality and the
 * filter names.
 */
#include "app/db/dao/user_study_steps_dao.h"

#include "app/db/tables/learning.h"
#include "app/db/tables/user_sync.h"

namespace vokra {

namespace {

// Returns an identity with its own copy of the user id, so callers can move the row away
// afterwards.
ChangeIdentity identityOf(const UserStudyStep& row) {
  return {row.userId, std::string(sync_name::userStudySteps), recordIdOf(row)};
}

}  // namespace

Task<std::vector<UserStudyStep>> UserStudyStepsDao::getStepsOfScope(std::string userId, std::string scope) {
  co_await connection();
  // Plain text order already gives "check", "correct", "wrong"; a renamed or added group would
  // sort by its spelling.
  co_return table<UserStudyStep>().select(R"(WHERE "user_id" = ? AND "scope" = ? ORDER BY "group", "seq")",
                                          {userId, scope});
}

Task<std::vector<UserStudyStep>> UserStudyStepsDao::getGroupSteps(std::string userId) {
  co_await connection();
  // Scope, group and state are fixed in the query, so inactive steps and the review scope never
  // appear here.
  co_return table<UserStudyStep>().select(
      R"(WHERE "user_id" = ? AND "scope" = 'new' AND "group" = 'correct' AND "state" = 'Active' ORDER BY "seq")",
      {userId});
}

Task<std::vector<UserStudyStep>> UserStudyStepsDao::getUserStudySteps(std::string userId) {
  co_await connection();
  co_return table<UserStudyStep>().select(R"(WHERE "user_id" = ? ORDER BY "scope", "group", "seq")", {userId});
}

Task<void> UserStudyStepsDao::saveUserStudyStep(UserStudyStep row, bool log) {
  const ChangeIdentity id = identityOf(row);
  co_await saveByRule<UserStudyStep>(std::move(row), log, id, kLogInsertOp,
                                     [](const UserStudyStep& stored, const UserStudyStep& given) {
                                       // Saving a step at position 2, "Active", over a stored one
                                       // with the same two values therefore counts as no change,
                                       // even with a newer update time.
                                       return stored.seq == given.seq && stored.state == given.state;
                                     });
}

Task<void> UserStudyStepsDao::deleteUserStudyStep(std::string userId, std::string scope, std::string group,
                                                  std::string studyStep, bool log) {
  // Only the key columns are filled in, which is enough to find the row and name it in the log.
  UserStudyStep key{.userId = std::move(userId),
                    .scope = std::move(scope),
                    .group = std::move(group),
                    .studyStep = std::move(studyStep)};
  const ChangeIdentity id = identityOf(key);
  // The row in hand is just a key with defaults elsewhere, so it is kept out of the log entry.
  co_await deleteByKey(std::move(key), log, id, /*recordRow=*/false);
}

Task<void> UserStudyStepsDao::batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters) {
  // Maps the server's field names to columns; note that "index" is stored as seq.
  co_await bulkDeleteForServer(UserStudyStep::tableInfo(), std::move(userId), std::move(filters),
                               {{"studyStep", "study_step", BulkDeleteFilter::Kind::text},
                                {"state", "state", BulkDeleteFilter::Kind::text},
                                {"index", "seq", BulkDeleteFilter::Kind::integer}});
}

}  // namespace vokra
