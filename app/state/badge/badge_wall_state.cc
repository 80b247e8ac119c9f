/*
 * Builds the badge wall from the catalogue and the user's stored rows, and carries out wearing and
 * deleting. loadBadges replaces the whole list, while the selected chip only filters and sorts a
 * copy on request. A successful toggle or delete ends in a reload instead of patching the entry in
 * place. The asynchronous operations take a lifetime token first and check it after waiting,
 * because the wall may be destroyed meanwhile.
 */
#include "app/state/badge/badge_wall_state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "app/db/dao/progression_daos.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/progression/badge_catalogue.h"
#include "app/services/progression/badge_service.h"
#include "app/services/toast_util.h"
#include "app/state/frame/frame_looks.h"
#include "app/util/logger.h"

namespace vokra {

namespace {

std::string upperKey(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so a negative char must be converted
  // first.
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

BadgeWallState::BadgeWallState(Deps deps) : _d(std::move(deps)) {}

const std::vector<BadgeWallState::Chip>& BadgeWallState::chips() {
  static const std::vector<Chip> all = {
      {kAllKey, "全部"}, {"HABIT", "恒心打卡"}, {"VOCAB", "博学词汇"}, {"MASTERY", "精进学霸"}, {"SOCIAL", "共鸣探索"}};
  return all;
}

int BadgeWallState::unlockedCount() const {
  return static_cast<int>(std::count_if(_badges.begin(), _badges.end(), [](const auto& b) { return b.isUnlocked; }));
}

void BadgeWallState::selectChip(std::string key) {
  if (key == _selected) return;
  _selected = std::move(key);
  changed();
}

// A missing user or an unset isAdmin counts as not being an administrator.
bool BadgeWallState::isAdmin() const {
  const auto user = _d.currentUser ? _d.currentUser() : nullptr;
  return user && user->isAdmin.value_or(false);
}

// Worn badges lead, then unlocked ones, by higher obtain count and then by newer unlock time.
// Locked badges go by progress: 3 of 7 (0.43) stands before 3 of 30 (0.10), and at equal progress
// the smaller target comes first.
bool BadgeWallState::sortsBefore(const UserBadgeVo& a, const UserBadgeVo& b) {
  if (a.isEquipped != b.isEquipped) return a.isEquipped;
  if (a.isUnlocked != b.isUnlocked) return a.isUnlocked;
  if (a.isUnlocked && b.isUnlocked) {
    if (a.obtainCount != b.obtainCount) return a.obtainCount > b.obtainCount;
    if (a.unlockedAt && b.unlockedAt) {
      if (*a.unlockedAt != *b.unlockedAt) return *a.unlockedAt > *b.unlockedAt;
      return false;  // equal unlock times: catalogue order
    }
  }
  if (std::abs(a.progressPercent - b.progressPercent) > 0.001) return a.progressPercent > b.progressPercent;
  return a.progressTarget < b.progressTarget;
}

std::vector<UserBadgeVo> BadgeWallState::visibleBadges() const {
  std::vector<UserBadgeVo> out;
  const std::string key = upperKey(_selected);
  for (const auto& b : _badges)
    if (key == kAllKey || upperKey(b.badge.category) == key) out.push_back(b);
  // A stable sort is needed to keep catalogue order among ties, since loadBadges fills the list in
  // that order.
  std::stable_sort(out.begin(), out.end(), sortsBefore);
  return out;
}

std::string BadgeWallState::unlockTimeText(const DateTime& unlockedAt) { return clockText(unlockedAt.toLocal()); }

Task<void> BadgeWallState::loadBadges() {
  auto alive = _lifetime.token();
  const auto user = _d.currentUser ? _d.currentUser() : nullptr;
  if (!user) {
    _badges.clear();
    _loading = false;
    changed();
    co_return;
  }
  const User before = *user;  // progress reads the row as it was before the repair
  std::string failure;
  std::vector<UserBadgeVo> list;
  try {
    // The repair runs before the rows are read, so that the rows it changes show in this same
    // load.
    co_await _d.healBadges();
    // _d belongs to the wall, so the token must be checked before the next call through it.
    if (!alive) co_return;
    std::map<std::string, UserBadge> held;
    // If a code occurs twice, emplace keeps the first row.
    for (auto& row : co_await _d.readBadges(before.id)) held.emplace(row.badgeCode, std::move(row));
    for (const auto* def : BadgeCatalogue::available()) {
      UserBadgeVo vo;
      vo.badge = BadgeCatalogue::toVo(*def);
      vo.badgeCode = std::string(def->code);
      vo.userId = before.id;
      vo.progressTarget = def->targetValue;
      if (auto it = held.find(vo.badgeCode); it != held.end()) {
        const UserBadge& r = it->second;
        vo.id = r.id;
        vo.obtainCount = r.obtainCount;
        vo.starLevel = r.starLevel;
        vo.unlockedAt = r.unlockedAt;
        vo.isEquipped = r.isEquipped;
        vo.isViewed = r.isViewed;
        vo.isUnlocked = true;
        // A held badge shows as complete whatever the user's counters say now.
        vo.progressCurrent = def->targetValue;
        vo.progressPercent = 1.0;
      } else {
        const std::string_view type = def->conditionType;
        vo.progressCurrent = type == "STREAK_DAYS"      ? before.continuousDakaDayCount
                             : type == "MASTERED_WORDS" ? before.masteredWordsCount
                                                        : 0;
        // The guard avoids dividing by a target of zero. A streak of 3 with target 7 gives 0.43,
        // and 40 with target 30 is capped at 1.0 although the badge is still shown as locked.
        vo.progressPercent = def->targetValue < 1
                                 ? 0.0
                                 : std::clamp(static_cast<double>(vo.progressCurrent) / def->targetValue, 0.0, 1.0);
      }
      list.push_back(std::move(vo));
    }
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!alive) co_return;
  // The new list is swapped in only after full success. A failure keeps the previous badges, and
  // loading ends either way.
  if (failure.empty()) {
    _badges = std::move(list);
  } else if (_d.logError) {
    _d.logError("加载本地勋章失败: " + failure);
  }
  _loading = false;
  changed();
}

Task<void> BadgeWallState::toggleEquip(UserBadgeVo badge) {
  auto alive = _lifetime.token();
  const auto user = _d.currentUser ? _d.currentUser() : nullptr;
  if (!user) co_return;
  const bool equip = !badge.isEquipped;
  bool done = false;
  bool failed = false;
  try {
    done = co_await _d.toggleEquip(user->id, badge.badgeCode, equip);
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    if (_d.toastError) _d.toastError("操作失败");
    co_return;
  }
  // The call can decline without throwing; then there is neither a toast nor a reload.
  if (!done) co_return;
  if (_d.toastSuccess) _d.toastSuccess(equip ? "已置顶佩戴该勋章" : "已取消佩戴");
  co_await loadBadges();
}

Task<void> BadgeWallState::deleteBadge(UserBadgeVo badge) {
  auto alive = _lifetime.token();
  const auto user = _d.currentUser ? _d.currentUser() : nullptr;
  // On this wall a locked badge is one without a stored row, so there is nothing to delete.
  if (!user || !isAdmin() || !badge.isUnlocked) co_return;
  std::string failure;
  try {
    co_await _d.deleteBadge(user->id, badge.badgeCode);
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!alive) co_return;
  // A failed delete is not reported as done; the wall stays as it is.
  if (!failure.empty()) {
    if (_d.logError) _d.logError("删除勋章失败: " + badge.badgeCode + ", " + failure);
    co_return;
  }
  if (_d.logInfo) _d.logInfo("管理员删除勋章: " + badge.badgeCode);
  if (_d.toastSuccess) _d.toastSuccess("已删除勋章: " + badge.badgeCode);
  co_await loadBadges();
}

}  // namespace vokra
