/*
 * Turns design pixel sizes into drawn ones through textPx(), which asks for a freshly composed
 * scaler on each call, so no result here follows a later change by itself.
 */
#include "app/theme/ui/text_size.h"

#include <glib.h>
#include <pango/pango.h>

#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/theme/ui/theme_css_gtk.h"

namespace vokra {

namespace {
// Locale-free, two decimals at most ("16.1", "14").
std::string decimal(double v) {
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  // CSS needs a dot even under a comma locale. Four significant digits also cap the result:
  // 123.456 becomes "123.5".
  return g_ascii_formatd(buf, sizeof buf, "%.4g", std::round(v * 100) / 100);
}
}  // namespace

std::shared_ptr<const TextScaler> currentTextScaler() {
  return AppFontScale::compose(std::make_shared<LinearTextScaler>(desktopTextScaleFactor()),
                               DarkMode::instance().fontScale());
}

double textPx(double designPx) { return currentTextScaler()->scale(designPx); }

std::string fontSizeCss(double designPx) { return "font-size: " + decimal(textPx(designPx)) + "px;"; }

std::string markupPx(double designPx) { return decimal(textPx(designPx)) + "px"; }

// At a scale of 1.15, 14 gives 16.1 pixels, and 16.1 × 1024 rounds to 16486.
int pangoPx(double designPx) { return static_cast<int>(std::lround(textPx(designPx) * PANGO_SCALE)); }

}  // namespace vokra
