/*
 * Answers the two study questions from a row's last learning date and the app clock, and picks the
 * display name. The finished check builds on the started check, so a finished flag left from an
 * earlier business day does not count.
 */
#include "app/services/user/user_helper.h"

#include "app/db/tables/users.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/text.h"

namespace vokra {

bool UserHelper::isTodayLearningStartedFromUser(const User& user) {
  return user.lastLearningDate && DateUtils::isSameBusinessDay(*user.lastLearningDate, AppClock::now());
}

bool UserHelper::isTodayLearningFinishedFromUser(const User& user) {
  return user.learningFinished.value_or(false) && isTodayLearningStartedFromUser(user);
}

std::string UserHelper::getNickName(const std::optional<std::string>& nickName,
                                    const std::optional<std::string>& userName) {
  std::string name = nickName ? text::trim(*nickName) : std::string();
  // A nickname of blanks alone trims to empty and gives way to the user name, which is taken
  // untrimmed.
  if (name.empty()) name = userName.value_or("");
  return name == "系统用户" ? "嘟嘟" : name;
}

}  // namespace vokra
