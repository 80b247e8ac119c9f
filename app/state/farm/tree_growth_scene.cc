/*
 * Turns the growth inputs and a canvas size into a flat list of drawing items in painting order.
 * buildTreeGrowthScene empties the list, sets its frame, tidies the inputs and lets the scenery
 * and then the plant write through one ListWriter. The writer gathers path operations until a fill
 * or stroke makes them an item with paint and bounds; items refer to their operations and leaves
 * by index. The hash and noise functions keep no state, so equal seeds give equal shapes.
 */
#include "app/state/farm/tree_growth_scene.h"

#include <algorithm>
#include <cmath>

#include "app/state/farm/tree_growth_scene_builder.h"

namespace vokra {

// The result fits in 31 bits and is never negative, so it can serve as the seed of a further mix:
// farmMix(2, 100) is 162.
std::int64_t farmMix(std::int64_t a, std::int64_t b) {
  // Unsigned arithmetic wraps instead of overflowing; the low 31 bits are those of the exact value.
  const std::uint64_t v = static_cast<std::uint64_t>(a) * 31u + static_cast<std::uint64_t>(b);
  return static_cast<std::int64_t>(v & 0x7fffffffu);
}

// Maps the low 31 bits evenly onto -1 to 1, both ends included: 0 gives -1 and 0x7fffffff gives 1.
double farmFastNoise(std::int64_t n) {
  return static_cast<double>(static_cast<std::uint64_t>(n) & 0x7fffffffu) / 2147483647.0 * 2 - 1;
}

FarmFrame farmFrame(double W, double H) {
  FarmFrame f;
  f.W = W;
  f.H = H;
  f.u = W / 1000;
  // The ground lies 5 u above the bottom, but never more than 90% of H. W = 40000 and H = 80000
  // give u = 40, g = 79800, D = 200 and v = 800.
  f.g = f.u > 0 ? H - std::min(0.9 * H, 5 * f.u) : H - 0.35 * H;
  f.D = H - f.g;
  // Both cases come to a hundredth of H; the second avoids dividing by a zero width, as the frame
  // is computed before the size is checked.
  f.v = W > 0 ? 10 * f.u * H / W : H / 100;
  f.r = f.g - 0.35 * f.v;
  f.c = W / 2;
  f.yR = f.g - 0.18 * f.v;
  return f;
}

// Two cubics meet at 52% of the width. Needs W above 0, since both divide by a share of it.
double farmRiverEdgeY(const FarmFrame& f, double x) {
  const double y = f.yR;
  auto cubic = [](double p0, double p1, double p2, double p3, double t) {
    const double s = 1 - t;
    return p0 * s * s * s + 3 * p1 * s * s * t + 3 * p2 * s * t * t + p3 * t * t * t;
  };
  // The x fraction stands in for the curve parameter.
  if (x <= 0.52 * f.W) return cubic(y, y + 18, y - 28, y - 10, x / (0.52 * f.W));
  // Starts at y - 10, where the left piece ends; changing one without the other would put a step
  // in the edge.
  return cubic(y - 10, y + 24, y - 6, y + 14, (x - 0.52 * f.W) / (f.W - 0.52 * f.W));
}

// A = 0.5 gives 2 and A = 0.7 gives 3; the step comes at two thirds.
int farmTopDepth(double A) { return static_cast<int>(std::floor(1.5 * A)) + 2; }

FarmPaint FarmPaint::solid(std::uint32_t argb) {
  FarmPaint p;
  p.argb = argb;
  return p;
}

FarmPaint FarmPaint::linear(FarmPoint from, FarmPoint to, std::initializer_list<FarmGradientStop> stops) {
  FarmPaint p;
  p.kind = Kind::Linear;
  p.from = from;
  p.to = to;
  // Stops beyond the array's capacity are dropped silently.
  for (const auto& s : stops)
    if (p.stopCount < p.stops.size()) p.stops[p.stopCount++] = s;
  return p;
}

FarmPaint FarmPaint::radial(FarmPoint centre, double radius, std::initializer_list<FarmGradientStop> stops) {
  // Borrows linear for copying the stops, then overrides the kind.
  FarmPaint p = linear(centre, centre, stops);
  p.kind = Kind::Radial;
  p.radius = radius;
  return p;
}

// The three go together, because items hold indexes into ops and leaves. The frame is left as it
// was.
void FarmDisplayList::clear() {
  items.clear();
  ops.clear();
  leaves.clear();
}

void buildTreeGrowthScene(const TreeGrowthInputs& given, double W, double H, FarmDisplayList& out) {
  out.clear();
  out.frame = farmFrame(W, H);
  // The negated comparisons also catch NaN. An unusable size leaves an empty list whose frame is
  // already set.
  if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return;
  // Inputs that are not numbers draw as their starting values.
  TreeGrowthInputs in = given;
  // Finiteness is tested first because std::clamp would let NaN through. A progress of 1.7 becomes
  // 1.
  in.growthProgress = std::isfinite(in.growthProgress) ? std::clamp(in.growthProgress, 0.0, 1.0) : 0;
  in.treeHeightMeters = std::isfinite(in.treeHeightMeters) ? std::max(0.0, in.treeHeightMeters) : 0;
  if (!std::isfinite(in.elapsedDays)) in.elapsedDays = 0;
  farm_detail::ListWriter writer(out);
  farm_detail::buildScenery(in, writer);
  farm_detail::buildPlant(in, writer);
}

FarmDisplayList buildTreeGrowthScene(const TreeGrowthInputs& in, double W, double H) {
  FarmDisplayList list;
  buildTreeGrowthScene(in, W, H, list);
  return list;
}

namespace farm_detail {

// Replaces the colour's alpha instead of scaling it: 0.6 gives 153, whatever alpha was there.
std::uint32_t withOpacity(std::uint32_t argb, double opacity) {
  const auto a = static_cast<std::uint32_t>(std::lround(clampTo(opacity, 0, 1) * 255));
  return (argb & 0x00FFFFFFu) | (a << 24);
}

// Blends each of the four channels, alpha included. 0x81 towards 0x4C at t = 0.3 is 113.1, stored
// as 113.
std::uint32_t lerpColor(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    const auto ch = static_cast<std::uint32_t>(std::lround(clampTo(lerp(ca, cb, t), 0, 255)));
    out |= ch << shift;
  }
  return out;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The first test is written so that NaN yields lo, which std::clamp does not promise.
double clampTo(double x, double lo, double hi) {
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}

// Callers finish with the returned reference before adding another item, which may move the items.
FarmPrimitive& ListWriter::push(FarmPart part, FarmPrimitive::Shape shape, const FarmPaint& paint) {
  auto& p = _list.items.emplace_back();
  p.part = part;
  p.shape = shape;
  p.paint = paint;
  return p;
}

void ListWriter::rect(FarmPart part, double x0, double y0, double x1, double y1, const FarmPaint& paint) {
  auto& p = push(part, FarmPrimitive::Shape::Rect, paint);
  p.x0 = x0;
  p.y0 = y0;
  p.x1 = x1;
  p.y1 = y1;
  // The corners may come in any order; only the bounds are sorted.
  p.bounds = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void ListWriter::ellipse(FarmPart part, double cx, double cy, double w, double h, const FarmPaint& paint) {
  auto& p = push(part, FarmPrimitive::Shape::Ellipse, paint);
  p.x0 = cx;
  p.y0 = cy;
  // For an ellipse x1 and y1 hold the half axes, not a second corner.
  p.x1 = std::abs(w) / 2;
  p.y1 = std::abs(h) / 2;
  p.bounds = {cx - p.x1, cy - p.y1, cx + p.x1, cy + p.y1};
}

void ListWriter::ring(FarmPart part, double cx, double cy, double radius, double width, std::uint32_t argb) {
  ellipse(part, cx, cy, 2 * radius, 2 * radius, FarmPaint::solid(argb));
  auto& p = _list.items.back();
  p.stroked = true;
  p.strokeWidth = width;
  // The stroke straddles the circle, so radius 10 with width 2 reaches out to 11.
  const double grow = width / 2;
  p.bounds = {p.bounds.left - grow, p.bounds.top - grow, p.bounds.right + grow, p.bounds.bottom + grow};
}

void ListWriter::extend(double x, double y) {
  // The first point of a path replaces the old bounds, so nothing of the previous path leaks in.
  if (_pathEmpty) {
    _pathBounds = {x, y, x, y};
    _pathEmpty = false;
    return;
  }
  _pathBounds.left = std::min(_pathBounds.left, x);
  _pathBounds.top = std::min(_pathBounds.top, y);
  _pathBounds.right = std::max(_pathBounds.right, x);
  _pathBounds.bottom = std::max(_pathBounds.bottom, y);
}

void ListWriter::moveTo(double x, double y) {
  _list.ops.push_back({FarmPathOp::Kind::Move, {{{x, y}}}});
  extend(x, y);
  _current = {x, y};
}

void ListWriter::lineTo(double x, double y) {
  _list.ops.push_back({FarmPathOp::Kind::Line, {{{x, y}}}});
  extend(x, y);
  _current = {x, y};
}

void ListWriter::cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  _list.ops.push_back({FarmPathOp::Kind::Cubic, {{{c1x, c1y}, {c2x, c2y}, {x, y}}}});
  // A cubic stays inside the hull of its points.
  extend(c1x, c1y);
  extend(c2x, c2y);
  extend(x, y);
  _current = {x, y};
}

// Needs a current point from an earlier call. From (0, 0) with control (3, 6) to (6, 0), the
// cubic's controls are (2, 4) and (4, 4).
void ListWriter::quadTo(double cx, double cy, double x, double y) {
  // The same curve as a cubic: its controls lie two thirds of the way to the quadratic's control.
  const FarmPoint p0 = _current;
  cubicTo(p0.x + 2.0 / 3 * (cx - p0.x), p0.y + 2.0 / 3 * (cy - p0.y), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x,
          y);
}

// Leaves the current point where it was, so a new outline should begin with moveTo.
void ListWriter::close() { _list.ops.push_back({FarmPathOp::Kind::Close, {}}); }

void ListWriter::endPath(FarmPart part, const FarmPaint& paint, bool stroked, double width, bool roundCaps,
                         bool roundJoins) {
  const auto end = static_cast<std::uint32_t>(_list.ops.size());
  // New operations become the remembered path; with none, the last range and bounds are used
  // again. A trunk whose six operations start at 10 gives its fill and its outline both index 10
  // and count 6.
  if (end > _pathStart) {
    _lastIndex = _pathStart;
    _lastCount = end - _pathStart;
    _lastBounds = _pathBounds;
  }
  _pathStart = end;
  _pathEmpty = true;
  auto& p = push(part, FarmPrimitive::Shape::Path, paint);
  p.index = _lastIndex;
  p.count = _lastCount;
  p.stroked = stroked;
  p.strokeWidth = width;
  p.roundCaps = roundCaps;
  p.roundJoins = roundJoins;
  // A miter may reach past half the width; a few widths cover the corners these outlines have.
  const double grow = stroked ? (roundJoins ? width / 2 : 2 * width) : 0;
  p.bounds = {_lastBounds.left - grow, _lastBounds.top - grow, _lastBounds.right + grow, _lastBounds.bottom + grow};
}

void ListWriter::fill(FarmPart part, const FarmPaint& paint) { endPath(part, paint, false, 0, false, false); }

void ListWriter::stroke(FarmPart part, const FarmPaint& paint, double width, bool roundCaps, bool roundJoins) {
  endPath(part, paint, true, width, roundCaps, roundJoins);
}

void ListWriter::leafCluster(FarmPart part, const Cluster& k) {
  // The size uses the scale as given, while the shade below uses it cut to 0.08 to 1. A foot tuft
  // of height 50 and scale 0.5 gives 21.25.
  const double z = clampTo(k.canopyHeightPx * 0.85 * k.scale, 8, 250);
  const double sigma = clampTo(k.scale, 0.08, 1);
  const double gamma = clampTo(k.growth, 0, 1);
  FarmLeafCluster leaf;
  leaf.origin = k.origin;
  leaf.rotationDeg = 0.3 * k.directionDeg;
  leaf.z = z;
  leaf.lobeSide = farmFastNoise(farmMix(k.seed, 900)) > 0 ? 1 : -1;
  leaf.leaf = lerpColor(0xFF81C784, 0xFF4CAF50, 0.3 * std::pow(gamma, 0.86));
  leaf.shade = lerpColor(0xFF388E3C, 0xFF2E7D32, 0.3 * sigma);
  leaf.outline = 0xFF1B5E20;
  // The outline widens with the leaf only above z = 25; at 250 it is 20.
  leaf.outlineWidth = std::max(2.0, 0.08 * z);
  auto& p = push(part, FarmPrimitive::Shape::Leaf, FarmPaint::solid(leaf.leaf));
  // This is the place the leaf takes at the push_back below, so nothing may be added to leaves in
  // between.
  p.index = static_cast<std::uint32_t>(_list.leaves.size());
  p.count = 1;
  p.key = k.seed;
  // The body reaches 1.0 z from the origin, the lobe about 1.37 z; whatever the turn, 1.4 z holds both.
  const double reach = 1.4 * z + leaf.outlineWidth / 2;
  p.bounds = {k.origin.x - reach, k.origin.y - reach, k.origin.x + reach, k.origin.y + reach};
  _list.leaves.push_back(leaf);
}

// Call it right after adding the item it is meant for; the list must not be empty.
void ListWriter::tag(std::int64_t key, int level) {
  auto& p = _list.items.back();
  p.key = key;
  p.level = level;
}

}  // namespace farm_detail

}  // namespace vokra
