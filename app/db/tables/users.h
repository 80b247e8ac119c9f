/*
 * Holds the column list of the users table in one macro, from which the declare macro below makes
 * the row type and users.cc makes the table definition. An entry gives the C++ field, the SQL
 * column, its type, whether it may be null and its default; `password` carries the extra mark
 * `secret`. Upgrade steps find columns such as "apple_user_id" through User::tableInfo() by SQL
 * name, so a renamed column must be renamed there too. A column added here also needs an upgrade
 * step that adds it to databases already on a device.
 */
#pragma once
// The accounts that have used the app on this device, the local guest included.

#include "app/db/table/declare.h"

namespace vokra {

// `password` holds only the opaque value of the server's user record; it is never shown or logged.
#define VOKRA_USERS_COLUMNS(C)                                                          \
  C(id,                        "id",                            text,     notNull,  none) \
  C(userName,                  "user_name",                     text,     notNull,  none) \
  C(nickName,                  "nick_name",                     text,     nullable, none) \
  C(gameScore,                 "game_score",                    integer,  notNull,  none) \
  C(password,                  "password",                      text,     nullable, none, secret) \
  C(dakaScore,                 "daka_score",                    integer,  notNull,  none) \
  C(lastLoginTime,             "last_login_time",               dateTime, nullable, none) \
  C(lastShareTime,             "last_share_time",               dateTime, nullable, none) \
  C(email,                     "email",                         text,     nullable, none) \
  C(wechatOpenId,              "wechat_open_id",                text,     nullable, none) \
  C(wechatUnionId,             "wechat_union_id",               text,     nullable, none) \
  C(wechatNickname,            "wechat_nickname",               text,     nullable, none) \
  C(wechatAvatar,              "wechat_avatar",                 text,     nullable, none) \
  C(lastLearningDate,          "last_learning_date",            dateTime, nullable, none) \
  C(learnedDays,               "learned_days",                  integer,  notNull,  none) \
  C(learningFinished,          "learning_finished",             boolean,  nullable, constant(false)) \
  C(inviteAwardTaken,          "invite_award_taken",            boolean,  nullable, constant(false)) \
  C(isSuperAdmin,              "is_super_admin",                boolean,  nullable, constant(false)) \
  C(isAdmin,                   "is_admin",                      boolean,  nullable, constant(false)) \
  C(isInputor,                 "is_inputor",                    boolean,  nullable, constant(false)) \
  C(wordsPerDay,               "words_per_day",                 integer,  notNull,  none) \
  C(dakaDayCount,              "daka_day_count",                integer,  notNull,  none) \
  C(masteredWordsCount,        "mastered_words_count",          integer,  notNull,  none) \
  C(maxMasteredWords,          "max_mastered_words",            integer,  nullable, none) \
  C(cowDung,                   "cow_dung",                      integer,  notNull,  none) \
  C(throwDiceChance,           "throw_dice_chance",             integer,  notNull,  none) \
  C(invitedById,               "invited_by_id",                 text,     nullable, none) \
  C(continuousDakaDayCount,    "continuous_daka_day_count",     integer,  notNull,  none) \
  C(maxContinuousDakaDayCount, "max_continuous_daka_day_count", integer,  notNull,  none) \
  C(lastDakaDate,              "last_daka_date",                dateTime, nullable, none) \
  C(dakaRatio,                 "daka_ratio",                    real,     nullable, none) \
  C(todayStudyStarted,         "today_study_started",           boolean,  notNull,  constant(false)) \
  C(totalLearningSeconds,      "total_learning_seconds",        integer,  nullable, constant(0)) \
  C(todayLearningSeconds,      "today_learning_seconds",        integer,  nullable, constant(0)) \
  C(appleUserId,               "apple_user_id",                 text,     nullable, none) \
  C(studyConfig,               "study_config",                  text,     nullable, none) \
  C(createTime,                "create_time",                   dateTime, notNull,  now)  \
  C(updateTime,                "update_time",                   dateTime, notNull,  now)
// The list, the names User and UsersCompanion and the `yes` appear again in users.cc and have to
// agree. Columns that are notNull with no default, such as the scores and `wordsPerDay`, need a
// value in each new row. Flags like `isAdmin` default to false yet are nullable, so readers can
// meet true, false and null. `maxMasteredWords` has no default and can be null; the upgrade to 52
// fills it from `masteredWordsCount`. `studyConfig` is JSON text, first assembled by the upgrade
// to 27 from five former columns.
VOKRA_DB_DECLARE_TABLE(User, UsersCompanion, UsersTable, VOKRA_USERS_COLUMNS, yes)

}  // namespace vokra
