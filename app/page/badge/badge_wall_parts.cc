/*
 * Builds the small widgets from which the wall's badges are put together. Each function makes
 * managed widgets and returns a reference, so the caller has to pack the result into a container
 * that then owns it. The functions keep no state: a change of badge or theme means building the
 * piece again.
 */
#include "app/page/badge/badge_wall_parts.h"

#include <gtkmm.h>

#include "app/theme/theme_css.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kStarAmber{0xFFFBBF24};
constexpr Color kCountPink{0xFFEC4899};

}  // namespace

bool badgeShowsCountPill(const UserBadgeVo& badge) {
  return badge.badge.isStackable && badge.isUnlocked && badge.obtainCount > 1;
}

Gtk::Widget& badgeWallPicture(const UserBadgeVo& badge, double size, bool glow, const std::string& pillName) {
  auto& stage = *Gtk::make_managed<Gtk::Overlay>();
  stage.set_halign(Gtk::ALIGN_CENTER);
  stage.set_valign(Gtk::ALIGN_CENTER);
  const int side = static_cast<int>(size);
  auto& base = *Gtk::make_managed<Gtk::Box>();
  // This box sets the size of the whole stage, as an overlay doesn't measure the children laid
  // over it. At size 68 it is 80 by 76, leaving 6 on either side of a 68-wide picture.
  base.set_size_request(side + 12, side + 8);
  if (glow && badge.isUnlocked) {
    const Color tint = BadgeSvgAssets::getTierGlowColor(badge.badge.tier);
    // Half the box's width as radius rounds the halo fully: 40px for a box 80 wide.
    setWidgetCss(base, "border-radius: " + std::to_string((side + 12) / 2) + "px; background-color: " +
                           cssColor(tint.withOpacity(0.22)) + "; box-shadow: 0 0 28px 6px " +
                           cssColor(tint.withOpacity(0.40)) + ";");
  }
  stage.add(base);
  auto& picture = *Gtk::make_managed<BadgeView>(badge.badgeCode, badge.isUnlocked, size);
  picture.set_halign(Gtk::ALIGN_CENTER);
  picture.set_valign(Gtk::ALIGN_CENTER);
  stage.add_overlay(picture);
  // Added after the picture, so it is drawn over it, in the corner of the wider box.
  if (badgeShowsCountPill(badge)) {
    auto& pill = cssLabel("×" + std::to_string(badge.obtainCount),
                          "font-size: 11px; font-weight: bold; color: white; background-color: " + cssColor(kCountPink) +
                              "; border-radius: 9px; padding: 0 6px;",
                          pillName);
    pill.set_halign(Gtk::ALIGN_END);
    pill.set_valign(Gtk::ALIGN_START);
    stage.add_overlay(pill);
  }
  return stage;
}

Gtk::Box& badgeWallStars(std::int64_t starLevel, int px, const std::string& name) {
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 1);
  row.set_name(name);
  row.set_halign(Gtk::ALIGN_CENTER);
  for (int i = 0; i < 5; ++i) {
    // Level 3 gives ★★★☆☆. The row keeps five places whatever the level: 0 or less leaves them
    // hollow, more than 5 fills them all.
    const bool filled = i < starLevel;
    row.pack_start(cssLabel(filled ? "★" : "☆", "font-size: " + std::to_string(px) + "px; color: " +
                                                   cssColor(filled ? kStarAmber : kStarAmber.withOpacity(0.35)) + ";"),
                   Gtk::PACK_SHRINK);
  }
  return row;
}

// Fill and text come from the same ink, the fill at 14% opacity, so one colour is enough to set
// the chip's look.
Gtk::Label& badgeWallChip(const std::string& text, Color ink, int px, const std::string& name) {
  return cssLabel(text,
                  "font-size: " + std::to_string(px) + "px; font-weight: bold; color: " + cssColor(ink) +
                      "; background-color: " + cssColor(ink.withOpacity(0.14)) + "; border-radius: 8px; padding: 1px 7px;",
                  name);
}

}  // namespace vokra
