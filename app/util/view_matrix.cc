/*
 * Computes the matrices of a pan-and-zoom view, returning new ones and leaving the input as it is.
 * A pan turns its pixels into child units and goes to translateBy; a zoom scales through scaleBy,
 * then uses translateBy to put the focal point back. translateBy maps the viewport's corners to
 * child coordinates, measures with viewExceedsBy how far they leave the child plus its margin, and
 * corrects the translation by that much.
 */
#include "app/util/view_matrix.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vokra {

namespace {

// Entry of row r, column c.
double viewEntry(const ViewMatrix& v, int r, int c) { return v.m[c * 4 + r]; }

struct ViewChildRect {
  double left, top, right, bottom;
};

// How far the farthest corner of `viewport` lies outside `boundary`, per axis (the offset that
// would bring it inside); zero when the viewport fits.
ViewPoint viewExceedsBy(const ViewChildRect& boundary, const ViewChildRect& viewport) {
  // The offsets are signed and the larger one per axis wins: with a boundary of 0 to 100, a
  // viewport from 90 to 120 gives -20 on x. std::clamp needs left <= right and top <= bottom in
  // the boundary.
  const ViewPoint corners[] = {{viewport.left, viewport.top},
                               {viewport.right, viewport.top},
                               {viewport.right, viewport.bottom},
                               {viewport.left, viewport.bottom}};
  ViewPoint largest;
  for (const auto& p : corners) {
    const double ex = std::clamp(p.x, boundary.left, boundary.right) - p.x;
    const double ey = std::clamp(p.y, boundary.top, boundary.bottom) - p.y;
    if (std::abs(ex) > std::abs(largest.x)) largest.x = ex;
    if (std::abs(ey) > std::abs(largest.y)) largest.y = ey;
  }
  // Rounding noise of the inverse is not an excess.
  if (std::abs(largest.x) < 1e-9) largest.x = 0;
  if (std::abs(largest.y) < 1e-9) largest.y = 0;
  return largest;
}

}  // namespace

ViewMatrix ViewMatrix::identity() {
  ViewMatrix v;
  v.m[0] = v.m[5] = v.m[10] = v.m[15] = 1;
  return v;
}

ViewMatrix ViewMatrix::translation(double x, double y) { return identity().translated(x, y); }

ViewMatrix ViewMatrix::translated(double x, double y) const {
  ViewMatrix v = *this;
  for (int r = 0; r < 4; ++r) v.m[12 + r] = m[r] * x + m[4 + r] * y + m[12 + r];
  return v;
}

ViewMatrix ViewMatrix::scaled(double s) const {
  ViewMatrix v = *this;
  // Entries 12 to 15 stay as they are, so the child's origin keeps its viewport position.
  for (int i = 0; i < 12; ++i) v.m[i] *= s;
  return v;
}

// b00 to b05 are the 2×2 minors of rows 0 and 1, b06 to b11 those of rows 2 and 3; each product
// pairs two minors that have no column in common.
double ViewMatrix::determinant() const {
  const auto a = [this](int r, int c) { return viewEntry(*this, r, c); };
  const double b00 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const double b01 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  const double b02 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  const double b03 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  const double b04 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  const double b05 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  const double b06 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  const double b07 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  const double b08 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  const double b09 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  const double b10 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  const double b11 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  return b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
}

// Compares squared lengths and takes one root at the end. The z vector counts as well: a matrix
// that halves x and y but keeps z at 1 reports 1.
double ViewMatrix::maxScaleOnAxis() const {
  double best = 0;
  for (int c = 0; c < 3; ++c) {
    const double len2 = m[c * 4] * m[c * 4] + m[c * 4 + 1] * m[c * 4 + 1] + m[c * 4 + 2] * m[c * 4 + 2];
    best = std::max(best, len2);
  }
  return std::sqrt(best);
}

bool ViewMatrix::isFinite() const {
  return std::all_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); });
}

