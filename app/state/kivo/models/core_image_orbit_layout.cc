/*
 * Places the branch boxes around the hub by arc length instead of by angle, so that wide boxes get
 * more of the ellipse than narrow ones. compute first shrinks the ellipse until the largest box
 * fits inside the view, then has _bestSectorLayout try side sectors of 8 to 72 degrees. Each try
 * puts the first half of the nodes on the upper arc and the rest on the lower one through
 * _placeInSpan. The texts, the hub radius, the label and the line starts follow in that order,
 * since each depends on the one before.
 */
#include "app/state/kivo/models/core_image_orbit_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace vokra {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kArcSteps = 720;
}  // namespace

// Sums the chords between neighbouring samples as the arc length. The angles run on from start to
// start + 2π without wrapping, so the first and last samples are the same point with lengths 0 and
// total.
CoreImageOrbitLayout::ArcTable CoreImageOrbitLayout::ArcTable::build(double rx, double ry, double start) {
  ArcTable t;
  t.thetas.resize(kArcSteps + 1);
  t.lengths.resize(kArcSteps + 1);
  for (int i = 0; i <= kArcSteps; ++i) t.thetas[i] = double(i) / kArcSteps * kTwoPi + start;
  t.lengths[0] = 0;
  for (int i = 1; i <= kArcSteps; ++i) {
    const double dx = rx * (std::cos(t.thetas[i]) - std::cos(t.thetas[i - 1]));
    const double dy = ry * (std::sin(t.thetas[i]) - std::sin(t.thetas[i - 1]));
    t.lengths[i] = t.lengths[i - 1] + std::sqrt(dx * dx + dy * dy);
  }
  t.total = t.lengths[kArcSteps];
  return t;
}

namespace {

// The lengths of the 720 sample steps of the ellipse from angle 0. A table from a start of whole
// degrees samples the same angles (a step is half a degree), so it is these steps summed from
// another index: the sector search builds its 65 tables from one set of cosines.
std::vector<double> orbitArcSteps(double rx, double ry) {
  std::vector<double> steps(kArcSteps);
  double px = rx, py = 0;
  for (int i = 1; i <= kArcSteps; ++i) {
    const double theta = double(i) / kArcSteps * kTwoPi;
    const double x = rx * std::cos(theta), y = ry * std::sin(theta);
    // Entry i - 1 is the chord from (i - 1)/2 to i/2 degrees, which is the indexing the shifted
    // sum in orbitArcTableFromDegrees relies on.
    steps[i - 1] = std::hypot(x - px, y - py);
    px = x;
    py = y;
  }
  return steps;
}

CoreImageOrbitLayout::ArcTable orbitArcTableFromDegrees(const std::vector<double>& steps, int degrees) {
  CoreImageOrbitLayout::ArcTable t;
  const double start = -degrees * std::numbers::pi / 180;
  // The index of the step that begins at -degrees. For 8 degrees -16 becomes 704, the step at 352
  // degrees. The added kArcSteps is needed because % keeps the sign of a negative operand.
  const int shift = ((-2 * degrees) % kArcSteps + kArcSteps) % kArcSteps;
  t.thetas.resize(kArcSteps + 1);
  t.lengths.resize(kArcSteps + 1);
  for (int i = 0; i <= kArcSteps; ++i) t.thetas[i] = double(i) / kArcSteps * kTwoPi + start;
  t.lengths[0] = 0;
  // With a shift of 704 the index wraps to step 0 at i = 17, just where the table's angle passes
  // 0.
  for (int i = 1; i <= kArcSteps; ++i) t.lengths[i] = t.lengths[i - 1] + steps[(i - 1 + shift) % kArcSteps];
  t.total = t.lengths[kArcSteps];
  return t;
}

}  // namespace

double CoreImageOrbitLayout::ArcTable::arcAt(double theta) const {
  double x = theta - thetas[0];
  while (x < 0) x += kTwoPi;
  while (x >= kTwoPi) x -= kTwoPi;
  // An x just under a full turn rounds up to sample 720, which exists because the table has one
  // entry more than steps.
  const long i = std::clamp(std::lround(x / kTwoPi * kArcSteps), 0L, long(kArcSteps));
  return lengths[i];
}

double CoreImageOrbitLayout::ArcTable::thetaAt(double s) const {
  if (total > 0) {
    // fmod keeps the sign of s, so a negative length needs one total added. A length equal to
    // total wraps to 0 and gives the start angle. A table with no length skips this, as fmod by 0
    // is NaN.
    s = std::fmod(s, total);
    if (s < 0) s += total;
  }
  int lo = 0, hi = kArcSteps;
  // Keeps lengths[lo] <= s < lengths[hi] until the two are neighbours, about ten halvings for 720
  // steps.
  while (lo < hi - 1) {
    const int mid = (lo + hi) / 2;
    if (s < lengths[mid])
      hi = mid;
    else
      lo = mid;
  }
  const double d = lengths[hi] - lengths[lo];
  // Two samples at the same length would divide by 0; the lower angle is taken instead.
  const double t = d == 0 ? 0 : (s - lengths[lo]) / d;
  return thetas[lo] + (thetas[hi] - thetas[lo]) * t;
}

