#include "app/page/first/splash_spinner.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vokra {

namespace {

// The ring in a 16-unit square: the band between the two radii, the head a half disc at the top.
constexpr double kInner = 4.0, kOuter = 6.95;
constexpr double kMid = (kInner + kOuter) / 2, kHalfWidth = (kOuter - kInner) / 2;
// Counter-clockwise from the head, in degrees: opaque up to the first angle, clear from the second.
constexpr double kFadeStart = 74, kFadeEnd = 300;
constexpr int kSubsamples = 4;  // per pixel and axis

// Opacity of the ring at a point of the 16-unit square.
double ringAlpha(double x, double y) {
  const double dx = x - 8, dy = y - 8;
  const double r = std::hypot(dx, dy);
  if (dx > 0) {  // clockwise of the head only its round end
    const double hx = dx, hy = dy + kMid;
    if (hx * hx + hy * hy <= kHalfWidth * kHalfWidth) return 1;
  }
  if (r < kInner || r > kOuter) return 0;
  // Degrees counter-clockwise from the top.
  double back = std::atan2(-dx, -dy) * 180 / std::numbers::pi;
  if (back < 0) back += 360;
  if (back <= kFadeStart) return 1;
  return std::clamp((kFadeEnd - back) / (kFadeEnd - kFadeStart), 0.0, 1.0);
}

// The ring's opacity as a mask `px` device pixels across, filled sample by sample: no seams between
// the steps of its fade.
Cairo::RefPtr<Cairo::ImageSurface> ringMask(int px) {
  auto mask = Cairo::ImageSurface::create(Cairo::FORMAT_A8, px, px);
  mask->flush();
  unsigned char* data = mask->get_data();
  const int stride = mask->get_stride();
  const double unit = 16.0 / px;
  for (int row = 0; row < px; ++row) {
    for (int col = 0; col < px; ++col) {
      double sum = 0;
      for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx)
          sum += ringAlpha((col + (sx + 0.5) / kSubsamples) * unit, (row + (sy + 0.5) / kSubsamples) * unit);
      data[row * stride + col] = static_cast<unsigned char>(std::lround(255 * sum / (kSubsamples * kSubsamples)));
    }
  }
  mask->mark_dirty();
  return mask;
}

// The masks by device size: a splash draws one or two sizes.
Cairo::RefPtr<Cairo::ImageSurface> cachedMask(int px) {
  static std::vector<std::pair<int, Cairo::RefPtr<Cairo::ImageSurface>>> masks;
  for (const auto& [size, mask] : masks)
    if (size == px) return mask;
  if (masks.size() > 4) masks.clear();
  return masks.emplace_back(px, ringMask(px)).second;
}

}  // namespace

SplashSpinner::SplashSpinner() = default;

void SplashSpinner::paint(const Cairo::RefPtr<Cairo::Context>& cr, int size, double turn) {
  if (size <= 0) return;
  // The mask at the device's pixel size, turned about the centre like a bitmap icon.
  double sx = 1, sy = 1;
  cr->user_to_device_distance(sx, sy);
  const int px = std::max(1, static_cast<int>(std::lround(size * std::max(std::abs(sx), std::abs(sy)))));
  auto mask = cachedMask(px);
  cr->save();
  cr->translate(size / 2.0, size / 2.0);
  cr->rotate(turn * 2 * std::numbers::pi);
  cr->translate(-size / 2.0, -size / 2.0);
  cr->scale(double(size) / px, double(size) / px);
  cr->mask(mask, 0, 0);
  cr->restore();
}

bool SplashSpinner::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!running()) return false;
  const int width = get_allocated_width(), height = get_allocated_height();
  const int size = std::min(width, height);
  Gdk::Cairo::set_source_rgba(cr, get_style_context()->get_color(get_state_flags()));
  cr->translate((width - size) / 2, (height - size) / 2);
  paint(cr, size, _turn);
  return false;
}

void SplashSpinner::onFrame(gint64 now) {
  if (_start < 0) _start = now;
  _turn = static_cast<double>((now - _start) % 1'000'000) / 1e6;
}

}  // namespace vokra
