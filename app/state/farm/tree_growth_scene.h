#pragma once
// The farm's picture as a display list: every shape of the scene, in painting order, worked out from the
// painter's inputs and the canvas size alone, so that the same inputs always give the same picture and
// the geometry can be checked without a display. The painter only turns the list into pixels.
//
// Lengths are canvas pixels, y grows downwards. Colours are 0xAARRGGBB. The scene's randomness comes
// from seeded generators (clouds, bank trees, pebbles, floating leaves) and from an integer hash of the
// tree's seed (the tree's shape), so a learner always sees the same tree; `elapsedDays` only sways it.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vokra {

// What the scene's painter draws from.
struct TreeGrowthInputs {
  double growthProgress = 0;  // 0 before planting
  bool isDark = false;
  bool isGrowing = false;
  int branchSeed = 0;
  double treeHeightMeters = 0;
  double elapsedDays = 0;
};

// The hash behind the tree's shape. Computed in 64 bits: a 31-bit value times 31 does not fit an int.
std::int64_t farmMix(std::int64_t a, std::int64_t b);
// A real in [-1, 1] from the low 31 bits of `n`.
double farmFastNoise(std::int64_t n);

// The frame of reference of a canvas of width W and height H.
struct FarmFrame {
  double W = 0, H = 0;
  double u = 0;   // W / 1000: the horizontal unit, and the tree's pixels per metre
  double g = 0;   // top of the soil band (the ground line)
  double D = 0;   // depth of the soil band
  double v = 0;   // H / 100: one scene-area height
  double r = 0;   // base line of the middle range
  double c = 0;   // x of the tree
  double yR = 0;  // top line of the river
};
FarmFrame farmFrame(double W, double H);

// The y of the river's top line at x (inside 0..W).
double farmRiverEdgeY(const FarmFrame& f, double x);

// How far the plant has come, for one paint.
struct FarmPlantStage {
  bool planted = false, emerged = false, aboveGround = false;
  double s = 0;     // sprout progress
  double d = 0;     // how far the seed has risen
  double e = 0;     // emergence: the sprout breaks ground from 0 on
  double rise = 0;  // lifts the seed while the trunk starts
  double A = 0;     // canopy amount, full at day 180
  double F = 0;     // leaf growth
  double yS = 0;    // y of the seed's centre
  double rS = 0;    // seed radius
  double yT = 0;    // y of the sprout's tip
  double M = 0;     // trunk scale height
  double O = 0;     // trunk base width
};
FarmPlantStage farmPlantStage(const TreeGrowthInputs& in, const FarmFrame& f);
// Depth of the main branches' subtrees: 2, or 3 from A = 2/3 on.
int farmTopDepth(double A);

struct FarmPoint {
  double x = 0, y = 0;
};

struct FarmBounds {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool intersects(const FarmBounds& o) const {
    return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
};

struct FarmGradientStop {
  double offset = 0;
  std::uint32_t argb = 0;
};

// A solid colour, or a linear gradient along from → to, or a radial one about `from` of radius `radius`.
struct FarmPaint {
  enum class Kind : std::uint8_t { Solid, Linear, Radial };
  Kind kind = Kind::Solid;
  std::uint8_t stopCount = 0;
  std::uint32_t argb = 0;
  FarmPoint from, to;
  double radius = 0;
  std::array<FarmGradientStop, 3> stops{};

  static FarmPaint solid(std::uint32_t argb);
  static FarmPaint linear(FarmPoint from, FarmPoint to, std::initializer_list<FarmGradientStop> stops);
  static FarmPaint radial(FarmPoint centre, double radius, std::initializer_list<FarmGradientStop> stops);
};

// What a primitive belongs to: the painter ignores it; it names the scene's parts for whoever reads the list.
enum class FarmPart : std::uint8_t {
  Sky,
  SunGlow,
  Sun,
  CloudShadow,
  CloudPuff,
  Haze,
  FarRange,
  MiddleRange,
  NearHills,
  River,
  Shimmer,
  BankTrunk,
  BankCrown,
  Soil,
  EdgeStrip,
  Pebble,
  TuftShadow,
  Tuft,
  Seed,
  Husk,
  Sprout,
  Bud,
  RootStroke,
  Radicle,
  SeedlingLeaf,
  Trunk,
  Branch,
  TipLeaf,    // the cluster at the end of a twig
  JointLeaf,  // the cluster at a fork
  FloatingLeaf,
  FootTuft,
};

struct FarmPathOp {
  enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
  Kind kind = Kind::Move;
  std::array<FarmPoint, 3> p{};  // Move, Line: p[0]; Cubic: controls p[0], p[1], end p[2]
};

// A leaf cluster, drawn in its own frame: moved to `origin` and turned by `rotationDeg`. Its body is an
// ellipse with a side lobe; the shade is the part of the body inside the shade ellipse.
struct FarmLeafCluster {
  FarmPoint origin;
  double rotationDeg = 0;
  double z = 0;      // size
  int lobeSide = 1;  // the lobe's side: +1 right, −1 left
  std::uint32_t leaf = 0, shade = 0, outline = 0;
  double outlineWidth = 0;
};

struct FarmPrimitive {
  enum class Shape : std::uint8_t { Rect, Ellipse, Path, Leaf };
  FarmPart part = FarmPart::Sky;
  Shape shape = Shape::Rect;
  bool stroked = false;  // else filled
  bool roundCaps = false, roundJoins = false;
  double strokeWidth = 0;
  // Rect: corners (x0, y0), (x1, y1). Ellipse: centre (x0, y0), radii x1 and y1.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Path: ops [index, index + count) of the list's `ops`. Leaf: `leaves[index]`.
  std::uint32_t index = 0, count = 0;
  FarmPaint paint;
  // Everything it may touch, stroke included.
  FarmBounds bounds;
  // The seed of the branch or cluster it draws, and the branch's generation (0: a main branch).
  std::int64_t key = 0;
  int level = 0;
};

struct FarmDisplayList {
  FarmFrame frame;
  std::vector<FarmPrimitive> items;
  std::vector<FarmPathOp> ops;
  std::vector<FarmLeafCluster> leaves;

  void clear();
};

// The whole scene on a W × H canvas, in painting order. An empty or non-finite canvas gives nothing.
void buildTreeGrowthScene(const TreeGrowthInputs& in, double W, double H, FarmDisplayList& out);
FarmDisplayList buildTreeGrowthScene(const TreeGrowthInputs& in, double W, double H);

}  // namespace vokra
