/*
 * Draws the VS band, the intro and the prop buttons with Cairo, straight from the duel's state.
 * The painters keep nothing between draws, so the same state and size give the same picture, and
 * movement comes from the values handed in or read at each draw. They share small helpers for
 * colour, rounded boxes, centred text and avatars. A Cairo context carries its path, colour and
 * line width from one step to the next, so shapes open a new sub-path, and clips and transforms
 * are held between save and restore.
 */
#include "app/page/russia/russia_page_paint.h"

#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

#include "app/page/russia/undersea_painters.h"

namespace vokra {

namespace {

// Takes the colour as 0xRRGGBB and the opacity apart: 0x0284C7 becomes 2, 132 and 199, each over
// 255.
void vsRgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t rgb, double a = 1) {
  cr->set_source_rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a);
}

// Only lays the path; the caller fills, strokes or clips it. r may be at most half the shorter
// side, and r equal to h / 2 gives a capsule.
void vsRound(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 1.5 * M_PI);
  cr->close_path();
}

// Text centred on (x, y); `italic` for the VS mark.
void vsText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& t, double x, double y, double px, int weight,
            std::uint32_t rgb, double a = 1, bool italic = false, double spacing = 0) {
  auto layout = Pango::Layout::create(cr);
  Pango::FontDescription font("Sans");
  // An absolute size is in pixels and does not change with the screen's DPI. Pango counts in units
  // of 1 / PANGO_SCALE, hence the factor here and for the letter spacing.
  font.set_absolute_size(px * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(weight));
  if (italic) font.set_style(Pango::STYLE_ITALIC);
  layout->set_font_description(font);
  if (spacing > 0) {
    Pango::AttrList attrs;
    auto ls = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(spacing * PANGO_SCALE));
    attrs.insert(ls);
    layout->set_attributes(attrs);
  }
  layout->set_text(t);
  int lw, lh;
  layout->get_pixel_size(lw, lh);
  // Centred by the measured size: a text 40 wide and 16 high at (100, 50) starts at (80, 42).
  cr->move_to(x - lw / 2.0, y - lh / 2.0);
  vsRgb(cr, rgb, a);
  layout->show_in_cairo_context(cr);
  cr->begin_new_path();  // so that the next arc starts no line from here
}

// My avatar is a face on blue with a "我" badge whatever the opponent is. The opponent's follows
// opponentAvatarOf: a robot or a face on orange, or a grey disc with an outline.
void vsAvatar(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, bool me, const RussiaPageState& s) {
  cr->begin_new_path();
  const OpponentAvatar kind = opponentAvatarOf(s.opponentUserId);
  const bool present = kind != OpponentAvatar::outline;
  const bool robot = kind == OpponentAvatar::robot;
  cr->begin_new_sub_path();
  cr->arc(cx, cy, 24, 0, 2 * M_PI);
  vsRgb(cr, me ? 0x0284C7 : present ? 0xEA580C : 0x475569);
  // Keeps the circle as the current path, so that the white stroke runs along the same edge.
  cr->fill_preserve();
  cr->set_line_width(2.5);
  vsRgb(cr, 0xFFFFFF);
  cr->stroke();
  cr->set_line_width(2);
  if (!me && robot) {  // a robot head: box, antenna, two eyes
    vsRound(cr, cx - 11, cy - 7, 22, 16, 4);
    cr->stroke();
    cr->move_to(cx, cy - 7);
    cr->line_to(cx, cy - 12);
    cr->stroke();
    cr->begin_new_sub_path();
    cr->arc(cx, cy - 13, 2, 0, 2 * M_PI);
    cr->fill();
    cr->begin_new_sub_path();
    cr->arc(cx - 5, cy + 1, 2.2, 0, 2 * M_PI);
    // Starts the second eye as its own sub-path, so one fill covers both without a line joining
    // them.
    cr->begin_new_sub_path();
    cr->arc(cx + 5, cy + 1, 2.2, 0, 2 * M_PI);
    cr->fill();
  } else if (me || present) {  // a face
    cr->begin_new_sub_path();
    cr->arc(cx, cy, 12, 0, 2 * M_PI);
    cr->stroke();
    cr->begin_new_sub_path();
    cr->arc(cx - 4.5, cy - 3, 1.8, 0, 2 * M_PI);
    cr->begin_new_sub_path();
    cr->arc(cx + 4.5, cy - 3, 1.8, 0, 2 * M_PI);
    cr->fill();
    cr->begin_new_sub_path();
    // With y growing downwards these angles pass through the bottom of the circle, which makes a
    // smile. The shoulders of the outline figure use 1.15 to 1.85 π and pass over the top.
    cr->arc(cx, cy + 2, 6, 0.15 * M_PI, 0.85 * M_PI);
    cr->stroke();
  } else {  // a person outline
    vsRgb(cr, 0xCBD5E1);
    cr->begin_new_sub_path();
    cr->arc(cx, cy - 5, 6, 0, 2 * M_PI);
    cr->stroke();
    cr->begin_new_sub_path();
    cr->arc(cx, cy + 13, 11, 1.15 * M_PI, 1.85 * M_PI);
    cr->stroke();
  }
  if (me) {
    cr->begin_new_sub_path();
    cr->arc(cx + 17, cy + 17, 8, 0, 2 * M_PI);
    vsRgb(cr, 0x38BDF8);
    cr->fill();
    vsText(cr, "我", cx + 17, cy + 17, 10, 800, 0x03142B);
  }
}

