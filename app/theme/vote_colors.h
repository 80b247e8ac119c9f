#pragma once
// The colours of the vote buttons under sentences and word pictures, per colour style.

#include "app/theme/app_theme.h"

namespace vokra {

Color voteColorEnabled(AppThemeStyle style);
// A grey that reads on the style's background: lighter on the dark styles.
Color voteColorDisabled(AppThemeStyle style);

}  // namespace vokra
