/*
 * Works out which kind of word book an icon stands for and draws it with cairo. `fromDict`
 * resolves name, editability and owner to a kind at construction; after that the widget keeps the
 * kind, the size and an optional colour. A draw runs from `on_draw`, which centres the square,
 * through the static `paint`, which scales the grid, to the painter, which lays cover, spine,
 * ribbon and marks over one another. The setters store the new value and queue a redraw, and the
 * colour is resolved again at each draw.
 */
#include "app/widget/dict_book_icon.h"

#include <cmath>

#include "app/db/ext/dict_extensions.h"
#include "app/model/book_ownership.h"
#include "app/theme/dark_mode.h"

namespace vokra {

namespace {

constexpr Color kMasteredGreen{0xFF10B981};
constexpr Color kRibbonAmber{0xFFF59E0B};
constexpr Color kPencilTipBlue{0xFF38BDF8};

// Cairo takes channels from 0 to 1, so a red of 245 becomes about 0.96; the opacity is passed on
// undivided.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// The painter works on a 24 × 24 grid; `u` scales it to the icon's size.
class ClassicBookPainter {
 public:
  ClassicBookPainter(const Cairo::RefPtr<Cairo::Context>& cr, double u) : _cr(cr), _u(u) {}

  // The order is the stacking order: each shape paints over the ones before it. The ribbon starts
  // at y = 2, so it stands 1.5 units above the cover's top edge at 3.5.
  void paint(DictBookType type, Color color) {
    cover(color);
    spine();
    if (type == DictBookType::rawBook) ribbon();
    marks(type);
  }

 private:
  double at(double v) const { return v * _u; }

  void cover(Color color) {
    roundedRect(4.5, 3.5, 19.5, 20.5, 3, true);
    setSource(_cr, color);
    _cr->fill();
  }
  void spine() {
    // The strip shares the cover's left edge and radius, so their rounded corners coincide.
    // Translucent black darkens whatever colour the cover has.
    roundedRect(4.5, 3.5, 7.5, 20.5, 3, false);
    _cr->set_source_rgba(0, 0, 0, 0.2);
    _cr->fill();
  }
  void ribbon() {
    // The fourth point, halfway across and 1.5 units higher than its neighbours, cuts the notch in
    // the ribbon's lower end.
    polygon({{13, 2}, {16.5, 2}, {16.5, 10.5}, {14.75, 9}, {13, 10.5}});
    setSource(_cr, kRibbonAmber);
    _cr->fill();
  }
  void marks(DictBookType type) {
    switch (type) {
      case DictBookType::systemReadOnly:
        line(11, 8, 16.5, 8);
        line(11, 12, 14.5, 12);
        break;
      case DictBookType::rawBook:
        // This line sits at y = 14 to stay clear of the ribbon, which reaches down to 10.5.
        line(10.5, 14, 14.5, 14);
        break;
      case DictBookType::customEditable:
        line(11, 8, 15, 8);
        // The pencil's body points down and to the left. Its edge from (18.8, 14.2) to (20.5,
        // 15.9) is also an edge of the shape in `pencilEnd`, so the two colours meet there.
        polygon({{18.8, 14.2}, {14.2, 18.8}, {14.2, 20.5}, {15.9, 20.5}, {20.5, 15.9}});
        _cr->set_source_rgb(1, 1, 1);
        _cr->fill();
        pencilEnd();
        break;
      case DictBookType::masteredBook:
        line(11, 8, 15, 8);
        // The tick is one path, so the round join applies at its corner; two calls of `line` would
        // stroke its arms separately.
        _cr->move_to(at(14), at(15.5));
        _cr->line_to(at(16), at(17.5));
        _cr->line_to(at(20), at(13));
        _cr->set_source_rgb(1, 1, 1);
        _cr->set_line_width(at(1.8));
        _cr->set_line_cap(Cairo::LINE_CAP_ROUND);
        _cr->set_line_join(Cairo::LINE_JOIN_ROUND);
        _cr->stroke();
        break;
    }
  }
  // From (21.2, 15.2) along the edge to (19.5, 13.5), then the rounded end back, turning clockwise.
  void pencilEnd() {
    _cr->move_to(at(21.2), at(15.2));
    _cr->line_to(at(20.5), at(15.9));
    _cr->line_to(at(18.8), at(14.2));
    _cr->line_to(at(19.5), at(13.5));
    arcClockwiseTo(19.5, 13.5, 21.2, 15.2, 1.2);
    _cr->close_path();
    setSource(_cr, kPencilTipBlue);
    _cr->fill();
  }
  // A circular arc of radius r from (x0, y0) to (x1, y1) sweeping clockwise on screen (y down), the
  // short way round.
  void arcClockwiseTo(double x0, double y0, double x1, double y1, double r) {
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    const double dx = x1 - x0, dy = y1 - y0;
    // The two ends must differ, because the centre is found by dividing by this length.
    const double chord = std::hypot(dx, dy);
    // The clamp matters for the pencil: its chord is 1.7 by 1.7, so a quarter of its square is
    // 1.445 while r * r is 1.44. The difference of -0.005 would make the root NaN; with 0 the
    // centre is the chord's midpoint and the arc a half circle.
    const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    // With y pointing down a clockwise sweep has its centre to the right of the chord's direction.
    const double cx = mx - dy / chord * h, cy = my + dx / chord * h;
    // For the pencil these are -135° and 45°. When the second angle is the smaller one, cairo adds
    // full turns to it, so the sweep stays clockwise.
    const double a0 = std::atan2(y0 - cy, x0 - cx), a1 = std::atan2(y1 - cy, x1 - cx);
    _cr->arc(at(cx), at(cy), at(r), a0, a1);  // cairo's positive angles turn clockwise on screen
  }
  void line(double x0, double y0, double x1, double y1) {
    _cr->move_to(at(x0), at(y0));
    _cr->line_to(at(x1), at(y1));
    _cr->set_source_rgb(1, 1, 1);
    _cr->set_line_width(at(1.6));
    _cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    _cr->stroke();
  }
  // Leaves a closed path on the context; the caller sets the source and fills it.
  void polygon(std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [x, y] : points) {
      if (first) {
        _cr->move_to(at(x), at(y));
      } else {
        _cr->line_to(at(x), at(y));
      }
      first = false;
    }
    _cr->close_path();
  }
  // With `allCorners` false only the two left corners are rounded.
  void roundedRect(double l, double t, double r, double b, double radius, bool allCorners) {
    const double rad = at(radius);
    const double L = at(l), T = at(t), R = at(r), B = at(b);
    // Without a new sub-path cairo would draw a line from a leftover current point to the first
    // arc. The straight sides need no calls of their own where an arc follows, since cairo joins
    // it to the current point.
    _cr->begin_new_sub_path();
    if (allCorners) {
      _cr->arc(R - rad, T + rad, rad, -M_PI / 2, 0);
      _cr->arc(R - rad, B - rad, rad, 0, M_PI / 2);
    } else {
      _cr->move_to(R, T);
      _cr->line_to(R, B);
    }
    _cr->arc(L + rad, B - rad, rad, M_PI / 2, M_PI);
    _cr->arc(L + rad, T + rad, rad, M_PI, 3 * M_PI / 2);
    _cr->close_path();
  }

