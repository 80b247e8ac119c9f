#pragma once
// The page frame most screens stand on: the theme background of the holder's style under a
// transparent page with an optional app bar, the body, an optional bottom bar and an optional
// floating button at the bottom end.

#include <gtkmm.h>

#include <optional>

#include "app/theme/dark_mode.h"
#include "app/theme/page_vibrancy.h"

namespace vokra {

class AppThemeBackground;

struct AppScaffoldParts {
  Gtk::Widget* appBar = nullptr;
  Gtk::Widget* body = nullptr;
  Gtk::Widget* bottomNavigationBar = nullptr;
  Gtk::Widget* floatingActionButton = nullptr;
  bool extendBodyBehindAppBar = false;
  // The page's background strength; the default (1.6, 0.675, 0.05, −0.05, 0.5) when absent.
  std::optional<PageVibrancyConfig> pageVibrancy;
};

class AppScaffold : public Gtk::Overlay {
 public:
  explicit AppScaffold(AppScaffoldParts parts, DarkMode& holder = DarkMode::instance());

  AppThemeBackground& background() { return *_background; }
  Gtk::Box& page() { return _page; }

 private:
  AppThemeBackground* _background;
  Gtk::Box _page{Gtk::ORIENTATION_VERTICAL};
  Gtk::Overlay _bodyLayer;
};

}  // namespace vokra
