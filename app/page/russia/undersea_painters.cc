/*
 * Draws the duel's playing field, its edge glows and the starfish with Cairo, from values passed
 * in on each call. paintUnderseaScene paints back to front, so a later layer covers an earlier
 * one: scenery, barrier, word bubbles, particles, projectiles, then floating texts. The small
 * helpers at the top build paths and sources on one shared context, and the painters then fill or
 * stroke them. Colours reach the helpers as 0xRRGGBB with a separate alpha, which is why
 * 0xAARRGGBB values are masked on the way in. Sizes mix shares of the screen with fixed pixels, so
 * a resize moves the scenery without scaling everything in it.
 */
#include "app/page/russia/undersea_painters.h"

#include "app/widget/game/game_text.h"

#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Splits the colour into channels of 0..1: 0xF97316 gives 249/255, 115/255 and 22/255. Setting a
// source leaves the current path alone, so this may come before or after the shape is laid out.
void seaRgba(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t rgb, double alpha) {
  cr->set_source_rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}
void seaStop(const Cairo::RefPtr<Cairo::Gradient>& g, double at, std::uint32_t rgb, double alpha) {
  g->add_color_stop_rgba(at, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}
double seaClamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Only adds to the path; the caller fills or strokes it. Starting a new sub-path keeps Cairo from
// drawing a line from the previous point to the circle, so several discs can share one fill.
void seaDisc(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double r) {
  cr->begin_new_sub_path();
  cr->arc(x, y, r, 0, 2 * kPi);
}

// Takes two opposite corners, not a width and height. The four arcs run clockwise from the top
// right and Cairo joins them with straight sides. The radius must not exceed half the shorter
// side: the rocket's collar is 2 wide with radius 1, so its ends are exact half circles.
void seaRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x0, double y0, double x1, double y1, double r) {
  cr->begin_new_sub_path();
  cr->arc(x1 - r, y0 + r, r, -kPi / 2, 0);
  cr->arc(x1 - r, y1 - r, r, 0, kPi / 2);
  cr->arc(x0 + r, y1 - r, r, kPi / 2, kPi);
  cr->arc(x0 + r, y0 + r, r, kPi, 1.5 * kPi);
  cr->close_path();
}

// Quadratic curve from the current point through control (cx, cy) to (x, y), as a cubic.
void seaQuadTo(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double x, double y) {
  // Needs a current point. The cubic's control points lie two thirds of the way from each end to
  // the quadratic one: from (0, 0) through (3, 6) to (6, 0) they are (2, 4) and (4, 4).
  double x0, y0;
  cr->get_current_point(x0, y0);
  cr->curve_to(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x, y);
}

// Text at a fixed scale of 1, centred on (x, y), with a soft dark shadow.
void seaText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text, double x, double y, double px, int weight,
             std::uint32_t rgb, double alpha, double wrapWidth, double shadowAlpha, double shadowDy, double spacing) {
  auto layout = gameTextLayout(cr, text, px, weight, 0, wrapWidth, spacing);
  int lw, lh;
  layout->get_pixel_size(lw, lh);
  // With a wrap width the block is placed by that width and not by what was measured, so lining
  // the text up inside it is left to the layout. Without one, the measured width centres it.
  const double left = wrapWidth > 0 ? x - wrapWidth / 2 : x - lw / 2.0;
  const double top = y - lh / 2.0;
  // The blur is stood in for by two offset copies: a soft wide one and a firm one at the shadow's place.
  if (shadowAlpha > 0) {
    // Both copies go down before the text and scale with its alpha, so the shadow fades along with
    // it. A bubble's word, at shadow 0.7, gets copies of 0.245 and 0.42.
    cr->move_to(left - 0.5, top + shadowDy + 0.5);
    seaRgba(cr, 0x032B69, shadowAlpha * alpha * 0.35);
    layout->show_in_cairo_context(cr);
    cr->move_to(left, top + shadowDy);
    seaRgba(cr, 0x032B69, shadowAlpha * alpha * 0.6);
    layout->show_in_cairo_context(cr);
  }
  cr->move_to(left, top);
  seaRgba(cr, rgb, alpha);
  layout->show_in_cairo_context(cr);
}

