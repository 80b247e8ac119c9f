/*
 * Turns the theme's palette into the chooser's CSS text and installs it as one themed stylesheet.
 * useSelectBookStylesheet() hands over the text-building function rather than finished text, so
 * the same function can run again with another palette. The accent and a faint tint of it come
 * from the palette, while the greys and the white are fixed.
 */
#include "app/page/select_book/select_book_style.h"

#include <gtkmm.h>

#include <string>

#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/look_follower.h"

namespace vokra {

namespace {

std::string selectBookCss(const AppThemeConfig& palette) {
  // Keeps the accent's red, green and blue and replaces its alpha with 0x1A, which is 26 of 255 or
  // about a tenth: 0xFF336699 becomes 0x1A336699. Only the background of a chosen row uses it.
  Color tint = palette.primary;
  tint.argb = (tint.argb & 0x00FFFFFF) | 0x1A000000;
  const std::string accent = cssColor(palette.primary);
  const std::string css = R"(
.sb-page { background-color: #F9FAFB; }
.sb-bar { padding: 10px 12px; }
.sb-round { border-radius: 999px; min-width: 36px; min-height: 36px; }
.sb-search { border-radius: 999px; padding: 4px 10px; }
.sb-tab { )" + fontSizeCss(15) + R"( padding: 6px 12px; border-radius: 0; color: #6B7280; background: none; box-shadow: none;
          border: none; border-bottom: 2px solid transparent; }
.sb-tab-on { font-weight: 700; color: )" + accent + "; border-bottom-color: " + accent + R"(; }
.sb-capsules { padding: 6px 16px; }
.sb-capsule { border-radius: 999px; padding: 4px 14px; background-image: none; background-color: #F3F4F6;
              color: #374151; }
.sb-capsule-on { background-color: )" + accent + R"(; color: #FFFFFF; }
.sb-list { padding-bottom: 24px; }
.sb-row { background-color: #FFFFFF; }
.sb-row-on { background-color: )" + cssColor(tint) + R"(; }
.sb-row-inner { padding: 12px 16px; }
.sb-title { )" + fontSizeCss(15) + R"( font-weight: 600; color: #111827; }
.sb-subtitle { )" + fontSizeCss(12) + R"( color: #6B7280; }
.sb-delete { color: #EF4444; }
.sb-circle { min-width: 22px; min-height: 22px; border-radius: 999px; font-weight: 700; color: #FFFFFF;
             border: 2px solid #D1D5DB; }
.sb-circle-on { background-color: )" + accent + "; border-color: " + accent + R"(; }
.sb-create { margin: 8px 16px 0 16px; padding: 10px; border-radius: 12px; font-weight: 700; color: )" + accent + R"(; }
.sb-empty-text { color: #6B7280; )" + fontSizeCss(14) + R"( }
.sb-bottom { background-color: #FFFFFF; padding: 12px 16px; border-top: 1px solid #E5E7EB; }
.sb-count { )" + fontSizeCss(14) + R"( color: #374151; }
.sb-save { background-image: none; background-color: )" + accent + R"(; color: #FFFFFF; border-radius: 999px;
           padding: 6px 18px; font-weight: 700; }
)";
  return css;
}

}  // namespace

// The local static is built on the first call and skipped on later ones, so this can be called for
// every page that opens without adding a second sheet.
void useSelectBookStylesheet() {
  // Above the app's theme, as the per-widget styles it replaces were; it stays to the end.
  static auto* sheet = new ThemedStyleSheet(selectBookCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  (void)sheet;
}

}  // namespace vokra
