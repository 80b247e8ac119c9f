#include "app/widget/frame/app_theme_background.h"

#include <deque>

#include "app/util/image_blur.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

AppThemeBackground::AppThemeBackground(BackgroundSpec spec) : _fixed(spec) {
  set_visible_window(false);
  get_style_context()->add_class("app-theme-background");
  refresh();
}

AppThemeBackground::AppThemeBackground(DarkMode& holder, SpecSource source)
    : _holder(&holder), _source(std::move(source)) {
  set_visible_window(false);
  get_style_context()->add_class("app-theme-background");
  _holderSubscription = holder.listen([this] { refresh(); });
  refresh();
}

AppThemeBackground* AppThemeBackground::createForRoot(DarkMode& holder) {
  return Gtk::make_managed<AppThemeBackground>(holder, [](AppThemeStyle style, bool) {
    BackgroundSpec spec;
    spec.themeStyle = style;
    return spec;
  });
}

void AppThemeBackground::setSpec(BackgroundSpec spec) {
  _holderSubscription.reset();
  _holder = nullptr;
  _fixed = spec;
  refresh();
}

void AppThemeBackground::refresh() {
  const bool narrow = isNarrowLayout(_width, _height);
  const BackgroundSpec spec = _fixed ? *_fixed : _source(_holder->themeStyle(), narrow);
  BackgroundPlan plan = spec.plan(_width, _height);
  if (plan == _plan) return;  // repaint only when what is painted changes
  _plan = std::move(plan);
  ++_revision;
  queue_draw();
}

void AppThemeBackground::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  if (allocation.get_width() != _width || allocation.get_height() != _height) {
    _width = allocation.get_width();
    _height = allocation.get_height();
    refresh();
  }
}

Cairo::RefPtr<Cairo::ImageSurface> AppThemeBackground::sharedBlur(double sigma, int margin, int scale,
                                                                  long long devicePixels) {
  const SharedBlur key{_revision, _width, _height, margin, scale, sigma};
  if (!(key == _sharedKey)) {
    _sharedKey = key;
    _sharedAsked = 0;
    _shared = {};
  }
  if (_shared) return _shared;
  const int pw = (_width + 2 * margin) * scale, ph = (_height + 2 * margin) * scale;
  _sharedAsked += devicePixels;
  if (_width <= 0 || _height <= 0 || _sharedAsked <= static_cast<long long>(pw) * ph) return {};
  _shared = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  {
    auto ic = Cairo::Context::create(_shared);
    ic->scale(scale, scale);
    paintRegion(ic, -margin, -margin, _width + 2 * margin, _height + 2 * margin);
  }
  _shared->flush();
  gaussianBlur32(_shared->get_data(), pw, ph, _shared->get_stride(), sigma * scale);
  _shared->mark_dirty();
  return _shared;
}

void AppThemeBackground::paintRegion(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w,
                                     double h) const {
  cr->save();
  cr->rectangle(0, 0, w, h);
  cr->clip();
  cr->translate(-x, -y);
  frame::paintBackground(cr, _plan, _width, _height);
  cr->restore();
}

namespace {

// The last few backgrounds painted, for every page of the app: a page that opens over the same plan
// and size copies the one painted for the page before instead of having the server paint it again.
struct PaintedBackground {
  BackgroundPlan plan;
  int width, height, scale;
  GdkVisual* visual;
  Cairo::RefPtr<Cairo::Surface> surface;
};
constexpr std::size_t kPaintedKept = 3;

Cairo::RefPtr<Cairo::Surface> paintedOnce(GdkWindow* window, const BackgroundPlan& plan, int w, int h, int scale) {
  static std::deque<PaintedBackground> kept;
  GdkVisual* visual = gdk_window_get_visual(window);
  for (const auto& p : kept)
    if (p.width == w && p.height == h && p.scale == scale && p.visual == visual && p.plan == plan) return p.surface;
  auto surface = Cairo::RefPtr<Cairo::Surface>(
      new Cairo::Surface(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, w, h), true));
  auto pc = Cairo::Context::create(surface);
  frame::paintBackground(pc, plan, w, h);
  surface->flush();
  kept.push_front({plan, w, h, scale, visual, surface});
  if (kept.size() > kPaintedKept) kept.pop_back();
  return surface;
}

}  // namespace

bool AppThemeBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The plan's gradients cover the whole widget, and a display server without acceleration works each
  // pixel of them out again for every frame (a page transition repaints the window dozens of times).
  // They are painted once per plan and size into a surface of the window's kind, and copied from it.
  auto window = get_window();
  const int scale = get_scale_factor();
  if (window && _width > 0 && _height > 0 &&
      (!_painted || _paintedRevision != _revision || _paintedWidth != _width || _paintedHeight != _height ||
       _paintedScale != scale)) {
    _painted = paintedOnce(window->gobj(), _plan, _width, _height, scale);
    _paintedRevision = _revision;
    _paintedWidth = _width;
    _paintedHeight = _height;
    _paintedScale = scale;
  }
  if (_painted && _paintedRevision == _revision) {
    cr->save();
    cr->rectangle(0, 0, _width, _height);
    cr->clip();
    cr->set_source(_painted, 0, 0);
    cr->paint();
    cr->restore();
  } else {
    frame::paintBackground(cr, _plan, _width, _height);
  }
  return Gtk::EventBox::on_draw(cr);
}

void AppThemeBackground::on_unrealize() {
  _painted.clear();
  Gtk::EventBox::on_unrealize();
}

}  // namespace vokra
