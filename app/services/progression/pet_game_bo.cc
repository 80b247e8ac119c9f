/*
 * Feeds the pet by exchanging one unit of the user's cowDung balance for one more feeding, and
 * derives the growth stage from the feeding total. feed() checks the cached user, repeats the
 * check on the stored row inside a transaction, then pays and saves there. Afterwards it reloads
 * the cached user whatever the outcome. The stage helpers are pure functions over the `stages`
 * table and depend on its ascending thresholds.
 */
#include "app/services/progression/pet_game_bo.h"

#include "app/db/dao/progression_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/progression/currency_ledger.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "engine/async/task.h"

namespace vokra {

PetGameBo::PetGameBo()
    : PetGameBo(Collaborators{.currentUser = [] { return Global::getLoggedInUser(); },
                              .database = [] { return MyDatabase::instance(); },
                              .ledger = &CurrencyLedger::instance(),
                              .reloadUser = []() -> Task<void> { co_await Global::loadUserFromDb(); }}) {}

PetGameBo::PetGameBo(Collaborators c) : _c(std::move(c)) {}

void PetGameBo::installHooks() {
  FinishHooks::loadPetState = [](std::string userId) -> Task<UserPetState> {
    // The object is a local of the coroutine, so it lives in the frame until the awaited call has
    // finished.
    PetGameBo bo;
    co_return co_await bo.loadState(std::move(userId));
  };
  FinishHooks::feedPet = []() -> Task<std::optional<PetFeeding>> {
    PetGameBo bo;
    co_return co_await bo.feed();
  };
  FinishHooks::feedingsToNextStage = [](std::int64_t total) { return feedingsToNextStage(total); };
  FinishHooks::petStageName = [](int stageIndex) { return stageName(stageIndex); };
}

Task<UserPetState> PetGameBo::loadState(std::string userId) {
  auto db = _c.database();
  if (auto stored = co_await db->dao<UserPetStatesDao>().getEntity(userId)) co_return std::move(*stored);
  const DateTime now = AppClock::now();
  // Nothing is saved here, so until the first feeding stores a row, each call returns a pet with a
  // different id.
  co_return UserPetState{.id = newUuid(),
                         .userId = std::move(userId),
                         .stageIndex = 0,
                         .totalFeedings = 0,
                         .form = "neutral",
                         .createTime = now,
                         .updateTime = now};
}

Task<std::optional<PetFeeding>> PetGameBo::feed() {
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  // A cheap exit that avoids opening a transaction when the cached balance is already empty.
  if (!user || user->cowDung <= 0) co_return std::nullopt;
  auto db = _c.database();
  std::optional<PetFeeding> fed;
  std::exception_ptr error;
  try {
    fed = co_await db->transaction([&]() -> Task<std::optional<PetFeeding>> {
      co_await db->connection();
      // The cached balance may lag the stored one; the stored one pays.
      const auto stored = co_await db->dao<UsersDao>().getUserById(user->id);
      if (!stored || stored->cowDung <= 0) co_return std::nullopt;
      const UserPetState before = co_await loadState(user->id);
      const std::int64_t total = before.totalFeedings + 1;
      UserPetState after = before;
      // The stage is recomputed from the total rather than incremented, so it follows the
      // thresholds: a total going from 7 to 8 moves stage 0 to 1 and sets leveledUp.
      after.stageIndex = stageOf(total);
      after.totalFeedings = total;
      after.updateTime = AppClock::now();
      co_await _c.ledger->pay(user->id, -1, kFeedReason);
      co_await db->dao<UserPetStatesDao>().saveEntity(after, true);
      // Braced initialisers run in order, so the comparison reads `after` before it is moved from.
      co_return PetFeeding{.leveledUp = before.stageIndex < after.stageIndex, .state = std::move(after)};
    });
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the error is kept here, the reload
    // runs, and the error is rethrown afterwards.
    error = std::current_exception();
  }
  // Also after a failure: the user save inside the rolled-back transaction already replaced the
  // cached user.
  if (_c.reloadUser) co_await _c.reloadUser();
  if (error) std::rethrow_exception(error);
  co_return fed;
}

int PetGameBo::stageOf(std::int64_t totalFeedings) {
  int stage = 0;
  // Keeps the last match, which is the highest stage only while thresholds ascend: 35 passes 0, 8
  // and 30 and gives stage 2.
  for (int i = 0; i < static_cast<int>(stages.size()); ++i)
    if (stages[i].threshold <= totalFeedings) stage = i;
  return stage;
}

std::optional<std::int64_t> PetGameBo::feedingsToNextStage(std::int64_t totalFeedings) {
  // The strict comparison skips a threshold that was just reached: a total of 8 counts towards 30
  // and returns 22.
  for (const PetStage& s : stages)
    if (s.threshold > totalFeedings) return s.threshold - totalFeedings;
  return std::nullopt;
}

std::string PetGameBo::stageName(int stageIndex) {
  if (stageIndex < 0 || stageIndex >= static_cast<int>(stages.size())) return {};
  return stages[stageIndex].name;
}

}  // namespace vokra
