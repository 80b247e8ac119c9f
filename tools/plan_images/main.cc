// Draws the pictures of today's plan: the 18 wallpapers (portrait JPEG) and the four moods of the
// guardian pet (PNG with transparency); the guardian pet's layers and faces (guardian_gel.cc); the
// bridge guard's sprites and background (bridge_guard.cc); and
// the app's logo (PNG), a round mark in the theme's green. Usage: vokra_plan_images <assets dir>.
// Deterministic: the same build draws the same pictures.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bridge_guard.h"
#include "guardian_gel.h"
#include "jpeg_file.h"

namespace {

// The wallpapers and scenes share this canvas. Several painters use plain pixel positions, such as
// the sails and the ridge points, so a new size would need those changed too.
constexpr int kW = 720;
constexpr int kH = 1280;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};
// Splits 0xRRGGBB into channels from 0 to 1: 0xFF8000 gives 1, about 0.502 and 0.
Rgb hex(std::uint32_t v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }
// The colour stays the context's source until something replaces it. The helpers below replace it
// as well, so a caller that goes on to stroke or fill by itself has to set its own again.
void source(cairo_t* cr, std::uint32_t v, double a = 1.0) {
  const auto c = hex(v);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

// Paints the whole canvas with opaque colours, so it has to be a painter's first call. The first
// number of a stop is its share of the height: 0.6 lies at y = 768.
void vertical(cairo_t* cr, std::vector<std::pair<double, std::uint32_t>> stops) {
  auto* p = cairo_pattern_create_linear(0, 0, 0, kH);
  for (auto [o, v] : stops) {
    const auto c = hex(v);
    cairo_pattern_add_color_stop_rgb(p, o, c.r, c.g, c.b);
  }
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

// A soft round light. Both stops have the same colour and differ in opacity alone, and the
// gradient ends at the arc's radius, so there is no edge. Overlapping glows build up to stronger
// patches.
void glow(cairo_t* cr, double x, double y, double r, std::uint32_t v, double a) {
  auto* p = cairo_pattern_create_radial(x, y, 0, x, y, r);
  const auto c = hex(v);
  cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, a);
  cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
  cairo_set_source(cr, p);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// The path must be empty on entry, because cairo_arc draws a line from an existing current point
// to the start of the arc.
void circle(cairo_t* cr, double x, double y, double r, std::uint32_t v, double a = 1.0) {
  source(cr, v, a);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
  cairo_fill(cr);
}

// A band of hills: a wave along y with the given amplitude, filled down to the bottom.
void hills(cairo_t* cr, double y, double amp, double waves, double phase, std::uint32_t v, double a = 1.0) {
  source(cr, v, a);
  cairo_move_to(cr, 0, kH);
  // Steps of 8 land exactly on x = 720, so the band ends flush with the right edge. The second
  // sine has a pace of its own and breaks the regular wave. The ridge stays within 1.4 × amp of y,
  // so y = 998.4 with amp 30 gives 956.4 to 1040.4.
  for (int x = 0; x <= kW; x += 8)
    cairo_line_to(cr, x, y + amp * std::sin(phase + x * waves * 2 * kPi / kW) + amp * 0.4 * std::sin(x * 0.021 + phase));
  cairo_line_to(cr, kW, kH);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The list needs at least one point, since points[0] is read unconditionally; the last point is
// joined to the first.
void polygon(cairo_t* cr, std::vector<std::pair<double, double>> points, std::uint32_t v) {
  source(cr, v);
  cairo_move_to(cr, points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The outline enters and leaves at base on the two edges. The tops go from left to right and may
// be summits or dips; an empty list leaves a flat band below base.
void peaks(cairo_t* cr, double base, std::vector<std::pair<double, double>> tops, std::uint32_t v, double a = 1.0) {
  source(cr, v, a);
  cairo_move_to(cr, 0, kH);
  cairo_line_to(cr, 0, base);
  for (auto [x, y] : tops) cairo_line_to(cr, x, y);
  cairo_line_to(cr, kW, base);
  cairo_line_to(cr, kW, kH);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A star takes four random numbers, so changing n shifts whatever a painter draws from the same
// rng afterwards.
void stars(cairo_t* cr, std::mt19937& rng, int n, double maxY, std::uint32_t v) {
  std::uniform_real_distribution<double> x(0, kW), y(0, maxY), r(0.6, 2.4), a(0.3, 1.0);
  for (int i = 0; i < n; ++i) circle(cr, x(rng), y(rng), r(rng), v, a(rng));
}

// Everything scales with s around the head's centre: the ear tips are 1.0 s above it and the body
// ends 2.5 s below. With s = 90 and cy = 921.6 the cat spans y from 831.6 to 1146.6.
void cat(cairo_t* cr, double cx, double cy, double s, std::uint32_t body, std::uint32_t face) {
  source(cr, body);
  cairo_arc(cr, cx, cy + s * 1.3, s * 1.1, kPi, 2 * kPi);  // body
  cairo_rectangle(cr, cx - s * 1.1, cy + s * 1.3, s * 2.2, s * 1.2);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, s * 0.75, 0, 2 * kPi);  // head
  cairo_fill(cr);
  for (int side : {-1, 1}) {  // ears
    // Both base corners of an ear lie inside the head's radius of 0.75 s, so it joins the head
    // without a gap.
    cairo_move_to(cr, cx + side * s * 0.7, cy - s * 0.2);
    cairo_line_to(cr, cx + side * s * 0.55, cy - s * 1.0);
    cairo_line_to(cr, cx + side * s * 0.15, cy - s * 0.62);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  for (int side : {-1, 1}) circle(cr, cx + side * s * 0.28, cy - s * 0.05, s * 0.09, face);
  source(cr, face);
  cairo_set_line_width(cr, s * 0.04);
  cairo_move_to(cr, cx - s * 0.1, cy + s * 0.22);
  cairo_curve_to(cr, cx - s * 0.05, cy + s * 0.3, cx + s * 0.05, cy + s * 0.3, cx + s * 0.1, cy + s * 0.22);
  cairo_stroke(cr);
}

void tree(cairo_t* cr, double x, double ground, double h, std::uint32_t trunk, std::uint32_t crown, double a = 1.0) {
  source(cr, trunk, a);
  // The trunk fills the lower 45 % of h, and the crown's circles overlap its top. The highest
  // circle reaches 1.02 h above the ground. With a below 1 the overlaps within the crown would
  // show as denser patches.
  cairo_rectangle(cr, x - h * 0.04, ground - h * 0.45, h * 0.08, h * 0.45);
  cairo_fill(cr);
  for (int i = 0; i < 4; ++i)
    circle(cr, x + (i - 1.5) * h * 0.12, ground - h * (0.55 + 0.1 * (i % 2)), h * 0.22, crown, a);
  circle(cr, x, ground - h * 0.78, h * 0.24, crown, a);
}

using Painter = std::function<void(cairo_t*, std::mt19937&)>;

struct Wallpaper {
  const char* file;
  Painter paint;
};

// The position in this list sets the picture's random seed in main. A new entry in the middle
// would change the random shapes of the ones after it, and of the walkman scenes too; one at the
// end changes the scenes alone.
std::vector<Wallpaper> wallpapers() {
  return {
      {"star_sand.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x0B1026}, {0.6, 0x1D2350}, {1, 0x3A2E4F}});
         stars(cr, rng, 260, kH * 0.7, 0xFFFFFF);
         glow(cr, 520, 260, 160, 0xFFE8B0, 0.25);
         hills(cr, kH * 0.78, 30, 1.2, 0.3, 0x4A3B55);
         hills(cr, kH * 0.86, 24, 1.7, 1.6, 0x2E2440);
       }},
      {"amber.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x2A1405}, {0.5, 0x5C2E0A}, {1, 0x1E0F04}});
         std::uniform_real_distribution<double> x(0, kW), y(0, kH), r(40, 160);
         for (int i = 0; i < 18; ++i) glow(cr, x(rng), y(rng), r(rng), 0xFFB02E, 0.35);
       }},
      {"kitty_blue.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x0E2A47}, {1, 0x16507A}});
         std::uniform_real_distribution<double> x(0, kW), y(0, kH * 0.8), r(6, 30);
         for (int i = 0; i < 40; ++i) {
           source(cr, 0xBFE6FF, 0.35);
           cairo_set_line_width(cr, 2);
           cairo_arc(cr, x(rng), y(rng), r(rng), 0, 2 * kPi);
           cairo_stroke(cr);
         }
         hills(cr, kH * 0.84, 14, 2, 0, 0x0A2038);
         cat(cr, kW * 0.5, kH * 0.72, 90, 0x081A2E, 0x7FD3FF);
       }},
      {"kitty_pink.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0xFFE4EE}, {1, 0xFFC2D6}});
         std::uniform_real_distribution<double> x(0, kW), y(0, kH * 0.7), r(10, 40);
         for (int i = 0; i < 24; ++i) circle(cr, x(rng), y(rng), r(rng), 0xFFFFFF, 0.5);
         cat(cr, kW * 0.5, kH * 0.74, 90, 0xFFFFFF, 0xE0668F);
       }},
      {"tree_green.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xE9F8E4}, {1, 0xBFE6B0}});
         hills(cr, kH * 0.8, 20, 1, 0.5, 0x9ED48C);
         tree(cr, kW * 0.5, kH * 0.82, 520, 0x7A5A3A, 0x5DB35A);
       }},
      {"halo.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0x140B2E}, {1, 0x2C0F4A}});
         for (int i = 0; i < 9; ++i) {
           // The rings grow fainter inward: opacity rises from 0.18 to 0.50 while the radius goes
           // from 60 to 364. The outermost one is just over the half width of 360, so the sides
           // cut it slightly.
           source(cr, i % 2 ? 0xB388FF : 0x7FDBFF, 0.18 + 0.04 * i);
           cairo_set_line_width(cr, 6);
           cairo_arc(cr, kW * 0.5, kH * 0.4, 60 + i * 38, 0, 2 * kPi);
           cairo_stroke(cr);
         }
         glow(cr, kW * 0.5, kH * 0.4, 140, 0xFFFFFF, 0.4);
       }},
      {"bamboo.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0xF2FAEC}, {1, 0xD6EDC8}});
         std::uniform_real_distribution<double> lean(-0.04, 0.04);
         for (int i = 0; i < 7; ++i) {
           const double x = 60 + i * 100.0, w = 16 + (i % 3) * 4;
           source(cr, 0x6FAE5A, 0.55 + 0.06 * (i % 3));
           cairo_save(cr);
           cairo_translate(cr, x, 0);
           // The stalk turns about the point where it meets the top edge. At the largest lean of
           // 0.04 the foot moves about 51 pixels sideways, and the extra 20 above and below keep
           // the cut ends off the picture.
           cairo_rotate(cr, lean(rng));
           cairo_rectangle(cr, -w / 2, -20, w, kH + 40);
           cairo_fill(cr);
           source(cr, 0x4E8A3E, 0.8);
           // The joints gather in one path and are filled together, at y = 80, 230 and so on to
           // 1130, a little wider than the stalk.
           for (double y = 80; y < kH; y += 150) cairo_rectangle(cr, -w / 2 - 2, y, w + 4, 5);
           cairo_fill(cr);
           cairo_restore(cr);
         }
       }},
      {"aurora.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x050B1E}, {1, 0x0B1F2E}});
         stars(cr, rng, 160, kH, 0xFFFFFF);
         for (int band = 0; band < 3; ++band) {
           const std::uint32_t colours[] = {0x3DFFB5, 0x48C6FF, 0xB06BFF};
           for (int x = 0; x < kW; x += 6) {
             // The band is built from columns 6 wide, with a gradient each, because a linear
             // gradient can't follow a wave. The peak at offset 0.8 of the 200 tall column falls
             // exactly on y, with a long fade above and a short one below.
             const double y = 300 + band * 120 + 80 * std::sin(x * 0.012 + band);
             auto* p = cairo_pattern_create_linear(0, y - 160, 0, y + 40);
             const auto c = hex(colours[band]);
             cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, 0);
             cairo_pattern_add_color_stop_rgba(p, 0.8, c.r, c.g, c.b, 0.35);
             cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
             cairo_set_source(cr, p);
             cairo_rectangle(cr, x, y - 160, 6, 200);
             cairo_fill(cr);
             cairo_pattern_destroy(p);
           }
         }
         hills(cr, kH * 0.85, 26, 1.4, 2, 0x02060F);
       }},
      {"vase.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xFBF6EE}, {1, 0xEFE4D2}});
         source(cr, 0x9DB8C9);
         const double cx = kW * 0.5, top = kH * 0.45, bottom = kH * 0.82;
         cairo_move_to(cr, cx - 40, top);
         cairo_curve_to(cr, cx - 40, top + 80, cx - 170, top + 160, cx - 130, bottom);
         cairo_line_to(cr, cx + 130, bottom);
         cairo_curve_to(cr, cx + 170, top + 160, cx + 40, top + 80, cx + 40, top);
         cairo_close_path(cr);
         cairo_fill(cr);
         source(cr, 0x6E8B4E);
         cairo_set_line_width(cr, 5);
         for (int i = -2; i <= 2; ++i) {
           cairo_move_to(cr, cx + i * 10, top);
           // The stems fan out from the neck: i = −2 ends 180 to the left, i = 0 goes straight up,
           // and the flower is placed on the same end point.
           cairo_curve_to(cr, cx + i * 40, top - 120, cx + i * 70, top - 200, cx + i * 90, top - 260);
           cairo_stroke(cr);
           circle(cr, cx + i * 90, top - 260, 26, 0xE7A0A8);
         }
       }},
      {"bears.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xFFF3E0}, {1, 0xF6DDBE}});
         for (int i = 0; i < 3; ++i) {
           const double x = 150 + i * 210.0, y = kH * 0.62 + (i % 2) * 90, s = 70;
           for (int side : {-1, 1}) circle(cr, x + side * s * 0.8, y - s * 0.8, s * 0.38, 0xB07A4F);
           circle(cr, x, y, s, 0xC48A5A);
           circle(cr, x, y + s * 0.3, s * 0.42, 0xF0D2B0);
           for (int side : {-1, 1}) circle(cr, x + side * s * 0.35, y - s * 0.15, s * 0.1, 0x3A2616);
           circle(cr, x, y + s * 0.2, s * 0.12, 0x3A2616);
         }
       }},
      {"beach.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xFFD6E0}, {0.55, 0xFFE9D6}, {1, 0xFFF1E0}});
         glow(cr, kW * 0.3, kH * 0.3, 120, 0xFFFFFF, 0.8);
         hills(cr, kH * 0.6, 6, 3, 0, 0x9FD8E8);
         hills(cr, kH * 0.72, 10, 2, 1, 0xF6D7B8);
       }},
      {"sailboat.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xE6F4FF}, {0.6, 0xCDE8FA}, {1, 0x9CCCEA}});
         hills(cr, kH * 0.66, 8, 4, 0, 0x8FC3E6);
         // The two sails leave a gap of 12 between x = 360 and 372, and the hull comes last, over
         // the water line near y = 845.
         polygon(cr, {{360, 520}, {360, 820}, {200, 820}}, 0xFFFFFF);
         polygon(cr, {{372, 560}, {372, 820}, {480, 820}}, 0xF4A6A6);
         polygon(cr, {{180, 840}, {500, 840}, {460, 880}, {220, 880}}, 0x5B6E82);
       }},
      {"glaze.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x04232B}, {1, 0x0A3F4A}});
         std::uniform_real_distribution<double> x(0, kW), y(0, kH), r(80, 260);
         const std::uint32_t tints[] = {0x2EC4B6, 0x3A86FF, 0x8338EC};
         for (int i = 0; i < 14; ++i) glow(cr, x(rng), y(rng), r(rng), tints[i % 3], 0.28);
       }},
      {"autumn.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0xFFF4DC}, {1, 0xFBD9A8}});
         hills(cr, kH * 0.8, 18, 1, 0, 0xE8B872);
         const std::uint32_t crowns[] = {0xE07A2E, 0xF2A541, 0xC9532B};
         for (int i = 0; i < 5; ++i) tree(cr, 80 + i * 140.0, kH * 0.82, 300 + (i % 2) * 80, 0x7A4E2E, crowns[i % 3]);
         std::uniform_real_distribution<double> x(0, kW), y(0, kH);
         for (int i = 0; i < 60; ++i) circle(cr, x(rng), y(rng), 5, crowns[i % 3], 0.6);
       }},
      {"island.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xE0F7FA}, {0.55, 0xB2EBF2}, {1, 0x80DEEA}});
         source(cr, 0x7CC36A);
         cairo_arc(cr, kW * 0.5, kH * 0.66, 220, kPi, 2 * kPi);
         cairo_fill(cr);
         // The sea comes after the half disc, so its waves form the shoreline. The tree follows,
         // its foot at y = 717, 92 below the island's highest point.
         hills(cr, kH * 0.66, 5, 5, 0, 0x6ACBDB);
         tree(cr, kW * 0.5, kH * 0.56, 260, 0x8A6A4A, 0x4FA35A);
       }},
      {"great_wall.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x1B1A3A}, {0.5, 0x4A2B4F}, {1, 0x2A1B2E}});
         stars(cr, rng, 80, kH * 0.4, 0xFFE9C4);
         peaks(cr, kH * 0.7, {{120, 560}, {260, 700}, {420, 520}, {600, 680}}, 0x3A2440);
         peaks(cr, kH * 0.8, {{80, 820}, {240, 740}, {400, 860}, {560, 760}, {700, 840}}, 0x24162C);
         source(cr, 0xC98F5A, 0.9);
         cairo_set_line_width(cr, 10);
         // The wall runs 20 below the front ridge at x = 240, 400 and 560, so the two lists have
         // to be changed together.
         cairo_move_to(cr, 0, 900);
         for (auto [x, y] : std::vector<std::pair<double, double>>{{120, 820}, {240, 760}, {400, 880}, {560, 780}, {720, 860}})
           cairo_line_to(cr, x, y);
         cairo_stroke(cr);
       }},
      {"azure_peak.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xEAF4FF}, {1, 0xC8E0F7}});
         peaks(cr, kH * 0.72, {{100, 640}, {300, 420}, {500, 600}, {640, 500}}, 0x9CBEE3);
         peaks(cr, kH * 0.82, {{60, 860}, {260, 720}, {460, 880}, {660, 760}}, 0x7FA8D6);
       }},
      {"glimmer.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x0D0D1A}, {1, 0x1A1530}});
         std::uniform_real_distribution<double> x(0, kW), y(0, kH), r(20, 90);
         for (int i = 0; i < 30; ++i) glow(cr, x(rng), y(rng), r(rng), 0xFFE2A8, 0.3);
       }},
  };
}

