/*
 * Measures and paints the parts of the core-image orbit with Cairo and Pango. Measuring and
 * painting both build their text through coreImageLayout, so the two passes share font, weight and
 * spacing. The painters take positions already worked out by an OrbitLayoutResult or the caller,
 * and paintCentredLayout turns a centre point into the top left corner that Pango draws from.
 * Nothing is kept between calls. Painters that change line width, clip or scale save and restore
 * the Cairo context, while text drawing leaves its colour and current point behind.
 */
#include "app/page/kivo/widgets/core_image_painters.h"

#include <gdkmm/general.h>
#include <pangomm.h>

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

// Cairo wants channels from 0 to 1, so a channel of 51 becomes 0.2. opacity() is passed on
// undivided and must already lie in that range.
void coreImageSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// Starts from the widget's own font and replaces just its size and weight. The style's colour is
// not part of the layout; paintCentredLayout receives it separately.
Glib::RefPtr<Pango::Layout> coreImageLayout(Gtk::Widget& widget, const std::string& text,
                                            const CoreImageTextStyle& style) {
  auto layout = widget.create_pango_layout(text);
  Pango::FontDescription font = widget.get_pango_context()->get_font_description();
  font.set_absolute_size(style.size * PANGO_SCALE);  // the design size: no text scaling
  font.set_weight(static_cast<Pango::Weight>(style.weight));
  layout->set_font_description(font);
  Pango::AttrList attrs;
  if (style.letterSpacing != 0) {
    // Pango counts in 1/1024 pixel: a spacing of -0.1 becomes -102 after the cast drops the
    // fraction.
    auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(style.letterSpacing * PANGO_SCALE));
    attrs.insert(spacing);
  }
  layout->set_attributes(attrs);
  if (style.lineHeight > 0) pango_layout_set_line_spacing(layout->gobj(), static_cast<float>(style.lineHeight));
  layout->set_auto_dir(false);
  return layout;
}

// Fills a triangle whose base is centred on (px, py) and whose tip lies a / 2 ahead along (dx,
// dy), which must be a unit vector. With a = 10 pointing right, the tip is at px + 5 and the base
// corners at py ± 4.2. The colour is whatever source the caller has set.
void arrowhead(const Cairo::RefPtr<Cairo::Context>& cr, double px, double py, double dx, double dy, double a) {
  cr->move_to(px + dx * a * 0.5, py + dy * a * 0.5);
  cr->line_to(px - dy * a * 0.42, py + dx * a * 0.42);
  cr->line_to(px + dy * a * 0.42, py - dx * a * 0.42);
  cr->close_path();
  cr->fill();
}

void paintCentredLayout(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& layout,
                        OrbitPoint center, Color color) {
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  // A layout with a set width already centres its lines inside that width, so the whole width is
  // centred here: 80 pixels around x = 100 start at 60. Without one get_width() is -1 and the
  // measured text width counts instead.
  const double x = layout->get_width() > 0 ? center.x - layout->get_width() / double(PANGO_SCALE) / 2 : center.x - w / 2.0;
  coreImageSource(cr, color);
  cr->move_to(x, center.y - h / 2.0);
  layout->show_in_cairo_context(cr);
}

}  // namespace

CoreImageTextStyles CoreImageTextStyles::of(const AppThemeConfig& palette) {
  const Color ink = palette.isDark ? Color(0xFFF1F5F9) : Color(0xFF1A1A1A);
  return {
      .pos = {.size = 10.5, .weight = 600, .color = palette.primary},
      .meaning = {.size = 12.5, .weight = 600, .color = ink},
      .relation = {.size = 8.5, .weight = 400, .color = palette.primary, .letterSpacing = -0.1, .lineHeight = 1.32},
      .hubLabel = {.size = 11, .weight = 600, .color = palette.primary},
  };
}

CoreImageSize measureCoreImageText(Gtk::Widget& widget, const std::string& text, const CoreImageTextStyle& style) {
  // Pango gives an empty layout the height of one line, so empty text must return early to measure
  // 0 × 0.
  if (text.empty()) return {};
  auto layout = coreImageLayout(widget, text, style);
  Pango::Rectangle ink, logical;
  layout->get_extents(ink, logical);
  // The logical rectangle includes ascent and descent, so the height does not depend on which
  // letters occur. Fractions of a pixel are kept.
  return {logical.get_width() / double(PANGO_SCALE), logical.get_height() / double(PANGO_SCALE)};
}

