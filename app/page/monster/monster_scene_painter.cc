/*
 * Draws one frame of the bridge scene with cairo and keeps whatever is costly to scale, blur or
 * lay down, so that later frames can reuse it. paint() counts the frame, picks the caches that
 * suit the surface it is given, and runs a short-lived FramePainter over them, which reads the
 * simulation without changing it. A picture goes from source() through the halvings of mip() to a
 * copy at a rounded height in copy(), and unit() applies the small scale that remains. Soft shapes
 * take a similar path through blurred(). monsterScenePaint() wraps this in a callable and replaces
 * the painter once the pictures are decoded.
 */
#include "app/page/monster/monster_scene_painter.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gdkmm/general.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <tuple>

#include "app/state/monster/bridge_scene.h"
#include "app/util/image_blur.h"
#include "app/widget/frame/frame_paint.h"
#include "app/page/monster/monster_sprite.h"

namespace vokra {

namespace {

constexpr double kPi = std::numbers::pi;
// Copies of a picture are made at heights 4 % apart; the last step of scaling is within 2 %.
constexpr double kSizeStep = 1.04;
// The copies of the pictures are bounded; the longest unused go first.
constexpr std::size_t kSpritePixelBound = 12'000'000;
// Blurred shapes are few and small; past this many the cache starts afresh.
constexpr std::size_t kBlurBound = 400;

using Surface = Cairo::RefPtr<Cairo::Surface>;
using Image = Cairo::RefPtr<Cairo::ImageSurface>;
using Cr = Cairo::RefPtr<Cairo::Context>;

// Takes the colour as 0xRRGGBB and splits it by shifts: 0xE8552F gives 232, 85 and 47, each
// divided by 255 for cairo. Opacity is separate and is not part of `v`.
void rgb(const Cr& cr, std::uint32_t v, double alpha = 1) {
  cr->set_source_rgba(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, alpha);
}

// Adds the outline to the path without painting it. The unit circle is scaled while the path is
// built, and the scale is undone before the caller strokes, so the pen keeps an even width. The
// new sub-path prevents a line from the previous point. Both radii must be non-zero, because cairo
// cannot invert a zero scale.
void ellipse(const Cr& cr, double cx, double cy, double rx, double ry) {
  cr->save();
  cr->translate(cx, cy);
  cr->scale(rx, ry);
  cr->begin_new_sub_path();
  cr->arc(0, 0, 1, 0, 2 * kPi);
  cr->restore();
}

// The height a copy is made at for a sprite drawn `h` pixels high.
int sizeBucket(double h) {
  // Written as a negation so that NaN ends here too, along with heights below one pixel.
  if (!(h >= 1)) return 1;
  // Rounds to the nearest power of 1.04. For h = 100, ln(100) / ln(1.04) is about 117.4, so k =
  // 117 and the bucket is 1.04^117, about 98.4, hence 98. Heights from about 96.5 to 100.3 share
  // that bucket and therefore one copy.
  const double k = std::round(std::log(h) / std::log(kSizeStep));
  return std::max(1, static_cast<int>(std::lround(std::pow(kSizeStep, k))));
}

// An image the target draws fast: the target's own kind of surface, filled once from `image`.
Surface likeTarget(const Surface& target, const Image& image) {
  // An image target gets `image` itself, not a duplicate, so its pixels must not be altered after
  // this call.
  if (target->get_type() == Cairo::SURFACE_TYPE_IMAGE) return image;
  auto similar = Cairo::Surface::create(target, Cairo::CONTENT_COLOR_ALPHA, image->get_width(), image->get_height());
  auto cr = Cairo::Context::create(similar);
  cr->set_source(image, 0, 0);
  // SOURCE transfers colour and alpha as they are, with no blending against what the new surface
  // holds.
  cr->set_operator(Cairo::OPERATOR_SOURCE);
  cr->paint();
  return similar;
}

// `draw` paints into a w × h image, which is then blurred by `sigma`.
Image blurredImage(int w, int h, double sigma, const std::function<void(const Cr&)>& draw) {
  // At least one pixel each way, so that a tiny shape still gets a surface with pixel data to
  // blur.
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, w), std::max(1, h));
  {
    // The context lives only in this block, so its drawing is finished and released before the
    // pixels are touched directly.
    auto cr = Cairo::Context::create(image);
    draw(cr);
  }
  // Cairo requires a flush before its pixels are read or written from outside, and mark_dirty()
  // afterwards, so that it drops anything it remembered of the old contents.
  image->flush();
  gaussianBlur32(image->get_data(), image->get_width(), image->get_height(), image->get_stride(), sigma);
  image->mark_dirty();
  return image;
}

