#include "bridge_guard.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jpeg_file.h"
#include "paint_kit.h"

// Its own namespace: the generator's sources are compiled together and use the same short names.
namespace bridge_art {
namespace {

// The sprite box: 176 : 179, the feet on the line at 95.9 % of the height.
constexpr int kSpriteW = 528;
constexpr int kSpriteH = 537;
constexpr double kFeetY = 515;
constexpr double kMid = kSpriteW / 2.0;
constexpr double kBgPi = 3.14159265358979323846;

// Fills the current path and outlines it.
void fillLine(cairo_t* cr, std::uint32_t fill, std::uint32_t ink, double width) {
  setRgb(cr, fill);
  cairo_fill_preserve(cr);
  setRgb(cr, ink);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void stroke(cairo_t* cr, std::uint32_t ink, double width) {
  setRgb(cr, ink);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// ---- the little glutton ----

constexpr std::uint32_t kInk = 0x3B2761;
constexpr std::uint32_t kFur = 0x9B77DB;
constexpr std::uint32_t kFurDark = 0x7550B8;
constexpr std::uint32_t kBelly = 0xDCCDF8;
constexpr std::uint32_t kHorn = 0xFFCF5C;

enum class Face { hungry, pout, cry };

struct MonsterLook {
  bool back = false;
  double liftLeft = 0, liftRight = 0;  // feet lifted off the ground (picture's left and right)
  double tilt = 0;                     // degrees, about the hips
  double armSwing = 0;                 // −1 … 1: the picture's left arm forward, the right back
  Face face = Face::hungry;
  double bob = 0;  // the body raised
};

void monsterFoot(cairo_t* cr, double x, double lift, bool back) {
  const double y = kFeetY - 22 - lift;
  // The leg from the hips down to the foot.
  cairo_rectangle(cr, x - 26, 430 - lift * 0.3, 52, y - (430 - lift * 0.3));
  fillLine(cr, kFurDark, kInk, 8);
  ovalPath(cr, x, y, 48, 22);
  fillLine(cr, kFurDark, kInk, 8);
  if (back && lift > 0) {  // the sole shows as the foot comes up behind
    ovalPath(cr, x, y + 2, 30, 12);
    setRgb(cr, 0xF4B6C8);
    cairo_fill(cr);
  }
}

void horns(cairo_t* cr) {
  for (int side : {-1, 1}) {
    const double x = kMid + side * 78;
    cairo_move_to(cr, x - 30, 130);
    cairo_curve_to(cr, x - 24, 90, x + side * 4, 60, x + side * 22, 38);
    cairo_curve_to(cr, x + side * 30, 70, x + 30, 100, x + 30, 130);
    cairo_close_path(cr);
    fillLine(cr, kHorn, kInk, 7);
  }
}

void arm(cairo_t* cr, int side, double swing) {
  cairo_save(cr);
  cairo_translate(cr, kMid + side * 160, 290);
  cairo_rotate(cr, side * (0.5 + 0.45 * swing));
  ovalPath(cr, 0, 52, 30, 62);
  fillLine(cr, kFur, kInk, 8);
  cairo_restore(cr);
}

void hungryFace(cairo_t* cr) {
  for (int side : {-1, 1}) {
    const double x = kMid + side * 62;
    ovalPath(cr, x, 228, 44, 50);
    fillLine(cr, 0xFFFFFF, kInk, 7);
    ovalPath(cr, x + side * 4, 240, 22, 26);
    setRgb(cr, 0x1E1433);
    cairo_fill(cr);
    ovalPath(cr, x - 6, 230, 8, 9);
    setRgb(cr, 0xFFFFFF);
    cairo_fill(cr);
  }
  // A wide open mouth with a tongue licking its lip and a drop of drool: it wants the fruit.
  cairo_move_to(cr, kMid - 82, 318);
  cairo_curve_to(cr, kMid - 60, 400, kMid + 60, 400, kMid + 82, 318);
  cairo_curve_to(cr, kMid + 30, 336, kMid - 30, 336, kMid - 82, 318);
  cairo_close_path(cr);
  fillLine(cr, 0x7A1F3D, kInk, 7);
  ovalPath(cr, kMid + 22, 362, 34, 20);
  setRgb(cr, 0xFF8FAF);
  cairo_fill(cr);
  for (int side : {-1, 1}) {  // two little teeth
    cairo_move_to(cr, kMid + side * 40 - 12, 328);
    cairo_line_to(cr, kMid + side * 40 + 12, 328);
    cairo_line_to(cr, kMid + side * 40, 348);
    cairo_close_path(cr);
    setRgb(cr, 0xFFFFFF);
    cairo_fill(cr);
  }
  cairo_move_to(cr, kMid - 64, 352);
  cairo_curve_to(cr, kMid - 76, 372, kMid - 74, 390, kMid - 64, 392);
  cairo_curve_to(cr, kMid - 54, 390, kMid - 52, 372, kMid - 64, 352);
  setRgb(cr, 0xBFE8FF);
  cairo_fill(cr);
}

void poutFace(cairo_t* cr) {
  for (int side : {-1, 1}) {  // eyes squeezed shut: > <
    const double x = kMid + side * 62;
    cairo_move_to(cr, x - side * 30, 206);
    cairo_line_to(cr, x + side * 22, 230);
    cairo_line_to(cr, x - side * 30, 254);
    stroke(cr, kInk, 11);
    ovalPath(cr, kMid + side * 112, 300, 30, 20);  // puffed, blushing cheeks
    setRgb(cr, 0xFF7FA8, 0.8);
    cairo_fill(cr);
  }
  ovalPath(cr, kMid, 334, 26, 20);  // a pouting little mouth
  fillLine(cr, 0x7A1F3D, kInk, 7);
  // A bump on the head where the nut landed.
  ovalPath(cr, kMid + 40, 120, 30, 22);
  fillLine(cr, 0xB795EE, kInk, 6);
}

void cryFace(cairo_t* cr) {
  for (int side : {-1, 1}) {
    const double x = kMid + side * 62;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, 238, 30, 1.1 * kBgPi, 1.9 * kBgPi);
    stroke(cr, kInk, 10);
    // Streams of tears down the cheeks.
    cairo_move_to(cr, x + side * 8, 246);
    cairo_curve_to(cr, x + side * 14, 290, x + side * 4, 330, x + side * 12, 380);
    stroke(cr, 0x8FD3F7, 18);
  }
  // Wailing: the mouth wide open, its corners down.
  cairo_move_to(cr, kMid - 70, 360);
  cairo_curve_to(cr, kMid - 64, 300, kMid + 64, 300, kMid + 70, 360);
  cairo_curve_to(cr, kMid + 40, 396, kMid - 40, 396, kMid - 70, 360);
  cairo_close_path(cr);
  fillLine(cr, 0x7A1F3D, kInk, 7);
  ovalPath(cr, kMid, 372, 34, 14);
  setRgb(cr, 0xFF8FAF);
  cairo_fill(cr);
}

void drawMonster(cairo_t* cr, const MonsterLook& look) {
  monsterFoot(cr, kMid - 72, look.liftLeft, look.back);
  monsterFoot(cr, kMid + 72, look.liftRight, look.back);

  cairo_save(cr);
  cairo_translate(cr, kMid, 440);
  cairo_rotate(cr, look.tilt * kBgPi / 180);
  cairo_translate(cr, -kMid, -440 - look.bob);
  // Behind the body in the front view, in front of it seen from behind.
  if (!look.back) {
    arm(cr, -1, look.armSwing);
    arm(cr, 1, -look.armSwing);
  }
  horns(cr);
  ovalPath(cr, kMid, 290, 168, 178);
  auto* fur = cairo_pattern_create_radial(kMid - 60, 200, 20, kMid, 290, 200);
  cairo_pattern_add_color_stop_rgb(fur, 0, 0xB8 / 255.0, 0x9C / 255.0, 0xEC / 255.0);
  cairo_pattern_add_color_stop_rgb(fur, 1, 0x82 / 255.0, 0x5E / 255.0, 0xC6 / 255.0);
  cairo_set_source(cr, fur);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fur);
  setRgb(cr, kInk);
  cairo_set_line_width(cr, 9);
  cairo_stroke(cr);
  if (look.back) {
    // The back: a paler patch of fur, a curly tail and the arms swinging in front.
    ovalPath(cr, kMid, 300, 96, 118);
    setRgb(cr, 0xAF92E6, 0.7);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, kMid, 418, 22, 0, 2 * kBgPi);
    fillLine(cr, kBelly, kInk, 7);
    arm(cr, -1, look.armSwing);
    arm(cr, 1, -look.armSwing);
  } else {
    ovalPath(cr, kMid, 370, 112, 88);
    setRgb(cr, kBelly);
    cairo_fill(cr);
    switch (look.face) {
      case Face::hungry:
        hungryFace(cr);
        break;
      case Face::pout:
        poutFace(cr);
        break;
      case Face::cry:
        cryFace(cr);
        break;
    }
  }
  cairo_restore(cr);
}

// ---- the squirrel of the squad, seen from behind as it throws up the bridge ----

constexpr std::uint32_t kPetInk = 0x4A2A12;
constexpr std::uint32_t kPetFur = 0xD0823F;
constexpr std::uint32_t kPetPale = 0xF0B77A;

enum class Throw { stand, windup, release };

void nutInPaw(cairo_t* cr, double x, double y) {
  ovalPath(cr, x, y, 20, 24);
  fillLine(cr, 0xC48C54, 0x7E542E, 5);
}

// The throwing arm from the shoulder through a bend to the paw: fur inside an ink outline.
void paw(cairo_t* cr, double x0, double y0, double xm, double ym, double x1, double y1, double width) {
  for (auto [colour, w] : {std::pair{kPetInk, width}, {kPetFur, width - 14}}) {
    cairo_move_to(cr, x0, y0);
    cairo_curve_to(cr, xm, ym, xm, ym, x1, y1);
    stroke(cr, colour, w);
  }
}

void drawPet(cairo_t* cr, Throw pose) {
  const double lean = pose == Throw::windup ? 5 : pose == Throw::release ? -6 : 0;
  // The bushy tail curling up on the left.
  cairo_move_to(cr, kMid - 40, 470);
  cairo_curve_to(cr, kMid - 210, 450, kMid - 250, 260, kMid - 170, 150);
  cairo_curve_to(cr, kMid - 120, 80, kMid - 40, 110, kMid - 70, 170);
  cairo_curve_to(cr, kMid - 140, 190, kMid - 150, 320, kMid - 60, 380);
  cairo_close_path(cr);
  fillLine(cr, 0xB8642A, kPetInk, 8);
  cairo_move_to(cr, kMid - 150, 340);
  cairo_curve_to(cr, kMid - 190, 260, kMid - 170, 190, kMid - 120, 150);
  stroke(cr, kPetPale, 14);

  for (int side : {-1, 1}) {  // feet
    ovalPath(cr, kMid + side * 44, kFeetY - 16, 36, 17);
    fillLine(cr, 0x8E4F22, kPetInk, 7);
  }

  cairo_save(cr);
  cairo_translate(cr, kMid, 480);
  cairo_rotate(cr, lean * kBgPi / 180);
  cairo_translate(cr, -kMid, -480);
  ovalPath(cr, kMid, 390, 104, 112);  // body
  fillLine(cr, kPetFur, kPetInk, 8);
  ovalPath(cr, kMid, 400, 56, 70);
  setRgb(cr, 0xC07232, 0.6);
  cairo_fill(cr);
  for (int side : {-1, 1}) {  // ears with tufts
    cairo_move_to(cr, kMid + side * 40, 150);
    cairo_line_to(cr, kMid + side * 78, 62);
    cairo_line_to(cr, kMid + side * 96, 150);
    cairo_close_path(cr);
    fillLine(cr, kPetFur, kPetInk, 7);
    cairo_move_to(cr, kMid + side * 76, 70);
    cairo_line_to(cr, kMid + side * 84, 40);
    stroke(cr, kPetInk, 7);
  }
  ovalPath(cr, kMid, 215, 92, 86);  // the back of the head
  fillLine(cr, kPetFur, kPetInk, 8);
  // A red scarf, the squad's colour, with its ends flying.
  cairo_move_to(cr, kMid - 80, 282);
  cairo_curve_to(cr, kMid - 30, 308, kMid + 30, 308, kMid + 80, 282);
  stroke(cr, 0xE0463A, 26);
  cairo_move_to(cr, kMid - 30, 300);
  cairo_line_to(cr, kMid - 58, 370);
  cairo_line_to(cr, kMid - 22, 362);
  cairo_close_path(cr);
  fillLine(cr, 0xE0463A, 0x9C2A20, 5);

  // The left paw at the side; the right one throws.
  ovalPath(cr, kMid - 104, 380, 24, 44);
  fillLine(cr, kPetFur, kPetInk, 7);
  switch (pose) {
    case Throw::stand:
      paw(cr, kMid + 84, 318, kMid + 101, 363, kMid + 118, 408, 50);
      nutInPaw(cr, kMid + 122, 424);
      break;
    case Throw::windup:
      // Drawn back behind the head, the nut ready.
      paw(cr, kMid + 80, 300, kMid + 155, 235, kMid + 136, 150, 50);
      nutInPaw(cr, kMid + 130, 130);
      break;
    case Throw::release:
      // Flung forward up the bridge; the nut is away.
      paw(cr, kMid + 70, 290, kMid + 91, 190, kMid + 112, 90, 48);
      for (int i = 0; i < 3; ++i) {  // a whoosh
        cairo_move_to(cr, kMid + 150 + i * 18, 150 - i * 26);
        cairo_line_to(cr, kMid + 196 + i * 18, 90 - i * 26);
        stroke(cr, 0xFFFFFF, 6);
      }
      break;
  }
  cairo_restore(cr);
}

// ---- the bridge over the river ----

double bridgeHalf(double y) { return (std::clamp(y / 1080, 0.0, 1.0) * 0.28 + 0.1) * 1920; }

void drawBackground(cairo_t* cr, int w, int h) {
  std::mt19937 rng(23);
  // The river fills the view; the far bank is a strip of meadow at the top.
  auto* water = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(water, 0, 0x7C / 255.0, 0xC4 / 255.0, 0xD0 / 255.0);
  cairo_pattern_add_color_stop_rgb(water, 1, 0x2E / 255.0, 0x7F / 255.0, 0x98 / 255.0);
  cairo_set_source(cr, water);
  cairo_paint(cr);
  cairo_pattern_destroy(water);
  std::uniform_real_distribution<double> rx(0, w), ry(110, h), rl(20, 70);
  for (int i = 0; i < 260; ++i) {  // ripples, longer nearer the viewer
    const double y = ry(rng), x = rx(rng), l = rl(rng) * (0.4 + y / h);
    cairo_move_to(cr, x - l, y);
    cairo_curve_to(cr, x - l / 2, y - 4, x + l / 2, y - 4, x + l, y);
    setRgb(cr, 0xDDF4F7, 0.55);
    cairo_set_line_width(cr, 1 + 3 * y / h);
    cairo_stroke(cr);
  }
  std::uniform_real_distribution<double> pad(0, 1);
  for (int i = 0; i < 14; ++i) {  // lily pads
    const double y = 160 + pad(rng) * 820, side = i % 2 ? 1 : -1;
    const double x = 960 + side * (bridgeHalf(y) + 60 + pad(rng) * 260);
    const double r = 10 + 30 * y / h;
    cairo_move_to(cr, x, y);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, r, r * 0.5);
    cairo_arc(cr, 0, 0, 1, 0.3, 2 * kBgPi - 0.3);
    cairo_restore(cr);
    cairo_close_path(cr);
    setRgb(cr, 0x4E9B4A);
    cairo_fill(cr);
  }
  // The bridge's shadow on the water beside each edge.
  for (int side : {-1, 1}) {
    cairo_move_to(cr, 960 + side * bridgeHalf(0), 0);
    cairo_line_to(cr, 960 + side * (bridgeHalf(0) + 26), 0);
    cairo_line_to(cr, 960 + side * (bridgeHalf(h) + 70), h);
    cairo_line_to(cr, 960 + side * bridgeHalf(h), h);
    cairo_close_path(cr);
    setRgb(cr, 0x1D5A6E, 0.45);
    cairo_fill(cr);
  }

