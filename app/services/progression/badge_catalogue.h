#pragma once
// The sixteen catalogue badges, in the order every badge operation walks them. The four SOCIAL rows
// are not available: nothing grants, lists or evaluates them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/user_vo.h"

namespace vokra {

struct BadgeDefinition {
  std::string_view code, name, category, tier;
  bool isStackable = false;
  std::string_view conditionType;
  std::int64_t targetValue = 0;
  std::int64_t rewardBubbles = 0;
  std::string_view description;
  bool isAvailable = true;
};

class BadgeCatalogue {
 public:
  static const std::vector<BadgeDefinition>& all();
  // The catalogue row of a code; null for an unknown one.
  static const BadgeDefinition* find(std::string_view code);
  // The earnable rows, in catalogue order.
  static std::vector<const BadgeDefinition*> available();
  // The row as the screens and the server know it (no id, icon or display order).
  static BadgeVo toVo(const BadgeDefinition& row);
};

}  // namespace vokra