// A blurred shape drawn about its centre.
struct Blurred {
  Surface surface;
  double cx = 0, cy = 0;  // the shape's centre in the surface
};

// The 16-point outline of a star of outer radius `r` about (cx, cy).
void starPath(const Cr& cr, double cx, double cy, double r) {
  // Even points lie at `r` and odd ones at 0.42 r, 22.5 degrees apart, which makes eight spikes.
  // With r = 10 the radii alternate between 10 and 4.2, starting with a spike to the right.
  for (int i = 0; i < 16; ++i) {
    const double a = i * 2 * kPi / 16;
    const double ri = i % 2 == 0 ? r : 0.42 * r;
    const double x = cx + ri * std::cos(a), y = cy + ri * std::sin(a);
    if (i == 0)
      cr->move_to(x, y);
    else
      cr->line_to(x, y);
  }
  cr->close_path();
}

// Cairo has only cubic curves, so the quadratic with control point (cx, cy) is raised to a cubic
// whose two controls lie two thirds of the way from each end towards it. (x0, y0) must be the
// current point of the path, since curve_to() starts there whatever is passed here.
void quadTo(const Cr& cr, double x0, double y0, double cx, double cy, double x1, double y1) {
  cr->curve_to(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x1 + 2.0 / 3 * (cx - x1), y1 + 2.0 / 3 * (cy - y1),
               x1, y1);
}

// The stroke takes in the whole current path and then clears it, so a caller must not have an
// unfinished shape pending.
void line(const Cr& cr, double x0, double y0, double x1, double y1) {
  cr->move_to(x0, y0);
  cr->line_to(x1, y1);
  cr->stroke();
}

// What is kept for one kind of target surface: copies made in the target's own kind draw fastest.
struct TargetCaches {
  // The background with the side decks over it, for one area and mapping.
  Surface ground;
  // Width, height, then the mapping's s, ox and oy. The initial sizes of -1 match no real area.
  std::tuple<int, int, double, double, double> groundKey{-1, -1, 0, 0, 0};

  // Copies of the pictures by (name, height).
  struct Copy {
    Surface surface;
    int w = 0, h = 0;
    // The value of Caches::frame when the copy was last handed out; evictCopies() orders by it.
    std::uint64_t lastUse = 0;
  };
  std::map<std::pair<std::string, int>, Copy> copies;
  // The sum of w × h over `copies`. copy() and evictCopies() must change it together with the map,
  // or the bound drifts.
  std::size_t copyPixels = 0;

  // The keys are whole numbers, so sizes that round alike share one blurred surface.
  std::map<int, Blurred> shadows;                    // by sprite height
  std::map<int, Blurred> glows;                      // by twice the coin radius
  std::map<std::pair<int, int>, Blurred> starMasks;  // by radius and four times the sigma
};

}  // namespace

// Lives as long as the painter. FramePainter holds references into these maps during a frame;
// std::map leaves its other elements in place when one is added, so those references stay good.
struct MonsterScenePainter::Caches {
  // Also holds the halvings, under keys such as "bg_bridge@1", and null entries for pictures that
  // could not be found. None of this counts towards kSpritePixelBound.
  std::map<std::string, Image> sources;  // the full-size pictures as cairo images
  std::map<Cairo::SurfaceType, TargetCaches> byTarget;
  // Raised once at the start of each paint(), so a copy whose lastUse is lower has not been used
  // in the present frame.
  std::uint64_t frame = 0;
};

MonsterScenePainter::MonsterScenePainter(const BridgeSpriteImages& images)
    : _images(images), _caches(std::make_unique<Caches>()) {}

MonsterScenePainter::~MonsterScenePainter() = default;

