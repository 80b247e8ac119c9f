/*
 * Turns a rise in the learner's count into a promotion or a star gain, pays the promotion and
 * celebrates it. checkProgress compares the level and stars of the old and new counts. While study
 * is active the celebration is parked in a pending slot; leaveStudy then schedules
 * celebratePending for after the next frame. The reward is paid at once in either case, so parking
 * delays just the display.
 */
#include "app/services/progression/level_service.h"

#include <string>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/progression/level_util.h"
#include "app/services/toast_util.h"
#include "app/util/logger.h"
#include "engine/binding.h"

namespace vokra {

namespace {

std::shared_ptr<LevelCelebrations>& celebrationsSlot() {
  static std::shared_ptr<LevelCelebrations> presenter;
  return presenter;
}

std::string levelLabel(const Level& l) { return "L" + std::to_string(l.index) + std::string(l.name); }

}  // namespace

LevelService::LevelService(Collaborators c) : _c(std::move(c)) {}

LevelService& LevelService::instance() {
  static LevelService service({.currentUser = [] { return Global::getLoggedInUser(); },
                               .ledger = &CurrencyLedger::instance(),
                               .afterNextFrame = [](std::function<void()> fn) {
                                 engine::Binding::ensureInitialized().addPostFrameCallback(std::move(fn));
                               }});
  return service;
}

void LevelService::installCelebrations(std::shared_ptr<LevelCelebrations> presenter) {
  celebrationsSlot() = std::move(presenter);
}

Task<std::optional<LevelAdvance>> LevelService::checkProgress(std::int64_t newCount, std::int64_t oldCount) {
  // An equal or falling count is no advance, so losing words never celebrates or pays.
  if (oldCount >= newCount) co_return std::nullopt;
  const Level& from = LevelUtil::levelOfCount(oldCount);
  const Level& to = LevelUtil::levelOfCount(newCount);
  if (from.index < to.index) {
    // Awaited before _studyActive is read, so if study ends during the payment the promotion is
    // shown directly instead of being parked after leaveStudy has run.
    const std::int64_t reward = co_await rewardPromotion(to);
    // The promotion replaces a star gain parked earlier, which belongs to a level now left behind.
    _pendingStarUp.reset();
    if (_studyActive) {
      _pendingPromotion = PendingPromotion{to.index, reward};
    } else {
      showPromotion(to, reward);
    }
    appLogger().i("🎉 段位晋升: " + levelLabel(from) + " → " + levelLabel(to));
    co_return LevelAdvance{};
  }
  const int before = LevelUtil::getStarsInLevel(to, oldCount);
  const int after = LevelUtil::getStarsInLevel(to, newCount);
  if (before >= after) co_return std::nullopt;
  const StarUp gain{to.index, after};
  if (_studyActive) {
    // A later gain overwrites the parked one, so several gains in one study session end in a
    // single toast with the latest stars.
    _pendingStarUp = gain;
  } else {
    showStarUp(gain);
  }
  appLogger().i("⭐ 段内升星: " + std::string(to.name) + " " + std::to_string(before) + "→" + std::to_string(after));
  co_return LevelAdvance{};
}

// Without a user nothing is paid and the celebration announces the level's reward; a level paid
// before announces nothing, so un-mastering and re-mastering a word cannot pay a level twice.
Task<std::int64_t> LevelService::rewardPromotion(const Level& level) {
  const std::int64_t amount = level.index * kRewardPerLevel;
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (!user || !_c.ledger) co_return amount;
  try {
    // The reason holds the level index and is what payOnce looks up; changing its format would let
    // levels already paid be paid again.
    const auto paid = co_await _c.ledger->payOnce(user->id, amount, "LevelUp:L" + std::to_string(level.index));
    co_return paid ? amount : 0;
  } catch (...) {
    appLogger().e("发放段位晋升奖励失败: " + engine::describeError(std::current_exception()));
  }
  co_return amount;
}

void LevelService::showPromotion(const Level& level, std::int64_t reward) {
  try {
    // The local shared_ptr keeps the presenter alive during the call, even if another one is
    // installed meanwhile. Exceptions stop here, so checkProgress still reports the advance.
    if (auto presenter = celebrationsSlot()) presenter->showPromotion(level, reward);
  } catch (...) {
    appLogger().e("展示段位晋升仪式失败: " + engine::describeError(std::current_exception()));
  }
}

void LevelService::showStarUp(const StarUp& starUp) {
  try {
    const Level& l = LevelUtil::getTitle(starUp.levelIndex);
    ToastUtil::success(std::string(l.emoji) + " " + std::string(l.name) + " 升为 " + LevelUtil::starsText(starUp.stars));
  } catch (...) {
    appLogger().e("展示段内升星提示失败: " + engine::describeError(std::current_exception()));
  }
}

void LevelService::enterStudy() { _studyActive = true; }

void LevelService::leaveStudy() {
  _studyActive = false;
  if (!_pendingPromotion && !_pendingStarUp) return;
  // The callback holds a bare this, so the service must outlive the next frame. Without
  // afterNextFrame the pending entries stay parked.
  if (_c.afterNextFrame) _c.afterNextFrame([this] { celebratePending(); });
}

void LevelService::celebratePending() {
  // Both slots are emptied before anything is shown, so a second callback finds nothing to repeat.
  // When both were filled the promotion wins and the star gain is dropped.
  const auto promotion = std::exchange(_pendingPromotion, std::nullopt);
  const auto starUp = std::exchange(_pendingStarUp, std::nullopt);
  if (promotion) {
    showPromotion(LevelUtil::getTitle(promotion->levelIndex), promotion->reward);
  } else if (starUp) {
    showStarUp(*starUp);
  }
}

}  // namespace vokra
