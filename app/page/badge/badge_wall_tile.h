#pragma once
// One badge on the wall: "佩戴中" and the tier chip, the picture at 68, the name, then the stars, "已点亮"
// or the progress. A tap opens the detail sheet. The tile redraws only when what it shows changed.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "app/api/vo/user_vo.h"
#include "app/theme/app_theme.h"

namespace vokra {

class BadgeWallTile : public Gtk::EventBox {
 public:
  static constexpr double kPictureSize = 68;

  BadgeWallTile(std::string code, std::function<void()> onTap);

  // Shows the entry; false when it was shown so already.
  bool present(const UserBadgeVo& badge, const AppThemeConfig& palette, Color cardFill);
  const std::string& code() const { return _code; }
  int builds() const { return _builds; }

 private:
  using Shown = std::tuple<bool, bool, std::int64_t, std::int64_t, std::int64_t, std::int64_t, double, std::uint32_t>;
  void build(const UserBadgeVo& badge, const AppThemeConfig& palette, Color cardFill);

  std::string _code;
  Gtk::Box _frame{Gtk::ORIENTATION_VERTICAL, 4};
  std::optional<Shown> _shown;
  int _builds = 0;
};

}  // namespace vokra