// Adds up the copies for all kinds of target. The bound applies to each kind separately, so with
// two kinds in use the sum may exceed it.
std::size_t MonsterScenePainter::cachedSpritePixels() const {
  std::size_t n = 0;
  for (const auto& [type, c] : _caches->byTarget) n += c.copyPixels;
  return n;
}

namespace {

// Everything one frame needs, with the caches it fills.
struct FramePainter {
  const Cr& cr;
  const BridgeSpriteImages& images;
  MonsterScenePainter::Caches& kept;
  TargetCaches& c;
  Surface target;
  const BridgeScreenMap& map;

  Image source(const std::string& name) {
    auto it = kept.sources.find(name);
    if (it != kept.sources.end()) return it->second;
    Image image = images.image(name);  // made with the decode; converted here for pictures that came without
    // The pixbuf is looked up only when there is no ready cairo image; otherwise the empty pointer
    // skips the conversion.
    if (auto pixbuf = image ? Glib::RefPtr<Gdk::Pixbuf>() : images.find(name)) {
      image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pixbuf->get_width(), pixbuf->get_height());
      auto ic = Cairo::Context::create(image);
      Gdk::Cairo::set_source_pixbuf(ic, pixbuf, 0, 0);
      ic->paint();
    }
    // A null result is stored as well, so a missing picture is looked up once per painter and
    // stays missing for it. That is why monsterScenePaint() builds a new painter when the pictures
    // arrive.
    return kept.sources[name] = image;
  }