// The walkman's scene backgrounds: soft gradients with a few shapes, dimmed further by the screen.
std::vector<Wallpaper> walkmanScenes() {
  // The same canvas and painter type as the wallpapers; main draws them with the seeds that follow
  // theirs, 25 to 27.
  return {
      {"night.jpg",
       [](cairo_t* cr, std::mt19937& rng) {
         vertical(cr, {{0, 0x050A1E}, {0.55, 0x122347}, {1, 0x1E3A2C}});
         stars(cr, rng, 180, kH * 0.6, 0xFFFFFF);
         glow(cr, kW * 0.75, kH * 0.18, 90, 0xFFF3C4, 0.35);
         hills(cr, kH * 0.8, 26, 1.4, 0.8, 0x17301F);
         hills(cr, kH * 0.88, 20, 2.1, 2.2, 0x0D1F14);
       }},
      {"mist.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0xB9C6CF}, {0.5, 0x8EA3A8}, {1, 0x55676B}});
         peaks(cr, kH * 0.72, {{kW * 0.15, kH * 0.42}, {kW * 0.4, kH * 0.3}, {kW * 0.7, kH * 0.38}, {kW * 0.95, kH * 0.33}},
               0x6F8288, 0.8);
         glow(cr, kW * 0.5, kH * 0.62, 320, 0xE8EEF0, 0.35);
         hills(cr, kH * 0.86, 18, 1.1, 0.4, 0x3E4D50);
       }},
      {"river.jpg",
       [](cairo_t* cr, std::mt19937&) {
         vertical(cr, {{0, 0x1C3F5E}, {0.45, 0x3F7896}, {0.6, 0x2C5E72}, {1, 0x0F2A35}});
         glow(cr, kW * 0.3, kH * 0.25, 120, 0xFDE7B8, 0.3);
         hills(cr, kH * 0.5, 14, 1.6, 1.1, 0x24485A);
         // The light's reflection: glows at the same x as the one above, from radius 60 at y = 794
         // to 30 at y = 1114, 64 apart.
         for (int i = 0; i < 6; ++i) glow(cr, kW * 0.3, kH * (0.62 + 0.05 * i), 60 - 6 * i, 0xFDE7B8, 0.12);
       }},
  };
}

