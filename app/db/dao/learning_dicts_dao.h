#pragma once
// The books a learner has chosen to study (table learning_dicts), one row per (learner, book), with
// the book's priority flag and the learner's word order for it. Changes are logged under the learner.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct LearningDict;

class LearningDictsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "LearningDictsDao"; }
  const db::Table<LearningDict>& learningDicts() const { return table<LearningDict>(); }

  Task<std::vector<LearningDict>> getLearningDictsOfUser(std::string userId);
  Task<std::optional<LearningDict>> findById(std::string userId, std::string dictId);
  // The save rule: insert, leave an equal row alone, else overwrite; logged with `log`.
  Task<SaveOutcome> saveEntity(LearningDict row, bool log);
  Task<void> deleteEntity(LearningDict row, bool log);
  // Flips the priority flag (update time untouched, always logged) and returns the new value; false
  // when the learner has not chosen the book.
  Task<bool> togglePrivileged(std::string userId, std::string dictId);
  // The app server's bulk delete of the learner's rows, narrowed by "dictId" and "isPrivileged"; a
  // filter that cannot be applied deletes nothing. Not logged. Returns the rows deleted.
  Task<int> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);
};

}  // namespace vokra
