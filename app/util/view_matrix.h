#pragma once
// The matrix of a pan-and-zoom view: a 4×4 matrix in column-major storage (entry 12 is the x
// translation, 13 the y translation) that maps child coordinates to viewport coordinates. The views
// built on it only ever scale uniformly and translate, but a matrix handed in from outside may be
// anything, so the determinant and the axis scales are taken in full.
//
// `PanZoomLimits` is the viewer's maths: panning and zooming that keep the visible window inside the
// child plus a margin, and the scale between its bounds.

#include <array>
#include <string>

namespace vokra {

struct ViewPoint {
  double x = 0, y = 0;
};

class ViewMatrix {
 public:
  std::array<double, 16> m{};

  static ViewMatrix identity();
  // Identity followed by a translation.
  static ViewMatrix translation(double x, double y);

  double tx() const { return m[12]; }
  double ty() const { return m[13]; }
  void setTranslation(double x, double y) {
    m[12] = x;
    m[13] = y;
  }
  // This matrix times a translation (the translation is in child units).
  ViewMatrix translated(double x, double y) const;
  // This matrix times a uniform scale on all three axes.
  ViewMatrix scaled(double s) const;

  double determinant() const;
  // The longest of the x, y and z basis vectors.
  double maxScaleOnAxis() const;
  bool isFinite() const;

  // Child point to viewport point, and back (the inverse of the x/y part; an invertible matrix only).
  ViewPoint toViewport(ViewPoint child) const;
  ViewPoint toChild(ViewPoint viewport) const;

  bool operator==(const ViewMatrix& o) const { return m == o.m; }
};

// A real number as the log lines write it: "0.0", "1.5", "NaN", "Infinity".
std::string formatLogNumber(double value);

struct PanZoomLimits {
  double minScale = 0.001;
  double maxScale = 2.6;
  double boundaryMargin = 0;  // beyond the child on every side
  double viewportWidth = 0, viewportHeight = 0;
  double childWidth = 0, childHeight = 0;

  // The matrix moved by (dx, dy) viewport pixels, as far as the boundary lets it.
  ViewMatrix pan(const ViewMatrix& matrix, double dx, double dy) const;
  // The matrix scaled by `factor` about the viewport point `focal` (which keeps showing the same child
  // point as far as the boundary allows), the total scale clamped to the limits.
  ViewMatrix zoom(const ViewMatrix& matrix, double factor, ViewPoint focal) const;

 private:
  ViewMatrix scaleBy(const ViewMatrix& matrix, double factor) const;
  ViewMatrix translateBy(const ViewMatrix& matrix, double childDx, double childDy) const;
};

}  // namespace vokra
