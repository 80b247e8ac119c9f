#pragma once
// The badge's detail sheet: a frosted bottom sheet with rounded top corners over the wall, showing
// the picture at 92 in its tier's glow, name, tier and category, stars, the condition, the reward and
// the unlock time; for an unlocked badge the equip toggle and, for an administrator, the delete.

#include <functional>
#include <memory>

#include "app/api/vo/user_vo.h"
#include "app/theme/app_theme.h"

namespace vokra {

class GeneralDialog;

struct BadgeDetailActions {
  bool canDelete = false;
  std::function<void()> toggleEquip;  // run once the sheet has closed
  std::function<void()> remove;       // likewise
};

class BadgeDetailSheet {
 public:
  static constexpr double kPictureSize = 92;
  // Null, showing nothing, when there is no dialog host.
  static std::shared_ptr<GeneralDialog> show(const UserBadgeVo& badge, const AppThemeConfig& palette,
                                             BadgeDetailActions actions);
};

}  // namespace vokra
