#pragma once
// What the finish screen uses of the progression layer: the badge checks, the guardian pet and the
// daily feature challenge. Each owner installs its part at start-up; a part left empty is skipped
// (no badge check runs, no pet card shows, the challenge counts as unanswered).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/db/tables/progression.h"
#include "engine/async/task.h"

namespace vokra {

// One feeding of the guardian pet.
struct PetFeeding {
  bool leveledUp = false;
  UserPetState state;
};

struct FinishHooks {
  // The three badge checks, each awaited in turn; their awards are the badges' own business.
  static inline std::function<Task<void>(bool celebrate)> checkStreakDays;
  static inline std::function<Task<void>()> checkStudyTimeBadge;
  static inline std::function<Task<void>()> checkStudyPerformance;

  // The learner's pet progress (a fresh unsaved state before the first feeding).
  static inline std::function<Task<UserPetState>(std::string userId)> loadPetState;
  // Spends one 智慧果 of the logged-in user; none when there is nothing to spend.
  static inline std::function<Task<std::optional<PetFeeding>>()> feedPet;
  // Feedings still missing to the next stage; none at the last stage.
  static inline std::function<std::optional<std::int64_t>(std::int64_t totalFeedings)> feedingsToNextStage;
  static inline std::function<std::string(int stageIndex)> petStageName;

  static inline std::function<bool()> hasAnsweredChallengeToday;
};

}  // namespace vokra
