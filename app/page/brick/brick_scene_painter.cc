/*
 * Turns the page state into one painted frame of the falling-brick game. BrickScene::of gathers
 * the lists and derives the few numbers and words the picture needs, and paintBrickScene draws
 * from that scene alone, from back to front: background, settled rows, rails with their labels,
 * danger line, bricks, sparks and floating texts. The drawing helpers share one Cairo context, so
 * each leaves its path empty for the next. Heights are measured upwards from groundY in steps of
 * rowHeight, which keeps stack, rails and danger line aligned.
 */
#include "app/page/brick/brick_scene_painter.h"

#include "app/widget/game/game_text.h"

#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vokra {

namespace {

// Size and corner radius of a falling brick. Its x and y mark the centre, so it reaches 115 to
// either side and 29 up and down.
constexpr double kBrickW = 230, kBrickH = 58, kBrickR = 16;
// Colours are packed as 0xAARRGGBB, with alpha in the top byte.
constexpr std::uint32_t kBpGreen = 0xFF34D399, kBpAmber = 0xFFF59E0B, kBpRed = 0xFFEF4444, kBpSky = 0xFF38BDF8;

// Extracts one byte and scales it to 0..1: 0xFF34D399 with shift 16 gives 0x34, which is 52 / 255,
// about 0.2.
double bpChannel(std::uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; }

// `alpha` multiplies the colour's own alpha byte. A colour whose top byte is zero would be
// invisible, which is why callers OR 0xFF000000 into colours that come from the state.
void bpColor(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t c, double alpha = 1) {
  cr->set_source_rgba(bpChannel(c, 16), bpChannel(c, 8), bpChannel(c, 0), alpha * bpChannel(c, 24));
}

void bpStop(const Cairo::RefPtr<Cairo::Gradient>& g, double at, std::uint32_t c, double alpha = 1) {
  g->add_color_stop_rgba(at, bpChannel(c, 16), bpChannel(c, 8), bpChannel(c, 0), alpha * bpChannel(c, 24));
}

// `a` moved `t` of the way towards `b`, both opaque.
std::uint32_t bpBlend(std::uint32_t a, std::uint32_t b, double t) {
  // `t` must stay within 0..1, or a channel could spill into its neighbour. Going from 255 to 30
  // with t = 0.55 gives 114.75 + 16.5, rounded to 131.
  auto mix = [&](int shift) {
    const double v = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    return static_cast<std::uint32_t>(std::lround(v)) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Lays down a closed rounded rectangle and leaves filling or stroking to the caller. A negative
// rBottom means "same as the top" and 0 gives square lower corners. Width and height must not be
// negative.
void bpRound(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r, double rBottom = -1) {
  if (rBottom < 0) rBottom = r;
  // Caps the radii at half of each side, so the arcs of a thin shape cannot overlap: a bar 4 high
  // gets a radius of at most 2.
  r = std::min({r, w / 2, h / 2});
  rBottom = std::min({rBottom, w / 2, h / 2});
  // Keeps Cairo from joining the previous current point to the first arc with a stray line.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  if (rBottom > 0) cr->arc(x + w - rBottom, y + h - rBottom, rBottom, 0, M_PI / 2);
  else cr->line_to(x + w, y + h);
  if (rBottom > 0) cr->arc(x + rBottom, y + h - rBottom, rBottom, M_PI / 2, M_PI);
  else cr->line_to(x, y + h);
  cr->arc(x + r, y + r, r, M_PI, 1.5 * M_PI);
  cr->close_path();
}

// One line of text; `maxWidth` > 0 ends it in "…" beyond that width, `wrap` > 0 wraps it there instead.
struct BpSize {
  double w, h;
};
// Uses the logical box, which covers the full line height, so centring does not jump between words
// with and without tall letters.
BpSize bpSize(const Glib::RefPtr<Pango::Layout>& l) {
  Pango::Rectangle ink, logical;
  l->get_pixel_extents(ink, logical);
  return {static_cast<double>(logical.get_width()), static_cast<double>(logical.get_height())};
}

void bpShow(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& l, double x, double y,
            std::uint32_t c, double alpha = 1) {
  // A wrapped or ellipsized layout is as wide as its limit; it is placed by its text's own left edge.
  Pango::Rectangle ink, logical;
  l->get_pixel_extents(ink, logical);
  // Shifts out the layout's inner offset: a text 100 wide, centred in a layout of 214, begins at
  // 57, so the origin goes to x - 57 and the text itself starts at x.
  cr->move_to(x - logical.get_x(), y);
  bpColor(cr, c, alpha);
  l->show_in_cairo_context(cr);
  // Showing text leaves a current point behind; it is cleared so that the next shape starts fresh.
  cr->begin_new_path();
}

// A soft shadow: the text drawn a few times around its offset at a share of the alpha each.
void bpShadow(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& l, double x, double y,
              double alpha) {
  // Five copies at a third of the alpha add up where they overlap: for 0.87 each has 0.29, and
  // together they reach about 0.82, with softer edges around.
  static constexpr double ring[][2] = {{0, 0}, {-1.5, 0}, {1.5, 0}, {0, -1.5}, {0, 1.5}};
  for (const auto& o : ring) bpShow(cr, l, x + o[0], y + o[1], 0xFF000000, alpha / 3);
}

// Draws the settled rows from the ground up, with stackRows[0] at the bottom.
void drawStack(const Cairo::RefPtr<Cairo::Context>& cr, double w, const BrickScene& s) {
  // Rows lower than 12 pixels are drawn without words.
  const bool words = s.rowHeight >= 12;
  for (std::size_t k = 0; k < s.stackRows.size(); ++k) {
    const auto& row = s.stackRows[k];
    const double i = static_cast<double>(k + 1);
    // Trims 0.8 from both edges to leave a gap between rows. With groundY 400 and rowHeight 20,
    // the first row spans 380.8 to 399.2.
    const double top = s.groundY - i * s.rowHeight + 0.8, height = s.rowHeight - 1.6;
    // A rowHeight of 1.6 or less leaves nothing to draw and would hand bpRound a negative height.
    if (height <= 0) continue;
    bpRound(cr, 26, top, w - 52, height, 5);
    auto g = Cairo::LinearGradient::create(0, top, 0, top + height);
    bpStop(g, 0, bpBlend(row.color | 0xFF000000u, 0xFF1E293B, 0.55));
    bpStop(g, 1, bpBlend(row.color | 0xFF000000u, 0xFF0B1220, 0.74));
    cr->set_source(g);
    // Keeps the path, so the same outline can be stroked next.
    cr->fill_preserve();
    cr->set_line_width(0.8);
    cr->set_source_rgba(1, 1, 1, 0.16);
    cr->stroke();
    if (!words || row.word.empty()) continue;
    // The font shrinks with the row and stops growing at 12, and the width limit leaves 7 pixels
    // on either side within the row.
    auto l = gameTextLayout(cr, row.word, std::min(12.0, 0.62 * s.rowHeight), 700, w - 66);
    const BpSize size = bpSize(l);
    bpShow(cr, l, (w - size.w) / 2, top + (height - size.h) / 2, 0xFFFFFFFF, 0.82);
  }
}

// Draws ten cells, of which the lower `filled` ones are red. `filled` counts piled-up rows, so
// more red means closer to losing.
void drawHpRail(const Cairo::RefPtr<Cairo::Context>& cr, double w, const BrickScene& s, bool left, std::uint32_t color,
                int filled) {
  const BrickRailGeometry rail = brickRailOf(left, w, s.groundY, s.rowHeight);
  if (rail.height <= 0) return;
  bpRound(cr, rail.x, rail.top, 16, rail.height, 8);
  cr->set_source_rgba(0, 0, 0, 0.3);
  cr->fill_preserve();
  cr->set_line_width(0.9);
  bpColor(cr, color, 0.3);
  cr->stroke();
  // Keeps the count within the ten cells even if the stack has grown past them.
  filled = std::clamp(filled, 0, 10);
  const double cellH = std::max(2.0, s.rowHeight - 3);
  for (int i = 0; i < 10; ++i) {
    const double top = rail.top + i * s.rowHeight + 1.5;
    bpRound(cr, rail.x + 2.5, top, 11, cellH, 2);
    // Cells are numbered from the top: with filled = 3, cells 7, 8 and 9 are red.
    const bool red = i >= 10 - filled;
    if (red) bpColor(cr, kBpRed, 0.92);
    else bpColor(cr, color, 0.07);
    cr->fill();
    // The highest red cell gets a light strip that marks the current level; with filled = 0 there
    // is none.
    if (red && i == 10 - filled) {
      cr->rectangle(rail.x + 2.5, top, 11, std::min(3.0, cellH));
      cr->set_source_rgba(1, 1, 1, 0.5);
      cr->fill();
    }
  }
}

// The label ends 8 pixels above the rail and grows upwards. With showWord it has the word on top
// and number plus name below; otherwise just the name.
void drawHpRailLabel(const Cairo::RefPtr<Cairo::Context>& cr, double w, const BrickScene& s, bool left, std::uint32_t color,
                     const std::string& name, int number, bool showWord, const std::string& word) {
  const double bottom = s.groundY - 10 * s.rowHeight - 8;
  // The name shares its line with the number when a word is shown, so it is set smaller and cut at
  // 62 instead of 110.
  auto nameLayout = gameTextLayout(cr, name, showWord ? 9.5 : 10.5, 600, showWord ? 62 : 110);
  const BpSize nameSize = bpSize(nameLayout);
  // Paints the frame 2 pixels from the screen edge on the given side and returns its top left
  // corner for placing the text.
  auto box = [&](double bw, double bh) {
    const double x = left ? 2 : w - 2 - bw;
    bpRound(cr, x, bottom - bh, bw, bh, 8);
    cr->set_source_rgba(0, 0, 0, 0.42);
    cr->fill_preserve();
    cr->set_line_width(0.8);
    bpColor(cr, color, 0.35);
    cr->stroke();
    return std::pair{x, bottom - bh};
  };
  if (!showWord) {
    auto [x, y] = box(nameSize.w + 10, nameSize.h + 6);
    bpShow(cr, nameLayout, x + 5, y + 3, 0xFFFFFFFF, 0.7);
    return;
  }
  auto wordLayout = gameTextLayout(cr, word, 10.5, 700, 110);
  auto numberLayout = gameTextLayout(cr, "第" + std::to_string(number) + "词", 10.5, 700);
  const BpSize wordSize = bpSize(wordLayout), numberSize = bpSize(numberLayout);
  const double lineH = std::max(numberSize.h, nameSize.h);
  // The wider of the two lines decides, plus 5 of padding per side: a word of 50 over a number of
  // 30 and a name of 40 gives max(50, 75) + 10 = 85.
  const double bw = std::max(wordSize.w, numberSize.w + 5 + nameSize.w) + 10;
  auto [x, y] = box(bw, wordSize.h + 1 + lineH + 6);
  const double inL = x + 5, inR = x + bw - 5, line2 = y + 3 + wordSize.h + 1;
  bpShow(cr, wordLayout, left ? inL : inR - wordSize.w, y + 3, 0xFFFFFFFF);
  // The right label mirrors the left: the number stays next to the screen edge, and the name lies
  // inwards of it.
  const double numberX = left ? inL : inR - numberSize.w;
  const double nameX = left ? inL + numberSize.w + 5 : numberX - 5 - nameSize.w;
  bpShow(cr, numberLayout, numberX, line2 + (lineH - numberSize.h) / 2, color);
  bpShow(cr, nameLayout, nameX, line2 + (lineH - nameSize.h) / 2, 0xFFFFFFFF, 0.7);
}

// Draws a brick in one of two forms: a burst outline while exploding, otherwise glow, body, gloss,
// border and word in that order, each over the one before.
void drawBrick(const Cairo::RefPtr<Cairo::Context>& cr, const BrickItem& b) {
  const std::uint32_t c = b.color | 0xFF000000u;
  if (b.exploding) {
    // The outline grows by up to 40 percent while it fades. At progress 0.5 it is 276 wide with an
    // alpha of 0.4.
    const double p = b.explodeProgress, k = 1 + 0.4 * p;
    bpRound(cr, b.x - kBrickW * k / 2, b.y - kBrickH * k / 2, kBrickW * k, kBrickH * k, kBrickR);
    cr->set_line_width(2.4);
    cr->set_source_rgba(1, 1, 1, std::clamp(1 - p, 0.0, 1.0) * 0.8);
    cr->stroke();
    return;
  }
  // Shaking moves the brick sideways for drawing only; the item's own x stays as it is.
  const double cx = b.x + brickShakeOf(b), cy = b.y;
  const double left = cx - kBrickW / 2, top = cy - kBrickH / 2;
  // The glow: widening rings of falling opacity stand in for a blur of sigma 12.
  for (int i = 4; i >= 1; --i) {
    // Goes from the widest ring, 18 pixels out at alpha 0.064, to the narrowest, 4.5 out at 0.16.
    // The layers overlap, so the glow thickens towards the brick.
    const double grow = i * 4.5;
    bpRound(cr, left - grow, top - grow, kBrickW + 2 * grow, kBrickH + 2 * grow, kBrickR + grow);
    bpColor(cr, c, 0.32 / (i + 1));
    cr->fill();
  }
  bpRound(cr, left, top, kBrickW, kBrickH, kBrickR);
  auto body = Cairo::LinearGradient::create(left, top, left + kBrickW, top + kBrickH);
  bpStop(body, 0, c);
  bpStop(body, 1, c, 0.78);
  cr->set_source(body);
  cr->fill();
  // The gloss covers the upper part and ends a little above the centre line; a bottom radius of 0
  // gives it a straight lower edge.
  bpRound(cr, cx - 114, cy - 28, 228, 28 - 3.64, 15, 0);
  auto gloss = Cairo::LinearGradient::create(0, cy - 28, 0, cy - 3.64);
  gloss->add_color_stop_rgba(0, 1, 1, 1, 0.38);
  gloss->add_color_stop_rgba(1, 1, 1, 1, 0.05);
  cr->set_source(gloss);
  cr->fill();
  bpRound(cr, left, top, kBrickW, kBrickH, kBrickR);
  cr->set_line_width(1.4);
  cr->set_source_rgba(1, 1, 1, 0.65);
  cr->stroke();
  auto word = gameTextLayout(cr, b.word, 22, 800, 0, 214, 0.4);
  Pango::Rectangle ink, logical;
  word->get_pixel_extents(ink, logical);
  // 107 is half the wrap width of 214, and the measured height centres the word on the brick
  // whether it takes one line or two.
  const double tx = cx - 107, ty = cy - logical.get_height() / 2.0;
  // Layouts wrapped at 214 centre each line inside that width, so the layout is placed by its box.
  for (double dx : {-1.0, 1.0, 0.0}) {
    // Three passes at alpha 0.2, shifted sideways and 1.5 down, overlap into a shadow of about
    // 0.49 under the white word.
    cr->move_to(tx + dx, ty + 1.5);
    cr->set_source_rgba(0, 0, 0, 0.6 / 3);
    word->show_in_cairo_context(cr);
    cr->begin_new_path();
  }
  cr->move_to(tx, ty);
  cr->set_source_rgb(1, 1, 1);
  word->show_in_cairo_context(cr);
  cr->begin_new_path();
}

}  // namespace

BrickScene BrickScene::of(const BrickPageState& s) {
  const BrickLayout l = s.layout();
  // The five lists are matched by position, so their order here must follow the order in which
  // BrickScene takes them.
  BrickScene scene{s.ambientParticles, s.bricks, s.particles, s.floatingTexts, s.stackRows};
  scene.groundY = l.groundY;
  scene.rowHeight = l.rowHeight;
  scene.rows = static_cast<int>(s.stackRows.size());
  // Lost health is shown as stacked rows: full health of kMaxRows gives 0, and none gives
  // kMaxRows. The clamp covers health outside that range.
  scene.opponentStack = std::clamp(BrickPageState::kMaxRows - s.opponentHp, 0, BrickPageState::kMaxRows);
  // Falls back from the spell at the index to the current word, and to "…" when there is neither.
  scene.myWord = s.spellAt(s.wordIndex).value_or(s.currentWord ? s.currentWord->spell : "…");
  // Indices count from 0 and the label from 1, so index 0 reads "第1词".
  scene.myWordNumber = s.wordIndex + 1;
  scene.opponentWord = s.spellAt(s.opponentWordIndex).value_or("…");
  scene.opponentWordNumber = s.opponentWordIndex + 1;
  // Practice without an opponent shows "练习". In other cases the nickname is used, and the painter
  // puts "对手" in place of an empty one.
  scene.opponentName = s.isExercise && s.opponentUserId.empty() ? "练习" : s.opponentNickName;
  scene.brickFalling = s.isPlaying && !s.introActive && !s.bricks.empty();
  scene.battle = !s.isExercise;
  return scene;
}

// Rails are 16 wide and stand 6 from the screen edge: at w = 390 the right one starts at 368. The
// height never drops below 0, so callers can skip a rail that has no room.
BrickRailGeometry brickRailOf(bool left, double w, double groundY, double rowHeight) {
  const double height = 10 * rowHeight;
  return {left ? 6 : w - 22, groundY - height, std::max(0.0, height)};
}

// Two full swings of 6 pixels as progress runs from 0 to 1: 0.125 gives +6, 0.375 gives -6, and
// the brick ends where it began.
double brickShakeOf(const BrickItem& b) {
  return b.shaking ? 6 * std::sin(b.shakeProgress * 4 * std::numbers::pi) : 0;
}

void paintBrickScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const BrickScene& s) {
  cr->save();
  auto bg = Cairo::LinearGradient::create(0, 0, 0, h);
  bpStop(bg, 0, 0xFF0F172A);
  bpStop(bg, 0.5, 0xFF1E1B4B);
  bpStop(bg, 1, 0xFF0F172A);
  cr->set_source(bg);
  cr->paint();

  bpColor(cr, kBpSky, 0.04);
  // Collects the vertical lines, 36 apart, into one path, so a single fill paints them: a width of
  // 390 gives 11.
  for (double x = 0; x <= w; x += 36) cr->rectangle(x, 0, 1, h);
  cr->fill();

  for (const auto& d : s.ambient) {
    cr->begin_new_sub_path();
    cr->arc(d.x, d.y, std::max(0.0, d.radius), 0, 2 * M_PI);
    bpColor(cr, kBpSky, std::clamp(d.alpha, 0.0, 1.0));
    cr->fill();
  }

  drawStack(cr, w, s);
  // The left rail shows this player's own rows and the right one the rows derived from the
  // opponent's health.
  drawHpRail(cr, w, s, true, kBpGreen, s.rows);
  drawHpRail(cr, w, s, false, kBpAmber, s.opponentStack);
  drawHpRailLabel(cr, w, s, true, kBpGreen, "我", s.myWordNumber, s.brickFalling, s.myWord);
  drawHpRailLabel(cr, w, s, false, kBpAmber, s.opponentName.empty() ? "对手" : s.opponentName, s.opponentWordNumber,
                  s.brickFalling && s.battle, s.opponentWord);

  // The red line rests on top of the player's stack: groundY 400 with 3 rows of 20 puts it at 340,
  // and with no rows it lies on the ground.
  const double danger = s.groundY - s.rows * s.rowHeight;
  auto line = Cairo::LinearGradient::create(26, 0, w - 26, 0);
  bpStop(line, 0, kBpRed, 0.15);
  bpStop(line, 0.5, kBpRed, 0.9);
  bpStop(line, 1, kBpRed, 0.15);
  cr->rectangle(26, danger - 1, w - 52, 2);
  cr->set_source(line);
  cr->fill();

  for (const auto& b : s.bricks) drawBrick(cr, b);

  for (const auto& p : s.particles) {
    cr->begin_new_sub_path();
    cr->arc(p.x, p.y, std::max(0.0, p.radius), 0, 2 * M_PI);
    // Sparks fade with their remaining life; a maxLife of 0 gives alpha 0 instead of a division by
    // zero.
    bpColor(cr, p.color | 0xFF000000u, p.maxLife > 0 ? std::clamp(p.life / p.maxLife, 0.0, 1.0) : 0);
    cr->fill();
  }

  for (const auto& t : s.floatingTexts) {
    const double a = std::clamp(t.alpha, 0.0, 1.0);
    auto l = gameTextLayout(cr, t.text, 18, 800);
    const BpSize size = bpSize(l);
    // The shadow goes first, 2 pixels lower, so the text lies over it. t.x is the middle of the
    // text and t.y its top edge.
    bpShadow(cr, l, t.x - size.w / 2, t.y + 2, 0.87 * a);
    bpShow(cr, l, t.x - size.w / 2, t.y, t.color | 0xFF000000u, a);
  }
  cr->restore();
}

}  // namespace vokra
