/*
 * Decides which home tab shows and tells the view when to rebuild. Route arguments, taps and
 * preference changes come in here; a tab change goes through `show`, which updates the current
 * tab, the home label and the listeners together. The visible tabs are worked out afresh from the
 * preferences and guest status on each call, so the current tab can drop off the bar without being
 * changed.
 */
#include "app/state/index/index_page_state.h"

#include <algorithm>

namespace vokra {

NavBarInk navBarInk(const AppThemeConfig& palette, std::optional<bool> wallpaperDark) {
  // Tests whether a value is present, not whether it is true: a light wallpaper holds `false` and
  // goes on to the last return.
  if (!wallpaperDark) return {palette.primary, std::nullopt, Color(palette.isDark ? 0xFF94A3B8 : 0xFF64748B)};
  if (*wallpaperDark)
    return {palette.primaryLight, BoxShadow{Color(0xFF000000).withOpacity(0.45), 0, 1, 5},
            Color(0xFFFFFFFF).withOpacity(0.62)};
  return {palette.primaryDeep, BoxShadow{Color(0xFFFFFFFF).withOpacity(0.85), 0, 1, 5},
          Color(0xFF1E293B).withOpacity(0.58)};
}

NavBarLook navBarLook(bool onStudyTab, bool darkTheme) {
  NavBarLook look;
  if (onStudyTab) {
    look.transparent = true;
    look.topLineWidth = 0;
    look.blurSigma = 0;
    return look;
  }
  look.fill = darkTheme ? Color(0x66101E1A) : Color(0xFFFFFFFF).withOpacity(0.18);
  look.topLine = darkTheme ? Color(0xFFFFFFFF).withOpacity(0.08) : Color(0xFF000000).withOpacity(0.05);
  return look;
}

IndexPageState::IndexPageState(Deps deps) : _d(std::move(deps)) {
  if (_d.releaseMicrophone) _d.releaseMicrophone();
  _d.setHomeTabLabel(std::string(_currentTab.label()));
  // The callbacks capture `this`, and the subscriptions are members, so they end with the object
  // they point to.
  _hiddenSub = _d.prefs.hiddenKeysNotifier().listen([this](const StringListRef&) { _changed.emit(); });
  _shortcutSub = _d.prefs.shortcutKeysNotifier().listen([this](const StringListRef&) { _changed.emit(); });
  if (_d.wallpaperDark)
    _wallpaperSub = _d.wallpaperDark->listen([this](const std::optional<bool>&) { _changed.emit(); });
}

IndexPageState::~IndexPageState() { _d.setHomeTabLabel(std::nullopt); }

std::vector<NavTabKey> IndexPageState::visibleTabs() const {
  return NavTabKey::getVisibleTabs(_d.prefs.hiddenKeys(), _d.isGuest());
}

std::vector<NavBarShortcut> IndexPageState::shortcuts() const {
  return NavBarShortcut::getEnabled(_d.prefs.shortcutKeys(), _d.isGuest());
}

std::vector<NavBarItem> IndexPageState::barItems() const { return NavBarItem::ordered(shortcuts(), visibleTabs()); }

// The stored tab is left alone, so it shows again once the preferences put it back on the bar.
NavTabKey IndexPageState::shownTab() const {
  const auto tabs = visibleTabs();
  return std::find(tabs.begin(), tabs.end(), _currentTab) != tabs.end() ? _currentTab : NavTabKey(NavTabKey::study);
}

int IndexPageState::shownIndex() const {
  const auto tabs = visibleTabs();
  const auto at = std::find(tabs.begin(), tabs.end(), shownTab()) - tabs.begin();
  // If study isn't on the bar either, the search ends one past the last tab: with three tabs, 3
  // becomes 2. With no tabs the index is 0.
  return std::clamp(static_cast<int>(at), 0, std::max(0, static_cast<int>(tabs.size()) - 1));
}

std::optional<bool> IndexPageState::barWallpaperDark() const {
  if (shownTab() != NavTabKey::study || !_d.wallpaperDark) return std::nullopt;
  return _d.wallpaperDark->get();
}

// Repeated calls with the same argument do nothing, so a rebuild doesn't undo a tab the user has
// since tapped.
void IndexPageState::applyRouteArgument(const IndexPageArgs* args) {
  const NavTabKey requested = args ? args->tab : NavTabKey(NavTabKey::study);
  if (_requestedTab && *_requestedTab == requested) return;
  _requestedTab = requested;
  selectTab(requested);
}

void IndexPageState::show(NavTabKey tab) {
  _currentTab = tab;
  _d.setHomeTabLabel(std::string(tab.label()));
  _changed.emit();
}

void IndexPageState::selectTab(NavTabKey tab) {
  const auto tabs = visibleTabs();
  if (std::find(tabs.begin(), tabs.end(), tab) != tabs.end()) {
    show(tab);
    checkRefreshTab(tab);
    return;
  }
  const std::string route(tab.route());
  // A tab whose route is the home screen itself is not pushed, as that would stack the shell on
  // itself.
  if (!route.empty() && route != "/index") _d.pushAfterFrame(route);
  const bool meVisible = std::find(tabs.begin(), tabs.end(), NavTabKey(NavTabKey::me)) != tabs.end();
  show(meVisible ? NavTabKey(NavTabKey::me) : tabs.front());
}

void IndexPageState::tapTab(NavTabKey tab) {
  // Compares with the stored tab, not the shown one. When the stored tab is hidden and study
  // stands in for it, a tap on study still goes through and makes study current.
  if (tab == _currentTab) return;
  if (_d.releaseMicrophone) _d.releaseMicrophone();
  show(tab);
  checkRefreshTab(tab);
}

void IndexPageState::tapShortcut(NavBarShortcut shortcut) {
  if (_d.releaseMicrophone) _d.releaseMicrophone();
  if (_d.openShortcut) _d.openShortcut(shortcut);
}

void IndexPageState::checkRefreshTab(NavTabKey tab) {
  if (tab != NavTabKey::wordLists && tab != NavTabKey::me) return;
  // A tab whose page isn't registered gives null and is skipped.
  if (auto* live = _d.liveTabs.live(tab); live && live->isDirty()) live->refreshData();
}

}  // namespace vokra
