/*
 * The enabled colour ignores the style; the disabled grey depends on it, at alpha 0x55 throughout.
 */
#include "app/theme/vote_colors.h"

namespace vokra {

Color voteColorEnabled(AppThemeStyle) { return Color(0xFF009688); }

Color voteColorDisabled(AppThemeStyle style) {
  const bool dark = style == AppThemeStyle::midnight || style == AppThemeStyle::twilight;
  return Color(dark ? 0x55888888 : 0x55666666);
}

}  // namespace vokra