void drawWater(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  auto g = Cairo::LinearGradient::create(0, 0, 0, h);
  seaStop(g, 0, 0x299BF6, 1);
  seaStop(g, 0.32, 0x1473E6, 1);
  seaStop(g, 0.7, 0x094EBE, 1);
  seaStop(g, 1, 0x063B96, 1);
  cr->set_source(g);
  cr->rectangle(0, 0, w, h);
  cr->fill();
}

void drawSunRays(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  struct Shaft {
    // Corners are shares of width and height; stops are position, colour and alpha. The gradient
    // runs down the full screen, not the shaft, so the third shaft, which ends at 0.6 of the
    // height, still has alpha 0.032 there.
    double c[4][2];
    std::vector<std::tuple<double, std::uint32_t, double>> stops;
  };
  const Shaft shafts[] = {
      {{{0.15, 0}, {0.38, 0}, {0.62, 0.88}, {0.28, 0.88}}, {{0, 0xFFFFFF, 0.13}, {0.45, 0x18FFFF, 0.05}, {1, 0x18FFFF, 0}}},
      {{{0.48, 0}, {0.65, 0}, {0.95, 0.75}, {0.72, 0.75}}, {{0, 0xFFFFFF, 0.10}, {0.4, 0x18FFFF, 0.04}, {1, 0x18FFFF, 0}}},
      {{{0, 0}, {0.16, 0}, {0.32, 0.6}, {0.1, 0.6}}, {{0, 0xFFFFFF, 0.08}, {1, 0xFFFFFF, 0}}},
  };
  for (const auto& s : shafts) {
    auto g = Cairo::LinearGradient::create(0, 0, 0, h);
    for (const auto& [at, rgb, a] : s.stops) seaStop(g, at, rgb, a);
    cr->move_to(s.c[0][0] * w, s.c[0][1] * h);
    for (int i = 1; i < 4; ++i) cr->line_to(s.c[i][0] * w, s.c[i][1] * h);
    cr->close_path();
    cr->set_source(g);
    cr->fill();
  }
}

void drawAmbientBubbles(const Cairo::RefPtr<Cairo::Context>& cr, const std::vector<AmbientBubble>& list) {
  cr->set_line_width(1);
  for (const auto& b : list) {
    seaDisc(cr, b.x, b.y, b.radius);
    seaRgba(cr, 0xFFFFFF, 0.85 * b.alpha);
    // Keeps the path, so the same circle is filled next; the faint fill then also covers the inner
    // half of the outline.
    cr->stroke_preserve();
    seaRgba(cr, 0xFFFFFF, 0.25 * b.alpha);
    cr->fill();
    // The glint sits up and to the left. Its floor of 0.6 takes over for bubbles with a radius
    // below 2, where 0.3 of the radius would be smaller.
    seaDisc(cr, b.x - 0.35 * b.radius, b.y - 0.35 * b.radius, std::max(0.6, 0.3 * b.radius));
    seaRgba(cr, 0xFFFFFF, b.alpha);
    cr->fill();
  }
}

void drawWeedStem(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, std::uint32_t rgb, double height,
                  double bend, double phase) {
  // The sway adds up to 8 pixels either way to the stem's own bend, and the tip takes 0.6 of the
  // sum. A bend of -28 swings between -36 and -20, so the tip moves between -21.6 and -12 while
  // the root stays put.
  const double b = bend + 8 * std::sin(phase);
  cr->move_to(x - 3.5, y);
  seaQuadTo(cr, x + b, y - 0.55 * height, x + 0.6 * b, y - height);
  seaQuadTo(cr, x + b + 4.5, y - 0.55 * height + 4, x + 4.5, y);
  cr->close_path();
  seaRgba(cr, rgb, 1);
  cr->fill();
}