// The guardian berry: a round body, a leaf, and the face of its mood.
enum class Mood { sleepy, happy, excited, sad };

// Every measure derives from size. At 264 the centre is (132, 147.8) and r is 89.8; the body sits
// below the middle to leave room for the leaf. Shadow, body, leaf and face are painted in that
// order, and the path is expected to be empty on entry.
void drawPet(cairo_t* cr, Mood mood, double size) {
  const double cx = size / 2, cy = size * 0.56, r = size * 0.34;
  const std::uint32_t body = mood == Mood::sad ? 0x8E7CC3 : 0xA678E8;
  glow(cr, cx, cy + r * 0.9, r * 1.1, 0x000000, 0.12);  // shadow under it
  auto* p = cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.4, r * 0.1, cx, cy, r);
  const auto light = hex(0xE3CCFF), dark = hex(body);
  cairo_pattern_add_color_stop_rgb(p, 0, light.r, light.g, light.b);
  cairo_pattern_add_color_stop_rgb(p, 1, dark.r, dark.g, dark.b);
  cairo_set_source(cr, p);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  source(cr, 0x5BBF6A);  // leaf
  cairo_move_to(cr, cx, cy - r * 0.95);
  cairo_curve_to(cr, cx + r * 0.2, cy - r * 1.5, cx + r * 0.75, cy - r * 1.45, cx + r * 0.85, cy - r * 1.25);
  cairo_curve_to(cr, cx + r * 0.55, cy - r * 0.95, cx + r * 0.2, cy - r * 0.9, cx, cy - r * 0.95);
  cairo_fill(cr);

  const double eyeY = cy - r * 0.12, eyeDx = r * 0.36, lw = size * 0.022;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, lw);
  source(cr, 0x2B1B3F);
  for (int side : {-1, 1}) {
    const double ex = cx + side * eyeDx;
    switch (mood) {
      case Mood::sleepy:
        // With y pointing down, 0.15 π to 0.85 π passes through the bottom and gives a drooping
        // lid; the excited eye uses the opposite half, 1.15 π to 1.85 π, for an arch.
        cairo_arc(cr, ex, eyeY - r * 0.02, r * 0.12, 0.15 * kPi, 0.85 * kPi);
        cairo_stroke(cr);
        break;
      case Mood::happy:
      case Mood::sad:
        circle(cr, ex, eyeY, r * 0.1, 0x2B1B3F);
        circle(cr, ex - r * 0.03, eyeY - r * 0.04, r * 0.035, 0xFFFFFF);
        source(cr, 0x2B1B3F);
        break;
      case Mood::excited:
        cairo_arc(cr, ex, eyeY + r * 0.06, r * 0.12, 1.15 * kPi, 1.85 * kPi);
        cairo_stroke(cr);
        break;
    }
  }
  for (int side : {-1, 1}) circle(cr, cx + side * r * 0.58, cy + r * 0.14, r * 0.12, 0xFF8FB1, 0.7);
  // circle() left the blush as the source, so the dark colour is set again for the mouth.
  source(cr, 0x2B1B3F);
  const double my = cy + r * 0.28;
  switch (mood) {
    case Mood::sleepy:
      cairo_move_to(cr, cx - r * 0.12, my);
      cairo_line_to(cr, cx + r * 0.12, my);
      cairo_stroke(cr);
      cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      // The letters grow and climb to the right: at size 264 their font sizes are about 18.5, 25
      // and 32.
      for (int i = 0; i < 3; ++i) {
        cairo_set_font_size(cr, size * (0.07 + 0.025 * i));
        cairo_move_to(cr, cx + r * (0.75 + 0.22 * i), cy - r * (0.75 + 0.3 * i));
        cairo_show_text(cr, "z");
      }
      break;
    case Mood::happy:
      cairo_arc(cr, cx, my - r * 0.08, r * 0.2, 0.15 * kPi, 0.85 * kPi);
      cairo_stroke(cr);
      break;
    case Mood::excited:
      cairo_move_to(cr, cx - r * 0.26, my - r * 0.06);
      cairo_curve_to(cr, cx - r * 0.2, my + r * 0.32, cx + r * 0.2, my + r * 0.32, cx + r * 0.26, my - r * 0.06);
      cairo_close_path(cr);
      cairo_fill(cr);
      for (auto [sx, sy] : std::vector<std::pair<double, double>>{{-1.15, -0.9}, {1.2, -0.6}, {-1.25, 0.3}}) {
        source(cr, 0xFFC940);
        // The pairs are offsets in units of r. For {1.2, −0.6} at size 264 the star stands at
        // about (240, 94) with tips 14 away, still inside the picture.
        const double x = cx + sx * r, y = cy + sy * r, s = r * 0.16;
        cairo_move_to(cr, x, y - s);
        cairo_line_to(cr, x + s * 0.3, y - s * 0.3);
        cairo_line_to(cr, x + s, y);
        cairo_line_to(cr, x + s * 0.3, y + s * 0.3);
        cairo_line_to(cr, x, y + s);
        cairo_line_to(cr, x - s * 0.3, y + s * 0.3);
        cairo_line_to(cr, x - s, y);
        cairo_line_to(cr, x - s * 0.3, y - s * 0.3);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
      break;
    case Mood::sad:
      // The centre is one radius below my, so the arch's top touches the mouth line and its ends
      // hang down.
      cairo_arc(cr, cx, my + r * 0.18, r * 0.18, 1.2 * kPi, 1.8 * kPi);
      cairo_stroke(cr);
      source(cr, 0x6EC6FF);
      cairo_move_to(cr, cx + eyeDx, eyeY + r * 0.14);
      cairo_curve_to(cr, cx + eyeDx + r * 0.1, eyeY + r * 0.3, cx + eyeDx + r * 0.06, eyeY + r * 0.38, cx + eyeDx,
                     eyeY + r * 0.38);
      cairo_curve_to(cr, cx + eyeDx - r * 0.06, eyeY + r * 0.38, cx + eyeDx - r * 0.1, eyeY + r * 0.3, cx + eyeDx,
                     eyeY + r * 0.14);
      cairo_fill(cr);
      break;
  }
}


