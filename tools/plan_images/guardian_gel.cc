/*
 * Paints a jelly creature as transparent PNG pictures of one canvas size: a body, a glowing core
 * and four faces. drawGuardianGel makes the folders and hands one painter at a time to writeLayer,
 * which owns the cairo surface and context, so no drawing state passes between pictures. Within a
 * picture the order of the calls is the stacking order, later shapes covering earlier ones. The
 * body and the faces take their eye position from the same constants, which keeps them in line
 * when laid over each other.
 */
#include "guardian_gel.h"

#include "paint_kit.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kGelW = 581;
constexpr int kGelH = 1116;
constexpr double kGelPi = 3.14159265358979323846;
// The mirror axis is x = 290.5. Paired shapes are placed at kMidX + side * offset with side −1 and
// 1, so the eyes, with kEyeDx 95, sit at 195.5 and 385.5.
constexpr double kMidX = kGelW / 2.0;
constexpr double kEyeY = 400, kEyeDx = 95;

// A four-pointed star whose tips lie s from the centre. The two control points of a side coincide
// close to the centre, at 0.12 s on either axis, which pulls the sides deep inward.
void sparkle(cairo_t* cr, double x, double y, double s, std::uint32_t colour, double a = 1.0) {
  setRgb(cr, colour, a);
  cairo_move_to(cr, x, y - s);
  cairo_curve_to(cr, x + s * 0.12, y - s * 0.12, x + s * 0.12, y - s * 0.12, x + s, y);
  cairo_curve_to(cr, x + s * 0.12, y + s * 0.12, x + s * 0.12, y + s * 0.12, x, y + s);
  cairo_curve_to(cr, x - s * 0.12, y + s * 0.12, x - s * 0.12, y + s * 0.12, x - s, y);
  cairo_curve_to(cr, x - s * 0.12, y - s * 0.12, x - s * 0.12, y - s * 0.12, x, y - s);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The outline of the jelly: a round head, a slight waist, a full belly and two short feet.
void bodyPath(cairo_t* cr) {
  struct Seg {
    double x1, y1, x2, y2, x, y;
  };
  // The right half from the crown down to the notch between the feet; the left half mirrors it.
  const std::vector<Seg> right = {{420, 112, 522, 190, 526, 360}, {530, 470, 492, 520, 496, 585},
                                  {500, 645, 566, 705, 561, 845}, {556, 965, 505, 1050, 440, 1078},
                                  {400, 1096, 330, 1098, 291, 1072}};
  cairo_move_to(cr, kMidX, 112);
  for (const Seg& s : right) cairo_curve_to(cr, s.x1, s.y1, s.x2, s.y2, s.x, s.y);
  double px = kMidX, py = 112;
  // ends[i] is the point where right[i] begins, the crown being ends[0]; the mirrored walk needs
  // it as its target.
  std::vector<std::pair<double, double>> ends = {{px, py}};
  for (const Seg& s : right) ends.push_back({s.x, s.y});
  // Going back up, each curve runs in reverse: x becomes 581 − x, the two control points swap and
  // the curve ends at the start of its right-hand twin. The first one, i = 4, goes through 251 and
  // 181 to (141, 1078), the mirror of (440, 1078). The index is signed because the loop ends below
  // zero.
  for (int i = static_cast<int>(right.size()) - 1; i >= 0; --i) {
    const Seg& s = right[i];
    cairo_curve_to(cr, 2 * kMidX - s.x2, s.y2, 2 * kMidX - s.x1, s.y1, 2 * kMidX - ends[i].first, ends[i].second);
  }
  cairo_close_path(cr);
}

// Uses up the current path, so the caller builds a new one for the next shape. The gradient is
// fixed to the canvas from y = 100 to 1100, not to the shape, which makes the ears light, the feet
// dark and the arms match the belly beside them.
void gelFill(cairo_t* cr) {
  auto* fill = cairo_pattern_create_linear(0, 100, 0, 1100);
  cairo_pattern_add_color_stop_rgba(fill, 0, 0x8E / 255.0, 0xF5 / 255.0, 0xE0 / 255.0, 0.96);
  cairo_pattern_add_color_stop_rgba(fill, 0.55, 0x4F / 255.0, 0xD6 / 255.0, 0xC0 / 255.0, 0.95);
  cairo_pattern_add_color_stop_rgba(fill, 1, 0x25 / 255.0, 0xA8 / 255.0, 0x98 / 255.0, 0.96);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  setRgb(cr, 0x17806F);
  cairo_set_line_width(cr, 12);
  cairo_stroke(cr);
}

void drawBody(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Two round ears and two stubby arms behind the body.
  for (int side : {-1, 1}) {
    ovalPath(cr, kMidX + side * 150, 165, 62, 70);
    gelFill(cr);
    cairo_save(cr);
    cairo_translate(cr, kMidX + side * 232, 690);
    // The turn swings the lower end of either arm outward, by about 27 pixels for the half height
    // of 78. Restoring before gelFill keeps the tilted path, since a path is no part of the saved
    // state, while the gradient and the outline width stay in canvas units.
    cairo_rotate(cr, side * -0.35);
    ovalPath(cr, 0, 0, 44, 78);
    cairo_restore(cr);
    gelFill(cr);
    ovalPath(cr, kMidX + side * 150, 170, 30, 36);  // the ear's inside
    setRgb(cr, 0xFFB3C7, 0.75);
    cairo_fill(cr);
  }
  bodyPath(cr);
  gelFill(cr);

  // The socket of the core on the belly and the gloss of the jelly.
  auto* socket = cairo_pattern_create_radial(kMidX, 655, 20, kMidX, 655, 150);
  cairo_pattern_add_color_stop_rgba(socket, 0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(socket, 0.75, 1, 1, 1, 0.12);
  cairo_pattern_add_color_stop_rgba(socket, 1, 1, 1, 1, 0);
  cairo_set_source(cr, socket);
  cairo_arc(cr, kMidX, 655, 150, 0, 2 * kGelPi);
  cairo_fill(cr);
  cairo_pattern_destroy(socket);
  cairo_save(cr);
  cairo_translate(cr, 175, 270);
  cairo_rotate(cr, -0.45);
  ovalPath(cr, 0, 0, 42, 86);
  cairo_restore(cr);
  setRgb(cr, 0xFFFFFF, 0.45);
  cairo_fill(cr);
  ovalPath(cr, 232, 185, 16, 16);
  setRgb(cr, 0xFFFFFF, 0.6);
  cairo_fill(cr);
  ovalPath(cr, 420, 900, 26, 60);
  setRgb(cr, 0xFFFFFF, 0.16);
  cairo_fill(cr);

  // Closed eyes under the face: they show while the face fades out in a blink.
  setRgb(cr, 0x0F5C52);
  cairo_set_line_width(cr, 10);
  for (int side : {-1, 1}) {
    const double x = kMidX + side * kEyeDx;
    // The lid line starts 8 below kEyeY, level with the centre of the open eyes in openEyes.
    cairo_move_to(cr, x - 26, kEyeY + 8);
    cairo_curve_to(cr, x - 12, kEyeY + 24, x + 12, kEyeY + 24, x + 26, kEyeY + 8);
    cairo_stroke(cr);
  }
}

// The glowing core fills the width of its picture: it is drawn inside a box of the body's belly.
void drawCore(cairo_t* cr) {
  // The core stands in the middle of its own canvas, at y = 558, not at the belly socket's 655.
  // The halo's radius of 290 just fits the half width of 290.5, so a narrower canvas would cut it
  // at the sides.
  const double cy = kGelH / 2.0;
  auto* halo = cairo_pattern_create_radial(kMidX, cy, 120, kMidX, cy, 290);
  cairo_pattern_add_color_stop_rgba(halo, 0, 1, 0.9, 0.5, 0.85);
  cairo_pattern_add_color_stop_rgba(halo, 0.5, 1, 0.8, 0.38, 0.35);
  cairo_pattern_add_color_stop_rgba(halo, 1, 1, 0.7, 0.3, 0);
  cairo_set_source(cr, halo);
  cairo_arc(cr, kMidX, cy, 290, 0, 2 * kGelPi);
  cairo_fill(cr);
  cairo_pattern_destroy(halo);
  auto* orb = cairo_pattern_create_radial(kMidX - 60, cy - 70, 14, kMidX, cy, 210);
  cairo_pattern_add_color_stop_rgb(orb, 0, 1, 1, 0.96);
  cairo_pattern_add_color_stop_rgb(orb, 0.45, 1, 0.86, 0.36);
  cairo_pattern_add_color_stop_rgb(orb, 1, 1, 0.58, 0.22);
  cairo_set_source(cr, orb);
  cairo_arc(cr, kMidX, cy, 210, 0, 2 * kGelPi);
  cairo_fill(cr);
  cairo_pattern_destroy(orb);
  sparkle(cr, kMidX + 75, cy - 85, 64, 0xFFFFFF, 0.95);
  sparkle(cr, kMidX - 95, cy + 75, 30, 0xFFFFFF, 0.8);
}

enum class Face { excited, happy, sad, sleepy };

void openEyes(cairo_t* cr, double rx, double ry, bool sparkly) {
  for (int side : {-1, 1}) {
    const double x = kMidX + side * kEyeDx;
    ovalPath(cr, x, kEyeY + 8, rx, ry);
    setRgb(cr, 0x1B2A3A);
    cairo_fill(cr);
    // Both glints take their two radii from rx, so they stay round in an oval eye. With rx 44 and
    // ry 52 the large one lies 13.2 left of the centre and 18.2 above it. The offsets ignore side,
    // so light falls on both eyes from the same direction.
    ovalPath(cr, x - rx * 0.3, kEyeY + 8 - ry * 0.35, rx * 0.36, rx * 0.36);
    setRgb(cr, 0xFFFFFF);
    cairo_fill(cr);
    ovalPath(cr, x + rx * 0.3, kEyeY + 8 + ry * 0.35, rx * 0.16, rx * 0.16);
    cairo_fill(cr);
    if (sparkly) sparkle(cr, x + rx * 0.25, kEyeY - ry * 0.1, rx * 0.42, 0xFFFFFF);
  }
}

void blush(cairo_t* cr, double a) {
  for (int side : {-1, 1}) {
    ovalPath(cr, kMidX + side * 165, 482, 44, 24);
    setRgb(cr, 0xFF7FA3, a);
    cairo_fill(cr);
  }
}

void drawFace(cairo_t* cr, Face face) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (face) {
    case Face::excited:
      openEyes(cr, 44, 52, true);
      blush(cr, 0.75);
      // A wide open smile with the tongue showing.
      cairo_move_to(cr, kMidX - 70, 478);
      cairo_curve_to(cr, kMidX - 60, 575, kMidX + 60, 575, kMidX + 70, 478);
      cairo_close_path(cr);
      setRgb(cr, 0x1B2A3A);
      cairo_fill(cr);
      ovalPath(cr, kMidX, 528, 34, 18);
      setRgb(cr, 0xFF6F91);
      cairo_fill(cr);
      sparkle(cr, 70, 300, 34, 0xFFD54A);
      sparkle(cr, 520, 250, 26, 0xFFD54A);
      sparkle(cr, 540, 470, 18, 0xFFD54A);
      break;
    case Face::happy:
      openEyes(cr, 38, 46, false);
      blush(cr, 0.6);
      setRgb(cr, 0x1B2A3A);
      cairo_set_line_width(cr, 12);
      cairo_move_to(cr, kMidX - 48, 486);
      cairo_curve_to(cr, kMidX - 30, 530, kMidX + 30, 530, kMidX + 48, 486);
      cairo_stroke(cr);
      break;
    case Face::sad:
      openEyes(cr, 36, 42, false);
      setRgb(cr, 0x1B2A3A);
      cairo_set_line_width(cr, 11);
      for (int side : {-1, 1}) {  // brows sloping down to the outside
        cairo_move_to(cr, kMidX + side * 62, kEyeY - 62);
        cairo_line_to(cr, kMidX + side * 128, kEyeY - 44);
        cairo_stroke(cr);
      }
      cairo_move_to(cr, kMidX - 40, 515);
      cairo_curve_to(cr, kMidX - 22, 485, kMidX + 22, 485, kMidX + 40, 515);
      cairo_stroke(cr);
      // A tear under the right eye.
      cairo_move_to(cr, kMidX + kEyeDx + 18, kEyeY + 58);
      cairo_curve_to(cr, kMidX + kEyeDx + 40, kEyeY + 100, kMidX + kEyeDx + 34, kEyeY + 122, kMidX + kEyeDx + 18,
                     kEyeY + 122);
      cairo_curve_to(cr, kMidX + kEyeDx + 2, kEyeY + 122, kMidX + kEyeDx - 4, kEyeY + 100, kMidX + kEyeDx + 18,
                     kEyeY + 58);
      setRgb(cr, 0x6EC6FF);
      cairo_fill(cr);
      break;
    case Face::sleepy:
      // Heavy lids: the lower half of each eye under a straight lid.
      for (int side : {-1, 1}) {
        const double x = kMidX + side * kEyeDx;
        // With y pointing down, the arc from 0 to π is the lower half of the eye. The scale is
        // undone before the lid is stroked, or its line would be stretched too.
        cairo_save(cr);
        cairo_translate(cr, x, kEyeY + 4);
        cairo_scale(cr, 38, 42);
        cairo_arc(cr, 0, 0, 1, 0, kGelPi);
        cairo_close_path(cr);
        cairo_restore(cr);
        setRgb(cr, 0x1B2A3A);
        cairo_fill(cr);
        setRgb(cr, 0x0F5C52);
        cairo_set_line_width(cr, 10);
        cairo_move_to(cr, x - 44, kEyeY + 2);
        cairo_line_to(cr, x + 44, kEyeY + 2);
        cairo_stroke(cr);
      }
      blush(cr, 0.4);
      ovalPath(cr, kMidX, 500, 16, 19);
      setRgb(cr, 0x1B2A3A);
      cairo_fill(cr);
      cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      setRgb(cr, 0x3C6FB0);
      // The letters climb to the right and grow: size 46 at (420, 250), 68 at (458, 188), 90 at
      // (496, 126).
      for (int i = 0; i < 3; ++i) {
        cairo_set_font_size(cr, 46 + 22 * i);
        cairo_move_to(cr, 420 + 38 * i, 250 - 62 * i);
        cairo_show_text(cr, "z");
      }
      break;
  }
}

// A new ARGB32 surface starts fully transparent, so whatever paint leaves alone stays see-through.
// Cairo reports a failed creation through the surface's status, which makes the write return an
// error and this function false.
bool writeLayer(const std::filesystem::path& file, const std::function<void(cairo_t*)>& paint) {
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kGelW, kGelH);
  auto* cr = cairo_create(surface);
  paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, file.string().c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int drawGuardianGel(const std::filesystem::path& assets) {
  const auto layers = assets / "images/pet/layers";
  const auto moods = assets / "images/pet/moods";
  std::filesystem::create_directories(layers);
  std::filesystem::create_directories(moods);
  int failures = 0;
  // The negated result adds 1 for a failed picture, so the total runs from 0 to 6 and one failure
  // doesn't stop the rest.
  failures += !writeLayer(layers / "guardian_gel_正面_身体层.png", drawBody);
  failures += !writeLayer(layers / "guardian_gel_正面_光核层.png", drawCore);
  const std::pair<Face, const char*> faces[] = {{Face::excited, "mood_excited.png"},
                                                {Face::happy, "mood_happy.png"},
                                                {Face::sad, "mood_sad.png"},
                                                {Face::sleepy, "mood_sleepy.png"}};
  // The init-capture gives the lambda its own copy: before C++20 a structured binding can't be
  // captured directly.
  for (auto [face, file] : faces) failures += !writeLayer(moods / file, [face = face](cairo_t* cr) { drawFace(cr, face); });
  return failures;
}
