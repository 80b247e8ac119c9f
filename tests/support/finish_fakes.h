/*
 * Builds the callbacks that a FinishPageState works through, all backed by one FinishFakes object.
 * A test sets the result fields, hands over what collaborators() returns, and reads `calls` to see
 * which calls came, with which arguments and in what order. Most callbacks hold a pointer to the
 * object, so it must outlive them and stay where it is; a field changed later still counts for the
 * next call. Plain lookups such as the user, the clock, the batch size and the pet's stage tables
 * leave no entry in `calls`.
 */
#pragma once
// Recording fakes of everything the finish screen's state calls: each call is noted in `calls`,
// each result comes from a field the test sets.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/tables/users.h"
#include "app/util/completion.h"
#include "app/state/finish/finish_page_state.h"
#include "app/util/app_clock.h"

namespace vokra::test {

class FinishFakes {
 public:
  // The id matches the owner of `pet` below. With cowDung at 2, feedPet succeeds twice and then
  // has nothing left to spend.
  static std::shared_ptr<User> makeUser(bool admin = false) {
    auto u = std::make_shared<User>();
    u->id = "u1";
    u->userName = "learner1";
    u->isAdmin = admin;
    u->continuousDakaDayCount = 5;
    u->cowDung = 2;
    return u;
  }

  // Every collaborator records its call; results come from the fields below.
  FinishPageState::Collaborators collaborators() {
    FinishPageState::Collaborators c;
    // Hands out the shared object itself, so a feeding that lowers cowDung shows at the next look,
    // and a test that resets `user` plays the logged-out case.
    c.currentUser = [this] { return user; };
    c.hasDakaToday = [this](std::string id) -> Task<Result<bool>> {
      calls.push_back("hasDakaToday " + id);
      co_return hasDaka;
    };
    c.todayLearningWords = [this](std::string id) -> Task<std::vector<LearningWord>> {
      calls.push_back("todayLearningWords " + id);
      co_return plan;
    };
    c.saveDakaRecord = [this]() -> Task<Result<int>> {
      calls.push_back("saveDakaRecord");
      // The call is noted before the wait, so a test can see that the save has begun while the
      // gate holds it. `saved` is read only afterwards and may still be set in the meantime.
      if (saveGate) co_await saveGate->wait();
      co_return saved;
    };
    c.reloadUser = [this]() -> Task<Result<UserVo>> {
      calls.push_back("reloadUser");
      if (!user) co_return Result<UserVo>("401", "用户未登录", false);
      UserVo vo = UserVo::withId(user->id);
      // A streak of 6 against the 5 of makeUser lets a test tell the reloaded value from the old
      // one; `user` itself is left unchanged.
      vo.continuousDakaDayCount = 6;
      co_return Result<UserVo>("SUCCESS", "获取成功", true, vo);
    };
    c.setLoggedInUser = [this](std::string id) -> Task<void> {
      calls.push_back("setLoggedInUser " + id);
      co_return;
    };
    c.scheduleDailyReminder = [this]() -> Task<void> {
      calls.push_back("scheduleDailyReminder");
      if (reminderThrows) throw std::runtime_error("no notification service");
      co_return;
    };
    c.throwDice = [this]() -> Task<Result<int>> {
      calls.push_back("throwDice");
      co_return dice;
    };
    c.trackFinishDaka = [this](std::int64_t roll, std::int64_t days) {
      calls.push_back("trackFinishDaka " + std::to_string(roll) + " " + std::to_string(days));
    };
    c.prepareExtraStudy = [this]() -> Task<Result<std::int64_t>> {
      calls.push_back("prepareExtraStudy");
      if (extraGate) co_await extraGate->wait();
      co_return extra;
    };
    c.batchSize = [] { return std::int64_t{12}; };
    c.writePref = [this](std::string key, std::string value) -> Task<bool> {
      calls.push_back("writePref " + key + " " + value);
      co_return true;
    };
    // Differs from the 3 that `dice` holds by default, so a simulated roll can be told from a
    // thrown one.
    c.simulatedRoll = [] { return 4; };
    c.now = [] { return AppClock::now(); };
    c.checkStreakDays = [this](bool celebrate) -> Task<void> {
      calls.push_back(std::string("checkStreakDays ") + (celebrate ? "celebrate" : "quiet"));
      co_return;
    };
    c.checkStudyTimeBadge = [this]() -> Task<void> {
      calls.push_back("checkStudyTimeBadge");
      co_return;
    };
    c.checkStudyPerformance = [this]() -> Task<void> {
      calls.push_back("checkStudyPerformance");
      co_return;
    };
    c.loadPetState = [this](std::string id) -> Task<UserPetState> {
      calls.push_back("loadPetState " + id);
      if (petLoadThrows) throw std::runtime_error("pet table missing");
      co_return pet;
    };
    c.feedPet = [this]() -> Task<std::optional<PetFeeding>> {
      calls.push_back("feedPet");
      if (feedThrows) throw std::runtime_error("disk full");
      // Without a user or anything to spend, neither the user nor the pet changes.
      if (!user || user->cowDung <= 0) co_return std::nullopt;
      user->cowDung -= 1;
      PetFeeding f;
      f.state = pet;
      f.state.totalFeedings += 1;
      f.state.stageIndex = petStageIndex(f.state.totalFeedings);
      // The new stage is compared while `pet` still holds the old one; storing the new state first
      // would hide every level-up.
      f.leveledUp = f.state.stageIndex > pet.stageIndex;
      pet = f.state;
      co_return f;
    };
    // The first threshold above the total decides: 0 feedings leave 8 to go, 8 leave 30 - 8 = 22,
    // and from 140 on there is no next stage.
    c.feedingsToNextStage = [](std::int64_t total) -> std::optional<std::int64_t> {
      for (std::int64_t t : {8, 30, 70, 140})
        if (t > total) return t - total;
      return std::nullopt;
    };
    // `i` must lie in 0 to 4: there are five names, one more than the four thresholds above.
    c.petStageName = [](int i) {
      static const char* names[] = {"嘟芽", "幼兽", "灵兽", "守护兽", "记忆巨兽"};
      return std::string(names[i]);
    };
    c.hasAnsweredChallengeToday = [this] { return challengeAnswered; };
    return c;
  }

  std::shared_ptr<User> user = makeUser();
  Result<bool> hasDaka{"SUCCESS", "获取成功", true, false};
  std::vector<LearningWord> plan;
  Result<int> saved{"SUCCESS", "保存成功", true, 1};
  Result<int> dice{"SUCCESS", "保存成功", true, 3};
  Result<std::int64_t> extra{"SUCCESS", "已追加 12 个单词", true, 12};
  // Empty gates let the calls run through; a test puts a Completion here to hold one in progress
  // and completes it to let the call go on.
  std::optional<Completion<bool>> saveGate;
  std::optional<Completion<bool>> extraGate;
  bool reminderThrows = false;
  bool petLoadThrows = false;
  bool feedThrows = false;
  bool challengeAnswered = false;
  UserPetState pet{.id = "p1", .userId = "u1", .stageIndex = 0, .totalFeedings = 0, .form = "neutral"};
  std::vector<std::string> calls;
};

}  // namespace vokra::test
