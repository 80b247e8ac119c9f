#include "app/services/user/user_helper.h"

#include "app/db/tables/users.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

bool UserHelper::isTodayLearningStartedFromUser(const User& user) {
  return user.lastLearningDate && DateUtils::isSameBusinessDay(*user.lastLearningDate, AppClock::now());
}

bool UserHelper::isTodayLearningFinishedFromUser(const User& user) {
  return user.learningFinished.value_or(false) && isTodayLearningStartedFromUser(user);
}

}  // namespace vokra
