#pragma once
// The app-wide appearance holder: the chosen theme style and font scale. Views listen to it and
// restyle when either changes. It does not store anything itself: the theme and font dialogs keep
// the choice in the local parameters table and the root view loads it at start.

#include <functional>

#include "app/theme/app_theme.h"
#include "app/model/font_scale.h"
#include "engine/observable.h"

namespace vokra {

class DarkMode {
 public:
  DarkMode() = default;
  DarkMode(const DarkMode&) = delete;
  DarkMode& operator=(const DarkMode&) = delete;

  // The holder the app's views read.
  static DarkMode& instance();

  AppThemeStyle themeStyle() const { return _themeStyle; }
  AppFontScale fontScale() const { return _fontScale; }
  // Twilight and midnight.
  bool isDarkMode() const;

  // Assign and notify only when the value changes.
  void setThemeStyle(AppThemeStyle style);
  void setFontScale(AppFontScale scale);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  AppThemeStyle _themeStyle = AppThemeStyle::emerald;
  AppFontScale _fontScale = AppFontScale::medium;
  engine::Signal<> _changed;
};

// The colours of the theme style in force.
inline AppThemeConfig currentPalette() { return AppThemeConfig::of(DarkMode::instance().themeStyle()); }

}  // namespace vokra