// The room a box takes along the ellipse: its extent projected on the tangent, plus a gap of 8. A
// box with half sizes 40 and 15 needs 88 at the top, where the tangent is horizontal, but 38 at
// the far right, where it is vertical.
double CoreImageOrbitLayout::_tangentWidth(const OrbitNodeMetrics& m, double theta, double rx, double ry) {
  const double tx = -rx * std::sin(theta), ty = ry * std::cos(theta);
  const double len = std::hypot(tx, ty);
  if (len == 0) return 8;
  return (std::abs(tx / len) * m.boxHalfWidth + std::abs(ty / len) * m.boxHalfHeight) * 2 + 8;
}

std::vector<std::size_t> CoreImageOrbitLayout::_centerFirst(std::size_t count) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  // For four items mid is 1.5 and the order is 1, 2, 0, 3. The sort has to be stable, as 1 and 2
  // are equally near.
  const double mid = (double(count) - 1) / 2;
  std::stable_sort(order.begin(), order.end(),
                   [mid](std::size_t a, std::size_t b) { return std::abs(a - mid) < std::abs(b - mid); });
  return order;
}

CoreImageOrbitLayout::SpanPlacement CoreImageOrbitLayout::_placeInSpan(const std::vector<OrbitNodeMetrics>& members,
                                                                       const ArcTable& table, double from, double to,
                                                                       double rx, double ry) {
  SpanPlacement out;
  out.span = to - from;
  const std::size_t m = members.size();
  if (m == 0) return out;
  out.thetas.resize(m);
  // A first guess with equal shares: two members start at a quarter and three quarters of the
  // span.
  for (std::size_t j = 0; j < m; ++j) out.thetas[j] = table.thetaAt(from + (j + 0.5) / double(m) * out.span);
  std::vector<double> w(m);
  // The widths depend on the angles and the angles on the widths, so both are refined together
  // over six passes. Each width is at least 8, so total is never 0 here.
  for (int pass = 0; pass < 6; ++pass) {
    double total = 0;
    for (std::size_t j = 0; j < m; ++j) total += w[j] = _tangentWidth(members[j], out.thetas[j], rx, ry);
    // The shares always fill the whole span. Above 1 the scale spreads the boxes out, below 1 it
    // squeezes them closer than their widths ask for, which the caller detects by comparing needed
    // with span.
    const double scale = out.span / total;
    double cursor = from;
    for (std::size_t j = 0; j < m; ++j) {
      const double half = scale * w[j] / 2;
      cursor += half;
      out.thetas[j] = table.thetaAt(cursor);
      cursor += half;
    }
  }
  // Measured again because the last pass moved the angles after taking the widths.
  for (std::size_t j = 0; j < m; ++j) out.needed += _tangentWidth(members[j], out.thetas[j], rx, ry);
  return out;
}

CoreImageOrbitLayout::SectorAlloc CoreImageOrbitLayout::_sectorAngles(const std::vector<OrbitNodeMetrics>& nodes,
                                                                      double rx, double ry, int degrees) {
  return _sectorAnglesOn(nodes, rx, ry, degrees, ArcTable::build(rx, ry, -degrees * std::numbers::pi / 180));
}

CoreImageOrbitLayout::SectorAlloc CoreImageOrbitLayout::_sectorAnglesOn(const std::vector<OrbitNodeMetrics>& nodes,
                                                                        double rx, double ry, int degrees,
                                                                        const ArcTable& table) {
  const double d = degrees * std::numbers::pi / 180;
  // The upper arc takes the odd node: five nodes give three above and two below.
  const std::size_t n = nodes.size(), k = (n + 1) / 2;
  SectorAlloc out;
  out.angles.assign(n, 0);
  // Slot j of an arc holds the group member named by the j-th entry of the centre-first order.
  auto place = [&](std::size_t first, std::size_t count, double from, double to) {
    const auto order = _centerFirst(count);
    std::vector<OrbitNodeMetrics> members;
    for (std::size_t j = 0; j < count; ++j) members.push_back(nodes[first + order[j]]);
    SpanPlacement p = _placeInSpan(members, table, from, to, rx, ry);
    for (std::size_t j = 0; j < count; ++j) out.angles[first + order[j]] = p.thetas[j];
    return p;
  };
  // Angles run clockwise, so this arc goes from right to left along the bottom and the upper one
  // from left to right along the top.
  const SpanPlacement lower = place(k, n - k, table.arcAt(d), table.arcAt(std::numbers::pi - d));
  // The end is table.total and not arcAt(2π - d): the table starts at -d, so that angle is a full
  // turn on and could wrap to length 0.
  const SpanPlacement upper = place(0, k, table.arcAt(std::numbers::pi + d), table.total);
  // An empty arc counts as 0, so a lone node is judged by the upper arc alone. Boxes on an arc
  // without length count as infinitely crowded.
  auto ratio = [](const SpanPlacement& p) { return p.span > 0 ? p.needed / p.span : (p.needed > 0 ? INFINITY : 0); };
  out.crowding = std::max(ratio(upper), ratio(lower));
  out.fits = upper.needed <= upper.span && lower.needed <= lower.span;
  return out;
}

