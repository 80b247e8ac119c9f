#pragma once
// The chooser's one stylesheet: every row, tab and capsule carries classes ("sb-…") instead of a
// provider of its own, so a keystroke that shows other rows costs no CSS parsing and no per-widget
// cascade. Installed on the screen once; reloaded when the style changes the accent colour.

#include "app/theme/app_theme.h"

namespace vokra {

void useSelectBookStylesheet();

}  // namespace vokra