// Runs from 0 at x = 0 to 1 at x = 1 but overshoots on the way: at 0.5 it is already about 1.088.
double vsEaseOutBack(double x) {
  const double c1 = 1.70158, c3 = c1 + 1;
  return 1 + c3 * std::pow(x - 1, 3) + c1 * std::pow(x - 1, 2);
}

}  // namespace

OpponentAvatar opponentAvatarOf(const std::string& id) {
  // rfind from position 0 matches at the start only, so "bot_7" is a robot while "robot_1" is a
  // face.
  if (id.rfind("bot_", 0) == 0) return OpponentAvatar::robot;
  return id.empty() ? OpponentAvatar::outline : OpponentAvatar::face;
}

// Fades in up to 0.18, holds until 0.78 and fades out over the last 0.22: 0.5 at t = 0.09 and
// again at 0.89. It is exactly 0 at both ends and beyond them.
double introOpacity(double t) {
  if (t <= 0 || t >= 1) return 0;
  if (t < 0.18) return t / 0.18;
  if (t <= 0.78) return 1;
  return (1 - t) / 0.22;
}

// Grows from 0.7 with a slight overshoot (about 1.026 at t = 0.09), rests at 1 while the opacity
// holds, then swells to 1.18 during the fade-out. It keeps the breakpoints of introOpacity, so
// change them in both.
double introScale(double t) {
  if (t < 0.18) return 0.7 + 0.3 * vsEaseOutBack(std::max(0.0, t) / 0.18);
  if (t <= 0.78) return 1;
  return 1 + 0.18 * std::min((t - 0.78) / 0.22, 1.0);
}

