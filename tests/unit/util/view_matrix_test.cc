// The pan-and-zoom matrix and the viewer's limits.
#include "app/util/view_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vokra {
namespace {

TEST(ViewMatrix, DeterminantAndAxisScaleOfAGeneralMatrix) {
  ViewMatrix m;
  // Rows (2 0 1 3), (1 3 0 2), (0 1 4 1), (1 0 2 5), stored by column.
  const double rows[4][4] = {{2, 0, 1, 3}, {1, 3, 0, 2}, {0, 1, 4, 1}, {1, 0, 2, 5}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[c * 4 + r] = rows[r][c];
  EXPECT_DOUBLE_EQ(m.determinant(), 80);
  EXPECT_DOUBLE_EQ(m.maxScaleOnAxis(), std::sqrt(17.0)) << "the z column (1, 0, 4)";
  EXPECT_DOUBLE_EQ(ViewMatrix::translation(5, 7).scaled(0.5).determinant(), 0.125);
  EXPECT_EQ(ViewMatrix::translation(5, 7).scaled(0).determinant(), 0);
}

TEST(ViewMatrix, MapsChildPointsToTheViewportAndBack) {
  const ViewMatrix m = ViewMatrix::translation(-100, 40).scaled(0.25);
  const ViewPoint v = m.toViewport({400, 80});
  EXPECT_DOUBLE_EQ(v.x, 0);
  EXPECT_DOUBLE_EQ(v.y, 60);
  const ViewPoint c = m.toChild(v);
  EXPECT_DOUBLE_EQ(c.x, 400);
  EXPECT_DOUBLE_EQ(c.y, 80);
}

TEST(ViewMatrix, LogNumbers) {
  EXPECT_EQ(formatLogNumber(0), "0.0");
  EXPECT_EQ(formatLogNumber(-2), "-2.0");
  EXPECT_EQ(formatLogNumber(1.5), "1.5");
  EXPECT_EQ(formatLogNumber(std::nan("")), "NaN");
  EXPECT_EQ(formatLogNumber(-INFINITY), "-Infinity");
}

// A 400 × 600 viewport on a 40,000 × 60,000 child with a margin of 15,000.
PanZoomLimits farmLimits() {
  PanZoomLimits l;
  l.boundaryMargin = 15000;
  l.viewportWidth = 400;
  l.viewportHeight = 600;
  l.childWidth = 40000;
  l.childHeight = 60000;
  return l;
}

TEST(PanZoomLimits, ZoomKeepsThePointUnderTheFocusAndClampsTheScale) {
  const auto l = farmLimits();
  const ViewMatrix start = ViewMatrix::translation(200 - 20000, 600 - 60000);
  const ViewPoint focal{120, 300};
  const ViewPoint under = start.toChild(focal);
  const ViewMatrix in = l.zoom(start, 2, focal);
  EXPECT_DOUBLE_EQ(in.maxScaleOnAxis(), 2);
  EXPECT_NEAR(in.toViewport(under).x, focal.x, 1e-9);
  EXPECT_NEAR(in.toViewport(under).y, focal.y, 1e-9);

  EXPECT_DOUBLE_EQ(l.zoom(in, 10, focal).maxScaleOnAxis(), 2.6) << "the largest scale";
  // Never so small that the window outgrows the boundary: 600 / 90,000 here.
  EXPECT_DOUBLE_EQ(l.zoom(start, 1e-6, focal).maxScaleOnAxis(), 600.0 / 90000);
  auto tight = l;
  tight.minScale = 0.5;
  EXPECT_DOUBLE_EQ(tight.zoom(start, 0.1, focal).maxScaleOnAxis(), 0.5);
}

TEST(PanZoomLimits, PanStopsAtTheBoundary) {
  const auto l = farmLimits();
  const ViewMatrix start = ViewMatrix::translation(200 - 20000, 600 - 60000);
  const ViewMatrix right = l.pan(start, 50, 0);
  EXPECT_DOUBLE_EQ(right.tx(), start.tx() + 50);
  // Far to the right: the window's left edge stops at the boundary's, 15,000 left of the child.
  const ViewMatrix far = l.pan(start, 1e6, 0);
  EXPECT_DOUBLE_EQ(far.toChild({0, 0}).x, -15000);
  EXPECT_DOUBLE_EQ(far.ty(), start.ty());
  // Down past the bottom margin: the window's bottom edge stops at 75,000.
  const ViewMatrix down = l.pan(start, 0, -1e6);
  EXPECT_DOUBLE_EQ(down.toChild({0, 600}).y, 75000);
  const ViewMatrix halfScale = l.zoom(start, 0.5, {0, 0});
  EXPECT_DOUBLE_EQ(l.pan(halfScale, -1e7, 0).toChild({400, 0}).x, 55000) << "in child units at any scale";
}

}  // namespace
}  // namespace vokra
