#pragma once
// The badge wall: every earnable catalogue badge with the learner's row, progress towards the locked
// ones (from the user row as it was before the repair), sorted for the selected category; wearing a
// badge on the home page and, for administrators, deleting one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/user_vo.h"
#include "app/db/tables/progression.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class BadgeWallState {
 public:
  struct Deps {
    std::function<std::shared_ptr<User>()> currentUser;
    std::function<Task<void>()> healBadges;
    std::function<Task<std::vector<UserBadge>>(std::string userId)> readBadges;
    std::function<Task<bool>(std::string userId, std::string code, bool equip)> toggleEquip;
    std::function<Task<void>(std::string userId, std::string code)> deleteBadge;
    std::function<void(const std::string&)> toastSuccess;
    std::function<void(const std::string&)> toastError;
    std::function<void(const std::string&)> logInfo;
    std::function<void(const std::string&)> logError;
  };
  explicit BadgeWallState(Deps deps);
  ~BadgeWallState() { _lifetime.end(); }

  // The chips: key ("ALL", else a category) and title.
  struct Chip {
    std::string key, title;
  };
  static const std::vector<Chip>& chips();
  static constexpr const char* kAllKey = "ALL";

  // True until the first load ends; a reload keeps the wall on screen.
  bool loading() const { return _loading; }
  const std::vector<UserBadgeVo>& badges() const { return _badges; }
  int unlockedCount() const;
  int totalCount() const { return static_cast<int>(_badges.size()); }
  const std::string& selectedChip() const { return _selected; }
  void selectChip(std::string key);
  // The selected chip's badges in wall order: "ALL" keeps all, another key (upper-cased) the badges
  // whose category, upper-cased, is that key.
  std::vector<UserBadgeVo> visibleBadges() const;
  // Whether `a` goes before `b` on the wall (catalogue order breaks the remaining ties).
  static bool sortsBefore(const UserBadgeVo& a, const UserBadgeVo& b);
  bool isAdmin() const;
  // The detail sheet's unlock time: yyyy-MM-dd HH:mm:ss in local time.
  static std::string unlockTimeText(const DateTime& unlockedAt);

  Task<void> loadBadges();
  Task<void> toggleEquip(UserBadgeVo badge);  // by value: the entry may be replaced meanwhile
  Task<void> deleteBadge(UserBadgeVo badge);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void changed() { _changed.emit(); }
  Deps _d;
  bool _loading = true;
  std::vector<UserBadgeVo> _badges;
  std::string _selected = kAllKey;
  engine::Signal<> _changed;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
