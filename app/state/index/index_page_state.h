#pragma once
// The home shell's state: which tab shows, the route argument that asks for a tab (honoured once per
// new request), tabs moved off the bar opened as their own screens, stale tabs refreshed when shown
// again, and the bar's items and inks. The view rebuilds on `listen`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/index_page_args.h"
#include "app/model/nav_tab_config.h"
#include "app/state/index/live_tab_states.h"
#include "app/state/nav/nav_bar_prefs.h"
#include "app/theme/app_theme.h"
#include "engine/observable.h"

namespace vokra {

// The colours of the bar's items: the shown tab, the others (and shortcuts), and the icons' shadow.
struct NavBarInk {
  Color selected;
  std::optional<BoxShadow> iconShadow;
  Color unselected;
  bool operator==(const NavBarInk&) const = default;
};
// By the wallpaper under the bar: none (theme colours), dark or light.
NavBarInk navBarInk(const AppThemeConfig& palette, std::optional<bool> wallpaperDark);

// The bar's own paint: nothing over the study tab (its wallpaper shows through), else a tinted,
// blurred strip under a hairline.
struct NavBarLook {
  bool transparent = false;
  Color fill;
  Color topLine;
  double topLineWidth = 0.5;
  double blurSigma = 7;
};
NavBarLook navBarLook(bool onStudyTab, bool darkTheme);

class IndexPageState {
 public:
  struct Deps {
    NavBarPrefs& prefs;
    std::function<bool()> isGuest;
    // The study tab's wallpaper darkness; null while no study tab publishes one.
    engine::Observable<std::optional<bool>>* wallpaperDark = nullptr;
    LiveTabStates& liveTabs;
    std::function<void()> releaseMicrophone;  // not awaited
    std::function<void(std::optional<std::string>)> setHomeTabLabel;
    // Pushes a route over the home screen after the current frame, if the home screen still shows.
    std::function<void(std::string route)> pushAfterFrame;
    std::function<void(NavBarShortcut)> openShortcut;
  };

  explicit IndexPageState(Deps deps);
  ~IndexPageState();  // clears the home tab label
  IndexPageState(const IndexPageState&) = delete;
  IndexPageState& operator=(const IndexPageState&) = delete;

  NavTabKey currentTab() const { return _currentTab; }
  std::optional<NavTabKey> requestedTab() const { return _requestedTab; }

  std::vector<NavTabKey> visibleTabs() const;
  std::vector<NavBarShortcut> shortcuts() const;
  std::vector<NavBarItem> barItems() const;
  // The current tab while it is on the bar, else study (the current tab is kept).
  NavTabKey shownTab() const;
  int shownIndex() const;
  // The study tab's wallpaper darkness while the study tab shows, else none.
  std::optional<bool> barWallpaperDark() const;

  // The route's argument, on first attachment and whenever the page's surroundings change: a tab
  // (study without an argument) that differs from the last requested one is selected.
  void applyRouteArgument(const IndexPageArgs* args);
  // Shows a tab on the bar; one off the bar opens its route and the shell shows me (or the first tab).
  void selectTab(NavTabKey tab);
  // A tap on a tab item: nothing for the current tab.
  void tapTab(NavTabKey tab);
  void tapShortcut(NavBarShortcut shortcut);
  // Refreshes the tab's live page state when it is dirty.
  void checkRefreshTab(NavTabKey tab);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void show(NavTabKey tab);

  Deps _d;
  NavTabKey _currentTab = NavTabKey::study;
  std::optional<NavTabKey> _requestedTab;
  engine::Signal<> _changed;
  engine::Subscription _hiddenSub, _shortcutSub, _wallpaperSub;
};

}  // namespace vokra
