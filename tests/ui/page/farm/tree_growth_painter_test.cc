// The farm painter on image surfaces: repeatable pictures, another seed changing only the clouds, the
// bank trees and the pebbles, the night sky's colours, the seed where it lies, leaving out what lies
// outside the view without losing a pixel, and the leaf cluster's body, shade, outline and highlight.
#include "app/page/farm/tree_growth_painter.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "app/state/farm/plant_growth_scene_state.h"

namespace vokra::farm_painter_test {
namespace {

constexpr int kGuestSeed = 585404519;

TreeGrowthInputs onDay(double days, bool dark = false, int seed = kGuestSeed) {
  const double p = PlantGrowthSceneState::progressForDays(days);
  return {p, dark, true, seed, p >= 0.35 && days > 0 ? 0.5 + 0.1 * days : 0, days};
}

TreeGrowthInputs unplanted(bool dark = false, int seed = kGuestSeed) { return {0, dark, false, seed, 0, 0}; }

// A painted viewport, read back as 0xRRGGBB: an image surface, or a surface of the display's own kind as a
// window paints on (X takes its geometry and gradients in 16.16 fixed point, where an image does not).
struct Picture {
  enum Kind { image, window };
  Picture(int w, int h, std::uint32_t background = 0, Kind kind = image)
      : surface(Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, w, h)) {
    if (kind == window)
      target = Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(
          gdk_window_create_similar_surface(gdk_get_default_root_window(), CAIRO_CONTENT_COLOR, w, h), true));
    else
      target = surface;
    cr = Cairo::Context::create(target);
    cr->set_source_rgb(((background >> 16) & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                       (background & 0xFF) / 255.0);
    cr->paint();
  }
  std::size_t paint(const FarmDisplayList& list, const ViewMatrix& view) {
    const std::size_t drawn = TreeGrowthPainter::paintList(cr, list, view, surface->get_width(), surface->get_height());
    if (target != surface) {
      auto copy = Cairo::Context::create(surface);
      copy->set_source(target, 0, 0);
      copy->paint();
    }
    surface->flush();
    return drawn;
  }
  unsigned at(int x, int y) const {
    const auto* row = surface->get_data() + y * surface->get_stride();
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  std::string png() const {
    std::string bytes;
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
      bytes.append(reinterpret_cast<const char*>(data), length);
      return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
  }
  int width() const { return surface->get_width(); }
  int height() const { return surface->get_height(); }

  Cairo::RefPtr<Cairo::ImageSurface> surface;  // what is read
  Cairo::RefPtr<Cairo::Surface> target;        // what is painted on
  Cairo::RefPtr<Cairo::Context> cr;
};

int channelGap(unsigned a, unsigned b) {
  int gap = 0;
  for (int shift : {0, 8, 16})
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return gap;
}

// The whole of a W × H canvas on a viewport `scale` times its size.
ViewMatrix wholeCanvas(double scale) { return ViewMatrix::translation(0, 0).scaled(scale); }

// The view a learner starts with: the canvas's bottom centre at scale 1.
ViewMatrix bottomCentre(const FarmFrame& f, double vw, double vh) {
  return ViewMatrix::translation(vw / 2 - f.W / 2, vh - f.H);
}

struct DeviceBox {
  double left, top, right, bottom;
  bool holds(int x, int y) const { return x + 1 >= left && x <= right && y + 1 >= top && y <= bottom; }
};

// Where the parts' primitives may touch the viewport, a pixel of antialiasing around them.
std::vector<DeviceBox> boxesOf(const FarmDisplayList& list, std::initializer_list<FarmPart> wanted,
                               const ViewMatrix& m) {
  std::vector<DeviceBox> out;
  for (const auto& p : list.items)
    for (FarmPart w : wanted)
      if (p.part == w) {
        const ViewPoint a = m.toViewport({p.bounds.left, p.bounds.top});
        const ViewPoint b = m.toViewport({p.bounds.right, p.bounds.bottom});
        out.push_back({a.x - 1, a.y - 1, b.x + 1, b.y + 1});
      }
  return out;
}

bool inAny(const std::vector<DeviceBox>& boxes, int x, int y) {
  for (const auto& b : boxes)
    if (b.holds(x, y)) return true;
  return false;
}

TEST(TreeGrowthPainter, RepaintsByteForByteAndAnotherSeedChangesOnlyItsRandomParts) {
  // A canvas small enough for pebbles and clouds to cover whole pixels, seen whole.
  const double W = 4000, H = 2250, scale = 0.32;
  const ViewMatrix view = wholeCanvas(scale);
  const auto mine = buildTreeGrowthScene(unplanted(), W, H);
  const auto theirs = buildTreeGrowthScene(unplanted(false, 7777), W, H);
  Picture first(1280, 720), second(1280, 720), other(1280, 720);
  first.paint(mine, view);
  second.paint(buildTreeGrowthScene(unplanted(), W, H), view);
  other.paint(theirs, view);
  EXPECT_EQ(first.png(), second.png());

  struct Band {
    const char* name;
    std::vector<DeviceBox> boxes;
    int changed = 0;
  };
  Band bands[] = {{"clouds", {}}, {"bank trees", {}}, {"pebbles", {}}};
  const std::initializer_list<FarmPart> groups[] = {
      {FarmPart::CloudShadow, FarmPart::CloudPuff}, {FarmPart::BankTrunk, FarmPart::BankCrown}, {FarmPart::Pebble}};
  for (int i = 0; i < 3; ++i) {
    bands[i].boxes = boxesOf(mine, groups[i], view);
    const auto more = boxesOf(theirs, groups[i], view);
    bands[i].boxes.insert(bands[i].boxes.end(), more.begin(), more.end());
  }
  int strays = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) {
      if (first.at(x, y) == other.at(x, y)) continue;
      bool placed = false;
      for (auto& band : bands)
        if (inAny(band.boxes, x, y)) {
          ++band.changed;
          placed = true;
        }
      if (!placed && ++strays <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ") changed outside the bands";
    }
  EXPECT_EQ(strays, 0);
  for (const auto& band : bands) EXPECT_GT(band.changed, 50) << band.name << " moved";
}

TEST(TreeGrowthPainter, TheNightSkyRunsBetweenItsTwoColours) {
  const double W = 128000, H = 72000, scale = 0.01;
  const auto night = buildTreeGrowthScene(onDay(3000, true), W, H);
  // The sky alone: the ranges hide its lower part in the scene.
  FarmDisplayList sky = night;
  sky.items.resize(1);
  ASSERT_EQ(sky.items[0].part, FarmPart::Sky);
  Picture alone(1280, 720, 0xFF00FF);
  alone.paint(sky, wholeCanvas(scale));
  const int lastSkyRow = static_cast<int>(std::floor(night.frame.g * scale)) - 1;
  for (int x : {0, 640, 1279}) {
    SCOPED_TRACE(x);
    EXPECT_LE(channelGap(alone.at(x, 0), 0x22354F), 2);
    EXPECT_LE(channelGap(alone.at(x, lastSkyRow), 0x101D2C), 2);
  }
  EXPECT_EQ(alone.at(640, lastSkyRow + 2), 0xFF00FFu) << "the sky ends at the ground line";

  // In the whole scene by night the top is the sky's own colour; by day it is flat blue.
  Picture scene(1280, 720);
  scene.paint(night, wholeCanvas(scale));
  EXPECT_LE(channelGap(scene.at(10, 0), 0x22354F), 2);
  Picture day(1280, 720);
  day.paint(buildTreeGrowthScene(onDay(3000), W, H), wholeCanvas(scale));
  EXPECT_EQ(day.at(10, 0), 0x1E88E5u);
}

TEST(TreeGrowthPainter, TheSeedShowsWhereItLies) {
  // The bottom centre of a 1280 × 720 scene area's canvas: the ground line is 80 px below the top.
  const struct {
    const char* name;
    TreeGrowthInputs in;
    double centreY;
  } cases[] = {{"unplanted, on the ground", unplanted(), 80 - 0.128 * 128},
               {"planted, under it", onDay(0), 80 + 0.18 * 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = buildTreeGrowthScene(c.in, 128000, 72000);
    Picture picture(1280, 720);
    picture.paint(list, bottomCentre(list.frame, 1280, 720));
    EXPECT_EQ(picture.at(640, static_cast<int>(c.centreY)), 0x9C6941u);
    EXPECT_NE(picture.at(640, static_cast<int>(c.centreY) - 8), 0x9C6941u) << "and no larger than itself";
  }
}

// A gradient's opaque colour at canvas point `p`: the stops interpolated at p's place along it.
unsigned gradientAt(const FarmPaint& paint, FarmPoint p) {
  const double dx = paint.to.x - paint.from.x, dy = paint.to.y - paint.from.y;
  const double t = ((p.x - paint.from.x) * dx + (p.y - paint.from.y) * dy) / (dx * dx + dy * dy);
  const auto& s = paint.stops;
  std::uint32_t a = s[0].argb, b = s[0].argb;
  double f = 0;
  for (int i = 1; i < paint.stopCount; ++i) {
    if (t <= s[i - 1].offset) break;
    a = s[i - 1].argb;
    b = s[i].argb;
    f = std::min(1.0, (t - s[i - 1].offset) / (s[i].offset - s[i - 1].offset));
  }
  unsigned out = 0;
  for (int shift : {0, 8, 16}) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<unsigned>(std::lround(ca + (cb - ca) * f)) << shift;
  }
  return out;
}

TEST(TreeGrowthPainter, GradientBandsKeepTheirColoursAnywhereOnTheCanvas) {
  // The band's gradient points lie at the canvas's left edge, far more device pixels away than Cairo's
  // gradients can reach, whenever the view is not at the left end.
  const auto night = buildTreeGrowthScene(onDay(3000, true), 128000, 72000);
  const auto& f = night.frame;
  const struct {
    FarmPart part;
    double y;
  } bands[] = {{FarmPart::Sky, 0.5 * f.g},
               {FarmPart::Soil, f.g + 0.5 * f.D},
               {FarmPart::Soil, f.g + 0.1 * f.D},
               {FarmPart::NearHills, f.r + 0.04 * f.v + 0.15 * f.v}};
  for (const auto& band : bands) {
    FarmDisplayList alone = night;
    alone.items.clear();
    for (const auto& p : night.items)
      if (p.part == band.part) alone.items.push_back(p);
    ASSERT_EQ(alone.items.size(), 1u);
    for (auto kind : {Picture::image, Picture::window})
      for (double x : {0.02 * f.W, 0.5 * f.W, 0.97 * f.W})
        for (double scale : {0.05, 1.0, 2.6}) {
          SCOPED_TRACE("part " + std::to_string(static_cast<int>(band.part)) + " at x " + std::to_string(x) + ", y " +
                       std::to_string(band.y) + ", scale " + std::to_string(scale) +
                       (kind == Picture::window ? " on the display" : " on an image"));
          Picture picture(64, 64, 0xFF00FF, kind);
          picture.paint(alone, ViewMatrix::translation(32, 32).scaled(scale).translated(-x, -band.y));
          EXPECT_LE(channelGap(picture.at(32, 32), gradientAt(alone.items[0].paint, {x, band.y + 0.5 / scale})), 2);
        }
  }
}

TEST(TreeGrowthPainter, TheDisplayPaintsWhatAnImagePaintsAllOverTheCanvas) {
  // Geometry and gradients a hundred thousand pixels from the view's origin, on the surface a window has.
  for (double day : {40.0, 3000.0}) {
    const auto list = buildTreeGrowthScene(onDay(day), 128000, 72000);
    const auto& f = list.frame;
    const struct {
      const char* name;
      FarmPoint centre;
      double scale;
    } views[] = {{"the ground", {f.c, f.H - 180}, 1},
                 {"the ranges", {f.c, f.r}, 1},
                 {"the right end close up", {0.97 * f.W, f.r}, 2.6},
                 {"the river's left", {0.05 * f.W, f.yR}, 1},
                 {"the sun", {f.c + 3 * f.u, f.r - 0.97 * f.v}, 2.6},
                 {"the sky", {0.9 * f.W, 0.5 * f.g}, 1},
                 {"the whole canvas", {f.W / 2, f.H / 2}, 0.005}};
    for (const auto& v : views) {
      SCOPED_TRACE(std::string(v.name) + " on day " + std::to_string(day));
      const ViewMatrix view = ViewMatrix::translation(320, 180).scaled(v.scale).translated(-v.centre.x, -v.centre.y);
      Picture shown(640, 360, 0xFF00FF, Picture::window), drawn(640, 360, 0xFF00FF);
      shown.paint(list, view);
      drawn.paint(list, view);
      // The two rasterisers smooth edges a little differently; whole shapes must agree.
      int apart = 0;
      for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) apart += channelGap(shown.at(x, y), drawn.at(x, y)) > 8;
      EXPECT_LT(apart, 640 * 360 / 100);
    }
  }
}

// The list with every primitive's bounds over the whole canvas: nothing of it can be left out.
FarmDisplayList uncut(FarmDisplayList list) {
  constexpr double big = std::numeric_limits<double>::max() / 4;
  for (auto& p : list.items) p.bounds = {-big, -big, big, big};
  return list;
}

TEST(TreeGrowthPainter, LeavingOutWhatLiesOutsideTheViewLosesNoPixel) {
  const auto grown = buildTreeGrowthScene(onDay(3000), 128000, 72000);
  const auto young = buildTreeGrowthScene(onDay(40), 128000, 72000);
  const auto& f = grown.frame;
  auto first = [](const FarmDisplayList& list, FarmPart part) {
    for (const auto& p : list.items)
      if (p.part == part)
        return p.shape == FarmPrimitive::Shape::Leaf ? list.leaves[p.index].origin : FarmPoint{p.x0, p.y0};
    ADD_FAILURE() << "no part " << static_cast<int>(part);
    return FarmPoint{};
  };
  // A 640 × 360 view centred on canvas point `p` at `scale`.
  auto around = [](FarmPoint p, double scale) {
    return ViewMatrix::translation(320, 180).scaled(scale).translated(-p.x, -p.y);
  };
  // A twig's cluster with its lobe on the right, which reaches further than its body.
  const FarmLeafCluster* lobed = nullptr;
  for (const auto& p : grown.items)
    if (p.part == FarmPart::TipLeaf && grown.leaves[p.index].lobeSide > 0) lobed = &grown.leaves[p.index];
  ASSERT_NE(lobed, nullptr);
  const double z = lobed->z;
  // The trunk's foot on the right: the outline reaches past the bark.
  FarmPoint foot;
  for (const auto& p : grown.items)
    if (p.part == FarmPart::Trunk) foot = grown.ops[p.index + 1].p[0];
  const struct {
    const char* name;
    const FarmDisplayList& list;
    ViewMatrix view;
  } cases[] = {
      {"bottom centre", grown, bottomCentre(f, 640, 360)},
      {"a twig's cluster", grown, around(first(grown, FarmPart::TipLeaf), 1)},
      {"only the lobe inside the left edge", grown, around({lobed->origin.x + 320 + 1.1 * z, lobed->origin.y}, 1)},
      {"only the outline over the top edge", grown,
       around({lobed->origin.x, lobed->origin.y + z + 0.5 * lobed->outlineWidth - 2 + 180}, 1)},
      {"only the trunk's outline inside the left edge", grown, around({foot.x + 1.1 + 320, foot.y - 100}, 1)},
      {"a fork's cluster close up", grown, around(first(grown, FarmPart::JointLeaf), 2.6)},
      {"the young crown", young, around(first(young, FarmPart::TipLeaf), 0.5)},
      {"a foot tuft close up", young, around(first(young, FarmPart::FootTuft), 2.6)},
      {"a cloud close up", grown, around(first(grown, FarmPart::CloudPuff), 2.6)},
      {"a bank tree", grown, around(first(grown, FarmPart::BankCrown), 2)},
      {"the river's edge", grown, around({0.3 * f.W, f.yR}, 1.5)},
      {"far out on the left", grown, ViewMatrix::translation(0, 360 - 0.02 * f.H).scaled(0.02)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture cut(640, 360), whole(640, 360);
    const std::size_t drawn = cut.paint(c.list, c.view);
    whole.paint(uncut(c.list), c.view);
    EXPECT_GT(drawn, 1u);
    EXPECT_LT(drawn, c.list.items.size()) << "something lies outside";
    EXPECT_EQ(cut.png(), whole.png());
  }
}

// One leaf cluster of size 100 about (200, 200) on white.
FarmDisplayList oneCluster(double rotationDeg, int lobeSide) {
  FarmDisplayList list;
  list.frame = farmFrame(400, 400);
  FarmLeafCluster leaf;
  leaf.origin = {200, 200};
  leaf.rotationDeg = rotationDeg;
  leaf.z = 100;
  leaf.lobeSide = lobeSide;
  leaf.leaf = 0xFF81C784;
  leaf.shade = 0xFF388E3C;
  leaf.outline = 0xFF1B5E20;
  leaf.outlineWidth = 8;
  list.leaves.push_back(leaf);
  FarmPrimitive p;
  p.part = FarmPart::TipLeaf;
  p.shape = FarmPrimitive::Shape::Leaf;
  p.bounds = {0, 0, 400, 400};
  list.items.push_back(p);
  return list;
}

TEST(TreeGrowthPainter, ALeafClusterIsItsBodyShadeOutlineAndHighlight) {
  constexpr unsigned kLeaf = 0x81C784, kShade = 0x388E3C, kOutline = 0x1B5E20, kWhite = 0xFFFFFF;
  // White at 0.4 over the leaf colour.
  constexpr unsigned kHighlight = 0xB3DDB5;
  struct Spot {
    const char* what;
    double x, y;  // in the cluster's own frame, in units of its size
    unsigned colour;
  };
  const Spot spots[] = {
      {"body", -0.5, 0.1, kLeaf},
      {"shade inside the body", 0.2, 0.6, kShade},
      {"shade ellipse outside the body", 0.2, 1.25, kWhite},
      {"outline at the top", 0, -1, kOutline},
      {"outline at the side", -0.8, 0, kOutline},
      {"lobe", 1.05, -0.32, kLeaf},
      {"no lobe on the other side", -1.05, -0.32, kWhite},
      {"highlight", -0.5, -0.4, kHighlight},
  };
  const struct {
    double rotationDeg;
    int lobeSide;
  } cases[] = {{0, 1}, {0, -1}, {90, 1}, {-30, 1}};
  for (const auto& c : cases) {
    Picture picture(400, 400, kWhite);
    picture.paint(oneCluster(c.rotationDeg, c.lobeSide), ViewMatrix::identity());
    const double a = c.rotationDeg * std::acos(-1.0) / 180;
    for (const auto& s : spots) {
      SCOPED_TRACE(std::string(s.what) + ", turned " + std::to_string(c.rotationDeg) + ", lobe " +
                   std::to_string(c.lobeSide));
      // The lobe spots mirror with the lobe; the rest of the cluster does not.
      const bool lobeSpot = std::abs(s.y + 0.32) < 1e-9 && std::abs(std::abs(s.x) - 1.05) < 1e-9;
      const double lx = (lobeSpot ? c.lobeSide : 1) * s.x * 100, ly = s.y * 100;
      const double x = 200 + lx * std::cos(a) - ly * std::sin(a), y = 200 + lx * std::sin(a) + ly * std::cos(a);
      EXPECT_LE(channelGap(picture.at(static_cast<int>(x), static_cast<int>(y)), s.colour), 2);
    }
  }
}

}  // namespace
}  // namespace vokra::farm_painter_test
