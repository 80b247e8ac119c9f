// The undersea painters drawn on image surfaces: the popped ring, the barrier, the edge glow, and the
// geometry of rockets and starfish.
#include "app/page/russia/undersea_painters.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

namespace vokra {
namespace {

// Paints the undersea scene, the starfish icon and the edge glow onto in-memory Cairo surfaces and
// checks single pixels, next to plain numeric checks of the geometry functions. SeaLists holds the
// items of a scene and SeaCanvas the picture it is painted on. To isolate one element, a test
// paints the scene with and without it on two canvases of equal size and compares the same pixel
// in both.
struct SeaCanvas {
  SeaCanvas(int w, int h) : surface(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h)), cr(Cairo::Context::create(surface)) {}
  // Channels of one pixel, un-premultiplied: {a, r, g, b} in 0..255.
  std::array<int, 4> at(int x, int y) {
    surface->flush();
    // Rows are stride bytes apart, which may be more than 4 × w. ARGB32 is one native-endian word,
    // so on a little-endian machine the bytes lie as b, g, r, a.
    const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
    const int a = p[3];
    // An alpha of 0 would divide by zero and gives 0 instead; c = 64 under a = 128 gives 64 × 255
    // / 128 = 127, rounded down.
    auto un = [a](int c) { return a ? c * 255 / a : 0; };
    return {a, un(p[2]), un(p[1]), un(p[0])};
  }
  // Declared before cr, because members initialise in this order and cr is created from surface.
  Cairo::RefPtr<Cairo::ImageSurface> surface;
  Cairo::RefPtr<Cairo::Context> cr;
};

struct SeaLists {
  std::vector<BubbleItem> bubbles;
  std::vector<PopParticle> particles;
  std::vector<FloatingText> texts;
  std::vector<GameProjectile> projectiles;
  std::vector<AmbientBubble> ambient;
  UnderseaScene scene(double ceilingY) { return {bubbles, particles, texts, projectiles, ambient, ceilingY, 0}; }
};

TEST(UnderseaPainters, PoppedRingWidensAndFades) {
  EXPECT_DOUBLE_EQ(poppedRingOf(0).radius, 48);
  EXPECT_DOUBLE_EQ(poppedRingOf(0).alpha, 0.75);
  EXPECT_NEAR(poppedRingOf(1).radius, 69.6, 1e-9);
  EXPECT_DOUBLE_EQ(poppedRingOf(1).alpha, 0);
  EXPECT_DOUBLE_EQ(poppedRingOf(1.4).alpha, 0) << "never negative";

  // Drawn: only the ring, at radius 48, brighter than the water around it.
  SeaLists lists;
  lists.bubbles.push_back({.text = "apple", .x = 200, .y = 300, .color = 0xFF38BDF8, .popped = true, .popProgress = 0});
  SeaCanvas with(400, 600), without(400, 600);
  paintUnderseaScene(with.cr, 400, 600, lists.scene(0));
  SeaLists empty;
  paintUnderseaScene(without.cr, 400, 600, empty.scene(0));
  EXPECT_GT(with.at(248, 300)[1], without.at(248, 300)[1] + 100) << "the ring at radius 48";
  EXPECT_EQ(with.at(200, 300), without.at(200, 300)) << "no body nor spelling inside a popped bubble";
  EXPECT_EQ(with.at(225, 300), without.at(225, 300));
}

TEST(UnderseaPainters, BarrierOnlyAboveZero) {
  SeaLists lists;
  SeaCanvas line(400, 600), none(400, 600);
  paintUnderseaScene(line.cr, 400, 600, lists.scene(146));
  paintUnderseaScene(none.cr, 400, 600, lists.scene(0));
  EXPECT_GT(line.at(200, 146)[1], none.at(200, 146)[1] + 60) << "the white core at the middle";
  SeaCanvas below(400, 600);
  paintUnderseaScene(below.cr, 400, 600, lists.scene(-5));
  EXPECT_EQ(below.at(200, 2), none.at(200, 2));
}

TEST(UnderseaPainters, RocketHeadsAlongItsArc) {
  // The straight line from start to end heads at atan2(80 - 700, 292.5 - 354) = -1.6697, which the
  // arc matches at its midpoint. Straight up is -π/2, so the rocket leaves steeper than that line
  // and arrives leaning further left.
  GameProjectile mine{.type = ProjectileType::mine, .startX = 354, .startY = 700, .endX = 292.5, .endY = 80};
  struct Case {
    double progress, heading;
  };
  for (const Case c : {Case{0, -1.6324}, Case{0.5, -1.6697}, Case{1, -1.8187}}) {
    SCOPED_TRACE(c.progress);
    mine.progress = c.progress;
    EXPECT_NEAR(rocketHeading(mine), c.heading, 5e-5);
  }
  GameProjectile penalty = mine;
  penalty.type = ProjectileType::penaltyMissile;
  penalty.progress = 0;
  // The loop left mine.progress at 1, so a fresh mine at the start is compared, not mine itself.
  EXPECT_NE(rocketHeading(penalty), rocketHeading(GameProjectile{mine.type, 0, 0, 354, 700, 292.5, 80, 0}))
      << "a lower arc for the penalty missile";
}

TEST(UnderseaPainters, StarfishIconAndEdgeGlow) {
  const StarfishArms arms = starfishArmsFor(26, 26, true);
  EXPECT_NEAR(arms.length, 7.86, 0.005);
  EXPECT_NEAR(arms.width, 5.62, 0.005);
  SeaCanvas icon(26, 26);
  paintStarfishIcon(icon.cr, 26, 26, 0xFF6EE7B7);
  EXPECT_EQ(icon.at(13, 13)[0], 255) << "the centre disc";
  EXPECT_EQ(icon.at(13, 13)[2], 0xE7);
  EXPECT_EQ(icon.at(1, 1)[0], 0) << "the shrunk box leaves the corner empty";

  EXPECT_NEAR(edgeGlowIntensity(1), 0.8, 1e-9);
  EXPECT_DOUBLE_EQ(edgeGlowIntensity(0), 0);
  SeaCanvas glow(400, 300);
  paintEdgeGlow(glow.cr, 400, 300, 0xFFEF4444, 1);
  // Band depth 0.42 × 300 = 126: strong at the top edge, gone by the centre.
  EXPECT_NEAR(glow.at(200, 0)[0], 0.62 * 255, 3);
  EXPECT_EQ(glow.at(200, 150)[0], 0);
  // (200, 1) is 200 from either side, beyond the band depth of 126, so only the top band reaches
  // it.
  EXPECT_GT(glow.at(1, 1)[0], glow.at(200, 1)[0]) << "corners glow stronger where bands overlap";
}

}  // namespace
}  // namespace vokra
