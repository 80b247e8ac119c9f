#pragma once
// One frame of the word starfield, planned without a canvas: the cloud turned about y, then x, seen
// through a perspective of focal length 400, and what a painter draws from it in order (background
// stars, the lines to the neighbours, the points far to near with their labels). Planning writes each
// point's and star's projected position back into it, which the tap hit-test reads between frames, and
// reuses the frame's buffers, so a frame allocates nothing once they have grown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vokra {

// One word of the cloud.
struct StarfieldPoint {
  std::string wordId;
  std::string spell;
  double x = 0, y = 0, z = 0;  // normalised, each within [-200, 200]
  double popularity = 0;
  // Of the last frame.
  double depth = 0;  // along the viewing axis after rotation; larger is farther
  double screenX = 0, screenY = 0;
  double scale = 0;  // above 1 in front of the centre plane
};

// Decoration around the cloud, 250 to 450 from its centre.
struct BackgroundStar {
  double x = 0, y = 0, z = 0;
  double size = 0;  // base radius
  double screenX = 0, screenY = 0;
  double scale = 0;  // 0 while behind the viewer
};

struct StarfieldView {
  double rotationX = 0;  // pitch
  double rotationY = 0;  // yaw
  double zoom = 1;       // moves positions only, never radii or label sizes
  double focalLength = 400;
  std::optional<std::size_t> selected;   // index into the points
  const std::vector<std::size_t>* neighbors = nullptr;  // indices into the points
  bool showConnections = true;
};

// 0xAARRGGBB with each channel as a real in [0, 1].
struct StarfieldColour {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const StarfieldColour&) const = default;
};
constexpr std::uint32_t kStarfieldAmber = 0xFFFFC107;
constexpr std::uint32_t kStarfieldCyan = 0xFF18FFFF;
constexpr std::uint32_t kStarfieldNearBlue = 0xFF6E85FF;
constexpr std::uint32_t kStarfieldFarViolet = 0xFFC582FF;
StarfieldColour starfieldColour(std::uint32_t argb, double opacity = 1);

enum class StarfieldPointKind : std::uint8_t { plain, neighbour, selected };
enum class StarfieldLabelStyle : std::uint8_t { none, plain, neighbour, selected };

struct StarfieldFrame {
  struct Star {
    double x, y, radius, opacity;
  };
  struct Line {
    double x0, y0, x1, y1;
  };
  struct Point {
    std::uint32_t index;  // into the points
    StarfieldPointKind kind;
    StarfieldLabelStyle label;
    double radius;              // plain: r; neighbour: 1.5 r; selected: the core's 4
    StarfieldColour colour;     // plain and neighbour
    double labelSize = 0;       // logical pixels
    double labelOpacity = 0;
  };
  std::vector<Star> stars;          // white discs, in list order
  std::vector<std::uint32_t> order; // every point, farthest first
  std::vector<Line> lines;          // amber at 45 %, width 1
  std::vector<Point> points;        // the drawn ones, in depth order
};

// Rotation, then perspective: depth + focal length ≤ 0 lies behind the viewer.
struct StarfieldProjection {
  double depth, screenX, screenY, scale;
  bool behindViewer;
};
StarfieldProjection projectStarfield(double x, double y, double z, const StarfieldView& view, double width,
                                     double height);

// Labels go to the selected point, the neighbours, and others with a scale above this among the last
// kLabelledNearest of the depth order (culled points count).
constexpr double kStarfieldLabelScale = 1.3;
constexpr std::size_t kStarfieldLabelledNearest = 40;
constexpr double kStarfieldCullMargin = 50;

// Plans the frame into `frame` and updates the painter fields of every star and point. An empty point
// list plans nothing, not even the stars.
void planStarfieldFrame(std::vector<StarfieldPoint>& points, std::vector<BackgroundStar>& stars,
                        const StarfieldView& view, double width, double height, StarfieldFrame& frame);

}  // namespace vokra