void drawSeabedAndWeeds(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double t) {
  // The back ridge is painted first and the front one overlaps it. Horizontal positions follow the
  // width, but heights are pixels up from the bottom edge, so the ridges keep their height on a
  // taller screen.
  cr->move_to(0.4 * w, h);
  seaQuadTo(cr, 0.6 * w, h - 110, 0.82 * w, h - 95);
  seaQuadTo(cr, 0.94 * w, h - 70, w, h - 80);
  cr->line_to(w, h);
  cr->close_path();
  seaRgba(cr, 0x073A8A, 0.85);
  cr->fill();
  cr->move_to(0.52 * w, h);
  seaQuadTo(cr, 0.7 * w, h - 80, 0.86 * w, h - 60);
  seaQuadTo(cr, 0.95 * w, h - 45, w, h - 50);
  cr->line_to(w, h);
  cr->close_path();
  seaRgba(cr, 0x0C4CA4, 0.95);
  cr->fill();
  // x is a share of the width, height and bend are pixels, and phase is added to the scene clock
  // so that the stems do not sway in step.
  struct Weed {
    double x;
    std::uint32_t rgb;
    double height, bend, phase;
  };
  static constexpr Weed weeds[] = {{0.04, 0x08418E, 255, -28, 0},  {0.08, 0x0A4B9E, 215, 22, 1.2},
                                   {0.13, 0x073880, 240, -18, 2.4}, {0.18, 0x094696, 180, 16, 0.8},
                                   {0.72, 0x0B50A8, 185, 22, 1.8},  {0.79, 0x0D5BBF, 150, -14, 3.0},
                                   {0.86, 0x094696, 170, 18, 0.5}};
  for (const auto& wd : weeds) drawWeedStem(cr, wd.x * w, h, wd.rgb, wd.height, wd.bend, t + wd.phase);
}

void drawEnergyBarrier(const Cairo::RefPtr<Cairo::Context>& cr, double w, double y) {
  if (y <= 0) return;
  // The gradient spans the full width while the line covers x0 to x1 of it, so the ends are faint
  // but not fully clear: the white line starts at 0.08 with alpha 0.16.
  auto band = [&](std::uint32_t rgb, const double (&a)[5], double x0, double x1, double width) {
    auto g = Cairo::LinearGradient::create(0, 0, w, 0);
    static constexpr double at[] = {0, 0.2, 0.5, 0.8, 1};
    for (int i = 0; i < 5; ++i) seaStop(g, at[i], rgb, a[i]);
    cr->set_source(g);
    cr->set_line_width(width);
    cr->move_to(x0 * w, y);
    cr->line_to(x1 * w, y);
    cr->stroke();
  };
  cr->set_line_cap(Cairo::LINE_CAP_BUTT);
  band(0x38BDF8, {0, 0.15, 0.35, 0.15, 0}, 0.06, 0.94, 7);
  band(0xFFFFFF, {0, 0.4, 0.85, 0.4, 0}, 0.08, 0.92, 1.6);
  seaRgba(cr, 0x38BDF8, 0.8);
  seaDisc(cr, 0.08 * w, y, 2.2);
  seaDisc(cr, 0.92 * w, y, 2.2);
  cr->fill();
}

