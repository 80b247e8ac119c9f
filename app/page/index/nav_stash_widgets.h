#pragma once
// The views that edit the bottom bar or reach what it no longer shows: the stash menu (a long press
// on the bar), the customisation sheet (switches per tab and shortcut) and the Me page's card that
// lists the stashed tabs. They open on the window's overlay (`host`).

#include <gtkmm.h>

#include <functional>

#include "app/state/nav/nav_bar_prefs.h"
#include "app/state/nav/nav_customization.h"
#include "app/theme/dark_mode.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "engine/async/task.h"

namespace vokra {

struct NavStashContext {
  Gtk::Overlay& host;
  NavBarPrefs& prefs = NavBarPrefs::app();
  DarkMode& holder = DarkMode::instance();
  std::function<bool()> isGuest;  // whether the session is the local guest's; absent: it is not
};

class StashedNavMenuDialog {
 public:
  // Completes when the menu closes. Its contents are read once, at opening.
  static Task<void> show(NavStashContext context);
};

class NavBarCustomizationSheet {
 public:
  // Completes when the sheet closes.
  static Task<void> show(NavStashContext context);
};

// Nothing while no tab is stashed; otherwise a frosted card with one row per stashed tab.
class StashedFeaturesCard : public Gtk::Box {
 public:
  explicit StashedFeaturesCard(NavStashContext context);

 private:
  void rebuild(const std::vector<std::string>& hiddenKeys);

  NavStashContext _context;
  FrostedGlassCard* _card = nullptr;
  engine::Subscription _subscription;
};

}  // namespace vokra
