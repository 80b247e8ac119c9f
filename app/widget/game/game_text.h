#pragma once
// The text of the game scenes: a Pango layout in the scenes' sans face at an absolute pixel size, with
// optional letter spacing, and either centred word wrapping at `wrapWidth` or one line ellipsised at
// `maxWidth` (wrapping wins when both are given).

#include <cairomm/context.h>
#include <pangomm/layout.h>

#include <string>

namespace vokra {

Glib::RefPtr<Pango::Layout> gameTextLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double px,
                                           int weight, double maxWidth = 0, double wrapWidth = 0, double spacing = 0);

}  // namespace vokra