void drawBubble(const Cairo::RefPtr<Cairo::Context>& cr, const BubbleItem& b) {
  constexpr double R = RussiaPageState::kBubbleRadius;
  const std::uint32_t c = b.color & 0xFFFFFF;
  // A popped bubble is reduced to its spreading ring; returning here skips the body and the word.
  if (b.popped) {
    const PoppedRing ring = poppedRingOf(b.popProgress);
    cr->set_line_width(2.5);
    seaDisc(cr, b.x, b.y, ring.radius);
    seaRgba(cr, 0xFFFFFF, ring.alpha);
    cr->stroke();
    return;
  }
  // The gradient is centred 12 pixels up and left of the bubble and reaches 1.9 R, so the tint is
  // densest at the lower right, the side farthest from that point.
  auto body = Cairo::RadialGradient::create(b.x - 12, b.y - 12, 0, b.x - 12, b.y - 12, 0.95 * 2 * R);
  seaStop(body, 0, 0xFFFFFF, 0.12);
  seaStop(body, 0.45, c, 0.08);
  seaStop(body, 0.8, c, 0.22);
  seaStop(body, 1, c, 0.45);
  seaDisc(cr, b.x, b.y, R);
  cr->set_source(body);
  cr->fill();
  cr->set_line_width(1.8);
  seaDisc(cr, b.x, b.y, R);
  seaRgba(cr, 0xFFFFFF, 0.65);
  cr->stroke();
  cr->set_line_width(3.2);
  // This ring has a fixed radius, not a share of R, so it does not follow a change of
  // kBubbleRadius.
  seaDisc(cr, b.x, b.y, 47.5);
  seaRgba(cr, c, 0.45);
  cr->stroke();
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_width(0.075 * R);
  // Angles grow clockwise from the right, and negative ones lie above the centre. This highlight
  // runs from -0.82 pi to -0.46 pi, from the upper left to just past the top; the dot at -0.38 pi
  // continues it, and the dim arc below sits at the lower right.
  cr->begin_new_sub_path();
  cr->arc(b.x, b.y, 0.82 * R, -0.82 * kPi, -0.82 * kPi + 0.36 * kPi);
  seaRgba(cr, 0xFFFFFF, 0.9);
  cr->stroke();
  seaDisc(cr, b.x + 0.78 * R * std::cos(-0.38 * kPi), b.y + 0.78 * R * std::sin(-0.38 * kPi), 0.05 * R);
  seaRgba(cr, 0xFFFFFF, 0.92);
  cr->fill();
  cr->set_line_width(0.045 * R);
  cr->begin_new_sub_path();
  cr->arc(b.x, b.y, 0.84 * R, 0.15 * kPi, 0.43 * kPi);
  seaRgba(cr, 0xFFFFFF, 0.42);
  cr->stroke();
  // The cap is shared context state, so it goes back to butt for later strokes such as the
  // rocket's glint, which sets none itself.
  cr->set_line_cap(Cairo::LINE_CAP_BUTT);
  seaText(cr, b.text, b.x, b.y, 17, 700, 0xFFFFFF, 1, 1.85 * R, 0.7, 1.5, 0.2);
}

void drawRocket(const Cairo::RefPtr<Cairo::Context>& cr, const GameProjectile& p) {
  const bool penalty = p.type == ProjectileType::penaltyMissile;
  cr->save();
  // From here the rocket is drawn around its own origin with the nose toward +x, from about -12 at
  // the collar to 15.5 at the tip. Moving must come before turning, or the position itself would
  // be rotated.
  cr->translate(p.x, p.y);
  cr->rotate(rocketHeading(p));
  // The flicker follows flight progress and not a clock, so a rocket that does not advance keeps
  // its flame length. The usual 22 varies between about 18 and 26.
  const double flicker = 1 + 0.18 * std::sin(50 * p.progress);
  const double L = (penalty ? 18 : 22) * flicker;
  auto flame = Cairo::LinearGradient::create(-10.5, 0, -10.5 - L, 0);
  seaStop(flame, 0, penalty ? 0xEF4444 : 0xF97316, 1);
  seaStop(flame, 1, penalty ? 0x7F1D1D : 0xEA580C, 0);
  cr->move_to(-10.5, -3.2);
  seaQuadTo(cr, -10.5 - 0.45 * L, -4.5, -10.5 - L, 0);
  seaQuadTo(cr, -10.5 - 0.45 * L, 4.5, -10.5, 3.2);
  cr->close_path();
  cr->set_source(flame);
  cr->fill();
  cr->move_to(-10.5, -1.8);
  cr->line_to(-10.5 - 0.55 * L, 0);
  cr->line_to(-10.5, 1.8);
  cr->close_path();
  seaRgba(cr, 0xFFFFFF, 0.95);
  cr->fill();
  // The collar is painted after the flame to cover its root at -10.5, and the body comes after the
  // fins to hide their inner edges.
  seaRoundedRect(cr, -12, -2.5, -10, 2.5, 1);
  seaRgba(cr, 0x334155, 1);
  cr->fill();
  for (double s : {-1.0, 1.0}) {
    cr->move_to(-7.5, 2.5 * s);
    cr->line_to(-11.5, 7.5 * s);
    cr->line_to(-7.5, 7.5 * s);
    cr->line_to(-3.5, 2.5 * s);
    cr->close_path();
  }
  seaRgba(cr, penalty ? 0x991B1B : 0xDC2626, 1);
  cr->fill();
  auto body = Cairo::LinearGradient::create(0, -3.2, 0, 3.2);
  seaStop(body, 0, penalty ? 0xEF4444 : 0xF8FAFC, 1);
  seaStop(body, 1, penalty ? 0x7F1D1D : 0x94A3B8, 1);
  seaRoundedRect(cr, -10, -3.2, 6, 3.2, 1.5);
  cr->set_source(body);
  cr->fill();
  cr->rectangle(-3.5, -3.2, 2.2, 6.4);
  cr->rectangle(1.0, -3.2, 2.2, 6.4);
  seaRgba(cr, penalty ? 0xFBBF24 : 0xEF4444, 1);
  cr->fill();
  auto nose = Cairo::LinearGradient::create(6, 0, 15.5, 0);
  seaStop(nose, 0, penalty ? 0xEF4444 : 0xDC2626, 1);
  seaStop(nose, 1, 0x991B1B, 1);
  cr->move_to(6, -3.2);
  seaQuadTo(cr, 11, -2.2, 15.5, 0);
  seaQuadTo(cr, 11, 2.2, 6, 3.2);
  cr->close_path();
  cr->set_source(nose);
  cr->fill();
  cr->set_line_width(0.8);
  cr->move_to(-8.5, -1.8);
  cr->line_to(9.5, -1.0);
  seaRgba(cr, 0xFFFFFF, 0.65);
  cr->stroke();
  cr->restore();
}

