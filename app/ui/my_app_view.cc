#include "app/ui/my_app_view.h"

#include <gtkmm.h>

#include <vector>

#include "app/my_app.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/router/router_view.h"

namespace vokra {

struct MyAppView::Impl {
  MyAppView& view;
  DarkMode& appearance;
  AppLifecycle lifecycle;
  std::unique_ptr<MyApp> app;
  RouterView router;
  Gtk::Window* window = nullptr;
  std::vector<sigc::connection> windowConnections;

  Impl(MyAppView& v, DarkMode& a, AppRouter& r) : view(v), appearance(a), router(r) {}

  void watchWindow() {
    auto* top = dynamic_cast<Gtk::Window*>(view.get_toplevel());
    if (top == window) return;
    for (auto& c : windowConnections) c.disconnect();
    windowConnections.clear();
    window = top;
    if (!window) return;
    auto tell = [this](WindowEvent e) { lifecycle.onWindowEvent(e); };
    windowConnections.push_back(window->signal_focus_in_event().connect([tell](GdkEventFocus*) {
      tell(WindowEvent::focusIn);
      return false;
    }));
    windowConnections.push_back(window->signal_focus_out_event().connect([tell](GdkEventFocus*) {
      tell(WindowEvent::focusOut);
      return false;
    }));
    windowConnections.push_back(window->signal_window_state_event().connect([tell](GdkEventWindowState* e) {
      if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
        tell(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED ? WindowEvent::iconify : WindowEvent::deiconify);
      return false;
    }));
    windowConnections.push_back(window->signal_map().connect([tell] { tell(WindowEvent::map); }));
    windowConnections.push_back(window->signal_unmap().connect([tell] { tell(WindowEvent::unmap); }));
  }
};

MyAppView::MyAppView(DarkMode& appearance, AppRouter& router, MyAppServices services)
    : _impl(std::make_unique<Impl>(*this, appearance, router)) {
  set_name("root_view");
  // The name task switchers show; the window keeps its own title.
  if (Glib::get_application_name() != MyApp::kTitle) Glib::set_application_name(MyApp::kTitle);
  _impl->app = std::make_unique<MyApp>(appearance, _impl->lifecycle, std::move(services));
  // Every page lies over the current style's background, which follows the holder by itself.
  auto* background = AppThemeBackground::createForRoot(appearance);
  background->set_name("e2e_root_background");
  // The pages lie inside the background, not in an overlay over it: an overlay child's window is
  // raised on every allocation, which repaints the whole window at each change of layout.
  background->add(_impl->router);
  add(*background);
  background->show();
  _impl->router.show();
  DialogService::setHost(&_impl->router, &router);
  DialogHost::install(&_impl->router);
  signal_hierarchy_changed().connect([impl = _impl.get()](Gtk::Widget*) { impl->watchWindow(); });
}

// The window closing destroys the root view with it: that is the app's end.
MyAppView::~MyAppView() {
  for (auto& c : _impl->windowConnections) c.disconnect();
  DialogService::setHost(nullptr, nullptr);
  DialogHost::install(nullptr);
  _impl->lifecycle.onWindowEvent(WindowEvent::destroy);
  _impl->app->dispose();
}

MyApp& MyAppView::app() { return *_impl->app; }
AppLifecycle& MyAppView::lifecycle() { return _impl->lifecycle; }
RouterView& MyAppView::routerView() { return _impl->router; }

}  // namespace vokra
