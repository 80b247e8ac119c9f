#pragma once
// The root view on screen: the page background of the current style under the router's pages, the
// app's lifecycle taken from the main window's events, and the root state disposed when the window
// closes.

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "app/model/theme_style.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class AppLifecycle;
class AppRouter;
class DarkMode;
class MyApp;
class RouterView;
struct MyAppServices;

// The full-size background layer of a style (a managed widget), or null for the window's own.
using PageBackgroundFactory = std::function<Gtk::Widget*(AppThemeStyle style)>;

class MyAppView : public Gtk::Overlay {
 public:
  MyAppView(DarkMode& appearance, AppRouter& router, MyAppServices services, PageBackgroundFactory background = {});
  ~MyAppView() override;

  MyApp& app();
  AppLifecycle& lifecycle();
  RouterView& routerView();

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace vokra
