#pragma once
// The pages of the home tabs, each made by the builder its module installs at start-up (the plan
// screen for study, the word-list hub, search, the game hall, the Me page). Until a tab has one, the
// shell shows a plain page with the tab's name.

#include <functional>
#include <optional>

#include "app/model/nav_tab_config.h"
#include "engine/observable.h"

namespace Gtk {
class Widget;
}

namespace vokra {

struct HomeTabContext {
  int bottomInset = 0;  // the height of the bar the page extends under
};

using HomeTabBuilder = std::function<Gtk::Widget*(const HomeTabContext&)>;  // a managed widget

class HomeTabPages {
 public:
  // Replaces the tab's builder; an empty one removes it.
  static void install(NavTabKey tab, HomeTabBuilder builder);
  // The tab's page, or the plain page while it has no builder.
  static Gtk::Widget* build(NavTabKey tab, const HomeTabContext& context);

  // Whether the study tab's wallpaper is dark, as the plan screen publishes it; null removes it.
  static void installWallpaperDarkness(engine::Observable<std::optional<bool>>* source);
  static engine::Observable<std::optional<bool>>* wallpaperDarkness();
};

}  // namespace vokra
