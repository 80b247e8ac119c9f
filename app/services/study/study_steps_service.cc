/*
 * Reads and replaces a learner's step configuration, stored as one row per step with a scope, a
 * group and a position. Reading sorts the active rows into the check, correct and wrong groups and
 * falls back to defaults when no check step is active. Saving runs inside one database
 * transaction: it first refuses stored step names it does not know, then deletes the rows no
 * longer wanted and last writes the wanted ones. The object holds nothing but its two
 * collaborators, so both paths start from the database.
 */
#include "app/services/study/study_steps_service.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/db/dao/user_study_steps_dao.h"
#include "app/db/db.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/unsupported_study_step_exception.h"

namespace vokra {

namespace {

constexpr const char* kCheck = "check";
constexpr const char* kCorrect = "correct";
constexpr const char* kWrong = "wrong";

// Step names in the order of their first occurrence, each with the index of its last occurrence.
using WantedSteps = std::vector<std::pair<std::string, std::int64_t>>;

// The names must be unique because a row is identified by its step within the group. [A, B, A]
// gives A with 2 and B with 1: A keeps its first place in the result but carries its last index,
// so B comes first by position.
WantedSteps wantedSteps(const std::vector<std::string>& names) {
  WantedSteps out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& w) { return w.first == names[i]; });
    if (it == out.end()) {
      out.emplace_back(names[i], static_cast<std::int64_t>(i));
    } else {
      it->second = static_cast<std::int64_t>(i);
    }
  }
  return out;
}

ThreeGroupConfig newScopeDefaults() {
  const std::string ch2En = StudyStepExt::json(StudyStep::ch2En);
  return ThreeGroupConfig{.check = StudyStepExt::json(StudyStep::en2Ch), .correct = {ch2En}, .wrong = {ch2En}};
}

}  // namespace

StudyStepsService::Collaborators StudyStepsService::appCollaborators() {
  return {.database = [] { return MyDatabase::instance(); }, .currentUser = [] { return Global::getLoggedInUser(); }};
}

StudyStepsService::StudyStepsService(Collaborators collaborators) : _c(std::move(collaborators)) {}

Task<ThreeGroupConfig> StudyStepsService::getThreeGroupConfig(std::string scope) {
  std::vector<UserStudyStep> rows;
  if (auto user = _c.currentUser()) {
    rows = co_await _c.database()->dao<UserStudyStepsDao>().getStepsOfScope(user->id, scope);
  }
  ThreeGroupConfig config;
  bool hasCheck = false;
  for (const auto& row : rows) {
    // Inactive rows are skipped before anything else, so they neither fill a group nor appear in
    // unsupported.
    if (row.state != kActiveState) continue;
    if (!StudyStepExt::isSupported(row.studyStep)) config.unsupported.push_back(row.studyStep);
    if (row.group == kCheck) {
      config.check = row.studyStep;
      hasCheck = true;
    } else if (row.group == kCorrect) {
      config.correct.push_back(row.studyStep);
    } else if (row.group == kWrong) {
      config.wrong.push_back(row.studyStep);
    }
  }
  // The check step decides alone: without it, any correct or wrong rows gathered above are dropped
  // in favour of the defaults.
  if (hasCheck) co_return config;
  if (scope == kNewScope) co_return newScopeDefaults();
  // Calls itself at most once more, since the call for the "new" scope returns above in either
  // case. If the check there is En2Ch, the result here is En2Ch with wrong = [Ch2En] and no
  // correct steps.
  const ThreeGroupConfig fresh = co_await getThreeGroupConfig(kNewScope);
  co_return ThreeGroupConfig{.check = fresh.check, .wrong = {StudyTrack::oppositeWordStep(fresh.check)}};
}

Task<void> StudyStepsService::saveThreeGroupConfig(SaveRequest request) {
  const auto user = _c.currentUser();
  if (!user) throw std::runtime_error("用户未登录");
  const std::shared_ptr<MyDatabase> db = _c.database();
  // User id and request are handed over as arguments and moved into replaceScope's own parameters,
  // so they live as long as that coroutine. The local db pointer keeps the database alive until
  // the transaction is over.
  co_await db->transaction(
      [this, &db](std::string userId, SaveRequest r) { return replaceScope(*db, std::move(userId), std::move(r)); },
      user->id, std::move(request));
}

Task<void> StudyStepsService::replaceScope(MyDatabase& db, std::string userId, SaveRequest request) {
  auto& dao = db.dao<UserStudyStepsDao>();
  const DateTime now = storedNow();
  const std::vector<std::pair<const char*, WantedSteps>> wanted{
      {kCheck, WantedSteps{{request.check, 0}}},
      {kCorrect, wantedSteps(request.correct)},
      {kWrong, wantedSteps(request.wrong)},
  };

  const std::vector<UserStudyStep> stored = co_await dao.getStepsOfScope(userId, request.scope);
  std::set<std::string> unknown;
  for (const auto& row : stored) {
    if (!StudyStepExt::isSupported(row.studyStep)) unknown.insert(row.studyStep);
  }
  // Must come before the first delete. The set has already sorted the names and removed
  // duplicates.
  if (!unknown.empty()) throw UnsupportedStudyStepException({unknown.begin(), unknown.end()});

  std::vector<UserStudyStep> prepared;
  for (const auto& [group, steps] : wanted) {
    std::map<std::string, DateTime> createdAt;  // of the group's rows that stay
    for (const auto& row : stored) {
      if (row.group != group) continue;
      const bool keep =
          std::any_of(steps.begin(), steps.end(), [&](const auto& w) { return w.first == row.studyStep; });
      if (keep) {
        // Remembers when a kept row was created, so that writing it again below changes its
        // position, state and update time but not its creation time.
        createdAt.emplace(row.studyStep, row.createTime);
      } else {
        co_await dao.deleteUserStudyStep(userId, request.scope, group, row.studyStep, true);
      }
    }
    for (const auto& [step, seq] : steps) {
      auto found = createdAt.find(step);
      prepared.push_back(UserStudyStep{.userId = userId,
                                       .scope = request.scope,
                                       .group = group,
                                       .studyStep = step,
                                       .seq = seq,
                                       .state = kActiveState,
                                       .createTime = found != createdAt.end() ? found->second : now,
                                       .updateTime = now});
    }
  }
  // Written after the deletes of the three groups are done. The flag true is passed here as it is
  // for the deletes.
  for (auto& row : prepared) co_await dao.saveUserStudyStep(std::move(row), true);
}

}  // namespace vokra
