/*
 * Resolves the colours, shadows and opacity of small frame elements into plain structs, and
 * formats a time as text. The button and card functions let a caller's optional value win and
 * otherwise take the theme's. The functions hold no state, so a look has to be resolved again
 * after the theme changes.
 */
#include "app/state/frame/frame_looks.h"

#include <cstdio>

namespace vokra {

FlowButtonLook flowButtonLook(const AppThemeConfig& palette, std::optional<Color> textColor,
                              std::optional<Color> accentColor, bool enabled) {
  const Color accent = accentColor.value_or(palette.primary);
  return {textColor.value_or(palette.textPrimary), accent,
          BoxShadow{accent.withOpacity(palette.isDark ? 0.45 : 0.3), 0, 1, 4}, enabled ? 1.0 : 0.4, enabled};
}

FrostedCardLook frostedCardLook(const AppThemeContext& theme, std::optional<Color> backgroundColor,
                                std::optional<Color> borderColor, std::optional<BoxShadow> shadow) {
  return {backgroundColor.value_or(theme.cardBg()), borderColor.value_or(theme.cardBorder()),
          shadow.value_or(theme.cardShadow())};
}

AppBarLook appBarLook(const AppThemeConfig& palette) {
  return {palette.appBarGradient(), BoxShadow{palette.primary.withOpacity(0.25), 0, 3, 8}};
}

std::string clockText(const DateTime& time) {
  const DateTime::Fields f = time.fields();
  // A four-digit year needs 19 characters and the terminator; snprintf would cut a longer text at
  // the buffer's end.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return buf;
}

}  // namespace vokra
