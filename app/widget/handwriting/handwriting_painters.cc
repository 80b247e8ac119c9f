/*
 * Draws what the handwriting board shows: cell guides, ink and button icons. Ink comes in two
 * parts, finished strokes kept in an off-screen image by HandwritingInkLayer and the live stroke
 * drawn afresh over it at each paint. liveBox() tells the board which area the newest piece of
 * that live stroke covers, so it has to agree with what paintLive() draws. The painters keep no
 * state; only the layer does.
 */
#include "app/widget/handwriting/handwriting_painters.h"

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

// A rectangle whose corners are rounded only where `round[i]` says (top-left, top-right, bottom-right,
// bottom-left).
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r,
                 const bool round[4]) {
  // The radius never exceeds half a side: 12 in a box 16 wide becomes 8. A negative size ends at
  // 0.
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  const double pi = M_PI;
  // Without a new sub-path cairo would join the first arc to the previous point with a line.
  cr->begin_new_sub_path();
  if (round[0]) cr->arc(x + r, y + r, r, pi, 1.5 * pi); else cr->move_to(x, y);
  if (round[1]) cr->arc(x + w - r, y + r, r, 1.5 * pi, 2 * pi); else cr->line_to(x + w, y);
  if (round[2]) cr->arc(x + w - r, y + h - r, r, 0, 0.5 * pi); else cr->line_to(x + w, y + h);
  if (round[3]) cr->arc(x + r, y + h - r, r, 0.5 * pi, pi); else cr->line_to(x, y + h);
  cr->close_path();
}

}  // namespace

// The given opacity multiplies the colour's own: 0.5 on a half-transparent colour gives 0.25.
void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, Color c, double opacity) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity() * opacity);
}

// Replays the ops while tracking the pen position in cx and cy, which the curve conversion needs.
// A quadratic from (0, 0) through control (3, 3) to (6, 0) gets the cubic controls (2, 2) and (4,
// 2).
void HandwritingInkPainter::tracePath(const Cairo::RefPtr<Cairo::Context>& cr, const InkPath& path) {
  double cx = 0, cy = 0;  // cairo's curves are cubic: a quadratic one is raised by its control point
  for (const auto& op : path) {
    switch (op.kind) {
      case InkPathOp::Kind::move: cr->move_to(op.to.x, op.to.y); break;
      case InkPathOp::Kind::line: cr->line_to(op.to.x, op.to.y); break;
      case InkPathOp::Kind::quad:
        cr->curve_to(cx + 2.0 / 3 * (op.control.x - cx), cy + 2.0 / 3 * (op.control.y - cy),
                     op.to.x + 2.0 / 3 * (op.control.x - op.to.x), op.to.y + 2.0 / 3 * (op.control.y - op.to.y),
                     op.to.x, op.to.y);
        break;
    }
    cx = op.to.x;
    cy = op.to.y;
  }
}

void HandwritingInkPainter::stroke(const Cairo::RefPtr<Cairo::Context>& cr, Color ink) {
  setSourceColor(cr, ink);
  cr->set_line_width(kWidth);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->set_antialias(Cairo::ANTIALIAS_DEFAULT);
  cr->stroke();
}

void HandwritingInkPainter::paintFinished(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c,
                                          Color ink) {
  if (c.finishedPath().empty()) return;
  cr->begin_new_path();
  tracePath(cr, c.finishedPath());
  stroke(cr, ink);
}

// Draws the open stroke, then a straight tail from the last midpoint to beyond the last point,
// carried on along the last movement by kTailReach. The tail is not stored in the path, so the
// next paint replaces it.
void HandwritingInkPainter::paintLive(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c,
                                      Color ink) {
  if (!c.currentPath() || !c.lastPoint() || !c.lastMidPoint()) return;
  cr->begin_new_path();
  tracePath(cr, *c.currentPath());
  cr->move_to(c.lastMidPoint()->x, c.lastMidPoint()->y);
  cr->line_to(c.lastPoint()->x + kTailReach * c.lastDelta().x, c.lastPoint()->y + kTailReach * c.lastDelta().y);
  stroke(cr, ink);
}

