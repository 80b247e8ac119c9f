#pragma once
// What the scenery and the plant share while they fill a display list: the list writer, the colour
// helpers and the leaf cluster. Private to the farm's scene files.

#include <cstdint>

#include "app/state/farm/tree_growth_scene.h"

namespace vokra::farm_detail {

// `argb` with its alpha replaced by `opacity` (0..1).
std::uint32_t withOpacity(std::uint32_t argb, double opacity);
// Channel by channel, alpha included.
std::uint32_t lerpColor(std::uint32_t a, std::uint32_t b, double t);
double lerp(double a, double b, double t);
// std::clamp that also takes NaN to `lo`.
double clampTo(double x, double lo, double hi);

class ListWriter {
 public:
  explicit ListWriter(FarmDisplayList& list) : _list(list) {}

  FarmDisplayList& list() { return _list; }

  void rect(FarmPart part, double x0, double y0, double x1, double y1, const FarmPaint& paint);
  // An ellipse `w` wide and `h` tall about (cx, cy).
  void ellipse(FarmPart part, double cx, double cy, double w, double h, const FarmPaint& paint);
  void ring(FarmPart part, double cx, double cy, double radius, double width, std::uint32_t argb);

  // A path is built with these, then filled or stroked; a fill or stroke with no new path since the
  // last one draws that one again.
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void quadTo(double cx, double cy, double x, double y);
  void close();
  void fill(FarmPart part, const FarmPaint& paint);
  void stroke(FarmPart part, const FarmPaint& paint, double width, bool roundCaps, bool roundJoins = false);

  // The leaf cluster's parameters, as the tree hands them over.
  struct Cluster {
    FarmPoint origin;
    double directionDeg = 0;
    double scale = 0;
    double growth = 0;
    std::int64_t seed = 0;
    double canopyHeightPx = 0;
  };
  void leafCluster(FarmPart part, const Cluster& cluster);

  // Tags the last primitive with a branch's or cluster's seed and a branch's generation.
  void tag(std::int64_t key, int level = 0);

 private:
  FarmPrimitive& push(FarmPart part, FarmPrimitive::Shape shape, const FarmPaint& paint);
  void extend(double x, double y);
  void endPath(FarmPart part, const FarmPaint& paint, bool stroked, double width, bool roundCaps, bool roundJoins);

  FarmDisplayList& _list;
  std::uint32_t _pathStart = 0;
  FarmBounds _pathBounds;
  bool _pathEmpty = true;
  FarmPoint _current;
  // The last path drawn.
  std::uint32_t _lastIndex = 0, _lastCount = 0;
  FarmBounds _lastBounds;
};

// The scenery, from the sky down to the soil, and the plant over it.
void buildScenery(const TreeGrowthInputs& in, ListWriter& out);
void buildPlant(const TreeGrowthInputs& in, ListWriter& out);

}  // namespace vokra::farm_detail
