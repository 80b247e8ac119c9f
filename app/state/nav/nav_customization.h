#pragma once
// The state behind the views that edit the bottom bar or reach what it no longer shows: the bar's
// items, the stash menu's contents, and the customisation sheet's switches.

#include <functional>
#include <string>
#include <vector>

#include "app/model/nav_tab_config.h"
#include "app/state/nav/nav_bar_prefs.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// What the home shell's bar shows: the visible tabs with the enabled shortcuts just before me.
std::vector<NavBarItem> bottomBarItems(const std::vector<std::string>& hiddenKeys,
                                       const std::vector<std::string>& shortcutKeys, bool isGuest);

// The stash menu, read once when it opens.
struct StashedMenuContent {
  bool offerWalkman = false;  // the walkman is not on the bar
  std::vector<NavTabKey> stashed;
};
StashedMenuContent stashedMenuContent(const NavBarPrefs& prefs, bool isGuest);

// "(<n>项已移出底栏)".
std::string stashedCountText(size_t count);

// The info text of a tab that cannot leave the bar: "「学习」为核心功能，固定在底栏常驻".
std::string lockedTabMessage(NavTabKey tab);

struct NavSwitchRow {
  NavBarItem item;
  bool on;
  bool locked;  // study and me: drawn on, greyed, not changeable
};

// The customisation sheet: working copies of both lists taken when it opens; every switch change
// replaces the copy first (so a second change made while a write is pending starts from it), then
// writes the list through.
class NavBarCustomizationState {
 public:
  NavBarCustomizationState(NavBarPrefs& prefs, bool isGuest);

  // The selectable shortcuts and the customizable tabs in bar order.
  std::vector<NavSwitchRow> rows() const;
  const std::vector<std::string>& hiddenKeys() const { return _hiddenKeys; }
  const std::vector<std::string>& shortcutKeys() const { return _shortcutKeys; }

  // Off adds the tab's key unless present, on removes its first occurrence. Locked tabs are left alone.
  Task<void> toggleTab(NavTabKey tab, bool on);
  // On adds the key unless present, off removes its first occurrence.
  Task<void> toggleShortcut(NavBarShortcut shortcut, bool on);

  // Runs after each change of the working copies.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  NavBarPrefs& _prefs;
  bool _isGuest;
  std::vector<std::string> _hiddenKeys;
  std::vector<std::string> _shortcutKeys;
  engine::Signal<> _changed;
};

}  // namespace vokra
