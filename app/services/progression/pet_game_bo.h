#pragma once
// The guardian pet's progress: its stored state, feeding it one 智慧果 at a time, and its five growth
// stages. It holds no state of its own and is made where it is used.
//
// A feeding is one transaction: the fruit paid through the currency ledger (ledger row and balance),
// the pet state and their change-log entries. A failure keeps none of them, so no fruit is spent
// without a feeding.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/db/tables/progression.h"
#include "app/services/progression/finish_hooks.h"
#include "engine/async/task.h"

namespace vokra {

class CurrencyLedger;
class MyDatabase;
struct User;

struct PetStage {
  const char* asset;
  const char* name;
  std::int64_t threshold;  // the total feedings at which the stage begins
};

class PetGameBo {
 public:
  static constexpr const char* kFeedReason = "feed guardian";
  static constexpr std::array<PetStage, 5> stages = {{
      {"stage1_duya_嘟芽", "嘟芽", 0},
      {"stage2_youshou_幼兽", "幼兽", 8},
      {"stage3_lingshou_灵兽", "灵兽", 30},
      {"stage4_shouhushou_守护兽", "守护兽", 70},
      {"stage5_jiyijushou_记忆巨兽", "记忆巨兽", 140},
  }};

  struct Collaborators {
    std::function<std::shared_ptr<User>()> currentUser;
    std::function<std::shared_ptr<MyDatabase>()> database;
    CurrencyLedger* ledger = nullptr;
    // Makes the stored row the cached current user again.
    std::function<Task<void>()> reloadUser;
  };
  // Over the session's cached user, the shared database and ledger.
  PetGameBo();
  explicit PetGameBo(Collaborators c);

  // Installs the finish screen's pet entries, each call on a new object.
  static void installHooks();

  // The stored row, else a new unsaved stage-0 pet.
  Task<UserPetState> loadState(std::string userId);
  // One feeding of the current user's pet; none, and nothing written, without a user or a fruit.
  Task<std::optional<PetFeeding>> feed();

  // The highest stage whose threshold `totalFeedings` reaches.
  static int stageOf(std::int64_t totalFeedings);
  // Feedings still missing to the next stage; none at the last one.
  static std::optional<std::int64_t> feedingsToNextStage(std::int64_t totalFeedings);
  // The stage's name; empty outside the table.
  static std::string stageName(int stageIndex);

 private:
  Collaborators _c;
};

}  // namespace vokra
