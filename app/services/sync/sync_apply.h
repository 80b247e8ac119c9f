#pragma once
// Writing the server's side of a user-data sync into the local database: the apply set the merge
// kept, in execution order, replayed through the DAOs in one transaction with change logging off,
// so that nothing replayed is logged for upload or asks for another sync. A row that cannot be
// written is skipped and counted; a failure outside the rows (the version row, a missing core book
// at the end) rolls everything back.
//
// What lives outside the database (the study cache, the user cached in Global, the books' word
// orders, the projection) is refreshed only after the commit, so a rollback leaves it as it was.
//
// The rows are put in order on a worker, then written in slices with the loop running between them
// (apply_slices.h): the window keeps drawing and progress shows, while the transaction stays one.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/sync/apply_slices.h"
#include "app/services/sync/change_merge.h"
#include "app/services/sync/user_db_sync.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;

class UserDataApply {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    // Publishes "WRITING LOCAL DATA" with rows handled of the total.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // Drops a book's word order (memory and stored copy) after its links changed.
    std::function<void(const std::string& dictId, MyDatabase& db)> clearWordOrder;
    std::function<void(const std::string& userId, const std::vector<std::string>& masteredWordIds,
                       const std::vector<std::string>& deletedWordIds, const std::vector<LearningWord>& written)>
        mergeStudyCache;
    // Replaces the cached logged-in user when `user` is that user.
    std::function<void(const User& user)> replaceLoggedInUser;
    std::function<Task<void>()> reloadProjection;
    // CoreDataMissingException unless both core books are there; runs inside the transaction.
    std::function<Task<void>(std::string userId)> validateCoreData;
    std::function<Task<void>(std::exception_ptr error, std::string scene)> handleDatabaseError;
    ApplySlices slices;
  };

  static Collaborators appCollaborators();
  explicit UserDataApply(Collaborators collaborators);

  Task<UserDataApplyOutcome> apply(std::vector<ChangeEntryPtr> applySet, std::int64_t serverVersion,
                                   std::string userId);

  // Completes a server record before it is read: updateTime from createTime, the fixed defaults of
  // dicts and dictWords, then every NOT NULL column's constant default under its camel-case name.
  static void sanitizeEntityJson(std::string_view localTable, nlohmann::json& record);
  // "user_study_daily_stats" → "userStudyDailyStats".
  static std::string camelFieldName(std::string_view sqlName);
  // (user id, scope, group, step) of a study-step record id "<user>-<scope>-<group>-<step>", read
  // from the right so that a user id with dashes stays whole.
  static std::optional<std::array<std::string, 4>> splitStudyStepRecordId(std::string_view recordId);

 private:
  struct Gathered;
  class Writer;
  class Record;
  Task<void> replayRow(MyDatabase& db, Writer& writer, const ChangeEntry& row, const std::string& userId,
                       const std::optional<std::string>& masteredDictId, Gathered& out);
  Task<void> batchDelete(MyDatabase& db, const ChangeEntry& row, const std::string& userId);

  Collaborators _c;
};

}  // namespace vokra
