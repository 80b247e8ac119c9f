#pragma once
// Draws a planned starfield frame with Cairo and Pango. A disc is stamped from a small pre-rendered
// surface per radius (quarter pixels) and colour (8 bits a channel) instead of filling one arc per
// point, and label layouts are kept between frames: at 6000 points the arcs alone cost four times the
// stamps. The painter keeps only those caches; the frame is planned anew on every paint.

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <pangomm/layout.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/state/admin/word_starfield/starfield_frame.h"

namespace vokra {

class StarfieldPainter {
 public:
  // Plans the frame (writing the screen positions into the points and stars) and draws it over what
  // the context already holds. Draws nothing for an empty point list.
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, std::vector<StarfieldPoint>& points,
             std::vector<BackgroundStar>& stars, const StarfieldView& view, double width, double height);
  const StarfieldFrame& lastFrame() const { return _frame; }
  std::size_t stampCount() const { return _stamps.size(); }

 private:
  struct Stamp {
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    double half = 0;  // from the surface's corner to the disc's centre
  };
  const Stamp& stamp(double radius, const StarfieldColour& colour);
  void disc(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double radius, const StarfieldColour& colour);
  Glib::RefPtr<Pango::Layout> layout(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double size,
                                     bool bold);
  void label(const Cairo::RefPtr<Cairo::Context>& cr, const StarfieldPoint& p, const StarfieldFrame::Point& planned);

  StarfieldFrame _frame;
  std::unordered_map<std::uint64_t, Stamp> _stamps;
  std::unordered_map<std::string, Glib::RefPtr<Pango::Layout>> _layouts;
};

}  // namespace vokra