  // The picture halved until the next halving would be smaller than `h`: the best filter's cost grows
  // with how much it shrinks, so a copy is made from at most twice its own size. A halving averages
  // each 2 × 2 block, which the good filter does exactly.
  Image mip(const std::string& name, int h) {
    Image src = source(name);
    // For a source 716 high and h = 100 the heights run 716, 358, 179 and stop, since 179 is below
    // 200; the best filter then shrinks only 179 to 100. The test against 4 ends the halving for
    // very small pictures, and a null source skips the loop.
    for (int level = 1; src && src->get_height() >= 2 * h && src->get_height() >= 4; ++level) {
      // Level n is made from level n - 1, so a key stands for the same image whichever height
      // first asked for it.
      const std::string key = name + "@" + std::to_string(level);
      auto it = kept.sources.find(key);
      if (it != kept.sources.end()) {
        src = it->second;
        continue;
      }
      // Odd sizes round up, 179 to 90 for instance. The scale below therefore uses the true ratio,
      // 90 / 179, not one half, so that the picture fills the last row and column.
      auto half = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, (src->get_width() + 1) / 2, (src->get_height() + 1) / 2);
      auto hc = Cairo::Context::create(half);
      hc->scale(static_cast<double>(half->get_width()) / src->get_width(),
                static_cast<double>(half->get_height()) / src->get_height());
      auto pattern = Cairo::SurfacePattern::create(src);
      pattern->set_filter(Cairo::FILTER_GOOD);
      hc->set_source(pattern);
      hc->paint();
      src = kept.sources[key] = half;
    }
    return src;
  }

  // The picture `name` at a height near `h`, scaled with the best filter once.
  const TargetCaches::Copy* copy(const std::string& name, double h) {
    const int bh = sizeBucket(h);
    const auto key = std::make_pair(name, bh);
    auto it = c.copies.find(key);
    if (it == c.copies.end()) {
      auto src = mip(name, bh);
      if (!src) return nullptr;
      // Copies have the fixed proportion 176 : 179 whatever the source's own shape: a height of 98
      // gives 96.36, so a width of 96.
      const int bw = std::max(1, static_cast<int>(std::lround(bh * 176.0 / 179)));
      auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, bw, bh);
      {
        auto ic = Cairo::Context::create(image);
        ic->scale(static_cast<double>(bw) / src->get_width(), static_cast<double>(bh) / src->get_height());
        auto pattern = Cairo::SurfacePattern::create(src);
        pattern->set_filter(Cairo::FILTER_BEST);
        ic->set_source(pattern);
        ic->paint();
      }
      // Room is made before the new copy goes in. The copy starts with lastUse 0, so evicting
      // afterwards could remove the very copy about to be returned.
      evictCopies(static_cast<std::size_t>(bw) * bh);
      it = c.copies.emplace(key, TargetCaches::Copy{likeTarget(target, image), bw, bh, 0}).first;
      c.copyPixels += static_cast<std::size_t>(bw) * bh;
    }
    // This stamp protects the copy from eviction for the rest of the frame, so the returned
    // pointer stays valid while the frame is drawn.
    it->second.lastUse = kept.frame;
    return &it->second;
  }

  // Makes room for `incoming` pixels: the copies unused the longest go first, never this frame's.
  void evictCopies(std::size_t incoming) {
    // At four bytes a pixel the bound of 12 million comes to about 48 MB of image data for one
    // kind of target.
    while (c.copyPixels + incoming > kSpritePixelBound) {
      auto oldest = c.copies.end();
      for (auto it = c.copies.begin(); it != c.copies.end(); ++it)
        if (it->second.lastUse < kept.frame && (oldest == c.copies.end() || it->second.lastUse < oldest->second.lastUse))
          oldest = it;
      // Nothing is left but copies used in this frame, so the total is allowed past the bound; a
      // later call trims it once those copies fall out of use.
      if (oldest == c.copies.end()) return;
      c.copyPixels -= static_cast<std::size_t>(oldest->second.w) * oldest->second.h;
      c.copies.erase(oldest);
    }
  }

  // Finds or makes the blurred shape for `key`. An existing entry is returned without looking at
  // the other arguments, so the key must fix size, sigma and drawing. The reference holds until a
  // later miss clears the same cache, so callers paint with it before asking for another.
  template <typename Key>
  const Blurred& blurred(std::map<Key, Blurred>& cache, const Key& key, double w, double h,
                         double sigma, const std::function<void(const Cr&, double cx, double cy)>& draw) {
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() >= kBlurBound) cache.clear();
    // A Gaussian has almost faded out three sigmas from the edge, so this margin keeps the blur
    // from being cut off. A coin glow with w = 31 and sigma = 9 gets m = 28, an image 87 wide and
    // its centre at 43.5.
    const double m = std::ceil(3 * sigma) + 1;
    const int iw = static_cast<int>(std::ceil(w + 2 * m)), ih = static_cast<int>(std::ceil(h + 2 * m));
    const double cx = iw / 2.0, cy = ih / 2.0;
    auto image = blurredImage(iw, ih, sigma, [&](const Cr& ic) { draw(ic, cx, cy); });
    return cache[key] = Blurred{likeTarget(target, image), cx, cy};
  }

  // Paints a blurred shape centred near (x, y) at the size it was made at (within a few per cent of the
  // size asked for, which a soft shape does not show), on whole pixels: the fastest way to composite.
  void paintBlurred(const Blurred& b, double x, double y, double alpha) {
    cr->set_source(b.surface, std::round(x - b.cx), std::round(y - b.cy));
    cr->paint_with_alpha(alpha);
  }

  // Fills with the current colour through a blurred white shape, as the shape's own blur.
  void maskBlurred(const Blurred& b, double x, double y) { cr->mask(b.surface, std::round(x - b.cx), std::round(y - b.cy)); }

  // ---- background and side decks ----

  void paintGround(int width, int height) {
    const auto key = std::make_tuple(width, height, map.s, map.ox, map.oy);
    // The pictures need no place in the key, because a painter keeps one set of them for life.
    if (!c.ground || c.groundKey != key) {
      // Colour without alpha is enough here, as the ground is opaque and lies beneath everything
      // else.
      c.ground = Cairo::Surface::create(target, Cairo::CONTENT_COLOR, std::max(1, width), std::max(1, height));
      auto gc = Cairo::Context::create(c.ground);
      paintBackground(gc, width, height);
      paintDecks(gc);
      c.groundKey = key;
    }
    cr->save();
    cr->set_source(c.ground, 0, 0);
    cr->paint();
    cr->restore();
  }

  void paintBackground(const Cr& gc, int width, int height) {
    auto bg = source("bg_bridge");
    if (!bg) {
      rgb(gc, 0x8CB89A);
      gc->paint();
      return;
    }
    // The larger ratio makes the picture cover the area, and the excess is cut off evenly on both
    // sides. A 1920 × 1080 picture in a 1000 × 1000 area gets k = 0.926, becomes 1778 wide and
    // starts at x = -389.
    const double k = std::max(width / static_cast<double>(bg->get_width()), height / static_cast<double>(bg->get_height()));
    gc->save();
    gc->translate((width - bg->get_width() * k) / 2, (height - bg->get_height() * k) / 2);
    gc->scale(k, k);
    auto pattern = Cairo::SurfacePattern::create(bg);
    pattern->set_filter(Cairo::FILTER_GOOD);
    // Repeats the border pixels outwards, so the filter does not mix transparency into the
    // picture's outermost pixels.
    pattern->set_extend(Cairo::EXTEND_PAD);
    gc->set_source(pattern);
    gc->paint();
    gc->restore();
  }

  void paintDecks(const Cr& gc) {
    const double s = map.s;
    auto X = [&](double x) { return map.toScreenX(x); };
    auto Y = [&](double y) { return map.toScreenY(y); };
    for (int side : {-1, 1}) {
      // The outer edges lie 1020 scene units either side of the centre line at x = 960.
      const double e = side < 0 ? -60 : 1980;
      // The inner edge mirrors about x = 960 and follows the bridge's half width at that height,
      // so decks and bridge meet along the same line.
      auto edge = [&](double y) { return side * _bridgeHalf(y) + 960; };
      gc->move_to(X(e), Y(660));
      gc->line_to(X(edge(660)), Y(660));
      gc->line_to(X(edge(1080)), Y(1080));
      gc->line_to(X(e), Y(1080));
      gc->close_path();
      rgb(gc, 0xDCCBA6);
      gc->fill();

      rgb(gc, 0x805E38, 0x24 / 255.0);
      // Widths scale with the map but have a floor, so the lines do not fade away in a small
      // window. The other strokes of the scene do the same.
      gc->set_line_width(std::max(1.0, 1.6 * s));
      // Eighteen plank lines, from y = 680 to 1054; the next, at 1076, would crowd the deck's
      // lower border.
      for (double y = 680; y < 1074; y += 22) line(gc, X(e), Y(y), X(edge(y)), Y(y));

      rgb(gc, 0xB08B5A);
      gc->set_line_width(std::max(1.4, 2.4 * s));
      line(gc, X(e), Y(660), X(edge(660)), Y(660));
      line(gc, X(e), Y(1080), X(edge(1080)), Y(1080));

      rgb(gc, 0xB08B5A, 0x66 / 255.0);
      gc->set_line_width(std::max(1.0, 1.6 * s));
      line(gc, X(edge(660)), Y(660), X(edge(1080)), Y(1080));
    }
  }

  // ---- sprites ----

  void unit(double base, double ground, double x, const BridgePose& pose, SpriteScale scale) {
    const SpriteBox box = spriteBox(base, ground, x, map);
    // Less than half a pixel high would show nothing, so neither shadow nor copy is made.
    if (box.height < 0.5) return;
    const double sh = box.height;
    const int hb = sizeBucket(sh);
    // The shadow is built from the bucket height, not from `sh`, because the entry is shared by
    // all heights in the bucket. For hb = 98 its ellipse has radii of about 27.4 and 5.6.
    const auto& shadow = blurred(c.shadows, hb, 0.56 * hb, 0.115 * hb, frame::shadowSigma(0.1 * hb),
                                 [&](const Cr& ic, double cx, double cy) {
                                   ellipse(ic, cx, cy, 0.28 * hb, 0.0575 * hb);
                                   rgb(ic, 0x5C483A);
                                   ic->fill();
                                 });
    // Painted before the picture so that it lies under the feet, and present even if the picture
    // is missing.
    paintBlurred(shadow, map.toScreenX(x), map.toScreenY(ground), 0.3);

    const auto* img = copy(pose.asset, sh);
    if (!img) return;
    cr->save();
    // Read from the last step up: the copy is fitted to the box, the box is placed relative to the
    // feet, squash or stretch is applied, and the result moves to the feet. Scaling about the feet
    // keeps them on the ground; an sy of 0.9 lowers only what is above them.
    cr->translate(box.feetX, box.feetY);
    cr->scale(scale.sx, scale.sy);
    cr->translate(box.left - box.feetX, box.top - box.feetY);
    cr->scale(box.width / img->w, box.height / img->h);
    auto pattern = Cairo::SurfacePattern::create(img->surface);
    pattern->set_filter(Cairo::FILTER_GOOD);
    cr->set_source(pattern);
    cr->paint_with_alpha(std::clamp(pose.opacity, 0.0, 1.0));
    cr->restore();
  }

  void paintMonsters(const BridgeGuardSim& sim) {
    const auto& mobs = sim.mobs();
    // The order comes as indices into `mobs`, so the simulation's own list is left as it is.
    for (std::size_t i : mobDrawOrder(mobs)) {
      const auto& m = mobs[i];
      unit(mobBase(m), m.ground(), mobDrawX(m), mobPose(m), mobSquash(m));
    }
  }

  void paintPets(const BridgeGuardSim& sim) {
    const auto members = _squadMembers(sim.squadX(), sim.squadY());
    const double clock = bridgeClockSeconds(sim);
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& p = members[i];
      // The same index `i` serves the squad member and its last throw, so the two lists must run
      // in step. The time since that throw selects the pose.
      unit(p.h, p.ground, p.x, petPose(sim.simTime() - sim.lastThrowAt()[i]), petBob(static_cast<int>(i), clock));
    }
  }

  // ---- effects ----

  void fruit(double x, double y, double r) {
    cr->save();
    cr->translate(x, y);
    cr->arc(0, 0, r, 0, 2 * kPi);
    rgb(cr, 0xE8552F);
    cr->fill_preserve();
    rgb(cr, 0x9E2F14);
    cr->set_line_width(std::max(1.2, 0.14 * r));
    cr->stroke();
    cr->arc(-0.33 * r, -0.33 * r, 0.26 * r, 0, 2 * kPi);
    rgb(cr, 0xFFD9CC, 0x99 / 255.0);
    cr->fill();
    // The leaf is two curves, from the top of the fruit to the tip at (0.3 r, -1.86 r) and back
    // again. Each start point repeats the end of the previous piece, as quadTo() needs.
    cr->move_to(0, -0.92 * r);
    quadTo(cr, 0, -0.92 * r, 0.78 * r, -1.66 * r, 0.3 * r, -1.86 * r);
    quadTo(cr, 0.3 * r, -1.86 * r, 0.05 * r, -1.52 * r, 0, -0.92 * r);
    cr->close_path();
    rgb(cr, 0x4E9B4A);
    cr->fill();
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_width(std::max(1.2, 0.17 * r));
    rgb(cr, 0x7A4A22);
    // The stem comes last so that it covers the base of the leaf.
    line(cr, 0, -0.72 * r, 0, -1.12 * r);
    cr->restore();
  }

  void paintFruits(const BridgeGuardSim& sim) {
    const double r = fruitRadius(map.s);
    // The centre sits 1.05 radii above scene height 700, which leaves the disc 0.05 radii clear of
    // that line.
    for (const auto& f : sim.fruits())
      if (!f.taken) fruit(map.toScreenX(f.x()), map.toScreenY(700) - 1.05 * r, r);
  }

  void coin(const CoinPlace& p) {
    const double a = p.opacity, r = p.r;
    if (a <= 0.01) return;
    // Twice the radius, rounded, gives steps of half a pixel: r = 10.2 becomes key 20 and rb = 10.
    // Only the glow uses rb; the coin itself keeps the exact radius.
    const int key = static_cast<int>(std::lround(2 * r));
    const double rb = key / 2.0;
    const auto& glow = blurred(c.glows, key, 3.1 * rb, 3.1 * rb, 0.9 * rb, [&](const Cr& ic, double cx, double cy) {
      ic->arc(cx, cy, 1.55 * rb, 0, 2 * kPi);
      rgb(ic, 0xFFD76A);
      ic->fill();
    });
    paintBlurred(glow, p.x, p.y, 0.16 * a);
    cr->arc(p.x, p.y, r, 0, 2 * kPi);
    rgb(cr, 0xF2C14E, a);
    cr->fill_preserve();
    rgb(cr, 0xA8791F, a);
    cr->set_line_width(std::max(1.0, 0.16 * r));
    cr->stroke();
    cr->begin_new_sub_path();
    cr->arc(p.x, p.y, 0.56 * r, 0, 2 * kPi);
    rgb(cr, 0xFFF1C4, 0.9 * a);
    cr->set_line_width(std::max(0.8, 0.1 * r));
    cr->stroke();
    cr->arc(p.x - 0.28 * r, p.y - 0.28 * r, 0.22 * r, 0, 2 * kPi);
    cr->set_source_rgba(1, 1, 1, 0.75 * a);
    cr->fill();
  }

  void wall(int side, int answerSide, double progress) {
    const double s = map.s;
    const double c0 = _wallCenterX(side);
    auto X = [&](double x) { return map.toScreenX(x); };
    auto Y = [&](double y) { return map.toScreenY(y); };
    cr->rectangle(X(c0 - 118), Y(560), 236 * s, 160 * s);
    rgb(cr, 0xC9B08A);
    cr->fill();

    rgb(cr, 0x8A6B3A, 0x2E / 255.0);
    cr->set_line_width(std::max(1.0, 1.8 * s));
    cr->set_line_cap(Cairo::LINE_CAP_BUTT);
    // Five courses, at 586, 616, 646, 676 and 706.
    for (double m = 586; m <= 706; m += 30) {
      line(cr, X(c0 - 118), Y(m), X(c0 + 118), Y(m));
      // The joints alternate sides like brickwork. At 586 the quotient 0.87 rounds to 1, which is
      // odd, so the joint goes right; at 616 it rounds to 2 and goes left.
      const double j = std::lround((m - 560) / 30) % 2 == 1 ? 40.12 : -40.12;
      // The last course's joint stops at the foot of the face.
      line(cr, X(c0 + j), Y(m), X(c0 + j), Y(std::min(m + 30, 720.0)));
    }

    // The face is outlined after the courses so that the border covers the ends of their lines.
    cr->rectangle(X(c0 - 118), Y(560), 236 * s, 160 * s);
    rgb(cr, 0x8A6B3A);
    cr->set_line_width(std::max(1.6, 3 * s));
    cr->stroke();

    // The top is a parallelogram whose back edge is shifted 8 units to the right, which gives the
    // wall some depth.
    cr->move_to(X(c0 - 118), Y(560));
    cr->line_to(X(c0 - 110), Y(546));
    cr->line_to(X(c0 + 126), Y(546));
    cr->line_to(X(c0 + 118), Y(560));
    cr->close_path();
    rgb(cr, 0xB89A6E);
    cr->fill_preserve();
    rgb(cr, 0x8A6B3A);
    cr->set_line_width(std::max(1.2, 2.2 * s));
    cr->stroke();

    cr->rectangle(X(c0 - 66.08), Y(535), 132.16 * s, 9 * s);
    rgb(cr, 0x9C7B4E);
    cr->fill_preserve();
    rgb(cr, 0x6E5433);
    cr->set_line_width(std::max(1.0, 1.8 * s));
    cr->stroke();

    coin(coinOf(side, answerSide, progress, map));
  }

  void nut(const NutPlace& n) {
    const double d = n.d;
    cr->save();
    cr->translate(n.x, n.y);
    cr->rotate(n.turnDegrees * kPi / 180);
    ellipse(cr, 0, 0, 0.82 * d, d);
    rgb(cr, 0xC48C54);
    cr->fill_preserve();
    rgb(cr, 0x7E542E);
    cr->set_line_width(std::max(1.0, 0.18 * d));
    cr->stroke();
    // The inner scale flattens the arc and is undone before the stroke, as in ellipse(). Angles
    // grow clockwise on screen, so 200 to 340 degrees is the upper part of the curve.
    cr->save();
    cr->scale(0.6 * d, 0.7 * d);
    cr->begin_new_sub_path();
    cr->arc(0, 0, 1, 200 * kPi / 180, 340 * kPi / 180);
    cr->restore();
    cr->set_line_width(std::max(1.0, 0.14 * d));
    cr->stroke();
    cr->restore();
  }

  const Blurred& starMask(double r, double sigma) {
    // The radius is kept to whole pixels and the sigma to quarters, so a star changing size reuses
    // a limited set of masks: radius 23.4 with sigma 1.5 has the key (23, 6).
    const int key = std::max(1, static_cast<int>(std::lround(r)));
    return blurred(c.starMasks, std::make_pair(key, static_cast<int>(std::lround(sigma * 4))), 2.0 * key,
                   2.0 * key, sigma, [&](const Cr& ic, double cx, double cy) {
                     starPath(ic, cx, cy, key);
                     // A mask uses only the alpha of this shape; the visible colour is the one set
                     // before maskBlurred().
                     ic->set_source_rgb(1, 1, 1);
                     ic->fill();
                   });
  }

  void star(const StarPlace& p) {
    const double sigma = 2.5 * map.s;
    const double f = p.fade;
    rgb(cr, 0xFFF0AA, 0.9 * f);
    // Each mask is used before the next is requested, because the second request may clear the
    // cache that holds the first.
    maskBlurred(starMask(p.radius, sigma), p.x, p.y);
    rgb(cr, 0xFFFDF5, 0.94 * f);
    maskBlurred(starMask(0.62 * p.radius, sigma), p.x, p.y);
    cr->begin_new_sub_path();
    cr->arc(p.x, p.y, 0.95 * p.radius, 0, 2 * kPi);
    cr->set_source_rgba(1, 1, 1, 0.67 * f);
    // The ring thins as the star fades, from 10 scene units at f = 1 down to a floor of 2, reached
    // at f = 0.2.
    cr->set_line_width(std::max(10 * f, 2.0) * map.s);
    cr->stroke();
  }

  void paintTears(const BridgeGuardSim& sim) {
    const double w = 215.0 / 18 * map.s, h = 301.0 / 18 * map.s;
    for (const auto& m : sim.mobs()) {
      // Monsters with a delay still to run shed no tears.
      if (m.delay > 0) continue;
      for (const auto& t : tearDrops(m)) {
        ellipse(cr, map.toScreenX(t.x), map.toScreenY(t.y), w / 2, h / 2);
        rgb(cr, 0x9FD8F5, t.opacity);
        cr->fill();
      }
    }
  }

  void paintEffects(const BridgeGuardSim& sim) {
    paintFruits(sim);
    // Taken once, so both walls show their coins at the same moment of the animation.
    const double progress = coinProgress(sim);
    for (int side : {-1, 1}) wall(side, sim.answerSide(), progress);
    for (const auto& n : sim.nuts()) nut(nutOf(n, map));
    for (const auto& st : sim.stars())
      if (auto p = starOf(st, map)) star(*p);
    paintTears(sim);
  }
};

}  // namespace