// Finished strokes are rendered again only when the size, the revision or the ink colour changes;
// a move of the pen then costs one image copy plus the live stroke, however much is already
// written.
void HandwritingInkLayer::paint(const Cairo::RefPtr<Cairo::Context>& cr, const HandwritingController& c, Color ink,
                                int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (!_finished || _finished->get_width() != width || _finished->get_height() != height ||
      _revision != c.finishedRevision() || !(_ink == ink)) {
    if (!_finished || _finished->get_width() != width || _finished->get_height() != height)
      _finished = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    auto layer = Cairo::Context::create(_finished);
    // A reused image still holds the earlier strokes, and painting with CLEAR empties it to
    // transparent. OVER must be set back before the ink is drawn.
    layer->set_operator(Cairo::OPERATOR_CLEAR);
    layer->paint();
    layer->set_operator(Cairo::OPERATOR_OVER);
    HandwritingInkPainter::paintFinished(layer, c, ink);
    _finished->flush();
    _revision = c.finishedRevision();
    _ink = ink;
  }
  cr->set_source(_finished, 0, 0);
  cr->paint();
  HandwritingInkPainter::paintLive(cr, c, ink);
}

// Bounds the last midpoint, the last point, the tail's end and the newest path ops. With no live
// stroke it returns an empty box, which inkChanged() skips.
HandwritingRect HandwritingInkPainter::liveBox(const HandwritingController& c) {
  if (!c.lastPoint() || !c.lastMidPoint() || !c.currentPath()) return {};
  const InkPoint tail{c.lastPoint()->x + kTailReach * c.lastDelta().x, c.lastPoint()->y + kTailReach * c.lastDelta().y};
  double x0 = std::min({c.lastMidPoint()->x, c.lastPoint()->x, tail.x});
  double y0 = std::min({c.lastMidPoint()->y, c.lastPoint()->y, tail.y});
  double x1 = std::max({c.lastMidPoint()->x, c.lastPoint()->x, tail.x});
  double y1 = std::max({c.lastMidPoint()->y, c.lastPoint()->y, tail.y});
  // The newest curve segment starts at the op before the last.
  const auto& path = *c.currentPath();
  // With five ops this visits indexes 3 and 4; a path of one op starts at 0, so the unsigned
  // subtraction cannot wrap. A quadratic curve lies within its end points and control point, so no
  // point on the curve has to be computed.
  for (std::size_t i = path.size() >= 2 ? path.size() - 2 : 0; i < path.size(); ++i) {
    for (const InkPoint& p : {path[i].to, path[i].control}) {
      if (path[i].kind != InkPathOp::Kind::quad && &p == &path[i].control) continue;
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  }
  // Half the pen width would just cover the stroke; the larger margin leaves room for round caps
  // and soft edges. Both sides grow, hence twice the margin in the size.
  const double grow = kWidth + 2;
  return {x0 - grow, y0 - grow, x1 - x0 + 2 * grow, y1 - y0 + 2 * grow};
}

// Splits the area above the inset into equal cells along its longer side, tints the active one and
// outlines them all. A single cell gets no guides.
void HandwritingGuidePainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height, int cells,
                                    int active, double inset, bool dark, Color primary) {
  if (cells <= 1) return;
  const double visible = std::clamp(height - inset, 0.0, height);
  const bool vertical = width < visible;
  // For 800 by 300 with an inset of 60 and 4 cells, 240 stays visible, the cells lie in a row and
  // each is 200 wide; active cell 1 then spans 200 to 400.
  const double extent = (vertical ? visible : width) / cells;
  const Color line = dark ? Color(0xFFFFFFFF).withOpacity(0.22) : Color(0xFF000000).withOpacity(0.14);
  const bool all[4] = {true, true, true, true};

  // The active cell: outer corners rounded only.
  const int k = std::clamp(active, 0, cells - 1);
  double x = 0, y = 0, w = width, h = visible;
  if (vertical) {
    y = k * extent;
    h = extent;
  } else {
    x = k * extent;
    w = extent;
  }
  const bool first = k == 0, last = k == cells - 1;
  // In a row the first cell rounds its two left corners and the last its two right ones; in a
  // column it is the top two and the bottom two. Cells between stay square.
  const bool corners[4] = {vertical ? first : first, vertical ? first : last, vertical ? last : last,
                           vertical ? last : first};
  roundedRect(cr, x, y, w, h, 12, corners);
  setSourceColor(cr, primary, dark ? 0.10 : 0.08);
  cr->fill();
  // Moved in by 1 with a radius smaller by 1, so the 1.6 outline follows the fill's edge and stays
  // inside it.
  roundedRect(cr, x + 1, y + 1, w - 2, h - 2, 11, corners);
  setSourceColor(cr, primary, dark ? 0.55 : 0.45);
  cr->set_line_width(1.6);
  cr->stroke();

  // The offset is half the 1.2 line width, which keeps the frame from being cut off at the edge.
  roundedRect(cr, 0.6, 0.6, width - 1.2, visible - 1.2, 12, all);
  setSourceColor(cr, line);
  cr->set_line_width(1.2);
  cr->stroke();
  cr->set_line_width(1);
  // Only the inner borders, as the frame has drawn the outer ones: 3 cells over 300 give lines at
  // 100 and 200.
  for (int i = 1; i < cells; ++i) {
    if (vertical) {
      cr->move_to(0, i * extent);
      cr->line_to(width, i * extent);
    } else {
      cr->move_to(i * extent, 0);
      cr->line_to(i * extent, visible);
    }
  }
  cr->stroke();
}

