#pragma once
// The celebration of one badge grant: a dark card in the tier's colour with the badge, its name,
// tier and category, stars for a stackable badge, the description, the reward of one grant and the
// ways on: "炫耀一下" (the badge poster) or "开心收下".

#include <functional>
#include <memory>

#include "app/api/vo/user_vo.h"
#include "app/services/progression/badge_service.h"

namespace vokra {

class GeneralDialog;

class BadgeAwardDialog {
 public:
  // Opens over the root view; null, showing nothing, when there is none. A tap outside closes it;
  // each call opens its own, the last on top.
  // The poster names `learner`'s row as it is when the poster opens.
  static std::shared_ptr<GeneralDialog> show(const UserBadgeVo& userBadge,
                                             std::function<std::shared_ptr<User>()> learner = {});
};

// The badge service's celebrations on screen; each dialog keeps itself until it closes.
class BadgeCelebrationsGtk : public BadgeCelebrations {
 public:
  explicit BadgeCelebrationsGtk(std::function<std::shared_ptr<User>()> currentUser)
      : _currentUser(std::move(currentUser)) {}
  void showAward(const UserBadgeVo& userBadge) override;

 private:
  std::function<std::shared_ptr<User>()> _currentUser;
};

}  // namespace vokra