  // The far bank.
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, w, 0);
  cairo_line_to(cr, w, 96);
  for (int x = w; x >= 0; x -= 40) cairo_line_to(cr, x, 100 + 12 * std::sin(x * 0.013));
  cairo_close_path(cr);
  setRgb(cr, 0x8CC16E);
  cairo_fill(cr);
  std::uniform_real_distribution<double> tx(0, w);
  for (int i = 0; i < 34; ++i) {  // bushes along it
    const double x = tx(rng);
    if (std::abs(x - 960) < 230) continue;
    for (int k = 0; k < 3; ++k) {
      ovalPath(cr, x + (k - 1) * 18, 70 - (k % 2) * 10, 24, 20);
      setRgb(cr, k == 1 ? 0x5E9E4A : 0x4F8A3F);
      cairo_fill(cr);
    }
  }

  // The deck: boards across it, narrower far away.
  for (double y = 0, n = 0; y < h; ++n) {
    const double next = y + 0.075 * bridgeHalf(y);
    cairo_move_to(cr, 960 - bridgeHalf(y), y);
    cairo_line_to(cr, 960 + bridgeHalf(y), y);
    cairo_line_to(cr, 960 + bridgeHalf(next), next);
    cairo_line_to(cr, 960 - bridgeHalf(next), next);
    cairo_close_path(cr);
    setRgb(cr, static_cast<int>(n) % 2 ? 0xB98552 : 0xC4915E);
    cairo_fill_preserve(cr);
    setRgb(cr, 0x7A5230, 0.55);
    cairo_set_line_width(cr, 1 + 2 * y / h);
    cairo_stroke(cr);
    y = next;
  }
  // Nail heads near both ends of every few boards, and the kerb along each edge.
  for (int side : {-1, 1}) {
    cairo_move_to(cr, 960 + side * bridgeHalf(0), 0);
    cairo_line_to(cr, 960 + side * (bridgeHalf(0) - 14), 0);
    cairo_line_to(cr, 960 + side * (bridgeHalf(h) - 40), h);
    cairo_line_to(cr, 960 + side * bridgeHalf(h), h);
    cairo_close_path(cr);
    fillLine(cr, 0x8A5E36, 0x5C3B1E, 2);
  }
}