void paintHandwritingIcon(const Cairo::RefPtr<Cairo::Context>& cr, HandwritingButton button, double s, Color c) {
  cr->save();
  // The pen is scaled too, so its width of 2 becomes about 1.3 px in a 16 px icon. The stroke has
  // to come before restore() for that.
  cr->scale(s / 24.0, s / 24.0);  // drawn on a 24 grid
  setSourceColor(cr, c);
  cr->set_line_width(2);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  switch (button) {
    case HandwritingButton::rewrite:  // an eraser sweeping over a line
      cr->move_to(14, 4);
      cr->line_to(20, 10);
      cr->line_to(11, 19);
      cr->line_to(7, 19);
      cr->line_to(4, 16);
      cr->close_path();
      cr->move_to(9, 9);
      cr->line_to(15, 15);
      cr->move_to(13, 20);
      cr->line_to(21, 20);
      break;
    case HandwritingButton::undo:  // an arrow turning back
      cr->move_to(9, 5);
      cr->line_to(4, 10);
      cr->line_to(9, 15);
      cr->move_to(4, 10);
      cr->line_to(14, 10);
      cr->curve_to(18, 10, 20, 13, 20, 15);
      cr->curve_to(20, 18, 17, 20, 14, 20);
      cr->line_to(10, 20);
      break;
    case HandwritingButton::submit:
      cr->move_to(5, 12.5);
      cr->line_to(10, 17.5);
      cr->line_to(19, 7);
      break;
    case HandwritingButton::close:
      cr->move_to(6, 6);
      cr->line_to(18, 18);
      cr->move_to(18, 6);
      cr->line_to(6, 18);
      break;
    case HandwritingButton::hint:  // a light bulb
      // The arc runs over the top and leaves a gap at the bottom, which the two lines and
      // close_path() turn into the neck.
      cr->arc(12, 10, 6, 0.8 * M_PI, 2.2 * M_PI);
      cr->line_to(14.5, 17);
      cr->line_to(9.5, 17);
      cr->close_path();
      cr->move_to(10, 20);
      cr->line_to(14, 20);
      break;
  }
  cr->stroke();
  cr->restore();
}

}  // namespace vokra
