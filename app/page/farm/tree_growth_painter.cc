#include "app/page/farm/tree_growth_painter.h"

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

void farmSetArgb(const Cairo::RefPtr<Cairo::Context>& cr, unsigned argb) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      ((argb >> 24) & 0xFF) / 255.0);
}

struct FarmCanvasRect {
  double left, top, right, bottom;
  bool empty() const { return !(right > left) || !(bottom > top); }
};

FarmCanvasRect farmIntersect(const FarmCanvasRect& a, const FarmCanvasRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A filled rectangle cut to the visible part of the canvas: a full-width band of a 128,000-px canvas
// would otherwise be handed to Cairo whole.
void farmFillRect(const Cairo::RefPtr<Cairo::Context>& cr, const FarmCanvasRect& r, const FarmCanvasRect& visible, unsigned argb) {
  const FarmCanvasRect v = farmIntersect(r, visible);
  if (v.empty()) return;
  farmSetArgb(cr, argb);
  cr->rectangle(v.left, v.top, v.right - v.left, v.bottom - v.top);
  cr->fill();
}

}  // namespace

void TreeGrowthPainter::paint(const Cairo::RefPtr<Cairo::Context>& cr, const ViewMatrix& view, double viewportWidth,
                              double viewportHeight, double canvasWidth, double canvasHeight) const {
  const double W = canvasWidth, H = canvasHeight;
  if (!(W > 0) || !(H > 0) || !view.isFinite() || std::abs(view.m[0] * view.m[5] - view.m[4] * view.m[1]) < 1e-12)
    return;
  cr->save();
  cr->rectangle(0, 0, viewportWidth, viewportHeight);
  cr->clip();
  cr->transform(Cairo::Matrix(view.m[0], view.m[1], view.m[4], view.m[5], view.m[12], view.m[13]));
  const ViewPoint a = view.toChild({0, 0}), b = view.toChild({viewportWidth, viewportHeight});
  const FarmCanvasRect visible{std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 1,
                           std::max(a.y, b.y) + 1};

  const double u = W / 1000;
  const double g = u > 0 ? H - std::min(0.9 * H, 5 * u) : H - 0.35 * H;
  const double c = W / 2;
  // Sky, soil and the dark strip of the ground line.
  if (_in.isDark) {
    farmFillRect(cr, {0, 0, W, g}, visible, 0xFF101D2C);
  } else {
    farmFillRect(cr, {0, 0, W, g}, visible, 0xFF1E88E5);
  }
  farmFillRect(cr, {0, g, W, H}, visible, 0xFF9A5E2D);
  farmFillRect(cr, {-1, g - 6, W + 1, g}, visible, 0xFF4F2E16);

  // The seed: lying on the ground until planted, then just under it.
  const double r = (_in.isGrowing ? 0.036 : 0.0432) * u;
  const double y = _in.isGrowing ? g + 0.18 * u : g - 0.128 * u;
  if (!farmIntersect({c - r, y - r, c + r, y + r}, visible).empty()) {
    farmSetArgb(cr, 0xFF9C6941);
    cr->arc(c, y, r, 0, 2 * M_PI);
    cr->fill();
  }
  cr->restore();
}

}  // namespace vokra
