/*
 * Applies a picked theme style or font scale to the shared holder, stores it, and works out the
 * colours of the picker tiles. The holder changes first and the save starts second, so the new
 * look does not wait for the database. The tile functions keep no state: both read the current
 * style's palette, give the selected tile an accent border of width 1.5 and share one plain look
 * for the rest.
 */
#include "app/services/dialogs/appearance_choice.h"

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/global.h"

namespace vokra {

namespace {

// The save runs on its own; the parameters access reports a failure as a database error, so here
// it is only logged: the choice stays in force for this run.
template <class T>
void startSave(const std::function<Task<void>(T)>& save, T value) {
  // With an empty saver the choice is applied but not stored.
  if (!save) return;
  engine::startTask(save(value), [](std::exception_ptr error) {
    if (error) Global::logger().w("保存外观设置失败: " + engine::describeError(error));
  });
}

constexpr Color kWhite{0xFFFFFFFF};

// The faint fill and thin border of a tile that is not the current choice.
void plainTile(TileLook& look, const AppThemeConfig& now) {
  look.fill = kWhite.withOpacity(now.isDark ? 0.06 : 0.5);
  // Alpha comes first in the colour value: 0x14 is 20 of 255, about 8% black.
  look.border = now.isDark ? kWhite.withOpacity(0.1) : Color(0x14000000);
}

}  // namespace

double pickerBarrierOpacity(AppThemeStyle style) {
  return style == AppThemeStyle::twilight || style == AppThemeStyle::midnight ? 0.4 : 0.18;
}

// The database is looked up inside the lambdas, at each save and not at construction.
AppearanceChoice::AppearanceChoice(DarkMode& holder)
    : AppearanceChoice(
          holder, [](AppThemeStyle s) { return MyDatabase::instance()->localParamsDao().saveThemeStyle(s); },
          [](AppFontScale s) { return MyDatabase::instance()->localParamsDao().saveFontScale(s); }) {}

// Only a reference to the holder is kept, so it must outlive this object.
AppearanceChoice::AppearanceChoice(DarkMode& holder, StyleSaver saveStyle, ScaleSaver saveScale)
    : _holder(holder), _saveStyle(std::move(saveStyle)), _saveScale(std::move(saveScale)) {}

void AppearanceChoice::chooseStyle(AppThemeStyle style) {
  _holder.setThemeStyle(style);
  startSave(_saveStyle, style);
}

void AppearanceChoice::chooseScale(AppFontScale scale) {
  _holder.setFontScale(scale);
  startSave(_saveScale, scale);
}

TileLook themeTileLook(AppThemeStyle tile, AppThemeStyle current) {
  const AppThemeConfig now = AppThemeConfig::of(current);
  TileLook look;
  look.selected = tile == current;
  if (look.selected) {
    // The tile is the current style in this branch, so both configurations describe the same
    // palette.
    const AppThemeConfig own = AppThemeConfig::of(tile);
    look.fill = own.primary.withOpacity(now.isDark ? 0.24 : 0.07);
    look.border = own.primary;
    look.borderWidth = 1.5;
    look.icon = own.primary;
    look.label = own.textPrimary;
    look.labelBold = true;
  } else {
    plainTile(look, now);
    look.icon = now.textSecondary.withOpacity(0.7);
    look.label = now.textPrimary;
  }
  return look;
}

TileLook fontTileLook(AppFontScale tile, AppFontScale currentScale, AppThemeStyle currentStyle) {
  const AppThemeConfig now = AppThemeConfig::of(currentStyle);
  TileLook look;
  look.selected = tile == currentScale;
  // Uses the tile's own factor, not the current one, so each label previews its scale: a factor of
  // 1.25 gives 20.
  look.labelSize = 16 * tile.factor();
  if (look.selected) {
    look.fill = now.primary.withOpacity(now.isDark ? 0.24 : 0.08);
    look.border = now.primary;
    look.borderWidth = 1.5;
    look.label = now.primary;
    look.labelBold = true;
  } else {
    plainTile(look, now);
    look.label = now.textSecondary.withOpacity(0.85);
  }
  return look;
}

}  // namespace vokra
