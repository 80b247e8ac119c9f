/*
 * Draws the starfield of words with Cairo. paint first has the frame planned into _frame, then
 * draws background stars, connecting lines and word points with their labels, later ones covering
 * earlier ones. Discs and text layouts are costly to make anew for each frame, so both come from
 * caches that are emptied whole once they reach their limit.
 */
#include "app/page/admin/word_starfield/starfield_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

constexpr std::size_t kMaxCachedLayouts = 4000;
constexpr std::size_t kMaxCachedStamps = 4000;

// Clamping first keeps the result within 0 to 255, so it fills just its own eight bits of the
// stamp key; 0.5 becomes 128.
std::uint64_t byte(double v) { return static_cast<std::uint64_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

// The reference points into the cache and must be used before the next call, which may empty it.
const StarfieldPainter::Stamp& StarfieldPainter::stamp(double radius, const StarfieldColour& colour) {
  // Radii are rounded to quarter pixels so that near sizes share a stamp: 2.6 becomes 10 quarters,
  // or 2.5.
  const std::uint64_t quarters = static_cast<std::uint64_t>(std::lround(std::max(radius, 0.0) * 4));
  const std::uint64_t key = quarters << 32 | byte(colour.a) << 24 | byte(colour.r) << 16 | byte(colour.g) << 8 |
                            byte(colour.b);
  if (auto it = _stamps.find(key); it != _stamps.end()) return it->second;
  if (_stamps.size() >= kMaxCachedStamps) _stamps.clear();
  // Drawing from the rounded values makes the stamp depend on its key alone, not on which request
  // came first.
  const double r = static_cast<double>(quarters) / 4;
  // The extra 2 px leave a margin for the smoothed edge: radius 2.5 gives a side of 7.
  const int side = static_cast<int>(std::ceil(2 * r)) + 2;
  Stamp s{Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, side, side), side / 2.0};
  auto c = Cairo::Context::create(s.surface);
  c->arc(s.half, s.half, r, 0, 2 * M_PI);
  c->set_source_rgba(static_cast<double>(byte(colour.r)) / 255, static_cast<double>(byte(colour.g)) / 255,
                     static_cast<double>(byte(colour.b)) / 255, static_cast<double>(byte(colour.a)) / 255);
  c->fill();
  s.surface->flush();
  return _stamps.emplace(key, std::move(s)).first->second;
}

void StarfieldPainter::disc(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double radius,
                            const StarfieldColour& colour) {
  if (radius <= 0 || colour.a <= 0) return;
  const Stamp& s = stamp(radius, colour);
  // Whole-pixel corners keep the composite a plain copy without resampling.
  const double ox = std::round(x - s.half), oy = std::round(y - s.half);
  const int side = s.surface->get_width();
  cr->set_source(s.surface, ox, oy);
  cr->rectangle(ox, oy, side, side);
  cr->fill();
}

Glib::RefPtr<Pango::Layout> StarfieldPainter::layout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                                     double size, bool bold) {
  // Sizes snap to half pixels to limit the cached variants: 13.3 becomes 13.5.
  const int pangoSize = static_cast<int>(std::lround(size * 2)) * PANGO_SCALE / 2;
  std::string key = text;
  key += '\x1f';
  key += std::to_string(pangoSize);
  key += bold ? 'b' : 'n';
  if (auto it = _layouts.find(key); it != _layouts.end()) {
    // A cached layout may have been made for another context, so it is adapted to this one.
    pango_cairo_update_layout(cr->cobj(), it->second->gobj());
    return it->second;
  }
  if (_layouts.size() >= kMaxCachedLayouts) _layouts.clear();
  auto l = Pango::Layout::create(cr);
  Pango::FontDescription font("Sans");
  font.set_absolute_size(pangoSize);
  font.set_weight(bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
  l->set_font_description(font);
  l->set_text(text);
  _layouts.emplace(std::move(key), l);
  return l;
}

void StarfieldPainter::label(const Cairo::RefPtr<Cairo::Context>& cr, const StarfieldPoint& p,
                             const StarfieldFrame::Point& planned) {
  const bool bold = planned.label != StarfieldLabelStyle::plain;
  auto l = layout(cr, p.spell, planned.labelSize, bold);
  int w = 0, h = 0;
  l->get_pixel_size(w, h);
  const double left = p.screenX + 8, top = p.screenY - h / 2.0;
  StarfieldColour c;
  switch (planned.label) {
    case StarfieldLabelStyle::selected: {
      // A soft black shadow 1 px down, spread over its 4 px blur.
      static constexpr double kOffsets[][2] = {{0, 1}, {-1, 1}, {1, 1}, {0, 2}, {0, 0}};
      for (const auto& o : kOffsets) {
        // Each copy has an opacity of 0.18; where all five overlap they add up to about 0.63.
        cr->set_source_rgba(0, 0, 0, 0.54 / 3);
        cr->move_to(left + o[0], top + o[1]);
        l->show_in_cairo_context(cr);
      }
      c = starfieldColour(kStarfieldAmber);
      break;
    }
    case StarfieldLabelStyle::neighbour:
      c = starfieldColour(kStarfieldCyan);
      break;
    default:
      c = starfieldColour(0xFFFFFFFF, planned.labelOpacity);
      break;
  }
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
  cr->move_to(left, top);
  l->show_in_cairo_context(cr);
}

void StarfieldPainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, std::vector<StarfieldPoint>& points,
                             std::vector<BackgroundStar>& stars, const StarfieldView& view, double width,
                             double height) {
  planStarfieldFrame(points, stars, view, width, height, _frame);
  // Without words the background stars are not drawn either.
  if (points.empty()) return;
  cr->save();
  for (const auto& s : _frame.stars) disc(cr, s.x, s.y, s.radius, starfieldColour(0xFFFFFFFF, s.opacity));
  if (!_frame.lines.empty()) {
    const auto amber = starfieldColour(kStarfieldAmber, 0.45);
    cr->set_source_rgba(amber.r, amber.g, amber.b, amber.a);
    cr->set_line_width(1);
    // All lines form one path with a single stroke, so crossings do not get brighter than the
    // rest.
    for (const auto& line : _frame.lines) {
      cr->move_to(line.x0, line.y0);
      cr->line_to(line.x1, line.y1);
    }
    cr->stroke();
  }
  for (const auto& planned : _frame.points) {
    // The plan refers to points by index, so the vector must keep its order until the loop ends.
    const auto& p = points[planned.index];
    if (planned.kind == StarfieldPointKind::selected) {
      disc(cr, p.screenX, p.screenY, 8, starfieldColour(kStarfieldAmber, 0.3));
      disc(cr, p.screenX, p.screenY, 4, planned.colour);
    } else {
      disc(cr, p.screenX, p.screenY, planned.radius, planned.colour);
    }
    if (planned.label != StarfieldLabelStyle::none) label(cr, p, planned);
  }
  cr->restore();
}

}  // namespace vokra
