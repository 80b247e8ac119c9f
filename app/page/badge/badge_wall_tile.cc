/*
 * Draws one badge as a card and redraws it only when needed. The owner calls present() with the
 * current entry and colours; it compares them with a stored snapshot and calls build() if they
 * differ. build() empties the frame and fills it from the top down, while the tile itself, its
 * name and its tap handler stay the same. Until the first present() the frame is empty.
 */
#include "app/page/badge/badge_wall_tile.h"

#include <gtkmm.h>

#include "app/page/badge/badge_wall_parts.h"
#include "app/theme/theme_css.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/tap_area.h"

namespace vokra {

BadgeWallTile::BadgeWallTile(std::string code, std::function<void()> onTap) : _code(std::move(code)) {
  set_name("e2e_badge_tile_" + _code);
  // The event box still receives taps but paints no background of its own, so the card's rounded
  // corners show what lies behind.
  set_visible_window(false);
  // The sheet opens once the release is over: it may redraw the very tile that was tapped.
  makeTappable(*this, std::move(onTap));
  // The frame is a member and outlives each redraw; only its children are replaced.
  add(_frame);
}

bool BadgeWallTile::present(const UserBadgeVo& badge, const AppThemeConfig& palette, Color cardFill) {
  // The two colours are folded into one number by XOR, so a change of theme counts as a change of
  // content. The snapshot holds plain values and keeps no reference to the badge or the palette.
  const Shown now{badge.isUnlocked,       badge.isEquipped,      badge.obtainCount,     badge.starLevel,
                  badge.progressCurrent,  badge.progressTarget,  badge.progressPercent, palette.primary.argb ^ cardFill.argb};
  // An empty optional never equals a value, so the first call draws in any case.
  if (_shown == now) return false;
  _shown = now;
  build(badge, palette, cardFill);
  return true;
}

void BadgeWallTile::build(const UserBadgeVo& badge, const AppThemeConfig& palette, Color cardFill) {
  // Counted here, past the early return in present(), so builds() tells redraws from mere calls.
  ++_builds;
  // References to pieces of the last drawing end here, which is why the tile stores none of them.
  clearChildren(_frame);
  const BadgeVo& b = badge.badge;
  const Color tier = BadgeSvgAssets::getTierColor(b.tier);
  const bool unlocked = badge.isUnlocked;
  // An unlocked badge has its tier's colour at 75%, or the theme's primary colour while it is
  // worn; a locked one has the plain card border.
  const Color border = unlocked ? (badge.isEquipped ? palette.primary : tier.withOpacity(0.75)) : palette.cardBorder;
  std::string css = "background-color: " + cssColor(cardFill) + "; border-radius: 18px; padding: 10px 8px; border: " +
                    (unlocked ? "1.5px" : "1px") + " solid " + cssColor(border) + ";";
  if (unlocked) css += " box-shadow: 0 4px 12px " + cssColor(tier.withOpacity(0.22)) + ";";
  setWidgetCss(_frame, css);

  auto& top = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  if (badge.isEquipped) {
    top.pack_start(badgeWallChip("★ 佩戴中", palette.primary, 10, "e2e_badge_tile_equipped_" + _code), Gtk::PACK_SHRINK);
  }
  // Packed from the end, so the tier chip stays at the right whether or not the worn chip is
  // there.
  top.pack_end(badgeWallChip(BadgeSvgAssets::getTierName(b.tier), tier, 10, "e2e_badge_tile_tier_" + _code),
               Gtk::PACK_SHRINK);
  _frame.pack_start(top, Gtk::PACK_SHRINK);

  // The picture takes the spare height, which holds the name and the last row at the bottom of the
  // height the grid gives.
  _frame.pack_start(badgeWallPicture(badge, kPictureSize, false, "e2e_badge_tile_count_" + _code), Gtk::PACK_EXPAND_WIDGET);

  auto& name = cssLabel(b.name, "font-size: 14px; font-weight: bold; color: " +
                                    cssColor(unlocked ? palette.textPrimary : palette.textSecondary.withOpacity(0.55)) + ";",
                        "e2e_badge_tile_name_" + _code);
  // A long name is cut with an ellipsis instead of asking for more width than the grid's column
  // has.
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  name.set_max_width_chars(8);
  name.set_lines(1);
  _frame.pack_start(name, Gtk::PACK_SHRINK);

  // The last row has three forms: stars for an unlocked stackable badge, a short text for any
  // other unlocked one, and the progress for a locked one.
  if (unlocked && b.isStackable) {
    _frame.pack_start(badgeWallStars(badge.starLevel, 12, "e2e_badge_tile_stars_" + _code), Gtk::PACK_SHRINK);
  } else if (unlocked) {
    _frame.pack_start(cssLabel("已点亮", "font-size: 12px; font-weight: bold; color: " + cssColor(tier) + ";",
                               "e2e_badge_tile_lit_" + _code),
                      Gtk::PACK_SHRINK);
  } else {
    auto& progress = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
    progress.pack_start(cssLabel(std::to_string(badge.progressCurrent) + " / " + std::to_string(badge.progressTarget),
                                 "font-size: 11px; color: " + cssColor(palette.textSecondary) + ";",
                                 "e2e_badge_tile_progress_" + _code),
                        Gtk::PACK_SHRINK);
    auto& bar = *Gtk::make_managed<Gtk::ProgressBar>();
    bar.set_name("e2e_badge_tile_bar_" + _code);
    // The fraction is taken as it comes, on a scale from 0 to 1 where 0.3 fills 30%; it is not
    // worked out from the two numbers above it.
    bar.set_fraction(badge.progressPercent);
    bar.set_margin_start(6);
    bar.set_margin_end(6);
    auto barCss = Gtk::CssProvider::create();
    barCss->load_from_data("trough { min-height: 4px; border-radius: 2px; border: none; background-color: " +
                           cssColor(palette.textSecondary.withOpacity(0.15)) + "; } progress { min-height: 4px; " +
                           "border-radius: 2px; border: none; background-color: " + cssColor(tier) + "; }");
    bar.get_style_context()->add_provider(barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    progress.pack_start(bar, Gtk::PACK_SHRINK);
    _frame.pack_start(progress, Gtk::PACK_SHRINK);
  }
  // New GTK widgets start hidden, and the owner shows only the tile, so each redraw has to show
  // its own children.
  _frame.show_all();
}

}  // namespace vokra
