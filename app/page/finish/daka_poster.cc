/*
 * Paints a fixed-size poster with Cairo in one of four themes, for the screen or for a PNG file.
 * The widget and the PNG writer both scale a context and hand it to paintDakaPoster, which works
 * in poster units and draws the background, top bar and footer before the hero of the chosen
 * theme. A hero draws downwards from a given y and returns the height it took, so it can be run
 * once just to be measured and then again in its final place. Colours, calendar words and the QR
 * code come from separate functions, and another clears day-old poster files from the temp
 * directory.
 */
#include "app/page/finish/daka_poster.h"

#include <glib.h>
#include <qrencode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>

#include "app/api/config.h"
#include "app/util/text.h"
#include "app/widget/cairo_text.h"

namespace vokra {

namespace {

using Align = CairoTextStyle::Align;
constexpr double kTau = 2 * std::numbers::pi;
const Color kPosterWhite{0xFFFFFFFF};

// Fields not named here keep their defaults, so callers that need a line height, a wrap width or
// letter spacing set them on the returned style.
CairoTextStyle ps(double size, int weight, Color color, Align align = Align::left) {
  return {.size = size, .weight = weight, .color = color, .align = align};
}

// cairo_fill consumes the path, so nothing is left behind for the next shape to join.
void posterFillRounded(cairo_t* cr, double x, double y, double w, double h, double r, Color c) {
  cairoRoundedRect(cr, x, y, w, h, r);
  setCairoColor(cr, c);
  cairo_fill(cr);
}

// Cairo centres a stroke on its path, so the path is inset by half the width to keep the border
// inside the box. With width 1 the path starts at x + 0.5 and the line covers x to x + 1.
void posterStrokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, Color c, double width) {
  cairoRoundedRect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
  setCairoColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// A soft shadow: a few widening translucent rounded rectangles.
void posterShadow(cairo_t* cr, double x, double y, double w, double h, double r, Color c, double blur, double dy) {
  // Each layer carries a quarter of the opacity. They overlap most near the box, so the shadow is
  // densest there and fades outwards. A blur of 16 gives margins of 8, 6, 4 and 2, so the shadow
  // reaches half the blur past the box, shifted down by dy.
  const int steps = 4;
  for (int i = steps; i >= 1; --i) {
    const double g = blur * i / steps / 2;
    posterFillRounded(cr, x - g, y - g + dy, w + 2 * g, h + 2 * g, r + g, c.withOpacity(c.opacity() / steps));
  }
}

// Cairo takes colour channels from 0 to 1, hence the division by 255; the opacity is already a
// fraction.
void addStop(cairo_pattern_t* p, double at, Color c) {
  cairo_pattern_add_color_stop_rgba(p, at, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// The logo fits a square of side s. The radius stops 1 short of the edge to leave room for the
// outer half of the 1.6 outline, which is 0.8. At s = 18 the radius is 8, and the white highlight
// sits 2.8 up and left of the centre.
void bubbleLogo(cairo_t* cr, double x, double y, double s, Color color) {
  const double cx = x + s / 2, cy = y + s / 2, r = s / 2 - 1;
  cairo_arc(cr, cx, cy, r, 0, kTau);
  setCairoColor(cr, color, 0.25);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r, 0, kTau);
  setCairoColor(cr, color);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
  cairo_arc(cr, cx - 0.35 * r, cy - 0.35 * r, 0.22 * r, 0, kTau);
  setCairoColor(cr, kPosterWhite, 0.9);
  cairo_fill(cr);
}

// Draws a solid ring just inside diameter s and a dashed ring further in. The 36 dashes start 10
// degrees apart and span 5.5 degrees, so they close the circle with gaps of 4.5 degrees. Changing
// the count means changing the step with it.
void medalBadge(cairo_t* cr, double cx, double cy, double s) {
  const Color amber{0xFFF59E0B};
  cairo_arc(cr, cx, cy, s / 2 - 1, 0, kTau);
  setCairoColor(cr, amber, 0.7);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  setCairoColor(cr, amber, 0.4);
  cairo_set_line_width(cr, 1.2);
  for (int i = 0; i < 36; ++i) {
    const double start = i * 0.17453292519943295;
    // Without a new sub-path, cairo_arc would join the end of the previous dash to the start of
    // this one with a straight line, closing the gaps.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, s / 2 - 5.5, start, start + 0.09599310885968813);
  }
  // The loop only gathers the arcs; this single stroke paints all 36.
  cairo_stroke(cr);
}

// Draws the hero at y (or only measures it when `draw` is false) and gives its height.
using PosterHero = std::function<double(cairo_t*, double x, double y, double w)>;

// Draws three value-over-caption cells of equal width and returns the panel's fixed height of 46,
// which movieHero adds to its own. Text is placed at the middle of a cell, and the dividers stand
// on the left edges of the second and third cells only.
double miniStats(cairo_t* cr, double x, double y, double w, const std::array<std::pair<std::string, std::string>, 3>& items,
                 Color valueColor) {
  const double h = 46;
  posterFillRounded(cr, x, y, w, h, 10, kPosterWhite.withOpacity(0.06));
  const double cell = w / 3;
  for (int i = 0; i < 3; ++i) {
    const double cx = x + cell * i + cell / 2;
    drawCairoText(cr, items[i].first, cx, y + 7, ps(14.5, 700, valueColor, Align::center));
    drawCairoText(cr, items[i].second, cx, y + 27, ps(9, 400, kPosterWhite.withOpacity(0.6), Align::center));
    if (i > 0) {
      cairo_rectangle(cr, x + cell * i - 0.5, y + (h - 18) / 2, 1, 18);
      setCairoColor(cr, kPosterWhite, 0.12);
      cairo_fill(cr);
    }
  }
  return h;
}

// Lays out a picture card of height 195 with the stats panel 12 below it. The returned height is
// 195 + 12 + 46 = 253 however the quote wraps, because the text grows upwards inside the card.
double movieHero(cairo_t* cr, const PosterData& d, double x, double y, double w) {
  const double h = 195;
  posterShadow(cr, x, y, w, h, 14, Color(0x55000000), 16, 6);
  cairo_pattern_t* g = cairo_pattern_create_linear(x, y, x + w, y + h);
  addStop(g, 0, Color(0xFF1E3A8A));
  addStop(g, 0.5, Color(0xFF0284C7));
  addStop(g, 1, Color(0xFFD97706));
  cairoRoundedRect(cr, x, y, w, h, 14);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  posterStrokeRounded(cr, x, y, w, h, 14, kPosterWhite.withOpacity(0.12), 1);
  const std::string chip = "🌅 DAWN · 晨光微熹";
  const auto chipSize = measureCairoText(cr, chip, ps(9.5, 500, Color(0xFFBAE6FD)));
  // The pill is the measured text plus 8 on either side and 3 above and below, which is why the
  // text goes at x + 20 and y + 15. A radius of half the height makes the ends round.
  posterFillRounded(cr, x + 12, y + 12, chipSize.width + 16, chipSize.height + 6, (chipSize.height + 6) / 2,
                    Color(0x59000000));
  drawCairoText(cr, chip, x + 20, y + 15, ps(9.5, 500, Color(0xFFBAE6FD)));
  CairoTextStyle quote = ps(12.5, 600, kPosterWhite);
  quote.lineHeight = 1.35;
  quote.maxWidth = w - 24;
  CairoTextStyle under = ps(10, 400, kPosterWhite.withOpacity(0.85));
  under.maxWidth = w - 24;
  const std::string q = "“Every word you speak brings the world a step closer.”";
  const std::string u = "大声开口读出的每个词，都在悄悄改变你。";
  const double uh = measureCairoText(cr, u, under).height;
  const double qh = measureCairoText(cr, q, quote).height;
  // The two texts are stacked from the bottom edge, so both heights must be known before either is
  // drawn. If the lower one is 13 high and the quote 34, they start at y + 170 and y + 132, with a
  // gap of 4 between them.
  drawCairoText(cr, u, x + 12, y + h - 12 - uh, under);
  drawCairoText(cr, q, x + 12, y + h - 12 - uh - 4 - qh, quote);
  const double statsH =
      miniStats(cr, x, y + h + 12, w,
                {{{std::to_string(d.streakDays) + " 天", "连续自律"},
                  {std::to_string(d.wordsPerDay) + " 词", "今日开口"},
                  {std::to_string(d.dakaRatioPercent) + "%", "记牢比例"}}},
                Color(0xFF38BDF8));
  return h + 12 + statsH;
}

// Stacks a medal disc, a caption and three cards, and returns the distance from y to the bottom of
// the cards. The glow reaches 16.4 beyond the disc, so it spills above y and behind the caption
// without counting towards that height.
double medalHero(cairo_t* cr, const PosterData& d, double x, double y, double w) {
  const double disc = 125, cx = x + w / 2, cy = y + disc / 2;
  // Six discs with radii from 78.9 down to 66.9 overlap at 5% opacity, so the amber thickens
  // towards the medal. The dark disc is painted afterwards and covers their middle.
  for (int i = 6; i >= 1; --i) {  // amber glow
    cairo_arc(cr, cx, cy, disc / 2 + 2 + i * 2.4, 0, kTau);
    setCairoColor(cr, Color(0xFFF59E0B), 0.3 / 6);
    cairo_fill(cr);
  }
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, disc / 2);
  addStop(g, 0, Color(0xFF312E81));
  addStop(g, 0.6, Color(0xFF1E1B4B));
  addStop(g, 1, Color(0xFF0F172A));
  cairo_arc(cr, cx, cy, disc / 2, 0, kTau);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  medalBadge(cr, cx, cy, disc);
  CairoTextStyle days = ps(36, 900, Color(0xFFFDE68A), Align::center);
  days.lineHeight = 1.0;
  CairoTextStyle streak = ps(8.5, 700, Color(0xFFFCD34D), Align::center);
  streak.letterSpacing = 1.2;
  const auto fire = measureCairoText(cr, "🔥", ps(16, 400, kPosterWhite));
  const auto number = measureCairoText(cr, std::to_string(d.streakDays), days);
  const auto label = measureCairoText(cr, "DAYS STREAK", streak);
  // Centres the flame, the number, a gap of 2 and the label as one block on the disc. With heights
  // of 20, 36 and 11 the block is 69 high and starts 34.5 above the centre.
  double ty = cy - (fire.height + number.height + 2 + label.height) / 2;
  drawCairoText(cr, "🔥", cx, ty, ps(16, 400, kPosterWhite, Align::center));
  ty += fire.height;
  drawCairoText(cr, std::to_string(d.streakDays), cx, ty, days);
  ty += number.height + 2;
  drawCairoText(cr, "DAYS STREAK", cx, ty, streak);
  double yy = y + disc + 10;
  yy += drawCairoText(cr, "✨ 连续自律打卡 · 达成新里程碑", cx, yy, ps(11, 400, Color(0xFFFDE68A), Align::center)).height;
  yy += 12;
  // Three cards and two gaps of 6 fill the width exactly. At w = 228 a card is 72 wide and they
  // start at 0, 78 and 156.
  const double cw = (w - 12) / 3, ch = 44;
  const std::array<std::pair<std::string, std::string>, 3> cards{{{std::to_string(d.wordsPerDay) + " 词", "今日开口"},
                                                                  {std::to_string(d.dakaRatioPercent) + "%", "牢固度"},
                                                                  {text::formatNumber(d.masteredWords), "累计掌握"}}};
  for (int i = 0; i < 3; ++i) {
    const double cardX = x + i * (cw + 6), mid = cardX + cw / 2;
    posterFillRounded(cr, cardX, yy, cw, ch, 8, kPosterWhite.withOpacity(0.07));
    drawCairoText(cr, cards[i].first, mid, yy + 6, ps(13.5, 700, Color(0xFFFBBF24), Align::center));
    drawCairoText(cr, cards[i].second, mid, yy + 26, ps(9, 400, kPosterWhite.withOpacity(0.6), Align::center));
  }
  return yy + ch - y;
}

// Draws a calendar page whose height depends on its measured text. The page goes down before the
// text that lies on it, so everything that sets the height is measured first.
double calendarHero(cairo_t* cr, const PosterData& d, const std::tm& today, double x, double y, double w) {
  const PosterCalendarTexts t = posterCalendarTexts(today);
  const Color gold{0xFFFCD34D};
  const double pad = 14, inner = w - 2 * pad;
  CairoTextStyle quote = ps(11.5, 400, Color(0xFFF1F5F9));
  quote.lineHeight = 1.45;
  quote.maxWidth = inner;
  const std::string quoteText = "“每天大声开口读 10 分钟，不知不觉就走到了很远的地方。”";
  const auto day = measureCairoText(cr, t.day, ps(32, 900, Color(0xFFF8FAFC)));
  const double quoteH = measureCairoText(cr, quoteText, quote).height;
  const double rowH = measureCairoText(cr, "今日", ps(10.5, 400, kPosterWhite)).height;
  // This sum mirrors the yy steps below: the day row, 10, the 1-unit rule, 10, the quote, 14 and
  // the last row, between two pads. A change to a gap there has to be made here too, or the
  // background and the returned height no longer fit the content.
  const double h = pad + day.height + 10 + 1 + 10 + quoteH + 14 + rowH + pad;
  posterShadow(cr, x, y, w, h, 14, Color(0x55000000), 16, 6);
  posterFillRounded(cr, x, y, w, h, 14, Color(0xFF1E293B));
  posterStrokeRounded(cr, x, y, w, h, 14, kPosterWhite.withOpacity(0.08), 1);
  double yy = y + pad;
  drawCairoText(cr, t.day, x + pad, yy, ps(32, 900, Color(0xFFF8FAFC)));
  const CairoTextStyle monthStyle = ps(10.5, 600, gold.withOpacity(0.9));
  const auto month = measureCairoText(cr, t.month + " · " + t.weekday, monthStyle);
  // Offsetting by the difference of the baselines sets the small month text on the same line as
  // the large day number. With baselines at 30 and 10 it moves down by 20.
  drawCairoText(cr, t.month + " · " + t.weekday, x + pad + day.width + 6, yy + day.baseline - month.baseline, monthStyle);
  const std::string chip = "第 " + std::to_string(d.streakDays) + " 天";
  const auto chipSize = measureCairoText(cr, chip, ps(10, 400, gold));
  const double chipW = chipSize.width + 12, chipH = chipSize.height + 4, chipX = x + w - pad - chipW;
  const double chipY = yy + (day.height - chipH) / 2;
  posterFillRounded(cr, chipX, chipY, chipW, chipH, 4, gold.withOpacity(0.15));
  posterStrokeRounded(cr, chipX, chipY, chipW, chipH, 4, gold.withOpacity(0.3), 1);
  drawCairoText(cr, chip, chipX + 6, chipY + 2, ps(10, 400, gold));
  yy += day.height + 10;
  cairo_rectangle(cr, x + pad, yy, inner, 1);
  setCairoColor(cr, kPosterWhite, 0.08);
  cairo_fill(cr);
  yy += 11;
  drawCairoText(cr, quoteText, x + pad, yy, quote);
  yy += quoteH + 14;
  drawCairoText(cr, "今日开口：" + std::to_string(d.wordsPerDay) + " 词", x + pad, yy,
                ps(10.5, 400, kPosterWhite.withOpacity(0.8)));
  drawCairoText(cr, "累计掌握：" + text::formatNumber(d.masteredWords) + " 词", x + w - pad, yy,
                ps(10.5, 600, gold, Align::right));

  // The red seal over the bottom-right corner.
  const Color red{0xFFEF4444};
  // Moving the origin to the seal's centre lets its rings and text be drawn around 0, 0 and tilted
  // together, about 15 degrees anticlockwise. The halo has a radius of up to 30 and so reaches 18
  // past the card's right edge and 22 below it; the returned height leaves that out.
  cairo_save(cr);
  cairo_translate(cr, x + w - 12, y + h - 8);  // half over the corner, clear of most of the last line
  cairo_rotate(cr, -0.26);
  for (int i = 3; i >= 1; --i) {
    cairo_arc(cr, 0, 0, 24 + i * 2, 0, kTau);
    setCairoColor(cr, red, 0.06);
    cairo_fill(cr);
  }
  // Taking off half of the 1.8 line width puts the outer edge of the ring at exactly 24.
  cairo_arc(cr, 0, 0, 24 - 0.9, 0, kTau);
  setCairoColor(cr, red, 0.12);
  // Keeps the path, so the stroke below outlines the same circle.
  cairo_fill_preserve(cr);
  setCairoColor(cr, red);
  cairo_set_line_width(cr, 1.8);
  cairo_stroke(cr);
  cairo_arc(cr, 0, 0, 19.5, 0, kTau);
  setCairoColor(cr, red, 0.5);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  CairoTextStyle top = ps(9, 900, red, Align::center);
  top.letterSpacing = 0.5;
  const auto a = measureCairoText(cr, "已开口", top);
  const auto b = measureCairoText(cr, "PASSED", ps(6.5, 700, red));
  drawCairoText(cr, "已开口", 0, -(a.height + b.height) / 2, top);
  drawCairoText(cr, "PASSED", 0, -(a.height + b.height) / 2 + a.height, ps(6.5, 700, red, Align::center));
  cairo_restore(cr);
  return h;
}

// Draws eight bars, two captions and a stats panel, and returns the height down to the panel's
// bottom edge.
double soundWaveHero(cairo_t* cr, const PosterData& d, double x, double y, double w) {
  constexpr std::array<double, 8> kBars{22, 38, 52, 32, 48, 58, 40, 26};
  const double rowW = kBars.size() * 10, maxH = 58, cx = x + w / 2;
  // Bars are 5 wide on a pitch of 10. Starting half a gap, 2.5, into the 80-unit row centres them:
  // the first begins at cx - 37.5 and the last ends at cx + 37.5.
  double bx = cx - rowW / 2 + 2.5;
  for (double bh : kBars) {
    // Bars are centred vertically in a band of 58, the height of the tallest. The 22-high bar
    // starts 18 down and the 58-high one at y, so maxH has to follow the largest entry in kBars.
    const double by = y + (maxH - bh) / 2;
    posterFillRounded(cr, bx - 1.5, by - 1.5, 8, bh + 3, 4, Color(0x2610B981));  // glow
    cairo_pattern_t* g = cairo_pattern_create_linear(0, by, 0, by + bh);
    addStop(g, 0, Color(0xFF6EE7B7));
    addStop(g, 1, Color(0xFF059669));
    cairoRoundedRect(cr, bx, by, 5, bh, 2.5);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    bx += 10;
  }
  double yy = y + maxH + 10;
  yy += drawCairoText(cr, "🔊 发音主动记忆", cx, yy, ps(13, 700, Color(0xFF6EE7B7), Align::center)).height + 2;
  yy += drawCairoText(cr, "开口发声 · 调动多感官牢固记忆", cx, yy,
                      ps(9.5, 400, Color(0xFFA7F3D0).withOpacity(0.8), Align::center))
            .height;
  yy += 14;
  // Only the heights of these samples are used. Both columns of the panel share them, which keeps
  // their labels and values on common lines.
  const auto label = measureCairoText(cr, "连续打卡", ps(10, 400, kPosterWhite));
  const auto value = measureCairoText(cr, "0", ps(18, 800, kPosterWhite));
  const double ch = 10 + label.height + value.height + 10;
  posterFillRounded(cr, x, yy, w, ch, 12, kPosterWhite.withOpacity(0.05));
  posterStrokeRounded(cr, x, yy, w, ch, 12, Color(0xFF34D399).withOpacity(0.2), 1);
  drawCairoText(cr, "连续打卡", x + 14, yy + 10, ps(10, 400, kPosterWhite.withOpacity(0.6)));
  drawCairoText(cr, std::to_string(d.streakDays) + " 天", x + 14, yy + 10 + label.height, ps(18, 800, Color(0xFF6EE7B7)));
  drawCairoText(cr, "牢固度", x + w - 14, yy + 10, ps(10, 400, kPosterWhite.withOpacity(0.6), Align::right));
  drawCairoText(cr, std::to_string(d.dakaRatioPercent) + "%", x + w - 14, yy + 10 + label.height,
                ps(18, 800, Color(0xFF34D399), Align::right));
  return yy + ch - y;
}

// The head is a circle. The shoulders are the upper half of a larger one, since angles from pi to
// two pi run over the top when y points down. At s = 12 the head ends at 6.48 and the shoulders
// begin at 7.2, which leaves a thin gap between them.
void personIcon(cairo_t* cr, double x, double y, double s, Color c) {
  setCairoColor(cr, c);
  cairo_arc(cr, x + s / 2, y + s * 0.32, s * 0.22, 0, kTau);
  cairo_fill(cr);
  cairo_arc(cr, x + s / 2, y + s * 1.02, s * 0.42, std::numbers::pi, kTau);
  cairo_fill(cr);
}

}  // namespace

// The theme's numeric value is the row index, with no bounds check, so the rows must stay in the
// enum's order and a new theme needs its own row. The table is static, so the returned reference
// stays valid after the call.
const PosterThemeConfig& posterThemeConfig(PosterThemeType theme) {
  static const std::array<PosterThemeConfig, 4> kConfigs{{
      {"电影画报 · 晨曦", Color(0xFF0F172A), Color(0xFF030712), Color(0xFF38BDF8)},
      {"自律成就 · 勋章", Color(0xFF1E1B4B), Color(0xFF05050A), Color(0xFFFBBF24)},
      {"极简日历 · 手账", Color(0xFF1E293B), Color(0xFF0F172A), Color(0xFFFCD34D)},
      {"声波能量 · 科技", Color(0xFF064E3B), Color(0xFF021512), Color(0xFF34D399)},
  }};
  return kConfigs[static_cast<std::size_t>(theme)];
}

// tm_mon counts from 0 and tm_wday from 0 for Sunday, so both index the tables directly, and the
// clamps keep odd values inside them. Day 5, month 2, weekday 0 gives "05", "MAR" and "周日".
PosterCalendarTexts posterCalendarTexts(const std::tm& localDate) {
  static constexpr std::array<const char*, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static constexpr std::array<const char*, 7> kWeekdays{"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
  char day[8];
  std::snprintf(day, sizeof day, "%02d", localDate.tm_mday);
  return {day, kMonths[std::clamp(localDate.tm_mon, 0, 11)], kWeekdays[std::clamp(localDate.tm_wday, 0, 6)]};
}

// Paints in poster units from 0, 0, so callers set position and scale on the context beforehand.
// The outer save and restore pair hands the context back without the clip set here. The top bar
// and footer come first because they fix the space left for the hero.
void paintDakaPoster(cairo_t* cr, const PosterData& data, PosterThemeType theme, const std::tm& today,
                     const std::string& qrText) {
  const PosterThemeConfig& cfg = posterThemeConfig(theme);
  const double W = kPosterWidth, H = kPosterHeight, sx = 16, top = 14, inner = W - 2 * sx;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, W, H);
  cairo_clip(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
  addStop(g, 0, cfg.startColor);
  addStop(g, 1, cfg.endColor);
  cairo_rectangle(cr, 0, 0, W, H);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);

  // Top bar.
  bubbleLogo(cr, sx, top, 18, cfg.accentColor);
  const auto brand = measureCairoText(cr, "嘟嘟单词", ps(13.5, 700, cfg.accentColor));
  drawCairoText(cr, "嘟嘟单词", sx + 24, top + 9 - brand.height / 2, ps(13.5, 700, cfg.accentColor));
  const auto date = measureCairoText(cr, data.dateText, ps(10, 400, kPosterWhite));
  drawCairoText(cr, data.dateText, W - sx, top + 9 - date.height / 2,
                ps(10, 400, kPosterWhite.withOpacity(0.6), Align::right));
  // The hero area starts below the taller of the 18-unit logo and the brand text.
  const double heroTop = top + std::max(18.0, brand.height);

  // Footer, from the bottom up.
  const double tile = 32, footerTop = H - top - tile, lineY = footerTop - 8;
  cairo_rectangle(cr, sx, lineY - 0.5, inner, 0.5);
  setCairoColor(cr, kPosterWhite, 0.1);
  cairo_fill(cr);
  const double tileX = W - sx - tile;
  posterShadow(cr, tileX, footerTop, tile, tile, 4, Color(0x40000000), 4, 1);
  posterFillRounded(cr, tileX, footerTop, tile, tile, 4, kPosterWhite);
  // A 28-unit code in the 32-unit tile leaves a white margin of 2 on every side.
  paintPosterQrCode(cr, tileX + 2, footerTop + 2, 28, qrText, Color(0xFF0F172A));
  const auto scan = measureCairoText(cr, "扫码体验", ps(9, 400, kPosterWhite));
  const double textRight = tileX - 6, textTop = footerTop + (tile - 2 * scan.height) / 2;
  drawCairoText(cr, "扫码体验", textRight, textTop, ps(9, 400, kPosterWhite.withOpacity(0.8), Align::right));
  drawCairoText(cr, "嘟嘟单词", textRight, textTop + scan.height, ps(9, 600, cfg.accentColor, Align::right));
  const auto name = measureCairoText(cr, data.name, ps(11.5, 600, cfg.accentColor));
  const auto slogan = measureCairoText(cr, "发音主动记忆 · 记得更牢", ps(9, 400, kPosterWhite));
  const double leftTop = footerTop + (tile - name.height - 2 - slogan.height) / 2;
  personIcon(cr, sx, leftTop + (name.height - 12) / 2, 12, cfg.accentColor);
  // The clip applies to the name alone and is lifted before the slogan is drawn. Its right edge
  // stops 60 short of the caption's right end.
  cairo_save(cr);
  cairo_rectangle(cr, sx, footerTop - 4, textRight - sx - 60, tile + 8);  // a long name runs under the code's caption
  cairo_clip(cr);
  drawCairoText(cr, data.name, sx + 15, leftTop, ps(11.5, 600, cfg.accentColor));
  cairo_restore(cr);
  drawCairoText(cr, "发音主动记忆 · 记得更牢", sx, leftTop + name.height + 2, ps(9, 400, kPosterWhite.withOpacity(0.5)));

  // Hero, centred in what remains: measured first on an empty clip, then drawn.
  const auto hero = [&](double y) {
    switch (theme) {
      case PosterThemeType::movieCard: return movieHero(cr, data, sx, y, inner);
      case PosterThemeType::streakMedal: return medalHero(cr, data, sx, y, inner);
      case PosterThemeType::dailyCalendar: return calendarHero(cr, data, today, sx, y, inner);
      case PosterThemeType::soundWave: return soundWaveHero(cr, data, sx, y, inner);
    }
    return 0.0;
  };
  // A clip can only shrink, so the empty one has to be undone by the restore before the real
  // drawing.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
  const double heroH = hero(0);
  cairo_restore(cr);
  // With heroTop 32, lineY 400 and a hero 253 high, 115 is left over and the hero starts at 89.5.
  // One taller than the space starts at heroTop instead of sliding up over the top bar.
  hero(heroTop + std::max(0.0, (lineY - heroTop - heroH) / 2));
  cairo_restore(cr);
}

// Fills a square of the given side with the code for the text and adds no margin, so the caller
// must provide a light border. If encoding fails nothing is drawn and the tile stays blank.
void paintPosterQrCode(cairo_t* cr, double x, double y, double side, const std::string& text, Color ink) {
  // Version 0 lets the library pick the smallest symbol that holds the text, and level L spends
  // the least on error correction, which keeps the modules larger. The smart pointer frees the
  // result on both ways out.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1),
                                                   QRcode_free);
  if (!code) return;
  const int n = code->width;
  // A module is usually a fraction of a unit: 25 modules across 28 units are 1.12 each. The
  // squares are collected into one path and filled once, because separate antialiased fills could
  // leave faint seams between neighbours.
  const double m = side / n;
  setCairoColor(cr, ink);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      if (code->data[r * n + c] & 1) cairo_rectangle(cr, x + c * m, y + r * m, m, m);
  cairo_fill(cr);
}