void drawProjectile(const Cairo::RefPtr<Cairo::Context>& cr, const GameProjectile& p) {
  switch (p.type) {
    case ProjectileType::starfish:
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      // This prop is drawn upright whatever its flight direction: a stick from 16 below its
      // position to 10 above, tipped with a white dot.
      cr->set_line_width(3.5);
      cr->move_to(p.x, p.y + 16);
      cr->line_to(p.x, p.y - 10);
      seaRgba(cr, 0xFBBF24, 1);
      cr->stroke();
      cr->set_line_cap(Cairo::LINE_CAP_BUTT);
      seaDisc(cr, p.x, p.y - 10, 3);
      seaRgba(cr, 0xFFFFFF, 1);
      cr->fill();
      break;
    case ProjectileType::mine:
    case ProjectileType::penaltyMissile:
      drawRocket(cr, p);
      break;
    case ProjectileType::rewardMine:
    case ProjectileType::rewardStarfish: {
      const bool mine = p.type == ProjectileType::rewardMine;
      seaDisc(cr, p.x, p.y, 19);
      seaRgba(cr, mine ? 0xEA580C : 0x10B981, 0.35);
      cr->fill();
      seaDisc(cr, p.x, p.y, 13);
      seaRgba(cr, mine ? 0xDC2626 : 0x059669, 1);
      cr->fill();
      // No wrap width centres the sign by its measured size, and a zero shadow alpha skips the
      // shadow. The starfish needs the leading FF because paintStarfish, unlike the helpers here,
      // reads the alpha byte.
      if (mine)
        seaText(cr, "🚀", p.x, p.y, 14, 400, 0xFFFFFF, 1, 0, 0, 0, 0);
      else
        paintStarfish(cr, p.x - 8, p.y - 8, 16, 16, 0xFFECFDF5);
      break;
    }
  }
}

}  // namespace

// Progress 0 gives radius R and alpha 0.75, 0.5 gives 1.225 R and 0.375, and 1 gives 1.45 R and 0.
// Past 1 the ring keeps growing but the clamp holds it invisible.
PoppedRing poppedRingOf(double popProgress) {
  return {(1 + 0.45 * popProgress) * RussiaPageState::kBubbleRadius, 0.75 * seaClamp01(1 - popProgress)};
}

// This is the slope of a path that goes straight from start to end, lifted by arc times sin(pi *
// progress). For a 120 arc over 300 pixels on the level, the heading is about -51 degrees at the
// start, 0 halfway and +51 at the end.
double rocketHeading(const GameProjectile& p) {
  const double arc = p.type == ProjectileType::penaltyMissile ? 70 : 120;
  return std::atan2((p.endY - p.startY) - kPi * arc * std::cos(kPi * p.progress), p.endX - p.startX);
}

