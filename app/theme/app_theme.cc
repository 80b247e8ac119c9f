#include "app/theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

struct StyleRow {
  bool isDark;
  uint32_t primary, primaryLight, primaryDeep, textPrimary, textSecondary, textMuted, accent;
};

// Every per-style value lives here. Emerald, minimal and twilight are the reference rows; the others
// follow them: a lighter and a deeper variant of the primary, a near-black tint of the hue as text on
// light styles, light tints of the hue on the dark ones.
constexpr StyleRow kStyles[AppThemeStyle::kCount] = {
    {/* emerald */ false,
     0xFF0B7C9E, 0xFF47AFCB, 0xFF0A6B8C, 0xFF17262D, 0xFF3E4A52, 0xFF5A646C, 0xFFFF7B40},
    {/* sunset */ false,
     0xFFF97316, 0xFFFB9A55, 0xFFC2410C, 0xFF2B1A10, 0xFF574538, 0xFF7A685C, 0xFFEA580C},
    {/* minimal */ false,
     0xFF18181B, 0xFF3F3F46, 0xFF09090B, 0xFF09090B, 0xFF52525B, 0xFF8E8E93, 0xFF71717A},
    {/* crimson */ false,
     0xFFE11D48, 0xFFF06482, 0xFFBE123C, 0xFF2B1418, 0xFF573A40, 0xFF7A5E64, 0xFFD97706},
    {/* indigo */ false,
     0xFF6366F1, 0xFF9A9CF7, 0xFF4F46E5, 0xFF1A1B36, 0xFF43455F, 0xFF66687F, 0xFFFB923C},
    {/* amber */ false,
     0xFFF59E0B, 0xFFF9C25A, 0xFFC77D06, 0xFF2B2210, 0xFF574B34, 0xFF7A6E58, 0xFFE8543B},
    {/* sage */ false,
     0xFF0D9488, 0xFF52BDB3, 0xFF0F766E, 0xFF132725, 0xFF3D514E, 0xFF5E706D, 0xFFF97316},
    {/* twilight */ true,
     0xFFA855F7, 0xFFD8B4FE, 0xFF9333EA, 0xFFFAF5FF, 0xFFD8B4FE, 0xFFC084FC, 0xFFEC4899},
    {/* midnight */ true,
     0xFF2CD88F, 0xFF8CEBC0, 0xFF1FAF72, 0xFFF0FDF7, 0xFFA7F3D0, 0xFF6EDDAE, 0xFFF59E0B},
    {/* plum */ false,
     0xFFC44BE0, 0xFFDA8AEC, 0xFF9E2DBA, 0xFF2A1530, 0xFF54405C, 0xFF77647F, 0xFFFF9E5C},
};

const StyleRow& row(AppThemeStyle s) { return kStyles[static_cast<int>(static_cast<AppThemeStyle::Value>(s))]; }

}  // namespace

Color Color::withOpacity(double opacity) const {
  const double o = std::clamp(opacity, 0.0, 1.0);
  return withAlpha(static_cast<int>(std::lround(o * 255.0)));
}

AppThemeConfig AppThemeConfig::of(AppThemeStyle style) {
  const StyleRow& r = row(style);
  AppThemeConfig c;
  c.primary = Color(r.primary);
  c.primaryLight = Color(r.primaryLight);
  c.primaryDeep = Color(r.primaryDeep);
  c.textPrimary = Color(r.textPrimary);
  c.textSecondary = Color(r.textSecondary);
  c.textMuted = Color(r.textMuted);
  c.accent = Color(r.accent);
  c.isDark = r.isDark;
  c.cardShadows = {BoxShadow{Color(0xFF000000).withOpacity(0.03), 0, 4, 16}};
  if (r.isDark) {
    c.cardBase = Color(0xB818202F);
    c.cardBorder = Color(0x00000000);
    c.subtleBg = c.primary.withAlpha(0x1F);
  } else {
    c.cardBase = Color(0x80FFFFFF);
    c.cardBorder = Color(style == AppThemeStyle::sage ? 0x14000000 : 0x26000000);
    if (style == AppThemeStyle::emerald)
      c.subtleBg = Color(0x140891B2);
    else if (style == AppThemeStyle::minimal)
      c.subtleBg = Color(0x10000000);
    else
      c.subtleBg = c.primary.withAlpha(0x14);
  }
  return c;
}

Color AppThemeConfig::dakaStudiedColor() const { return primary.withOpacity(isDark ? 0.45 : 0.36); }

Color AppThemeConfig::textNeutral() const { return Color(isDark ? 0xFF94A3B8 : 0xFF64748B); }

}  // namespace vokra