bool writePng(cairo_surface_t* surface, const std::filesystem::path& file) {
  const bool ok = cairo_surface_write_to_png(surface, file.string().c_str()) == CAIRO_STATUS_SUCCESS;
  if (!ok) std::fprintf(stderr, "%s: cannot write\n", file.string().c_str());
  return ok;
}

template <typename Draw>
bool sprite(const std::filesystem::path& file, bool mirrored, Draw draw) {
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSpriteW, kSpriteH);
  auto* cr = cairo_create(surface);
  if (mirrored) {
    cairo_translate(cr, kSpriteW, 0);
    cairo_scale(cr, -1, 1);
  }
  draw(cr);
  cairo_destroy(cr);
  const bool ok = writePng(surface, file);
  cairo_surface_destroy(surface);
  return ok;
}

int drawAll(const std::filesystem::path& dir) {
  int failures = 0;

  struct Monster {
    const char* name;
    MonsterLook look;
    bool mirrored = false;
  };
  // The front cycle lifts the monster's right foot (the picture's left) and then its left; the back
  // cycle runs with one foot and its mirror with the other.
  const Monster monsters[] = {
      {"front_stand", {}},
      {"front_leg_r_mid", {.liftLeft = 22, .tilt = 2.5, .armSwing = -0.5, .bob = 6}},
      {"front_leg_r_high", {.liftLeft = 48, .tilt = 4.5, .armSwing = -1, .bob = 12}},
      {"front_leg_l_mid", {.liftRight = 22, .tilt = -2.5, .armSwing = 0.5, .bob = 6}},
      {"front_leg_l_high", {.liftRight = 48, .tilt = -4.5, .armSwing = 1, .bob = 12}},
      {"back_stand_a", {.back = true, .armSwing = 0.6}},
      {"back_stand_b", {.back = true, .armSwing = 0.6}, true},
      {"back_leg_mid", {.back = true, .liftLeft = 26, .tilt = 3, .armSwing = -0.6, .bob = 8}},
      {"back_leg_high", {.back = true, .liftLeft = 56, .tilt = 5, .armSwing = -1, .bob = 14}},
      {"back_leg_mid_mirror", {.back = true, .liftLeft = 26, .tilt = 3, .armSwing = -0.6, .bob = 8}, true},
      {"back_leg_high_mirror", {.back = true, .liftLeft = 56, .tilt = 5, .armSwing = -1, .bob = 14}, true},
      {"pout", {.armSwing = 0.9, .face = Face::pout}},
      {"cry", {.armSwing = -0.2, .face = Face::cry}},
  };
  for (const auto& m : monsters)
    if (!sprite(dir / (std::string(m.name) + ".png"), m.mirrored, [&](cairo_t* cr) { drawMonster(cr, m.look); }))
      ++failures;

  const std::pair<const char*, Throw> pets[] = {
      {"ally_stand", Throw::stand}, {"ally_windup", Throw::windup}, {"ally_throw", Throw::release}};
  for (const auto& pet : pets)
    if (!sprite(dir / (std::string(pet.first) + ".png"), false, [&](cairo_t* cr) { drawPet(cr, pet.second); }))
      ++failures;

  constexpr int kBgW = 1920, kBgH = 1080;
  auto* bg = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBgW, kBgH);
  auto* cr = cairo_create(bg);
  drawBackground(cr, kBgW, kBgH);
  cairo_destroy(cr);
  if (!saveJpeg(bg, (dir / "bg_bridge.jpg").string())) ++failures;
  cairo_surface_destroy(bg);
  return failures;
}

}  // namespace
}  // namespace bridge_art

int drawBridgeGuard(const std::filesystem::path& assets) {
  const auto dir = assets / "images/bridge";
  std::filesystem::create_directories(dir);
  return bridge_art::drawAll(dir);
}
