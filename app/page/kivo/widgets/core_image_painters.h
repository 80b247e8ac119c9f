#pragma once
// The drawing of the core-image orbit in Cairo and Pango: the arrows, the round hub with its picture
// or the dashed schematic, the branch boxes and the relation texts. Texts are laid out at their
// design sizes without text scaling, so that what is drawn matches what the layout measured.

#include <gtkmm/widget.h>

#include <string>

#include "app/state/kivo/models/core_image_orbit_layout.h"
#include "app/theme/app_theme.h"

namespace vokra {

struct CoreImageTextStyle {
  double size = 12;
  int weight = 600;
  Color color;
  double letterSpacing = 0;  // pixels
  double lineHeight = 0;     // factor of the font size; 0 for the font's own
};

struct CoreImageTextStyles {
  CoreImageTextStyle pos, meaning, relation, hubLabel;
  static CoreImageTextStyles of(const AppThemeConfig& palette);
};

struct CoreImageSize {
  double width = 0, height = 0;
};

// The colour of the schematic drawing.
inline constexpr Color kCoreImageSchematic{0xFF334155};

// The text laid out without a width limit, left to right.
CoreImageSize measureCoreImageText(Gtk::Widget& widget, const std::string& text, const CoreImageTextStyle& style);
// A branch box: max(label, meaning) + 22 wide, label + meaning + 2 (with a label) + 16 high.
CoreImageSize measureEndpointBox(Gtk::Widget& widget, const std::string& shortMeaning, const std::string& label,
                                 const CoreImageTextStyles& styles);

void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r);
// The placeholder of a core image centred in the w × h area: a dashed circle, a centre ring and four
// arrowheads turning clockwise.
void paintCoreImageSchematic(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h);
// Each placement's line in `line` with its arrowhead in `head` at the line's end.
void paintOrbitLines(const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout, Color line, Color head);
// The hub: a square of side hubDiameter / 0.92 on the centre, clipped to its circle, holding the
// picture fitted without cropping, or the schematic without one.
void paintHub(const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout,
              const Glib::RefPtr<Gdk::Pixbuf>& picture, bool dark);
void paintHubLabel(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout,
                   const std::string& text, const CoreImageTextStyle& style);
void paintEndpointBox(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, OrbitPoint center,
                      const std::string& label, const std::string& shortMeaning, const CoreImageTextStyles& styles,
                      bool dark);
void paintRelationText(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, OrbitPoint center,
                       const std::string& text, const CoreImageTextStyle& style);

}  // namespace vokra