CoreImageSize measureEndpointBox(Gtk::Widget& widget, const std::string& shortMeaning, const std::string& label,
                                 const CoreImageTextStyles& styles) {
  const auto m = measureCoreImageText(widget, shortMeaning, styles.meaning);
  const auto l = measureCoreImageText(widget, label, styles.pos);  // empty: 0 × 0
  // The margins are 11 on each side and 8 above and below, with a gap of 2 under a label. A 20 ×
  // 14 label over a 40 × 17 meaning gives 62 × 49. paintEndpointBox places its texts by the same 8
  // and 2, so change them together.
  return {std::max(l.width, m.width) + 22, l.height + m.height + (label.empty() ? 0 : 2) + 16};
}

void roundedRectPath(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // A radius over half the shorter side would make the corner arcs overlap: a width of 8 cuts a
  // radius of 10 down to 4.
  r = std::min({r, w / 2, h / 2});
  cr->begin_new_sub_path();
  // Cairo joins each arc to the previous one with a straight line, which draws the sides; the four
  // corners run clockwise from the top right.
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void paintCoreImageSchematic(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h) {
  // All measures scale with the shorter side. For s = 100 the circle's radius is 46 and the
  // arrowheads reach 3.15 beyond it, which stays inside the 50 available.
  const double s = std::min(w, h), cx = x + w / 2, cy = y + h / 2, r = s / 2 * 0.92;
  cr->save();
  coreImageSource(cr, kCoreImageSchematic);
  cr->set_line_width(0.017 * s);
  // 28 equal steps of about 12.9°, of which the arc below covers 62 % and the rest is the gap.
  const double step = 2 * M_PI / 28;
  for (int k = 0; k < 28; ++k) {
    cr->begin_new_sub_path();
    cr->arc(cx, cy, r, k * step, k * step + 0.62 * step);
    cr->stroke();
  }
  cr->begin_new_sub_path();
  cr->arc(cx, cy, 0.035 * s, 0, 2 * M_PI);
  cr->stroke();
  const double a = 0.075 * s;
  arrowhead(cr, cx, cy - r, 1, 0, a);   // top, pointing right
  arrowhead(cr, cx + r, cy, 0, 1, a);   // right, pointing down
  arrowhead(cr, cx, cy + r, -1, 0, a);  // bottom, pointing left
  arrowhead(cr, cx - r, cy, 0, -1, a);  // left, pointing up
  cr->restore();
}

void paintOrbitLines(const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout, Color line, Color head) {
  cr->save();
  cr->set_line_width(1.5);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  for (const auto& n : layout.nodes) {
    coreImageSource(cr, line);
    cr->move_to(n.lineStart.x, n.lineStart.y);
    cr->line_to(n.lineEnd.x, n.lineEnd.y);
    cr->stroke();
    // (bx, by) is the middle of the arrowhead's base, 6.5 behind the tip, and (ox, oy) the
    // sideways offset of 2.86. A line ending at (100, 50) and pointing right gets base corners
    // (93.5, 52.86) and (93.5, 47.14). This needs a direction of length 1.
    const double bx = n.lineEnd.x - n.direction.x * 6.5, by = n.lineEnd.y - n.direction.y * 6.5;
    const double ox = -n.direction.y * 6.5 * 0.44, oy = n.direction.x * 6.5 * 0.44;
    coreImageSource(cr, head);
    cr->move_to(n.lineEnd.x, n.lineEnd.y);
    cr->line_to(bx + ox, by + oy);
    cr->line_to(bx - ox, by - oy);
    cr->close_path();
    cr->fill();
  }
  cr->restore();
}

void paintHub(const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout,
              const Glib::RefPtr<Gdk::Pixbuf>& picture, bool dark) {
  // The schematic draws its circle at 0.92 of the side it is given, so dividing here puts that
  // circle exactly on the hub's diameter: a hub of 92 gives a side of 100 and a radius of 46.
  const double side = layout.hubDiameter / 0.92;
  const double x = layout.center.x - side / 2, y = layout.center.y - side / 2;
  cr->save();
  cr->begin_new_sub_path();
  cr->arc(layout.center.x, layout.center.y, side / 2, 0, 2 * M_PI);
  cr->clip();
  // This background stays visible beside a picture that is not square and between the schematic's
  // dashes.
  coreImageSource(cr, dark ? Color(0xFF111827) : Color(0xFFF1F5F9));
  cr->paint();
  if (picture) {
    // The smaller ratio fits both sides: 200 × 100 in a side of 100 gives k = 0.5, so 100 × 50.
    // The translation comes before the scale because its offsets are in unscaled pixels.
    const double k = std::min(side / picture->get_width(), side / picture->get_height());
    cr->translate(layout.center.x - picture->get_width() * k / 2, layout.center.y - picture->get_height() * k / 2);
    cr->scale(k, k);
    Gdk::Cairo::set_source_pixbuf(cr, picture, 0, 0);
    cr->paint();
  } else {
    paintCoreImageSchematic(cr, x, y, side, side);
  }
  cr->restore();
}

void paintHubLabel(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const OrbitLayoutResult& layout,
                   const std::string& text, const CoreImageTextStyle& style) {
  // Pango reads a negative width as no limit, so a label without room is skipped before set_width.
  if (text.empty() || layout.labelWidth <= 0) return;
  auto l = coreImageLayout(widget, text, style);
  // Rounded up so that a fractional width such as 80.3 does not cut off space and force an extra
  // line break.
  l->set_width(static_cast<int>(std::ceil(layout.labelWidth)) * PANGO_SCALE);
  l->set_wrap(Pango::WRAP_WORD_CHAR);
  l->set_alignment(Pango::ALIGN_CENTER);
  paintCentredLayout(cr, l, layout.labelCenter, style.color);
}

void paintEndpointBox(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, OrbitPoint center,
                      const std::string& label, const std::string& shortMeaning, const CoreImageTextStyles& styles,
                      bool dark) {
  const auto size = measureEndpointBox(widget, shortMeaning, label, styles);
  const double x = center.x - size.width / 2, y = center.y - size.height / 2;
  cr->save();
  // A soft shadow: black at 5 % spread over a few rings standing for a blur of 4, 1 below.
  for (int i = 4; i >= 1; --i) {
    // Four overlapping layers of 1.25 % add up to about 5 % under the box and thin out towards the
    // edge, where just the widest ring reaches.
    cr->set_source_rgba(0, 0, 0, 0.05 / 4);
    roundedRectPath(cr, x - i / 2.0, y + 1 - i / 2.0, size.width + i, size.height + i, 10 + i / 2.0);
    cr->fill();
  }
  // The half-pixel inset puts a 1-pixel border inside the measured box and on whole pixels when x
  // and y are whole. fill_preserve keeps this path for the stroke.
  roundedRectPath(cr, x + 0.5, y + 0.5, size.width - 1, size.height - 1, 10);
  coreImageSource(cr, dark ? Color(0xFF1F2937) : Color(0xFFFFFFFF));
  cr->fill_preserve();
  cr->set_line_width(1);
  coreImageSource(cr, dark ? Color(0x1FFFFFFF) : Color(0x1A000000));
  cr->stroke();
  cr->restore();
  // Follows the heights in measureEndpointBox: with a 14-high label and a 17-high meaning, the
  // meaning starts at y + 24 and ends at y + 41, leaving 8 of the 49.
  double top = y + 8;
  if (!label.empty()) {
    const auto l = measureCoreImageText(widget, label, styles.pos);
    paintCentredLayout(cr, coreImageLayout(widget, label, styles.pos), {center.x, top + l.height / 2}, styles.pos.color);
    top += l.height + 2;
  }
  const auto m = measureCoreImageText(widget, shortMeaning, styles.meaning);
  paintCentredLayout(cr, coreImageLayout(widget, shortMeaning, styles.meaning), {center.x, top + m.height / 2},
                     styles.meaning.color);
}

void paintRelationText(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, OrbitPoint center,
                       const std::string& text, const CoreImageTextStyle& style) {
  if (text.empty()) return;
  auto l = coreImageLayout(widget, text, style);
  // No width is set, so the text breaks just at its own line breaks; the alignment centres shorter
  // lines under the widest one.
  l->set_alignment(Pango::ALIGN_CENTER);
  paintCentredLayout(cr, l, center, style.color);
}

}  // namespace vokra
