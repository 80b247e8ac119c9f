#pragma once
// The admin console's menu: its 25 cards in order, the icon names, the unread badge text and the
// responsive grid, all pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

enum class AdminCardKind {
  openPage,     // pushes the screen `target` names in the AdminScreens registry, as a routeless page
  openRoute,    // pushes the route `target`
  inPlace,      // runs an action of the console
  placeholder,  // announces a feature that is not there yet
};

struct AdminCard {
  std::string_view title;
  std::string_view icon;  // the Material icon name
  std::uint32_t accent;   // 0xAARRGGBB of the icon
  AdminCardKind kind;
  std::string_view target;  // screen name or route path; empty for the other kinds
  bool hasBadge = false;    // the support desk's unread count
};

const std::vector<AdminCard>& adminMenuCards();

// The GTK symbolic icon standing in for a Material icon name; a generic one for names not in the table.
std::string_view gtkIconForMaterial(std::string_view material);

// "1" … "99", "99+" from 100; none at 0 or below.
std::optional<std::string> adminBadgeText(std::int64_t count);

struct AdminGridLayout {
  int columns = 1;
  int rows = 0;
  double gridWidth = 0;  // the margins included
  double left = 0;       // of the grid within the available width
  double tileWidth = 0;
  double tileHeight = 0;
  double height = 0;  // the margins included
};

inline constexpr double kAdminGridGap = 12;
inline constexpr double kAdminGridMargin = 12;
inline constexpr double kAdminTileAspect = 1.05;  // width over height
inline constexpr double kAdminWideWidth = 900;

// From 900 wide the grid is centred, at most 780 wide, with tiles up to 180; below it takes the whole
// width with tiles up to 160. The fewest columns that keep every tile within its cap.
AdminGridLayout adminGridLayout(double availableWidth, int tileCount);

}  // namespace vokra