CoreImageOrbitLayout::SectorAlloc CoreImageOrbitLayout::_bestSectorLayout(const std::vector<OrbitNodeMetrics>& nodes,
                                                                          double rx, double ry) {
  std::optional<SectorAlloc> best, least;
  const std::vector<double> steps = orbitArcSteps(rx, ry);
  for (int deg = 8; deg <= 72; ++deg) {
    SectorAlloc a = _sectorAnglesOn(nodes, rx, ry, deg, orbitArcTableFromDegrees(steps, deg));
    // Among the layouts that fit, the fullest wins: 0.95 beats 0.7. If none fits, the least
    // crowded is used, so 1.1 beats 1.3. Strict comparisons keep the smaller angle on a tie, and
    // least is set on the first round, so the final dereference always has a value.
    if (a.fits && (!best || a.crowding > best->crowding)) best = a;
    if (!least || a.crowding < least->crowding) least = a;
  }
  return best ? *best : *least;
}

OrbitLayoutResult CoreImageOrbitLayout::compute(double width, double height, double labelWidth,
                                                const std::vector<OrbitNodeMetrics>& nodes) {
  OrbitLayoutResult r;
  const double cx = width / 2, cy = height / 2;
  r.center = {cx, cy};
  double maxHalfW = 0, maxHalfH = 0;
  for (const auto& m : nodes) {
    maxHalfW = std::max(maxHalfW, m.boxHalfWidth);
    maxHalfH = std::max(maxHalfH, m.boxHalfHeight);
  }
  // The largest half sizes are taken off so that a box at the extreme of the ellipse still keeps 6
  // from the sides and 8 from the top and bottom. A width of 360 with a half width of 50 gives rx
  // = 124.
  const double rx = cx - maxHalfW - 6, ry = cy - maxHalfH - 8;
  const auto angles = _bestSectorLayout(nodes, rx, ry).angles;
  double clearance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& m = nodes[i];
    OrbitNodePlacement p;
    p.index = i;
    p.boxCenter = {cx + rx * std::cos(angles[i]), cy + ry * std::sin(angles[i])};
    const double vx = p.boxCenter.x - cx, vy = p.boxCenter.y - cy, len = std::hypot(vx, vy);
    p.direction = {vx / len, vy / len};
    const double ux = std::abs(p.direction.x), uy = std::abs(p.direction.y);
    p.boxReach = ux * m.boxHalfWidth + uy * m.boxHalfHeight;
    const double textReach = ux * m.textHalfWidth + uy * m.textHalfHeight;
    // The text sits 12 inward from the box along the same ray: at distance 150, with reaches of 40
    // and 20, its centre is at 78.
    const double at = len - p.boxReach - 12 - textReach;
    p.textCenter = {cx + p.direction.x * at, cy + p.direction.y * at};
    // The distance from the hub's centre to the nearest point of the text's rectangle. With the
    // text centre 60 and 10 away and half sizes 20 and 15, gx is 40 and gy 0, so the clearance is
    // 40.
    const double gx = std::max(std::abs(p.textCenter.x - cx) - m.textHalfWidth, 0.0);
    const double gy = std::max(std::abs(p.textCenter.y - cy) - m.textHalfHeight, 0.0);
    clearance = std::min(clearance, std::hypot(gx, gy));
    p.lineEnd = {p.boxCenter.x - p.direction.x * (p.boxReach + 5), p.boxCenter.y - p.direction.y * (p.boxReach + 5)};
    r.nodes.push_back(p);
  }
  // The hub keeps 20 clear of the nearest relation text, and a radius of at least 28.
  const double radius = std::max(clearance - 12 - 8, 28.0);
  r.hubDiameter = 2 * radius;
  // The label has to fit in the free right sector, 10 from the hub and 8 from the edge. With cx =
  // 180 and a radius of 50 at most 112 is left; the outer max keeps a cramped view from giving a
  // negative width.
  r.labelWidth = std::min(labelWidth, std::max(0.0, cx - radius - 10 - 8));
  r.labelCenter = {cx + radius + 10 + r.labelWidth / 2, cy};
  // Needs a second loop, since the radius is known only after the clearance of every node.
  for (auto& p : r.nodes) p.lineStart = {cx + p.direction.x * radius, cy + p.direction.y * radius};
  return r;
}

}  // namespace vokra
