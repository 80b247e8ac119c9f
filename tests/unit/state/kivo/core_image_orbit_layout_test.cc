/*
 * Checks the placement of branches around a central hub, on two levels. Most cases run the whole
 * computation through orbitOf or Layout::compute and compare positions with the canvas centre,
 * which is half the width and half the height passed in. The rest reach private steps through the
 * access struct: the middle-first order, the width a box takes along the ellipse, and the sector
 * search. The last test recomputes that search by brute force, so a faster search has to keep the
 * same choice.
 */
#include "app/state/kivo/models/core_image_orbit_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

namespace vokra {

// The layout's private steps that a test checks on their own.
struct CoreImageOrbitLayoutTestAccess {
  using SectorAlloc = CoreImageOrbitLayout::SectorAlloc;
  static std::vector<std::size_t> centerFirst(std::size_t count) { return CoreImageOrbitLayout::_centerFirst(count); }
  static double tangentWidth(const OrbitNodeMetrics& m, double theta, double rx, double ry) {
    return CoreImageOrbitLayout::_tangentWidth(m, theta, rx, ry);
  }
  static SectorAlloc sectorAngles(const std::vector<OrbitNodeMetrics>& nodes, double rx, double ry, int degrees) {
    return CoreImageOrbitLayout::_sectorAngles(nodes, rx, ry, degrees);
  }
  static SectorAlloc bestSectorLayout(const std::vector<OrbitNodeMetrics>& nodes, double rx, double ry) {
    return CoreImageOrbitLayout::_bestSectorLayout(nodes, rx, ry);
  }
};

namespace {

using Layout = CoreImageOrbitLayout;
using Steps = CoreImageOrbitLayoutTestAccess;
// Half extents, so the box measures 60 by 40 and its text 32 by 16. The tangent width check
// further down depends on the half height of 20.
const OrbitNodeMetrics kBox{.boxHalfWidth = 30, .boxHalfHeight = 20, .textHalfWidth = 16, .textHalfHeight = 8};

// Every node gets the same metrics, so differences in position come from the index alone. The 40
// is the measured label width, and the default canvas puts the hub centre at (300, 250).
OrbitLayoutResult orbitOf(std::size_t n, double w = 600, double h = 500) {
  return Layout::compute(w, h, 40, std::vector<OrbitNodeMetrics>(n, kBox));
}

TEST(CoreImageOrbitLayout, TwoBranchesSitAboveAndBelowTheHub) {
  const auto r = orbitOf(2);
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_NEAR(r.nodes[0].boxCenter.x, 300, 1.5) << "middle of the upper arc";
  EXPECT_LT(r.nodes[0].boxCenter.y, 250);
  EXPECT_NEAR(r.nodes[1].boxCenter.x, 300, 1.5);
  EXPECT_GT(r.nodes[1].boxCenter.y, 250);
  EXPECT_EQ(r.nodes[1].index, 1u);
}

TEST(CoreImageOrbitLayout, BranchesFillTheUpperArcLeftToRightAndTheLowerRightToLeftMiddleFirst) {
  const auto three = orbitOf(3);
  EXPECT_LT(three.nodes[0].boxCenter.y, 250);
  EXPECT_LT(three.nodes[1].boxCenter.y, 250);
  EXPECT_LT(three.nodes[0].boxCenter.x, three.nodes[1].boxCenter.x) << "the first at the left";
  EXPECT_GT(three.nodes[2].boxCenter.y, 250);

  const auto eight = orbitOf(8, 1000, 600);
  // Takes branch numbers counted from 1, as the failure messages do, and returns their x positions
  // in the order asked for.
  auto xs = [&](std::vector<int> oneBased) {
    std::vector<double> out;
    for (int i : oneBased) out.push_back(eight.nodes[i - 1].boxCenter.x);
    return out;
  };
  for (int i = 1; i <= 4; ++i) EXPECT_LT(eight.nodes[i - 1].boxCenter.y, 300) << i;
  for (int i = 5; i <= 8; ++i) EXPECT_GT(eight.nodes[i - 1].boxCenter.y, 300) << i;
  // With four branches on an arc, the order along it is centerFirst(4) = {1, 2, 0, 3}, counted
  // from 1: 2, 3, 1, 4. The lower arc applies the same order to branches 5 to 8, giving 6, 7, 5,
  // 8.
  const auto upper = xs({2, 3, 1, 4});
  EXPECT_TRUE(std::is_sorted(upper.begin(), upper.end())) << "upper arc left to right: 2, 3, 1, 4";
  const auto lower = xs({6, 7, 5, 8});
  EXPECT_TRUE(std::is_sorted(lower.rbegin(), lower.rend())) << "lower arc right to left: 6, 7, 5, 8";
  for (const auto& p : eight.nodes) {
    EXPECT_NEAR(std::hypot(p.direction.x, p.direction.y), 1, 1e-9);
    EXPECT_NEAR(std::hypot(p.lineStart.x - 500, p.lineStart.y - 300), eight.hubDiameter / 2, 1e-9) << "on the rim";
  }
}

TEST(CoreImageOrbitLayout, TheHubNeverShrinksBelow28AndTheLabelWidthBelowZero) {
  // Relation texts reaching the centre: the clearance is 0.
  const OrbitNodeMetrics wide{.boxHalfWidth = 20, .boxHalfHeight = 10, .textHalfWidth = 200, .textHalfHeight = 200};
  const auto close = Layout::compute(300, 300, 500, {wide, wide});
  EXPECT_EQ(close.hubDiameter, 56);
  // The centre lies at 150 and the hub radius is at its floor of 28, so 104 remains of the 500
  // asked for.
  EXPECT_EQ(close.labelWidth, 150 - 28 - 18) << "limited by what is left right of the hub";
  // Here 45 - 28 - 18 is -1, which has to become 0 and not a negative width. The label centre then
  // lies 10 beyond the rim, since no half width is added.
  const auto narrow = Layout::compute(90, 300, 50, {wide, wide});
  EXPECT_EQ(narrow.labelWidth, 0) << "less than 18 left";
  EXPECT_EQ(narrow.labelCenter.x, 45 + 28 + 10);
  const auto roomy = orbitOf(2);
  EXPECT_EQ(roomy.labelWidth, 40) << "the measured width when it fits";
}

TEST(CoreImageOrbitLayout, TheArcTableWrapsAnglesAndLengths) {
  const auto t = Layout::ArcTable::build(100, 50, -0.3);
  ASSERT_EQ(t.thetas.size(), 721u);
  // The argument equals 0.2 - 2π, which lies before the start at -0.3; one full turn added brings
  // it to 0.2.
  EXPECT_DOUBLE_EQ(t.arcAt(-0.3 - 2 * std::numbers::pi + 0.5), t.arcAt(0.2)) << "below the start wraps";
  EXPECT_NEAR(t.thetaAt(t.total + 10), t.thetaAt(10), 1e-9) << "beyond the total wraps";
  EXPECT_NEAR(t.thetaAt(0), -0.3, 1e-12);
  EXPECT_GT(t.thetaAt(t.total * 0.999), 2 * std::numbers::pi - 0.3 - 0.05) << "not brought into [0, 2π)";
}

TEST(CoreImageOrbitLayout, CenterFirstOrdersByDistanceFromTheMiddle) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(Steps::centerFirst(1), (V{0}));
  EXPECT_EQ(Steps::centerFirst(2), (V{0, 1}));
  EXPECT_EQ(Steps::centerFirst(3), (V{1, 0, 2}));
  // The middle of four is 1.5, so 1 and 2 are equally near, as are 0 and 3. The lower index comes
  // first in a tie.
  EXPECT_EQ(Steps::centerFirst(4), (V{1, 2, 0, 3}));
  EXPECT_EQ(Steps::tangentWidth(kBox, 0, 0, 0), 8) << "a zero tangent";
  // At θ = 0 the tangent runs straight up or down, so the box takes its full height of 40 plus 8.
  // With both radii 0 there is no direction, and only the 8 is left.
  EXPECT_DOUBLE_EQ(Steps::tangentWidth(kBox, 0, 100, 50), 2 * 20 + 8) << "vertical tangent at θ = 0";
}

// The search reuses one set of arc steps for all its sector tables; it must choose exactly what
// building each table afresh chooses.
TEST(CoreImageOrbitLayout, TheSectorSearchMatchesOneBuiltFromFreshTables) {
  for (int n : {2, 5, 8}) {
    SCOPED_TRACE(n);
    std::vector<OrbitNodeMetrics> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back({24.0 + 7 * (i % 3), 26, 22, 18});
    for (const auto& [rx, ry] : {std::pair{540.0, 152.0}, std::pair{110.0, 152.0}}) {
      std::optional<CoreImageOrbitLayout::SectorAlloc> best, least;
      for (int deg = 8; deg <= 72; ++deg) {
        auto a = Steps::sectorAngles(nodes, rx, ry, deg);
        // Among the angles that fit, the highest crowding wins. The strict comparison keeps the
        // smallest angle on a tie, and the search must break ties the same way.
        if (a.fits && (!best || a.crowding > best->crowding)) best = a;
        // Fallback for when no angle fits: the least crowded one. It is set on the first pass
        // whatever fits, so reading it after the loop is valid.
        if (!least || a.crowding < least->crowding) least = a;
      }
      const auto expected = best ? *best : *least;
      const auto got = Steps::bestSectorLayout(nodes, rx, ry);
      ASSERT_EQ(got.angles.size(), expected.angles.size());
      for (std::size_t i = 0; i < got.angles.size(); ++i) EXPECT_NEAR(got.angles[i], expected.angles[i], 1e-9) << i;
      EXPECT_NEAR(got.crowding, expected.crowding, 1e-9);
      EXPECT_EQ(got.fits, expected.fits);
    }
  }
}

}  // namespace
}  // namespace vokra
