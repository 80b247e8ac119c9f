/*
 * Defines the badge, currency log and pet tables, and maps running totals to a star level or
 * growth stage.
 */
#include "app/db/tables/progression.h"

#include <array>

#include "app/db/table/define.h"

namespace vokra {

VOKRA_DB_DEFINE_TABLE(UserBadge, UserBadgesCompanion, VOKRA_USER_BADGES_COLUMNS, yes,
                      .sqlName = "user_badges", .primaryKey = {"id"})

VOKRA_DB_DEFINE_TABLE(UserCowDungLog, UserCowDungLogsCompanion, VOKRA_USER_COW_DUNG_LOGS_COLUMNS, yes,
                      .sqlName = "user_cow_dung_logs", .primaryKey = {"id"})

VOKRA_DB_DEFINE_TABLE(UserPetState, UserPetStatesCompanion, VOKRA_USER_PET_STATES_COLUMNS, yes,
                      .sqlName = "user_pet_states", .primaryKey = {"id"})

int badgeStarLevel(std::int64_t obtainCount) {
  // The bounds are exclusive and tested in rising order: 9 gives 1 star, 10 gives 2. Zero also
  // gives 1.
  if (obtainCount < 10) return 1;
  if (obtainCount < 30) return 2;
  if (obtainCount < 60) return 3;
  if (obtainCount < 100) return 4;
  return 5;
}

int petStageIndex(std::int64_t totalFeedings) {
  static constexpr std::array<std::int64_t, 5> kThresholds = {0, 8, 30, 70, 140};
  int stage = 0;
  for (int i = 0; i < static_cast<int>(kThresholds.size()); ++i) {
    // The thresholds rise, so the last match is the highest: 35 feedings pass 0, 8 and 30 and give
    // stage 2.
    if (totalFeedings >= kThresholds[i]) stage = i;
  }
  return stage;
}

}  // namespace vokra
