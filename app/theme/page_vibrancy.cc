/*
 * Derives wide-layout deltas, card colours and card shadows from one page's settings and the
 * palette's dark flag.
 */
#include "app/theme/page_vibrancy.h"

#include <algorithm>

namespace vokra {

bool isNarrowLayout(double width, double height) { return width / height < 0.62; }  // NaN compares false

PageVibrancyConfig PageVibrancyConfig::forTablet() const {
  PageVibrancyConfig c = *this;
  // Scaling compounds, so a second call would give 2.56 times the original delta.
  c.topLightnessDelta *= 1.6;
  c.bottomLightnessDelta *= 1.6;
  return c;
}

Color PageVibrancyConfig::cardColor(const AppThemeConfig& palette, bool narrow) const {
  const PageVibrancyConfig c = narrow ? *this : forTablet();
  return Color(palette.isDark ? 0xFF18202F : 0xFFFFFFFF).withOpacity(std::clamp(c.cardOpacity, 0.0, 1.0));
}

BoxShadow PageVibrancyConfig::cardShadow(const AppThemeConfig& palette, bool narrow) const {
  const PageVibrancyConfig c = narrow ? *this : forTablet();
  const double a = std::clamp(c.cardOpacity, 0.0, 1.0);
  // The shadow fades with the card but keeps 30 % of its strength at opacity 0. At opacity 0.5 the
  // factor is 0.65, giving 0.0325 on light styles and 0.091 on dark ones.
  const double alpha = (palette.isDark ? 0.14 : 0.05) * (0.7 * a + 0.3);
  return BoxShadow{Color(0xFF000000).withOpacity(alpha), 0, 4, 16};
}

}  // namespace vokra
