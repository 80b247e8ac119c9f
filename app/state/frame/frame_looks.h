#pragma once
// The colours of the page frame's small elements, resolved from the theme without a toolkit.

#include <array>
#include <optional>
#include <string>

#include "app/theme/app_theme.h"
#include "app/theme/app_theme_context.h"
#include "app/util/date_time.h"

namespace vokra {

// The compact text button with an accent underline.
struct FlowButtonLook {
  Color text;
  Color accent;
  BoxShadow underlineShadow;  // the accent at 0.45 on dark styles, 0.3 on light ones
  double opacity;             // 0.4 when disabled
  bool acceptsInput;
};
FlowButtonLook flowButtonLook(const AppThemeConfig& palette, std::optional<Color> textColor,
                              std::optional<Color> accentColor, bool enabled);

// A frosted card: the given colours, else the theme's card colours for this layout.
struct FrostedCardLook {
  Color fill;
  Color border;
  BoxShadow shadow;
};
FrostedCardLook frostedCardLook(const AppThemeContext& theme, std::optional<Color> backgroundColor,
                                std::optional<Color> borderColor, std::optional<BoxShadow> shadow);

// The gradient app bar of a palette: primary → deep primary, and the primary at 0.25 as its shadow.
struct AppBarLook {
  std::array<Color, 2> gradient;
  BoxShadow shadow;
};
AppBarLook appBarLook(const AppThemeConfig& palette);

// "yyyy-MM-dd HH:mm:ss", 24-hour and zero-padded, in the value's own zone.
std::string clockText(const DateTime& time);

}  // namespace vokra
