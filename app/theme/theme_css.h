#pragma once
// The toolkit theme of a style as GTK CSS text. Pure text generation, so it is tested without a
// display; app/theme/ui/theme_css_gtk.h installs it.

#include <memory>
#include <string>

#include "app/theme/app_theme.h"
#include "app/model/font_scale.h"

namespace vokra {

class AppTheme {
 public:
  // Surface of the colour scheme: white on light palettes, 0xFF14201D on dark ones.
  static Color surface(const AppThemeConfig& palette);
  // The solid base of every window, under the page background view and for dialogs and popovers
  // that have none: the palette's faint tint over the surface.
  static Color windowBackground(const AppThemeConfig& palette);

  // The text size in pixels: a desktop font size in points, scaled by the desktop's text-scaling
  // factor and the chosen font scale.
  static double fontSizePx(double basePoints, std::shared_ptr<const TextScaler> desktop, AppFontScale scale);

  // The CSS of `style` with `fontSizePx` as the base text size.
  static std::string getThemeCss(AppThemeStyle style, double fontSizePx);
};

// "#rrggbb" for an opaque colour, "rgba(r,g,b,a)" otherwise.
std::string cssColor(Color c);

}  // namespace vokra
