#pragma once
// The chooser's one stylesheet: every row, tab and capsule carries classes ("sb-…") instead of a
// provider of its own, so a keystroke that shows other rows costs no CSS parsing and no per-widget
// cascade. Installed on the screen once; reloaded only when the accent colour changes.

#include "app/theme/app_theme.h"

namespace vokra {

void useSelectBookStylesheet(const AppThemeConfig& palette);

}  // namespace vokra
