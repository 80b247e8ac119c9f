// The bridge-guard scene painted on image surfaces with the pictures the build drew: the decks, walls
// and coins where they belong, the coin of a right answer flying off, monsters waiting or drawn in
// order, the effects showing and going, and the pictures themselves (names, box and feet).
#include "app/page/monster/monster_scene_painter.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "app/state/monster/bridge_scene.h"
#include "app/page/monster/monster_sprite.h"

namespace vokra {
namespace {

// The folder comes from a build macro, and every case that needs real pictures loads from it. The
// last case derives a second spelling of the same path from it.
const std::string kAssets = std::string(VOKRA_BUNDLE_DIR) + "/assets";

// Gives the one shared set for this folder by reference, so the cases do not each decode the files
// again.
const BridgeSpriteImages& pictures() { return BridgeSpriteImages::preload(kAssets); }

// A game stepped by hand: its clock moves only when a test says so.
struct Game {
  // Declared before sim because the clock function given to sim reads it, and members are
  // initialised in the order of their declaration.
  std::int64_t now = 100000;
  // The clock function captures this, so a Game must stay where it was built: a copy's sim would
  // go on reading the clock of the first one.
  BridgeGuardSim sim{{[this] { return now; }, [] { return true; }, {}}};
  Game() { sim.tick(); }
  void advance(double seconds) {
    // Rounds to whole milliseconds and steps by at most 50, ticking after each step, so 0.5 s
    // makes ten ticks and 0.12 s makes steps of 50, 50 and 20. Zero or less makes no tick at all.
    for (int ms = static_cast<int>(std::lround(seconds * 1000)); ms > 0; ms -= 50) {
      now += std::min(ms, 50);
      sim.tick();
    }
  }
  // A still scene: nothing on the bridge but what a case puts there.
  void empty() {
    // Only mobs, nuts and stars go; the fruits and the clock stay as they were. Cases that advance
    // the clock call this again afterwards, because ticks can bring new things onto the bridge.
    sim.mobs().clear();
    sim.nuts().clear();
    sim.stars().clear();
  }
};

// A painted frame, read back as 0xRRGGBB.
struct Frame {
  Frame(int w, int h) : surface(Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h)) {}
  void paint(MonsterScenePainter& painter, const BridgeGuardSim& sim) {
    auto cr = Cairo::Context::create(surface);
    const int w = surface->get_width(), h = surface->get_height();
    // The map is built from the surface's own size, so the painter and the cases that compute
    // places with forArea agree on where a scene point falls.
    painter.paint(cr, w, h, sim, BridgeScreenMap::forArea(w, h));
    // Cairo may hold back drawing, so the surface has to be flushed before at() reads its memory
    // directly.
    surface->flush();
  }
  unsigned at(int x, int y) const {
    // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
    // 32-bit pixels. Nothing checks the range: x and y must lie inside the surface.
    const auto* row = surface->get_data() + y * surface->get_stride();
    // FORMAT_RGB24 keeps a pixel in a native 32-bit word whose top byte is unused; the mask drops
    // that byte so that colours compare equal.
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  Cairo::RefPtr<Cairo::ImageSurface> surface;
};

// The background picture's own colour at a pixel.
unsigned backgroundAt(int x, int y) {
  auto bg = pictures().find("bg_bridge");
  // A pixbuf stores its bytes as red, green, blue and perhaps alpha, with rows that may be padded,
  // hence the row stride and channel count. The result matches a painted pixel at the same x and y
  // only in a 1920 x 1080 frame, where the picture is not scaled.
  const guint8* p = bg->get_pixels() + y * bg->get_rowstride() + x * bg->get_n_channels();
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

// The largest difference in any one channel, from 0 to 255. For 0x102030 and 0x122A30 the channels
// differ by 2, 10 and 0, so the gap is 10. The casts to int keep a negative difference from
// wrapping round.
int channelGap(unsigned a, unsigned b) {
  int gap = 0;
  for (int shift : {0, 8, 16}) gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return gap;
}

// These are mostly compared exactly, so the sampled pixels must lie well inside a flat area, away
// from edges and lines that would blend the colour.
constexpr unsigned kDeck = 0xDCCBA6, kWallFace = 0xC9B08A, kCoin = 0xF2C14E, kFruit = 0xE8552F;

TEST(MonsterScenePainter, ThePicturesAreAllThereInTheirBox) {
  const auto& images = pictures();
  for (const char* name : kBridgeSpriteNames) {
    SCOPED_TRACE(name);
    auto p = images.find(name);
    ASSERT_TRUE(p) << "drawn by the build";
    EXPECT_EQ(p->get_width(), 528);
    EXPECT_EQ(p->get_height(), 537) << "176 : 179";
    // Stops the case here without alpha, because the reads below take four bytes per pixel and the
    // fourth as alpha.
    ASSERT_TRUE(p->get_has_alpha());
    // The feet: the lowest row with anything opaque in it is at 95.9 % of the height.
    int lowest = -1;
    // Scans upwards and stops at the first row with a pixel more than half opaque, so a faint soft
    // edge does not count. An empty picture leaves lowest at -1, which fails the check after the
    // loop.
    for (int y = p->get_height() - 1; y >= 0 && lowest < 0; --y)
      for (int x = 0; x < p->get_width(); ++x)
        if (p->get_pixels()[y * p->get_rowstride() + x * 4 + 3] > 128) {
          lowest = y;
          break;
        }
    // 0.95905 x 537 is about 515, so rows 510 to 521 pass.
    EXPECT_NEAR(lowest, 0.95905 * 537, 6);
    EXPECT_EQ(p->get_pixels()[3], 0) << "transparent around the figure";
  }
  auto bg = images.find("bg_bridge");
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->get_width(), 1920);
  EXPECT_EQ(bg->get_height(), 1080);
}

TEST(MonsterScenePainter, DecksWallsAndCoinsWhereTheyBelong) {
  Game game;
  MonsterScenePainter painter(pictures());
  Frame f(1920, 1080);
  f.paint(painter, game.sim);

  EXPECT_EQ(f.at(10, 1000), kDeck) << "the left deck";
  EXPECT_EQ(f.at(1910, 1000), kDeck) << "the right deck";
  EXPECT_NE(f.at(10, 988), kDeck) << "a plank line at 988";
  EXPECT_GT(channelGap(f.at(10, 660), kDeck), 20) << "the deck's front edge";
  EXPECT_NEAR(channelGap(f.at(10, 640), backgroundAt(10, 640)), 0, 2) << "the river above the deck";
  EXPECT_NEAR(channelGap(f.at(960, 400), backgroundAt(960, 400)), 0, 2) << "the picture, 1 : 1 at s = 1";

  for (int side : {-1, 1}) {
    SCOPED_TRACE(side);
    // Pixel c covers the scene from c to c + 1, so floor picks the pixel that holds the wall's
    // centre.
    const int c = static_cast<int>(std::floor(_wallCenterX(side)));
    EXPECT_EQ(f.at(c, 700), kWallFace) << "the face away from the joints";
    EXPECT_NE(f.at(c, 616), kWallFace) << "a brick course";
    EXPECT_NE(f.at(c + 40, 600), kWallFace) << "the joint of the second course is right of the centre";
    EXPECT_EQ(f.at(c - 40, 600), kWallFace);
    EXPECT_NE(f.at(c - 40, 630), kWallFace) << "the next course's joint is left";
    EXPECT_EQ(f.at(c + 40, 630), kWallFace);
    EXPECT_EQ(f.at(c + 40, 730), kDeck) << "the last course's joint stops at the foot of the face";
    EXPECT_EQ(f.at(c - 100, 552), 0xB89A6Eu) << "the coping";
    EXPECT_LE(channelGap(f.at(c - 60, 539), 0x9C7B4E), 3) << "the plate, in the coin's faint glow";
    // Row 512 is the coin's centre: 535 - 1.35 x 17 = 512.05.
    EXPECT_EQ(f.at(c, 512), kCoin) << "the coin on its plate, opaque, before any answer";
  }

  // A narrower and a smaller area keep the same places through the mapping.
  struct Case {
    int w, h;
  };
  // The first area has the same shape at two thirds of the size, the second has the full height
  // but less width. The expected pixels go through the same map as the painter's, so this checks
  // that the painter follows the map, not the map's own sums.
  for (const Case c : {Case{1280, 720}, Case{1600, 1080}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Frame g(c.w, c.h);
    g.paint(painter, game.sim);
    const auto m = BridgeScreenMap::forArea(c.w, c.h);
    auto X = [&](double x) { return static_cast<int>(std::floor(m.toScreenX(x))); };
    auto Y = [&](double y) { return static_cast<int>(std::floor(m.toScreenY(y))); };
    EXPECT_EQ(g.at(X(200), Y(1000)), kDeck);
    EXPECT_EQ(g.at(X(_wallCenterX(-1)), Y(700)), kWallFace);
    EXPECT_EQ(g.at(X(_wallCenterX(1)), Y(700)), kWallFace);
    EXPECT_EQ(g.at(X(_wallCenterX(1)), Y(535 - 1.35 * 17)), kCoin);
  }
}

TEST(MonsterScenePainter, TheRightAnswersCoinRisesAndFadesWhileTheOtherStays) {
  Game game;
  game.advance(0.5);
  ASSERT_TRUE(game.sim.asking());
  game.empty();
  game.sim.answer(true);  // the right word is on the right wall
  // Everything below expects the right coin to fly, so the case stops if the answer went to the
  // other wall.
  ASSERT_EQ(game.sim.answerSide(), 1);
  MonsterScenePainter painter(pictures());
  const int right = static_cast<int>(std::floor(_wallCenterX(1))), left = static_cast<int>(std::floor(_wallCenterX(-1)));

  game.advance(0.4);  // half way
  game.empty();
  Frame half(1920, 1080);
  half.paint(painter, game.sim);
  // Half way through, the coin has lost half of its 45 % shrink: 17 x 0.775 = 13.175. Its centre
  // is then at 535 - 17.79 - 44 = 473.2, which is row 473.
  const double r = 17 * (1 - 0.45 * 0.5);
  const int y = static_cast<int>(std::floor(535 - 1.35 * r - 44));
  const unsigned mid = half.at(right, y);
  EXPECT_NE(mid, kCoin) << "half faded";
  EXPECT_GT(channelGap(mid, backgroundAt(right, y)), 40) << "but there, 44 up";
  EXPECT_GT(static_cast<int>(mid >> 16), static_cast<int>(mid & 0xFF) + 15) << "golden over the water";
  EXPECT_NE(half.at(right, 512), kCoin) << "off its plate";
  EXPECT_EQ(half.at(left, 512), kCoin) << "the left coin stays";

  game.advance(0.45);  // past 0.8 s
  game.empty();
  Frame gone(1920, 1080);
  gone.paint(painter, game.sim);
  // Looks at both ends of the flight: the plate, and the row the coin would reach at full rise,
  // 535 - 1.35 x 9.35 - 88 = 434.4, so 434.
  for (int at : {512, static_cast<int>(535 - 1.35 * 17 * 0.55 - 88)})
    EXPECT_LE(channelGap(gone.at(right, at), backgroundAt(right, at)), 2) << "nothing left of it at " << at;
  EXPECT_EQ(gone.at(left, 512), kCoin);
}

TEST(MonsterScenePainter, MonstersWaitingAreNotDrawnAndLaterOnesCoverEarlier) {
  Game game;
  game.empty();
  MonsterScenePainter painter(pictures());
  BridgeMob m;
  m.progress = 600;
  m.lane = -0.3;
  // The sample points are taken from the sprite's own box, so they follow the figure if its size
  // or place on the bridge changes.
  const SpriteBox box = spriteBox(mobBase(m), m.ground(), m.x(), {1, 0, 0});
  // The left eye of the front view, which the crying face has shut.
  const int ex = static_cast<int>(box.left + box.width * (264 - 62) / 528.0);
  const int ey = static_cast<int>(box.top + box.height * 232 / 537.0);
  const int bx = static_cast<int>(box.feetX), by = static_cast<int>(box.top + box.height * 0.55);

  // Replaces the whole list and paints without a tick, so the monsters stay exactly where the case
  // put them and only the list differs between frames.
  auto frameWith = [&](std::vector<BridgeMob> mobs) {
    game.sim.mobs() = std::move(mobs);
    Frame f(1920, 1080);
    f.paint(painter, game.sim);
    return f;
  };
  Frame none = frameWith({});
  m.delay = 0.5;
  EXPECT_EQ(frameWith({m}).at(bx, by), none.at(bx, by)) << "still waiting";
  m.delay = 0;
  BridgeMob crying = m;
  crying.state = "cry";
  crying.stateTimer = 0;  // no shake
  Frame walker = frameWith({m}), cryer = frameWith({crying});
  EXPECT_GT(channelGap(walker.at(bx, by), none.at(bx, by)), 40) << "on the bridge";
  // The order checks below tell the two monsters apart by this one pixel, so they would prove
  // nothing if both faces looked the same there.
  ASSERT_GT(channelGap(walker.at(ex, ey), cryer.at(ex, ey)), 40) << "an open eye against a shut one";
  EXPECT_EQ(frameWith({crying, m}).at(ex, ey), walker.at(ex, ey)) << "the later one on top";
  EXPECT_EQ(frameWith({m, crying}).at(ex, ey), cryer.at(ex, ey));
  // One unit further along the ground is enough to decide the order. The box moves with it, so the
  // expected colour is taken from a frame with this monster alone.
  BridgeMob nearer = crying;
  nearer.groundOffset = 1;
  const unsigned nearerAlone = frameWith({nearer}).at(ex, ey);
  EXPECT_EQ(frameWith({nearer, m}).at(ex, ey), nearerAlone) << "the nearer one on top, wherever in the list";
  EXPECT_EQ(frameWith({m, nearer}).at(ex, ey), nearerAlone);
}

TEST(MonsterScenePainter, EffectsShowAndGo) {
  Game game;
  game.empty();
  MonsterScenePainter painter(pictures());
  Frame plain(1920, 1080);
  plain.paint(painter, game.sim);

  const int fx = 960, fy = static_cast<int>(std::floor(700 - 1.05 * fruitRadius(1)));
  EXPECT_EQ(plain.at(fx, fy), kFruit) << "the middle fruit";
  struct Case {
    const char* what;
    std::function<void(BridgeGuardSim&)> set;
    int x, y;
    bool changes;
  };
  // Each case names the pixel it should change or leave alone. The nut is sampled at row 450, its
  // first value 500 less its second, 50.
  const Case cases[] = {
      {"a taken fruit is gone", [](BridgeGuardSim& s) { s.fruits()[2].taken = true; }, fx, fy, true},
      {"a young star", [](BridgeGuardSim& s) { s.stars().push_back({960, 300, false, 0.1}); }, 960, 300, true},
      {"a star of age 0.42", [](BridgeGuardSim& s) { s.stars().push_back({960, 300, true, 0.42}); }, 960, 300, false},
      {"a nut over the water", [](BridgeGuardSim& s) { s.nuts().push_back({500, 50, -1.5, _scaleAtGround(800)}); },
       static_cast<int>(std::floor(laneX(-1.5, 500))), 450, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new game for each case, so that a taken fruit or an added star does not carry over into
    // the next one.
    Game g;
    g.empty();
    c.set(g.sim);
    Frame f(1920, 1080);
    f.paint(painter, g.sim);
    if (c.changes)
      EXPECT_GT(channelGap(f.at(c.x, c.y), plain.at(c.x, c.y)), 30);
    else
      EXPECT_EQ(f.at(c.x, c.y), plain.at(c.x, c.y));
  }

  // A tear on the frame: a monster crying on the bridge.
  Game g;
  g.empty();
  BridgeMob m;
  m.progress = 500;
  m.state = "cry";
  m.stateTimer = 0.8 - 0.3;
  // The list keeps its own copy, so changing the state there later leaves m, and the drops worked
  // out from it, as they were.
  g.sim.mobs().push_back(m);
  const auto drops = tearDrops(m);
  ASSERT_FALSE(drops.empty());
  Frame crying(1920, 1080);
  crying.paint(painter, g.sim);
  g.sim.mobs()[0].state = "recoil";  // same place, no tears
  Frame pouting(1920, 1080);
  pouting.paint(painter, g.sim);
  const auto& d = drops.front();
  EXPECT_GT(channelGap(crying.at(static_cast<int>(d.x), static_cast<int>(d.y)),
                       pouting.at(static_cast<int>(d.x), static_cast<int>(d.y))),
            10);
}

TEST(MonsterScenePainter, CopiesOfThePicturesAreMadeOncePerSize) {
  Game game;
  MonsterScenePainter painter(pictures());
  Frame f(1280, 720);
  // Paints 101 frames, at ground 0 to 1000 in steps of 10. Nothing ticks, and each monster's place
  // and walk clock depend on ground alone, so a second walk asks for exactly the same sizes as the
  // first.
  auto walk = [&] {
    for (double ground = 0; ground <= 1000; ground += 10) {
      for (auto& m : game.sim.mobs()) {
        // A monster that still waits is not drawn and would add nothing to the cache.
        m.delay = 0;
        m.progress = ground - m.groundOffset;
        m.walkClock = ground / 40;
      }
      f.paint(painter, game.sim);
    }
  };
  walk();
  const auto filled = painter.cachedSpritePixels();
  // Without this, a cache that stays empty would pass the comparison below.
  EXPECT_GT(filled, 0u);
  walk();
  EXPECT_EQ(painter.cachedSpritePixels(), filled) << "the same sizes again make no new copies";
  EXPECT_LE(filled, 12'000'000u);
}

TEST(MonsterScenePainter, MissingPicturesLeaveAPlainGroundAndTheHandPaintedScene) {
  Game game;
  BridgeSpriteImages none;
  MonsterScenePainter painter(none);
  Frame f(1920, 1080);
  f.paint(painter, game.sim);
  EXPECT_EQ(f.at(960, 400), 0x8CB89Au);
  EXPECT_EQ(f.at(10, 1000), kDeck);
  EXPECT_EQ(f.at(static_cast<int>(_wallCenterX(-1)), 512), kCoin);
}

TEST(MonsterScenePainter, TheGameIsPaintedAtOnceAndThePicturesJoinOnceDecodedOffTheLoop) {
  Game game;
  game.empty();
  // The added "/." leads to the same files, but counts as fresh only as long as folders are told
  // apart by the text of their path.
  const std::string fresh = kAssets + "/.";  // a folder no other case has loaded
  auto paint = monsterScenePaint(fresh);
  Frame f(1920, 1080);
  auto frame = [&] {
    auto cr = Cairo::Context::create(f.surface);
    paint(cr, 1920, 1080, game.sim, BridgeScreenMap::forArea(1920, 1080));
    f.surface->flush();
  };
  frame();
  EXPECT_EQ(f.at(960, 400), 0x8CB89Au) << "the first frame does not wait for the files: a plain ground";
  EXPECT_EQ(f.at(10, 1000), kDeck);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // No application loop runs here, so the case turns the default main context itself until
  // whenLoaded stops giving null.
  while (!BridgeSpriteImages::whenLoaded(fresh) && std::chrono::steady_clock::now() < until)
    g_main_context_iteration(nullptr, TRUE);
  const auto* decoded = BridgeSpriteImages::whenLoaded(fresh);
  ASSERT_TRUE(decoded);
  // Compares addresses: preload has to hand back the set already decoded, not a second one with
  // equal contents.
  EXPECT_EQ(decoded, &BridgeSpriteImages::preload(fresh)) << "one copy per folder";
  for (const auto& [name, picture] : pictures().byName) {
    SCOPED_TRACE(name);
    auto same = decoded->find(name);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->get_width(), picture->get_width());
    EXPECT_EQ(same->get_height(), picture->get_height());
    auto image = decoded->image(name);
    ASSERT_TRUE(image) << "made with the decode, not by the first frame";
    EXPECT_EQ(image->get_width(), picture->get_width());
  }
  // Uses the same paint function as the first frame, so the pictures must reach a painter that
  // started without them.
  frame();
  EXPECT_LE(channelGap(f.at(960, 400), backgroundAt(960, 400)), 2) << "the next frame has the picture";
}

}  // namespace
}  // namespace vokra
