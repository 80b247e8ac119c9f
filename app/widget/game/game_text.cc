/*
 * Builds the layout and hands it back undrawn, with its pixel lengths multiplied by PANGO_SCALE
 * because Pango counts in fractions of a pixel.
 */
#include "app/widget/game/game_text.h"

namespace vokra {

Glib::RefPtr<Pango::Layout> gameTextLayout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double px,
                                           int weight, double maxWidth, double wrapWidth, double spacing) {
  auto layout = Pango::Layout::create(cr);
  Pango::FontDescription font("Sans");
  // An absolute size leaves the screen's font resolution out, so px is not scaled by it.
  font.set_absolute_size(px * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(weight));
  layout->set_font_description(font);
  if (spacing > 0) {
    Pango::AttrList attrs;
    auto letterSpacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(spacing * PANGO_SCALE));
    attrs.insert(letterSpacing);
    layout->set_attributes(attrs);
  }
  // Zero or less means no limit. Ellipsising works only against a set width, so the two go
  // together.
  if (wrapWidth > 0) {
    layout->set_width(static_cast<int>(wrapWidth * PANGO_SCALE));
    layout->set_wrap(Pango::WRAP_WORD_CHAR);
    layout->set_alignment(Pango::ALIGN_CENTER);
  } else if (maxWidth > 0) {
    layout->set_width(static_cast<int>(maxWidth * PANGO_SCALE));
    layout->set_ellipsize(Pango::ELLIPSIZE_END);
  }
  layout->set_text(text);
  return layout;
}

}  // namespace vokra