// The logo: a disc in the emerald theme's colours with an open book and a speech dot in white.
void drawLogo(cairo_t* cr, int size) {
  const double s = size, c = s / 2;
  auto* fill = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0x47 / 255.0, 0xAF / 255.0, 0xCB / 255.0);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0x0A / 255.0, 0x6B / 255.0, 0x8C / 255.0);
  cairo_set_source(cr, fill);
  // The disc touches the canvas edges; the corners stay transparent.
  cairo_arc(cr, c, c, c, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  source(cr, 0xFFFFFF);
  for (int side : {-1, 1}) {  // two pages meeting at the spine
    // A page goes out along the top, down its outer edge and back to the spine; side mirrors it,
    // so the two halves share the line at x = c.
    cairo_move_to(cr, c, s * 0.36);
    cairo_curve_to(cr, c + side * s * 0.1, s * 0.3, c + side * s * 0.22, s * 0.3, c + side * s * 0.3, s * 0.34);
    cairo_line_to(cr, c + side * s * 0.3, s * 0.7);
    cairo_curve_to(cr, c + side * s * 0.22, s * 0.66, c + side * s * 0.1, s * 0.66, c, s * 0.72);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  source(cr, 0x0B7C9E);
  cairo_set_line_width(cr, s * 0.022);
  for (int side : {-1, 1})
    for (int i = 0; i < 3; ++i) {  // lines of text on each page
      // At size 240 the lines start at y = 103.2, 121.2 and 139.2 and drop 2.4 toward the outer
      // edge.
      const double y = s * (0.43 + 0.075 * i);
      cairo_move_to(cr, c + side * s * 0.06, y);
      cairo_line_to(cr, c + side * s * 0.24, y + s * 0.01);
      cairo_stroke(cr);
    }
  circle(cr, c + s * 0.26, s * 0.24, s * 0.07, 0xFFC940);
}

}  // namespace

