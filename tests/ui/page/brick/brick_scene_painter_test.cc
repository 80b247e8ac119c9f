// The brick scene painter on image surfaces: stack words by row height, the two rails with their red
// cells and band, the danger line, and the opponent's box in practice.
#include "app/page/brick/brick_scene_painter.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

namespace vokra {
namespace {

// The tests put the ground at y 500, which leaves 200 px below it, and every sampled pixel must
// lie inside this size because at() does not check its coordinates.
constexpr int kW = 400, kH = 700;

// The surface is declared before the context because members are initialised in that order and the
// context is created from the surface.
struct BrickCanvas {
  BrickCanvas() : surface(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kW, kH)), cr(Cairo::Context::create(surface)) {}
  // {r, g, b} of one pixel (the background is opaque).
  std::array<int, 3> at(int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    surface->flush();
    // Rows are a stride apart and pixels four bytes. On a little-endian machine ARGB32 lies in
    // memory as blue, green, red, alpha, hence the reversed indexes in the result.
    const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
    return {p[2], p[1], p[0]};
  }
  // Compares exact colours over a half-open rectangle, so x1 and y1 themselves are left out. The
  // tests paint two scenes that differ in one thing and ask whether that thing left a trace in the
  // area.
  bool sameIn(BrickCanvas& other, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) != other.at(x, y)) return false;
    return true;
  }
  Cairo::RefPtr<Cairo::ImageSurface> surface;
  Cairo::RefPtr<Cairo::Context> cr;
};

// Takes the red 0xFFEF4444, which is 239, 68, 68, and turns down white for its green and blue. The
// indigo 0xFF6366F1 used for stack rows fails too, with a red of only 99.
bool reddish(const std::array<int, 3>& c) { return c[0] > 150 && c[1] < 110 && c[2] < 110; }

// Fill the lists before calling scene(): the row count is taken from the list at that moment, and
// it drives the learner's rail and the danger line.
struct BrickLists {
  std::vector<BrickAmbientParticle> ambient;
  std::vector<BrickItem> bricks;
  std::vector<BrickParticle> particles;
  std::vector<BrickFloatingText> texts;
  std::vector<BrickStackRow> rows;
  BrickScene scene(double rowHeight) {
    BrickScene s{ambient, bricks, particles, texts, rows};
    s.groundY = 500;
    s.rowHeight = rowHeight;
    s.rows = static_cast<int>(rows.size());
    s.opponentName = "砖友";
    return s;
  }
  void stack(int n, const std::string& word) {
    rows.assign(static_cast<std::size_t>(n), BrickStackRow{word, 0xFF6366F1});
  }
};

TEST(BrickScenePainter, StackWordsOnlyFromRowHeightTwelve) {
  struct Case {
    double rowHeight;
    bool words;
  };
  for (const Case c : {Case{11, false}, Case{12, true}, Case{30, true}}) {
    SCOPED_TRACE(c.rowHeight);
    BrickLists with, without;
    with.stack(3, "WWWWWWWW");
    without.stack(3, "");
    BrickCanvas a, b;
    paintBrickScene(a.cr, kW, kH, with.scene(c.rowHeight));
    paintBrickScene(b.cr, kW, kH, without.scene(c.rowHeight));
    // Three rows above the ground at 500 start at 464 for a height of 12 and at 467 for 11. The
    // compared strip runs from x 30 to 370, which keeps to the field between the rails.
    const int top = static_cast<int>(500 - 3 * c.rowHeight);
    EXPECT_EQ(!a.sameIn(b, 30, top, kW - 30, 500), c.words);
  }
}

TEST(BrickScenePainter, RailsFillRedFromTheBottomWithTheBandOnTop) {
  const double rh = 20;
  // A rail is ten rows high and stands on the ground: 500 - 10 * 20 = 300. A row height of 0 must
  // give a height of 0.
  const BrickRailGeometry rail = brickRailOf(true, kW, 500, rh);
  EXPECT_DOUBLE_EQ(rail.x, 6);
  EXPECT_DOUBLE_EQ(rail.top, 300);
  EXPECT_DOUBLE_EQ(brickRailOf(false, kW, 500, rh).x, kW - 22);
  EXPECT_DOUBLE_EQ(brickRailOf(true, kW, 500, 0).height, 0);
  // Each cell is inset by 1.5 px at its top and bottom, so the middle of cell 0 is 300 + 1.5 + 8.5
  // = 310 and that of cell 9 is 490. Cells count from the top.
  auto cellMid = [&](int i) { return static_cast<int>(rail.top + i * rh + 1.5 + (rh - 3) / 2); };

  // 0 rows: no red cell on the learner's rail, and the danger line on groundY.
  BrickLists empty;
  BrickCanvas none;
  paintBrickScene(none.cr, kW, kH, empty.scene(rh));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(reddish(none.at(14, cellMid(i)))) << "cell " << i;
  EXPECT_TRUE(reddish(none.at(kW / 2, 500))) << "the danger line on the ground";
  EXPECT_FALSE(reddish(none.at(kW / 2, 496)));

  // 10 rows: all red, the white band along the top cell, the line at the stack's top.
  BrickLists full;
  full.stack(10, "");
  auto scene = full.scene(rh);
  scene.opponentStack = 3;
  BrickCanvas all;
  paintBrickScene(all.cr, kW, kH, scene);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(reddish(all.at(14, cellMid(i)))) << "cell " << i;
  // Samples y 302, just inside the top cell. The band has to lift green above 150 there, while the
  // same cell's middle still passes as red with green under 110.
  const auto band = all.at(14, static_cast<int>(rail.top + 1.5 + 1));
  EXPECT_GT(band[1], 150) << "the band lightens the top of the top cell";
  // Ten rows of 20 px raise the line from 500 to 300, level with the top of the rails.
  EXPECT_TRUE(reddish(all.at(kW / 2, 300)));
  // The opponent's rail: three red cells from the bottom.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(reddish(all.at(kW - 14, cellMid(i))), i >= 7) << "opponent cell " << i;
}