// The two fills grow from the outer ends towards the middle. At w = 400 the capsule runs from 22
// to 378 and each half is 178 wide, so a fill of 0.5 covers 22 to 111 on my side and 289 to 378 on
// the other. The numbers come from the state's HP and jump at once, while the fills are the eased
// values passed in. Avatars and the centre disc are drawn last because they cover the capsule's
// ends and middle.
void paintVsBand(const Cairo::RefPtr<Cairo::Context>& cr, double w, const RussiaPageState& s, double myFill,
                 double opFill) {
  const double x0 = 22, x1 = w - 22, mid = w / 2, top = 10, ch = 38;
  vsRound(cr, x0, top, x1 - x0, ch, ch / 2);
  vsRgb(cr, 0x0B1B36, 0.85);
  cr->fill_preserve();
  cr->save();
  // Clips to the capsule path kept by fill_preserve, so the square fills and the marks get rounded
  // ends. The restore below lifts the clip before the border is stroked, which would otherwise
  // lose its outer half.
  cr->clip();
  const double half = mid - x0;
  auto myG = Cairo::LinearGradient::create(x0, 0, mid, 0);
  myG->add_color_stop_rgb(0, 0x05 / 255.0, 0x96 / 255.0, 0x69 / 255.0);
  myG->add_color_stop_rgb(1, 0x34 / 255.0, 0xD3 / 255.0, 0x99 / 255.0);
  cr->rectangle(x0, top, half * std::clamp(myFill, 0.0, 1.0), ch);
  cr->set_source(myG);
  cr->fill();
  auto opG = Cairo::LinearGradient::create(x1, 0, mid, 0);
  opG->add_color_stop_rgb(0, 0xEA / 255.0, 0x58 / 255.0, 0x0C / 255.0);
  opG->add_color_stop_rgb(1, 0xFB / 255.0, 0x92 / 255.0, 0x3C / 255.0);
  const double opW = half * std::clamp(opFill, 0.0, 1.0);
  cr->rectangle(x1 - opW, top, opW, ch);
  cr->set_source(opG);
  cr->fill();
  cr->set_line_width(1);
  vsRgb(cr, 0xFFFFFF, 0.12);
  // Nine marks split each half into ten parts, one for each point of the "/ 10" shown.
  for (int i = 1; i < 10; ++i) {
    cr->move_to(x0 + half * i / 10, top);
    cr->line_to(x0 + half * i / 10, top + ch);
    cr->move_to(mid + half * i / 10, top);
    cr->line_to(mid + half * i / 10, top + ch);
  }
  cr->stroke();
  cr->restore();
  vsRound(cr, x0, top, x1 - x0, ch, ch / 2);
  vsRgb(cr, 0xFFFFFF, 0.25);
  cr->stroke();
  vsText(cr, "♥ " + std::to_string(s.myHp) + " / 10", x0 + half * 0.42, top + ch / 2, 13, 800, 0xFFFFFF);
  vsText(cr, std::to_string(s.opponentHp) + " / 10 ♥", x1 - half * 0.42, top + ch / 2, 13, 800, 0xFFFFFF);
  vsAvatar(cr, 24, 29, true, s);
  // Swings the opponent's avatar by at most 6 px to either side, and rests at 0 once opponentShake
  // has run out.
  const double shake = s.opponentShake > 0 ? std::sin(40 * s.opponentShake) * 6 : 0;
  vsAvatar(cr, w - 24 + shake, 29, false, s);
  cr->begin_new_path();
  cr->begin_new_sub_path();
  cr->arc(mid, 29, 26, 0, 2 * M_PI);
  vsRgb(cr, s.isExercise ? 0x0D9488 : 0x1D4ED8);
  cr->fill_preserve();
  cr->set_line_width(2);
  vsRgb(cr, 0xFFFFFF, 0.85);
  cr->stroke();
  if (s.isExercise)
    vsText(cr, "练习", mid, 29, 15, 900, 0xFFFFFF);
  else
    vsText(cr, "VS", mid, 29, 18, 900, 0xFFFFFF, 1, true);
}