// A 50 × 80 icon has s = 50 - 14 = 36, so arms of 15.12 by 10.8. paintStarfish works out the same
// 0.42 and 0.3 shares itself, so the two must change together.
StarfishArms starfishArmsFor(double w, double h, bool icon) {
  double s = std::min(w, h);
  if (icon) s -= 2 * 0.14 * s;
  return {0.42 * s, 0.3 * s};
}

// The sine makes two full waves between 0 and 1, and the factor stays within 0.6 to 1, so the
// result never exceeds v: 1 gives 0.8, 0.875 gives 0.525 and 0.625 gives 0.625.
double edgeGlowIntensity(double v) { return v * (0.8 + 0.2 * std::sin(4 * kPi * v)); }

void paintUnderseaScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const UnderseaScene& s) {
  cr->save();
  drawWater(cr, w, h);
  drawSunRays(cr, w, h);
  drawAmbientBubbles(cr, s.ambientBubbles);
  drawSeabedAndWeeds(cr, w, h, s.sceneClock);
  drawEnergyBarrier(cr, w, s.ceilingY);
  for (const auto& b : s.bubbles) drawBubble(cr, b);
  for (const auto& p : s.particles) {
    seaDisc(cr, p.x, p.y, p.size);
    // Alpha is the share of life left; a particle with no maximum life is drawn clear instead of
    // dividing by zero.
    seaRgba(cr, p.color & 0xFFFFFF, p.maxLife > 0 ? seaClamp01(p.life / p.maxLife) : 0);
    cr->fill();
  }
  for (const auto& p : s.projectiles) drawProjectile(cr, p);
  // A text stays solid while its life is 1 or more and fades in proportion below that.
  for (const auto& t : s.floatingTexts)
    seaText(cr, t.text, t.x, t.y, 16.5, 900, t.color & 0xFFFFFF, seaClamp01(t.life), 0, 0.8, 0, 0);
  cr->restore();
}

void paintEdgeGlow(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, DuelColor color, double intensity) {
  const double d = 0.42 * std::min(w, h);
  const std::uint32_t rgb = color & 0xFFFFFF;
  const double a = 0.62 * intensity;
  struct Band {
    double x, y, bw, bh, gx0, gy0, gx1, gy1;
  };
  // Each band fades inward from its edge, the g values giving that direction. Bands overlap in the
  // corners, so the glow builds up there: at full intensity 0.62 becomes about 0.86.
  const Band bands[] = {{0, 0, w, d, 0, 0, 0, d},
                        {0, h - d, w, d, 0, h, 0, h - d},
                        {0, 0, d, h, 0, 0, d, 0},
                        {w - d, 0, d, h, w, 0, w - d, 0}};
  for (const auto& b : bands) {
    auto g = Cairo::LinearGradient::create(b.gx0, b.gy0, b.gx1, b.gy1);
    seaStop(g, 0, rgb, a);
    seaStop(g, 1, rgb, 0);
    cr->rectangle(b.x, b.y, b.bw, b.bh);
    cr->set_source(g);
    cr->fill();
  }
}

void paintStarfish(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, DuelColor color) {
  const double s = std::min(w, h), cx = x + w / 2, cy = y + h / 2;
  const double L = 0.42 * s, W = 0.3 * s;
  cr->save();
  seaRgba(cr, color & 0xFFFFFF, ((color >> 24) & 0xFF) / 255.0);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_width(W);
  // The first arm points straight up and the rest follow at 72 degrees. Each is a separate stroke,
  // so a colour below full alpha adds up where arms and hub overlap.
  for (int k = 0; k < 5; ++k) {
    const double a = -kPi / 2 + k * 2 * kPi / 5;
    cr->move_to(cx + 0.16 * L * std::cos(a), cy + 0.16 * L * std::sin(a));
    cr->line_to(cx + L * std::cos(a), cy + L * std::sin(a));
    cr->stroke();
  }
  seaDisc(cr, cx, cy, 0.72 * W);
  cr->fill();
  cr->restore();
}

void paintStarfishIcon(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, DuelColor color) {
  const double inset = 0.14 * std::min(w, h);
  paintStarfish(cr, inset, inset, w - 2 * inset, h - 2 * inset, color);
}

}  // namespace vokra
