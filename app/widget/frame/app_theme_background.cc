#include "app/widget/frame/app_theme_background.h"

#include <cmath>
#include <functional>
#include <list>

#include "app/util/image_blur.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

// The pages of one look all paint the same plan at the window's size, and a display server without
// acceleration takes tens of milliseconds to fill a window from it: a page that opens would wait that
// long for its first frame. The painted surfaces are shared by every background of the app, the few
// used last kept.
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

Cairo::RefPtr<Cairo::Surface> paintedFor(const Glib::RefPtr<Gdk::Window>& window, const BackgroundPlan& plan, int width,
                                         int height, int scale,
                                         const std::function<void(const Cairo::RefPtr<Cairo::Context>&)>& paint) {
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
  paint(Cairo::Context::create(surface));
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

AppThemeBackground::Blurred AppThemeBackground::blurred(double sigma) {
  const BlurKey key{_revision, _width, _height, sigma};
  if (key == _blurKey && _blurred.image) return _blurred;
  _blurKey = key;
  _blurred = {};
  if (_width <= 0 || _height <= 0) return _blurred;
  const double coarseSigma = sigma / frame::kCoarseBackground;
  _blurred.margin = static_cast<int>(std::ceil(3 * coarseSigma)) + 1;  // what the blur pulls in from outside
  _blurred.image = frame::coarseBackground(_plan, _width, _height, _blurred.margin, false);
  auto& image = _blurred.image;
  gaussianBlur32(image->get_data(), image->get_width(), image->get_height(), image->get_stride(), coarseSigma);
  image->mark_dirty();
  return _blurred;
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

const Cairo::RefPtr<Cairo::ImageSurface>& AppThemeBackground::coarse() {
  if (!_coarse || _coarseRevision != _revision || _coarseWidth != _width || _coarseHeight != _height) {
    _coarse = frame::coarseBackground(_plan, _width, _height, 1, false);
    _coarseRevision = _revision;
    _coarseWidth = _width;
    _coarseHeight = _height;
  }
  return _coarse;
}

bool AppThemeBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The plan's gradients cover the whole widget, and a display server without acceleration works each
  // pixel of them out again for every frame (a page transition repaints the window dozens of times).
  // They are worked out once per plan and size at the coarse size, stretched into a surface of the
  // window's kind (shared by the app's backgrounds), and copied from it.
  if (_width <= 0 || _height <= 0) return Gtk::EventBox::on_draw(cr);
  const auto stretch = [this](const Cairo::RefPtr<Cairo::Context>& c) {
    c->save();
    c->rectangle(0, 0, _width, _height);
    c->clip();
    frame::paintCoarse(c, coarse(), 1);
    c->restore();
  };
  auto window = get_window();
  const int scale = get_scale_factor();
  if (window && (!_painted || _paintedRevision != _revision || _paintedWidth != _width ||
                 _paintedHeight != _height || _paintedScale != scale)) {
    _painted = paintedFor(window, _plan, _width, _height, scale, stretch);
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
    stretch(cr);
  }
  return Gtk::EventBox::on_draw(cr);
}

void AppThemeBackground::on_unrealize() {
  _painted.clear();
  Gtk::EventBox::on_unrealize();
}

}  // namespace vokra