void paintIntro(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, const RussiaPageState& s) {
  const double t = s.introProgress, a = introOpacity(t);
  if (a <= 0) return;
  const bool practice = s.isExercise;
  const std::uint32_t accent = practice ? 0x34D399 : 0x38BDF8;
  vsRgb(cr, 0x03142B, 0.72 * a);
  cr->paint();
  cr->save();
  // Puts the origin 40 px above the centre. What follows is placed around it, so the scale grows
  // the group about the disc.
  cr->translate(w / 2, h / 2 - 40);
  const double k = introScale(t);
  cr->scale(k, k);
  // Drives a ring that spreads and fades between t = 0.08 and 0.68. At 0.38 r is 0.5, so the
  // radius is (96 + 26) / 2 = 61 and the opacity 0.3 of the intro's own.
  const double r = std::clamp((t - 0.08) / 0.6, 0.0, 1.0);
  cr->set_line_width(2);
  cr->begin_new_path();
  cr->begin_new_sub_path();
  cr->arc(0, 0, (96 + 52 * r) / 2, 0, 2 * M_PI);
  vsRgb(cr, accent, (1 - r) * 0.6 * a);
  cr->stroke();
  cr->begin_new_sub_path();
  cr->arc(0, 0, 48, 0, 2 * M_PI);
  vsRgb(cr, accent, 0.16 * a);
  cr->fill_preserve();
  vsRgb(cr, accent, a);
  cr->stroke();
  if (practice) {  // a graduation cap
    vsRgb(cr, 0xFFFFFF, a);
    cr->move_to(-22, -4);
    cr->line_to(0, -14);
    cr->line_to(22, -4);
    cr->line_to(0, 6);
    cr->close_path();
    cr->fill();
    cr->rectangle(-12, 0, 24, 10);
    cr->fill();
  } else {
    vsText(cr, "VS", 0, 0, 34, 900, 0xFFFFFF, a, true);
  }
  vsText(cr, practice ? "练习开始" : "开始对战", 4, 90, 40, 900, 0xFFFFFF, a, false, 8);
  const std::string sub = practice ? "独自练习，随时迎战真人" : s.myNickName + "  VS  " + s.opponentNickName;
  vsText(cr, sub, 0, 140, 16, 700, 0xE0F2FE, a);
  cr->restore();
}

// With a count of 0 or less the button turns grey and loses its halo, but the badge still shows
// the number. The scale applies to the disc, the icon and the badge alike.
void paintPropButton(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, bool mine, int count, double scale) {
  const bool usable = count > 0;
  cr->save();
  cr->translate(w / 2, h / 2);
  cr->scale(scale, scale);
  if (usable) {
    cr->begin_new_sub_path();
    cr->arc(0, 0, 26, 0, 2 * M_PI);
    vsRgb(cr, mine ? 0xEF4444 : 0x10B981, 0.3);
    cr->fill();
  }
  cr->begin_new_sub_path();
  cr->arc(0, 0, 22, 0, 2 * M_PI);
  vsRgb(cr, usable ? (mine ? 0xDC2626 : 0x059669) : 0x334155);
  cr->fill();
  if (mine) {
    cr->save();
    // The rocket's points lie along +x, and with y growing downwards a negative angle turns the
    // nose up.
    cr->rotate(-M_PI / 4);
    cr->scale(1.1, 1.1);
    cr->translate(-2, 0);
    // The rocket drawn as the scene draws it, nose up-right.
    cr->move_to(-10, -3.2);
    cr->line_to(6, -3.2);
    cr->curve_to(11, -2.2, 15.5, 0, 15.5, 0);
    cr->curve_to(11, 2.2, 6, 3.2, 6, 3.2);
    cr->line_to(-10, 3.2);
    cr->close_path();
    vsRgb(cr, usable ? 0xF8FAFC : 0x94A3B8);
    cr->fill();
    // The two fins are left open, as fill closes each sub-path by itself.
    cr->move_to(-7.5, -2.5);
    cr->line_to(-11.5, -7.5);
    cr->line_to(-3.5, -2.5);
    cr->move_to(-7.5, 2.5);
    cr->line_to(-11.5, 7.5);
    cr->line_to(-3.5, 2.5);
    vsRgb(cr, usable ? 0xFBBF24 : 0x64748B);
    cr->fill();
    cr->restore();
  } else {
    cr->save();
    cr->translate(-13, -13);
    paintStarfishIcon(cr, 26, 26, usable ? 0xFF6EE7B7 : 0xFF64748B);
    cr->restore();
  }
  cr->begin_new_sub_path();
  cr->arc(16, -16, 9, 0, 2 * M_PI);
  vsRgb(cr, usable ? (mine ? 0xEF4444 : 0x10B981) : 0x475569);
  cr->fill();
  vsText(cr, std::to_string(count), 16, -16, 11, 900, 0xFFFFFF);
  cr->restore();
}

}  // namespace vokra
