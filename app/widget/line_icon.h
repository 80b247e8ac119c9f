#pragma once
// Icons the installed icon theme lacks (a rocket, a thumb up, a flame, a ballot box, a magic wand,
// clouds with a tick or crossed out), kept in the program as small SVG documents and drawn in one
// colour through librsvg. Used like `tintedIcon`: a Gtk::Image `px` pixels square.

#include <string>
#include <string_view>
#include <vector>

#include "app/theme/app_theme.h"

namespace Gtk {
class Image;
}

namespace vokra {

// The icon of that name in `colour` (every painted pixel takes it, its coverage kept). An unknown
// name, or a missing librsvg, gives an empty image of the same size.
Gtk::Image& lineIcon(std::string_view name, int px, Color colour);

// The line icon of that name when the set has one, else the theme's icon of that name (`tintedIcon`).
Gtk::Image& appIcon(std::string_view name, int px, Color colour);
// The name an image of `lineIcon` or `appIcon` shows (the theme's name for a theme icon); "" for others.
std::string shownIconName(const Gtk::Image& image);

// The names of the set, and whether one is in it.
const std::vector<std::string>& lineIconNames();
bool hasLineIcon(std::string_view name);

}  // namespace vokra
