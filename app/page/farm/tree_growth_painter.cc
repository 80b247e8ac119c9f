#include "app/page/farm/tree_growth_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra {

namespace {

using FarmCr = Cairo::RefPtr<Cairo::Context>;

struct FarmRgba {
  double r, g, b, a;
};

FarmRgba farmRgba(std::uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0};
}

void farmSetRgba(const FarmCr& cr, const FarmRgba& c) { cr->set_source_rgba(c.r, c.g, c.b, c.a); }

void farmSetArgb(const FarmCr& cr, std::uint32_t argb) { farmSetRgba(cr, farmRgba(argb)); }

void farmAddStop(const Cairo::RefPtr<Cairo::Gradient>& gradient, double offset, const FarmRgba& c) {
  gradient->add_color_stop_rgba(offset, c.r, c.g, c.b, c.a);
}

// The gradient's colour at `t` along it, padded beyond its ends.
FarmRgba farmColourAt(const FarmPaint& paint, double t) {
  const auto& s = paint.stops;
  const int n = paint.stopCount;
  if (t <= s[0].offset) return farmRgba(s[0].argb);
  for (int i = 1; i < n; ++i)
    if (t <= s[i].offset) {
      const double span = s[i].offset - s[i - 1].offset;
      const double f = span > 0 ? (t - s[i - 1].offset) / span : 1;
      const FarmRgba a = farmRgba(s[i - 1].argb), b = farmRgba(s[i].argb);
      return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    }
  return farmRgba(s[n - 1].argb);
}

// Sets `gradient`, whose points are in device pixels, as the source, whatever the canvas transform.
void farmSetDeviceSource(const FarmCr& cr, const Cairo::RefPtr<Cairo::Gradient>& gradient) {
  Cairo::Matrix canvas;
  cr->get_matrix(canvas);
  cr->set_identity_matrix();
  cr->set_source(gradient);
  cr->set_matrix(canvas);
}

FarmPoint farmToDevice(const FarmCr& cr, double x, double y) {
  cr->user_to_device(x, y);
  return {x, y};
}

// X's gradients take their points, and the pattern's transform, in 16.16 fixed point: anything past
// 32,767 pixels wraps round, and canvas coordinates run to a hundred thousand. So a gradient is laid
// again over just the stretch the view shows, beside the view, and handed over in device pixels: the
// same colours wherever it is seen.
void farmSetLinear(const FarmCr& cr, const FarmPaint& paint, const FarmBounds& visible) {
  const double dx = paint.to.x - paint.from.x, dy = paint.to.y - paint.from.y, length2 = dx * dx + dy * dy;
  if (!(length2 > 0)) {
    farmSetRgba(cr, farmColourAt(paint, 1));
    return;
  }
  // The view's stretch along the gradient, as fractions of it, and where the view's centre falls across it.
  double t0 = INFINITY, t1 = -INFINITY;
  for (double x : {visible.left, visible.right})
    for (double y : {visible.top, visible.bottom}) {
      const double t = ((x - paint.from.x) * dx + (y - paint.from.y) * dy) / length2;
      t0 = std::min(t0, t);
      t1 = std::max(t1, t);
    }
  const double a = std::max(t0, 0.0), b = std::min(t1, 1.0);
  if (!(b > a)) {
    farmSetRgba(cr, farmColourAt(paint, t1 <= 0 ? 0 : 1));
    return;
  }
  const double mx = (visible.left + visible.right) / 2 - paint.from.x;
  const double my = (visible.top + visible.bottom) / 2 - paint.from.y;
  const double along = (mx * dx + my * dy) / length2;
  const double px = mx - along * dx, py = my - along * dy;  // across the gradient, to the view's centre
  const FarmPoint p0 = farmToDevice(cr, paint.from.x + px + a * dx, paint.from.y + py + a * dy);
  const FarmPoint p1 = farmToDevice(cr, paint.from.x + px + b * dx, paint.from.y + py + b * dy);
  auto gradient = Cairo::LinearGradient::create(p0.x, p0.y, p1.x, p1.y);
  farmAddStop(gradient, 0, farmColourAt(paint, a));
  for (int i = 0; i < paint.stopCount; ++i)
    if (paint.stops[i].offset > a && paint.stops[i].offset < b)
      farmAddStop(gradient, (paint.stops[i].offset - a) / (b - a), farmRgba(paint.stops[i].argb));
  farmAddStop(gradient, 1, farmColourAt(paint, b));
  farmSetDeviceSource(cr, gradient);
}

void farmSetPaint(const FarmCr& cr, const FarmPaint& paint, const FarmBounds& visible) {
  if (paint.kind == FarmPaint::Kind::Solid) {
    farmSetArgb(cr, paint.argb);
    return;
  }
  if (paint.kind == FarmPaint::Kind::Linear) {
    farmSetLinear(cr, paint, visible);
    return;
  }
  // Radial gradients are the sun's, a few hundred pixels across and drawn only when near the view.
  const FarmPoint centre = farmToDevice(cr, paint.from.x, paint.from.y);
  double rx = paint.radius, ry = 0;
  cr->user_to_device_distance(rx, ry);
  auto gradient = Cairo::RadialGradient::create(centre.x, centre.y, 0, centre.x, centre.y, std::hypot(rx, ry));
  for (int i = 0; i < paint.stopCount; ++i) farmAddStop(gradient, paint.stops[i].offset, farmRgba(paint.stops[i].argb));
  farmSetDeviceSource(cr, gradient);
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

void farmFinish(const FarmCr& cr, const FarmPrimitive& p, const FarmBounds& visible) {
  farmSetPaint(cr, p.paint, visible);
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
        farmFinish(cr, p, visible);
        break;
      }
      case FarmPrimitive::Shape::Ellipse:
        farmEllipsePath(cr, p.x0, p.y0, p.x1, p.y1);
        farmFinish(cr, p, visible);
        break;
      case FarmPrimitive::Shape::Path:
        farmPathOps(cr, list, p);
        farmFinish(cr, p, visible);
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