TEST(BrickScenePainter, TheOpponentsBoxShowsAWordOnlyInABattleWhileABrickFalls) {
  struct Case {
    const char* what;
    bool battle, falling;
    bool opponentWord, myWord;
  };
  const Case cases[] = {
      {"practice while a brick falls", false, true, false, true},
      {"battle while a brick falls", true, true, true, true},
      {"battle between bricks", true, false, false, false},
  };
  BrickLists lists;
  BrickCanvas plain;
  {
    // The baseline leaves battle and brickFalling at their defaults and so shows neither word,
    // though both are set. A case differs from it in a box only when that box writes its word.
    auto s = lists.scene(20);
    s.myWord = s.opponentWord = "XXXXXXXX";
    paintBrickScene(plain.cr, kW, kH, s);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = lists.scene(20);
    s.myWord = s.opponentWord = "XXXXXXXX";
    s.battle = c.battle;
    s.brickFalling = c.falling;
    BrickCanvas canvas;
    paintBrickScene(canvas.cr, kW, kH, s);
    // The boxes end 8 px above the rails' top (300), one at each side.
    EXPECT_EQ(!canvas.sameIn(plain, kW - 130, 240, kW, 292), c.opponentWord);
    EXPECT_EQ(!canvas.sameIn(plain, 0, 240, 130, 292), c.myWord);
  }
}

TEST(BrickScenePainter, AnEmptyNameReadsOpponentAndBricksShakeAndBurst) {
  BrickLists named, empty;
  auto a = named.scene(20);
  // The fallback is tested by spelling it out: a scene with this name and one with an empty name
  // must match in every pixel.
  a.opponentName = "对手";
  auto b = empty.scene(20);
  b.opponentName = "";
  BrickCanvas ca, cb;
  paintBrickScene(ca.cr, kW, kH, a);
  paintBrickScene(cb.cr, kW, kH, b);
  EXPECT_TRUE(ca.sameIn(cb, 0, 0, kW, kH));

  BrickItem brick{.word = "shake", .x = 200, .y = 200, .shaking = true, .shakeProgress = 0.125};
  // The offset depends on the progress only while the brick is shaking: 6 px at an eighth of the
  // way, back to 0 at half. With shaking off, the same eighth must give exactly 0.
  EXPECT_NEAR(brickShakeOf(brick), 6, 1e-9);
  brick.shakeProgress = 0.5;
  EXPECT_NEAR(brickShakeOf(brick), 0, 1e-9);
  brick.shaking = false;
  brick.shakeProgress = 0.125;
  EXPECT_EQ(brickShakeOf(brick), 0);

  // An exploding brick is a ring: its centre shows the field, not the body.
  BrickLists burst, field;
  burst.bricks.push_back(BrickItem{.word = "boom", .x = 200, .y = 150, .color = 0xFFEF4444, .exploding = true,
                                   .explodeProgress = 0.5});
  BrickCanvas cBurst, cField;
  paintBrickScene(cBurst.cr, kW, kH, burst.scene(20));
  paintBrickScene(cField.cr, kW, kH, field.scene(20));
  EXPECT_TRUE(cBurst.sameIn(cField, 150, 140, 250, 160));
  // The ring is probed at x 200 + 115 * 1.2 = 338, on the brick's own height. That is left of the
  // opponent's rail at 378 and above the rails' top, so only the ring can brighten this pixel.
  const int ringX = static_cast<int>(200 + 115 * 1.2);
  EXPECT_GT(cBurst.at(ringX, 150)[1], cField.at(ringX, 150)[1] + 40) << "the widened white ring";
}

}  // namespace
}  // namespace vokra
