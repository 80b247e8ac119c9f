#pragma once
// What a view reads of the theme: the holder's style and palette, and the card colours for its own
// size (narrow or wide).

#include <vector>

#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/theme/page_vibrancy.h"

namespace vokra {

class AppThemeContext {
 public:
  // `width` and `height`: the screen (or window) the view is on.
  AppThemeContext(const DarkMode& holder, double width, double height)
      : _style(holder.themeStyle()), _config(AppThemeConfig::of(_style)), _narrow(isNarrowLayout(width, height)) {}

  AppThemeStyle themeStyle() const { return _style; }
  const AppThemeConfig& themeConfig() const { return _config; }
  Color primaryColor() const { return _config.primary; }
  Color textPrimary() const { return _config.textPrimary; }
  Color textSecondary() const { return _config.textSecondary; }
  Color textMuted() const { return _config.textMuted; }
  Color textNeutral() const { return _config.textNeutral(); }
  Color cardBorder() const { return _config.cardBorder; }
  Color subtleBg() const { return _config.subtleBg; }
  const std::vector<BoxShadow>& cardShadows() const { return _config.cardShadows; }
  bool isDarkMode() const { return _config.isDark; }
  std::array<Color, 2> appBarGradient() const { return _config.appBarGradient(); }
  bool isNarrow() const { return _narrow; }

  Color cardBg() const { return pageCardBg(PageVibrancyConfig::defaults()); }
  BoxShadow cardShadow() const { return PageVibrancyConfig::defaults().cardShadow(_config, _narrow); }
  Color pageCardBg(const PageVibrancyConfig& config) const { return config.cardColor(_config, _narrow); }
  BoxShadow pageCardShadow() const { return PageVibrancyConfig::pageCard().cardShadow(_config, _narrow); }

 private:
  AppThemeStyle _style;
  AppThemeConfig _config;
  bool _narrow;
};

}  // namespace vokra
