#include "app/page/farm/tree_growth_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra {

namespace {

using FarmCr = Cairo::RefPtr<Cairo::Context>;

void farmSetArgb(const FarmCr& cr, std::uint32_t argb) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      ((argb >> 24) & 0xFF) / 255.0);
}

void farmSetPaint(const FarmCr& cr, const FarmPaint& paint) {
  if (paint.kind == FarmPaint::Kind::Solid) {
    farmSetArgb(cr, paint.argb);
    return;
  }
  Cairo::RefPtr<Cairo::Gradient> gradient;
  if (paint.kind == FarmPaint::Kind::Linear)
    gradient = Cairo::LinearGradient::create(paint.from.x, paint.from.y, paint.to.x, paint.to.y);
  else
    gradient = Cairo::RadialGradient::create(paint.from.x, paint.from.y, 0, paint.from.x, paint.from.y, paint.radius);
  for (int i = 0; i < paint.stopCount; ++i) {
    const std::uint32_t c = paint.stops[i].argb;
    gradient->add_color_stop_rgba(paint.stops[i].offset, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                  (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
  }
  cr->set_source(gradient);
}

// An ellipse as four cubics, drawn clockwise on screen: every ellipse turns the same way, so two in one
// path fill as their union.
void farmEllipsePath(const FarmCr& cr, double cx, double cy, double rx, double ry) {
  constexpr double k = 0.5522847498307936;  // 4/3 (√2 − 1)
  const double kx = k * rx, ky = k * ry;
  cr->move_to(cx + rx, cy);
  cr->curve_to(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  cr->curve_to(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  cr->curve_to(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  cr->curve_to(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  cr->close_path();
}

void farmPathOps(const FarmCr& cr, const FarmDisplayList& list, const FarmPrimitive& p) {
  for (std::uint32_t i = p.index; i < p.index + p.count; ++i) {
    const auto& op = list.ops[i];
    switch (op.kind) {
      case FarmPathOp::Kind::Move:
        cr->move_to(op.p[0].x, op.p[0].y);
        break;
      case FarmPathOp::Kind::Line:
        cr->line_to(op.p[0].x, op.p[0].y);
        break;
      case FarmPathOp::Kind::Cubic:
        cr->curve_to(op.p[0].x, op.p[0].y, op.p[1].x, op.p[1].y, op.p[2].x, op.p[2].y);
        break;
      case FarmPathOp::Kind::Close:
        cr->close_path();
        break;
    }
  }
}

void farmFinish(const FarmCr& cr, const FarmPrimitive& p) {
  farmSetPaint(cr, p.paint);
  if (!p.stroked) {
    cr->fill();
    return;
  }
  cr->set_line_width(p.strokeWidth);
  cr->set_line_cap(p.roundCaps ? Cairo::LINE_CAP_ROUND : Cairo::LINE_CAP_BUTT);
  cr->set_line_join(p.roundJoins ? Cairo::LINE_JOIN_ROUND : Cairo::LINE_JOIN_MITER);
  cr->stroke();
}

void farmLeafBody(const FarmCr& cr, const FarmLeafCluster& leaf) {
  const double z = leaf.z;
  farmEllipsePath(cr, 0, 0, 0.8 * z, z);
  farmEllipsePath(cr, leaf.lobeSide * 0.7 * z, -0.32 * z, 0.48 * z, 0.6 * z);
}

// Body, the shade where the body and the shade ellipse meet, the outline, then the highlight.
void farmLeafCluster(const FarmCr& cr, const FarmLeafCluster& leaf) {
  const double z = leaf.z;
  cr->save();
  cr->translate(leaf.origin.x, leaf.origin.y);
  cr->rotate(leaf.rotationDeg * std::numbers::pi / 180);
  farmLeafBody(cr, leaf);
  farmSetArgb(cr, leaf.leaf);
  cr->save();
  cr->fill_preserve();
  cr->clip();
  farmEllipsePath(cr, 0.2 * z, 0.48 * z, 0.64 * z, 0.9 * z);
  farmSetArgb(cr, leaf.shade);
  cr->fill();
  cr->restore();
  farmLeafBody(cr, leaf);
  farmSetArgb(cr, leaf.outline);
  cr->set_line_width(leaf.outlineWidth);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->stroke();
  farmEllipsePath(cr, -0.5 * z, -0.4 * z, 0.2 * z, 0.2 * z);
  farmSetArgb(cr, 0x66FFFFFF);
  cr->fill();
  cr->restore();
}

}  // namespace

std::size_t TreeGrowthPainter::paint(const FarmCr& cr, const ViewMatrix& view, double viewportWidth,
                                     double viewportHeight, double canvasWidth, double canvasHeight) {
  buildTreeGrowthScene(_in, canvasWidth, canvasHeight, _list);
  return paintList(cr, _list, view, viewportWidth, viewportHeight);
}

std::size_t TreeGrowthPainter::paintList(const FarmCr& cr, const FarmDisplayList& list, const ViewMatrix& view,
                                         double viewportWidth, double viewportHeight) {
  if (list.items.empty() || !view.isFinite() || std::abs(view.m[0] * view.m[5] - view.m[4] * view.m[1]) < 1e-12)
    return 0;
  std::size_t drawn = 0;
  cr->save();
  cr->rectangle(0, 0, viewportWidth, viewportHeight);
  cr->clip();
  cr->transform(Cairo::Matrix(view.m[0], view.m[1], view.m[4], view.m[5], view.m[12], view.m[13]));
  // The viewport in canvas pixels, a device pixel wider on every side.
  const ViewPoint a = view.toChild({-1, -1}), b = view.toChild({viewportWidth + 1, viewportHeight + 1});
  const FarmBounds visible{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  cr->set_fill_rule(Cairo::FILL_RULE_WINDING);
  for (const FarmPrimitive& p : list.items) {
    if (!p.bounds.intersects(visible)) continue;
    ++drawn;
    switch (p.shape) {
      case FarmPrimitive::Shape::Rect: {
        // Cut to the visible part: a band across a canvas of a hundred thousand pixels stays small.
        const double left = std::max(std::min(p.x0, p.x1), visible.left);
        const double top = std::max(std::min(p.y0, p.y1), visible.top);
        const double right = std::min(std::max(p.x0, p.x1), visible.right);
        const double bottom = std::min(std::max(p.y0, p.y1), visible.bottom);
        if (!(right > left) || !(bottom > top)) break;
        cr->rectangle(left, top, right - left, bottom - top);
        farmFinish(cr, p);
        break;
      }
      case FarmPrimitive::Shape::Ellipse:
        farmEllipsePath(cr, p.x0, p.y0, p.x1, p.y1);
        farmFinish(cr, p);
        break;
      case FarmPrimitive::Shape::Path:
        farmPathOps(cr, list, p);
        farmFinish(cr, p);
        break;
      case FarmPrimitive::Shape::Leaf:
        farmLeafCluster(cr, list.leaves[p.index]);
        break;
    }
  }
  cr->restore();
  return drawn;
}

}  // namespace vokra