ViewPoint ViewMatrix::toViewport(ViewPoint p) const {
  return {m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
}

ViewPoint ViewMatrix::toChild(ViewPoint p) const {
  const double det = m[0] * m[5] - m[4] * m[1];
  const double x = p.x - m[12], y = p.y - m[13];
  return {(m[5] * x - m[4] * y) / det, (m[0] * y - m[1] * x) / det};
}

std::string formatLogNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  const double mag = std::abs(value);
  // Fixed notation within these bounds fits the 64-byte buffer; 1e300 written out in full would
  // not.
  const bool plain = mag == 0 || (mag >= 1e-6 && mag < 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string out(buf, r.ptr);
  if (plain && out.find('.') == std::string::npos) out += ".0";
  return out;
}

ViewMatrix PanZoomLimits::translateBy(const ViewMatrix& matrix, double childDx, double childDy) const {
  const ViewMatrix next = matrix.translated(childDx, childDy);
  const ViewChildRect boundary{-boundaryMargin, -boundaryMargin, childWidth + boundaryMargin, childHeight + boundaryMargin};
  const auto window = [this](const ViewMatrix& v) {
    const ViewPoint a = v.toChild({0, 0}), b = v.toChild({viewportWidth, viewportHeight});
    return ViewChildRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  };
  const ViewPoint off = viewExceedsBy(boundary, window(next));
  if (off.x == 0 && off.y == 0) return next;
  // Go as far as the boundary lets, instead of not at all.
  const double scale = matrix.maxScaleOnAxis();
  ViewMatrix corrected = matrix;
  // The offset is in child units, hence the scale. A child 100 wide in a viewport of 50, panned
  // right by 20 from 0 at scale 1, shows -20 to 30; off.x is 20 and the translation goes back to
  // 0.
  corrected.setTranslation(next.tx() - off.x * scale, next.ty() - off.y * scale);
  // Correcting one side can push the other out when the window is larger than the boundary, so it
  // is measured again.
  const ViewPoint still = viewExceedsBy(boundary, window(corrected));
  if (still.x == 0 && still.y == 0) return corrected;
  if (still.x != 0 && still.y != 0) return matrix;
  // The window is larger than the boundary along one axis: move along the other only.
  ViewMatrix oneWay = matrix;
  // The axis that does not fit gets translation 0, not its old value, which puts the child's
  // origin at the viewport's edge.
  oneWay.setTranslation(still.x == 0 ? corrected.tx() : 0, still.y == 0 ? corrected.ty() : 0);
  return oneWay;
}

ViewMatrix PanZoomLimits::scaleBy(const ViewMatrix& matrix, double factor) const {
  if (factor == 1) return matrix;
  const double current = matrix.maxScaleOnAxis();
  const double boundaryW = childWidth + 2 * boundaryMargin, boundaryH = childHeight + 2 * boundaryMargin;
  // Never so small that the window would be larger than the boundary.
  double fit = 0;
  if (boundaryW > 0 && boundaryH > 0) fit = std::max(viewportWidth / boundaryW, viewportHeight / boundaryH);
  // maxScale has the last word over the fit: a 100×100 child without margin in a 400×200 viewport
  // has a fit of 4, but the default limit holds it at 2.6.
  const double total = std::clamp(std::max(current * factor, fit), minScale, maxScale);
  return matrix.scaled(total / current);
}

ViewMatrix PanZoomLimits::pan(const ViewMatrix& matrix, double dx, double dy) const {
  const double s = matrix.maxScaleOnAxis();
  // Written as a negation so that NaN is caught too.
  if (!(s > 0) || !std::isfinite(s)) return matrix;
  return translateBy(matrix, dx / s, dy / s);
}

ViewMatrix PanZoomLimits::zoom(const ViewMatrix& matrix, double factor, ViewPoint focal) const {
  if (!(factor > 0) || !std::isfinite(factor) || !(matrix.maxScaleOnAxis() > 0)) return matrix;
  const ViewPoint before = matrix.toChild(focal);
  const ViewMatrix scaled = scaleBy(matrix, factor);
  const ViewPoint after = scaled.toChild(focal);
  // From identity, doubling about x = 100 changes the child point there from 100 to 50; moving by
  // -50 child units brings 100 back under the focal point.
  return translateBy(scaled, after.x - before.x, after.y - before.y);
}

}  // namespace vokra
