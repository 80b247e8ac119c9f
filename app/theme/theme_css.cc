/*
 * Builds the GTK style sheet for one theme style as a single string. getThemeCss resolves the
 * palette once, then appends rules in order, and that order matters where selectors are equally
 * specific. Colours go through cssColor and fractional numbers through num, which keeps a decimal
 * comma from breaking the CSS. The base font size arrives as a finished pixel value, which
 * fontSizePx can work out from points.
 */
#include "app/theme/theme_css.h"

#include <glib.h>

#include <cmath>
#include <cstdio>

#include "app/theme/dark_mode.h"
#include "app/theme/page_vibrancy.h"

namespace vokra {

namespace {

// Locale-independent decimal text (GTK's own locale may use a decimal comma).
std::string num(double v, const char* format = "%.4g") {
  // The result points into this local buffer, so it has to become a std::string before the
  // function returns. The default format keeps four significant digits and drops trailing zeros:
  // 4.0 becomes "4".
  char buf[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(buf, sizeof buf, format, v);
}

// Flattens a translucent colour onto a backdrop. The bottom's alpha is ignored and the result is
// opaque, so the bottom must be opaque itself.
Color over(Color top, Color bottom) {
  const double a = top.opacity();
  auto mix = [a](int t, int b) { return static_cast<uint32_t>(std::lround(t * a + b * (1 - a))); };
  return Color(0xFF000000u | mix(top.red(), bottom.red()) << 16 | mix(top.green(), bottom.green()) << 8 |
               mix(top.blue(), bottom.blue()));
}

std::string shadowCss(const BoxShadow& s) {
  return num(s.dx) + "px " + num(s.dy) + "px " + num(s.blurRadius) + "px " + cssColor(s.color);
}

}  // namespace

std::string appFontFamiliesCss() {
  std::string css;
  for (std::string_view family : kAppFontFamilies) {
    if (!css.empty()) css += ", ";
    // A generic family is a keyword; a named one is quoted.
    css += family == "sans-serif" ? std::string(family) : "\"" + std::string(family) + "\"";
  }
  return css;
}

std::string appFontFamiliesList() {
  std::string list;
  // Unlike the CSS form, names are joined by bare commas and left unquoted.
  for (std::string_view family : kAppFontFamilies) list += (list.empty() ? "" : ",") + std::string(family);
  return list;
}

std::string cssColor(Color c) {
  char buf[64];
  // Opaque colours take the short hex form. Otherwise alpha moves from the top byte to the last
  // argument as a fraction: 0x140891B2 becomes rgba(8,145,178,0.07843).
  if (c.alpha() == 0xFF) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return buf;
  }
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,", c.red(), c.green(), c.blue());
  return buf + num(c.opacity()) + ")";
}

Color AppTheme::surface(const AppThemeConfig& palette) {
  return Color(palette.isDark ? 0xFF14201D : 0xFFFFFFFF);
}

Color AppTheme::windowBackground(const AppThemeConfig& palette) {
  // subtleBg is translucent, so it is blended here to give windows a solid colour. For emerald,
  // 0x140891B2 over white gives #ecf6f9.
  return over(palette.subtleBg, surface(palette));
}

std::array<Color, 2> AppTheme::gradientAppBarColors(const DarkMode* holder) {
  if (!holder) return kFallbackAppBarGradient;
  return AppThemeConfig::of(holder->themeStyle()).appBarGradient();
}

double AppTheme::fontSizePx(double basePoints, std::shared_ptr<const TextScaler> desktop, AppFontScale scale) {
  // Points become pixels at 96 per inch before scaling, so 12 points enter the scaler as 16.
  return AppFontScale::compose(std::move(desktop), scale)->scale(basePoints * 96.0 / 72.0);
}

// `fontSizePx` is written as given, so it must already include any text scaling. `textScale`
// applies to chips alone, whose size is a fixed 13 px: at 1.2 they get 15.60px.
std::string AppTheme::getThemeCss(AppThemeStyle style, double fontSizePx, double textScale) {
  const AppThemeConfig p = AppThemeConfig::of(style);
  const std::string primary = cssColor(p.primary);
  const std::string white = "#ffffff";
  const std::string text = cssColor(p.textPrimary);
  const std::string textSecondary = cssColor(p.textSecondary);
  // Feeds the card rule at the end. The card calls there leave out `narrow`, so they use its
  // default of true.
  const PageVibrancyConfig card = PageVibrancyConfig::defaults();
  // Opacity is rounded to an alpha step on the way: 0.05 becomes 13 of 255 and is printed as
  // 0.05098.
  const Color fieldFill = p.isDark ? Color(0xFFFFFFFF).withOpacity(0.05) : Color(0xFF9E9E9E).withOpacity(0.05);
  const Color fieldBorder = p.isDark ? Color(0xFFFFFFFF).withOpacity(0.12) : Color(0xFF9E9E9E).withOpacity(0.1);
  const Color navUnselected(p.isDark ? 0xFF9CA3AF : 0xFF6B7280);

  std::string css;
  // Only saves regrowth; the sheet may grow past this size.
  css.reserve(4096);
  // Adds just the selector and braces, so each body must bring its own indentation, semicolons and
  // final newline.
  auto rule = [&css](const std::string& selector, const std::string& body) {
    css += selector + " {\n" + body + "}\n";
  };

  css += "/* vokra theme: " + std::string(style.code()) + " */\n";
  rule("window, dialog, popover, .background",
       "  background-color: " + cssColor(windowBackground(p)) + ";\n  color: " + text + ";\n");
  // Pages are transparent: the page background view under them paints the backdrop.
  rule(".app-scaffold, .app-scaffold > .page", "  background-color: transparent;\n  background-image: none;\n");
  // Kept apart from the background rule because the selectors differ: tooltips and menus take the
  // font here but not the window colours.
  rule("window, popover, tooltip, menu",
       "  font-family: " + appFontFamiliesCss() + ";\n  font-size: " + num(fontSizePx, "%.2f") + "px;\n");
  rule("selection, *:selected", "  background-color: " + primary + ";\n  color: " + white + ";\n");
  rule(".text-secondary", "  color: " + textSecondary + ";\n");
  rule(".text-muted", "  color: " + cssColor(p.textMuted) + ";\n");
  rule(".text-neutral", "  color: " + cssColor(p.textNeutral()) + ";\n");
  rule(".accent", "  color: " + cssColor(p.accent) + ";\n");

  // App bars: transparent with white text. The gradient one paints its own colours (the palette's, or
  // the fixed greens when built without a theme holder), so the style sheet leaves its background alone.
  rule(".app-bar", "  background: none;\n  color: " + white + ";\n  box-shadow: none;\n");
  rule(".gradient-app-bar", "  background: none;\n  color: " + white + ";\n  box-shadow: none;\n");
  rule(".gradient-app-bar .title", "  font-weight: 700;\n");

  // Raised buttons and the floating action button: white on primary, flat.
  const std::string filled = "  background-image: none;\n  background-color: " + primary +
                             ";\n  border-color: " + primary + ";\n  color: " + white +
                             ";\n  box-shadow: none;\n  text-shadow: none;\n  -gtk-icon-shadow: none;\n";
  // Clearing background-image in the shared body is needed because CSS paints an image over the
  // background colour, so a toolkit gradient would cover the primary.
  rule("button.suggested-action, button.raised",
       filled + "  padding: 12px 24px;\n  border-radius: 16px;\n");
  rule("button.fab", filled + "  border-radius: 16px;\n");
  // A GTK button's label is a style node of its own, so a rule aimed at labels would beat the
  // colour inherited from the button; white is therefore set on the label directly.
  rule("button.suggested-action label, button.raised label, button.fab label", "  color: " + white + ";\n");
  // A flat control under the pointer or pressed keeps its own colours and whatever lies behind it,
  // with a faint veil of the text colour: the toolkit's own near-white box hid white labels on
  // coloured tiles and dark labels on dark styles.
  const std::string veil = "  background-image: none;\n  border-color: transparent;\n  box-shadow: none;\n"
                           "  text-shadow: none;\n  -gtk-icon-shadow: none;\n  background-color: ";
  rule("button.flat:hover", veil + cssColor(p.textPrimary.withOpacity(0.06)) + ";\n");
  // Has to follow the hover rule: the hover, active and checked selectors are equally specific, so
  // the later one decides for a checked button under the pointer. The doubled alpha keeps a press
  // distinguishable from a hover.
  rule("button.flat:active, button.flat:checked, button.flat:hover:active",
       veil + cssColor(p.textPrimary.withOpacity(0.12)) + ";\n");

  // Tab bars: no divider, a primary indicator as wide as the label.
  rule("notebook > header", "  border: none;\n  box-shadow: none;\n  background: none;\n");
  rule("notebook > header tab, stackswitcher button", "  color: " + textSecondary + ";\n");
  // The inset shadow, shifted up by 2px, draws a line along the bottom edge. Unlike a border it
  // takes no layout space, so a tab keeps its size when selected.
  rule("notebook > header tab:checked, stackswitcher button:checked",
       "  color: " + primary + ";\n  box-shadow: inset 0 -2px " + primary + ";\n");

  // Chips.
  rule("button.chip", "  background-image: none;\n  background-color: " + cssColor(p.subtleBg) +
                          ";\n  border: 1px solid " + cssColor(p.cardBorder) + ";\n  border-radius: 16px;\n  color: " +
                          text + ";\n  font-size: " + num(13 * textScale, "%.2f") + "px;\n  font-weight: 600;\n  box-shadow: none;\n");
  // Replaces only the two colours; the border, radius, font and cleared image still come from the
  // plain chip rule.
  rule("button.chip:checked", "  background-color: " + primary + ";\n  color: " + white + ";\n");

  // Text fields.
  rule("entry", "  background-image: none;\n  background-color: " + cssColor(fieldFill) +
                    ";\n  border: 1px solid " + cssColor(fieldBorder) +
                    ";\n  border-radius: 16px;\n  padding: 14px 16px;\n  box-shadow: none;\n  color: " + text + ";\n");
  // The shorthand replaces width, style and colour together, while radius, padding and fill stay
  // those of the entry rule.
  rule("entry:focus", "  border: 1.5px solid " + primary + ";\n");

  // Switches, progress.
  rule("switch:checked", "  background-image: none;\n  background-color: " + cssColor(p.primary.withOpacity(0.5)) +
                             ";\n  border-color: " + cssColor(p.primary.withOpacity(0.5)) + ";\n");
  // The knob is its own node and takes the full primary, so it stands out from the half-opacity
  // track.
  rule("switch:checked slider", "  background-image: none;\n  background-color: " + primary + ";\n");
  rule("progressbar progress, levelbar block.filled",
       "  background-image: none;\n  background-color: " + primary + ";\n  border-color: " + primary + ";\n");
  rule("spinner", "  color: " + primary + ";\n");

  // Bottom navigation.
  rule(".bottom-nav button", "  color: " + cssColor(navUnselected) + ";\n");
  // The added :checked makes this more specific than the grey rule above, so it wins whatever
  // their order.
  rule(".bottom-nav button:checked", "  color: " + primary + ";\n");

  // Translucent cards.
  rule(".card", "  background-color: " + cssColor(card.cardColor(p)) + ";\n  border: 1px solid " +
                    cssColor(p.cardBorder) + ";\n  border-radius: 20px;\n  box-shadow: " +
                    shadowCss(card.cardShadow(p)) + ";\n");
  return css;
}

}  // namespace vokra