  // A reference, not a copy: the painter must not outlive the caller's context handle. `paint`
  // uses it as a temporary.
  const Cairo::RefPtr<Cairo::Context>& _cr;
  double _u;
};

}  // namespace

DictBookIcon::DictBookIcon(DictBookType type, int size, std::optional<Color> color)
    : _type(type), _size(size), _color(color) {
  set_size_request(size, size);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

DictBookIcon* DictBookIcon::fromDict(std::optional<bool> editable, std::string_view name,
                                     const std::optional<std::string>& ownerId, int size, std::optional<Color> color) {
  // The icon is managed, so the container it is added to takes over its lifetime.
  return Gtk::make_managed<DictBookIcon>(resolveType(editable, name, ownerId), size, color);
}

DictBookType DictBookIcon::resolveType(std::optional<bool> editable, std::string_view name,
                                       const std::optional<std::string>& ownerId) {
  if (name == kNewWordsBookName) return DictBookType::rawBook;
  if (name == kMasteredBookName) return DictBookType::masteredBook;
  if (isEditableDict(editable, name, ownerId)) return DictBookType::customEditable;
  return DictBookType::systemReadOnly;
}

void DictBookIcon::setType(DictBookType type) {
  if (type == _type) return;
  _type = type;
  queue_draw();
}

// Passing no colour brings back the default of the kind.
void DictBookIcon::setColor(std::optional<Color> color) {
  _color = color;
  queue_draw();
}

Color DictBookIcon::iconColor() const {
  if (_color) return *_color;
  if (_type == DictBookType::masteredBook) return kMasteredGreen;
  // Read at each call and not stored, so a redraw after a theme change picks up the new colour.
  return currentPalette().primary;
}

void DictBookIcon::paint(const Cairo::RefPtr<Cairo::Context>& cr, DictBookType type, double size, Color color) {
  // The painter changes the source, line width, caps and joins; save and restore keep these from
  // the caller.
  cr->save();
  ClassicBookPainter(cr, size / 24.0).paint(type, color);
  cr->restore();
}

bool DictBookIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  // Centres the icon in a larger allocation: 40 wide with a size of 24 shifts it right by 8.
  cr->translate((w - _size) / 2, (h - _size) / 2);
  paint(cr, _type, _size, iconColor());
  cr->restore();
  return true;
}

}  // namespace vokra
