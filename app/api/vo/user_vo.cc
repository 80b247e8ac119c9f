/*
 * Builds the JSON conversions of users, levels and badges from their field lists, and the one-line
 * text of a user. That text is written by hand, label by label, so a change to the field list does
 * not reach it by itself.
 */
#include "app/api/vo/user_vo.h"

namespace vokra {

VOKRA_VO_DEFINE_JSON(LevelVo, VOKRA_LEVEL_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(UserVo, VOKRA_USER_VO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(BadgeVo, VOKRA_BADGE_VO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(UserBadgeVo, VOKRA_USER_BADGE_VO_FIELDS)

std::string UserVo::toString() const {
  std::string out = "UserVo{";
  bool first = true;
  // Puts the separator before each entry except the first, so entries can be added or moved freely
  // without a stray comma.
  auto add = [&](const char* label, const std::string& value) {
    if (!first) out += ", ";
    first = false;
    out += label;
    out += ": ";
    out += value;
  };
  add("id", textOf(id));
  add("userName", textOf(userName));
  add("nickName", textOf(nickName));
  add("hasDakaToday", textOf(hasDakaToday));
  add("gameScore", textOf(gameScore));
  add("dakaScore", textOf(dakaScore));
  // Dates go through isoTextOrNull instead of textOf.
  add("lastLoginTime", isoTextOrNull(lastLoginTime));
  add("lastShareTime", isoTextOrNull(lastShareTime));
  add("email", textOf(email));
  add("lastLearningDate", isoTextOrNull(lastLearningDate));
  add("learnedDays", textOf(learnedDays));
  add("learningFinished", textOf(learningFinished));
  add("inviteAwardTaken", textOf(inviteAwardTaken));
  add("isSuperAdmin", textOf(isSuperAdmin));
  add("isAdmin", textOf(isAdmin));
  add("isInputor", textOf(isInputor));
  add("isTodayLearningStarted", textOf(isTodayLearningStarted));
  add("wordsPerDay", textOf(wordsPerDay));
  add("dakaDayCount", textOf(dakaDayCount));
  add("masteredWordsCount", textOf(masteredWordsCount));
  add("cowDung", textOf(cowDung));
  add("throwDiceChance", textOf(throwDiceChance));
  add("displayNickName", textOf(displayNickName));
  // The inviter is a whole user, so its full text is nested here, including its own inviter; the
  // recursion ends at a user without one, printed as "null".
  add("invitedBy", invitedBy ? invitedBy->toString() : "null");
  add("level", textOf(level));
  add("continuousDakaDayCount", textOf(continuousDakaDayCount));
  add("maxContinuousDakaDayCount", textOf(maxContinuousDakaDayCount));
  add("lastDakaDate", isoTextOrNull(lastDakaDate));
  add("totalScore", textOf(totalScore));
  add("dakaRatio", textOf(dakaRatio));
  return out + "}";
}

}  // namespace vokra
