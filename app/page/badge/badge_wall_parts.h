#pragma once
// Pieces the wall's tiles and its detail sheet share: the badge picture with its "×n" pill, the five
// stars and the tier chip.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

#include "app/api/vo/user_vo.h"
#include "app/theme/app_theme.h"

namespace vokra {

// The pill shows for a stackable badge that is unlocked and was obtained more than once.
bool badgeShowsCountPill(const UserBadgeVo& badge);

// The picture at `size` (the locked look when locked) with the pill at its top right; with `glow`
// an unlocked badge sits in a halo of its tier's glow colour.
Gtk::Widget& badgeWallPicture(const UserBadgeVo& badge, double size, bool glow, const std::string& pillName);

// Five stars, the first `starLevel` filled in amber.
Gtk::Box& badgeWallStars(std::int64_t starLevel, int px, const std::string& name);

// A rounded chip of `text` in `ink` over a light fill of it.
Gtk::Label& badgeWallChip(const std::string& text, Color ink, int px, const std::string& name);

}  // namespace vokra
