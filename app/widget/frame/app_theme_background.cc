#include "app/widget/frame/app_theme_background.h"

#include <list>

#include "app/util/image_blur.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

// The pages of one look all paint the same plan at the window's size, and a display server without
// acceleration takes tens of milliseconds to work out a window of gradients: a page that opens would
// wait that long for its first frame. The painted surfaces are shared by every background of the app,
// the few used last kept.
struct PaintedBackground {
  BackgroundPlan plan;
  int width = 0, height = 0, scale = 0;
  GdkVisual* visual = nullptr;
  GdkDisplay* display = nullptr;
  Cairo::RefPtr<Cairo::Surface> surface;
};
constexpr std::size_t kKeptBackgrounds = 4;

std::list<PaintedBackground>& paintedBackgrounds() {
  static auto* kept = new std::list<PaintedBackground>;  // never destroyed: its surfaces outlive no display
  return *kept;
}

// The surfaces of a display that closes go with it.
void forgetOnClose(GdkDisplay* display) {
  static GdkDisplay* watched = nullptr;
  if (watched == display) return;
  watched = display;
  g_signal_connect(display, "closed", G_CALLBACK(+[](GdkDisplay* closed, gboolean, gpointer) {
                     paintedBackgrounds().remove_if([closed](const PaintedBackground& p) { return p.display == closed; });
                   }),
                   nullptr);
}

Cairo::RefPtr<Cairo::Surface> paintedFor(Glib::RefPtr<Gdk::Window>& window, const BackgroundPlan& plan, int width,
                                         int height, int scale) {
  auto& kept = paintedBackgrounds();
  GdkVisual* visual = gdk_window_get_visual(window->gobj());
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->width == width && it->height == height && it->scale == scale && it->visual == visual && it->plan == plan) {
      kept.splice(kept.begin(), kept, it);
      return it->surface;
    }
  GdkDisplay* display = gdk_window_get_display(window->gobj());
  forgetOnClose(display);
  auto surface = Cairo::RefPtr<Cairo::Surface>(
      new Cairo::Surface(gdk_window_create_similar_surface(window->gobj(), CAIRO_CONTENT_COLOR_ALPHA, width, height), true));
  {
    auto pc = Cairo::Context::create(surface);
    frame::paintBackground(pc, plan, width, height);
  }
  surface->flush();
  kept.push_front({plan, width, height, scale, visual, display, surface});
  if (kept.size() > kKeptBackgrounds) kept.pop_back();
  return surface;
}

}  // namespace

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
  if (_shared || _sharedComing == key) return _shared;
  const int pw = (_width + 2 * margin) * scale, ph = (_height + 2 * margin) * scale;
  _sharedAsked += devicePixels;
  if (_width <= 0 || _height <= 0 || _sharedAsked <= static_cast<long long>(pw) * ph) return {};
  _sharedComing = key;
  engine::detach([](AppThemeBackground* self, engine::Lifetime::Token alive, SharedBlur key, BackgroundPlan plan) -> Task<void> {
    cairo_surface_t* made = co_await engine::runInBackground([key, plan] {
      return blurredBackground(plan, key.width, key.height, -key.margin, -key.margin, key.width + 2 * key.margin,
                               key.height + 2 * key.margin, key.scale, key.sigma);
    });
    auto surface = Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(made, true));
    if (!alive) co_return;
    if (self->_sharedComing == key) self->_sharedComing.reset();
    if (!(self->_sharedKey == key)) co_return;
    self->_shared = std::move(surface);
    self->queue_draw();  // the cards that wait for it
  }(this, _lifetime.token(), key, _plan));
  return {};
}

bool AppThemeBackground::sharedBlurComing(double sigma, int margin, int scale) const {
  return _sharedComing == SharedBlur{_revision, _width, _height, margin, scale, sigma};
}

void AppThemeBackground::paintRegionOf(const Cairo::RefPtr<Cairo::Context>& cr, const BackgroundPlan& plan, int width,
                                       int height, double x, double y, double w, double h) {
  cr->save();
  cr->rectangle(0, 0, w, h);
  cr->clip();
  cr->translate(-x, -y);
  frame::paintBackground(cr, plan, width, height);
  cr->restore();
}

void AppThemeBackground::paintRegion(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w,
                                     double h) const {
  paintRegionOf(cr, _plan, _width, _height, x, y, w, h);
}

cairo_surface_t* blurredBackground(const BackgroundPlan& plan, int width, int height, int x, int y, int w, int h,
                                   int scale, double sigma) {
  const int pw = w * scale, ph = h * scale;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  {
    auto ic = Cairo::Context::create(surface);
    ic->scale(scale, scale);
    AppThemeBackground::paintRegionOf(ic, plan, width, height, x, y, w, h);
  }
  surface->flush();
  gaussianBlur32(surface->get_data(), pw, ph, surface->get_stride(), sigma * scale);
  surface->mark_dirty();
  return cairo_surface_reference(surface->cobj());
}

bool AppThemeBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The plan's gradients cover the whole widget, and a display server without acceleration works each
  // pixel of them out again for every frame (a page transition repaints the window dozens of times).
  // They are painted once per plan and size into a surface of the window's kind (shared by the app's
  // backgrounds), and copied from it.
  auto window = get_window();
  const int scale = get_scale_factor();
  if (window && _width > 0 && _height > 0 &&
      (!_painted || _paintedRevision != _revision || _paintedWidth != _width || _paintedHeight != _height ||
       _paintedScale != scale)) {
    _painted = paintedFor(window, _plan, _width, _height, scale);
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
