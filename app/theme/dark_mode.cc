/*
 * Holds the process-wide appearance and notifies listeners after the new value is stored, so a
 * listener reading it back sees the change.
 */
#include "app/theme/dark_mode.h"

namespace vokra {

DarkMode& DarkMode::instance() {
  static DarkMode holder;
  return holder;
}

bool DarkMode::isDarkMode() const {
  // Must agree with the isDark flags in the palette table.
  return _themeStyle == AppThemeStyle::midnight || _themeStyle == AppThemeStyle::twilight;
}

void DarkMode::setThemeStyle(AppThemeStyle style) {
  if (style == _themeStyle) return;
  _themeStyle = style;
  _changed.emit();
}

void DarkMode::setFontScale(AppFontScale scale) {
  if (scale == _fontScale) return;
  _fontScale = scale;
  _changed.emit();
}

}  // namespace vokra
