#include "app/ui/my_app_view.h"

#include <gtkmm.h>

#include <vector>

#include "app/my_app.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/router/dialog_service.h"
#include "app/widget/router/router_view.h"

namespace vokra {

struct MyAppView::Impl {
  MyAppView& view;
  DarkMode& appearance;
  AppLifecycle lifecycle;
  std::unique_ptr<MyApp> app;
  RouterView router;
  PageBackgroundFactory backgroundFactory;
  Gtk::Widget* background = nullptr;
  AppThemeStyle backgroundStyle = AppThemeStyle::emerald;
  engine::Subscription appearanceSubscription;
  Gtk::Window* window = nullptr;
  std::vector<sigc::connection> windowConnections;

  Impl(MyAppView& v, DarkMode& a, AppRouter& r, PageBackgroundFactory f)
      : view(v), appearance(a), router(r), backgroundFactory(std::move(f)) {}

  void rebuildBackground() {
    if (!backgroundFactory) return;
    const AppThemeStyle style = appearance.themeStyle();
    if (background && style == backgroundStyle) return;
    if (background) view.remove();
    backgroundStyle = style;
    background = backgroundFactory(style);
    if (background) {
      view.add(*background);
      background->show();
    }
  }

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

MyAppView::MyAppView(DarkMode& appearance, AppRouter& router, MyAppServices services, PageBackgroundFactory background)
    : _impl(std::make_unique<Impl>(*this, appearance, router, std::move(background))) {
  set_name("root_view");
  // The name task switchers show; the window keeps its own title.
  if (Glib::get_application_name() != MyApp::kTitle) Glib::set_application_name(MyApp::kTitle);
  _impl->app = std::make_unique<MyApp>(appearance, _impl->lifecycle, std::move(services));
  _impl->rebuildBackground();
  add_overlay(_impl->router);
  _impl->router.show();
  DialogService::setHost(&_impl->router, &router);
  DialogHost::install(&_impl->router);
  _impl->appearanceSubscription = appearance.listen([impl = _impl.get()] { impl->rebuildBackground(); });
  signal_hierarchy_changed().connect([impl = _impl.get()](Gtk::Widget*) { impl->watchWindow(); });
}

// The window closing destroys the root view with it: that is the app's end.
MyAppView::~MyAppView() {
  for (auto& c : _impl->windowConnections) c.disconnect();
  _impl->appearanceSubscription.reset();
  DialogService::setHost(nullptr, nullptr);
  DialogHost::install(nullptr);
  _impl->lifecycle.onWindowEvent(WindowEvent::destroy);
  _impl->app->dispose();
}

MyApp& MyAppView::app() { return *_impl->app; }
AppLifecycle& MyAppView::lifecycle() { return _impl->lifecycle; }
RouterView& MyAppView::routerView() { return _impl->router; }

}  // namespace vokra
