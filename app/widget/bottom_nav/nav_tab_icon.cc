/*
 * Draws a tinted SVG icon with an optional badge and blurred shadow. An asset path is resolved to
 * a file, parsed into a handle kept in a map that the icons share, and rendered offscreen at
 * device resolution on each draw. Badge, shadow and icon are painted in that order, so the icon
 * ends up on top. The assets folder has to be set before an icon first loads: the map is keyed by
 * asset path, so a later folder change does not replace a parsed icon.
 */
#include "app/widget/bottom_nav/nav_tab_icon.h"

#include <cmath>
#include <map>

#include "app/util/image_blur.h"
#include "app/util/logger.h"
#include "app/widget/librsvg.h"
#include "app/widget/frame/frame_paint.h"
#include "engine/binding.h"

namespace vokra {

namespace {

std::string& assetsDirOverride() {
  static std::string dir;
  return dir;
}

// Parsed icons, kept for the run (a handful of small files).
RsvgHandle* handleFor(const std::string& asset) {
  // The map keeps ownership, so callers must not unref a handle. Only successful parses are
  // stored: a file that failed is tried and logged again on the next call.
  static std::map<std::string, RsvgHandle*> handles;
  auto it = handles.find(asset);
  if (it != handles.end()) return it->second;
  const LibRsvg* rsvg = librsvg();
  if (!rsvg) return nullptr;
  GError* error = nullptr;
  RsvgHandle* handle = rsvg->handle_new_from_file(NavTabIcon::assetFile(asset).c_str(), &error);
  if (!handle) {
    appLogger().w("图标加载失败 " + asset + ": " + (error ? error->message : ""));
    if (error) g_error_free(error);
  }
  handles.emplace(asset, handle);
  return handle;
}

// Edge of the square that holds both icon and badge: size 24 with a 40.5 badge gives 41.
int extent(double size, const std::optional<NavIconBadge>& badge) {
  return static_cast<int>(std::ceil(badge ? std::max(size, badge->size) : size));
}

}  // namespace

void NavTabIcon::setAssetsDir(std::string dir) { assetsDirOverride() = std::move(dir); }

std::string NavTabIcon::assetFile(const std::string& asset) {
  const std::string dir =
      assetsDirOverride().empty() ? engine::Binding::ensureInitialized().assetsDir() : assetsDirOverride();
  // With the folder "/opt/a", both "assets/nav/x.svg" and "nav/x.svg" give "/opt/a/nav/x.svg".
  constexpr std::string_view prefix = "assets/";
  return dir + "/" + (asset.starts_with(prefix) ? asset.substr(prefix.size()) : asset);
}

NavTabIcon::NavTabIcon(std::string asset, Color color, double size, std::optional<NavIconShadow> shadow,
                       std::optional<NavIconBadge> badge)
    : _asset(std::move(asset)), _color(color), _size(size), _shadow(shadow), _badge(badge) {
  const int e = extent(size, badge);
  set_size_request(e, e);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
}

void NavTabIcon::setColor(Color color) {
  _color = color;
  queue_draw();
}

void NavTabIcon::setShadow(std::optional<NavIconShadow> shadow) {
  _shadow = shadow;
  queue_resize();  // the clip makes room for the shadow
}

bool NavTabIcon::loaded() const { return handleFor(_asset) != nullptr; }

void NavTabIcon::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  if (!_shadow) return;
  // Three sigmas hold nearly all of a Gaussian, and the larger offset is added on every side:
  // blurRadius 4, dx 0, dy 2 gives 14.
  const int m = static_cast<int>(std::ceil(3 * _shadow->blurRadius + std::max(std::abs(_shadow->dx), std::abs(_shadow->dy))));
  Gtk::Allocation clip(allocation.get_x() - m, allocation.get_y() - m, allocation.get_width() + 2 * m,
                       allocation.get_height() + 2 * m);
  set_clip(clip);
}

Cairo::RefPtr<Cairo::ImageSurface> NavTabIcon::tinted(Color color, int scale) const {
  RsvgHandle* handle = handleFor(_asset);
  const int px = static_cast<int>(std::ceil(_size * scale));
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, px, px);
  // An unavailable icon yields a transparent image. This return also covers a missing librsvg,
  // which is dereferenced below.
  if (!handle) return image;
  auto cr = Cairo::Context::create(image);
  const RsvgRectangle viewport{0, 0, static_cast<double>(px), static_cast<double>(px)};
  GError* error = nullptr;
  if (!librsvg()->handle_render_document(handle, cr->cobj(), &viewport, &error) && error) g_error_free(error);
  cr->set_operator(Cairo::OPERATOR_IN);  // keep the icon's coverage, take the tint's colour
  frame::setSource(cr, color);
  cr->paint();
  image->flush();
  return image;
}

bool NavTabIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const int scale = get_scale_factor();
  if (_badge) {
    frame::roundedRect(cr, (w - _badge->size) / 2, (h - _badge->size) / 2, _badge->size, _badge->size, _badge->radius);
    frame::setSource(cr, _badge->fill);
    cr->fill();
  }
  const double x = (w - _size) / 2, y = (h - _size) / 2;
  // Images are in device pixels but px and py in widget units, so the translation has to come
  // before the scale is undone.
  auto paint = [&](const Cairo::RefPtr<Cairo::ImageSurface>& image, double px, double py) {
    cr->save();
    cr->translate(px, py);
    cr->scale(1.0 / scale, 1.0 / scale);
    cr->set_source(image, 0, 0);
    cr->paint();
    cr->restore();
  };
  if (_shadow && _shadow->color.alpha() > 0) {
    // The offset is left out of this margin because it only moves the finished image. Size 24,
    // blurRadius 4 and scale 2 give m = 12, a 48-pixel copy and a 96-pixel padded surface.
    const int m = static_cast<int>(std::ceil(3 * _shadow->blurRadius));
    auto copy = tinted(_shadow->color, scale);
    auto padded = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, copy->get_width() + 2 * m * scale,
                                              copy->get_height() + 2 * m * scale);
    {
      auto pc = Cairo::Context::create(padded);
      pc->set_source(copy, m * scale, m * scale);
      pc->paint();
    }
    // The blur writes the pixels directly, so Cairo must finish its drawing first and be told of
    // the change afterwards.
    padded->flush();
    gaussianBlur32(padded->get_data(), padded->get_width(), padded->get_height(), padded->get_stride(),
                   _shadow->blurRadius * scale);
    padded->mark_dirty();
    // Subtracting m cancels the padding, leaving the shadow displaced from the icon by its offset
    // alone.
    paint(padded, x + _shadow->dx - m, y + _shadow->dy - m);
  }
  paint(tinted(_color, scale), x, y);
  return true;
}

}  // namespace vokra
