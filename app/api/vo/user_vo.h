#pragma once
// The learner's profile as the app server sends it and the screens show it, with the level and the
// badges of the progression screens. Every date-time here is ISO-8601 text on the wire. The
// conversions to and from the local users row live in app/services/vo_rows.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/vo/vo_json.h"

namespace vokra {

#define VOKRA_LEVEL_VO_FIELDS(F) \
  F(id,       Req, Text)         \
  F(level,    Opt, Int)          \
  F(name,     Opt, Text)         \
  F(figure,   Opt, Text)         \
  F(minScore, Opt, Int)          \
  F(maxScore, Opt, Int)          \
  F(style,    Opt, Text)

// A level by mastered words; `id` is the level number as text, `figure` its emoji.
struct LevelVo {
  VOKRA_LEVEL_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(LevelVo)
  VOKRA_VO_WRITER
  std::string toString() const { return toJson().dump(); }
};

// `password` is the opaque credential field of the server's record: carried into the users row,
// never part of the text form.
#define VOKRA_USER_VO_FIELDS(F)                \
  F(id,                        Opt, Text)      \
  F(userName,                  Opt, Text)      \
  F(nickName,                  Opt, Text)      \
  F(hasDakaToday,              Opt, Bool)      \
  F(gameScore,                 Opt, Int)       \
  F(password,                  Opt, Text)      \
  F(dakaScore,                 Opt, Int)       \
  F(lastLoginTime,             Opt, IsoDate)   \
  F(lastShareTime,             Opt, IsoDate)   \
  F(email,                     Opt, Text)      \
  F(wechatOpenId,              Opt, Text)      \
  F(wechatUnionId,             Opt, Text)      \
  F(wechatNickname,            Opt, Text)      \
  F(wechatAvatar,              Opt, Text)      \
  F(lastLearningDate,          Opt, IsoDate)   \
  F(learnedDays,               Opt, Int)       \
  F(learningFinished,          Opt, Bool)      \
  F(inviteAwardTaken,          Opt, Bool)      \
  F(isSuperAdmin,              Opt, Bool)      \
  F(isAdmin,                   Opt, Bool)      \
  F(isInputor,                 Opt, Bool)      \
  F(isTodayLearningStarted,    Opt, Bool)      \
  F(isTodayLearningFinished,   Opt, Bool)      \
  F(wordsPerDay,               Opt, Int)       \
  F(dakaDayCount,              Opt, Int)       \
  F(masteredWordsCount,        Opt, Int)       \
  F(maxMasteredWords,          Opt, Int)       \
  F(cowDung,                   Opt, Int)       \
  F(throwDiceChance,           Opt, Int)       \
  F(displayNickName,           Opt, Text)      \
  F(invitedBy,                 Ptr, Obj<UserVo>) \
  F(level,                     Opt, Obj<LevelVo>) \
  F(continuousDakaDayCount,    Opt, Int)       \
  F(maxContinuousDakaDayCount, Opt, Int)       \
  F(lastDakaDate,              Opt, IsoDate)   \
  F(totalScore,                Opt, Int)       \
  F(dakaRatio,                 Opt, Real)      \
  F(todayStudyStarted,         Opt, Bool)      \
  F(totalLearningSeconds,      Opt, Int)       \
  F(todayLearningSeconds,      Opt, Int)       \
  F(createTime,                Opt, IsoDate)   \
  F(updateTime,                Opt, IsoDate)   \
  F(studyConfig,               Opt, Text)      \
  F(appleUserId,               Opt, Text)

struct UserVo {
  VOKRA_USER_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(UserVo)
  VOKRA_VO_WRITER

  // The daily new-word target, 0 when there is none.
  std::int64_t effectiveWordsPerDay() const { return wordsPerDay.value_or(0); }
  // "UserVo{id: …, userName: …, …}" for logs; the password never appears in it.
  std::string toString() const;

  // A profile that carries only the id, as authors and owners built from local rows do.
  static UserVo withId(std::string id) {
    UserVo u;
    u.id = std::move(id);
    return u;
  }
};

#define VOKRA_BADGE_VO_FIELDS(F) \
  F(id,            Opt, Text)    \
  F(code,          Req, Text)    \
  F(name,          Req, Text)    \
  F(category,      Req, Text)    \
  F(tier,          Req, Text)    \
  F(isStackable,   Req, Bool)    \
  F(conditionType, Req, Text)    \
  F(targetValue,   Req, Int)     \
  F(rewardBubbles, Req, Int)     \
  F(iconSvg,       Opt, Text)    \
  F(description,   Req, Text)    \
  F(displayOrder,  Opt, Int)

// One badge of the catalogue; `isStackable` badges can be earned again, `rewardBubbles` is paid per grant.
struct BadgeVo {
  VOKRA_BADGE_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
};

#define VOKRA_USER_BADGE_VO_FIELDS(F) \
  F(id,              Req, Text)       \
  F(userId,          Req, Text)       \
  F(badgeCode,       Req, Text)       \
  F(badge,           Req, Obj<BadgeVo>) \
  F(obtainCount,     Req, Int)        \
  F(starLevel,       Req, Int)        \
  F(unlockedAt,      Opt, IsoDate)    \
  F(isEquipped,      Req, Bool)       \
  F(isViewed,        Req, Bool)       \
  F(isUnlocked,      Req, Bool)       \
  F(progressCurrent, Req, Int)        \
  F(progressTarget,  Req, Int)        \
  F(progressPercent, Req, Real)

// A learner's badge; `progressPercent` is a fraction from 0 to 1.
struct UserBadgeVo {
  VOKRA_USER_BADGE_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_WRITER
};

}  // namespace vokra
