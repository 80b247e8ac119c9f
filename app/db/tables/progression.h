#pragma once
// What the progression layer stores for a learner: earned badges, the ledger of the currency
// 智慧果 (the balance itself is `User::cowDung`), and the guardian pet.

#include <cstdint>

#include "app/db/table/declare.h"

namespace vokra {

// The app expects at most one row per (user_id, badge_code); the table does not enforce it.
#define VOKRA_USER_BADGES_COLUMNS(C)                                        \
  C(id,          "id",           text,     notNull,  none)                  \
  C(userId,      "user_id",      text,     notNull,  none)                  \
  C(badgeCode,   "badge_code",   text,     notNull,  none)                  \
  C(obtainCount, "obtain_count", integer,  notNull,  constant(1))           \
  C(starLevel,   "star_level",   integer,  notNull,  constant(1))           \
  C(unlockedAt,  "unlocked_at",  dateTime, notNull,  none)                  \
  C(isEquipped,  "is_equipped",  boolean,  notNull,  constant(false))       \
  C(isViewed,    "is_viewed",    boolean,  notNull,  constant(false))       \
  C(createTime,  "create_time",  dateTime, notNull,  now)                   \
  C(updateTime,  "update_time",  dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserBadge, UserBadgesCompanion, UserBadgesTable, VOKRA_USER_BADGES_COLUMNS, yes)

// Only inserted: one row per change of a learner's balance, with the balance after it.
#define VOKRA_USER_COW_DUNG_LOGS_COLUMNS(C)                                 \
  C(id,         "id",          text,     notNull,  none)                    \
  C(userId,     "user_id",     text,     notNull,  none)                    \
  C(delta,      "delta",       integer,  notNull,  none)                    \
  C(cowDung,    "cow_dung",    integer,  notNull,  none)                    \
  C(theTime,    "the_time",    dateTime, notNull,  none)                    \
  C(reason,     "reason",      text,     notNull,  none)                    \
  C(createTime, "create_time", dateTime, notNull,  now)                     \
  C(updateTime, "update_time", dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserCowDungLog, UserCowDungLogsCompanion, UserCowDungLogsTable,
                       VOKRA_USER_COW_DUNG_LOGS_COLUMNS, yes)

// At most one row per learner, found by user id; none before the first feeding.
#define VOKRA_USER_PET_STATES_COLUMNS(C)                                    \
  C(id,            "id",             text,     notNull,  none)              \
  C(userId,        "user_id",        text,     notNull,  none)              \
  C(stageIndex,    "stage_index",    integer,  notNull,  constant(0))       \
  C(totalFeedings, "total_feedings", integer,  notNull,  constant(0))       \
  C(form,          "form",           text,     notNull,  constant("neutral")) \
  C(createTime,    "create_time",    dateTime, notNull,  now)               \
  C(updateTime,    "update_time",    dateTime, notNull,  now)
VOKRA_DB_DECLARE_TABLE(UserPetState, UserPetStatesCompanion, UserPetStatesTable, VOKRA_USER_PET_STATES_COLUMNS, yes)

// Star level of a badge earned `obtainCount` times: 1 below 10, 2 below 30, 3 below 60, 4 below 100,
// else 5.
int badgeStarLevel(std::int64_t obtainCount);

// Growth stage (0 to 4) after `totalFeedings` feedings: the highest stage whose threshold (0, 8, 30,
// 70, 140 feedings) is reached.
int petStageIndex(std::int64_t totalFeedings);

}  // namespace vokra
