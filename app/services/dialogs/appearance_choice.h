#pragma once
// The theme and font-size pickers' logic: a choice takes effect at once through DarkMode and is
// stored in the local parameters without waiting; and how each tile looks for the current choice.

#include <functional>
#include <memory>

#include "app/model/font_scale.h"
#include "app/model/theme_style.h"
#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "engine/async/task.h"

namespace vokra {

// The barrier of the shared picker dialogs: black, darker on the dark styles.
double pickerBarrierOpacity(AppThemeStyle style);

class AppearanceChoice {
 public:
  using StyleSaver = std::function<Task<void>(AppThemeStyle)>;
  using ScaleSaver = std::function<Task<void>(AppFontScale)>;

  // Savers on the shared database's local parameters.
  explicit AppearanceChoice(DarkMode& holder);
  AppearanceChoice(DarkMode& holder, StyleSaver saveStyle, ScaleSaver saveScale);

  const DarkMode& holder() const { return _holder; }
  // Applies the style (no notification when it is current) and starts storing it, also when unchanged.
  void chooseStyle(AppThemeStyle style);
  void chooseScale(AppFontScale scale);

 private:
  DarkMode& _holder;
  StyleSaver _saveStyle;
  ScaleSaver _saveScale;
};

struct TileLook {
  bool selected = false;
  Color fill;
  Color border;
  double borderWidth = 1;
  Color icon;   // theme tiles
  Color label;
  bool labelBold = false;
  double labelSize = 0;  // font tiles
};

// A theme tile: the current style's tile in its own colours, the others plain in the current palette.
TileLook themeTileLook(AppThemeStyle tile, AppThemeStyle current);
// A font tile: the current scale's in the current primary colour; the label sized 16 × the tile's factor.
TileLook fontTileLook(AppFontScale tile, AppFontScale currentScale, AppThemeStyle currentStyle);

}  // namespace vokra
