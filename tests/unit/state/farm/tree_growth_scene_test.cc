// The farm's display list without a display: the frame of reference, the painting order, the scenery's
// seeded parts and their generators, the dark scheme, and the plant from the unplanted seed through four
// thousand days of the growth clock, with the tree's shape held by its seed.
#include "app/state/farm/tree_growth_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "app/state/farm/plant_growth_scene_state.h"
#include "app/util/seeded_random.h"

namespace vokra::farm_scene_test {
namespace {

// The canvas of a 1280 × 720 scene area.
constexpr double kW = 128000, kH = 72000;
// Default seed for the inputs built by the helpers below. The tests that replay a part's draws
// start their own generators from this value XOR a per-part constant, so those replays follow it
// automatically if it changes.
constexpr int kGuestSeed = 585404519;

// The painter's inputs on a day of the growth clock, as the scene hands them over.
TreeGrowthInputs onDay(double days, bool dark = false, int seed = kGuestSeed) {
  const double p = PlantGrowthSceneState::progressForDays(days);
  // The fifth value stays 0 until progress reaches 0.35 on a day after zero, then grows by 0.1 a
  // day: day 3000 gives 0.5 + 300 = 300.5. The initialiser is positional, so the order of the
  // struct's fields matters here and in the other braced inputs below.
  return {p, dark, true, seed, p >= 0.35 && days > 0 ? 0.5 + 0.1 * days : 0, days};
}

TreeGrowthInputs unplanted(bool dark = false, int seed = kGuestSeed) { return {0, dark, false, seed, 0, 0}; }

// The pointers lead into list.items, so they hold only while that list lives and is not rebuilt.
// Results come in painting order, whatever order the wanted parts are named in.
std::vector<const FarmPrimitive*> parts(const FarmDisplayList& list, std::initializer_list<FarmPart> wanted) {
  std::vector<const FarmPrimitive*> out;
  for (const auto& p : list.items)
    for (FarmPart w : wanted)
      if (p.part == w) out.push_back(&p);
  return out;
}
std::size_t count(const FarmDisplayList& list, FarmPart part) { return parts(list, {part}).size(); }

// Leaf parts whose lobe side is compared from day to day by key. FloatingLeaf is left out on
// purpose, as those leaves are drawn afresh for each day count.
bool isLeaf(FarmPart p) {
  return p == FarmPart::SeedlingLeaf || p == FarmPart::TipLeaf || p == FarmPart::JointLeaf || p == FarmPart::FootTuft;
}

// Everything a primitive draws, as text: two lists are the same picture when these agree.
std::string describe(const FarmDisplayList& list, const FarmPrimitive& p) {
  // std::to_string prints doubles with six decimals, so two primitives whose coordinates differ by
  // less than about a millionth of a pixel can still read as equal.
  std::string s = std::to_string(static_cast<int>(p.part));
  auto num = [&](double v) { s += " " + std::to_string(v); };
  for (double v : {p.x0, p.y0, p.x1, p.y1, p.strokeWidth, p.bounds.left, p.bounds.top, p.bounds.right, p.bounds.bottom})
    num(v);
  s += " " + std::to_string(p.paint.argb) + " " + std::to_string(p.paint.stopCount);
  for (int i = 0; i < p.paint.stopCount; ++i) s += " " + std::to_string(p.paint.stops[i].argb);
  // Offsets into the shared ops and leaves arrays are followed but not printed, so the same shape
  // stored at another place in another list still gives the same text.
  if (p.shape == FarmPrimitive::Shape::Path)
    for (std::uint32_t i = p.index; i < p.index + p.count; ++i)
      for (const auto& q : list.ops[i].p) {
        // Every point slot of an operation goes into the text whatever its kind, so slots that a
        // move or a close does not need must also come out the same in both builds.
        num(q.x);
        num(q.y);
      }
  if (p.shape == FarmPrimitive::Shape::Leaf) {
    const auto& l = list.leaves[p.index];
    for (double v : {l.origin.x, l.origin.y, l.rotationDeg, l.z, l.outlineWidth}) num(v);
    s += " " + std::to_string(l.lobeSide) + " " + std::to_string(l.leaf) + " " + std::to_string(l.shade);
  }
  return s;
}

// Both hashes keep only the low 31 bits, so the rows sit at the edges: zero, the largest 31-bit
// value, values past 32 bits, a product past 64 bits and negatives. For a = -1, b = 0 the sum is
// -31, whose low 31 bits are 2147483648 - 31 = 2147483617.
TEST(FarmHash, MixAndNoiseAgreeWithSixtyFourBitArithmetic) {
  // Worked out with unbounded integers: (a × 31 + b) AND 0x7fffffff.
  const struct {
    std::int64_t a, b, mix;
  } mixes[] = {
      {0, 0, 0},
      {2147483647, 2147483647, 2147483616},  // a × 31 alone needs 36 bits
      {585404519, 1000, 967671905},
      {2080541671, 100, 72282461},
      {(std::int64_t{1} << 40) + 3, 7, 100},
      {std::int64_t{1} << 62, std::int64_t{1} << 62, 0},  // wraps past 64 bits; the low 31 are still exact
      {-1, 0, 2147483617},
  };
  for (const auto& m : mixes) {
    SCOPED_TRACE(std::to_string(m.a) + ", " + std::to_string(m.b));
    EXPECT_EQ(farmMix(m.a, m.b), m.mix);
  }
  const struct {
    // The expected noise is the low 31 bits scaled from 0..2147483647 onto -1..1. So 2^31, whose
    // low bits are all zero, gives -1 just as 0 does, and -1, whose low bits are all set, gives 1.
    std::int64_t n;
    double noise;
  } noises[] = {
      {0, -1},
      {0x7fffffff, 1},
      {std::int64_t{1} << 31, -1},
      {(std::int64_t{1} << 31) + 0x7fffffff, 1},
      {0x3fffffff, 1073741823.0 / 2147483647 * 2 - 1},
      {-1, 1},
  };
  for (const auto& n : noises) {
    SCOPED_TRACE(n.n);
    EXPECT_DOUBLE_EQ(farmFastNoise(n.n), n.noise);
  }
}

// The expected numbers hang together: 5 × 128 = 640 of soil puts the ground at 72000 - 640 =
// 71360, and the two heights above it are 0.35 × 720 = 252 and 0.18 × 720 = 129.6.
TEST(FarmFrameOfReference, FollowsTheCanvas) {
  const auto f = farmFrame(kW, kH);
  EXPECT_DOUBLE_EQ(f.u, 128);
  EXPECT_DOUBLE_EQ(f.g, 71360) << "the soil band is 5 u deep";
  EXPECT_DOUBLE_EQ(f.D, 640);
  EXPECT_DOUBLE_EQ(f.v, 720);
  EXPECT_DOUBLE_EQ(f.r, 71360 - 252);
  EXPECT_DOUBLE_EQ(f.c, 64000);
  EXPECT_DOUBLE_EQ(f.yR, 71360 - 129.6);
  // A flat canvas: the band is held to 0.9 of the height.
  const auto flat = farmFrame(1000, 4);
  // The cap gives 0.9 × 4 = 3.6 of soil, which leaves 0.4 above the ground line.
  EXPECT_DOUBLE_EQ(flat.g, 0.4);
  EXPECT_DOUBLE_EQ(flat.D, 3.6);
  EXPECT_DOUBLE_EQ(flat.v, 0.04);

  // The river's top line through its two cubics, with the x fraction as the parameter.
  const struct { double x, dy; } river[] = {{0, 0}, {0.26 * kW, -5}, {0.52 * kW, -10}, {0.76 * kW, 7.25}, {kW, 14}};
  // The rows at 0, 0.52 and 1 are the ends of the two cubics; 0.26 and 0.76 are their midpoints,
  // which also depend on the control points. Checking the ends alone would miss a wrong bend.
  for (const auto& r : river) {
    SCOPED_TRACE(r.x);
    EXPECT_NEAR(farmRiverEdgeY(f, r.x), f.yR + r.dy, 1e-9);
  }
}

// NaN and infinity need rows of their own: every ordered comparison with NaN is false, so a plain
// "not above zero" test lets it through, and infinity passes such a test as well.
TEST(TreeGrowthScene, AnEmptyOrBrokenCanvasDrawsNothing) {
  const double cases[][2] = {{0, 0}, {0, 500}, {500, 0}, {-10, 500}, {NAN, 500}, {500, INFINITY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + " x " + std::to_string(c[1]));
    EXPECT_TRUE(buildTreeGrowthScene(onDay(3000), c[0], c[1]).items.empty());
  }
}

// The scene's steps, in the order they are painted.
int stepOf(FarmPart p) {
  // Parts that share a number may alternate within their step, as a cloud's shadow and puffs do
  // cloud by cloud. Parts with different numbers may not mix.
  switch (p) {
    case FarmPart::CloudShadow:
    case FarmPart::CloudPuff:
      return 3;
    case FarmPart::BankTrunk:
    case FarmPart::BankCrown:
      return 10;
    case FarmPart::TuftShadow:
    case FarmPart::Tuft:
      return 14;
    case FarmPart::Branch:
    case FarmPart::TipLeaf:
    case FarmPart::JointLeaf:
      return 23;
    default: {
      static const std::map<FarmPart, int> steps{
          {FarmPart::Sky, 0},           {FarmPart::SunGlow, 1},     {FarmPart::Sun, 2},
          {FarmPart::Haze, 4},          {FarmPart::FarRange, 5},    {FarmPart::MiddleRange, 6},
          {FarmPart::NearHills, 7},     {FarmPart::River, 8},       {FarmPart::Shimmer, 9},
          {FarmPart::Soil, 11},         {FarmPart::EdgeStrip, 12},  {FarmPart::Pebble, 13},
          {FarmPart::Seed, 15},         {FarmPart::Husk, 16},       {FarmPart::Sprout, 17},
          {FarmPart::Bud, 18},          {FarmPart::RootStroke, 19}, {FarmPart::Radicle, 20},
          {FarmPart::SeedlingLeaf, 21}, {FarmPart::Trunk, 22},      {FarmPart::FloatingLeaf, 24},
          {FarmPart::FootTuft, 25}};
      // at() throws for a part that has no number, so a new FarmPart must be given a step here
      // before a scene containing it can pass the order test.
      return steps.at(p);
    }
  }
}

// Two checks on each scene: step numbers never fall along the list, and the set of steps met
// equals the expected one exactly. The second catches a part that shows too early or too late as
// well as a missing one, such as a sun at night (steps 1 and 2).
TEST(TreeGrowthScene, PaintsItsPartsInTheSceneOrder) {
  const struct {
    const char* name;
    TreeGrowthInputs in;
    std::set<int> steps;
  } cases[] = {
      {"unplanted by day", unplanted(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"just planted at night", onDay(0, true), {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"rooting", onDay(0.5), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20}},
      {"seedling on day 20 at night",
       onDay(20, true),
       {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 21, 22, 25}},
      {"grown on day 3000", onDay(3000), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 22, 23, 24, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = buildTreeGrowthScene(c.in, kW, kH);
    std::set<int> seen;
    int last = -1;
    for (const auto& p : list.items) {
      const int step = stepOf(p.part);
      // Equal steps are allowed because most steps hold many primitives; only a fall back to an
      // earlier step is an error.
      ASSERT_GE(step, last) << "part " << static_cast<int>(p.part) << " after step " << last;
      last = step;
      seen.insert(step);
    }
    EXPECT_EQ(seen, c.steps);
  }
}

// Widths that do not divide evenly pin down the rounding. At 999 px there are ceil(12.49) = 13
// bank trees, round(49.95) = 50 pebbles and ceil(11.1) = 12 tufts, while the ranges keep their
// segment counts at every width.
TEST(TreeGrowthScene, CountsFollowTheCanvasWidth) {
  const struct { double W, H; } canvases[] = {{kW, kH}, {4000, 2250}, {999, 500}, {1234.5, 700}};
  for (const auto& cv : canvases) {
    SCOPED_TRACE(cv.W);
    const auto list = buildTreeGrowthScene(unplanted(), cv.W, cv.H);
    const auto& f = list.frame;
    // Each range: 100 segments per unit of density, then closed down to the ground line.
    const struct {
      FarmPart part;
      int segments;
      double base;
    } ranges[] = {{FarmPart::FarRange, 200, f.r - 0.05 * f.v},
                  {FarmPart::MiddleRange, 300, f.r},
                  {FarmPart::NearHills, 400, f.r + 0.04 * f.v}};
    for (const auto& r : ranges) {
      const auto found = parts(list, {r.part});
      ASSERT_EQ(found.size(), 1u);
      const FarmPrimitive& p = *found[0];
      int cubics = 0;
      for (std::uint32_t i = p.index; i < p.index + p.count; ++i) cubics += list.ops[i].kind == FarmPathOp::Kind::Cubic;
      EXPECT_EQ(cubics, r.segments);
      // The last four operations close the shape: the ridge's end at the right edge on the range's
      // base line, down to the ground, back to the left edge, then the close. Adding an operation
      // after the ridge shifts this window.
      const auto* tail = &list.ops[p.index + p.count - 4];
      EXPECT_DOUBLE_EQ(tail[0].p[0].x, f.W);
      EXPECT_DOUBLE_EQ(tail[0].p[0].y, r.base);
      EXPECT_DOUBLE_EQ(tail[1].p[0].y, f.g);
      EXPECT_DOUBLE_EQ(tail[2].p[0].x, 0);
      EXPECT_EQ(tail[3].kind, FarmPathOp::Kind::Close);
    }
    EXPECT_EQ(count(list, FarmPart::BankTrunk), std::ceil(cv.W / 80));
    EXPECT_EQ(count(list, FarmPart::BankCrown), std::ceil(cv.W / 80));
    EXPECT_EQ(count(list, FarmPart::Pebble), std::round(cv.W / 20));
    EXPECT_EQ(count(list, FarmPart::Tuft), std::ceil(cv.W / 90));
    EXPECT_EQ(count(list, FarmPart::TuftShadow), std::ceil(cv.W / 90));
  }
}

// Centres of a part's ellipses, in list order.
std::vector<FarmPoint> centres(const FarmDisplayList& list, FarmPart part) {
  // Points are copied out, so unlike parts() this may be called on a temporary list, as the day
  // 3001 check does.
  std::vector<FarmPoint> out;
  for (const auto* p : parts(list, {part})) out.push_back({p->x0, p->y0});
  return out;
}

// Each block replays one part's random draws with a generator seeded the same way and compares the
// geometry. The number and order of the draws are the contract: one extra or missing draw shifts
// everything after it in that part, while the other parts, having their own generators, stay put.
TEST(TreeGrowthScene, EachRandomPartDrawsFromItsOwnGenerator) {
  const auto list = buildTreeGrowthScene(onDay(3000), kW, kH);
  const auto& f = list.frame;

  // Clouds: four reals each from branchSeed XOR 455; a cloud's puffs from floor(10,000 × its fourth).
  // Each cloud is its shadow pass, then its puffs.
  SeededRandom clouds(kGuestSeed ^ 455);
  // Index of the current cloud's first primitive. It is moved to the first shadow, then advanced
  // by two passes of n per cloud.
  std::size_t at = 0;
  const auto& items = list.items;
  while (at < items.size() && items[at].part != FarmPart::CloudShadow) ++at;
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE("cloud " + std::to_string(i));
    // Separate declarators are evaluated from left to right, which fixes the order of the draws.
    // Passing the calls as arguments to one function would not guarantee it.
    const double r1 = clouds.nextDouble(), r2 = clouds.nextDouble(), r3 = clouds.nextDouble(), r4 = clouds.nextDouble();
    const double x = i / 30.0 * kW + 400 * r1 - 200, y = f.r - 0.32 * f.v - 0.45 * f.v * r2, k = 4 * (0.5 + 0.6 * r3);
    // The puffs have a generator of their own, so a cloud's puff count does not disturb the
    // position or size of the clouds after it. A fourth real of 0.25, for example, seeds it with
    // 2500.
    SeededRandom puffs(static_cast<std::int64_t>(std::floor(10'000 * r4)));
    // One central puff plus the ring. The ring's count is the first draw from the puff generator
    // and must be taken before the four reals of the first ring puff below.
    const std::size_t n = 1 + 8 + puffs.nextInt(5);
    // Stops the test before the loop below could index past the end of the list.
    ASSERT_LE(at + 2 * n, items.size());
    for (std::size_t j = 0; j < n; ++j) {
      EXPECT_EQ(items[at + j].part, FarmPart::CloudShadow);
      EXPECT_EQ(items[at + n + j].part, FarmPart::CloudPuff);
      EXPECT_DOUBLE_EQ(items[at + j].x0, items[at + n + j].x0 + 1) << "the shadow lies (1, 1.5) off its puff";
      EXPECT_DOUBLE_EQ(items[at + j].y0, items[at + n + j].y0 + 1.5);
    }
    const FarmPrimitive& central = items[at + n];
    EXPECT_DOUBLE_EQ(central.x0, x);
    EXPECT_DOUBLE_EQ(central.y0, y);
    EXPECT_DOUBLE_EQ(central.x1, 15 * k);
    EXPECT_DOUBLE_EQ(central.y1, 10 * k);
    // The first ring puff: angle 0.5 a, distance (15 + 12 b) k, width (12 + 12 w) k.
    const double a = puffs.nextDouble(), b = puffs.nextDouble(), w = puffs.nextDouble(), h = puffs.nextDouble();
    // The first ring puff has index 0, so its base angle is zero and only the random 0.5 a
    // remains. x1 and y1 are radii, hence the doubling against the expected width and height.
    const FarmPrimitive& first = items[at + n + 1];
    EXPECT_NEAR(first.x0, x + std::cos(0.5 * a) * (15 + 12 * b) * k, 1e-9);
    EXPECT_NEAR(first.y0, y + 0.6 * std::sin(0.5 * a) * (15 + 12 * b) * k, 1e-9);
    EXPECT_NEAR(2 * first.x1, (12 + 12 * w) * k, 1e-9);
    EXPECT_NEAR(2 * first.y1, (12 + 12 * w) * k * (0.7 + 0.3 * h), 1e-9);
    at += 2 * n;
  }
  EXPECT_EQ(items[at].part, FarmPart::Haze) << "thirty clouds and no more";

  // Bank trees: one real each from branchSeed XOR 1961, a second for a far-bank tree.
  SeededRandom banks(kGuestSeed ^ 1961);
  const auto trunks = parts(list, {FarmPart::BankTrunk});
  const auto crowns = parts(list, {FarmPart::BankCrown});
  int near = 0, far = 0;
  for (std::size_t i = 0; i < trunks.size(); ++i) {
    SCOPED_TRACE("bank tree " + std::to_string(i));
    const double x = static_cast<double>(i) / trunks.size() * kW + 28 * std::sin(1.4 * i);
    // This one real both picks the bank and sets the size. At 0.6 or more the tree is near: 0.8
    // gives h = 0.5, a height of 70 and a foot 35 above the ground line.
    const double rho = banks.nextDouble();
    double h, height, foot;
    if (rho >= 0.6) {
      ++near;
      h = (rho - 0.6) / 0.4;
      height = 50 + 40 * h;
      foot = f.g - 50 + 30 * h;
    } else {
      ++far;
      // Only far trees take this second real, so it must stay inside the branch or every later
      // tree would be read from the wrong draw. The fourth power crowds the trees towards the
      // river: a draw of 0.5 gives e = 0.0625, a foot just 5 + 5 = 10 above the river's edge.
      const double e = std::pow(banks.nextDouble(), 4);
      h = 0.4 + 0.6 * e;
      height = 40 + 30 * rho / 0.6;
      foot = farmRiverEdgeY(f, x) - 5 - 80 * e;
    }
    EXPECT_NEAR(trunks[i]->x0, x - (5 + 5 * h) / 2, 1e-9);
    EXPECT_NEAR(trunks[i]->y1, foot, 1e-9);
    EXPECT_NEAR(trunks[i]->y0, foot - height, 1e-9);
    EXPECT_NEAR(crowns[i]->y0, foot - 1.15 * height, 1e-9);
    EXPECT_NEAR(2 * crowns[i]->x1, 38 + 24 * h, 1e-9);
  }
  // Of the 1600 trees at this width, a uniform draw puts about 640 near and 960 far. The loose
  // floor of 100 only makes sure that both branches above were really exercised.
  EXPECT_GT(near, 100);
  EXPECT_GT(far, 100);

  // Pebbles: four reals each from branchSeed XOR 1311.
  SeededRandom pebbles(kGuestSeed ^ 1311);
  const auto stones = parts(list, {FarmPart::Pebble});
  for (std::size_t i = 0; i < stones.size(); ++i) {
    const double r1 = pebbles.nextDouble(), r2 = pebbles.nextDouble(), r3 = pebbles.nextDouble();
    // The fourth real is not compared, but it has to be drawn to keep the generator in step for
    // the next pebble.
    pebbles.nextDouble();
    // ASSERT rather than EXPECT, so that one slip in the draws does not report thousands of
    // pebbles.
    ASSERT_NEAR(stones[i]->x0, r1 * kW, 1e-9) << "pebble " << i;
    ASSERT_NEAR(stones[i]->y0, f.g + (0.15 + 0.8 * r2) * f.D, 1e-9) << "pebble " << i;
    ASSERT_NEAR(stones[i]->x1, 1.6 + 3.6 * r3, 1e-9) << "pebble " << i;
  }

  // Floating leaves: three reals on every step from floor(1000 × days), only every fifth step drawn.
  const auto stage = farmPlantStage(onDay(3000), f);
  // floor(1000 × 3000), the day count and not the tree's seed, which is why day 3001 gives other
  // leaves.
  SeededRandom floating(3'000'000);
  const auto leaves = centres(list, FarmPart::FloatingLeaf);
  ASSERT_EQ(leaves.size(), 3u) << "15 draws, every fifth shown";
  for (int i = 0; i < 15; ++i) {
    const double r1 = floating.nextDouble(), r2 = floating.nextDouble();
    floating.nextDouble();
    // The skip comes after the three draws, because steps that show no leaf use up their reals
    // too. Steps 0, 5 and 10 are drawn and land at list positions 0, 1 and 2.
    if (i % 5 != 0) continue;
    EXPECT_NEAR(leaves[i / 5].x, f.c + (r1 - 0.5) * 3 * stage.O + 5 * std::sin(i + 6000.0), 1e-9);
    EXPECT_NEAR(leaves[i / 5].y, f.g - 0.7 * stage.M * r2, 1e-6);
  }
  EXPECT_NE(centres(buildTreeGrowthScene(onDay(3001), kW, kH), FarmPart::FloatingLeaf)[0].x, leaves[0].x)
      << "a new day count moves them";
}

// Both scenes are unplanted, so this covers the scenery and the seed on the ground; the growing
// tree's dependence on its seed is tested further down.
TEST(TreeGrowthScene, TheSameSeedRedrawsTheSameSceneAndAnotherMovesOnlyTheRandomParts) {
  const auto a = buildTreeGrowthScene(unplanted(), kW, kH);
  const auto again = buildTreeGrowthScene(unplanted(), kW, kH);
  const auto other = buildTreeGrowthScene(unplanted(false, 12345), kW, kH);
  // The sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(a.items.size(), again.items.size());
  for (std::size_t i = 0; i < a.items.size(); ++i)
    ASSERT_EQ(describe(a, a.items[i]), describe(again, again.items[i])) << "primitive " << i;

  // The clouds' puff counts come from the seed too, so the parts are compared as groups.
  auto group = [](const FarmDisplayList& list, std::initializer_list<FarmPart> wanted) {
    std::vector<std::string> out;
    for (const auto* p : parts(list, wanted)) out.push_back(describe(list, *p));
    return out;
  };
  for (FarmPart moved :
       {FarmPart::CloudPuff, FarmPart::CloudShadow, FarmPart::BankTrunk, FarmPart::BankCrown, FarmPart::Pebble}) {
    SCOPED_TRACE(static_cast<int>(moved));
    const auto mine = group(a, {moved}), theirs = group(other, {moved});
    std::set<std::string> shared;
    for (const auto& s : mine)
      if (std::find(theirs.begin(), theirs.end(), s) != theirs.end()) shared.insert(s);
    // Allows about one match in twenty: for 1600 crowns the limit is 81, so at most 80 may
    // coincide. A few chance matches are tolerated because the text is rounded to six decimals.
    EXPECT_LT(shared.size(), mine.size() / 20 + 1) << "another seed moves nearly all of them";
  }
  // These parts must match text for text under another seed. The tufts belong here and not with
  // the moved parts, although they are repeated along the canvas like the pebbles.
  for (FarmPart still : {FarmPart::Sky, FarmPart::SunGlow, FarmPart::Sun, FarmPart::Haze, FarmPart::FarRange,
                         FarmPart::MiddleRange, FarmPart::NearHills, FarmPart::River, FarmPart::Shimmer, FarmPart::Soil,
                         FarmPart::EdgeStrip, FarmPart::TuftShadow, FarmPart::Tuft, FarmPart::Seed}) {
    SCOPED_TRACE(static_cast<int>(still));
    EXPECT_EQ(group(a, {still}), group(other, {still}));
  }
}

TEST(TreeGrowthScene, NightHasItsSkyNoSunOrCloudsAndDarkerScenery) {
  const auto day = buildTreeGrowthScene(onDay(3000), kW, kH);
  const auto night = buildTreeGrowthScene(onDay(3000, true), kW, kH);
  for (FarmPart gone : {FarmPart::SunGlow, FarmPart::Sun, FarmPart::CloudShadow, FarmPart::CloudPuff}) {
    EXPECT_GT(count(day, gone), 0u);
    EXPECT_EQ(count(night, gone), 0u);
  }
  // The vector from parts() is gone after this statement, but the reference stays good because the
  // primitive itself belongs to night.
  const FarmPaint& sky = parts(night, {FarmPart::Sky})[0]->paint;
  ASSERT_EQ(sky.kind, FarmPaint::Kind::Linear);
  EXPECT_DOUBLE_EQ(sky.from.y, 0);
  EXPECT_DOUBLE_EQ(sky.to.y, night.frame.g);
  EXPECT_DOUBLE_EQ(sky.from.x, sky.to.x) << "vertical";
  ASSERT_EQ(sky.stopCount, 2);
  EXPECT_EQ(sky.stops[0].argb, 0xFF22354Fu);
  EXPECT_EQ(sky.stops[1].argb, 0xFF101D2Cu);
  const FarmPaint& daySky = parts(day, {FarmPart::Sky})[0]->paint;
  EXPECT_EQ(daySky.kind, FarmPaint::Kind::Solid);
  EXPECT_EQ(daySky.argb, 0xFF1E88E5u);

  for (FarmPart darker : {FarmPart::Haze, FarmPart::FarRange, FarmPart::MiddleRange, FarmPart::NearHills}) {
    SCOPED_TRACE(static_cast<int>(darker));
    const FarmPaint& n = parts(night, {darker})[0]->paint;
    const FarmPaint& d = parts(day, {darker})[0]->paint;
    ASSERT_EQ(n.stopCount, d.stopCount);
    for (int i = 0; i < n.stopCount; ++i) {
      // A plain sum of red, green and blue from 0 to 765, not weighted for the eye. Alpha is
      // ignored, so a colour counts as darker only through its channels, never by being more
      // transparent.
      const auto luma = [](std::uint32_t c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF); };
      EXPECT_LT(luma(n.stops[i].argb), luma(d.stops[i].argb));
    }
  }
  // The mask drops the alpha byte, so only the tree's colour is fixed here and not its opacity.
  EXPECT_EQ(parts(night, {FarmPart::BankTrunk})[0]->paint.argb & 0xFFFFFF, 0x3A2F1Au);
  EXPECT_EQ(parts(night, {FarmPart::BankCrown})[0]->paint.argb & 0xFFFFFF, 0x2F4F2Fu);
  EXPECT_EQ(parts(day, {FarmPart::BankCrown})[0]->paint.argb & 0xFFFFFF, 0x3A7A3Au);
  // 0.16 × 255 = 40.8 rounds to 41, which is 0x29; by day 0.22 × 255 = 56.1 rounds to 56, which is
  // 0x38.
  EXPECT_EQ(parts(night, {FarmPart::Shimmer})[0]->paint.argb, 0x29FFFFFFu) << "white at 0.16";
  EXPECT_EQ(parts(day, {FarmPart::Shimmer})[0]->paint.argb, 0x38FFFFFFu) << "white at 0.22";
}

// The second input has the progress, height and days of a grown plant but its planted flag is
// false, so the flag alone has to win.
TEST(TreePlant, AnUnplantedSeedLiesOnTheGroundAlone) {
  // Not planted: whatever progress or height is handed in, only the seed shows.
  for (const TreeGrowthInputs& in : {unplanted(), TreeGrowthInputs{0.6, false, false, kGuestSeed, 12, 115}}) {
    const auto list = buildTreeGrowthScene(in, kW, kH);
    const auto& f = list.frame;
    const auto seeds = parts(list, {FarmPart::Seed});
    ASSERT_EQ(seeds.size(), 1u);
    EXPECT_DOUBLE_EQ(seeds[0]->x0, f.c);
    // The seed's centre is 0.128 u above the ground line, 16.384 px here; once planted it lies
    // below the line and is smaller, 0.036 u against 0.0432 u.
    EXPECT_DOUBLE_EQ(seeds[0]->y0, f.g - 0.128 * f.u);
    EXPECT_DOUBLE_EQ(seeds[0]->x1, 0.0432 * f.u);
    EXPECT_DOUBLE_EQ(seeds[0]->y1, 0.0432 * f.u);
    EXPECT_EQ(seeds[0]->paint.argb, 0xFF9C6941u);
    // Compares addresses, so the seed must be the very last primitive in the list, not merely one
    // that looks the same.
    EXPECT_EQ(&list.items.back(), seeds[0]) << "nothing of the plant after it";
  }
}

TEST(TreePlant, PlantingDropsTheSeedIntoItsHusk) {
  const auto list = buildTreeGrowthScene(onDay(0), kW, kH);
  const auto& f = list.frame;
  const auto seed = parts(list, {FarmPart::Seed});
  const auto husk = parts(list, {FarmPart::Husk});
  ASSERT_EQ(seed.size(), 1u);
  ASSERT_EQ(husk.size(), 1u);
  EXPECT_DOUBLE_EQ(seed[0]->y0, f.g + 0.18 * f.u) << "0.18 u below the ground line";
  EXPECT_DOUBLE_EQ(seed[0]->x1, 0.036 * f.u);
  EXPECT_TRUE(husk[0]->stroked);
  EXPECT_DOUBLE_EQ(husk[0]->x0, f.c);
  EXPECT_DOUBLE_EQ(husk[0]->y0, seed[0]->y0);
  // The husk's radius is the seed's own 0.036 u plus a gap of 0.02592 u, about 7.9 px at this
  // width.
  EXPECT_DOUBLE_EQ(husk[0]->x1, 0.02592 * f.u + 0.036 * f.u);
  EXPECT_DOUBLE_EQ(husk[0]->strokeWidth, 0.01512 * f.u);
  // 0.38 × 255 = 96.9 rounds to 97, which is 0x61.
  EXPECT_EQ(husk[0]->paint.argb, 0x61B27A47u) << "0xFFB27A47 at 0.38";
  for (FarmPart none : {FarmPart::Sprout, FarmPart::Bud, FarmPart::RootStroke, FarmPart::Radicle, FarmPart::Trunk})
    EXPECT_EQ(count(list, none), 0u);
}

TEST(TreePlant, RootsShowOnlyBelowGroundAndTheTrunkOnceTheSproutBreaksThrough) {
  const struct {
    double progress;
    bool stroke, radicle, sprout, bud, trunk;
  } cases[] = {
      // s = progress / 0.35; the short stroke from s > 0.18, the bud from s > 0.32, ground at s ≈ 0.294.
      {0.035, false, true, true, false, false}, {0.07, true, true, true, false, false},
      {0.1, true, true, true, false, false},    {0.105, false, false, true, false, true},
      {0.12, false, false, true, true, true},   {0.5, false, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    // Progress is handed in directly instead of through onDay, so each row hits its s exactly,
    // whatever the growth clock's curve.
    const auto list = buildTreeGrowthScene({c.progress, false, true, kGuestSeed, 0, 1}, kW, kH);
    EXPECT_EQ(count(list, FarmPart::RootStroke), c.stroke ? 1u : 0u);
    EXPECT_EQ(count(list, FarmPart::Radicle), c.radicle ? 1u : 0u);
    EXPECT_EQ(count(list, FarmPart::Sprout), c.sprout ? 1u : 0u);
    EXPECT_EQ(count(list, FarmPart::Bud), c.bud ? 1u : 0u);
    EXPECT_EQ(count(list, FarmPart::Trunk), c.trunk ? 2u : 0u) << "filled, then outlined";
    if (c.radicle) {
      // A quadratic from 4 px under the seed, straight down its length.
      const auto& f = list.frame;
      const auto* r = parts(list, {FarmPart::Radicle})[0];
      const auto st = farmPlantStage({c.progress, false, true, kGuestSeed, 0, 1}, f);
      // The length starts at 28 and grows towards 0.45 × 640 = 288. At progress 0.035, s = 0.1 and
      // cR is about 0.0447, so L is about 28 + 260 × 0.0447 = 39.6.
      const double cR = std::pow(st.s, 1.35), L = 28 + (0.45 * f.D - 28) * cR;
      EXPECT_DOUBLE_EQ(list.ops[r->index].p[0].y, st.yS + 4);
      // The lower end is the third point of the second operation; the first operation holds only
      // the start.
      EXPECT_NEAR(list.ops[r->index + 1].p[2].y, st.yS + 4 + L, 1e-9);
      EXPECT_TRUE(r->roundCaps);
    }
  }
}

// A branch's wood: its start, end and the angle of its unswayed side vector, from its quadrilateral.
struct Wood {
  // Centre points of the quadrilateral's two short edges. A child's start is matched against its
  // parent's end to find the forks.
  FarmPoint start, end;
  double angleDeg;
};
Wood woodOf(const FarmDisplayList& list, const FarmPrimitive& p) {
  const auto& o = list.ops;
  // The corners run along one side from start to end (a, b) and back along the other (c, d), so a
  // and d are the starting edge, and b and c the far one. Both the midpoints and the angle rely on
  // this order.
  const FarmPoint a = o[p.index].p[0], b = o[p.index + 1].p[0], c = o[p.index + 2].p[0], d = o[p.index + 3].p[0];
  // The angle is read from the starting edge, from d to a, turned back by 90°, and not from the
  // line between start and end, which moves with the sway.
  double angle = std::atan2(a.y - d.y, a.x - d.x) * 180 / std::numbers::pi - 90;
  // Brings the angle into -180..180, since the subtraction can reach below -180: -270 becomes 90.
  // Without this the same direction could be recorded as two different numbers.
  angle = std::remainder(angle, 360);
  return {{(a.x + d.x) / 2, (a.y + d.y) / 2}, {(b.x + c.x) / 2, (b.y + c.y) / 2}, angle};
}

// The days of the growth clock: finely through the first months, then coarser up to day 4000.
std::vector<double> sweepDays() {
  // 240 + 170 + 145 = 555 days. The steps 0.25, 2 and 25 are exact in binary, so the sums do not
  // drift and day 4000 itself is reached.
  std::vector<double> days;
  for (double d = 0; d < 60; d += 0.25) days.push_back(d);
  for (double d = 60; d < 400; d += 2) days.push_back(d);
  for (double d = 400; d <= 4000; d += 25) days.push_back(d);
  return days;
}

// Each day is built and its counts are compared with the thresholds of the stage that
// farmPlantStage gives for the same inputs, so the drawing and the stage cannot drift apart
// unnoticed.
TEST(TreePlant, GrowthOverFourThousandDaysStaysInItsBounds) {
  // One list is refilled for every day. Pointers taken from it are stale after the next build, so
  // everything read from it is fetched again inside the loop.
  FarmDisplayList list;
  bool sawTopDepth3 = false, sawTopDepth2 = false;
  for (double day : sweepDays()) {
    SCOPED_TRACE("day " + std::to_string(day));
    const auto in = onDay(day);
    buildTreeGrowthScene(in, kW, kH, list);
    const auto& f = list.frame;
    const auto st = farmPlantStage(in, f);
    ASSERT_GE(st.M, 14);
    ASSERT_LE(st.O, 360);
    ASSERT_GE(st.O, 18);

    for (const auto& p : list.items) {
      if (p.shape != FarmPrimitive::Shape::Leaf) continue;
      const auto& leaf = list.leaves[p.index];
      ASSERT_GE(leaf.z, 8);
      ASSERT_LE(leaf.z, 250);
      ASSERT_GE(leaf.outlineWidth, 2);
      // With the line above, the outline is at least the larger of 2 px and 8 % of the size; the
      // two meet at a size of 25. The small tolerance covers rounding in the product.
      ASSERT_GE(leaf.outlineWidth, 0.08 * leaf.z - 1e-9);
    }
    const auto trunk = parts(list, {FarmPart::Trunk});
    if (!trunk.empty()) {
      // The trunk's path begins at one foot and its second operation starts from the other, so the
      // difference of their x is the width at the ground. At the upper limit of 360 it may reach
      // 396.
      const double base = list.ops[trunk[0]->index + 1].p[0].x - list.ops[trunk[0]->index].p[0].x;
      ASSERT_LE(base, 1.1 * st.O + 1e-9) << "half the base width is 0.5 O within a tenth";
      ASSERT_LE(base, 1.1 * 360);
    }

    // Starts at -1 so that maxLevel + 1 is the number of branch levels, and 0 when there are none.
    int maxLevel = -1, mains = 0;
    for (const auto* p : parts(list, {FarmPart::Branch})) {
      maxLevel = std::max(maxLevel, p->level);
      // Each branch's outline is a stroked primitive on the same level, so it is skipped;
      // otherwise the main branches would be counted more than once.
      if (p->level == 0 && !p->stroked) ++mains;
    }
    if (st.A > 0.2) {
      ASSERT_EQ(mains, 3);
      ASSERT_EQ(maxLevel + 1, st.A >= 2.0 / 3 ? 3 : 2) << "A " << st.A;
      (st.A >= 2.0 / 3 ? sawTopDepth3 : sawTopDepth2) = true;
    } else {
      ASSERT_EQ(mains, 0) << "A " << st.A;
      ASSERT_EQ(count(list, FarmPart::TipLeaf), 0u);
    }
    ASSERT_EQ(count(list, FarmPart::SeedlingLeaf), st.A > 0 && st.A < 0.28 ? 2u : 0u);
    ASSERT_EQ(count(list, FarmPart::Sprout), st.planted && st.s > 0 && st.A < 0.35 ? 1u : 0u);
    // Rounds up a division by five, since the first of every five steps is drawn. 15 × 0.4 = 6
    // steps show (6 + 4) / 5 = 2 leaves, and a full 15 show 3.
    ASSERT_EQ(count(list, FarmPart::FloatingLeaf), st.F > 0.3 ? (static_cast<int>(15 * st.F) + 4) / 5 : 0);
    ASSERT_LE(count(list, FarmPart::FloatingLeaf), 3u);
    ASSERT_EQ(count(list, FarmPart::FootTuft), st.A > 0 ? 2u : 0u);
  }
  // Guards the sweep itself: if the chosen days never reached one of the two depths, the checks
  // above would pass without having tested it.
  EXPECT_TRUE(sawTopDepth2);
  EXPECT_TRUE(sawTopDepth3);
}

// The first sighting of each key records a branch's angle and fork count, or a cluster's lobe
// side, and every later day must repeat it. This requires keys to stay the same while the tree
// grows and new levels appear.
TEST(TreePlant, TheSeedFixesTheTreesShapeOnEveryDay) {
  struct Shape {
    double angleDeg;
    int forks;
  };
  std::map<std::int64_t, Shape> branches;
  std::map<std::int64_t, int> lobes;
  std::set<double> flares;
  FarmDisplayList list;
  for (double day : sweepDays()) {
    SCOPED_TRACE("day " + std::to_string(day));
    buildTreeGrowthScene(onDay(day), kW, kH, list);
    const auto st = farmPlantStage(onDay(day), list.frame);
    const auto trunk = parts(list, {FarmPart::Trunk});
    // The foot's distance from the centre line is divided by O so that every size can be compared,
    // then rounded to nine decimals. The set compares doubles exactly, and floating-point noise
    // would otherwise add values to it.
    if (!trunk.empty()) flares.insert(std::round(1e9 * (list.frame.c - list.ops[trunk[0]->index].p[0].x) / st.O) / 1e9);

    std::vector<std::pair<const FarmPrimitive*, Wood>> woods;
    for (const auto* p : parts(list, {FarmPart::Branch}))
      if (!p->stroked) woods.push_back({p, woodOf(list, *p)});
    const auto tips = parts(list, {FarmPart::TipLeaf});
    for (const auto& [p, wood] : woods) {
      // Children start where this branch ends: wood one level down, or the twig's leaf clusters.
      int forks = 0;
      // Adds 1 for each matching child. Children are found by position, not by key: one level
      // down, and starting within a millionth of a pixel of where this branch ends.
      for (const auto& [q, child] : woods)
        forks += q->level == p->level + 1 && std::abs(child.start.x - wood.end.x) < 1e-6 &&
                 std::abs(child.start.y - wood.end.y) < 1e-6;
      for (const auto* t : tips) {
        const auto& o = list.leaves[t->index].origin;
        // A twig's clusters sit at the height of its end but may be up to 1.5 px to either side,
        // so x gets a wider tolerance than y.
        forks += std::abs(o.y - wood.end.y) < 1e-6 && std::abs(o.x - wood.end.x) <= 1.5 + 1e-6;
      }
      // Holds at every depth: a branch with wood above it is counted by its children, an outermost
      // one by its leaf clusters, so a branch that ends bare fails here.
      ASSERT_TRUE(forks == 2 || forks == 3) << forks;
      // try_emplace stores the shape only if the key is new and otherwise leaves the recorded one
      // alone, so each day is compared with the first sighting and slow drift cannot build up
      // unseen.
      const auto [known, fresh] = branches.try_emplace(p->key, Shape{wood.angleDeg, forks});
      if (!fresh) {
        ASSERT_NEAR(known->second.angleDeg, wood.angleDeg, 1e-6) << "branch " << p->key;
        ASSERT_EQ(known->second.forks, forks) << "branch " << p->key;
      }
    }
    for (const auto& p : list.items) {
      if (!isLeaf(p.part)) continue;
      // One map serves all four leaf parts, so clusters of different parts that shared a key would
      // have to agree on the side too.
      const auto [known, fresh] = lobes.try_emplace(p.key, list.leaves[p.index].lobeSide);
      if (!fresh) ASSERT_EQ(known->second, list.leaves[p.index].lobeSide) << "cluster " << p.key;
    }
  }
  // With at least two forks at each branch, one main branch carries 1 + 2 + 4 = 7 pieces of wood
  // over three levels, hence at least 21 in all.
  EXPECT_GE(branches.size(), 3u * (1 + 2 + 4)) << "three levels under three main branches";
  EXPECT_EQ(flares.size(), 1u) << "the trunk's foot flares the same at every size";
  std::set<int> sides;
  for (const auto& [key, side] : lobes) sides.insert(side);
  // Both sides must occur; a lobe side that was the same for every cluster would pass the
  // day-to-day check above.
  EXPECT_EQ(sides, (std::set<int>{-1, 1}));

  // Another seed grows another tree.
  const auto mine = buildTreeGrowthScene(onDay(300), kW, kH);
  const auto theirs = buildTreeGrowthScene(onDay(300, false, 424242), kW, kH);
  EXPECT_NE(woodOf(mine, *parts(mine, {FarmPart::Branch})[0]).angleDeg,
            woodOf(theirs, *parts(theirs, {FarmPart::Branch})[0]).angleDeg);
}

TEST(TreePlant, LeafClustersTakeTheirSizeColourAndTurnFromTheirParameters) {
  // The foot tufts: scale 0.5, growth 1, canopy clamp(1.5 O, 15, 50), turned ∓45° × 0.3.
  const struct { double day, canopy; } cases[] = {{1, 27}, {3000, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const auto list = buildTreeGrowthScene(onDay(c.day), kW, kH);
    const auto& f = list.frame;
    const auto st = farmPlantStage(onDay(c.day), f);
    const auto tufts = parts(list, {FarmPart::FootTuft});
    ASSERT_EQ(tufts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const auto& leaf = list.leaves[tufts[i]->index];
      const double side = i == 0 ? -1 : 1;
      EXPECT_DOUBLE_EQ(leaf.origin.x, f.c + side * 0.8 * st.O);
      EXPECT_DOUBLE_EQ(leaf.origin.y, f.g - 5);
      EXPECT_DOUBLE_EQ(leaf.rotationDeg, side * 13.5);
      // The canopy of 27 gives 27 × 0.85 × 0.5 = 11.475, and the upper bound of 50 gives 21.25.
      // Both lie below 25, where 8 % of the size would pass 2 px, so the outline stays at its
      // minimum on both days.
      EXPECT_DOUBLE_EQ(leaf.z, c.canopy * 0.85 * 0.5);
      EXPECT_DOUBLE_EQ(leaf.outlineWidth, 2);
      EXPECT_EQ(leaf.lobeSide, -1) << "the seeds 1 and 2 hash below zero";
      EXPECT_EQ(leaf.leaf, 0xFF71C074u) << "30 % of the way to the grown green";
      EXPECT_EQ(leaf.shade, 0xFF378B3Bu) << "scale 0.5: 15 % of the way";
      EXPECT_EQ(leaf.outline, 0xFF1B5E20u);
    }
  }
  // A twig's cluster far above the size bound is held to 250 px, and its outline grows with it.
  const auto grown = buildTreeGrowthScene(onDay(3000), kW, kH);
  const auto tip = parts(grown, {FarmPart::TipLeaf});
  ASSERT_FALSE(tip.empty());
  EXPECT_DOUBLE_EQ(grown.leaves[tip[0]->index].z, 250);
  // 0.08 × 250 = 20, the thickest case of the proportional outline, where the 2 px minimum no
  // longer matters.
  EXPECT_DOUBLE_EQ(grown.leaves[tip[0]->index].outlineWidth, 20);
}

}  // namespace
}  // namespace vokra::farm_scene_test