// Exit codes: 0 when every picture was written, 1 when at least one failed, 2 for a wrong number
// of arguments. A failed picture is counted and the run goes on, while a folder that can't be
// created throws instead.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <assets dir>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path assets = argv[1];
  const auto wallDir = assets / "images/wallpaper";
  const auto petDir = assets / "images/pet/companion";
  std::filesystem::create_directories(wallDir);
  std::filesystem::create_directories(petDir);

  int failures = 0;
  // Fixed seeds make the run repeatable. The 18 wallpapers take 7 to 24 and the scenes go on from
  // there.
  std::uint32_t seed = 7;
  for (const auto& w : wallpapers()) {
    // JPEG has no transparency, hence RGB24, the format saveJpeg reads.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    auto* cr = cairo_create(surface);
    // A fresh generator per picture keeps a change in one painter from altering the others.
    std::mt19937 rng(seed++);
    w.paint(cr, rng);
    cairo_destroy(cr);
    if (!saveJpeg(surface, (wallDir / w.file).string())) ++failures;
    cairo_surface_destroy(surface);
  }
  const auto sceneDir = assets / "images/scenes";
  std::filesystem::create_directories(sceneDir);
  for (const auto& w : walkmanScenes()) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    auto* cr = cairo_create(surface);
    std::mt19937 rng(seed++);
    w.paint(cr, rng);
    cairo_destroy(cr);
    if (!saveJpeg(surface, (sceneDir / w.file).string())) ++failures;
    cairo_surface_destroy(surface);
  }
  const std::pair<Mood, const char*> pets[] = {{Mood::sleepy, "pet_berry_sleepy.png"},
                                               {Mood::happy, "pet_berry_happy.png"},
                                               {Mood::excited, "pet_berry_excited.png"},
                                               {Mood::sad, "pet_berry_sad.png"}};
  constexpr int kPetSize = 264;  // twice the height it is shown at
  for (auto [mood, file] : pets) {
    // ARGB32 starts transparent, so the area around the pet stays see-through in the PNG.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPetSize, kPetSize);
    auto* cr = cairo_create(surface);
    drawPet(cr, mood, kPetSize);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(surface, (petDir / file).string().c_str()) != CAIRO_STATUS_SUCCESS) ++failures;
    cairo_surface_destroy(surface);
  }
  failures += drawGuardianGel(assets);
  failures += drawBridgeGuard(assets);
  constexpr int kLogoSize = 240;  // three times the size it is shown at
  auto* logo = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kLogoSize, kLogoSize);
  auto* cr = cairo_create(logo);
  drawLogo(cr, kLogoSize);
  cairo_destroy(cr);
  // The images folder exists by now, because creating images/wallpaper made its parent too.
  if (cairo_surface_write_to_png(logo, (assets / "images/logo.png").string().c_str()) != CAIRO_STATUS_SUCCESS) ++failures;
  cairo_surface_destroy(logo);
  // The count is reduced to 1, since a process's exit status may keep just its low bits.
  return failures == 0 ? 0 : 1;
}
