#pragma once
// Each learner's study tracks: per scope ("new", "review") the step that checks a word first ("check")
// and the steps after a right ("correct") or wrong ("wrong") first answer, in order.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct UserStudyStep;

class UserStudyStepsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "UserStudyStepsDao"; }

  // The scope's steps by group ("check", "correct", "wrong") and then position.
  Task<std::vector<UserStudyStep>> getStepsOfScope(std::string userId, std::string scope);
  // The active steps after a right first answer to a new word, by position.
  Task<std::vector<UserStudyStep>> getGroupSteps(std::string userId);
  // All the user's steps by scope, group and position.
  Task<std::vector<UserStudyStep>> getUserStudySteps(std::string userId);

  // The save rule by the four key columns; a stored step with the same position and state counts as
  // unchanged, whatever its times.
  Task<void> saveUserStudyStep(UserStudyStep row, bool log);
  // Deletes the step; when `log`, a "DELETE" without a record is logged even when no row matched.
  Task<void> deleteUserStudyStep(std::string userId, std::string scope, std::string group, std::string studyStep,
                                 bool log);

  // The server's bulk delete: "studyStep" and "state" (text), "index" (the position, an integer).
  Task<void> batchDeleteUserRecords(std::string userId, std::optional<nlohmann::json> filters = std::nullopt);
};

}  // namespace vokra
