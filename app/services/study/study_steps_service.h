#pragma once
// The learner's step configuration per scope ("new" for words new today, "review" for the others):
// read afresh from the user_study_steps rows on every call, never cached, so a change made by the
// sync or the plan settings holds from the next read.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/study/study_track.h"
#include "engine/async/task.h"

namespace vokra {

class MyDatabase;
struct User;

class StudyStepsService {
 public:
  static constexpr const char* kNewScope = "new";
  static constexpr const char* kReviewScope = "review";
  static constexpr const char* kActiveState = "Active";

  struct Collaborators {
    std::function<std::shared_ptr<MyDatabase>()> database;
    std::function<std::shared_ptr<User>()> currentUser;  // null when nobody is logged in
  };
  // The shared database and Global's logged-in user.
  static Collaborators appCollaborators();

  explicit StudyStepsService(Collaborators collaborators = appCollaborators());

  // The active rows of the scope, in group and seq order. Without an active check row: for "new"
  // En2Ch / [Ch2En] / [Ch2En]; for any other scope the check of "new", no correct steps, and the
  // opposite of that check as the one wrong step. Unknown names are kept in their groups and listed
  // in `unsupported`.
  Task<ThreeGroupConfig> getThreeGroupConfig(std::string scope);

  struct SaveRequest {
    std::string scope;
    std::string check;
    std::vector<std::string> correct;
    std::vector<std::string> wrong;
  };
  // Makes the scope's rows exactly the wanted steps: rows no longer wanted are deleted, the others
  // stored with their position (a kept row keeps its createTime), all change-logged, in one
  // transaction, so a failure leaves the stored configuration as it was. Fails with "用户未登录"
  // without a user, and with UnsupportedStudyStepException (the unknown names, sorted) when any stored
  // row of the scope, active or not, names a step this version does not know: a configuration made
  // by a newer version is never overwritten. Requests no sync.
  Task<void> saveThreeGroupConfig(SaveRequest request);

 private:
  Task<void> replaceScope(MyDatabase& db, std::string userId, SaveRequest request);

  Collaborators _c;
};

}  // namespace vokra
