/*
 * Turns points in space into a flat plan for one frame: background stars, connection lines, and
 * points with their radius, colour and label. Each position is turned about the vertical axis,
 * then the horizontal one, divided by its distance and moved to the middle of the view. The plan
 * is built in a fixed order, because sorting, lines and styling read the depth, scale and screen
 * position that projecting has just written into the caller's points. The frame is cleared and
 * refilled on each call, so a caller can reuse it.
 */
#include "app/state/admin/word_starfield/starfield_frame.h"

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

// Picks one byte and scales it to 0..1: for 0xFF4CAF50 and shift 16 it takes 0x4C, which is 76,
// and gives about 0.298.
double channel(std::uint32_t argb, int shift) { return static_cast<double>((argb >> shift) & 0xFF) / 255.0; }

// Gives a at t = 0 and b at t = 1, alpha included. It does not limit t, so the caller clamps it.
StarfieldColour mix(const StarfieldColour& a, const StarfieldColour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

bool insideBy(double x, double y, double width, double height, double margin) {
  return x >= -margin && x <= width + margin && y >= -margin && y <= height + margin;
}

}  // namespace

// The opacity multiplies the alpha already in argb instead of replacing it.
StarfieldColour starfieldColour(std::uint32_t argb, double opacity) {
  return {channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24) * opacity};
}

StarfieldProjection projectStarfield(double x, double y, double z, const StarfieldView& view, double width,
                                     double height) {
  const double cy = std::cos(view.rotationY), sy = std::sin(view.rotationY);
  const double cx = std::cos(view.rotationX), sx = std::sin(view.rotationX);
  const double x1 = x * cy - z * sy;
  const double z1 = x * sy + z * cy;
  const double y1 = y * cx - z1 * sx;
  const double depth = y * sx + z1 * cx;
  const double f = view.focalLength;
  // A point at or behind the eye has no projection; returning here also keeps the division below
  // from meeting zero.
  if (depth + f <= 0) return {depth, 0, 0, 0, true};
  // With a focal length of 400, depth 0 gives scale 1, depth 400 gives 0.5 and depth -200 gives 2,
  // so smaller depths are nearer and larger.
  const double scale = f / (depth + f);
  return {depth, x1 * scale * view.zoom + width / 2, y1 * scale * view.zoom + height / 2, scale, false};
}

