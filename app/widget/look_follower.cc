/*
 * Keeps views and style sheets in step with the theme style and font scale held by a DarkMode.
 * LookFollower schedules a check on each notification and rebuilds if the look differs;
 * ThemedStyleSheet rewrites its CSS directly in the listener. ScrollPlace carries a vertical
 * offset from one scrolled window to another.
 */
#include "app/widget/look_follower.h"

#include "app/util/logger.h"

namespace vokra {

LookFollower::LookFollower(std::function<void()> rebuild, DarkMode& holder)
    : _holder(holder),
      _rebuild(std::move(rebuild)),
      _style(holder.themeStyle()),
      _scale(holder.fontScale()),
      _run([this] { check(); }) {
  _sub = _holder.listen([this] { _run.schedule(); });
}

LookFollower::LookFollower(Gtk::Widget& view, std::function<void()> rebuild, DarkMode& holder)
    : LookFollower(std::move(rebuild), holder) {
  _view = &view;
  _mapped = view.signal_map().connect([this] { _run.schedule(); });
}

// The map handler captures this, so it must not outlive the follower; without a view the
// connection is empty and this does nothing.
LookFollower::~LookFollower() { _mapped.disconnect(); }

void LookFollower::check() {
  if (_holder.themeStyle() == _style && _holder.fontScale() == _scale) return;
  // The stored look stays old here, so the check scheduled by the next map still sees the
  // difference.
  if (_view && !_view->get_mapped()) return;  // built when next mapped
  _style = _holder.themeStyle();
  _scale = _holder.fontScale();
  _rebuild();
}

ScrollPlace::ScrollPlace(Gtk::ScrolledWindow* before) {
  if (before) _vertical = before->get_vadjustment()->get_value();
}

void ScrollPlace::restoreOn(Gtk::ScrolledWindow& after) const {
  if (_vertical <= 0) return;
  Gtk::Adjustment* adjustment = after.get_vadjustment().get();  // owns the handler
  auto once = std::make_shared<sigc::connection>();
  const double value = _vertical;
  auto apply = [adjustment, value, once] {
    // The largest reachable offset is upper minus page size: for 500 with a page of 400, upper
    // must reach 900.
    if (adjustment->get_upper() - adjustment->get_page_size() < value) return;
    adjustment->set_value(value);
    once->disconnect();
  };
  *once = adjustment->signal_changed().connect(apply);
  // Content that is already tall enough may send no further change, so try now; the connection is
  // assigned first so that apply can drop it.
  apply();
}

ThemedStyleSheet::ThemedStyleSheet(std::function<std::string(const AppThemeConfig&)> write, int priority,
                                   DarkMode& holder)
    : _holder(holder), _write(std::move(write)), _provider(Gtk::CssProvider::create()),
      _screen(Gdk::Screen::get_default()) {
  refresh();
  if (_screen) Gtk::StyleContext::add_provider_for_screen(_screen, _provider, priority);
  _sub = _holder.listen([this] { refresh(); });
}

ThemedStyleSheet::~ThemedStyleSheet() {
  if (_screen) Gtk::StyleContext::remove_provider_for_screen(_screen, _provider);
}

void ThemedStyleSheet::refresh() {
  std::string css = _write(AppThemeConfig::of(_holder.themeStyle()));
  if (css == _loaded) return;
  try {
    _provider->load_from_data(css);
    // Stored only after a successful load, so a sheet that failed is tried again at the next
    // refresh.
    _loaded = std::move(css);
  } catch (const Glib::Error& e) {
    appLogger().e("样式表无效: " + std::string(e.what()));
  }
}

}  // namespace vokra
