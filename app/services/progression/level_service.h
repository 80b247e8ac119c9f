#pragma once
// Turns a rise of the learner's mastered-word count into progression: crossing into a higher level
// pays the level's reward once per learner and opens the level-up celebration; more stars inside the
// level show a short toast. While a study session runs both wait, and leaving it shows at most one,
// the promotion first, after the next frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/async/task.h"

namespace vokra {

class CurrencyLedger;
struct Level;
struct User;

// The level-up celebration as the UI shows it; installed by the UI at start-up. `reward` is 0 when
// nothing was paid for this level now (it was paid before).
class LevelCelebrations {
 public:
  virtual ~LevelCelebrations() = default;
  virtual void showPromotion(const Level& level, std::int64_t reward) = 0;
};

// The result of a check that raised the level or the stars; it carries nothing.
struct LevelAdvance {};

class LevelService {
 public:
  struct Collaborators {
    std::function<std::shared_ptr<User>()> currentUser;
    CurrencyLedger* ledger = nullptr;
    // Runs the function once after the next frame, asking for one.
    std::function<void(std::function<void()>)> afterNextFrame;
  };
  explicit LevelService(Collaborators c);

  // The process's service: the session's cached user, the shared ledger, the engine's frames.
  static LevelService& instance();
  // The celebration presenter of every service; null removes it (promotions are then not shown).
  static void installCelebrations(std::shared_ptr<LevelCelebrations> presenter);

  Task<std::optional<LevelAdvance>> checkProgress(std::int64_t newCount, std::int64_t oldCount);
  void enterStudy();
  void leaveStudy();
  bool studyActive() const { return _studyActive; }

  static constexpr std::int64_t kRewardPerLevel = 30;

 private:
  struct StarUp {
    int levelIndex = 0;
    int stars = 0;
  };
  Task<std::int64_t> rewardPromotion(const Level& level);
  void showPromotion(const Level& level, std::int64_t reward);
  void showStarUp(const StarUp& starUp);
  void celebratePending();

  Collaborators _c;
  bool _studyActive = false;
  struct PendingPromotion {
    int levelIndex = 0;
    std::int64_t reward = 0;
  };
  std::optional<PendingPromotion> _pendingPromotion;
  std::optional<StarUp> _pendingStarUp;
};

}  // namespace vokra
