// The plant over the scenery: the seed with its husk, the sprout and its bud, the roots while below
// ground, and in the trunk stage the seedling leaves, the flared trunk, the recursive crown with its leaf
// clusters, the floating leaves and the two tufts at the trunk's foot. The tree's shape comes from the
// hash of its seed, so a branch depends only on its own seed, not on the order it is drawn in.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/state/farm/tree_growth_scene_builder.h"
#include "app/util/seeded_random.h"

namespace vokra {

namespace {

// A power that is exactly 1 on a base of 1.
double plantPow(double base, double exponent) { return base == 1 ? 1 : std::pow(base, exponent); }

}  // namespace

// Turns the inputs into the numbers the part builders share. Progress drives the seed and sprout,
// height drives the tree, and both feed A. y grows downwards, so a smaller y is higher on the
// canvas.
FarmPlantStage farmPlantStage(const TreeGrowthInputs& in, const FarmFrame& f) {
  using farm_detail::clampTo;
  using farm_detail::lerp;
  FarmPlantStage st;
  const double p = in.growthProgress;
  st.planted = in.isGrowing;
  if (st.planted) {
    st.s = clampTo(p / 0.35, 0, 1);
    st.d = std::max(0.292 * st.s, 0.36 * plantPow(st.s, 1.18));
    // How far the tip, before its cap below, stands over the ground in units of u: the seed starts
    // 0.18 under it, climbs by d, and the sprout adds 0.32 s. It crosses zero near s = 0.294, a
    // progress of about 0.103.
    st.e = 0.32 * st.s + st.d - 0.18;
  }
  st.emerged = st.planted && st.e >= 0;
  st.aboveGround = st.planted && (st.emerged || p >= 0.35);
  if (st.aboveGround) st.rise = clampTo((p - 0.35) / 0.12, 0, 1);
  const double height = in.treeHeightMeters;
  const double days = std::max(0.0, (height - 0.5) / 0.1);
  if (st.aboveGround) {
    // Days count from a height of 0.5 m at 0.1 m a day, so 9.5 m is 90 days and A = 0.5.
    st.A = clampTo(days / 180, 0, 1);
    // A seedling may emerge while its height still gives no days, so e lifts A to as much as 0.15:
    // e = 0.096 gives at least 0.075. Without this the trunk and leaves would wait until the
    // height passed 0.5 m.
    if (st.emerged && st.A < 0.15) st.A = std::max(st.A, 0.15 * clampTo(st.e / 0.192, 0, 1));
  }
  if (st.A > 0) st.F = std::max(plantPow(st.A, 0.9), clampTo(days / 220, 0, 1));
  if (st.planted) {
    // The seed climbs from 0.18 u below the ground to 0.128 u above it; between progress 0.35 and
    // 0.47 rise lifts it by another 0.128 u.
    st.yS = f.g + (clampTo(0.18 - st.d, -0.128, 0.18) - 0.128 * st.rise) * f.u;
    st.rS = lerp(0.036, 0.0234, clampTo(1.2 * st.s, 0, 1)) * f.u;
  } else {
    st.yS = f.g - 0.128 * f.u;
    st.rS = 0.0432 * f.u;
  }
  // The larger y wins, which stops the tip 0.0432 u above the ground.
  st.yT = std::max(f.g - 0.0432 * f.u, st.yS - 0.32 * st.s * f.u);
  st.M = std::max(14.0, f.u * height * (1 + 0.1 * std::sin(0.5 * height)));
  // The power needs a height of at least 0, which buildTreeGrowthScene ensures. 0 m gives 18, 1 m
  // gives 36, and the cap is met near 60 m.
  st.O = clampTo(18 + 18 * std::pow(height, 0.72), 18, 360);
  return st;
}

namespace farm_detail {

namespace {

constexpr double kPlantPi = std::numbers::pi;
constexpr std::uint32_t kBarkFill = 0xFF8D6E63;
constexpr std::uint32_t kBarkOutline = 0xFF3E2723;
constexpr double kBarkOutlineWidth = 2.5;

// N(q, k): the hash's noise of `q` and `k`.
double plantNoise(std::int64_t q, std::int64_t k) { return farmFastNoise(farmMix(q, k)); }

// Holds references to the frame and the stage, so it must not outlive the buildPlant call that
// made it.
struct PlantContext {
  const FarmFrame& f;
  const FarmPlantStage& st;
  double t;  // elapsed days: the sway
  ListWriter& out;
};

void buildSeed(const PlantContext& x) {
  const auto& st = x.st;
  const double c = x.f.c, u = x.f.u;
  x.out.ellipse(FarmPart::Seed, c, st.yS, 2 * st.rS, 2 * st.rS, FarmPaint::solid(0xFF9C6941));
  // The husk fades and thins as s nears 1: at s = 0.5 its opacity is 0.19 and its width 0.01044 u.
  const double k = clampTo(1 - st.s, 0, 1);
  if (st.planted && k > 0)
    x.out.ring(FarmPart::Husk, c, st.yS, 0.02592 * u + st.rS, lerp(0.01512, 0.00576, st.s) * u,
               withOpacity(0xFFB27A47, 0.38 * k));
}

void buildSprout(const PlantContext& x) {
  const auto& st = x.st;
  const double c = x.f.c, u = x.f.u;
  // From the moment A is above 0 until it reaches 0.35, sprout and trunk are both drawn.
  if (!st.planted || !(st.s > 0) || !(st.A < 0.35)) return;
  x.out.moveTo(c, st.yS);
  // The control swings 6 to the right at s = 0.5 and is back on the centre line at s = 1; the
  // curve itself bows half as far.
  x.out.quadTo(c + 6 * std::sin(kPlantPi * st.s), (st.yS + st.yT) / 2, c, st.yT);
  x.out.stroke(FarmPart::Sprout, FarmPaint::linear({c, st.yS}, {c, st.yT}, {{0, 0xFF6A3A1E}, {1, 0xFF8B5A2F}}),
               lerp(0.01152, 0.02304, st.s) * u, true);
  if (st.s > 0.32) {
    const double b = lerp(1.4, 2.6, st.s), cy = st.yT - 2;
    x.out.ellipse(FarmPart::Bud, c, cy, 2.4 * b, 1.4 * b,
                  FarmPaint::linear({c, cy + 0.7 * b}, {c, cy - 0.7 * b}, {{0, 0xFF8B5F39}, {1, 0xFFB57A47}}));
  }
}

// Below ground only: the short stroke over the seed and the radicle under it. The branching roots of a
// later stage would need c_R ≥ 0.58, which the sprout never reaches below ground.
void buildRoots(const PlantContext& x) {
  const auto& st = x.st;
  const double c = x.f.c;
  // Emerging ends the roots near s = 0.294, so the stroke over the seed shows only from s = 0.18
  // to there, and cR stays under 0.2.
  if (!st.planted || !(st.s > 0) || st.aboveGround) return;
  const double cR = std::pow(st.s, 1.35);
  if (st.s > 0.18) {
    x.out.moveTo(c, st.yS + 6);
    x.out.lineTo(c, st.yS - 0.3 * st.rS);
    x.out.stroke(FarmPart::RootStroke, FarmPaint::solid(lerpColor(0xFF8A532B, 0xFF4B2A13, std::pow(st.s, 1.08))),
                 lerp(2.2, 4.4, st.s), true);
  }
  if (cR < 0.58) {
    const FarmPoint o{c, st.yS + 4};
    // The radicle lengthens from 28 towards 45% of the ground's depth: with D = 500 and cR = 0.1
    // it is 47.7 long.
    const double L = lerp(28, 0.45 * x.f.D, cR), bend = lerp(4, 18, cR);
    x.out.moveTo(o.x, o.y);
    x.out.quadTo(o.x + bend, o.y + 0.45 * L, o.x, o.y + L);
    x.out.stroke(FarmPart::Radicle, FarmPaint::solid(lerpColor(0xFF8A532B, 0xFF5B341B, cR)), lerp(1.2, 2.6, cR), true);
  }
}

void buildSeedlingLeaves(const PlantContext& x, std::int64_t S) {
  const auto& st = x.st;
  const double M = st.M;
  const double P = clampTo(st.A / 0.28, 0, 1);
  // A power below 1 opens the leaves early: A = 0.07 gives P = 0.25 but f of about 0.41.
  const double f = std::pow(P, 0.65);
  const FarmPoint B{x.f.c, x.f.g - (0.98 - 0.12 * f) * M};
  const double sigma = lerp(0.32, 0.58, f), alpha = lerp(42, 28, f);
  const double f1 = (0.95 + 0.1 * plantNoise(S, 301)) * f, f2 = (0.95 + 0.1 * plantNoise(S, 302)) * f;
  // std::clamp needs its lower bound not above the upper, and 0.32 M may lie on either side of 12,
  // hence the min and max: M = 14 gives 4.48 to 12, M = 100 gives 12 to 32.
  const double z = std::clamp(0.24 * M * f, std::min(0.32 * M, 12.0), std::max(0.32 * M, 12.0));
  x.out.leafCluster(FarmPart::SeedlingLeaf,
                    {{B.x - 6, B.y - 2}, -alpha, sigma * f1, std::min(f, 0.9), farmMix(S, 201), f1 * z});
  x.out.leafCluster(FarmPart::SeedlingLeaf,
                    {{B.x + 6, B.y - 2}, alpha, sigma * f2, std::min(f, 0.9), farmMix(S, 202), f2 * z});
}

// The stroke adds no path operations of its own, so endPath gives it the path just filled.
void fillAndOutlineBark(ListWriter& out, FarmPart part) {
  out.fill(part, FarmPaint::solid(kBarkFill));
  out.stroke(part, FarmPaint::solid(kBarkOutline), kBarkOutlineWidth, true);
}

// Angles are in degrees with -90 pointing up. depth counts down to 0, where a tip leaf ends the
// branch; level counts up from 0 at the trunk.
struct BranchCall {
  FarmPoint start;
  double length, angleDeg, width;
  int depth;
  std::int64_t seed;
  int level;
};

void drawSimpleBranch(const PlantContext& x, const BranchCall& b) {
  const double t = x.t, F = x.st.F;
  if (b.depth < 1) {
    const double sway = 5 * std::sin(0.5 * t + 0.01 * b.start.x);
    x.out.leafCluster(FarmPart::TipLeaf, {{b.start.x + 0.3 * sway, b.start.y},
                                          sway,
                                          (F + 0.6) * (1 + 0.2 * plantNoise(b.seed, 99)),
                                          F,
                                          farmMix(b.seed, 100),
                                          1.8 * b.length});
    return;
  }
  const double theta = b.angleDeg * kPlantPi / 180;
  // The sway is at most 0.03 radians. Children start at the swayed end but take their direction
  // from angleDeg, so the sway does not add up in their angles.
  const double drawn = theta + 0.03 * std::sin(0.3 * t + 0.02 * b.start.x);
  const FarmPoint end{b.start.x + b.length * std::cos(drawn), b.start.y + b.length * std::sin(drawn)};
  // The side vector keeps the unswayed angle.
  const FarmPoint n{b.width * std::cos(theta + kPlantPi / 2), b.width * std::sin(theta + kPlantPi / 2)};
  // n is as long as the branch is wide, so the outline tapers from the full width to 0.8 of it,
  // close to the 0.82 the children start with.
  x.out.moveTo(b.start.x + 0.5 * n.x, b.start.y + 0.5 * n.y);
  x.out.lineTo(end.x + 0.4 * n.x, end.y + 0.4 * n.y);
  x.out.lineTo(end.x - 0.4 * n.x, end.y - 0.4 * n.y);
  x.out.lineTo(b.start.x - 0.5 * n.x, b.start.y - 0.5 * n.y);
  x.out.close();
  x.out.fill(FarmPart::Branch, FarmPaint::solid(kBarkFill));
  // tag marks only the newest item, so the fill and the outline each need their own call.
  x.out.tag(b.seed, b.level);
  x.out.stroke(FarmPart::Branch, FarmPaint::solid(kBarkOutline), kBarkOutlineWidth, true);
  x.out.tag(b.seed, b.level);

  // Two children fork about the parent's direction; three fan out left, straight and right.
  const int m = plantNoise(b.seed, 10) > 0 ? 3 : 2;
  // With a spread of 45 and no jitter, two children lie 22.5 degrees either side of the parent and
  // three at -45, 0 and +45. The noise keeps the spread within 30 to 60 and the jitter within 10.
  for (int j = 0; j < m; ++j) {
    const double spread = 45 + 15 * plantNoise(b.seed, 20 + j);
    const double angle = b.angleDeg - spread * (m - 1) / 2 + spread * j + 10 * plantNoise(b.seed, 30 + j);
    drawSimpleBranch(x,
                     {end, 0.72 * b.length, angle, 0.82 * b.width, b.depth - 1, farmMix(b.seed, 40 + j), b.level + 1});
  }
  if (plantNoise(b.seed, 50) > 0.4) {
    const double sway = 4 * std::sin(0.4 * t + 0.015 * end.x);
    x.out.leafCluster(FarmPart::JointLeaf,
                      {{end.x + 0.2 * sway, end.y}, sway, 0.5 * F + 0.4, F, farmMix(b.seed, 51), 1.3 * b.length});
  }
}

void buildTree(const PlantContext& x, std::int64_t S) {
  const auto& st = x.st;
  const double c = x.f.c, g = x.f.g, M = st.M, O = st.O, A = st.A;
  // The controls cross the centre line, so the trunk flares at its foot.
  const double hb = 0.5 * O * (1 + 0.1 * plantNoise(S, 500));
  const double wt = 0.35 * O * (1 + 0.05 * plantNoise(S, 501));
  // The trunk takes the lower 45% of M, with its controls three tenths of the way down: M = 100
  // puts the top 45 above the ground and the controls 31.5.
  const double yt = g - 0.45 * M, yc = yt + 0.135 * M;
  x.out.moveTo(c - hb, g);
  x.out.lineTo(c + hb, g);
  x.out.quadTo(c - 0.2 * wt, yc, c + 0.35 * wt, yt);
  x.out.lineTo(c - 0.35 * wt, yt);
  x.out.quadTo(c + 0.2 * wt, yc, c - hb, g);
  x.out.close();
  fillAndOutlineBark(x.out, FarmPart::Trunk);

  // The crown starts before the seedling leaves stop at 0.28, so the two overlap for a while.
  if (A > 0.2) {
    const int k0 = farmTopDepth(A);
    // Main branches point near -135, -90 and -45 degrees. At depth 3 the whole crown has at most
    // 39 branches and 81 tip leaves, and one more depth would about triple that.
    for (int i = 0; i < 3; ++i)
      drawSimpleBranch(x, {{c, yt},
                           (0.35 + 0.1 * A) * M * (0.8 + 0.4 * plantNoise(S, 100 + i)),
                           -90 + 45.0 * (i - 1) + 10 * plantNoise(S, i),
                           0.65 * O,
                           k0,
                           farmMix(S, 1000 + i),
                           0});
  }
}

// A handful of leaves in the air about the crown; they move with every new day count.
void buildFloatingLeaves(const PlantContext& x) {
  const auto& st = x.st;
  if (!(st.F > 0.3)) return;
  SeededRandom random(SeededRandom::seedFromReal(1000 * x.t));
  const int n = static_cast<int>(std::floor(15 * st.F));
  const FarmPaint paint = FarmPaint::solid(withOpacity(0xFF81C784, 0.6));
  for (int i = 0; i < n; ++i) {
    // All three numbers are drawn before the skip, so a leaf's place does not depend on which
    // others are shown. F = 0.5 gives n = 7, and leaves 0 and 5 appear.
    const double r1 = random.nextDouble(), r2 = random.nextDouble(), r3 = random.nextDouble();
    if (i % 5 != 0) continue;
    const double z = 2 + 3 * r3;
    x.out.ellipse(FarmPart::FloatingLeaf, x.f.c + (r1 - 0.5) * 3 * st.O + 5 * std::sin(i + 2 * x.t),
                  x.f.g - 0.7 * st.M * r2, z, 1.2 * z, paint);
  }
}

void buildFootTufts(const PlantContext& x) {
  // O is at least 18, so the size runs from 27 to 50, reaching 50 at O of about 33. The fixed
  // seeds 1 and 2 give every tree the same tufts.
  const double O = x.st.O, size = std::clamp(1.5 * O, 15.0, 50.0);
  x.out.leafCluster(FarmPart::FootTuft, {{x.f.c - 0.8 * O, x.f.g - 5}, -45, 0.5, 1, 1, size});
  x.out.leafCluster(FarmPart::FootTuft, {{x.f.c + 0.8 * O, x.f.g - 5}, 45, 0.5, 1, 2, size});
}

}  // namespace

// Items are added in painting order, later parts over earlier ones. The list's frame must be set
// before this call, since all positions come from it.
void buildPlant(const TreeGrowthInputs& in, ListWriter& out) {
  const FarmFrame& f = out.list().frame;
  const FarmPlantStage st = farmPlantStage(in, f);
  const PlantContext x{f, st, in.elapsedDays, out};
  buildSeed(x);
  buildSprout(x);
  buildRoots(x);
  if (!st.aboveGround || !(st.A > 0)) return;
  const std::int64_t S = in.branchSeed;
  if (st.A < 0.28) buildSeedlingLeaves(x, S);
  buildTree(x, S);
  buildFloatingLeaves(x);
  buildFootTufts(x);
}

}  // namespace farm_detail

}  // namespace vokra