// Deletes .png files directly in the temp directory whose names start with the prefix and that
// were last written over 24 hours ago. The prefix must be specific to posters, since an empty one
// would match any .png there.
void removeOldPosterFiles(const std::string& prefix) {
  namespace fs = std::filesystem;
  // With an error code, a directory that cannot be opened gives an end iterator instead of an
  // exception, and the loop does not run.
  std::error_code ec;
  const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::directory_iterator(g_get_tmp_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".png") continue;
    std::error_code timeError;
    // A failed time query returns the earliest possible time, which would pass as old, so the
    // error is checked after the comparison and before the removal. A failed removal is ignored
    // and the loop goes on.
    if (entry.last_write_time(timeError) < dayAgo && !timeError) fs::remove(entry.path(), timeError);
  }
}

// Gives the date in the local time zone. localtime_r fills the caller's struct rather than a
// shared static one.
std::tm posterToday() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return today;
}

// Renders the poster into an image of scale times its size, so a scale of 3 gives three times the
// pixels each way. The drawing is vector work, so it stays sharp. The corners remain square here,
// as the rounded clip belongs to the widget.
bool writeDakaPosterPng(const std::string& path, const PosterData& data, PosterThemeType theme, double scale,
                        const std::tm& today, const std::string& qrText) {
  const int w = static_cast<int>(std::lround(kPosterWidth * scale)), h = static_cast<int>(std::lround(kPosterHeight * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  paintDakaPoster(cr, data, theme, today, qrText);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Cairo reports a surface it could not create through its status and not as null, so that
  // failure ends up here as false, just like a path that cannot be written.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// The poster's own size is requested as the minimum; a larger allocation scales the drawing up in
// on_draw.
DakaPosterWidget::DakaPosterWidget(PosterData data, PosterThemeType theme) : _data(std::move(data)), _theme(theme) {
  set_size_request(static_cast<int>(kPosterWidth), static_cast<int>(kPosterHeight));
}

// The factor multiplies the fitted size, so 1 fills the allocation as far as the proportions
// allow. It only queues a redraw and leaves the requested size alone.
void DakaPosterWidget::setDisplayScale(double scale) {
  _displayScale = scale;
  queue_draw();
}

// Fits the poster into the allocation by the tighter side and centres it. The date and the link
// are fetched at each draw, so a redraw after midnight shows the new day.
bool DakaPosterWidget::on_draw(const Cairo::RefPtr<Cairo::Context>& crm) {
  cairo_t* cr = crm->cobj();
  const double w = get_allocated_width(), h = get_allocated_height();
  const double k = std::min(w / kPosterWidth, h / kPosterHeight) * _displayScale;
  cairo_save(cr);
  // When the display scale makes the poster larger than the allocation these offsets turn
  // negative, and it overflows equally on opposite sides.
  cairo_translate(cr, (w - kPosterWidth * k) / 2, (h - kPosterHeight * k) / 2);
  cairo_scale(cr, k, k);
  cairoRoundedRect(cr, 0, 0, kPosterWidth, kPosterHeight, 16);
  cairo_clip(cr);
  paintDakaPoster(cr, _data, _theme, posterToday(), Config::appDownloadUrl());
  cairo_restore(cr);
  // Returning true tells GTK that drawing is done, so no further handlers run for it.
  return true;
}

}  // namespace vokra