void MonsterScenePainter::paint(const Cr& cr, int width, int height, const BridgeGuardSim& sim,
                                const BridgeScreenMap& map) {
  auto target = cr->get_target();
  // Must come before any drawing, since copies are stamped with this number and eviction compares
  // against it.
  ++_caches->frame;
  // A kind of surface seen for the first time gets its empty caches here.
  FramePainter f{cr, _images, *_caches, _caches->byTarget[target->get_type()], target, map};
  // The steps leave colours, line widths and caps changed; the matching restore returns the
  // caller's context to its former state.
  cr->save();
  f.paintGround(width, height);
  f.paintMonsters(sim);
  f.paintPets(sim);
  f.paintEffects(sim);
  cr->restore();
}

std::function<void(const Cr&, int, int, const BridgeGuardSim&, const BridgeScreenMap&)> monsterScenePaint(
    std::string assetsDir) {
  // std::function needs a copyable callable, so the painter sits behind a shared pointer, and
  // copies of the function share one painter and its caches.
  auto painter = std::make_shared<std::unique_ptr<MonsterScenePainter>>();
  return [painter, dir = std::move(assetsDir)](const Cr& cr, int w, int h, const BridgeGuardSim& sim,
                                                const BridgeScreenMap& map) {
    // Until the pictures are decoded the frame has the plain ground and the hand-painted scene.
    static const BridgeSpriteImages kNone;
    // While the painter still has no pictures, each frame asks for them again. A null answer
    // builds a painter only if there is none yet, so the plain one keeps its ground and blurs in
    // the meantime. Once the pictures are there, a new painter replaces it along with its cached
    // nulls.
    if (!*painter || &(*painter)->images() == &kNone)
      if (const auto* images = BridgeSpriteImages::whenLoaded(dir); images || !*painter)
        *painter = std::make_unique<MonsterScenePainter>(images ? *images : kNone);
    (*painter)->paint(cr, w, h, sim, map);
  };
}

}  // namespace vokra
