/*
 * Draws shapes in the caller's units, renders blurred ones into images at the display scale and
 * composites them back scaled down by the same factor. A shadow goes straight through
 * paintBoxShadow and paintBlurred, or through BoxShadowCache, which keeps one image and gets it
 * from boxShadowImage, where large boxes are put together from a small shared tile. Backgrounds
 * take a separate path: the plan is painted directly, or into a coarse image that paintCoarse
 * stretches back, and both ends must be given the same margin.
 */
#include "app/widget/frame/frame_paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/util/image_blur.h"

namespace vokra::frame {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // A radius over half the shorter side would make the corners overlap: 10 × 4 with a radius of 8
  // is drawn with 2.
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  // Keeps cairo from joining the shape to an earlier current point; the straight sides come from
  // the arcs, each starting with a line from the last one's end.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

double shadowSigma(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

void paintBlurred(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double sigma,
                  double scale, const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& content) {
  const int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
  if (pw <= 0 || ph <= 0) return;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  {
    auto ic = Cairo::Context::create(image);
    ic->scale(scale, scale);
    content(ic);
  }
  // The blur changes the pixels behind cairo's back, hence the flush before and mark_dirty()
  // after; the scale turns sigma from units into pixels.
  image->flush();
  gaussianBlur32(image->get_data(), pw, ph, image->get_stride(), sigma * scale);
  image->mark_dirty();
  cr->save();
  cr->translate(x, y);
  cr->scale(1 / scale, 1 / scale);
  cr->set_source(image, 0, 0);
  cr->paint();
  cr->restore();
}

void paintBoxShadow(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double radius,
                    const BoxShadow& shadow, double scale) {
  if (shadow.color.alpha() == 0) return;
  const double sigma = shadowSigma(shadow.blurRadius);
  // A Gaussian has all but faded three sigmas out, so each side gets that much room: a blur radius
  // of 20 gives sigma 12.047 and m = 37. Drawing the box at (m, m) makes up for it.
  const double m = std::ceil(3 * sigma);
  paintBlurred(cr, x + shadow.dx - m, y + shadow.dy - m, w + 2 * m, h + 2 * m, sigma, scale,
               [&](const Cairo::RefPtr<Cairo::Context>& ic) {
                 roundedRect(ic, m, m, w, h, radius);
                 setSource(ic, shadow.color);
                 ic->fill();
               });
}

namespace {

// The blurred shadow of a w × h box, the shape `m` (three sigmas) in from the image's edges.
Cairo::RefPtr<Cairo::ImageSurface> blurredBox(int w, int h, double radius, const BoxShadow& shadow, int scale) {
  const double m = std::ceil(3 * shadowSigma(shadow.blurRadius));
  const int pw = static_cast<int>(std::ceil((w + 2 * m) * scale)), ph = static_cast<int>(std::ceil((h + 2 * m) * scale));
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  auto ic = Cairo::Context::create(image);
  ic->scale(scale, scale);
  BoxShadow still = shadow;
  // The offset is applied when the image is placed, so one tile serves shadows that differ only in
  // offset. Painting at (m, m) brings the padded image's corner to (0, 0).
  still.dx = still.dy = 0;
  paintBoxShadow(ic, m, m, w, h, radius, still, scale);
  image->flush();
  return image;
}

// The blur reaches `m` device pixels at most, so a column of a shadow farther than that from where the
// box's corners curve is the same column wherever it lies: a long box's shadow is the shadow of a box
// just long enough to hold one such column, with that column repeated; the same goes for rows. That
// small shadow is blurred once for every box of the same look.
struct TileKey {
  int w, h, scale;
  double radius;
  Color color;
  double blurRadius;
  bool operator==(const TileKey&) const = default;
};

// The reference points into the static list and holds only until the next call, which may clear
// the list or move its entries.
const Cairo::RefPtr<Cairo::ImageSurface>& shadowTile(int w, int h, double radius, const BoxShadow& shadow, int scale) {
  static std::vector<std::pair<TileKey, Cairo::RefPtr<Cairo::ImageSurface>>> tiles;
  const TileKey key{w, h, scale, radius, shadow.color, shadow.blurRadius};
  for (const auto& [k, tile] : tiles)
    if (k == key) return tile;
  if (tiles.size() >= 64) tiles.clear();  // looks in use are made again on their next paint
  tiles.emplace_back(key, blurredBox(w, h, radius, shadow, scale));
  return tiles.back().second;
}

// Where the image's pixel `i` of `size` comes from in the tile's `tileSize`: the first `edge` and the
// last ones as they are, those between from the tile's pixel `edge`.
int tileIndex(int i, int size, int tileSize, int edge) {
  if (size == tileSize || i < edge) return i;
  // With size 10, tileSize 7 and edge 3 the tail starts at 7: pixels 0 to 2 stay, 3 to 6 read tile
  // pixel 3, and 7 to 9 read 4 to 6.
  const int tailFrom = size - (tileSize - edge - 1);
  return i >= tailFrom ? i - tailFrom + edge + 1 : edge;
}

}  // namespace

Cairo::RefPtr<Cairo::ImageSurface> boxShadowImage(int w, int h, double radius, const BoxShadow& shadow, int scale) {
  const int margin = static_cast<int>(std::ceil(3 * shadowSigma(shadow.blurRadius))) * scale;
  const int curve = static_cast<int>(std::ceil(std::max(radius, 0.0) * scale)) + 1;  // a corner's reach, antialiasing included
  // Counted inwards: the margin before the box, the corner's curve, then the margin again for how
  // far the blur carries that curve.
  const int edge = 2 * margin + curve;  // device pixels from each side that a corner affects
  // The small box: room for one column (row) that no corner reaches.
  const int side = (2 * margin + 2 * curve + 1 + scale - 1) / scale;
  // Radius 20, blur radius 20 and scale 1 give margin 37, curve 21, edge 95 and side 117: the tile
  // is 191 pixels wide and column 95 is the one no corner reaches. A box no longer than the side
  // in one direction keeps its real size there, and tileIndex returns those indices unchanged.
  const int tw = std::min(w, side), th = std::min(h, side);
  if (tw == w && th == h) return blurredBox(w, h, radius, shadow, scale);
  const auto& tile = shadowTile(tw, th, radius, shadow, scale);
  const int tpw = tile->get_width(), tph = tile->get_height();
  const int pw = w * scale + 2 * margin, ph = h * scale + 2 * margin;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  image->flush();
  const int tileStride = tile->get_stride(), stride = image->get_stride();
  const unsigned char* tileData = tile->get_data();
  unsigned char* data = image->get_data();
  std::vector<int> columns(static_cast<size_t>(pw));
  for (int x = 0; x < pw; ++x) columns[static_cast<size_t>(x)] = tileIndex(x, pw, tpw, edge);
  for (int y = 0; y < ph; ++y) {
    const auto* from =
        reinterpret_cast<const std::uint32_t*>(tileData + static_cast<size_t>(tileIndex(y, ph, tph, edge)) * tileStride);
    auto* to = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < pw; ++x) to[x] = from[columns[static_cast<size_t>(x)]];
  }
  image->mark_dirty();
  return image;
}

void BoxShadowCache::paint(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h, double radius,
                           const BoxShadow& shadow, int scale) {
  if (shadow.color.alpha() == 0) return;
  const double m = std::ceil(3 * shadowSigma(shadow.blurRadius));
  const double x0 = shadow.dx - m, y0 = shadow.dy - m;
  const int pw = static_cast<int>(std::ceil((w + 2 * m) * scale)), ph = static_cast<int>(std::ceil((h + 2 * m) * scale));
  if (pw <= 0 || ph <= 0) return;
  const Key key{w, h, scale, radius, shadow};
  if (!_image || _key != key) {
    _image = boxShadowImage(w, h, radius, shadow, scale);
    _key = key;
    ++_renders;
  }
  cr->save();
  cr->translate(x0, y0);
  cr->scale(1.0 / scale, 1.0 / scale);
  cr->set_source(_image, 0, 0);
  cr->paint();
  cr->restore();
}

void paintBackground(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double w, double h) {
  paintBackgroundOver(cr, plan, h, 0, 0, w, h);
}

void paintBackgroundOver(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, double h, double x,
                         double y, double w, double areaH) {
  // The gradient spans 0..h whichever part is painted, so a region matches the whole; beyond that
  // range cairo carries on with the end colours.
  auto gradient = Cairo::LinearGradient::create(0, 0, 0, h);
  for (const GradientStop& s : plan.vertical)
    gradient->add_color_stop_rgba(s.offset, s.color.red() / 255.0, s.color.green() / 255.0, s.color.blue() / 255.0,
                                  s.color.opacity());
  cr->save();
  cr->rectangle(x, y, w, areaH);
  cr->clip();
  cr->set_source(gradient);
  cr->paint();
  for (const Glow& g : plan.glows) {
    auto radial = Cairo::RadialGradient::create(g.cx, g.cy, 0, g.cx, g.cy, g.radius);
    const double r = g.color.red() / 255.0, gr = g.color.green() / 255.0, b = g.color.blue() / 255.0;
    radial->add_color_stop_rgba(0.0, r, gr, b, g.peakAlpha);
    // A peak of 0.4 falls to 0.22 halfway out and to 0 at the rim, so the filled circle shows no
    // hard edge.
    radial->add_color_stop_rgba(0.5, r, gr, b, 0.55 * g.peakAlpha);
    radial->add_color_stop_rgba(1.0, r, gr, b, 0);
    cr->arc(g.cx, g.cy, g.radius, 0, 2 * M_PI);
    cr->set_source(radial);
    cr->fill();
  }
  cr->restore();
}

Cairo::RefPtr<Cairo::ImageSurface> coarseBackground(const BackgroundPlan& plan, double w, double h, int margin,
                                                    bool clipToArea) {
  const int k = kCoarseBackground;
  const int cw = static_cast<int>(std::ceil(w / k)) + 2 * margin, ch = static_cast<int>(std::ceil(h / k)) + 2 * margin;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(cw, 1), std::max(ch, 1));
  {
    auto ic = Cairo::Context::create(image);
    ic->scale(1.0 / k, 1.0 / k);
    // Given in plan units, as it follows the scale, this moves the plan in by `margin` coarse
    // pixels. Unclipped, the rectangle below starts as far before the origin and covers the whole
    // image.
    ic->translate(margin * k, margin * k);
    if (clipToArea)
      paintBackground(ic, plan, w, h);
    else
      paintBackgroundOver(ic, plan, h, -margin * k, -margin * k, cw * k, ch * k);
  }
  image->flush();
  return image;
}

void paintCoarse(const Cairo::RefPtr<Cairo::Context>& cr, const Cairo::RefPtr<Cairo::ImageSurface>& coarse,
                 int margin) {
  const int k = kCoarseBackground;
  cr->save();
  cr->scale(k, k);
  // Taking the margin off puts the plan's origin at the context's. The padding repeats the
  // outermost pixels, so bilinear sampling past the image does not blend in transparency.
  cr->set_source(coarse, -margin, -margin);
  cairo_pattern_t* pattern = cairo_get_source(cr->cobj());
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cr->paint();
  cr->restore();
}

}  // namespace vokra::frame
