#pragma once
// The toolkit theme of a style as GTK CSS text. Pure text generation, so it is tested without a
// display; app/theme/ui/theme_css_gtk.h installs it.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme/app_theme.h"
#include "app/model/font_scale.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class DarkMode;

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

  // The CSS of `style` with `fontSizePx` as the base text size; the few rules with a text size of
  // their own scale it by `textScale` (the text scaler's overall factor).
  static std::string getThemeCss(AppThemeStyle style, double fontSizePx, double textScale = 1.0);

  // The colours behind the gradient app bar: the holder's palette (primary, deep primary) when there
  // is a holder to read, else the fixed green pair 0xFF18BA7C, 0xFF109E69.
  static std::array<Color, 2> gradientAppBarColors(const DarkMode* holder);
  static constexpr std::array<Color, 2> kFallbackAppBarGradient{Color(0xFF18BA7C), Color(0xFF109E69)};

  // A bold centred title over that gradient (top left to bottom right), transparent and flat, with the
  // given leading control and actions; a managed widget. Built by the UI floor
  // (app/theme/ui/gradient_app_bar_gtk.cc), so only GTK code calls it.
  static Gtk::Widget* createGradientAppBar(const std::string& title, const DarkMode* holder = nullptr,
                                           std::vector<Gtk::Widget*> actions = {}, Gtk::Widget* leading = nullptr);
};

// The families of the app's text, most wanted first.
inline constexpr std::array<std::string_view, 9> kAppFontFamilies{
    "NotoSansSC",   "PingFang SC",      "Hiragino Sans GB",   "Microsoft YaHei", "Roboto",
    "Noto Sans SC", "Noto Sans CJK SC", "Source Han Sans SC", "sans-serif"};
// Those families as a CSS font-family value, and as a text library family list ("A,B,...").
std::string appFontFamiliesCss();
std::string appFontFamiliesList();

// "#rrggbb" for an opaque colour, "rgba(r,g,b,a)" otherwise.
std::string cssColor(Color c);

}  // namespace vokra
