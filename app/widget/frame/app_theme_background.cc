#include "app/widget/frame/app_theme_background.h"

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

void AppThemeBackground::paintRegion(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w,
                                     double h) const {
  cr->save();
  cr->rectangle(0, 0, w, h);
  cr->clip();
  cr->translate(-x, -y);
  frame::paintBackground(cr, _plan, _width, _height);
  cr->restore();
}

bool AppThemeBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  frame::paintBackground(cr, _plan, _width, _height);
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vokra
