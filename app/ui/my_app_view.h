#pragma once
// The root view on screen: the page background of the current style under the router's pages, the
// app's lifecycle taken from the main window's events, and the root state disposed when the window
// closes.

#include <gtkmm/overlay.h>

#include <memory>

namespace vokra {

class AppLifecycle;
class AppRouter;
class DarkMode;
class MyApp;
class RouterView;
struct MyAppServices;

class MyAppView : public Gtk::Overlay {
 public:
  MyAppView(DarkMode& appearance, AppRouter& router, MyAppServices services);
  ~MyAppView() override;

  MyApp& app();
  AppLifecycle& lifecycle();
  RouterView& routerView();

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace vokra
