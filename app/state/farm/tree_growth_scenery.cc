// The scenery behind the plant, back to front: sky, sun and clouds (by day), haze, three ranges, the
// river, the trees on its banks, and the soil band with its pebbles and tufts. The sun, the clouds, the
// river's offsets and the bank trees keep fixed pixel sizes whatever the canvas.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/state/farm/tree_growth_scene_builder.h"
#include "app/util/seeded_random.h"

namespace vokra::farm_detail {

namespace {

// Used by the cloud puffs, which are laid out around a full turn in radians.
constexpr double kSceneryPi = std::numbers::pi;

// The night gradient runs from the canvas top to the ground line, so its last colour falls exactly
// where the soil begins.
void buildSky(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  const FarmPaint sky = in.isDark ? FarmPaint::linear({0, 0}, {0, f.g}, {{0, 0xFF22354F}, {1, 0xFF101D2C}})
                                  : FarmPaint::solid(0xFF1E88E5);
  out.rect(FarmPart::Sky, 0, 0, f.W, f.g, sky);
}

// The clouds' base line.
double cloudBase(const FarmFrame& f) { return (f.r - 0.32 * f.v); }

void buildSun(const FarmFrame& f, ListWriter& out) {
  const double x = f.c + 3 * f.u, y = cloudBase(f) - 0.65 * f.v;
  // The list writer takes full widths and heights, hence twice the radius, while the gradient
  // takes the radius itself. The glow reaches zero opacity exactly at its rim and so shows no
  // edge.
  out.ellipse(FarmPart::SunGlow, x, y, 2 * 187.5, 2 * 187.5,
              FarmPaint::radial({x, y}, 187.5, {{0, withOpacity(0xFFFFEB3B, 0.5)}, {1, withOpacity(0xFFFFEB3B, 0)}}));
  out.ellipse(FarmPart::Sun, x, y, 2 * 75, 2 * 75,
              FarmPaint::radial({x, y}, 75, {{0, 0xFFFFFACD}, {0.6, 0xFFFFEB3B}, {1, 0xFFFFC107}}));
}

// Offsets from the cloud's centre and full width and height, in pixels with the cloud's scale
// already applied.
struct Puff {
  double dx, dy, w, h;
};

// Each cloud has its own generator, seeded from `rho`, so however many puffs it draws, the
// caller's sequence moves on by the same four numbers per cloud.
void buildCloud(FarmPoint centre, double k, double rho, ListWriter& out) {
  SeededRandom random(SeededRandom::seedFromReal(10'000 * rho));
  // A central puff and eight to twelve around it.
  Puff puffs[13];
  int count = 0;
  puffs[count++] = {0, 0, 30 * k, 20 * k};
  // nextInt(5) gives 0 to 4, so n is at most 12 and, with the central puff, just fills the 13
  // slots. A wider range needs a larger array.
  const int n = 8 + random.nextInt(5);
  for (int j = 0; j < n; ++j) {
    // Declarators are evaluated left to right, which fixes the order of the draws; as arguments of
    // one call they could come in another order and change the cloud.
    const double a = random.nextDouble(), b = random.nextDouble(), w = random.nextDouble(), h = random.nextDouble();
    // The jitter stays within 0.5 rad, less than the tightest spacing (2π / 12 ≈ 0.52), so the
    // puffs keep their order around the ring.
    const double angle = 2 * kSceneryPi * j / n + 0.5 * a;
    const double distance = (15 + 12 * b) * k;
    const double width = (12 + 12 * w) * k;
    // Heights are squeezed to 0.6 of the circle, which makes the cloud wider than it is tall.
    puffs[count++] = {std::cos(angle) * distance, 0.6 * std::sin(angle) * distance, width, width * (0.7 + 0.3 * h)};
  }
  const FarmPaint shadow = FarmPaint::solid(withOpacity(0xFFD0D0D0, 0.3));
  // All shadows go down before the first puff; in a single loop a puff's shadow would darken the
  // neighbour painted before it.
  for (int i = 0; i < count; ++i)
    out.ellipse(FarmPart::CloudShadow, centre.x + puffs[i].dx + 1, centre.y + puffs[i].dy + 1.5, puffs[i].w, puffs[i].h,
                shadow);
  const FarmPaint puff = FarmPaint::solid(withOpacity(0xFFFFFFFF, 0.9));
  for (int i = 0; i < count; ++i)
    out.ellipse(FarmPart::CloudPuff, centre.x + puffs[i].dx, centre.y + puffs[i].dy, puffs[i].w, puffs[i].h, puff);
}

void buildClouds(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  // Clouds, bank trees and pebbles each mix the seed with a different constant, so one tree's seed
  // gives three unrelated sequences.
  SeededRandom random(in.branchSeed ^ 455);
  for (int i = 0; i < 30; ++i) {
    const double r1 = random.nextDouble(), r2 = random.nextDouble(), r3 = random.nextDouble(), r4 = random.nextDouble();
    // Even spacing plus a shift of up to 200 pixels either way: cloud 15 lies around 0.5 W. The
    // centres hang from the base line up to 0.45 v above it.
    const FarmPoint centre{i / 30.0 * f.W + 400 * r1 - 200, cloudBase(f) - 0.45 * f.v * r2};
    // The scale runs from 2 to 4.4, so the central puff is 60 to 132 pixels wide. `r4` becomes the
    // cloud's own seed.
    buildCloud(centre, 4 * (0.5 + 0.6 * r3), r4, out);
  }
}

// Starts fully transparent, so no line shows against the sky, and is thickest at `f.r`. The ranges
// are painted over it afterwards.
void buildHaze(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  const double top = f.r - 0.25 * f.v;
  const FarmPoint from{0, top}, to{0, f.r};
  const FarmPaint haze = in.isDark ? FarmPaint::linear(from, to,
                                                       {{0, withOpacity(0xFF22354F, 0)},
                                                        {0.6, withOpacity(0xFF3A4F72, 0.3)},
                                                        {1, withOpacity(0xFF4A6088, 0.6)}})
                                   : FarmPaint::linear(from, to,
                                                       {{0, withOpacity(0xFF6BB7FF, 0)},
                                                        {0.6, withOpacity(0xFF89C8FF, 0.4)},
                                                        {1, withOpacity(0xFFB5DBFF, 0.7)}});
  out.rect(FarmPart::Haze, 0, top, f.W, f.r, haze);
}

// One range's closed outline: a ridge of cubic segments over `base`, filled down to the ground line.
void distantRange(const FarmFrame& f, double base, double amplitude, double phase, double density, ListWriter& out) {
  // 100 segments per unit of density; rounding noise in W / u must not add one.
  const int n = std::max(3, static_cast<int>(std::ceil(f.W / (10 * f.u / density) - 1e-9)));
  // At density 2 the outline has 200 segments, each 5 u wide.
  const double dx = f.W / n;
  // The height depends on the segment's index, not on x, so a wider canvas stretches the same
  // ridge. The bracket lies between −0.4 and 2.4: with amplitude 0.25 the peaks stay within 0.6 v
  // above `base`, and the ridge may dip slightly below it.
  auto ridge = [&](int i) {
    return base - amplitude * f.v *
                      (1 + 0.8 * std::sin(0.9 * i + phase) + 0.4 * std::sin(2.5 * i + 1.8 * phase) +
                       0.2 * std::sin(5.2 * i + 3.2 * phase));
  };
  out.moveTo(0, base);
  double yPrev = ridge(0);
  out.lineTo(0, yPrev);
  for (int i = 1; i <= n; ++i) {
    const double x = i * f.W / n, y = ridge(i), dy = y - yPrev;
    // The controls sit at 0.4 and 0.6 of the segment's width but only a tenth of the height from
    // its ends, so the curve meets each ridge point at a quarter of the chord's slope, which
    // rounds the peaks.
    out.cubicTo(x - dx + 0.4 * dx, yPrev + 0.1 * dy, x - 0.4 * dx, y - 0.1 * dy, x, y);
    yPrev = y;
  }
  out.lineTo(f.W, base);
  out.lineTo(f.W, f.g);
  out.lineTo(0, f.g);
  out.close();
}

// The table is in painting order: each range has a lower base line than the one before and covers
// its foot. Density and amplitude grow towards the viewer, and differing phases keep the ridges
// from lining up.
void buildRanges(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  // `amplitude` is in units of v, while `base`, `bandTop` and `bandHeight` are pixels. The band is
  // the vertical extent of the colour gradient and ends 0.05 v below the range's base.
  struct Range {
    FarmPart part;
    double base, amplitude, phase, density, bandTop, bandHeight;
    std::uint32_t darkTop, darkBottom, lightTop, lightBottom;
  };
  const double farBase = f.r - 0.05 * f.v, nearBase = f.r + 0.04 * f.v;
  const Range ranges[] = {
      {FarmPart::FarRange, farBase, 0.25, 0, 2, farBase - 0.3 * f.v, 0.35 * f.v, 0xFF4A5F8E, 0xFF2F3D5E, 0xFF7A9BC8,
       0xFF5A7BA8},
      {FarmPart::MiddleRange, f.r, 0.28, 1.5, 3, f.r - 0.35 * f.v, 0.4 * f.v, 0xFF5A6F9E, 0xFF3A4F7E, 0xFF8AAADF,
       0xFF6B8AAF},
      {FarmPart::NearHills, nearBase, 0.32, 2.8, 4, nearBase - 0.4 * f.v, 0.45 * f.v, 0xFF5A7F5A, 0xFF3A5F3A,
       0xFF8AC87A, 0xFF5A9850},
  };
  for (const Range& range : ranges) {
    distantRange(f, range.base, range.amplitude, range.phase, range.density, out);
    out.fill(range.part, FarmPaint::linear({0, range.bandTop}, {0, range.bandTop + range.bandHeight},
                                           {{0, in.isDark ? range.darkTop : range.lightTop},
                                            {1, in.isDark ? range.darkBottom : range.lightBottom}}));
  }
}

// Only x scales with the canvas; the waves and the 60-pixel drop to the lower edge are in pixels.
// `shift` moves the whole outline vertically.
void riverOutline(const FarmFrame& f, double shift, ListWriter& out) {
  const double W = f.W, y = f.yR + shift;
  out.moveTo(0, y);
  out.cubicTo(0.15 * W, y + 18, 0.35 * W, y - 28, 0.52 * W, y - 10);
  out.cubicTo(0.75 * W, y + 24, 0.92 * W, y - 6, W, y + 14);
  out.lineTo(W, y + 60);
  out.lineTo(0, y + 60);
  out.close();
}

void buildRiver(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  riverOutline(f, 0, out);
  out.fill(FarmPart::River, FarmPaint::linear({0, f.yR - 14}, {f.W, f.yR - 14},
                                              {{0, withOpacity(0xFF9CD0F3, 0.55)}, {1, withOpacity(0xFF66A8D1, 0.8)}}));
  // The outline is built again because the shimmer lies 2 pixels higher; a stroke straight after
  // the fill would reuse the unshifted path.
  riverOutline(f, -2, out);
  out.stroke(FarmPart::Shimmer, FarmPaint::solid(withOpacity(0xFFFFFFFF, in.isDark ? 0.16 : 0.22)), 3, false);
}

// `h` stands for nearness throughout: a larger value gives a thicker trunk, a wider crown and more
// opaque colours.
void buildBankTrees(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  SeededRandom random(in.branchSeed ^ 1961);
  const int n = static_cast<int>(std::ceil(f.W / 80));
  for (int i = 0; i < n; ++i) {
    // Even steps of about 80 pixels, shifted by up to 28 pixels so that the row looks irregular.
    const double x = static_cast<double>(i) / n * f.W + 28 * std::sin(1.4 * i);
    const double rho = random.nextDouble();
    double h, height, foot;
    if (rho >= 0.6) {  // the near bank
      // One number picks the bank and, rescaled to 0..1, the size: rho = 0.8 gives h = 0.5, a
      // height of 70 and a foot 35 pixels above the ground line.
      h = (rho - 0.6) / 0.4;
      height = 50 + 40 * h;
      foot = f.g - 50 + 30 * h;
    } else {  // the far bank, at the river's edge; the jitter may carry x off the canvas
      // The fourth power keeps most trees close to the water: a draw of 0.5 gives e = 0.0625 and a
      // foot 10 pixels above the river's edge. This second draw happens for far trees alone, so
      // moving the 0.6 threshold changes all the trees that follow.
      const double e = std::pow(random.nextDouble(), 4);
      h = std::clamp(0.4 + 0.6 * e, 0.0, 1.0);
      height = 40 + 30 * rho / 0.6;
      foot = farmRiverEdgeY(f, std::clamp(x, 0.0, f.W)) - 5 - 80 * e;
    }
    const double trunk = 5 + 5 * h;
    out.rect(FarmPart::BankTrunk, x - trunk / 2, foot - height, x + trunk / 2, foot,
             FarmPaint::solid(withOpacity(in.isDark ? 0xFF3A2F1A : 0xFF5A4A2A, 0.7 + 0.2 * h)));
    // The crown's centre lies above the trunk's top, but its lower edge always reaches below it,
    // so no gap opens between them.
    out.ellipse(FarmPart::BankCrown, x, foot - height - 0.15 * height, 38 + 24 * h, 28 + 18 * h,
                FarmPaint::solid(withOpacity(in.isDark ? 0xFF2F4F2F : 0xFF3A7A3A, 0.75 + 0.2 * h)));
  }
}

void buildSoil(const TreeGrowthInputs& in, const FarmFrame& f, ListWriter& out) {
  out.rect(FarmPart::Soil, 0, f.g, f.W, f.H, FarmPaint::linear({0, f.g}, {0, f.H}, {{0, 0xFFC88645}, {1, 0xFF6E3816}}));
  // Reaches one pixel past each side so that the strip's ends stay out of view.
  out.rect(FarmPart::EdgeStrip, -1, f.g - 6, f.W + 1, f.g, FarmPaint::solid(0xFF4F2E16));

  SeededRandom random(in.branchSeed ^ 1311);
  // One pebble per 20 pixels of width: 50 on a canvas 1000 wide.
  const long pebbles = std::lround(f.W / 20);
  for (long i = 0; i < pebbles; ++i) {
    const double r1 = random.nextDouble(), r2 = random.nextDouble(), r3 = random.nextDouble(), r4 = random.nextDouble();
    const double d = 2 * (1.6 + 3.6 * r3);
    // Centres stay between 0.15 and 0.95 of the band's depth, and diameters between 3.2 and 10.4
    // pixels.
    out.ellipse(FarmPart::Pebble, r1 * f.W, f.g + (0.15 + 0.8 * r2) * f.D, d, d,
                FarmPaint::solid(lerpColor(0xFF9B6A3D, 0xFF6B4124, r4)));
  }

  // Tufts follow from their index alone, without the seed, so they are the same for every tree on
  // a given canvas.
  const int tufts = static_cast<int>(std::ceil(f.W / 90));
  for (int i = 0; i < tufts; ++i) {
    const double x = (i + 0.5) / tufts * f.W + 32 * std::sin(1.6 * i);
    const double s = 18 + 6 * std::sin(1.2 * i);
    const double y = f.g + 0.05 * f.D + 12 * std::sin(0.9 * i);
    // Lower, wider and flatter than the tuft painted next, so a rim of it remains visible.
    out.ellipse(FarmPart::TuftShadow, x, y + 8, 1.6 * s, 0.7 * s, FarmPaint::solid(withOpacity(0xFF2E4F27, 0.6)));
    out.ellipse(FarmPart::Tuft, x, y, 1.4 * s, s, FarmPaint::solid(withOpacity(0xFF4A7B37, 0.82)));
  }
}

}  // namespace

// The list's frame must be set before this call. Leaving out the sun and clouds at night does not
// disturb the bank trees or pebbles, since each builder seeds its own generator.
void buildScenery(const TreeGrowthInputs& in, ListWriter& out) {
  const FarmFrame& f = out.list().frame;
  buildSky(in, f, out);
  if (!in.isDark) {
    buildSun(f, out);
    buildClouds(in, f, out);
  }
  buildHaze(in, f, out);
  buildRanges(in, f, out);
  buildRiver(in, f, out);
  buildBankTrees(in, f, out);
  buildSoil(in, f, out);
}

}  // namespace vokra::farm_detail