void planStarfieldFrame(std::vector<StarfieldPoint>& points, std::vector<BackgroundStar>& stars,
                        const StarfieldView& view, double width, double height, StarfieldFrame& frame) {
  frame.stars.clear();
  frame.order.clear();
  frame.lines.clear();
  frame.points.clear();
  // Without points the frame stays empty, background stars included.
  if (points.empty()) return;

  // The trigonometry once per frame rather than per projection.
  const double cy = std::cos(view.rotationY), sy = std::sin(view.rotationY);
  const double cx = std::cos(view.rotationX), sx = std::sin(view.rotationX);
  const double f = view.focalLength, halfW = width / 2, halfH = height / 2, zoom = view.zoom;
  auto project = [&](double x, double y, double z, double& depth, double& sxOut, double& syOut, double& scale) {
    const double x1 = x * cy - z * sy;
    const double z1 = x * sy + z * cy;
    const double y1 = y * cx - z1 * sx;
    depth = y * sx + z1 * cx;
    if (depth + f <= 0) {
      scale = 0;
      return false;
    }
    scale = f / (depth + f);
    sxOut = x1 * scale * zoom + halfW;
    syOut = y1 * scale * zoom + halfH;
    return true;
  };

  for (auto& star : stars) {
    double depth = 0;
    if (!project(star.x, star.y, star.z, depth, star.screenX, star.screenY, star.scale)) continue;
    if (!insideBy(star.screenX, star.screenY, width, height, 0)) continue;
    // At scale 1 a star has opacity 0.35; the cap of 0.6 is reached near scale 1.71.
    frame.stars.push_back({star.screenX, star.screenY, star.size * star.scale, std::clamp(0.35 * star.scale, 0.05, 0.6)});
  }
  for (auto& p : points) project(p.x, p.y, p.z, p.depth, p.screenX, p.screenY, p.scale);

  const std::size_t n = points.size();
  frame.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) frame.order[i] = static_cast<std::uint32_t>(i);
  // Farthest first, so that drawing in this order puts nearer points over farther ones. Indexes
  // are sorted instead of the points, which keeps the selected and neighbour indexes valid.
  std::sort(frame.order.begin(), frame.order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return points[a].depth > points[b].depth; });

  const auto& neighbors = view.neighbors;
  auto isNeighbour = [&](std::size_t i) {
    return neighbors && std::find(neighbors->begin(), neighbors->end(), i) != neighbors->end();
  };
  // A selection past the end, as after the list has shrunk, counts as none.
  const bool selectedValid = view.selected && *view.selected < n;
  if (view.showConnections && selectedValid && neighbors) {
    const auto& s = points[*view.selected];
    for (std::size_t i : *neighbors)
      if (i < n) frame.lines.push_back({s.screenX, s.screenY, points[i].screenX, points[i].screenY});
  }

  const StarfieldColour near = starfieldColour(kStarfieldNearBlue);
  // The order ends with the nearest points, so places from here on are the ones that may be
  // labelled. The test keeps the unsigned subtraction from wrapping when there are few points.
  const std::size_t nearestFrom = n > kStarfieldLabelledNearest ? n - kStarfieldLabelledNearest : 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t i = frame.order[k];
    const auto& p = points[i];
    // The margin keeps points just outside the view, whose disc or label may still reach into it.
    if (!insideBy(p.screenX, p.screenY, width, height, kStarfieldCullMargin)) continue;
    // Sizes follow the scale within limits: scale 1 gives radius 2.2, opacity 0.75 and label size
    // 10, while scale 4 is held at 6, 1 and 13.
    const double r = std::clamp(2.2 * p.scale, 0.6, 6.0);
    const double a = std::clamp(0.75 * p.scale, 0.1, 1.0);
    const double labelSize = std::clamp(10 * p.scale, 8.0, 13.0);
    StarfieldFrame::Point planned{i, StarfieldPointKind::plain, StarfieldLabelStyle::none, r, {}};
    // Tested before the neighbours, so a selected point that is also listed as a neighbour keeps
    // the selected look.
    if (selectedValid && i == *view.selected) {
      planned.kind = StarfieldPointKind::selected;
      planned.radius = 4;
      planned.colour = starfieldColour(kStarfieldAmber);
      planned.label = StarfieldLabelStyle::selected;
      planned.labelSize = 16;
      planned.labelOpacity = 1;
    } else if (isNeighbour(i)) {
      planned.kind = StarfieldPointKind::neighbour;
      planned.radius = 1.5 * r;
      planned.colour = starfieldColour(kStarfieldCyan);
      planned.label = StarfieldLabelStyle::neighbour;
      planned.labelSize = labelSize;
      planned.labelOpacity = 1;
    } else {
      // Depth -200 or less gives the near blue, 0 an even mix and 200 or more the far violet. Only
      // the violet end carries the scale-based opacity.
      planned.colour = mix(near, starfieldColour(kStarfieldFarViolet, a), std::clamp((p.depth + 200) / 400, 0.0, 1.0));
      if (p.scale > kStarfieldLabelScale && k >= nearestFrom) {
        planned.label = StarfieldLabelStyle::plain;
        planned.labelSize = labelSize;
        // Labels fade in with nearness: scale 1.5 gives 0.5, and from 1.75 on the opacity stays at
        // 0.75.
        planned.labelOpacity = std::clamp(p.scale - 1, 0.0, 0.75);
      }
    }
    frame.points.push_back(planned);
  }
}

}  // namespace vokra
